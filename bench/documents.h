// Documents of n items that the benchmarks generate.
#ifndef JSONBRIDGE_BENCH_DOCUMENTS_H
#define JSONBRIDGE_BENCH_DOCUMENTS_H

#include <cstddef>
#include <string>

namespace bench {

inline std::string key(size_t i) {
    return "k" + std::to_string(i);
}

// One object of n integer members "k0", "k1", ...
inline std::string objectText(size_t n) {
    std::string text = "{";
    for (size_t i = 0; i < n; ++i) text += (i ? ",\"" : "\"") + key(i) + "\":" + std::to_string(i);
    return text + "}";
}

inline std::string arrayText(size_t n) {
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) text += (i ? "," : "") + std::to_string(i);
    return text + "]";
}

// n items in objects of four members, a common shape of records.
inline std::string recordsText(size_t n) {
    std::string text = "[";
    for (size_t i = 0; i < n / 4; ++i)
        text += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) +
                ",\"name\":\"item\",\"price\":1.5,\"ok\":true}";
    return text + "]";
}

}  // namespace bench

#endif  // JSONBRIDGE_BENCH_DOCUMENTS_H
