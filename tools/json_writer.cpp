/*
 * Writes JSON piece by piece to a stream, keeping one has-items flag for each open container.
 * Keys, values and opening brackets all pass through beforeValue, which places the comma and line
 * break unless a key has just been written. Callers must pair each begin with its end and follow
 * each key with one value; neither is checked.
 */
#include "tools/json_writer.h"

#include <charconv>
#include <cmath>

#include "host/text.h"

namespace jbtool {

void JsonWriter::newline() {
    out_ << '\n' << std::string(hasItems_.size() * 2, ' ');
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (hasItems_.empty()) return;
    if (hasItems_.back()) out_ << ',';
    hasItems_.back() = true;
    newline();
}

JsonWriter &JsonWriter::key(std::string_view k) {
    beforeValue();
    out_ << jbhost::quoteJson(k) << ": ";
    afterKey_ = true;
    return *this;
}

void JsonWriter::open(char c) {
    beforeValue();
    out_ << c;
    hasItems_.push_back(false);
}

void JsonWriter::close(char c) {
    // Read before the pop, while the line break comes after it, so the bracket lines up with the
    // outer level and an empty container stays [] on one line.
    bool items = hasItems_.back();
    hasItems_.pop_back();
    if (items) newline();
    out_ << c;
    if (hasItems_.empty()) out_ << '\n';
}

void JsonWriter::value(std::string_view s) {
    beforeValue();
    out_ << jbhost::quoteJson(s);
}

void JsonWriter::value(int64_t v) {
    beforeValue();
    out_ << v;
}

void JsonWriter::value(bool b) {
    beforeValue();
    out_ << (b ? "true" : "false");
}

// Shortest text that reads back as the same double; JSON has no NaN.
void JsonWriter::value(double d) {
    if (!std::isfinite(d)) return null();
    beforeValue();
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    out_ << std::string_view(buf, static_cast<size_t>(end - buf));
}

void JsonWriter::null() {
    beforeValue();
    out_ << "null";
}

}  // namespace jbtool
