/*
 * Converts between decimal text and the bits of doubles using big integers, so no step rounds
 * except the one meant to. Reading turns a token into digits and a power of ten, forms a fraction
 * of two BigInts, divides it into a 64-bit quotient and rounds that once in roundToDouble. Writing
 * goes the other way: the double's mantissa and exponent become its full decimal expansion, which
 * writtenText rounds to the wanted precision and lays out. Nothing is shared between calls.
 */
#include "tests/text/exact_reals.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace jbtest::exact {

namespace {

// A non-negative integer of any size: 32-bit limbs, least significant first,
// no zero limb on top.
class BigInt {
  public:
    explicit BigInt(uint64_t value = 0) {
        // Zero gets no limbs at all, the form isZero and compare rely on.
        while (value) {
            limbs_.push_back(uint32_t(value));
            value >>= 32;
        }
    }

    bool isZero() const { return limbs_.empty(); }

    int bitLength() const {
        if (limbs_.empty()) return 0;
        // Limbs below the top count in full: 2^32 is {0, 1}, so 32 + 1 = 33 bits.
        int bits = 32 * int(limbs_.size() - 1);
        for (uint32_t top = limbs_.back(); top; top >>= 1) ++bits;
        return bits;
    }

    // *this = *this * factor + addend
    void multiplyAdd(uint32_t factor, uint32_t addend = 0) {
        uint64_t carry = addend;
        for (uint32_t &limb : limbs_) {
            // Cannot overflow: (2^32 - 1)^2 plus a carry of at most 2^32 - 1 stays below 2^64.
            carry += uint64_t(limb) * factor;
            limb = uint32_t(carry);
            carry >>= 32;
        }
        if (carry) limbs_.push_back(uint32_t(carry));
        trim();
    }

    void multiplyByPowerOf(uint32_t base, int count) {
        // The largest power of the base that fits a limb, as often as it goes.
        uint32_t chunk = base;
        int perChunk = 1;
        // For base 10 this stops at 10^9 with nine powers a step, for base 5 at 5^13 with
        // thirteen.
        while (uint64_t(chunk) * base <= UINT32_MAX) {
            chunk *= base;
            ++perChunk;
        }
        for (; count >= perChunk; count -= perChunk) multiplyAdd(chunk);
        while (count-- > 0) multiplyAdd(base);
    }

    void shiftLeft(int bits) {
        if (isZero() || bits == 0) return;
        const int limbs = bits / 32, rest = bits % 32;
        // A shift that is a multiple of 32 must skip this, since shifting a 32-bit limb by 32 is
        // undefined.
        if (rest) {
            uint32_t carry = 0;
            for (uint32_t &limb : limbs_) {
                const uint32_t next = limb >> (32 - rest);
                limb = limb << rest | carry;
                carry = next;
            }
            if (carry) limbs_.push_back(carry);
        }
        limbs_.insert(limbs_.begin(), size_t(limbs), 0);
    }

    void shiftRightOne() {
        for (size_t i = 0; i < limbs_.size(); ++i) {
            // Going upward, the limb above is still unshifted when its lowest bit is taken.
            const uint32_t high = i + 1 < limbs_.size() ? limbs_[i + 1] << 31 : 0;
            limbs_[i] = limbs_[i] >> 1 | high;
        }
        trim();
    }

    // *this -= other, which is not larger.
    void subtract(const BigInt &other) {
        int64_t borrow = 0;
        for (size_t i = 0; i < limbs_.size(); ++i) {
            int64_t limb =
                int64_t(limbs_[i]) - borrow - (i < other.limbs_.size() ? other.limbs_[i] : 0);
            // A negative difference borrows 2^32 from the next limb: 0 - 1 stores 0xFFFFFFFF and
            // carries a borrow of 1.
            borrow = limb < 0;
            limbs_[i] = uint32_t(limb + (borrow << 32));
        }
        trim();
    }

