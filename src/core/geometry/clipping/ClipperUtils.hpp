#pragma once
// Polygon operations of the slicing core: offsets, booleans, polyline
// clipping, polygon trees and per-vertex offsets over the clipping library.
//
// Units: coordinates are scaled integers (`Point`); distances are floats in
// scaled units. Orientation: outer contours counter-clockwise, holes
// clockwise; a path of zero area counts as counter-clockwise. Operands are
// read only and never modified. No operation reports errors of its own;
// exceptions of the clipping library (e.g. "Coordinate outside allowed
// range") reach the caller. Every operation is stateless and may run on any
// number of threads at once on caller-owned input.
//
// The library itself is reached only from ClipperUtils.cpp; this header is
// light on purpose.

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/clipping/ClipperTypes.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/geometry/primitives/Surface.hpp"

#include <concepts>
#include <cstddef>
#include <iterator>
#include <vector>

namespace Kerfa {

// Grow the clip operand of a boolean by the safety distance first.
enum class ApplySafetyOffset { Off = 0, On = 1 };

namespace ClipperUtils {

// Distance by which ApplySafetyOffset::On grows a clip operand (scaled units).
inline constexpr float ClipperSafetyOffset = 10.f;

// ---- Path providers -------------------------------------------------------
// Cheap non-owning views presenting caller-owned geometry as a sequence of
// closed or open point lists. The viewed containers must not change while a
// provider is in use. A plain `ClipperLib::Paths` list serves as a provider too.

class SinglePathProvider
{
public:
    explicit SinglePathProvider(const Points &points) : m_points(points) {}
    const Points *begin() const { return &m_points; }
    const Points *end() const { return &m_points + 1; }
    size_t        size() const { return 1; }

private:
    const Points &m_points;
};

// Polygons or Polylines: the `points` of each element, in list order.
template<typename MultiPointType>
class MultiPointsProvider
{
public:
    explicit MultiPointsProvider(const std::vector<MultiPointType> &multipoints) : m_multipoints(multipoints) {}

    class iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type        = Points;
        using difference_type   = std::ptrdiff_t;
        using pointer           = const Points *;
        using reference         = const Points &;

        iterator() = default;
        explicit iterator(typename std::vector<MultiPointType>::const_iterator it) : m_it(it) {}
        reference operator*() const { return m_it->points; }
        pointer   operator->() const { return &m_it->points; }
        iterator &operator++() { ++m_it; return *this; }
        iterator  operator++(int) { iterator tmp = *this; ++m_it; return tmp; }
        bool      operator==(const iterator &rhs) const { return m_it == rhs.m_it; }

    private:
        typename std::vector<MultiPointType>::const_iterator m_it;
    };

    iterator begin() const { return iterator(m_multipoints.begin()); }
    iterator end() const { return iterator(m_multipoints.end()); }
    size_t   size() const { return m_multipoints.size(); }

private:
    const std::vector<MultiPointType> &m_multipoints;
};

using PolygonsProvider  = MultiPointsProvider<Polygon>;
using PolylinesProvider = MultiPointsProvider<Polyline>;

// One ExPolygon: its contour, then its holes in order.
class ExPolygonProvider
{
public:
    explicit ExPolygonProvider(const ExPolygon &expoly) : m_expoly(expoly) {}

    class iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type        = Points;
        using difference_type   = std::ptrdiff_t;
        using pointer           = const Points *;
        using reference         = const Points &;

        iterator() = default;
        iterator(const ExPolygon *expoly, size_t idx) : m_expoly(expoly), m_idx(idx) {}
        reference operator*() const { return m_idx == 0 ? m_expoly->contour.points : m_expoly->holes[m_idx - 1].points; }
        pointer   operator->() const { return &**this; }
        iterator &operator++() { ++m_idx; return *this; }
        iterator  operator++(int) { iterator tmp = *this; ++m_idx; return tmp; }
        bool      operator==(const iterator &rhs) const { return m_idx == rhs.m_idx; }

