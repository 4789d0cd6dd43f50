/*
 * Turns fuzzer bytes into typed values and ends the process on a finding. Reader's methods draw on
 * byte(), which moves one shared cursor, so the order of calls decides what each input byte means.
 * expectClean inspects the same runtime object that runtime() hands to the targets, and reports
 * through fail.
 */
#include "fuzz/harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace jbfuzz {

jbhost::Runtime &runtime() {
    static jbhost::Runtime *rt = new jbhost::Runtime();  // lives to exit
    return *rt;
}

void fail(std::string_view what, std::string_view detail) {
    // A string_view need not end in a NUL, so the length goes along as the precision, which printf
    // takes as an int.
    std::fprintf(stderr, "FINDING: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void expectClean(std::string_view when) {
    jbhost::Runtime &rt = runtime();
    jbhost::Live live = rt.live();
    if (live.clean()) return;
    std::string detail = live.describe();
    for (const std::string &e : rt.errors()) detail += "\n  " + e;
    fail(std::string("runtime not clean ") + std::string(when), detail);
}

int64_t Reader::int64() {
    // Mostly small numbers, sometimes the edges, sometimes any 64 bits.
    switch (byte() % 4) {
        case 0:
            // The cast makes the byte signed: 0xFF gives -1. Exhausted input lands here and yields
            // 0.
            return static_cast<int8_t>(byte());
        case 1: {
            static const int64_t edges[] = {0,         -1,        1,         INT64_MAX,
                                            INT64_MIN, INT32_MAX, INT32_MIN, int64_t{1} << 53};
            return edges[byte() % 8];
        }
        default: {
            uint64_t v = 0;
            // The first byte read ends up highest: seven zeros and then 5 give 5.
            for (int i = 0; i < 8; ++i) v = v << 8 | byte();
            return static_cast<int64_t>(v);
        }
    }
}

double Reader::real() {
    switch (byte() % 3) {
        case 0:
            // Quarters from -32 to 31.75, all exact in binary.
            return static_cast<int8_t>(byte()) / 4.0;
        default: {
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;  // NaN and infinities included
        }
    }
}

std::string Reader::bytes(size_t max) {
    size_t n = std::min<size_t>(byte() % (max + 1), size_ - std::min(pos_, size_));
    std::string out(reinterpret_cast<const char *>(data_ + pos_), n);
    pos_ += n;
    return out;
}

std::string Reader::rest() {
    if (pos_ >= size_) return {};
    std::string out(reinterpret_cast<const char *>(data_ + pos_), size_ - pos_);
    // Marks the input as used up, so done() holds and a second call returns an empty string.
    pos_ = size_;
    return out;
}

}  // namespace jbfuzz
