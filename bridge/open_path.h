// The containers a conversion is inside, from the outermost: one met again
// inside itself is a cycle. The first levels are scanned (no allocation per
// container); deeper ones are also kept in a pointer map, so each container
// costs O(1) at any depth. Entering a level can fail for lack of memory.
#ifndef JSONBRIDGE_BRIDGE_OPEN_PATH_H
#define JSONBRIDGE_BRIDGE_OPEN_PATH_H

#include <stddef.h>

#include "shell/frame_stack.h"
#include "shell/pointer_map.h"

struct JSONOpenPath {
    static constexpr size_t kScanned = 16;

    JSONFrameStack<const void *> path;
    JSONPointerMap deep;  // the levels past kScanned

    // False, and the path unchanged, when there is no memory for the level.
    bool push(const void *container) {
        if (!path.push(container)) return false;
        if (path.size() > kScanned && !deep.set(container, 0)) {
            path.pop();
            return false;
        }
        return true;
    }
    // Leaves the innermost container.
    void pop() {
        if (path.size() > kScanned) deep.remove(path.top());
        path.pop();
    }
    bool contains(const void *container) {
        const size_t scanned = path.size() < kScanned ? path.size() : kScanned;
        for (size_t i = 0; i < scanned; ++i)
            if (path[i] == container) return true;
        return path.size() > kScanned && deep.find(container) != nullptr;
    }
};

#endif  // JSONBRIDGE_BRIDGE_OPEN_PATH_H
