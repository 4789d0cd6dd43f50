// Dates, DateTimes and time zones: records of fields, read by the plug-in
// as properties by name. A field left out is one the value does not have.
#include "host/values.h"

namespace jbhost {
namespace detail {
namespace {

// Answers by-name property reads on dates, date-times and time zones, and builds such records for
// host code. dateProperty chooses the record type from the value's class, tries the one name
// peculiar to it, and leaves the calendar names to calendarField. An unknown name and an unset
// field both give nullopt, so a caller cannot tell them apart.
template <class Fields>
std::optional<PropertyValue> calendarField(const Fields &f, std::string_view name) {
    // The pointers are to members of Fields, so a type passed here must have all six members as
    // optional RBInteger.
    static const std::pair<const char *, std::optional<RBInteger> Fields::*> kFields[] = {
        {"Year", &Fields::year}, {"Month", &Fields::month},   {"Day", &Fields::day},
        {"Hour", &Fields::hour}, {"Minute", &Fields::minute}, {"Second", &Fields::second},
    };
    // The second test asks whether the field is set, not whether it is nonzero: a Second of 0 is
    // still answered.
    for (const auto &[field, member] : kFields)
        if (equalsNoCase(field, name) && f.*member)
            return PropertyValue{TKind::Integer, Var(*(f.*member))};
    return std::nullopt;
}

}  // namespace

std::optional<PropertyValue> dateProperty(REALobject obj, ValueClass kind, std::string_view name) {
    if (kind == ValueClass::Date) {
        const DateFields &f = blockOf<DateRec>(obj)->fields;
        // With no offset set, the name goes on to calendarField, which does not know it and gives
        // nullopt.
        if (equalsNoCase(name, "GMTOffset") && f.gmtOffset)
            return PropertyValue{TKind::Double, Var(*f.gmtOffset)};
        return calendarField(f, name);
    }
    if (kind == ValueClass::DateTime) {
        const DateTimeFields &f = blockOf<DateTimeRec>(obj)->fields;
        if (equalsNoCase(name, "Timezone") && f.timezone)
            return PropertyValue{TKind::Object, Var(*f.timezone)};
        return calendarField(f, name);
    }
    if (kind == ValueClass::TimeZone) {
        const std::optional<RBInteger> &seconds = blockOf<TimeZoneRec>(obj)->secondsFromGMT;
        if (equalsNoCase(name, "SecondsFromGMT") && seconds)
            return PropertyValue{TKind::Integer, Var(*seconds)};
    }
    return std::nullopt;
}

}  // namespace detail

Object Runtime::date(const DateFields &fields) {
    return Object::adopt(impl_->newValue(detail::DateRec{fields}));
}

Object Runtime::dateTime(const DateTimeFields &fields) {
    return Object::adopt(impl_->newValue(detail::DateTimeRec{fields}));
}

Object Runtime::timeZone(std::optional<RBInteger> secondsFromGMT) {
    return Object::adopt(impl_->newValue(detail::TimeZoneRec{secondsFromGMT}));
}

}  // namespace jbhost