    private:
        const ExPolygon *m_expoly = nullptr;
        size_t           m_idx    = 0;
    };

    iterator begin() const { return iterator(&m_expoly, 0); }
    iterator end() const { return iterator(&m_expoly, m_expoly.holes.size() + 1); }
    size_t   size() const { return m_expoly.holes.size() + 1; }

private:
    const ExPolygon &m_expoly;
};

namespace detail {
// Walks the contour and holes of each ExPolygon of a list whose elements reach
// their ExPolygon through `Access` (ExPolygons, Surfaces, Surface pointers).
template<typename Container, typename Access>
class ExPolygonsWalker
{
public:
    explicit ExPolygonsWalker(const Container &items) : m_items(items)
    {
        m_size = 0;
        for (const auto &item : items)
            m_size += Access::get(item).holes.size() + 1;
    }

    class iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type        = Points;
        using difference_type   = std::ptrdiff_t;
        using pointer           = const Points *;
        using reference         = const Points &;
        using inner             = typename Container::const_iterator;

        iterator() = default;
        explicit iterator(inner it) : m_it(it) {}
        reference operator*() const
        {
            const ExPolygon &ex = Access::get(*m_it);
            return m_hole == 0 ? ex.contour.points : ex.holes[m_hole - 1].points;
        }
        pointer   operator->() const { return &**this; }
        iterator &operator++()
        {
            if (++m_hole > Access::get(*m_it).holes.size()) {
                m_hole = 0;
                ++m_it;
            }
            return *this;
        }
        iterator operator++(int) { iterator tmp = *this; ++*this; return tmp; }
        bool     operator==(const iterator &rhs) const { return m_it == rhs.m_it && m_hole == rhs.m_hole; }

    private:
        inner  m_it {};
        size_t m_hole = 0; // 0 is the contour, k > 0 is hole k - 1
    };

    iterator begin() const { return iterator(m_items.begin()); }
    iterator end() const { return iterator(m_items.end()); }
    size_t   size() const { return m_size; }

private:
    const Container &m_items;
    size_t           m_size;
};

struct ExPolygonAccess { static const ExPolygon &get(const ExPolygon &e) { return e; } };
struct SurfaceAccess { static const ExPolygon &get(const Surface &s) { return s.expolygon; } };
struct SurfacePtrAccess { static const ExPolygon &get(const Surface *s) { return s->expolygon; } };
} // namespace detail

// ExPolygons: for each in order its contour, then its holes.
class ExPolygonsProvider : public detail::ExPolygonsWalker<ExPolygons, detail::ExPolygonAccess>
{
    using ExPolygonsWalker::ExPolygonsWalker;
};
// Surfaces: the contour and holes of each surface's ExPolygon.
class SurfacesProvider : public detail::ExPolygonsWalker<Surfaces, detail::SurfaceAccess>
{
    using ExPolygonsWalker::ExPolygonsWalker;
};
// Pointers to surfaces: as SurfacesProvider, through the pointers.
class SurfacesPtrProvider : public detail::ExPolygonsWalker<SurfacesPtr, detail::SurfacePtrAccess>
{
    using ExPolygonsWalker::ExPolygonsWalker;
};

class EmptyPathsProvider
{
public:
    const Points *begin() const { return &s_empty_points; }
    const Points *end() const { return &s_empty_points; }
    size_t        size() const { return 0; }

    static inline const Points s_empty_points {};
};

// Anything that yields point lists and knows how many.
template<typename P>
concept PathsProvider = requires(const P &p) {
    { p.size() } -> std::convertible_to<size_t>;
    { *p.begin() } -> std::convertible_to<const Points &>;
    { p.begin() != p.end() } -> std::convertible_to<bool>;
};

// Any provider behind one non-template door, so that the adaptor's single
// translation unit can walk every operand kind. Holds a pointer to the
// provider: use it only within the full expression that made it (as a
// function argument).
class PathsRef
{
public:
    template<PathsProvider P>
    PathsRef(const P &provider) noexcept // NOLINT: implicit on purpose
        : m_provider(&provider), m_size(provider.size()), m_walk(&walk<P>)
    {}

