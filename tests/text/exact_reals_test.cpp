// Every form of real number the reader has a short or special way for, read
// by Parse and written back with 17 digits, must give the correctly rounded
// double; and the writer must give "%.*g" at every precision. The reference
// is worked out with integer arithmetic (exact_reals.h), never with the
// build's own strtod, printf or floating-point unit: on an x87 a product can
// round twice.
#include "tests/text/exact_reals.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/host_test.h"

namespace {

using jbhost::Object;
namespace exact = jbtest::exact;

#ifdef JSONBRIDGE_TESTS_EMULATED
// Under Wine and qemu: every boundary, and samples big enough that an error
// in one number of five thousand shows.
constexpr size_t kShortMantissas = 100000;
constexpr size_t kLongMantissas = 10000;
constexpr size_t kSubnormals = 5000;
constexpr size_t kWrittenDoubles = 2000;
#else
constexpr size_t kShortMantissas = 500000;
constexpr size_t kLongMantissas = 100000;
constexpr size_t kSubnormals = 40000;
constexpr size_t kWrittenDoubles = 20000;
#endif

constexpr uint64_t kTwoTo53 = uint64_t{1} << 53;
constexpr uint64_t kMaxFraction = (uint64_t{1} << 52) - 1;

class Random {
  public:
    explicit Random(uint64_t seed) : engine_(seed) {}
    uint64_t next() { return engine_(); }
    uint64_t below(uint64_t n) { return engine_() % n; }
    bool coin() { return engine_() & 1; }
    // `count` decimal digits, the first of them not 0.
    std::string digits(size_t count) {
        std::string text(1, char('1' + below(9)));
        while (text.size() < count) text += char('0' + below(10));
        return text;
    }

  private:
    std::mt19937_64 engine_;
};

// The exact value m * 2^e of a finite double's magnitude.
struct Binary {
    uint64_t mantissa;
    int exponent;
};

Binary binaryOf(uint64_t bits) {
    const uint64_t fraction = bits & kMaxFraction;
    const int biased = int(bits >> 52 & 0x7FF);
    if (biased == 0) return {fraction, -1074};
    return {fraction | uint64_t{1} << 52, biased - 1075};
}

// Tokens just around the point halfway between the double with these bits
// and the next one up: the exact halfway value (a tie, to even), and that
// value cut to `cut` digits (below it), cut and raised in its last digit
// (above it), and with a 1 after its last digit (above it).
void addHalfwayTokens(std::vector<std::string> &tokens, uint64_t bits, size_t cut, bool negative) {
    const Binary binary = binaryOf(bits);
    const exact::Decimal half = exact::decimalOf(2 * binary.mantissa + 1, binary.exponent - 1);
    tokens.push_back(exact::token(negative, half.digits, half.exponent, 1));
    tokens.push_back(exact::token(negative, half.digits + "1", half.exponent - 1, 1));
    if (cut >= half.digits.size()) return;
    std::string below = half.digits.substr(0, cut);
    const int exponent = half.exponent + int(half.digits.size() - cut);
    tokens.push_back(exact::token(negative, below, exponent, 1));
    std::string above = below;
    size_t at = above.size();
    while (above[at - 1] == '9') above[--at] = '0';
    ++above[at - 1];
    tokens.push_back(exact::token(negative, above, exponent, 1));
}

// The exact decimal digits of a double, cut to `count` (or all of them).
std::string tokenOfDouble(uint64_t bits, size_t count, bool negative) {
    exact::Decimal value = exact::decimalOfDouble(bits);
    if (value.digits.size() > count) {
        value.exponent += int(value.digits.size() - count);
        value.digits.resize(count);
    }
    return exact::token(negative, value.digits, value.exponent, 1);
}

class ExactRealsTest : public HostTest {
  protected:
    // The compact text of Parse(json).Root at `precision`; "" when the parse fails.
    std::string written(const std::string &json, int precision = 17) {
        Object result = rt.callShared("JSONPrimitive", "Parse", rt.string(json)).object();
        Object root = result.get("Root").object();
        if (root.isNil()) {
            ADD_FAILURE() << "not parsed: " << result.get("ErrorText").text();
            return "";
        }
        return root.call("GetSource", true, 0, precision).text();
    }

    // Reads the tokens as one array and expects every number written back
    // with 17 digits as its nearest double is.
    void expectRead(const std::vector<std::string> &tokens) {
        std::string json = "[";
        for (const std::string &token : tokens) json.append(token).append(",");
        json.back() = ']';
        const std::vector<std::string> got = elements(written(json));
        ASSERT_EQ(got.size(), tokens.size());
        size_t wrong = 0;
        for (size_t i = 0; i < tokens.size(); ++i) {
            const std::string want = exact::writtenText(exact::nearestDouble(tokens[i]), 17);
            if (got[i] != want && ++wrong <= 10)
                ADD_FAILURE() << abbreviated(tokens[i]) << " reads as " << got[i] << ", not "
                              << want;
        }
        EXPECT_EQ(wrong, 0u) << "numbers read wrong of " << tokens.size();
    }

