#pragma once
// Ordering of toolpath pieces so that the travel between them stays short.
//
// A chaining problem is n segments with two end points each; the result lists
// (segment index, reversed) in travel order, reversed meaning the segment is
// entered at its last point. Everything is allocated per call: the functions are
// reentrant and run from parallel loops on separate data.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/clipping/ClipperTypes.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polyline.hpp"


namespace Kerfa {

using ChainOrder = std::vector<std::pair<size_t, bool>>;

// Gives the first (is_first) or last point of segment i.
using SegmentEndPointFn = std::function<const Point &(size_t idx, bool is_first)>;
using CouldReverseFn = std::function<bool(size_t idx)>;

// Greedy chaining where every segment may be reversed.
ChainOrder chain_segments_greedy(const SegmentEndPointFn &end_point, size_t num_segments, const Point *start_near);

// Greedy chaining where reversal may be refused per segment. When the greedy walk
// would enter a non-reversible segment backwards, it is retried from the chain's
// other end and, failing that, replaced by a nearest-entry ordering.
ChainOrder chain_segments_greedy_constrained_reversals(const SegmentEndPointFn &end_point,
                                                       const CouldReverseFn &could_reverse, size_t num_segments,
                                                       const Point *start_near);

// Point indices in visiting order.
std::vector<size_t> chain_points(const Points &points, const Point *start_near = nullptr);
// Islands ordered by the centres of their contours' boxes.
std::vector<size_t> chain_expolygons(const ExPolygons &expolygons);
// Polygon-tree nodes ordered by one representative point each (points[i] for items[i]).
std::vector<ClipperLib::PolyNode *> chain_clipper_polynodes(const Points &points,
                                                            const std::vector<ClipperLib::PolyNode *> &items);

// Polylines reordered and some reversed; a chain already assembled may be flipped
// as a whole to reach a nearer neighbour, and without a start point a two-exchange
// search shortens the result further. The input is left moved-from.
Polylines chain_polylines(Polylines &&polylines, const Point *start_near = nullptr);
ChainOrder chain_segments_greedy2(const SegmentEndPointFn &end_point, size_t num_segments, const Point *start_near);

// One piece of a chain for the two-exchange improvement: entered at `from`, left at `to`.
struct FlipEdge
{
    Vec2f64 from;
    Vec2f64 to;
    size_t source;

    void flip() { std::swap(from, to); }
};
void reorder_by_two_exchanges_with_segment_flipping(std::vector<FlipEdge> &edges);

// --- Extrusion entities, paths and object instances -------------------------
// Written over the operations the toolpath types offer (first_point(),
// last_point(), is_loop(), can_reverse(), reverse()), so they serve any entity
// hierarchy with that shape.

template<typename Entity>
ChainOrder chain_extrusion_entities(const std::vector<Entity *> &entities, const Point *start_near = nullptr)
{
    auto could_reverse = [&entities](size_t i) {
        const Entity *e = entities[i];
        return e->is_loop() || e->can_reverse();
    };
    if (entities.empty())
        return {};
    if (entities.size() == 1) {
        bool reversed = false;
        if (start_near != nullptr && could_reverse(0)) {
            const Entity *e = entities.front();
            reversed = (e->last_point() - *start_near).template cast<double>().squaredNorm() <
                       (e->first_point() - *start_near).template cast<double>().squaredNorm();
        }
        return {{0, reversed}};
    }
    return chain_segments_greedy_constrained_reversals(
        [&entities](size_t i, bool first) -> const Point & {
            return first ? entities[i]->first_point() : entities[i]->last_point();
        },
        could_reverse, entities.size(), start_near);
}

template<typename Entity>
void reorder_extrusion_entities(std::vector<Entity *> &entities, const ChainOrder &chain)
{
    std::vector<Entity *> out;
    out.reserve(entities.size());
    for (const auto &[idx, reversed] : chain) {
        out.push_back(entities[idx]);
        if (reversed)
            out.back()->reverse();
    }
    entities = std::move(out);
}

// Drops empty containers first (`is_empty_container(entity)` says which), then
// chains and reorders in place.
template<typename Entity, typename IsEmptyContainer>
void chain_and_reorder_extrusion_entities(std::vector<Entity *> &entities, const Point *start_near,
                                          IsEmptyContainer is_empty_container)
{
    std::erase_if(entities, [&](Entity *e) { return is_empty_container(e); });
    reorder_extrusion_entities(entities, chain_extrusion_entities(entities, start_near));
}

// Paths are always reversible here, whatever they say of themselves.
template<typename Path>
ChainOrder chain_extrusion_paths(const std::vector<Path> &paths, const Point *start_near = nullptr)
{
    return chain_segments_greedy(
        [&paths](size_t i, bool first) -> const Point & { return first ? paths[i].first_point() : paths[i].last_point(); },
        paths.size(), start_near);
}

template<typename Path>
void reorder_extrusion_paths(std::vector<Path> &paths, const ChainOrder &chain)
{
    if (paths.empty())
        return;
    std::vector<Path> out;
    out.reserve(paths.size());
    for (const auto &[idx, reversed] : chain) {
        out.emplace_back(std::move(paths[idx]));
        if (reversed)
            out.back().reverse();
    }
    paths = std::move(out);
}

template<typename Path>
void chain_and_reorder_extrusion_paths(std::vector<Path> &paths, const Point *start_near = nullptr)
{
    reorder_extrusion_paths(paths, chain_extrusion_paths(paths, start_near));
}

// Instances of the objects in printing order, chained by their shifts (scaled
// placement offsets). `Object` offers instances(), a list whose elements have a
// `shift` Point member.
template<typename Object>
auto chain_print_object_instances(const std::vector<const Object *> &objects, const Point *start_near = nullptr)
{
    using Instance = std::remove_reference_t<decltype(objects.front()->instances().front())>;
    Points points;
    std::vector<std::pair<size_t, size_t>> ids;
    for (size_t i = 0; i < objects.size(); ++i)
        for (size_t j = 0; j < objects[i]->instances().size(); ++j) {
            points.emplace_back(objects[i]->instances()[j].shift);
            ids.emplace_back(i, j);
        }
    std::vector<const Instance *> out;
    out.reserve(ids.size());
    for (size_t idx : chain_points(points, start_near))
        out.push_back(&objects[ids[idx].first]->instances()[ids[idx].second]);
    return out;
}

} // namespace Kerfa
