// What both fuzz targets share: the one simulated runtime of the process, a
// reader over the fuzzer's bytes, and the way a target reports a finding.
#ifndef JSONBRIDGE_FUZZ_HARNESS_H
#define JSONBRIDGE_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/runtime.h"

namespace jbfuzz {

// The runtime every input runs on. It loads the plug-in once: a fresh copy
// per input would be slow and would add a coverage module each time.
jbhost::Runtime &runtime();

// Reports a finding and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void check(bool ok, std::string_view what, std::string_view detail = {}) {
    if (!ok) fail(what, detail);
}

// After an input: nothing alive in the runtime, no error recorded.
void expectClean(std::string_view when);

// Reads the input front to back; past the end every read gives zeros.
class Reader {
  public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool done() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool flag() { return byte() & 1; }
    // 0 .. n-1
    unsigned below(unsigned n) { return n ? byte() % n : 0; }
    int64_t int64();
    double real();
    // Up to `max` bytes, the count taken from the input.
    std::string bytes(size_t max);
    std::string rest();

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace jbfuzz

#endif  // JSONBRIDGE_FUZZ_HARNESS_H
