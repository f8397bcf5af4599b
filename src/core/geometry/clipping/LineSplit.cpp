// Splitting runs one tagged intersection of the polyline (an open subject)
// with the region outlines. The tags say, for every point of the clipped
// pieces, which vertex or segment of the polyline it belongs to; the rest
// puts the pieces, which may come back reversed and in any order, into the
// polyline's order.

#include "core/geometry/clipping/LineSplit.hpp"

#include "core/geometry/index/AABBTreeLines.hpp"
#include "core/geometry/clipping/ClipperZ.hpp"
#include "core/geometry/primitives/Line.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>

namespace Kerfa::Algorithm {

using ClipperZUtils::ZPath;
using ClipperZUtils::ZPaths;
using ClipperZUtils::ZPoint;

namespace {

// Vertices of the region outlines carry this until they are given a place on
// the polyline.
constexpr int64_t Untagged = std::numeric_limits<int64_t>::max();

using i128 = __int128;

// Exact: p on the open segment a-b (strictly between its ends).
bool strictly_inside_segment(const Vec2i64 &a, const Vec2i64 &b, const Vec2i64 &p)
{
    const i128 cross = i128(b.x() - a.x()) * i128(p.y() - a.y()) - i128(b.y() - a.y()) * i128(p.x() - a.x());
    if (cross != 0)
        return false;
    if (a.x() != b.x())
        return p.x() > std::min(a.x(), b.x()) && p.x() < std::max(a.x(), b.x());
    return p.y() > std::min(a.y(), b.y()) && p.y() < std::max(a.y(), b.y());
}

i128 squared_distance(const ZPoint &a, const ZPoint &b)
{
    const i128 dx = i128(a.x()) - i128(b.x()), dy = i128(a.y()) - i128(b.y());
    return dx * dx + dy * dy;
}

// Vertex index of a tag, or segment index for a crossing tag.
int64_t index_of(int64_t tag) { return tag >= 0 ? tag : ~tag; }

class PieceTagger
{
public:
    explicit PieceTagger(const ZPath &path) : m_path(path) {}

    bool valid(int64_t tag) const
    {
        const int64_t n = int64_t(m_path.size());
        return tag >= 0 ? tag < n : ~tag < n - 1;
    }

