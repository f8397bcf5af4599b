// The adaptor to the clipping library. This is the only file that includes
// the library's header: points are converted to and from the library's form
// here and nowhere else. Intermediate results of multi-step operations stay in
// the library's form until the last step.
//
// Tagging points with extra data (a later layer) runs the plain passes of this
// file on the points' x and y and matches the outputs to the inputs itself.

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/clipping/OutlineOffset.hpp"
#include "core/geometry/clipping/ShortEdges.hpp"
#include "core/geometry/clipping/SimpleUnion.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace CL = ::ClipperLib;

namespace Kerfa {

namespace {

static_assert(int(ClipperLib::ctIntersection) == int(CL::ctIntersection) && int(ClipperLib::ctUnion) == int(CL::ctUnion) &&
              int(ClipperLib::ctDifference) == int(CL::ctDifference) && int(ClipperLib::ctXor) == int(CL::ctXor));
static_assert(int(ClipperLib::pftEvenOdd) == int(CL::pftEvenOdd) && int(ClipperLib::pftNonZero) == int(CL::pftNonZero) &&
              int(ClipperLib::pftPositive) == int(CL::pftPositive) && int(ClipperLib::pftNegative) == int(CL::pftNegative));
static_assert(int(ClipperLib::jtSquare) == int(CL::jtSquare) && int(ClipperLib::jtRound) == int(CL::jtRound) &&
              int(ClipperLib::jtMiter) == int(CL::jtMiter));
static_assert(int(ClipperLib::etClosedPolygon) == int(CL::etClosedPolygon) && int(ClipperLib::etClosedLine) == int(CL::etClosedLine) &&
              int(ClipperLib::etOpenButt) == int(CL::etOpenButt) && int(ClipperLib::etOpenSquare) == int(CL::etOpenSquare) &&
              int(ClipperLib::etOpenRound) == int(CL::etOpenRound));

CL::ClipType     cl(ClipperLib::ClipType v) { return CL::ClipType(v); }
CL::PolyFillType cl(ClipperLib::PolyFillType v) { return CL::PolyFillType(v); }
CL::JoinType     cl(ClipperLib::JoinType v) { return CL::JoinType(v); }
CL::EndType      cl(ClipperLib::EndType v) { return CL::EndType(v); }

constexpr CL::cInt SafetyMargin = 10; // frame margin of the shrinking union, scaled units

// ---- Conversion at the door -------------------------------------------------

void to_cl(const Points &in, CL::Path &out)
{
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = CL::IntPoint(in[i].x(), in[i].y());
}

Points from_cl(const CL::Path &in)
{
    Points out;
    out.reserve(in.size());
    for (const CL::IntPoint &p : in)
        out.emplace_back(p.X, p.Y);
    return out;
}

ClipperLib::Paths from_cl(const CL::Paths &in)
{
    ClipperLib::Paths out;
    out.reserve(in.size());
    for (const CL::Path &path : in)
        out.push_back(from_cl(path));
    return out;
}

Polygons to_polygons_cl(const CL::Paths &in)
{
    Polygons out;
    out.reserve(in.size());
    for (const CL::Path &path : in) {
        out.emplace_back();
        out.back().points = from_cl(path);
    }
    return out;
}

// Path sources: our providers, converted path by path into one reused buffer,
// or intermediate results already in the library's form.
template<typename F>
void for_each_cl(const PathsRef &src, F &&f)
{
    CL::Path buffer;
    src.for_each([&](const Points &path) {
        to_cl(path, buffer);
        f(std::as_const(buffer));
    });
}

template<typename F>
void for_each_cl(const CL::Paths &src, F &&f)
{
    for (const CL::Path &path : src)
        f(path);
}

size_t path_count(const PathsRef &src) { return src.size(); }
size_t path_count(const CL::Paths &src) { return src.size(); }

// Adds every path of a source; the library skips paths that contribute no
// edge (closed paths of fewer than three distinct points, open ones of fewer
// than two). Returns whether any path was added.
template<typename Source>
bool add_paths(CL::Clipper &clipper, const Source &src, CL::PolyType type, bool closed)
{
    bool added = false;
    for_each_cl(src, [&](const CL::Path &path) {
        if (!path.empty())
            added |= clipper.AddPath(path, type, closed);
    });
    return added;
}

// ---- Polygon trees ------------------------------------------------------------

void copy_children(const CL::PolyNode &src, ClipperLib::PolyTree &tree, ClipperLib::PolyNode &dst)
{
    for (const CL::PolyNode *child : src.Childs) {
        ClipperLib::PolyNode &node = tree.add_child(dst, from_cl(child->Contour), child->IsOpen());
        copy_children(*child, tree, node);
    }
}

ClipperLib::PolyTree to_polytree(const CL::PolyTree &src)
{
    ClipperLib::PolyTree tree;
    copy_children(src, tree, tree);
    return tree;
}

// Counting pass: an ExPolygon for the node plus those of the islands in its holes.
template<typename Node>
size_t count_expolygons(const Node &node)
{
    size_t count = 1;
    for (const auto *hole : node.Childs)
        for (const auto *island : hole->Childs)
            count += count_expolygons(*island);
    return count;
}

template<typename Node, typename TakeContour>
void tree_to_expolygons_recursive(Node &node, ExPolygons &out, TakeContour &take)
{
    out.emplace_back();
    const size_t idx = out.size() - 1;
    out[idx].contour.points = take(node.Contour);
    out[idx].holes.resize(node.Childs.size());
    for (size_t i = 0; i < node.Childs.size(); ++i) {
        // `out` may reallocate while islands are appended: index, don't hold a reference.
        out[idx].holes[i].points = take(node.Childs[i]->Contour);
        for (auto *island : node.Childs[i]->Childs)
            tree_to_expolygons_recursive(*island, out, take);
    }
}

template<typename Root, typename TakeContour>
ExPolygons tree_to_expolygons(Root &root, TakeContour take)
{
    size_t count = 0;
    for (const auto *child : root.Childs)
        count += count_expolygons(*child);
    ExPolygons out;
    out.reserve(count);
    for (auto *child : root.Childs)
        tree_to_expolygons_recursive(*child, out, take);
    return out;
}

ExPolygons cl_tree_to_expolygons(const CL::PolyTree &tree)
{
    return tree_to_expolygons(tree, [](const CL::Path &contour) { return from_cl(contour); });
}

// ---- Clipping passes -------------------------------------------------------------

template<typename Subject, typename Clip>
CL::Paths clip_paths(CL::ClipType type, const Subject &subject, const Clip &clip, CL::PolyFillType fill)
{
    CL::Clipper clipper;
    add_paths(clipper, subject, CL::ptSubject, true);
    add_paths(clipper, clip, CL::ptClip, true);
    CL::Paths out;
    clipper.Execute(type, out, fill, fill);
    return out;
}

// Flat pass, then a union of the flat result into a tree. The second pass
// builds the nesting from clean outlines and is skipped when nothing is left.
template<typename Subject, typename Clip>
void clip_tree(CL::ClipType type, const Subject &subject, const Clip &clip, CL::PolyFillType fill, CL::PolyTree &out)
{
    out.Clear();
    CL::Paths flat = clip_paths(type, subject, clip, fill);
    if (flat.empty())
        return;
    CL::Clipper clipper;
    clipper.AddPaths(flat, CL::ptSubject, true);
    clipper.Execute(CL::ctUnion, out, fill, fill);
}

CL::Paths union_cl(const CL::Paths &paths, CL::PolyFillType fill)
{
    CL::Clipper clipper;
    clipper.AddPaths(paths, CL::ptSubject, true);
    CL::Paths out;
    clipper.Execute(CL::ctUnion, out, fill, fill);
    return out;
}

// ---- Offsetting ---------------------------------------------------------------------

void setup_offsetter(CL::ClipperOffset &co, ClipperLib::JoinType join, double limit)
{
    if (join == ClipperLib::jtRound)
        co.ArcTolerance = limit;
    else
        co.MiterLimit = limit;
}

// Shortest edge the offsetter is given.
double min_edge_length(float delta) { return min_offset_edge_length(double(delta)); }

// The offsetter itself drops exact repeats; this drops near ones.
const CL::Path &drop_short_edges(const CL::Path &path, double min_len, bool closed, CL::Path &buffer)
{
    return Kerfa::drop_short_edges(path, min_len, closed, buffer, [](const CL::IntPoint &a, const CL::IntPoint &b) {
        const double dx = double(a.X) - double(b.X);
        const double dy = double(a.Y) - double(b.Y);
        return dx * dx + dy * dy;
    });
}

// What a raw offset did, so that a following union can be skipped when it
// would change nothing.
struct RawOffsetStats
{
    size_t paths_with_output = 0;
    bool   clockwise_output  = false; // some output was turned back clockwise
};

template<typename Source>
CL::Paths raw_offset_cl(const Source &src, float delta, ClipperLib::JoinType join, double limit, ClipperLib::EndType end,
                        RawOffsetStats *stats = nullptr, double min_len_override = -1.)
{
    CL::ClipperOffset co;
    setup_offsetter(co, join, limit);
    const double min_len = min_len_override >= 0. ? min_len_override : min_edge_length(delta);
    const bool   closed  = end == ClipperLib::etClosedPolygon || end == ClipperLib::etClosedLine;

    CL::Paths out;
    out.reserve(path_count(src));
    CL::Path  filtered;
    CL::Paths piece;
    for_each_cl(src, [&](const CL::Path &path) {
        const CL::Path &input = drop_short_edges(path, min_len, closed, filtered);
        if (input.empty() || (end == ClipperLib::etClosedPolygon && input.size() < 3))
            return;
        co.Clear();
        co.AddPath(input, cl(join), cl(end));
        bool clockwise = false;
        if (end == ClipperLib::etClosedPolygon) {
            // The offsetter turns a lone clockwise path counter-clockwise;
            // offsetting by the opposite distance and turning the result back
            // keeps the input's orientation: positive deltas shrink holes.
            if (CL::Area(path) >= 0) {
                co.Execute(piece, delta);
            } else {
                clockwise = true;
                co.Execute(piece, -double(delta));
                for (CL::Path &p : piece)
                    std::reverse(p.begin(), p.end());
            }
        } else {
            co.Execute(piece, delta);
        }
        if (stats != nullptr && !piece.empty()) {
            ++stats->paths_with_output;
            stats->clockwise_output |= clockwise;
        }
        for (CL::Path &p : piece)
            out.push_back(std::move(p));
    });
    return out;
}

template<typename Source>
CL::Paths safety_offset_cl(const Source &src)
{
    return raw_offset_cl(src, ClipperUtils::ClipperSafetyOffset, ClipperLib::jtMiter, 3., ClipperLib::etClosedPolygon);
}

// Raw offset, then a union under the non-zero rule. The offsetter already
// unites what it makes of one path with a positive distance (its outlines do
// not overlap and keep the usual orientation), so when only one path gave
// output, and not a turned-back hole, the union would change nothing and is
// skipped.
template<typename Source>
CL::Paths offset_united(const Source &src, float delta, ClipperLib::JoinType join, double limit, ClipperLib::EndType end)
{
    RawOffsetStats stats;
    CL::Paths      raw = raw_offset_cl(src, delta, join, limit, end, &stats);
    if (delta > 0 && stats.paths_with_output <= 1 && !stats.clockwise_output)
        return raw;
    return union_cl(raw, CL::pftNonZero);
}

template<typename Source>
CL::Paths expand_cl(const Source &src, float delta, ClipperLib::JoinType join, double limit)
{
    return offset_united(src, delta, join, limit, ClipperLib::etClosedPolygon);
}

template<typename Source>
void expand_cl(const Source &src, float delta, ClipperLib::JoinType join, double limit, CL::PolyTree &out)
{
    out.Clear();
    CL::Clipper clipper;
    clipper.AddPaths(raw_offset_cl(src, delta, join, limit, ClipperLib::etClosedPolygon), CL::ptSubject, true);
    clipper.Execute(CL::ctUnion, out, CL::pftNonZero, CL::pftNonZero);
}

// Shrinking by `delta` > 0: the raw inward offset leaves loops where parts
// vanished. A union with the negative rule against a clockwise frame keeps
// only what is really inside; the output is reversed so that it comes back
// with outer contours counter-clockwise, and the frame's trace is removed.
// Returns false when there was nothing to unite.
template<typename Source, typename Output>
bool shrink_union(const Source &src, float delta, ClipperLib::JoinType join, double limit, Output &out)
{
    CL::Paths raw = raw_offset_cl(src, -delta, join, limit, ClipperLib::etClosedPolygon);
    if (raw.empty())
        return false;
    CL::Clipper clipper;
    clipper.AddPaths(raw, CL::ptSubject, true);
    const CL::IntRect r = clipper.GetBounds();
    const CL::Path frame { CL::IntPoint(r.left - SafetyMargin, r.bottom + SafetyMargin), CL::IntPoint(r.right + SafetyMargin, r.bottom + SafetyMargin),
                           CL::IntPoint(r.right + SafetyMargin, r.top - SafetyMargin), CL::IntPoint(r.left - SafetyMargin, r.top - SafetyMargin) };
    clipper.AddPath(frame, CL::ptSubject, true);
    clipper.ReverseSolution(true);
    clipper.Execute(CL::ctUnion, out, CL::pftNegative, CL::pftNegative);
    return true;
}

template<typename Source>
CL::Paths shrink_cl(const Source &src, float delta, ClipperLib::JoinType join, double limit)
{
    CL::Paths out;
    if (shrink_union(src, delta, join, limit, out) && !out.empty())
        out.erase(out.begin());
    return out;
}

// The nodes under the frame of a shrinking union: the frame is the only child
// of the root and the shrunk outlines are its children. Anything else means
// nothing survived.
const CL::PolyNode *shrunk_root(const CL::PolyTree &tree)
{
    if (tree.ChildCount() == 1 && tree.Childs.front()->ChildCount() > 0)
        return tree.Childs.front();
    return nullptr;
}

template<typename Source>
ExPolygons shrink_to_expolygons(const Source &src, float delta, ClipperLib::JoinType join, double limit)
{
    CL::PolyTree tree;
    if (!shrink_union(src, delta, join, limit, tree))
        return {};
    const CL::PolyNode *root = shrunk_root(tree);
    if (root == nullptr)
        return {};
    return tree_to_expolygons(*root, [](const CL::Path &contour) { return from_cl(contour); });
}

template<typename Source>
ClipperLib::PolyTree shrink_to_polytree(const Source &src, float delta, ClipperLib::JoinType join, double limit)
{
    ClipperLib::PolyTree out;
    CL::PolyTree tree;
    if (shrink_union(src, delta, join, limit, tree))
        if (const CL::PolyNode *root = shrunk_root(tree))
            copy_children(*root, out, out);
    return out;
}

template<typename Source>
CL::Paths offset_cl(const Source &src, float delta, ClipperLib::JoinType join, double limit)
{
    return delta > 0 ? expand_cl(src, delta, join, limit) : shrink_cl(src, -delta, join, limit);
}

template<typename Source>
ExPolygons offset_to_expolygons(const Source &src, float delta, ClipperLib::JoinType join, double limit)
{
    if (delta > 0) {
        CL::PolyTree tree;
        expand_cl(src, delta, join, limit, tree);
        return cl_tree_to_expolygons(tree);
    }
    return shrink_to_expolygons(src, -delta, join, limit);
}

// Offset of one ExPolygon appended to `out`; false when its contour vanished
// (or, shrinking, the grown holes consumed it). Growing lists the grown
// contour and the shrunk holes without a clipping pass.
bool offset_expolygon_inner(const ExPolygon &expoly, float delta, ClipperLib::JoinType join, double limit, CL::Paths &out)
{
    const double       min_len = min_edge_length(delta);
    CL::ClipperOffset  co;
    setup_offsetter(co, join, limit);
    CL::Path           converted;
    CL::Path           filtered;
    auto offset_one = [&](const Points &points, double d, CL::Paths &result) {
        result.clear();
        to_cl(points, converted);
        const CL::Path &input = drop_short_edges(converted, min_len, true, filtered);
        if (input.size() < 3)
            return;
        co.Clear();
        co.AddPath(input, cl(join), CL::etClosedPolygon);
        co.Execute(result, d);
    };

    CL::Paths contours;
    offset_one(expoly.contour.points, delta, contours);
    if (contours.empty())
        return false;
    auto append_all = [&out](CL::Paths &&paths) {
        for (CL::Path &p : paths)
            out.push_back(std::move(p));
    };
    if (expoly.holes.empty()) {
        append_all(std::move(contours));
        return true;
    }

    CL::Paths holes;
    CL::Paths piece;
    for (const Polygon &hole : expoly.holes) {
        offset_one(hole.points, -double(delta), piece);
        for (CL::Path &p : piece)
            holes.push_back(std::move(p));
    }
    if (holes.empty()) {
        append_all(std::move(contours));
        return true;
    }
    if (delta < 0) {
        CL::Paths remaining = clip_paths(CL::ctDifference, contours, holes, CL::pftNonZero);
        if (remaining.empty())
            return false;
        append_all(std::move(remaining));
        return true;
    }
    append_all(std::move(contours));
    for (CL::Path &hole : holes)
        std::reverse(hole.begin(), hole.end());
    append_all(std::move(holes));
    return true;
}

// Offset of a list of ExPolygons (or surfaces) reached through `get`. Unites
// only when it must: growing with at least two surviving regions.
template<typename Container, typename Get>
CL::Paths expolygons_offset(const Container &items, Get get, float delta, ClipperLib::JoinType join, double limit)
{
    CL::Paths out;
    out.reserve(items.size());
    size_t survived = 0;
    for (const auto &item : items)
        if (offset_expolygon_inner(get(item), delta, join, limit, out))
            ++survived;
    if (survived >= 2 && delta > 0)
        return union_cl(out, CL::pftNonZero);
    return out;
}

// Offset of each ExPolygon into one list, then one union into ExPolygons.
template<typename Container, typename Get>
ExPolygons expolygons_offset_ex(const Container &items, Get get, float delta, ClipperLib::JoinType join, double limit)
{
    CL::Paths paths;
    paths.reserve(items.size());
    for (const auto &item : items)
        offset_expolygon_inner(get(item), delta, join, limit, paths);
    CL::Clipper clipper;
    clipper.AddPaths(paths, CL::ptSubject, true);
    CL::PolyTree tree;
    clipper.Execute(CL::ctUnion, tree, CL::pftNonZero, CL::pftNonZero);
    return cl_tree_to_expolygons(tree);
}

const ExPolygon &get_expolygon(const ExPolygon &e) { return e; }
const ExPolygon &get_surface_expolygon(const Surface &s) { return s.expolygon; }
const ExPolygon &get_surface_ptr_expolygon(const Surface *s) { return s->expolygon; }

} // namespace

// ---- Drivers ---------------------------------------------------------------------------

ClipperLib::Paths clipper_do(ClipperLib::ClipType clipType, PathsRef subject, PathsRef clip, ClipperLib::PolyFillType fillType)
{
    return from_cl(clip_paths(cl(clipType), subject, clip, cl(fillType)));
}

ClipperLib::Paths clipper_do(ClipperLib::ClipType clipType, PathsRef subject, PathsRef clip, ClipperLib::PolyFillType fillType,
                             ApplySafetyOffset doSafetyOffset)
{
    if (doSafetyOffset == ApplySafetyOffset::On)
        return from_cl(clip_paths(cl(clipType), subject, safety_offset_cl(clip), cl(fillType)));
    return clipper_do(clipType, subject, clip, fillType);
}

ClipperLib::PolyTree clipper_do_polytree(ClipperLib::ClipType clipType, PathsRef subject, PathsRef clip, ClipperLib::PolyFillType fillType)
{
    CL::PolyTree tree;
    clip_tree(cl(clipType), subject, clip, cl(fillType), tree);
    return to_polytree(tree);
}

namespace {
void cl_tree_to_polylines(const CL::PolyTree &tree, Polylines &out)
{
    out.reserve(out.size() + size_t(tree.Total()));
    for (const CL::PolyNode *node = tree.GetFirst(); node != nullptr; node = node->GetNext())
        if (!node->Contour.empty()) {
            out.emplace_back();
            out.back().points = from_cl(node->Contour);
        }
}
} // namespace

Polylines _clipper_pl_open(ClipperLib::ClipType clipType, PathsRef subject, PathsRef clip)
{
    CL::Clipper clipper;
    // The library loses an open path made of one horizontal edge when nothing
    // lies on its one side; with a midpoint it keeps it. The midpoints are
    // taken out of the result again.
    std::vector<CL::IntPoint> midpoints;
    for_each_cl(subject, [&](const CL::Path &path) {
        if (path.empty())
            return;
        const bool flat = std::all_of(path.begin(), path.end(), [&](const CL::IntPoint &p) { return p.Y == path.front().Y; });
        if (!flat) {
            clipper.AddPath(path, CL::ptSubject, false);
            return;
        }
        CL::Path split;
        split.reserve(2 * path.size());
        split.push_back(path.front());
        for (size_t i = 1; i < path.size(); ++i) {
            if (path[i].X != path[i - 1].X) {
                split.emplace_back(path[i - 1].X + (path[i].X - path[i - 1].X) / 2, path[i].Y);
                midpoints.push_back(split.back());
            }
            split.push_back(path[i]);
        }
        clipper.AddPath(split, CL::ptSubject, false);
    });
    add_paths(clipper, clip, CL::ptClip, true);
    CL::PolyTree tree;
    clipper.Execute(cl(clipType), tree, CL::pftNonZero, CL::pftNonZero);
    Polylines out;
    cl_tree_to_polylines(tree, out);
    if (!midpoints.empty()) {
        auto less = [](const CL::IntPoint &a, const CL::IntPoint &b) { return a.X < b.X || (a.X == b.X && a.Y < b.Y); };
        std::sort(midpoints.begin(), midpoints.end(), less);
        for (Polyline &pl : out)
            for (size_t i = 1; i + 1 < pl.points.size();) {
                if (std::binary_search(midpoints.begin(), midpoints.end(), CL::IntPoint(pl.points[i].x(), pl.points[i].y()), less))
                    pl.points.erase(pl.points.begin() + ptrdiff_t(i));
                else
                    ++i;
            }
    }
    return out;
}

ClipperLib::Paths raw_offset(PathsRef paths, float delta, ClipperLib::JoinType joinType, double limit, ClipperLib::EndType endType)
{
    return from_cl(raw_offset_cl(paths, delta, joinType, limit, endType));
}

ClipperLib::Paths raw_offset(PathsRef paths, float delta, ClipperLib::JoinType joinType, double limit, ClipperLib::EndType endType,
                             double minEdgeLength)
{
    return from_cl(raw_offset_cl(paths, delta, joinType, limit, endType, nullptr, std::max(0., minEdgeLength)));
}

ClipperLib::Paths safety_offset(PathsRef paths)
{
    return from_cl(safety_offset_cl(paths));
}

template<>
ClipperLib::Paths expand_paths<ClipperLib::Paths>(PathsRef paths, float delta, ClipperLib::JoinType joinType, double limit)
{
    return from_cl(expand_cl(paths, delta, joinType, limit));
}

template<>
ClipperLib::PolyTree expand_paths<ClipperLib::PolyTree>(PathsRef paths, float delta, ClipperLib::JoinType joinType, double limit)
{
    CL::PolyTree tree;
    expand_cl(paths, delta, joinType, limit, tree);
    return to_polytree(tree);
}

template<>
ClipperLib::Paths shrink_paths<ClipperLib::Paths>(PathsRef paths, float delta, ClipperLib::JoinType joinType, double limit)
{
    return from_cl(shrink_cl(paths, delta, joinType, limit));
}

template<>
ClipperLib::PolyTree shrink_paths<ClipperLib::PolyTree>(PathsRef paths, float delta, ClipperLib::JoinType joinType, double limit)
{
    return shrink_to_polytree(paths, delta, joinType, limit);
}

template<>
ClipperLib::Paths offset_paths<ClipperLib::Paths>(PathsRef paths, float delta, ClipperLib::JoinType joinType, double limit)
{
    return delta > 0 ? expand_paths<ClipperLib::Paths>(paths, delta, joinType, limit) : shrink_paths<ClipperLib::Paths>(paths, -delta, joinType, limit);
}

template<>
ClipperLib::PolyTree offset_paths<ClipperLib::PolyTree>(PathsRef paths, float delta, ClipperLib::JoinType joinType, double limit)
{
    return delta > 0 ? expand_paths<ClipperLib::PolyTree>(paths, delta, joinType, limit)
                     : shrink_paths<ClipperLib::PolyTree>(paths, -delta, joinType, limit);
}

// ---- Result conversion ------------------------------------------------------------------

ExPolygons PolyTreeToExPolygons(ClipperLib::PolyTree &&polytree)
{
    return tree_to_expolygons(polytree, [](Points &contour) { return std::move(contour); });
}

Polylines PolyTreeToPolylines(ClipperLib::PolyTree &&polytree)
{
    Polylines out;
    out.reserve(size_t(polytree.Total()));
    for (const ClipperLib::PolyNode *node = polytree.GetFirst(); node != nullptr; node = node->GetNext())
        if (!node->Contour.empty()) {
            out.emplace_back();
            out.back().points = node->Contour;
        }
    return out;
}

ExPolygons ClipperPaths_to_KerfaExPolygons(const ClipperLib::Paths &input, bool nonzero)
{
    CL::Clipper clipper;
    add_paths(clipper, PathsRef(input), CL::ptSubject, true);
    CL::PolyTree tree;
    const CL::PolyFillType fill = nonzero ? CL::pftNonZero : CL::pftEvenOdd;
    clipper.Execute(CL::ctUnion, tree, fill, fill);
    return cl_tree_to_expolygons(tree);
}

// The one vector append of Point.hpp (named, since this overload would be found first).
void append(ClipperLib::Paths &dst, ClipperLib::Paths &&src) { Kerfa::append<ClipperLib::Path>(dst, std::move(src)); }

bool has_duplicate_points(const ClipperLib::PolyTree &polytree)
{
    for (const ClipperLib::PolyNode *node = polytree.GetFirst(); node != nullptr; node = node->GetNext())
        if (has_duplicate_points(Points(node->Contour)))
            return true;
    return false;
}

// ---- Offsets ------------------------------------------------------------------------------

Polygons offset(const Polygon &polygon, float delta, ClipperLib::JoinType joinType, double limit)
{
    return to_polygons_cl(raw_offset_cl(PathsRef(ClipperUtils::SinglePathProvider(polygon.points)), delta, joinType, limit,
                                        ClipperLib::etClosedPolygon));
}

Polygons offset(const Polygons &polygons, float delta, ClipperLib::JoinType joinType, double limit)
{
    return to_polygons_cl(offset_cl(PathsRef(ClipperUtils::PolygonsProvider(polygons)), delta, joinType, limit));
}

ExPolygons offset_ex(const Polygons &polygons, float delta, ClipperLib::JoinType joinType, double limit)
{
    return offset_to_expolygons(PathsRef(ClipperUtils::PolygonsProvider(polygons)), delta, joinType, limit);
}

Polygons offset(const Polyline &polyline, float delta, ClipperLib::JoinType joinType, double limit, ClipperLib::EndType endType)
{
    return to_polygons_cl(offset_united(PathsRef(ClipperUtils::SinglePathProvider(polyline.points)), delta, joinType, limit, endType));
}

Polygons offset(const Polylines &polylines, float delta, ClipperLib::JoinType joinType, double limit, ClipperLib::EndType endType)
{
    return to_polygons_cl(offset_united(PathsRef(ClipperUtils::PolylinesProvider(polylines)), delta, joinType, limit, endType));
}

Polygons contour_to_polygons(const Polygon &polygon, float line_width, ClipperLib::JoinType joinType, double limit)
{
    return to_polygons_cl(
        offset_united(PathsRef(ClipperUtils::SinglePathProvider(polygon.points)), line_width * 0.5f, joinType, limit, ClipperLib::etClosedLine));
}

Polygons contour_to_polygons(const Polygons &polygons, float line_width, ClipperLib::JoinType joinType, double limit)
{
    return to_polygons_cl(
        offset_united(PathsRef(ClipperUtils::PolygonsProvider(polygons)), line_width * 0.5f, joinType, limit, ClipperLib::etClosedLine));
}

ClipperLib::Paths expolygon_offset(const ExPolygon &expolygon, float delta, ClipperLib::JoinType joinType, double limit)
{
    CL::Paths out;
    offset_expolygon_inner(expolygon, delta, joinType, limit, out);
    return from_cl(out);
}

Polygons offset(const ExPolygon &expolygon, float delta, ClipperLib::JoinType joinType, double limit)
{
    CL::Paths out;
    offset_expolygon_inner(expolygon, delta, joinType, limit, out);
    return to_polygons_cl(out);
}

Polygons offset(const ExPolygons &expolygons, float delta, ClipperLib::JoinType joinType, double limit)
{
    return to_polygons_cl(expolygons_offset(expolygons, get_expolygon, delta, joinType, limit));
}

Polygons offset(const Surfaces &surfaces, float delta, ClipperLib::JoinType joinType, double limit)
{
    return to_polygons_cl(expolygons_offset(surfaces, get_surface_expolygon, delta, joinType, limit));
}

Polygons offset(const SurfacesPtr &surfaces, float delta, ClipperLib::JoinType joinType, double limit)
{
    return to_polygons_cl(expolygons_offset(surfaces, get_surface_ptr_expolygon, delta, joinType, limit));
}

ExPolygons offset_ex(const ExPolygon &expolygon, float delta, ClipperLib::JoinType joinType, double limit)
{
    CL::Paths paths;
    offset_expolygon_inner(expolygon, delta, joinType, limit, paths);
    CL::Clipper clipper;
    clipper.AddPaths(paths, CL::ptSubject, true);
    CL::PolyTree tree;
    clipper.Execute(CL::ctUnion, tree, CL::pftEvenOdd, CL::pftEvenOdd);
    return cl_tree_to_expolygons(tree);
}

ExPolygons offset_ex(const ExPolygons &expolygons, float delta, ClipperLib::JoinType joinType, double limit)
{
    return expolygons_offset_ex(expolygons, get_expolygon, delta, joinType, limit);
}

ExPolygons offset_ex(const Surfaces &surfaces, float delta, ClipperLib::JoinType joinType, double limit)
{
    return expolygons_offset_ex(surfaces, get_surface_expolygon, delta, joinType, limit);
}

ExPolygons offset_ex(const SurfacesPtr &surfaces, float delta, ClipperLib::JoinType joinType, double limit)
{
    return expolygons_offset_ex(surfaces, get_surface_ptr_expolygon, delta, joinType, limit);
}

Polygons offset2(const ExPolygons &expolygons, float delta1, float delta2, ClipperLib::JoinType joinType, double limit)
{
    const CL::Paths first = expolygons_offset(expolygons, get_expolygon, delta1, joinType, limit);
    return to_polygons_cl(delta2 > 0 ? expand_cl(first, delta2, joinType, limit) : shrink_cl(first, -delta2, joinType, limit));
}

ExPolygons offset2_ex(const ExPolygons &expolygons, float delta1, float delta2, ClipperLib::JoinType joinType, double limit)
{
    return offset_to_expolygons(expolygons_offset(expolygons, get_expolygon, delta1, joinType, limit), delta2, joinType, limit);
}

ExPolygons offset2_ex(const Surfaces &surfaces, float delta1, float delta2, ClipperLib::JoinType joinType, double limit)
{
    return offset_to_expolygons(expolygons_offset(surfaces, get_surface_expolygon, delta1, joinType, limit), delta2, joinType, limit);
}

Polygons closing(const Polygons &polygons, float delta1, float delta2, ClipperLib::JoinType joinType, double limit)
{
    return to_polygons_cl(shrink_cl(expand_cl(PathsRef(ClipperUtils::PolygonsProvider(polygons)), delta1, joinType, limit), delta2, joinType, limit));
}

ExPolygons closing_ex(const Polygons &polygons, float delta1, float delta2, ClipperLib::JoinType joinType, double limit)
{
    return shrink_to_expolygons(expand_cl(PathsRef(ClipperUtils::PolygonsProvider(polygons)), delta1, joinType, limit), delta2, joinType, limit);
}

ExPolygons closing_ex(const Surfaces &surfaces, float delta1, float delta2, ClipperLib::JoinType joinType, double limit)
{
    return shrink_to_expolygons(expand_cl(PathsRef(ClipperUtils::SurfacesProvider(surfaces)), delta1, joinType, limit), delta2, joinType, limit);
}

Polygons opening(const Polygons &polygons, float delta1, float delta2, ClipperLib::JoinType joinType, double limit)
{
    return to_polygons_cl(expand_cl(shrink_cl(PathsRef(ClipperUtils::PolygonsProvider(polygons)), delta1, joinType, limit), delta2, joinType, limit));
}

Polygons opening(const ExPolygons &expolygons, float delta1, float delta2, ClipperLib::JoinType joinType, double limit)
{
    return to_polygons_cl(
        expand_cl(shrink_cl(PathsRef(ClipperUtils::ExPolygonsProvider(expolygons)), delta1, joinType, limit), delta2, joinType, limit));
}

Polygons opening(const Surfaces &surfaces, float delta1, float delta2, ClipperLib::JoinType joinType, double limit)
{
    return to_polygons_cl(
        expand_cl(shrink_cl(PathsRef(ClipperUtils::SurfacesProvider(surfaces)), delta1, joinType, limit), delta2, joinType, limit));
}

// ---- Region booleans ----------------------------------------------------------------------

ExPolygons _clipper_ex(ClipperLib::ClipType clipType, PathsRef subject, PathsRef clip, ApplySafetyOffset doSafetyOffset,
                       ClipperLib::PolyFillType fillType)
{
    CL::PolyTree tree;
    if (doSafetyOffset == ApplySafetyOffset::On)
        clip_tree(cl(clipType), subject, safety_offset_cl(clip), cl(fillType), tree);
    else
        clip_tree(cl(clipType), subject, clip, cl(fillType), tree);
    return cl_tree_to_expolygons(tree);
}

namespace {
// Subject's box grown by the scaled epsilon, against which a big clip set is
// reduced before a boolean.
BoundingBox grown_subject_box(BoundingBox box)
{
    box.offset(std::round(0.0001 / SCALING_FACTOR));
    return box;
}
} // namespace

Polygons diff_clipped(const Polygons &subject, const Polygons &clip, ApplySafetyOffset doSafetyOffset)
{
    return diff(subject, ClipperUtils::clip_clipper_polygons_with_subject_bbox(clip, grown_subject_box(get_extents(subject))), doSafetyOffset);
}

Polygons intersection_clipped(const Polygons &subject, const Polygons &clip, ApplySafetyOffset doSafetyOffset)
{
    return intersection(subject, ClipperUtils::clip_clipper_polygons_with_subject_bbox(clip, grown_subject_box(get_extents(subject))),
                        doSafetyOffset);
}

ExPolygons diff_clipped(const ExPolygons &subject, const Polygons &clip, ApplySafetyOffset doSafetyOffset)
{
    return diff_ex(subject, ClipperUtils::clip_clipper_polygons_with_subject_bbox(clip, grown_subject_box(get_extents(subject))), doSafetyOffset);
}

ExPolygons diff_clipped(const ExPolygons &subject, const ExPolygons &clip, ApplySafetyOffset doSafetyOffset)
{
    return diff_ex(subject, ClipperUtils::clip_clipper_polygons_with_subject_bbox(clip, grown_subject_box(get_extents(subject))), doSafetyOffset);
}

namespace {
template<typename... Sources>
CL::Paths union_sources(CL::PolyFillType fill, const Sources &...sources)
{
    CL::Clipper clipper;
    (add_paths(clipper, sources, CL::ptSubject, true), ...);
    CL::Paths out;
    clipper.Execute(CL::ctUnion, out, fill, fill);
    return out;
}
} // namespace

Polygons union_(const Polygons &subject)
{
    return to_polygons_cl(union_sources(CL::pftNonZero, PathsRef(ClipperUtils::PolygonsProvider(subject))));
}

Polygons union_(const ExPolygons &subject)
{
    return to_polygons_cl(union_sources(CL::pftNonZero, PathsRef(ClipperUtils::ExPolygonsProvider(subject))));
}

Polygons union_(const Polygons &subject, ClipperLib::PolyFillType fillType)
{
    return to_polygons_cl(union_sources(cl(fillType), PathsRef(ClipperUtils::PolygonsProvider(subject))));
}

// Both lists go in as subject paths, the first one first: the same as uniting
// their concatenation, without copying them.
Polygons union_(const Polygons &subject, const Polygons &subject2)
{
    return to_polygons_cl(
        union_sources(CL::pftNonZero, PathsRef(ClipperUtils::PolygonsProvider(subject)), PathsRef(ClipperUtils::PolygonsProvider(subject2))));
}

ExPolygons union_ex(const Polygons &subject, ClipperLib::PolyFillType fillType)
{
    CL::PolyTree tree;
    clip_tree(CL::ctUnion, PathsRef(ClipperUtils::PolygonsProvider(subject)), CL::Paths(), cl(fillType), tree);
    return cl_tree_to_expolygons(tree);
}

ExPolygons union_ex(const ExPolygons &subject)
{
    CL::PolyTree tree;
    clip_tree(CL::ctUnion, PathsRef(ClipperUtils::ExPolygonsProvider(subject)), CL::Paths(), CL::pftNonZero, tree);
    return cl_tree_to_expolygons(tree);
}

ExPolygons union_ex(const Surfaces &subject)
{
    CL::PolyTree tree;
    clip_tree(CL::ctUnion, PathsRef(ClipperUtils::SurfacesProvider(subject)), CL::Paths(), CL::pftNonZero, tree);
    return cl_tree_to_expolygons(tree);
}

ExPolygons union_ex(const ExPolygons &subject, const Polygons &subject2)
{
    CL::PolyTree tree;
    clip_tree(CL::ctUnion, PathsRef(ClipperUtils::ExPolygonsProvider(subject)), PathsRef(ClipperUtils::PolygonsProvider(subject2)),
              CL::pftNonZero, tree);
    return cl_tree_to_expolygons(tree);
}

ExPolygons union_ex(const ExPolygons &subject, const ExPolygons &subject2, bool /* flag */)
{
    CL::Paths flat = union_sources(CL::pftNonZero, PathsRef(ClipperUtils::ExPolygonsProvider(subject)),
                                   PathsRef(ClipperUtils::ExPolygonsProvider(subject2)));
    if (flat.empty())
        return {};
    CL::Clipper clipper;
    clipper.AddPaths(flat, CL::ptSubject, true);
    CL::PolyTree tree;
    clipper.Execute(CL::ctUnion, tree, CL::pftNonZero, CL::pftNonZero);
    return cl_tree_to_expolygons(tree);
}

// ---- Polyline and line clipping ---------------------------------------------------------

Polylines _clipper_pl_closed(ClipperLib::ClipType clipType, const Polygons &subject, const Polygons &clip)
{
    // Open every loop at its first point.
    ClipperLib::Paths open;
    open.reserve(subject.size());
    for (const Polygon &polygon : subject) {
        if (polygon.points.empty())
            continue;
        Points &path = open.emplace_back();
        path.reserve(polygon.points.size() + 1);
        path = polygon.points;
        path.push_back(polygon.points.front());
    }
    Polylines pieces = _clipper_pl_open(clipType, PathsRef(open), ClipperUtils::PolygonsProvider(clip));

    // Glue back the pieces that meet end to end (where a loop was opened).
    for (size_t i = 0; i < pieces.size(); ++i) {
        for (size_t j = i + 1; j < pieces.size();) {
            Points &a = pieces[i].points;
            Points &b = pieces[j].points;
            if (a.empty() || b.empty()) {
                ++j;
                continue;
            }
            if (a.back() == b.front()) {
                a.insert(a.end(), b.begin() + 1, b.end());
            } else if (a.front() == b.back()) {
                a.insert(a.begin(), b.begin(), b.end() - 1);
            } else if (a.front() == b.front()) {
                std::reverse(b.begin(), b.end());
                a.insert(a.begin(), b.begin(), b.end() - 1);
            } else if (a.back() == b.back()) {
                std::reverse(b.begin(), b.end());
                a.insert(a.end(), b.begin() + 1, b.end());
            } else {
                ++j;
                continue;
            }
            pieces.erase(pieces.begin() + j);
        }
    }
    return pieces;
}

Polylines diff_pl(const Polygons &subject, const Polygons &clip)
{
    return _clipper_pl_closed(ClipperLib::ctDifference, subject, clip);
}

Polylines intersection_pl(const Polygons &subject, const Polygons &clip)
{
    return _clipper_pl_closed(ClipperLib::ctIntersection, subject, clip);
}

Lines _clipper_ln(ClipperLib::ClipType clipType, const Lines &subject, const Polygons &clip)
{
    ClipperLib::Paths paths;
    paths.reserve(subject.size());
    for (const Line &line : subject)
        paths.push_back(Points { line.a, line.b });
    Polylines pieces = _clipper_pl_open(clipType, PathsRef(paths), ClipperUtils::PolygonsProvider(clip));
    Lines out;
    out.reserve(pieces.size());
    for (const Polyline &piece : pieces)
        if (piece.points.size() >= 2)
            out.emplace_back(piece.points.front(), piece.points.back());
    return out;
}

// ---- Polygon trees and simplification ----------------------------------------------------

namespace {
ClipperLib::PolyTree union_tree_even_odd(PathsRef subject)
{
    CL::Clipper clipper;
    add_paths(clipper, subject, CL::ptSubject, true);
    CL::PolyTree tree;
    clipper.Execute(CL::ctUnion, tree, CL::pftEvenOdd, CL::pftEvenOdd);
    return to_polytree(tree);
}

// Depth first, each level chained on its own: a contour, then its holes
// (turned counter-clockwise), each followed by the islands inside it.
void traverse_pt_outside_in(const ClipperLib::PolyNodes &nodes, Polygons &out)
{
    for (const ClipperLib::PolyNode *node : order_nodes(nodes)) {
        out.emplace_back(node->Contour);
        if (node->IsHole())
            std::reverse(out.back().points.begin(), out.back().points.end());
        traverse_pt_outside_in(node->Childs, out);
    }
}

} // namespace

ClipperLib::PolyTree union_pt(const Polygons &subject)
{
    return union_tree_even_odd(ClipperUtils::PolygonsProvider(subject));
}

ClipperLib::PolyTree union_pt(const ExPolygons &subject)
{
    return union_tree_even_odd(ClipperUtils::ExPolygonsProvider(subject));
}

ClipperLib::PolyNodes order_nodes(const ClipperLib::PolyNodes &nodes)
{
    Points points;
    points.reserve(nodes.size());
    for (const ClipperLib::PolyNode *node : nodes)
        points.push_back(node->Contour.empty() ? Point() : node->Contour.front());
    return chain_clipper_polynodes(points, nodes);
}

Polygons union_pt_chained_outside_in(const Polygons &subject)
{
    Polygons             out;
    ClipperLib::PolyTree tree = union_pt(subject);
    traverse_pt_outside_in(tree.Childs, out);
    return out;
}

Polygons simplify_polygons(const Polygons &subject, bool preserve_collinear)
{
    CL::Clipper clipper;
    clipper.StrictlySimple(true);
    if (preserve_collinear)
        clipper.PreserveCollinear(true);
    add_paths(clipper, PathsRef(ClipperUtils::PolygonsProvider(subject)), CL::ptSubject, true);
    CL::Paths out;
    clipper.Execute(CL::ctUnion, out, CL::pftNonZero, CL::pftNonZero);
    return to_polygons_cl(out);
}

ExPolygons simplify_polygons_ex(const Polygons &subject, bool preserve_collinear)
{
    if (!preserve_collinear)
        return union_ex(simplify_polygons(subject, false), ClipperLib::pftNonZero);
    CL::Clipper clipper;
    clipper.StrictlySimple(true);
    clipper.PreserveCollinear(true);
    add_paths(clipper, PathsRef(ClipperUtils::PolygonsProvider(subject)), CL::ptSubject, true);
    CL::PolyTree tree;
    clipper.Execute(CL::ctUnion, tree, CL::pftNonZero, CL::pftNonZero);
    return cl_tree_to_expolygons(tree);
}

Polygons top_level_islands(const Polygons &polygons)
{
    CL::Clipper clipper;
    add_paths(clipper, PathsRef(ClipperUtils::PolygonsProvider(polygons)), CL::ptSubject, true);
    CL::PolyTree tree;
    clipper.Execute(CL::ctUnion, tree, CL::pftEvenOdd, CL::pftEvenOdd);
    Polygons out;
    out.reserve(tree.Childs.size());
    for (const CL::PolyNode *child : tree.Childs) {
        out.emplace_back();
        out.back().points = from_cl(child->Contour);
    }
    return out;
}

// ---- Per-vertex offsets ------------------------------------------------------------------

namespace {
CL::Paths fix_after_outer_offset_cl(const CL::Path &input, CL::PolyFillType fill, bool reverse)
{
    CL::Paths out;
    if (input.empty())
        return out;
    CL::Clipper clipper;
    clipper.AddPath(input, CL::ptSubject, true);
    clipper.ReverseSolution(reverse);
    clipper.Execute(CL::ctUnion, out, fill, fill);
    return out;
}

// The raw inward offset is united with a frame 10 units around it; the frame
// is wound so that the fill rule keeps the inside of the offset, and its trace
// (the first output path) is removed.
CL::Paths fix_after_inner_offset_cl(const CL::Path &input, CL::PolyFillType fill, bool reverse)
{
    CL::Paths out;
    if (input.empty())
        return out;
    CL::Clipper clipper;
    clipper.AddPath(input, CL::ptSubject, true);
    CL::IntRect r = clipper.GetBounds();
    r.left -= SafetyMargin;
    r.top -= SafetyMargin;
    r.right += SafetyMargin;
    r.bottom += SafetyMargin;
    CL::Path frame;
    if (fill == CL::pftPositive)
        frame = { CL::IntPoint(r.left, r.bottom), CL::IntPoint(r.left, r.top), CL::IntPoint(r.right, r.top), CL::IntPoint(r.right, r.bottom) };
    else
        frame = { CL::IntPoint(r.left, r.bottom), CL::IntPoint(r.right, r.bottom), CL::IntPoint(r.right, r.top), CL::IntPoint(r.left, r.top) };
    clipper.AddPath(frame, CL::ptSubject, true);
    clipper.ReverseSolution(reverse);
    clipper.Execute(CL::ctUnion, out, fill, fill);
    if (!out.empty())
        out.erase(out.begin());
    return out;
}

const std::vector<float> &deltas_of(const std::vector<std::vector<float>> &deltas, size_t idx)
{
    static const std::vector<float> none;
    return idx < deltas.size() ? deltas[idx] : none;
}

CL::Path mittered_cl(const Points &outline, const std::vector<float> &deltas, double miter_limit)
{
    CL::Path out;
    to_cl(mittered_offset_path_scaled(outline, deltas, miter_limit), out);
    return out;
}

struct VariableOffsetParts
{
    CL::Paths contours;
    CL::Paths holes;
};

VariableOffsetParts variable_offset_parts(const ExPolygon &expoly, const std::vector<std::vector<float>> &deltas, double miter_limit, bool inner)
{
    VariableOffsetParts parts;
    const CL::Path contour = mittered_cl(expoly.contour.points, deltas_of(deltas, 0), miter_limit);
    parts.contours = inner ? fix_after_inner_offset_cl(contour, CL::pftNegative, true) : fix_after_outer_offset_cl(contour, CL::pftPositive, false);
    parts.holes.reserve(expoly.holes.size());
    for (size_t k = 0; k < expoly.holes.size(); ++k) {
        const CL::Path hole = mittered_cl(expoly.holes[k].points, deltas_of(deltas, k + 1), miter_limit);
        CL::Paths fixed = inner ? fix_after_outer_offset_cl(hole, CL::pftNegative, false) : fix_after_inner_offset_cl(hole, CL::pftPositive, true);
        for (CL::Path &p : fixed)
            parts.holes.push_back(std::move(p));
    }
    return parts;
}

Polygons variable_offset(const ExPolygon &expoly, const std::vector<std::vector<float>> &deltas, double miter_limit, bool inner)
{
    VariableOffsetParts parts = variable_offset_parts(expoly, deltas, miter_limit, inner);
    if (parts.holes.empty())
        return to_polygons_cl(parts.contours);
    return to_polygons_cl(clip_paths(CL::ctDifference, parts.contours, parts.holes, CL::pftNonZero));
}

ExPolygons variable_offset_ex(const ExPolygon &expoly, const std::vector<std::vector<float>> &deltas, double miter_limit, bool inner)
{
    VariableOffsetParts parts = variable_offset_parts(expoly, deltas, miter_limit, inner);
    if (parts.holes.empty()) {
        ExPolygons out;
        out.reserve(parts.contours.size());
        for (const CL::Path &path : parts.contours) {
            out.emplace_back();
            out.back().contour.points = from_cl(path);
        }
        return out;
    }
    CL::Clipper clipper;
    clipper.AddPaths(parts.contours, CL::ptSubject, true);
    clipper.AddPaths(parts.holes, CL::ptClip, true);
    CL::PolyTree tree;
    clipper.Execute(CL::ctDifference, tree, CL::pftNonZero, CL::pftNonZero);
    return cl_tree_to_expolygons(tree);
}
} // namespace

ClipperLib::Paths fix_after_outer_offset(const ClipperLib::Path &input, ClipperLib::PolyFillType filltype, bool reverse_result)
{
    if (input.empty())
        return {};
    CL::Path path;
    to_cl(input, path);
    return from_cl(fix_after_outer_offset_cl(path, cl(filltype), reverse_result));
}

ClipperLib::Paths fix_after_inner_offset(const ClipperLib::Path &input, ClipperLib::PolyFillType filltype, bool reverse_result)
{
    if (input.empty())
        return {};
    CL::Path path;
    to_cl(input, path);
    return from_cl(fix_after_inner_offset_cl(path, cl(filltype), reverse_result));
}

Polygons variable_offset_inner(const ExPolygon &expoly, const std::vector<std::vector<float>> &deltas, double miter_limit)
{
    return variable_offset(expoly, deltas, miter_limit, true);
}

Polygons variable_offset_outer(const ExPolygon &expoly, const std::vector<std::vector<float>> &deltas, double miter_limit)
{
    return variable_offset(expoly, deltas, miter_limit, false);
}

ExPolygons variable_offset_inner_ex(const ExPolygon &expoly, const std::vector<std::vector<float>> &deltas, double miter_limit)
{
    return variable_offset_ex(expoly, deltas, miter_limit, true);
}

ExPolygons variable_offset_outer_ex(const ExPolygon &expoly, const std::vector<std::vector<float>> &deltas, double miter_limit)
{
    return variable_offset_ex(expoly, deltas, miter_limit, false);
}

Polygons union_strictly_simple(const Polygons &subject, ClipperLib::PolyFillType fill_type)
{
    CL::Clipper clipper;
    clipper.StrictlySimple(true);
    add_paths(clipper, PathsRef(ClipperUtils::PolygonsProvider(subject)), CL::ptSubject, true);
    CL::Paths out;
    const auto fill = CL::PolyFillType(fill_type);
    clipper.Execute(CL::ctUnion, out, fill, fill);
    return to_polygons_cl(out);
}


// ---- Unions of raw offset outlines ------------------------------------------------------

namespace {

template<typename Output>
void union_positive(const Polygons &outlines, Output &out)
{
    CL::Clipper clipper;
    add_paths(clipper, PathsRef(ClipperUtils::PolygonsProvider(outlines)), CL::ptSubject, true);
    clipper.Execute(CL::ctUnion, out, CL::pftPositive, CL::pftPositive);
}

} // namespace

Polygons union_outlines(const Polygons &outlines)
{
    CL::Paths out;
    union_positive(outlines, out);
    return to_polygons_cl(out);
}

ExPolygons union_outlines_ex(const Polygons &outlines)
{
    CL::PolyTree tree;
    union_positive(outlines, tree);
    return cl_tree_to_expolygons(tree);
}

} // namespace Kerfa