    size_t size() const { return m_size; }
    bool   empty() const { return m_size == 0; }

    // Calls f(const Points&) for every path in provider order.
    template<typename F>
    void for_each(F &&f) const
    {
        m_walk(m_provider, &f, [](void *ctx, const Points &path) { (*static_cast<std::remove_reference_t<F> *>(ctx))(path); });
    }

private:
    using Visit = void (*)(void *ctx, const Points &path);
    using Walk  = void (*)(const void *provider, void *ctx, Visit visit);

    template<typename P>
    static void walk(const void *provider, void *ctx, Visit visit)
    {
        for (const Points &path : *static_cast<const P *>(provider))
            visit(ctx, path);
    }

    const void *m_provider;
    size_t      m_size;
    Walk        m_walk;
};

// ---- Reducing a clip operand to a subject's box ---------------------------
// Drops vertices (never moves or adds any) of closed point lists so that the
// part inside `bbox` (border included) is unchanged. With `get_entire_polygons`
// a list of which anything is kept comes back whole. Lists of fewer than three
// points give an empty result.
void clip_clipper_polygon_with_subject_bbox(const Points &src, const BoundingBox &bbox, Points &out, bool get_entire_polygons = false);
void clip_clipper_polygon_with_subject_bbox(const std::vector<Vec3i32> &src, const BoundingBox &bbox, std::vector<Vec3i32> &out);
[[nodiscard]] Points clip_clipper_polygon_with_subject_bbox(const Points &src, const BoundingBox &bbox);
[[nodiscard]] std::vector<Vec3i32> clip_clipper_polygon_with_subject_bbox(const std::vector<Vec3i32> &src, const BoundingBox &bbox);
void clip_clipper_polygon_with_subject_bbox(const Polygon &src, const BoundingBox &bbox, Polygon &out);
[[nodiscard]] Polygon clip_clipper_polygon_with_subject_bbox(const Polygon &src, const BoundingBox &bbox, bool get_entire_polygons);
// Each path reduced on its own; emptied paths are left out, the rest keep
// their order. Holes come out as separate clockwise polygons.
[[nodiscard]] Polygons clip_clipper_polygons_with_subject_bbox(const Polygons &src, const BoundingBox &bbox);
[[nodiscard]] Polygons clip_clipper_polygons_with_subject_bbox(const ExPolygon &src, const BoundingBox &bbox, bool get_entire_polygons = false);
[[nodiscard]] Polygons clip_clipper_polygons_with_subject_bbox(const ExPolygons &src, const BoundingBox &bbox, bool get_entire_polygons = false);

} // namespace ClipperUtils

// ---- Drivers: one clipping or offset pass ---------------------------------
using ClipperUtils::PathsRef;

// One clipping pass, both operands closed, one fill rule for both.
ClipperLib::Paths clipper_do(ClipperLib::ClipType clipType, PathsRef subject, PathsRef clip, ClipperLib::PolyFillType fillType);
// With On, the clip operand is replaced by its safety offset first.
ClipperLib::Paths clipper_do(ClipperLib::ClipType clipType, PathsRef subject, PathsRef clip, ClipperLib::PolyFillType fillType,
                             ApplySafetyOffset doSafetyOffset);
// The flat pass, then a second union of its result into a tree (skipped when
// the flat result is empty).
ClipperLib::PolyTree clipper_do_polytree(ClipperLib::ClipType clipType, PathsRef subject, PathsRef clip, ClipperLib::PolyFillType fillType);
// Clips open subject paths by closed clip paths (non-zero rule).
Polylines _clipper_pl_open(ClipperLib::ClipType clipType, PathsRef subject, PathsRef clip);

