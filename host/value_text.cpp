// The text forms of host values that tests and the tools print: one line
// for a value (describe), or for a whole tree of them (show).
#include <charconv>
#include <unordered_set>

#include "host/text.h"
#include "host/values.h"

namespace jbhost {
namespace detail {
namespace {

// A string's text as UTF-8, or its raw bytes when it has no UTF-8 form.
std::string utf8Of(const Impl &rt, const String &s) {
    // A string without a record gives empty text.
    const StringRec *r = rt.stringRec(s.raw());
    if (!r) return {};
    return convertText(r->bytes, r->encoding, encoding::UTF8).value_or(r->bytes);
}

template <class T>
std::string shortest(T v) {
    // Without a precision, to_chars writes the fewest digits that read back as the same value, and
    // 32 characters hold any float or double in that form.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}

// Exact decimal text of a count of ten-thousandths: 15000 is "1.5".
std::string currencyText(int64_t count) {
    // Negated as unsigned, because the lowest int64_t has no positive counterpart; its magnitude
    // still fits in uint64_t.
    uint64_t magnitude = count < 0 ? 0 - static_cast<uint64_t>(count) : count;
    std::string text = (count < 0 ? "-" : "") + std::to_string(magnitude / 10000);
    // Adding 10000 keeps the leading zeros: a count of 10500 leaves 500, which becomes "10500",
    // then "0500", then "05", so the result is "1.05".
    std::string fraction = std::to_string(magnitude % 10000 + 10000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return fraction.empty() ? text : text + "." + fraction;
}

std::string colorText(uint32_t c) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "&h";
    // Eight digits, highest four bits first, so leading zeros are kept: 0xFF is &h000000FF.
    for (int shift = 28; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
    return out;
}

std::string scalarText(const Impl &rt, const Var &v) {
    switch (v.kind()) {
        case Var::Kind::Nil:
            return "nil";
        case Var::Kind::Int32:
        case Var::Kind::Int64:
            return std::to_string(v.integer());
        case Var::Kind::Single:
            // Narrowed first so that the float overload picks the digits: 0.1 held as a Single
            // prints "0.1", not "0.10000000149011612".
            return shortest(static_cast<float>(v.real()));
        case Var::Kind::Double:
            return shortest(v.real());
        case Var::Kind::Currency:
            return currencyText(v.integer());
        case Var::Kind::String:
            return quoteJson(utf8Of(rt, v.string()));
        case Var::Kind::Boolean:
            return v.integer() ? "true" : "false";
        case Var::Kind::Color:
            return colorText(static_cast<uint32_t>(v.integer()));
        case Var::Kind::Object:
            return v.object().className();
    }
    return "?";
}

std::string fieldText(const std::optional<RBInteger> &f, int width) {
    if (!f) return "?";
    std::string digits = std::to_string(*f);
    // Pads with zeros on the left and does not cut longer numbers: 7 at width 4 is "0007", 12345
    // stays whole.
    return std::string(digits.size() < size_t(width) ? width - digits.size() : 0, '0') + digits;
}

template <class Fields>
std::string calendarText(const Fields &f) {
    return fieldText(f.year, 4) + "-" + fieldText(f.month, 2) + "-" + fieldText(f.day, 2) + " " +
           fieldText(f.hour, 2) + ":" + fieldText(f.minute, 2) + ":" + fieldText(f.second, 2);
}

std::string signedText(int64_t v) {
    // to_string brings its own minus sign, so only the plus is added; zero shows as "+0".
    return (v >= 0 ? "+" : "") + std::to_string(v);
}

std::string describeValue(Impl &rt, REALobject obj) {
    if (!obj) return "nil";
    if (!rt.isLive(obj)) throw Error("describe: not a live object");
    if (auto *v = rt.recordOf<VariantRec>(obj)) {
        // A Variant whose type code does not match the kind it holds, or whose type is Object,
        // shows just the code, so a mismatch is visible in test output.
        if (naturalType(v->value.kind()) != v->type || v->type == vartype::Object)
            return "Variant(type " + std::to_string(v->type) + ")";
        static const char *const kNames[] = {"Int32", "Int64", "Single", "Double", "Currency"};
        // Codes 2 to 6 index the table from 0: code 5 takes entry 3, "Double".
        std::string name = v->type >= 2 && v->type <= 6  ? kNames[v->type - 2]
                           : v->type == vartype::String  ? "String"
                           : v->type == vartype::Boolean ? "Boolean"
                                                         : "Color";
        return name + " " + scalarText(rt, v->value);
    }
    if (auto *d = rt.recordOf<DictionaryRec>(obj)) {
        size_t n = d->entries.size();
        return "Dictionary (" + std::to_string(n) + (n == 1 ? " key)" : " keys)");
    }
    if (auto *a = rt.recordOf<ArrayRec>(obj)) {
        size_t n = a->elements.size();
        return arrayTypeName(a->elementType) + " (" + std::to_string(n) +
               (n == 1 ? " item)" : " items)");
    }
    if (auto *d = rt.recordOf<DateRec>(obj)) {
        std::string text = "Date " + calendarText(d->fields);
        if (d->fields.gmtOffset) text += " GMTOffset " + shortest(*d->fields.gmtOffset);
        return text;
    }
    if (auto *d = rt.recordOf<DateTimeRec>(obj)) {
        std::string text = "DateTime " + calendarText(d->fields);
        // The time zone is a host value of its own, so its text comes from a nested call.
        if (d->fields.timezone) text += " Timezone " + describeValue(rt, d->fields.timezone->raw());
        return text;
    }
    if (auto *z = rt.recordOf<TimeZoneRec>(obj))
        return "TimeZone " + (z->secondsFromGMT ? signedText(*z->secondsFromGMT) : "?");
    // Objects of classes without a value record show their class name.
    return rt.classOf(obj)->fullName;
}

std::string keyText(Impl &rt, const Object &key) {
    // A String key prints as its quoted text alone, as in {"a": Int32 1}; other keys print as
    // describeValue shows them.
    if (auto *v = rt.recordOf<VariantRec>(key.raw()))
        if (v->type == vartype::String && v->value.kind() == Var::Kind::String)
            return scalarText(rt, v->value);
    return describeValue(rt, key.raw());
}

// `path` holds the containers being shown, outermost first.
std::string showValue(Impl &rt, REALobject obj, std::unordered_set<REALobject> &path) {
    // Only a container inside itself ends here. One that appears twice side by side is printed in
    // full both times, since it leaves `path` when its text is done.
    if (path.count(obj)) return "...";
    auto *d = rt.recordOf<DictionaryRec>(obj);
    auto *a = rt.recordOf<ArrayRec>(obj);
    if (!d && !a) return describeValue(rt, obj);
    path.insert(obj);
    std::string text;
    if (d) {
        text = "{";
        for (const DictionaryEntry &e : d->entries) {
            // The text is longer than the opening brace once an entry has been written, which
            // tells when a comma is due.
            text += text.size() > 1 ? ", " : "";
            text += keyText(rt, e.key) + ": " + showValue(rt, e.value.raw(), path);
        }
        text += "}";
    } else {
        text = a->elementType == vartype::Object ? "[" : arrayTypeName(a->elementType) + " [";
        for (size_t i = 0; i < a->elements.size(); ++i) {
            const Var &e = a->elements[i];
            text += i ? ", " : "";
            // Elements of typed arrays are plain values without an object to describe, so they go
            // to scalarText.
            text +=
                isObjectOrNil(e.kind()) ? showValue(rt, e.object().raw(), path) : scalarText(rt, e);
        }
        text += "]";
    }
    path.erase(obj);
    return text;
}

}  // namespace
}  // namespace detail

std::string Runtime::describe(const Object &value) const {
    return detail::describeValue(*impl_, value.raw());
}

std::string Runtime::show(const Object &value) const {
    // Each call starts with an empty path, so no container counts as already open.
    std::unordered_set<REALobject> path;
    return detail::showValue(*impl_, value.raw(), path);
}

}  // namespace jbhost
