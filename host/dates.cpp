// Dates, DateTimes and time zones: records of fields, read by the plug-in
// as properties by name. A field left out is one the value does not have.
#include "host/values.h"

namespace jbhost {
namespace detail {
namespace {

template <class Fields>
std::optional<PropertyValue> calendarField(const Fields &f, std::string_view name) {
    static const std::pair<const char *, std::optional<RBInteger> Fields::*> kFields[] = {
        {"Year", &Fields::year}, {"Month", &Fields::month},   {"Day", &Fields::day},
        {"Hour", &Fields::hour}, {"Minute", &Fields::minute}, {"Second", &Fields::second},
    };
    for (const auto &[field, member] : kFields)
        if (equalsNoCase(field, name) && f.*member)
            return PropertyValue{TKind::Integer, Var(*(f.*member))};
    return std::nullopt;
}

}  // namespace

std::optional<PropertyValue> dateProperty(Impl &rt, REALobject obj, std::string_view name) {
    if (auto *d = rt.recordOf<DateRec>(obj)) {
        if (equalsNoCase(name, "GMTOffset") && d->fields.gmtOffset)
            return PropertyValue{TKind::Double, Var(*d->fields.gmtOffset)};
        return calendarField(d->fields, name);
    }
    if (auto *d = rt.recordOf<DateTimeRec>(obj)) {
        if (equalsNoCase(name, "Timezone") && d->fields.timezone)
            return PropertyValue{TKind::Object, Var(*d->fields.timezone)};
        return calendarField(d->fields, name);
    }
    if (auto *z = rt.recordOf<TimeZoneRec>(obj))
        if (equalsNoCase(name, "SecondsFromGMT") && z->secondsFromGMT)
            return PropertyValue{TKind::Integer, Var(*z->secondsFromGMT)};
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