    // A place on the polyline for a point the run left untagged (an outline
    // vertex lying on the polyline): the vertex it equals, or the segment it
    // lies on, among the segments within the geometry epsilon. None when no
    // segment is that near.
    std::optional<int64_t> place(const ZPoint &pt)
    {
        if (!m_segments) {
            Lines lines;
            lines.reserve(m_path.size() - 1);
            for (size_t k = 0; k + 1 < m_path.size(); ++k)
                lines.emplace_back(Point(m_path[k].x(), m_path[k].y()), Point(m_path[k + 1].x(), m_path[k + 1].y()));
            m_segments.emplace(std::move(lines));
        }
        const Vec2i64             p(pt.x(), pt.y());
        const std::vector<size_t> candidates =
            m_segments->all_lines_in_radius(p.cast<double>(), GEOMETRY_EPSILON / SCALING_FACTOR);
        if (candidates.empty())
            return std::nullopt;
        for (size_t k : candidates) {
            const ZPoint &a = m_path[k], &b = m_path[k + 1];
            if (Vec2i64(a.x(), a.y()) == p)
                return a.z();
            if (Vec2i64(b.x(), b.y()) == p)
                return b.z();
            if (strictly_inside_segment(Vec2i64(a.x(), a.y()), Vec2i64(b.x(), b.y()), p))
                return ~a.z();
        }
        return ~m_path[candidates.front()].z();
    }

private:
    const ZPath                                        &m_path;
    std::optional<AABBTreeLines::LinesDistancer<Line>> m_segments; // built on first need
};

} // namespace

void cb_split_line(const ZPoint &e1bot, const ZPoint &e1top, const ZPoint &e2bot, const ZPoint &e2top, ZPoint &pt)
{
    pt.z() = ~std::min({ e1bot.z(), e1top.z(), e2bot.z(), e2top.z() });
}

SplitLineJunctions do_split_line(const ZPath &path, const ExPolygons &clip, bool closed)
{
    ZPaths pieces;
    {
        ZPaths outlines;
        for (const ExPolygon &expoly : clip) {
            outlines.push_back(ClipperZUtils::to_zpath<false>(expoly.contour.points, Untagged));
            for (const Polygon &hole : expoly.holes)
                outlines.push_back(ClipperZUtils::to_zpath<false>(hole.points, Untagged));
        }
        ClipperLib_Z::Clipper clipper;
        clipper.PreserveCollinear(true);
        clipper.ZFillFunction(cb_split_line);
        clipper.AddPaths(outlines, ClipperLib_Z::ptClip, true);
        clipper.AddPath(path, ClipperLib_Z::ptSubject, false);
        ClipperLib_Z::PolyTree tree;
        clipper.Execute(ClipperLib_Z::ctIntersection, tree, ClipperLib_Z::pftNonZero, ClipperLib_Z::pftNonZero);
        ClipperLib_Z::PolyTreeToPaths(tree, pieces);
    }
    if (pieces.empty())
        return {};

    // Outline vertices lying on the polyline get their place on it. Points
    // with no segment near (the run never makes such) are left out rather
    // than given a place they do not have.
    PieceTagger tagger(path);
    for (ZPath &piece : pieces) {
        for (ZPoint &pt : piece)
            if (pt.z() == Untagged || !tagger.valid(pt.z())) {
                const std::optional<int64_t> tag = tagger.place(pt);
                pt.z()                           = tag && tagger.valid(*tag) ? *tag : Untagged;
            }
        piece.erase(std::remove_if(piece.begin(), piece.end(), [](const ZPoint &pt) { return pt.z() == Untagged; }), piece.end());
    }
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const ZPath &p) { return p.empty(); }), pieces.end());
    if (pieces.empty())
        return {};

    // Input order inside each piece: by vertex or segment index, a vertex
    // before the crossings of the segment it starts, crossings of one segment
    // by their distance from its start.
    for (ZPath &piece : pieces)
        std::sort(piece.begin(), piece.end(), [&path](const ZPoint &l, const ZPoint &r) {
            const int64_t lt = l.z(), rt = r.z();
            if (lt < 0 && lt == rt) {
                const ZPoint &start = path[size_t(~lt)];
                return squared_distance(l, start) < squared_distance(r, start);
            }
            const uint64_t lk = uint64_t(index_of(lt)), rk = uint64_t(index_of(rt));
            if (lk != rk)
                return lk < rk;
            return lt >= 0 && rt < 0;
        });

    // Pieces filed by where they start.
    std::vector<std::vector<const ZPath *>> buckets(path.size());
    for (const ZPath &piece : pieces) {
        const int64_t tag    = piece.front().z();
        auto         &bucket = buckets[size_t(index_of(tag))];
        if (tag >= 0) {
            bucket.insert(bucket.begin(), &piece);
        } else {
            const ZPoint &start = path[size_t(~tag)];
            const i128    dist  = squared_distance(piece.front(), start);
            auto          it    = std::find_if(bucket.begin(), bucket.end(), [&](const ZPath *other) {
                return other->front().z() < 0 && squared_distance(other->front(), start) > dist;
            });
            bucket.insert(it, &piece);
        }
    }

    SplitLineJunctions out;
    const size_t       n = path.size();
    auto               point_of = [](const ZPoint &p) { return Point(p.x(), p.y()); };
    for (size_t f = 0; f < n;) {
        auto &bucket = buckets[f];
        if (bucket.empty()) {
            out.push_back({ point_of(path[f]), false, int64_t(f) });
            ++f;
            continue;
        }
        if (bucket.front()->front().z() < 0 && (out.empty() || index_of(out.back().src_idx) != int64_t(f)))
            out.push_back({ point_of(path[f]), false, int64_t(f) });
        for (const ZPath *piece : bucket) {
            for (const ZPoint &pt : *piece)
                out.push_back({ point_of(pt), true, pt.z() });
            out.back().clipped = false;
        }
        // A bucket is taken once, so that coming back to this index goes on.
        bucket.clear();
        const int64_t t = out.back().src_idx;
        if (t >= 0) {
            // Ended exactly at vertex t: listed again by what follows.
            out.pop_back();
            f = size_t(t);
        } else {
            const size_t k = size_t(~t);
            f              = (k == f || buckets[k].empty()) ? k + 1 : k;
        }
    }
    if (closed && !out.empty())
        out.pop_back();
    return out;
}

} // namespace Kerfa::Algorithm
