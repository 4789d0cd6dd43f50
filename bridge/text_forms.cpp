#include "bridge/text_forms.h"

#include <stdio.h>

#include "shell/host_ops.h"

namespace {

constexpr const char *kPlusFormat = "%04d-%02d-%02dT%02d:%02d:%02d+%02d:%02d";
constexpr const char *kMinusFormat = "%04d-%02d-%02dT%02d:%02d:%02d-%02d:%02d";

// Year to Second in reading order. A field the host does not give prints as 0.
struct CalendarFields {
    int32_t values[6];
};

CalendarFields readCalendarFields(REALobject object) {
    static const char *const kNames[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
    CalendarFields fields{};
    for (int i = 0; i < 6; ++i) {
        RBInteger value = 0;
        REALGetPropValueInteger(object, kNames[i], &value);
        fields.values[i] = static_cast<int32_t>(value);  // the low 32 bits, in both widths
    }
    return fields;
}

// The text length snprintf reports can exceed what fits; never report more
// than was written.
int32_t clampedLength(int written, int size) {
    if (written < 0) return 0;
    return written < size ? written : size - 1;
}

int32_t writeDateText(JSONDateText &buffer, const CalendarFields &f, bool negative, int32_t hours,
                      int32_t minutes) {
    const int32_t *v = f.values;
    int written = snprintf(buffer, sizeof buffer, negative ? kMinusFormat : kPlusFormat, v[0], v[1],
                           v[2], v[3], v[4], v[5], hours, minutes);
    return clampedLength(written, sizeof buffer);
}

// Truncates toward zero; values beyond 32 bits saturate and NaN gives 0, where
// a plain conversion would be undefined.
int32_t truncateToInt32(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

}  // namespace

int32_t FormatDateToISO8601(REALobject date, JSONDateText &buffer) {
    if (date == nullptr) return 0;
    const CalendarFields fields = readCalendarFields(date);
    double offset = 0.0;
    REALGetPropValueDouble(date, "GMTOffset", &offset);
    const bool negative = !(offset >= 0.0);  // -0.0 takes "+"
    const double x = negative ? -offset : offset;
    const int32_t hours = truncateToInt32(x);
    const int32_t minutes = truncateToInt32((x - hours) * 60.0);
    return writeDateText(buffer, fields, negative, hours, minutes);
}

int32_t FormatDateTimeToISO8601(REALobject dateTime, JSONDateText &buffer) {
    if (dateTime == nullptr) return 0;
    const CalendarFields fields = readCalendarFields(dateTime);
    REALobject zone = nullptr;
    REALGetPropValueObject(dateTime, "Timezone", &zone);
    RBInteger offset = 0;
    if (zone != nullptr) {
        REALGetPropValueInteger(zone, "SecondsFromGMT", &offset);
        REALUnlockObject(zone);
    }
    // Negated in unsigned arithmetic: the most negative Integer has no
    // positive counterpart.
    const bool negative = offset < 0;
    const uint64_t seconds =
        negative ? 0 - static_cast<uint64_t>(offset) : static_cast<uint64_t>(offset);
    const int32_t hours = static_cast<int32_t>(seconds / 3600);
    const int32_t minutes = static_cast<int32_t>(seconds % 3600 / 60);
    return writeDateText(buffer, fields, negative, hours, minutes);
}

int32_t JSON_FormatColor(RBColor color, JSONColorText &buffer) {
    const unsigned red = (color >> 16) & 0xFF, green = (color >> 8) & 0xFF, blue = color & 0xFF;
    const unsigned alpha = (color >> 24) & 0xFF;  // the host's: 0 is opaque
    int written = alpha == 0 ? snprintf(buffer, sizeof buffer, "#%02X%02X%02X", red, green, blue)
                             : snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", red, green,
                                        blue, 255 - alpha);
    return clampedLength(written, sizeof buffer);
}
