// A set of addresses in one flat table: open addressing with linear probing
// and backward-shift removal, so adding and removing allocate nothing but an
// occasional bigger table, unlike a node per entry.
#ifndef JSONBRIDGE_HOST_POINTER_SET_H
#define JSONBRIDGE_HOST_POINTER_SET_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jbhost::detail {

template <class T>
class PointerSet {
  public:
    class iterator {
      public:
        iterator(T *const *at, T *const *end) : at_(at), end_(end) { skip(); }
        T *operator*() const { return *at_; }
        iterator &operator++() {
            ++at_;
            skip();
            return *this;
        }
        bool operator!=(const iterator &other) const { return at_ != other.at_; }

      private:
        void skip() {
            while (at_ != end_ && !*at_) ++at_;
        }
        T *const *at_;
        T *const *end_;
    };

    iterator begin() const { return {slots_.data(), slots_.data() + slots_.size()}; }
    iterator end() const { return {slots_.data() + slots_.size(), slots_.data() + slots_.size()}; }
    size_t size() const { return used_; }

    size_t count(T *p) const {
        if (!p || slots_.empty()) return 0;  // an empty slot holds nil too
        for (size_t at = home(p);; at = next(at)) {
            if (slots_[at] == p) return 1;
            if (!slots_[at]) return 0;
        }
    }

    void insert(T *p) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        size_t at = home(p);
        for (; slots_[at]; at = next(at))
            if (slots_[at] == p) return;
        slots_[at] = p;
        ++used_;
    }

    void erase(T *p) {
        if (slots_.empty()) return;
        size_t hole = home(p);
        for (; slots_[hole] != p; hole = next(hole))
            if (!slots_[hole]) return;
        // Pull back each later entry of the run that may stand in the hole.
        for (size_t at = next(hole); slots_[at]; at = next(at)) {
            const size_t want = home(slots_[at]);
            if (((at - want) & mask()) >= ((at - hole) & mask())) {
                slots_[hole] = slots_[at];
                hole = at;
            }
        }
        slots_[hole] = nullptr;
        --used_;
    }

    void clear() {
        slots_.clear();
        used_ = 0;
    }

  private:
    size_t mask() const { return slots_.size() - 1; }
    size_t next(size_t at) const { return (at + 1) & mask(); }
    // The 4 KB page picks a random place and the address within the page a
    // slot near it: addresses made one after another, as a document's values
    // are, land in the same few cache lines of the table.
    size_t home(T *p) const {
        const uint64_t address = reinterpret_cast<uintptr_t>(p);
        uint64_t h = address >> 12;
        h ^= h >> 29;
        h *= 0x9E3779B97F4A7C15ull;
        return size_t((h >> 32) + ((address >> 6) & 63)) & mask();
    }
    void grow() {
        std::vector<T *> old(slots_.empty() ? 64 : 2 * slots_.size(), nullptr);
        old.swap(slots_);
        used_ = 0;
        for (T *p : old)
            if (p) insert(p);
    }

    std::vector<T *> slots_;
    size_t used_ = 0;
};

}  // namespace jbhost::detail

#endif  // JSONBRIDGE_HOST_POINTER_SET_H