// Every path offset on its own, not merged. Closed polygons keep their
// orientation: a positive delta grows counter-clockwise paths and shrinks
// clockwise ones. `limit` is the mitre limit (square, mitre joins) or the arc
// tolerance in scaled units (round joins). Short input edges (under
// |delta| * 0.005) are dropped before offsetting.
ClipperLib::Paths raw_offset(PathsRef paths, float delta, ClipperLib::JoinType joinType, double limit,
                             ClipperLib::EndType endType = ClipperLib::etClosedPolygon);
// The same with an explicit shortest input edge (scaled units) in place of
// |delta| * 0.005.
ClipperLib::Paths raw_offset(PathsRef paths, float delta, ClipperLib::JoinType joinType, double limit, ClipperLib::EndType endType,
                             double minEdgeLength);
// raw_offset by the safety distance with mitre joins, limit 3.
ClipperLib::Paths safety_offset(PathsRef paths);

// Raw offset by +delta, then a union under the non-zero rule. Output is
// ClipperLib::Paths or ClipperLib::PolyTree.
template<typename Output>
Output expand_paths(PathsRef paths, float delta, ClipperLib::JoinType joinType, double limit);
// Inward offset by delta > 0, then a union that removes what vanished.
template<typename Output>
Output shrink_paths(PathsRef paths, float delta, ClipperLib::JoinType joinType, double limit);
// expand_paths for delta > 0, else shrink_paths by -delta.
template<typename Output>
Output offset_paths(PathsRef paths, float delta, ClipperLib::JoinType joinType, double limit);

template<> ClipperLib::Paths    expand_paths<ClipperLib::Paths>(PathsRef, float, ClipperLib::JoinType, double);
template<> ClipperLib::PolyTree expand_paths<ClipperLib::PolyTree>(PathsRef, float, ClipperLib::JoinType, double);
template<> ClipperLib::Paths    shrink_paths<ClipperLib::Paths>(PathsRef, float, ClipperLib::JoinType, double);
template<> ClipperLib::PolyTree shrink_paths<ClipperLib::PolyTree>(PathsRef, float, ClipperLib::JoinType, double);
template<> ClipperLib::Paths    offset_paths<ClipperLib::Paths>(PathsRef, float, ClipperLib::JoinType, double);
template<> ClipperLib::PolyTree offset_paths<ClipperLib::PolyTree>(PathsRef, float, ClipperLib::JoinType, double);

// ---- Result conversion ----------------------------------------------------
// Depth first: an ExPolygon, then the islands inside its first hole (each
// followed by its own islands), then those of its second hole, and so on.
ExPolygons PolyTreeToExPolygons(ClipperLib::PolyTree &&polytree);
// Every node with a contour, depth-first pre-order, as a copied polyline.
Polylines PolyTreeToPolylines(ClipperLib::PolyTree &&polytree);
// One union (non-zero rule when `nonzero`, else even-odd) into ExPolygons.
ExPolygons ClipperPaths_to_KerfaExPolygons(const ClipperLib::Paths &input, bool nonzero);
// One polygon per path, same order, nothing dropped: to_polygons(Paths&&)
// of Polygon.hpp serves.
// Moves all paths of src to the end of dst.
void append(ClipperLib::Paths &dst, ClipperLib::Paths &&src);
// True when the contour of any node holds the same point twice.
bool has_duplicate_points(const ClipperLib::PolyTree &polytree);

// ---- Offsets ---------------------------------------------------------------
// Closed shapes default to mitre joins with limit 3, open polylines to square
// joins, limit 0 and butt ends.

Polygons offset(const Polygon &polygon, float delta, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);
Polygons offset(const Polygons &polygons, float delta, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);
ExPolygons offset_ex(const Polygons &polygons, float delta, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);
Polygons offset(const Polyline &polyline, float delta, ClipperLib::JoinType joinType = ClipperLib::jtSquare, double limit = 0.,
                ClipperLib::EndType endType = ClipperLib::etOpenButt);
Polygons offset(const Polylines &polylines, float delta, ClipperLib::JoinType joinType = ClipperLib::jtSquare, double limit = 0.,
                ClipperLib::EndType endType = ClipperLib::etOpenButt);
