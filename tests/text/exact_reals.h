// Decimal text to double and double to "%.*g" text, worked out with integer
// arithmetic only: the reference the real-number tests hold every build to,
// independent of the build's own strtod, printf and floating-point unit (an
// x87 rounds some products twice).
#ifndef JSONBRIDGE_TESTS_TEXT_EXACT_REALS_H
#define JSONBRIDGE_TESTS_TEXT_EXACT_REALS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace jbtest::exact {

constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr uint64_t kInfinityBits = uint64_t{0x7FF} << 52;

// A finite value as decimal digits: `digits` (no leading or trailing zeros,
// "0" for zero) times 10^exponent.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// The exact decimal value of mantissa * 2^binaryExponent.
Decimal decimalOf(uint64_t mantissa, int binaryExponent);

// The exact decimal value of the double with these bits (finite).
Decimal decimalOfDouble(uint64_t bits);

// The bits of the double nearest to digits * 10^exponent (ties to even),
// with the sign bit when `negative`; kInfinityBits (and the sign) past the
// largest double. `digits` are decimal digits, leading zeros allowed.
uint64_t nearestDouble(bool negative, std::string_view digits, int exponent);

// The same for a JSON number token ("-12.5e3"); the token must be one.
uint64_t nearestDouble(std::string_view token);

// What jansson's writer gives for the double at a precision of 1 to 31:
// the text of "%.*g" with ".0" after integral-looking text and the exponent
// without "+" and leading zeros ("1e22", "1.5e-7", "100.0", "-0.0").
std::string writtenText(uint64_t bits, int precision);

// The same for the value of `exact` (the double's own), negated if asked:
// for writing one double at many precisions.
std::string writtenText(bool negative, const Decimal &exact, int precision);

// A JSON number token for digits * 10^exponent, the decimal point set
// `pointAt` digits from the left (0: none) and the exponent adjusted to it.
std::string token(bool negative, std::string_view digits, int exponent, size_t pointAt = 0);

}  // namespace jbtest::exact

#endif  // JSONBRIDGE_TESTS_TEXT_EXACT_REALS_H
