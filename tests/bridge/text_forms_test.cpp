// The text of Dates, DateTimes and Colors inside JSON strings.
#include "tests/bridge/bridge_test.h"

namespace {

using jbhost::DateFields;
using jbhost::DateTimeFields;

// Some inputs and expected texts depend on the width of the host's Integer, so tests choose
// between them with this flag.
constexpr bool kWideInteger = sizeof(RBInteger) == 8;

class TextFormsTest : public BridgeTest {
  protected:
    // Reads the string out of the node, so the expected texts need no JSON quotes. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string text(const Var &value) {
        Object node = fromVariant(value);
        EXPECT_TRUE(node.get("IsString").boolean());
        return node.get("StringValue").text();
    }
};

// The offset is split into a sign, whole hours and the minutes left over: 5.75 gives 05 and 0.75 *
// 60 = 45, and 5.999 gives 59.94 minutes, cut to 59. Negative zero counts as positive. Field
// widths are minimums and include the minus sign, so year -44 prints as -044 and year 12345 keeps
// all five digits.
TEST_F(TextFormsTest, DateWithItsOffsetInHours) {
    const DateFields base{.year = 2024, .month = 3, .day = 5, .hour = 7, .minute = 8, .second = 9};
    // Copies the base date and changes the offset alone, so these rows differ only in their last
    // part.
    auto with = [&](std::optional<double> offset) {
        DateFields f = base;
        f.gmtOffset = offset;
        return f;
    };
    const struct {
        DateFields fields;
        const char *text;
    } cases[] = {
        {with(-4.5), "2024-03-05T07:08:09-04:30"},
        {with(0.0), "2024-03-05T07:08:09+00:00"},
        {with(-0.0), "2024-03-05T07:08:09+00:00"},
        {with(std::nullopt), "2024-03-05T07:08:09+00:00"},  // no GMTOffset
        {with(5.5), "2024-03-05T07:08:09+05:30"},
        {with(5.75), "2024-03-05T07:08:09+05:45"},
        {with(9.75), "2024-03-05T07:08:09+09:45"},
        {with(-9.75), "2024-03-05T07:08:09-09:45"},
        {with(-3.5), "2024-03-05T07:08:09-03:30"},
        {with(5.999), "2024-03-05T07:08:09+05:59"},  // truncated, never rounded
        {with(14.0), "2024-03-05T07:08:09+14:00"},
        // Offsets beyond 32 bits saturate; NaN has no sign and counts as below zero.
        {with(1e12), "2024-03-05T07:08:09+2147483647:2147483647"},
        {with(-kInf), "2024-03-05T07:08:09-2147483647:2147483647"},
        {with(kNaN), "2024-03-05T07:08:09-00:00"},
        {{.year = 5, .gmtOffset = 1}, "0005-01-01T00:00:00+01:00"},
        {{.year = 12345}, "12345-01-01T00:00:00+00:00"},
        {{.year = -44, .month = 13, .day = -1, .hour = 99}, "-044-13--1T99:00:00+00:00"},
        // A field the Date does not have prints as 0.
        {{.year = std::nullopt, .minute = std::nullopt}, "0000-01-01T00:00:00+00:00"},
    };
    for (const auto &c : cases) EXPECT_EQ(text(rt.date(c.fields)), c.text);
}

// Here the offset comes in seconds: 19800 / 3600 is 5, and the remaining 1800 seconds are 30
// minutes. Seconds short of a minute are dropped, so 3601 prints as +01:00.
TEST_F(TextFormsTest, DateTimeWithItsTimeZoneInSeconds) {
    auto at = [&](std::optional<Object> zone) {
        return rt.dateTime({.year = 2024,
                            .month = 12,
                            .day = 31,
                            .hour = 23,
                            .minute = 59,
                            .second = 58,
                            .timezone = std::move(zone)});
    };
    // For the lowest 64-bit value the hours are 2562047788015215, whose low 32 bits are
    // 1011703407, and 1808 seconds remain, which is 30 minutes. With a 32-bit Integer the hours
    // are 596523 and the remaining 848 seconds give 14 minutes.
    const struct {
        std::optional<RBInteger> seconds;
        const char *text;
    } zones[] = {
        {0, "2024-12-31T23:59:58+00:00"},
        {19800, "2024-12-31T23:59:58+05:30"},
        {-12600, "2024-12-31T23:59:58-03:30"},
        {3601, "2024-12-31T23:59:58+01:00"},
        {-59, "2024-12-31T23:59:58-00:00"},           // the sign comes from the seconds
        {std::nullopt, "2024-12-31T23:59:58+00:00"},  // no SecondsFromGMT
        {std::numeric_limits<RBInteger>::min(),
         kWideInteger ? "2024-12-31T23:59:58-1011703407:30" : "2024-12-31T23:59:58-596523:14"},
    };
    for (const auto &z : zones) EXPECT_EQ(text(at(rt.timeZone(z.seconds))), z.text);
    EXPECT_EQ(text(at(Object())), "2024-12-31T23:59:58+00:00");      // nil Timezone
    EXPECT_EQ(text(at(std::nullopt)), "2024-12-31T23:59:58+00:00");  // no Timezone property
}

TEST_F(TextFormsTest, FieldsPrintFromTheirLow32Bits) {
    constexpr RBInteger kMin = std::numeric_limits<int32_t>::min();
    // The doubled dashes are a separator followed by the minus sign of the next field.
    const std::string widest =
        "-2147483648--2147483648--2147483648T-2147483648:-2147483648:"
        "-2147483648";
    EXPECT_EQ(text(rt.date({kMin, kMin, kMin, kMin, kMin, kMin, 1e12})),
              widest + "+2147483647:2147483647");
    // 2^32 + 5 is 5 in its low 32 bits (and simply 5 where Integer is 32 bits).
    EXPECT_EQ(text(rt.date({.year = static_cast<RBInteger>((int64_t{1} << 32) + 5)})),
              "0005-01-01T00:00:00+00:00");
    if constexpr (kWideInteger) {
        // s / 3600 is 2^31, negative in its low 32 bits.
        Object zone = rt.timeZone(static_cast<RBInteger>((int64_t{1} << 31) * 3600));
        // The plus comes from the seconds, which are positive, and the minus from the wrapped
        // hours, so both signs appear.
        EXPECT_EQ(text(rt.dateTime({.timezone = zone})), "2000-01-01T00:00:00+-2147483648:00");
    }
}

// The host keeps alpha in the top byte as transparency, and the text gives opacity, 255 minus that
// byte: 0x80 becomes 7F and 0xFF becomes 00. A top byte of zero means fully opaque, and then the
// two digits are left out.
TEST_F(TextFormsTest, ColorAsHexWithAlphaLast) {
    const struct {
        uint32_t color;
        const char *text;
    } cases[] = {
        {0x00FF8000, "#FF8000"}, {0x80FF8000, "#FF80007F"}, {0xFFFF8000, "#FF800000"},
        {0x00000000, "#000000"}, {0x01000000, "#000000FE"}, {0xFFFFFFFF, "#FFFFFF00"},
        {0x000A0B0C, "#0A0B0C"},
    };
    for (const auto &c : cases) EXPECT_EQ(text(Color{c.color}), c.text);
}

}  // namespace