// The area a line of `line_width` drawn along the outlines covers.
Polygons contour_to_polygons(const Polygon &polygon, float line_width, ClipperLib::JoinType joinType, double limit);
Polygons contour_to_polygons(const Polygons &polygons, float line_width, ClipperLib::JoinType joinType, double limit);

ClipperLib::Paths expolygon_offset(const ExPolygon &expolygon, float delta, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);
Polygons offset(const ExPolygon &expolygon, float delta, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);
Polygons offset(const ExPolygons &expolygons, float delta, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);
Polygons offset(const Surfaces &surfaces, float delta, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);
Polygons offset(const SurfacesPtr &surfaces, float delta, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);
ExPolygons offset_ex(const ExPolygon &expolygon, float delta, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);
ExPolygons offset_ex(const ExPolygons &expolygons, float delta, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);
ExPolygons offset_ex(const Surfaces &surfaces, float delta, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);
ExPolygons offset_ex(const SurfacesPtr &surfaces, float delta, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);

// Two offsets in a row; each step works on the flat result of the one before.
Polygons offset2(const ExPolygons &expolygons, float delta1, float delta2, ClipperLib::JoinType joinType = ClipperLib::jtMiter,
                 double limit = 3.);
ExPolygons offset2_ex(const ExPolygons &expolygons, float delta1, float delta2, ClipperLib::JoinType joinType = ClipperLib::jtMiter,
                      double limit = 3.);
ExPolygons offset2_ex(const Surfaces &surfaces, float delta1, float delta2, ClipperLib::JoinType joinType = ClipperLib::jtMiter,
                      double limit = 3.);
// Grow by delta1, then shrink by delta2 (both positive): closes gaps.
Polygons closing(const Polygons &polygons, float delta1, float delta2, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);
ExPolygons closing_ex(const Polygons &polygons, float delta1, float delta2, ClipperLib::JoinType joinType = ClipperLib::jtMiter,
                      double limit = 3.);
ExPolygons closing_ex(const Surfaces &surfaces, float delta1, float delta2, ClipperLib::JoinType joinType = ClipperLib::jtMiter,
                      double limit = 3.);
// Shrink by delta1, then grow by delta2 (both positive): removes thin parts.
Polygons opening(const Polygons &polygons, float delta1, float delta2, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);
Polygons opening(const ExPolygons &expolygons, float delta1, float delta2, ClipperLib::JoinType joinType = ClipperLib::jtMiter,
                 double limit = 3.);
Polygons opening(const Surfaces &surfaces, float delta1, float delta2, ClipperLib::JoinType joinType = ClipperLib::jtMiter, double limit = 3.);

// ---- Region booleans ---------------------------------------------------------
// Closed operands reach the library through these providers without copying.
inline ClipperUtils::SinglePathProvider  region_provider(const Polygon &p) { return ClipperUtils::SinglePathProvider(p.points); }
inline ClipperUtils::PolygonsProvider    region_provider(const Polygons &p) { return ClipperUtils::PolygonsProvider(p); }
inline ClipperUtils::ExPolygonProvider   region_provider(const ExPolygon &p) { return ClipperUtils::ExPolygonProvider(p); }
inline ClipperUtils::ExPolygonsProvider  region_provider(const ExPolygons &p) { return ClipperUtils::ExPolygonsProvider(p); }
inline ClipperUtils::SurfacesProvider    region_provider(const Surfaces &p) { return ClipperUtils::SurfacesProvider(p); }
inline ClipperUtils::SurfacesPtrProvider region_provider(const SurfacesPtr &p) { return ClipperUtils::SurfacesPtrProvider(p); }

// Polygon, Polygons, ExPolygon, ExPolygons, Surfaces or Surface pointers.
template<typename T>
concept RegionOperand = requires(const T &t) { region_provider(t); };