    // *this /= 10^9; gives the remainder. (A constant divisor the compiler
    // turns into a multiply.)
    uint32_t divideByBillion() {
        constexpr uint64_t kBillion = 1000000000;
        uint64_t remainder = 0;
        for (size_t i = limbs_.size(); i-- > 0;) {
            // The remainder is below 10^9, so this fits 64 bits and the quotient fits one limb.
            remainder = remainder << 32 | limbs_[i];
            limbs_[i] = uint32_t(remainder / kBillion);
            remainder %= kBillion;
        }
        trim();
        return uint32_t(remainder);
    }

    std::string decimal() const {
        if (isZero()) return "0";
        BigInt rest = *this;
        std::string reversed;
        while (!rest.isZero()) {
            uint32_t group = rest.divideByBillion();
            // Each group gives nine digits even when its value is small, because inner zeros
            // count; the padding of the top group is stripped afterwards.
            for (int i = 0; i < 9; ++i, group /= 10) reversed += char('0' + group % 10);
        }
        while (reversed.back() == '0') reversed.pop_back();
        return std::string(reversed.rbegin(), reversed.rend());
    }

    friend int compare(const BigInt &a, const BigInt &b) {
        // With no zero limb on top, the number with more limbs is the larger one.
        if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
        for (size_t i = a.limbs_.size(); i-- > 0;)
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
        return 0;
    }

  private:
    // Restores the rule of no zero top limb after an operation that may have shortened the number.
    void trim() {
        while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    }

    std::vector<uint32_t> limbs_;
};

BigInt fromDigits(std::string_view digits) {
    BigInt value;
    // Nine digits at a time.
    for (size_t at = 0; at < digits.size(); at += 9) {
        const std::string_view group = digits.substr(at, 9);
        uint32_t factor = 1, addend = 0;
        for (char c : group) {
            factor *= 10;
            addend = addend * 10 + uint32_t(c - '0');
        }
        // The last group may be shorter, so the factor follows its length: "1234567890" is
        // 123456789, then times 10 plus 0.
        value.multiplyAdd(factor, addend);
    }
    return value;
}

// The bits of the double nearest to (q + fraction) * 2^-scale, where
// 2^62 <= q < 2^64 and `sticky` tells a fraction above zero.
uint64_t roundToDouble(uint64_t q, bool sticky, int scale) {
    int length = 0;
    for (uint64_t rest = q; rest; rest >>= 1) ++length;
    // Bits of q below the last one kept: a normal double keeps 53, a
    // subnormal one none below 2^-1074.
    const int drop = std::max(length - 53, scale - 1074);
    uint64_t mantissa = 0;
    bool up = false;
    // Shifting by 64 is undefined, so this case stands apart: no bit is kept, half is 2^63, and an
    // exact tie goes to the even zero. A larger drop leaves less than half and stays zero.
    if (drop == 64) {
        up = q > kSignBit || (q == kSignBit && sticky);
    } else if (drop < 64) {
        mantissa = q >> drop;
        const uint64_t below = q & ((uint64_t{1} << drop) - 1), half = uint64_t{1} << (drop - 1);
        up = below > half || (below == half && (sticky || (mantissa & 1)));
    }
    int ulpExponent = drop - scale;
    // Rounding up can carry into a 54th bit; 2^53 is then halved and the exponent raised, which
    // loses nothing.
    if (up && ++mantissa == uint64_t{1} << 53) {
        mantissa >>= 1;
        ++ulpExponent;
    }
    // Only the subnormal limit leaves fewer than 53 bits, and there the mantissa itself is the bit
    // pattern. A subnormal rounded up to 2^52 goes on below and becomes the smallest normal.
    if (mantissa < uint64_t{1} << 52) return mantissa;  // subnormal or zero
    // For 1.0, q is 2^63 and scale 63: drop is 11, the mantissa 2^52, the exponent -52, and so
    // this is 1023.
    const int biased = ulpExponent + 1075;
    if (biased >= 2047) return kInfinityBits;
    return uint64_t(biased) << 52 | (mantissa & ((uint64_t{1} << 52) - 1));
}

}  // namespace

