#pragma once
// Segments of the infill lines and the boundary, searchable by nearness and
// by crossing, for the hook connection of adaptive infill. The R*-tree behind
// it builds in its own unit: its templates took a minute to compile beside
// the hook logic.

#include "core/geometry/primitives/Point.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace Kerfa::FillAdaptive {

// A stored segment, with the float coordinates the index keeps.
struct IndexedSegment
{
    Vec2f a;
    Vec2f b;
    size_t id = 0;
};

class HookSegmentIndex
{
public:
    // Which stored segments a query may return, by id.
    using Accept = std::function<bool(size_t id)>;

    HookSegmentIndex();
    ~HookSegmentIndex();
    HookSegmentIndex(const HookSegmentIndex &) = delete;
    HookSegmentIndex &operator=(const HookSegmentIndex &) = delete;

    void insert(const Point &a, const Point &b, size_t id);
    // Removes a segment a query returned.
    void remove(const IndexedSegment &segment);
    // The segment nearest to p among those accepted (all when accept is
    // empty); false when there is none.
    bool nearest(const Point &p, const Accept &accept, IndexedSegment &out) const;
    // The accepted segments that cross or touch a-b.
    std::vector<IndexedSegment> crossing(const Point &a, const Point &b, const Accept &accept) const;

private:
    struct Tree;
    std::unique_ptr<Tree> m_tree;
};

} // namespace Kerfa::FillAdaptive
