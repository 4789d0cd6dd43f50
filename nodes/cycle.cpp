#include "nodes/cycle.h"

#include <unordered_map>
#include <vector>

// A depth-first walk without recursion, so deep trees cannot exhaust the
// stack. A container on a cycle is reached twice, once by the edge that
// entered it and once by the edge that closes the cycle, so it holds at least
// two references. Only such shared containers are recorded: while on the
// current path (reaching one again closes a cycle) and after they are done
// (they are not walked twice). The common unshared tree costs no lookups.

namespace {

struct Frame {
    json_t *container;
    size_t index;  // next element of an array
    void *member;  // next member of an object
};

bool isContainer(const json_t *node) {
    return json_is_object(node) || json_is_array(node);
}

Frame frameFor(json_t *container) {
    return {container, 0, json_is_object(container) ? json_object_iter(container) : nullptr};
}

// The next child of the frame's container; nil once all are seen.
json_t *nextChild(Frame &frame) {
    if (json_is_array(frame.container)) {
        if (frame.index >= json_array_size(frame.container)) return nullptr;
        return json_array_get(frame.container, frame.index++);
    }
    if (frame.member == nullptr) return nullptr;
    json_t *child = json_object_iter_value(frame.member);
    frame.member = json_object_iter_next(frame.container, frame.member);
    return child;
}

bool isShared(const json_t *container) {
    return container->refcount > 1;
}

}  // namespace

bool JSON_HoldsCycle(json_t *node) {
    if (!isContainer(node)) return false;
    std::unordered_map<const json_t *, bool> shared;  // container -> still on the path
    std::vector<Frame> path;
    if (isShared(node)) shared.emplace(node, true);
    path.push_back(frameFor(node));
    while (!path.empty()) {
        json_t *child = nextChild(path.back());
        if (child == nullptr) {
            if (isShared(path.back().container)) shared[path.back().container] = false;
            path.pop_back();
            continue;
        }
        if (!isContainer(child)) continue;
        if (isShared(child)) {
            auto [entry, isNew] = shared.emplace(child, true);
            if (!isNew) {
                if (entry->second) return true;  // back on the path: a cycle
                continue;                        // walked before, found acyclic
            }
        }
        path.push_back(frameFor(child));
    }
    return false;
}