Decimal decimalOf(uint64_t mantissa, int binaryExponent) {
    if (mantissa == 0) return {"0", 0};
    BigInt value(mantissa);
    int exponent = 0;
    if (binaryExponent >= 0) {
        value.shiftLeft(binaryExponent);
    } else {
        // m / 2^k = m * 5^k / 10^k
        value.multiplyByPowerOf(5, -binaryExponent);
        // For example 3 * 2^-2 becomes 3 * 25 = 75 with exponent -2, which is 0.75.
        exponent = binaryExponent;
    }
    Decimal result{value.decimal(), exponent};
    // Ends before the string is empty, as zero has returned already.
    while (result.digits.back() == '0') {
        result.digits.pop_back();
        ++result.exponent;
    }
    return result;
}

Decimal decimalOfDouble(uint64_t bits) {
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    const int biased = int(bits >> 52 & 0x7FF);
    // A zero exponent field means no implicit top bit and the fixed exponent -1074; the sign bit
    // is masked out of both fields.
    if (biased == 0) return decimalOf(fraction, -1074);
    return decimalOf(fraction | uint64_t{1} << 52, biased - 1075);
}

uint64_t nearestDouble(bool negative, std::string_view digits, int exponent) {
    const uint64_t sign = negative ? kSignBit : 0;
    const size_t first = digits.find_first_not_of('0');
    // Zero has to leave here, since the scaling below needs a numerator with a top bit.
    if (first == std::string_view::npos) return sign;
    digits.remove_prefix(first);
    // Far beyond either end the answer is plain (and the numbers huge).
    const int64_t magnitude = int64_t(digits.size()) + exponent;
    // The value lies from 10^(magnitude - 1) up to 10^magnitude, so these cut-offs leave a margin
    // around the largest double, near 1.8e308, and half the smallest, near 2.5e-324.
    if (magnitude > 310) return sign | kInfinityBits;
    if (magnitude < -330) return sign;
    BigInt numerator = fromDigits(digits), denominator(1);
    if (exponent >= 0)
        numerator.multiplyByPowerOf(10, exponent);
    else
        denominator.multiplyByPowerOf(10, -exponent);
    // Scaled so that the quotient q has 63 or 64 bits: value = q * 2^-scale.
    const int scale = 63 - (numerator.bitLength() - denominator.bitLength());
    // The bit lengths fix the ratio only to within a factor of two either way, hence 2^62 < q <
    // 2^64 rather than one exact length. Only shifts to the left are used, so no bits are lost.
    if (scale > 0)
        numerator.shiftLeft(scale);
    else
        denominator.shiftLeft(-scale);
    // q bit by bit, from 2^63 down.
    denominator.shiftLeft(63);
    uint64_t q = 0;
    for (int bit = 63; bit >= 0; --bit) {
        // Long division in base two: where the shifted denominator fits, it is taken off and the
        // bit set, so the numerator ends as the remainder.
        if (compare(numerator, denominator) >= 0) {
            numerator.subtract(denominator);
            q |= uint64_t{1} << bit;
        }
        denominator.shiftRightOne();
    }
    // A remainder means the true quotient is above q, which decides between a tie and just over
    // half.
    return sign | roundToDouble(q, !numerator.isZero(), scale);
}

