#include "nodes/cycle.h"

#include "shell/frame_stack.h"
#include "shell/pointer_map.h"

// A depth-first walk without recursion, so deep trees cannot exhaust the
// stack. A container on a cycle is reached twice, once by the edge that
// entered it and once by the edge that closes the cycle, so it holds at least
// two references. Only such shared containers are recorded: while on the
// current path (reaching one again closes a cycle) and after they are done,
// with their height (they are not walked twice, yet count at every depth
// they are reached at). The common unshared tree costs no lookups. When
// there is no memory for the walk the tree counts as unfit: the callers then
// give their failure result, as for a tree too deep.

namespace {

struct Frame {
    json_t *container;
    size_t index;   // next element of an array
    void *member;   // next member of an object
    size_t height;  // of the tallest child seen so far
};

constexpr size_t kOnPath = 0;  // a recorded container's height while it is walked

bool isContainer(const json_t *node) {
    return json_is_object(node) || json_is_array(node);
}

Frame frameFor(json_t *container) {
    return {container, 0, json_is_object(container) ? json_object_iter(container) : nullptr, 0};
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

bool JSON_FitsRecursion(json_t *node) {
    if (!isContainer(node)) return true;
    JSONPointerMap shared;  // container -> height, or kOnPath
    JSONFrameStack<Frame> path;
    if (isShared(node) && !shared.set(node, kOnPath)) return false;
    if (!path.push(frameFor(node))) return false;
    size_t height = 0;
    while (!path.empty()) {
        Frame &frame = path.top();
        json_t *child = nextChild(frame);
        if (child == nullptr) {
            height = frame.height + 1;
            if (height > kJSONRecursionLimit) return false;
            if (isShared(frame.container)) *shared.find(frame.container) = height;
            path.pop();
            if (!path.empty() && path.top().height < height) path.top().height = height;
            continue;
        }
        if (!isContainer(child)) {
            if (frame.height < 1) frame.height = 1;
            continue;
        }
        if (isShared(child)) {
            if (const size_t *seen = shared.find(child)) {
                if (*seen == kOnPath) return false;              // back on the path: a cycle
                if (frame.height < *seen) frame.height = *seen;  // walked before
                continue;
            }
            if (!shared.set(child, kOnPath)) return false;
        }
        if (path.size() >= kJSONRecursionLimit) return false;  // the child is one level too many
        if (!path.push(frameFor(child))) return false;
    }
    return height <= kJSONRecursionLimit;
}
