// A small indenting JSON writer: enough for the tool's reports.
#ifndef JSONBRIDGE_TOOLS_JSON_WRITER_H
#define JSONBRIDGE_TOOLS_JSON_WRITER_H

#include <concepts>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace jbtool {

class JsonWriter {
  public:
    // The stream is held by reference and must outlive the writer.
    explicit JsonWriter(std::ostream &out) : out_(out) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    JsonWriter &key(std::string_view k);

    void value(std::string_view s);
    // Without this overload a string literal would become a bool, since a pointer converts to bool
    // ahead of any conversion to string_view.
    void value(const char *s) { value(std::string_view(s)); }
    void value(const std::string &s) { value(std::string_view(s)); }
    void value(int64_t v);
    // Takes the other integer types: an int or uint32_t would otherwise fit int64_t, bool and
    // double equally well and the call would be ambiguous.
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, int64_t>) void value(T v) {
        value(static_cast<int64_t>(v));
    }
    void value(bool b);
    void value(double d);
    void null();
    template <class T>
    void value(const std::optional<T> &v) {
        if (v)
            value(*v);
        else
            null();
    }

  private:
    void open(char c);
    void close(char c);
    void beforeValue();
    void newline();

    std::ostream &out_;
    std::vector<bool> hasItems_;  // per open container
    // Set by key and cleared by the next beforeValue, which keeps a value on its key's line.
    bool afterKey_ = false;
};

}  // namespace jbtool

#endif  // JSONBRIDGE_TOOLS_JSON_WRITER_H