uint64_t nearestDouble(std::string_view token) {
    const bool negative = !token.empty() && token[0] == '-';
    if (negative) token.remove_prefix(1);
    // Without an exponent, find_first_of gives npos, and the minimum makes that the end of the
    // token.
    const size_t exponentAt = std::min(token.find_first_of("eE"), token.size());
    int exponent = 0;
    if (exponentAt < token.size()) {
        std::string_view part = token.substr(exponentAt + 1);
        const bool below = part[0] == '-';
        if (part[0] == '-' || part[0] == '+') part.remove_prefix(1);
        // The cap keeps int from overflowing on long exponents: "1e4000000" counts as 1e100000,
        // still infinity.
        for (char c : part) exponent = std::min(exponent * 10 + (c - '0'), 100000);
        if (below) exponent = -exponent;
    }
    const std::string_view number = token.substr(0, exponentAt);
    const size_t point = std::min(number.find('.'), number.size());
    std::string digits(number.substr(0, point));
    if (point < number.size()) {
        digits += number.substr(point + 1);
        // Digits after the point move into the integer: "12.5e3" becomes "125" with exponent 3 - 1
        // = 2.
        exponent -= int(number.size() - point - 1);
    }
    return nearestDouble(negative, digits, exponent);
}

std::string writtenText(uint64_t bits, int precision) {
    return writtenText(bits & kSignBit, decimalOfDouble(bits & ~kSignBit), precision);
}

std::string writtenText(bool negative, const Decimal &exact, int precision) {
    // Zero has no first significant digit to place, so its text is fixed, sign included.
    if (exact.digits == "0") return negative ? "-0.0" : "0.0";
    // Rounded to `precision` significant digits, ties to even.
    std::string digits = exact.digits;
    int point = int(digits.size()) - 1 + exact.exponent;  // of the first digit
    const size_t keep = size_t(precision);
    if (digits.size() > keep) {
        const char next = digits[keep];
        // No trailing zeros: anything after `next` is above zero.
        const bool up =
            next > '5' ||
            (next == '5' && (digits.size() > keep + 1 || (digits[keep - 1] - '0') % 2 == 1));
        digits.resize(keep);
        if (up) {
            // Nines turn to zeros until a digit can take the carry. If all were nines, a 1 goes in
            // front and the point moves: 9.96 at precision 2 becomes "10", then "1" with point 1,
            // written "10.0".
            size_t at = keep;
            while (at > 0 && digits[at - 1] == '9') digits[--at] = '0';
            if (at == 0) {
                digits.insert(digits.begin(), '1');
                digits.pop_back();
                ++point;
            } else {
                ++digits[at - 1];
            }
        }
        while (digits.back() == '0') digits.pop_back();
    }
    // "%g": scientific when the exponent is below -4 or not below the precision.
    std::string text = negative ? "-" : "";
    // Uses the exponent after rounding, as "%g" does: 99.6 at precision 2 has become 1 with point
    // 2, so it is written "1e2".
    if (point < -4 || point >= precision) {
        text += digits[0];
        if (digits.size() > 1) text.append(".").append(digits, 1);
        return text.append("e").append(std::to_string(point));
    }
    // With point -2 and digits "25", one zero follows the point: "0.025".
    if (point < 0) return text.append("0.").append(size_t(-point - 1), '0').append(digits);
    // Digits before the point; missing ones are filled with zeros, so "1" with point 2 gives
    // "100.0".
    const size_t whole = size_t(point) + 1;
    if (digits.size() <= whole)
        return text.append(digits).append(whole - digits.size(), '0') + ".0";
    return text.append(digits, 0, whole).append(".").append(digits, whole);
}

std::string token(bool negative, std::string_view digits, int exponent, size_t pointAt) {
    std::string text = negative ? "-" : "";
    if (pointAt > 0 && pointAt < digits.size()) {
        text.append(digits.substr(0, pointAt)).append(".").append(digits.substr(pointAt));
        // Moving the point left raises the exponent by the digits now behind it: "125" with
        // exponent 0 and pointAt 1 is "1.25e2".
        exponent += int(digits.size() - pointAt);
        return exponent == 0 ? text : text + "e" + std::to_string(exponent);
    }
    text.append(digits);
    // Without a point the exponent is written even when 0, because "5e0" is a real in JSON text
    // for jansson while "5" is an integer.
    return text + "e" + std::to_string(exponent);
}

}  // namespace jbtest::exact