// ExPolygons result of a difference, intersection or xor: a tree pass.
ExPolygons _clipper_ex(ClipperLib::ClipType clipType, PathsRef subject, PathsRef clip, ApplySafetyOffset doSafetyOffset,
                       ClipperLib::PolyFillType fillType = ClipperLib::pftNonZero);

// Differences, intersections and xor: subject first, non-zero rule for both
// operands. Polygons results are flat (holes as separate clockwise polygons);
// ExPolygons results have holes attached, in tree order.
template<RegionOperand S, RegionOperand C>
Polygons diff(const S &subject, const C &clip, ApplySafetyOffset doSafetyOffset = ApplySafetyOffset::Off)
{
    return to_polygons(clipper_do(ClipperLib::ctDifference, region_provider(subject), region_provider(clip), ClipperLib::pftNonZero, doSafetyOffset));
}
template<RegionOperand S, RegionOperand C>
Polygons intersection(const S &subject, const C &clip, ApplySafetyOffset doSafetyOffset = ApplySafetyOffset::Off)
{
    return to_polygons(clipper_do(ClipperLib::ctIntersection, region_provider(subject), region_provider(clip), ClipperLib::pftNonZero, doSafetyOffset));
}
template<RegionOperand S, RegionOperand C>
ExPolygons diff_ex(const S &subject, const C &clip, ApplySafetyOffset doSafetyOffset = ApplySafetyOffset::Off)
{
    return _clipper_ex(ClipperLib::ctDifference, region_provider(subject), region_provider(clip), doSafetyOffset);
}
template<RegionOperand S, RegionOperand C>
ExPolygons intersection_ex(const S &subject, const C &clip, ApplySafetyOffset doSafetyOffset = ApplySafetyOffset::Off)
{
    return _clipper_ex(ClipperLib::ctIntersection, region_provider(subject), region_provider(clip), doSafetyOffset);
}
template<RegionOperand S, RegionOperand C>
ExPolygons xor_ex(const S &subject, const C &clip, ApplySafetyOffset doSafetyOffset = ApplySafetyOffset::Off)
{
    return _clipper_ex(ClipperLib::ctXor, region_provider(subject), region_provider(clip), doSafetyOffset);
}

// For a small subject against a large clip set: the clip set is first cut
// down to the subject's bounding box grown by 0.0001 mm. Same region as the
// plain operation.
Polygons diff_clipped(const Polygons &subject, const Polygons &clip, ApplySafetyOffset doSafetyOffset = ApplySafetyOffset::Off);
Polygons intersection_clipped(const Polygons &subject, const Polygons &clip, ApplySafetyOffset doSafetyOffset = ApplySafetyOffset::Off);
ExPolygons diff_clipped(const ExPolygons &subject, const Polygons &clip, ApplySafetyOffset doSafetyOffset = ApplySafetyOffset::Off);
ExPolygons diff_clipped(const ExPolygons &subject, const ExPolygons &clip, ApplySafetyOffset doSafetyOffset = ApplySafetyOffset::Off);

// Unions (never a safety offset).
Polygons union_(const Polygons &subject);
Polygons union_(const ExPolygons &subject);
Polygons union_(const Polygons &subject, ClipperLib::PolyFillType fillType);
Polygons union_(const Polygons &subject, const Polygons &subject2);
ExPolygons union_ex(const Polygons &subject, ClipperLib::PolyFillType fillType = ClipperLib::pftNonZero);
ExPolygons union_ex(const ExPolygons &subject);
ExPolygons union_ex(const Surfaces &subject);
// The polygons take part as clip operand; the result covers both.
ExPolygons union_ex(const ExPolygons &subject, const Polygons &subject2);
// `flag` changes nothing; kept because callers pass it.
ExPolygons union_ex(const ExPolygons &subject, const ExPolygons &subject2, bool flag);

// ---- Polyline and line clipping ------------------------------------------------
inline ClipperUtils::SinglePathProvider open_provider(const Polyline &p) { return ClipperUtils::SinglePathProvider(p.points); }
inline ClipperUtils::PolylinesProvider  open_provider(const Polylines &p) { return ClipperUtils::PolylinesProvider(p); }