    static std::vector<std::string> elements(std::string_view array) {
        std::vector<std::string> items;
        if (array.size() < 2) return items;
        array = array.substr(1, array.size() - 2);
        for (size_t start = 0; start <= array.size();) {
            const size_t end = std::min(array.find(',', start), array.size());
            items.emplace_back(array.substr(start, end - start));
            start = end + 1;
        }
        return items;
    }

    static std::string abbreviated(const std::string &token) {
        if (token.size() <= 60) return token;
        return token.substr(0, 30) + "..." + token.substr(token.size() - 20) + " (" +
               std::to_string(token.size()) + " bytes)";
    }
};

// The numbers an x87 once read a unit in the last place off, and the
// reference's own answer for them.
TEST_F(ExactRealsTest, ProductsAnX87RoundsTwice) {
    const std::pair<const char *, const char *> cases[] = {
        {"6201747795096035e5", "6.2017477950960343e20"},
        {"13307678615027e12", "1.3307678615026999e25"},
        {"966709875861157e7", "9.667098758611571e21"},
        {"9575741272e18", "9.5757412720000005e27"},
    };
    for (const auto &[token, want] : cases) {
        EXPECT_EQ(written(std::string("[").append(token).append("]")),
                  std::string("[").append(want).append("]"));
        EXPECT_EQ(exact::writtenText(exact::nearestDouble(token), 17), want);
    }
}

// Integer mantissas of 1 to 19 digits times 1e-22 to 1e22: up to 2^53 the
// reader's one-multiply way, above it the long one. Every exponent with the
// mantissas at the edges, then random ones, with and without a point.
TEST_F(ExactRealsTest, ShortMantissasTimesPowersOfTen) {
    const uint64_t edges[] = {1,
                              9,
                              kTwoTo53 - 1,
                              kTwoTo53,
                              kTwoTo53 + 1,
                              9999999999999999,
                              10000000000000000,
                              999999999999999999,
                              9999999999999999999u,
                              18446744073709551615u};
    std::vector<std::string> tokens;
    for (int exponent = -22; exponent <= 22; ++exponent)
        for (uint64_t mantissa : edges)
            tokens.push_back(exact::token(false, std::to_string(mantissa), exponent));
    Random random(53);
    while (tokens.size() < kShortMantissas) {
        // By turns any mantissa up to 2^53 (most have 16 digits, and the
        // products the most bits) and one of 1 to 19 digits.
        const std::string digits = tokens.size() % 2 ? std::to_string(1 + random.below(kTwoTo53))
                                                     : random.digits(1 + random.below(19));
        tokens.push_back(exact::token(random.coin(), digits, int(random.below(45)) - 22,
                                      random.below(digits.size() + 1)));
    }
    expectRead(tokens);
}

// 2^53, where doubles stop holding every integer, and 2^64, where a
// mantissa stops fitting 64 bits: their neighbours as they are, cut by a
// point, and times powers of ten.
TEST_F(ExactRealsTest, TheExactIntegerBoundaries) {
    std::vector<std::string> tokens;
    for (uint64_t middle : {kTwoTo53, uint64_t{10000000000000000000u}, UINT64_MAX - 64}) {
        for (int step = -64; step <= 64; ++step) {
            const uint64_t n = middle + uint64_t(int64_t(step));
            const std::string digits = std::to_string(n);
            tokens.push_back(digits + ".0");
            tokens.push_back(exact::token(n % 2 == 1, digits, 0));
            tokens.push_back(exact::token(false, digits, 0, 10));
            tokens.push_back(exact::token(false, digits + "00", -2));
            for (int exponent = 1; exponent <= 22; ++exponent) {
                tokens.push_back(exact::token(false, digits, exponent));
                tokens.push_back(exact::token(false, digits, -exponent));
            }
        }
    }
    expectRead(tokens);
}

// Below 2^-1022 doubles lose precision: the edges of that range, random
// subnormals in full and cut short, and the points halfway between them.
TEST_F(ExactRealsTest, Subnormals) {
    const uint64_t minNormal = uint64_t{1} << 52;
    std::vector<std::string> tokens;
    for (uint64_t bits : {uint64_t{1}, uint64_t{2}, uint64_t{3}, kMaxFraction - 1, kMaxFraction,
                          minNormal, minNormal + 1}) {
        tokens.push_back(tokenOfDouble(bits, 800, false));
        tokens.push_back(tokenOfDouble(bits, 17, true));
        addHalfwayTokens(tokens, bits, 17, false);
        addHalfwayTokens(tokens, bits, 40, true);
    }
    Random random(1074);
    while (tokens.size() < kSubnormals) {
        // Small ones as often as large ones.
        const uint64_t bits = 1 + random.below(kMaxFraction >> random.below(52));
        if (random.coin())
            tokens.push_back(tokenOfDouble(bits, 1 + random.below(20), random.coin()));
        else
            addHalfwayTokens(tokens, bits, 17 + random.below(24), random.coin());
    }
    expectRead(tokens);
}

// The largest double and the smallest: what rounds to them, what rounds
// past them to zero, and what overflows (an error).
TEST_F(ExactRealsTest, OverflowAndUnderflowBoundaries) {
    const uint64_t largest = exact::kInfinityBits - 1;
    std::vector<std::string> tokens = {"1.7976931348623157e308",
                                       "1.7976931348623158e308",
                                       "-1.7976931348623158e308",
                                       "1.7976931348623159e308",
                                       "1e309",
                                       "1e400",
                                       "-1e400",
                                       "1e4000000",
                                       "2.4703282292062327e-324",
                                       "2.4703282292062328e-324",
                                       "-2.4703282292062328e-324",
                                       "4.9406564584124654e-324",
                                       "1e-324",
                                       "1e-400",
                                       "-1e-400",
                                       "0e400",
                                       "0.0e-400",
                                       "1e-4000000"};
    addHalfwayTokens(tokens, 0, 40, false);  // halfway to the smallest double
    addHalfwayTokens(tokens, largest - 1, 40, true);
    addHalfwayTokens(tokens, largest, 40, false);  // halfway to 2^1024, a tie, overflows
    tokens.push_back(tokenOfDouble(largest, 800, false));
    std::vector<std::string> finite, overflows;
    for (const std::string &token : tokens)
        ((exact::nearestDouble(token) & ~exact::kSignBit) == exact::kInfinityBits ? overflows
                                                                                  : finite)
            .push_back(token);
    expectRead(finite);
    EXPECT_EQ(overflows.size(), 8u);
    for (const std::string &token : overflows) {
        Object result = rt.callShared("JSONPrimitive", "Parse", "[" + token + "]").object();
        EXPECT_TRUE(result.get("Root").isNil()) << abbreviated(token);
        EXPECT_EQ(result.get("ErrorText").text().rfind("real number overflow", 0), 0u)
            << abbreviated(token);
    }
}

// 17 to 40 digits, more than a 64-bit mantissa holds: random ones over the
// whole range, and the hard ones just around halfway between two doubles.
TEST_F(ExactRealsTest, LongMantissas) {
    std::vector<std::string> tokens;
    Random random(40);
    while (tokens.size() < kLongMantissas) {
        const size_t count = 17 + random.below(24);
        if (random.coin()) {
            const int magnitude = int(random.below(630)) - 323;  // 1e-323 .. 1e307
            tokens.push_back(exact::token(random.coin(), random.digits(count),
                                          magnitude - int(count), random.below(count)));
        } else {
            const uint64_t bits = random.next() % (exact::kInfinityBits - 1);
            addHalfwayTokens(tokens, bits, count, random.coin());
        }
    }
    expectRead(tokens);
}

// The writer at every precision from 1 to 31, for doubles of every kind:
// read from their own 17 digits (the reader's tests stand above), each
// written as "%.*g" would.
TEST_F(ExactRealsTest, EveryPrecisionOfTheWriter) {
    std::vector<uint64_t> doubles = {
        0, exact::kSignBit, 1, kMaxFraction, uint64_t{1} << 52, exact::kInfinityBits - 1};
    for (const char *token :
         {"0.5", "0.125", "2.5", "0.25e-1", "1e22", "1e23", "123456789e-4", "9.5", "0.95", "1e-5",
          "1e16", "1e17", "5e-324", "6201747795096035e5", "0.30000000000000004"})
        doubles.push_back(exact::nearestDouble(token));
    Random random(31);
    while (doubles.size() < kWrittenDoubles) {
        // Random bits, and short binary fractions that are ties at some precision.
        uint64_t bits = random.next();
        if (random.coin()) {
            const exact::Decimal fraction =
                exact::decimalOf(random.below(1 << 24), -int(random.below(40)));
            bits = exact::nearestDouble(false, fraction.digits, fraction.exponent);
        }
        if ((bits & ~exact::kSignBit) < exact::kInfinityBits) doubles.push_back(bits);
    }
    std::string json = "[";
    std::vector<exact::Decimal> values;
    for (uint64_t bits : doubles) {
        json.append(exact::writtenText(bits, 17)).append(",");
        values.push_back(exact::decimalOfDouble(bits & ~exact::kSignBit));
    }
    json.back() = ']';
    for (int precision = 1; precision <= 31; ++precision) {
        const std::vector<std::string> got = elements(written(json, precision));
        ASSERT_EQ(got.size(), doubles.size());
        size_t wrong = 0;
        for (size_t i = 0; i < doubles.size(); ++i) {
            const std::string want =
                exact::writtenText(doubles[i] & exact::kSignBit, values[i], precision);
            if (got[i] != want && ++wrong <= 5)
                ADD_FAILURE() << "precision " << precision << ": "
                              << exact::writtenText(doubles[i], 17) << " written as " << got[i]
                              << ", not " << want;
        }
        EXPECT_EQ(wrong, 0u) << "numbers written wrong at precision " << precision;
    }
}

}  // namespace
