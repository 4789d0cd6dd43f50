// The containers a conversion is inside, from the outermost: one met again
// inside itself is a cycle. The first levels are scanned (no allocation per
// container); deeper ones are also kept in a hash set, so each container
// costs O(1) at any depth.
#ifndef JSONBRIDGE_BRIDGE_OPEN_PATH_H
#define JSONBRIDGE_BRIDGE_OPEN_PATH_H

#include <cstddef>
#include <unordered_set>
#include <vector>

class JSONOpenPath {
  public:
    void push(const void *container) {
        path_.push_back(container);
        if (path_.size() > kScanned) deep_.insert(container);
    }
    // Leaves the innermost container.
    void pop() {
        if (path_.size() > kScanned) deep_.erase(path_.back());
        path_.pop_back();
    }
    bool contains(const void *container) const {
        const size_t scanned = path_.size() < kScanned ? path_.size() : kScanned;
        for (size_t i = 0; i < scanned; ++i)
            if (path_[i] == container) return true;
        return path_.size() > kScanned && deep_.count(container) != 0;
    }

  private:
    static constexpr size_t kScanned = 16;
    std::vector<const void *> path_;
    std::unordered_set<const void *> deep_;  // the levels past kScanned
};

#endif  // JSONBRIDGE_BRIDGE_OPEN_PATH_H