template<typename T>
concept OpenOperand = requires(const T &t) { open_provider(t); };

// Pieces of open polylines outside (diff_pl) or inside (intersection_pl) a
// closed region; non-zero rule.
template<OpenOperand S, RegionOperand C>
Polylines diff_pl(const S &subject, const C &clip)
{
    return _clipper_pl_open(ClipperLib::ctDifference, open_provider(subject), region_provider(clip));
}
template<OpenOperand S, RegionOperand C>
Polylines intersection_pl(const S &subject, const C &clip)
{
    return _clipper_pl_open(ClipperLib::ctIntersection, open_provider(subject), region_provider(clip));
}
// Closed loops clipped as paths: each loop is opened at its first point and
// the pieces meeting there are glued back.
Polylines _clipper_pl_closed(ClipperLib::ClipType clipType, const Polygons &subject, const Polygons &clip);
Polylines diff_pl(const Polygons &subject, const Polygons &clip);
Polylines intersection_pl(const Polygons &subject, const Polygons &clip);
// Lines clipped by polygons; every surviving piece becomes one line between
// its ends.
Lines _clipper_ln(ClipperLib::ClipType clipType, const Lines &subject, const Polygons &clip);

// ---- Polygon trees and simplification --------------------------------------
// Union under the even-odd rule straight into a tree.
ClipperLib::PolyTree union_pt(const Polygons &subject);
ClipperLib::PolyTree union_pt(const ExPolygons &subject);
// The same node pointers chained through the first points of their contours.
ClipperLib::PolyNodes order_nodes(const ClipperLib::PolyNodes &nodes);
// Every outline of the even-odd union, outside in, each level chained; all
// counter-clockwise (holes reversed).
Polygons union_pt_chained_outside_in(const Polygons &subject);
// Strictly simple union under the non-zero rule; collinear vertices are kept
// only with `preserve_collinear`.
Polygons simplify_polygons(const Polygons &subject, bool preserve_collinear = false);
ExPolygons simplify_polygons_ex(const Polygons &subject, bool preserve_collinear = false);
// The outermost outlines of the even-odd union.
Polygons top_level_islands(const Polygons &polygons);

// ---- Per-vertex offsets ----------------------------------------------------------
// Offsets one closed path by its own distance at every vertex (positive to the
// right of travel), with mitred corners; the result may loop over itself.
// Mitre limits of 2 or less act as 2. Fewer than three distances give an
// empty path; points beyond the end of a longer list get distance 0.
Points mittered_offset_path_scaled(const Points &contour, const std::vector<float> &deltas, double miter_limit);
// Clean-ups of a raw mitred path by a union (the inner form against a frame).
ClipperLib::Paths fix_after_outer_offset(const ClipperLib::Path &input, ClipperLib::PolyFillType filltype, bool reverse_result);
ClipperLib::Paths fix_after_inner_offset(const ClipperLib::Path &input, ClipperLib::PolyFillType filltype, bool reverse_result);
// `deltas[0]` holds the contour's distances, `deltas[1 + k]` those of hole k,
// one per point. Inner forms take distances <= 0, outer forms >= 0. An
// outline without its list vanishes; values missing at the end of a list are
// read as 0.
Polygons variable_offset_inner(const ExPolygon &expoly, const std::vector<std::vector<float>> &deltas, double miter_limit = 2.);
Polygons variable_offset_outer(const ExPolygon &expoly, const std::vector<std::vector<float>> &deltas, double miter_limit = 2.);
ExPolygons variable_offset_inner_ex(const ExPolygon &expoly, const std::vector<std::vector<float>> &deltas, double miter_limit = 2.);
ExPolygons variable_offset_outer_ex(const ExPolygon &expoly, const std::vector<std::vector<float>> &deltas, double miter_limit = 2.);

} // namespace Kerfa
