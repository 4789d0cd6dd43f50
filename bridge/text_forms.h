// The text that host dates, date-times and colours take inside a JSON string:
// ISO 8601 with a numeric offset ("2024-03-05T07:08:09-04:30") and
// #RRGGBB or #RRGGBBAA with FF meaning opaque.
#ifndef JSONBRIDGE_BRIDGE_TEXT_FORMS_H
#define JSONBRIDGE_BRIDGE_TEXT_FORMS_H

#include "shell/rb_plugin.h"

// Eight signed 32-bit numbers and seven separators need 95 characters and
// the NUL.
constexpr int kDateTextSize = 96;
constexpr int kColorTextSize = 10;

typedef char JSONDateText[kDateTextSize];
typedef char JSONColorText[kColorTextSize];

// The text of a borrowed Date (fields and "GMTOffset") or DateTime (fields
// and "Timezone"), NUL-terminated in `buffer`; returns its length, 0 and the
// buffer untouched for a nil reference.
int32_t FormatDateToISO8601(REALobject date, JSONDateText &buffer);
int32_t FormatDateTimeToISO8601(REALobject dateTime, JSONDateText &buffer);

// A colour's text: 7 characters when opaque, else 9 with the alpha last.
int32_t JSON_FormatColor(RBColor color, JSONColorText &buffer);

#endif  // JSONBRIDGE_BRIDGE_TEXT_FORMS_H
