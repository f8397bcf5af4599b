// Tagged clipping over the plain clipping library. The library runs on x and
// y only; the tags are put back afterwards: output vertices at input vertex
// coordinates are matched exactly (the library keeps input vertices exact),
// and every other output vertex is a crossing, whose two input edges are
// found again near it with a segment tree. Crossing points are rounded by the
// library to whole units, so they lie within a unit or so of both edges.

#include "core/geometry/clipping/ClipperZ.hpp"

#include "core/geometry/index/AABBTreeLines.hpp"
#include "core/geometry/primitives/Line.hpp"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

namespace CL = ::ClipperLib;

namespace Kerfa::ClipperLib_Z {

// ---- Result trees ---------------------------------------------------------------

namespace {

enum class NodeKind { Any, Open, Closed };

void add_node_paths(const PolyNode &node, NodeKind kind, Paths &paths)
{
    const bool take = kind == NodeKind::Any || (kind == NodeKind::Open) == node.IsOpen();
    if (take && !node.Contour.empty())
        paths.push_back(node.Contour);
    for (const PolyNode *child : node.Childs)
        add_node_paths(*child, kind, paths);
}

} // namespace

void PolyTreeToPaths(const PolyTree &tree, Paths &paths)
{
    paths.clear();
    paths.reserve(size_t(tree.Total()));
    add_node_paths(tree, NodeKind::Any, paths);
}

void ClosedPathsFromPolyTree(const PolyTree &tree, Paths &paths)
{
    paths.clear();
    paths.reserve(size_t(tree.Total()));
    add_node_paths(tree, NodeKind::Closed, paths);
}

void OpenPathsFromPolyTree(const PolyTree &tree, Paths &paths)
{
    paths.clear();
    for (const PolyNode *child : tree.Childs)
        if (child->IsOpen() && !child->Contour.empty())
            paths.push_back(child->Contour);
}

// ---- Tagging -----------------------------------------------------------------------

namespace {

using i128 = __int128;

struct InputPath
{
    Path points;
    bool subject;
    bool closed;
};

Vec2i64 xy(const ZPoint &p) { return Vec2i64(p.x(), p.y()); }

i128 cross(const Vec2i64 &o, const Vec2i64 &a, const Vec2i64 &b)
{
    return i128(a.x() - o.x()) * i128(b.y() - o.y()) - i128(a.y() - o.y()) * i128(b.x() - o.x());
}

i128 dot(const Vec2i64 &o, const Vec2i64 &a, const Vec2i64 &b)
{
    return i128(a.x() - o.x()) * i128(b.x() - o.x()) + i128(a.y() - o.y()) * i128(b.y() - o.y());
}

int sign(i128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

double dist2(const Vec2i64 &a, const Vec2d &p)
{
    const double dx = double(a.x()) - p.x(), dy = double(a.y()) - p.y();
    return dx * dx + dy * dy;
}

double segment_dist2(const Vec2i64 &a, const Vec2i64 &b, const Vec2d &p)
{
    const Vec2d  da = a.cast<double>(), d = (b - a).cast<double>();
    const double l2 = d.squaredNorm();
    const double t  = l2 == 0. ? 0. : std::clamp((p - da).dot(d) / l2, 0., 1.);
    return (da + d * t - p).squaredNorm();
}

bool within_box(const Vec2i64 &a, const Vec2i64 &b, const Vec2i64 &p)
{
    return p.x() >= std::min(a.x(), b.x()) && p.x() <= std::max(a.x(), b.x()) && p.y() >= std::min(a.y(), b.y()) &&
           p.y() <= std::max(a.y(), b.y());
}

// Where two segments meet, seen from the point p that the library reported.
// A point the library creates is a crossing of two edges that are not
// collinear: overlaps and common end points only give vertices of the input,
// so pairs meeting only so rank after every crossing.
enum class ContactKind { Crossing, Overlap, SharedEnd, None };
struct Contact
{
    ContactKind kind  = ContactKind::None;
    double      dist2 = std::numeric_limits<double>::infinity();
};

Contact segments_contact(const Vec2i64 &a, const Vec2i64 &b, const Vec2i64 &c, const Vec2i64 &d, const Vec2d &p)
{
    const int s1 = sign(cross(a, b, c)), s2 = sign(cross(a, b, d));
    const int s3 = sign(cross(c, d, a)), s4 = sign(cross(c, d, b));
    Contact   out;
    if (s1 * s2 < 0 && s3 * s4 < 0) {
        const long double den = (long double)(b.x() - a.x()) * (long double)(d.y() - c.y()) -
                                (long double)(b.y() - a.y()) * (long double)(d.x() - c.x());
        const long double num = (long double)(c.x() - a.x()) * (long double)(d.y() - c.y()) -
                                (long double)(c.y() - a.y()) * (long double)(d.x() - c.x());
        const long double t  = num / den;
        const long double x  = (long double)a.x() + t * (long double)(b.x() - a.x());
        const long double y  = (long double)a.y() + t * (long double)(b.y() - a.y());
        const long double dx = x - p.x(), dy = y - p.y();
        out.kind  = ContactKind::Crossing;
        out.dist2 = double(dx * dx + dy * dy);
        return out;
    }
    if (s1 == 0 && s2 == 0) {
        // Collinear: they meet where their extents overlap.
        const bool by_x = std::abs(b.x() - a.x()) >= std::abs(b.y() - a.y());
        auto       key  = [by_x](const Vec2i64 &v) { return by_x ? v.x() : v.y(); };
        const coord_t lo = std::max(std::min(key(a), key(b)), std::min(key(c), key(d)));
        const coord_t hi = std::min(std::max(key(a), key(b)), std::max(key(c), key(d)));
        if (lo > hi)
            return out;
        out.kind  = lo == hi ? ContactKind::SharedEnd : ContactKind::Overlap;
        out.dist2 = std::max(segment_dist2(a, b, p), segment_dist2(c, d, p));
        return out;
    }
    // One touches the other with an end point.
    const Vec2i64 *touch = nullptr;
    if (s1 == 0 && within_box(a, b, c))
        touch = &c;
    else if (s2 == 0 && within_box(a, b, d))
        touch = &d;
    else if (s3 == 0 && within_box(c, d, a))
        touch = &a;
    else if (s4 == 0 && within_box(c, d, b))
        touch = &b;
    if (touch == nullptr)
        return out;
    const bool shared = (*touch == a || *touch == b) && (*touch == c || *touch == d);
    out.kind          = shared ? ContactKind::SharedEnd : ContactKind::Crossing;
    out.dist2         = dist2(*touch, p);
    return out;
}

struct VertexRef
{
    coord_t  x, y;
    uint32_t path, idx;
};

struct EdgeRef
{
    uint32_t path, from, to;
};

class Tagger
{
public:
    Tagger(const std::vector<InputPath> &inputs, const ZFillCallback &callback) : m_inputs(inputs), m_callback(callback)
    {
        size_t count = 0;
        for (const InputPath &ip : inputs)
            count += ip.points.size();
        m_vertices.reserve(count);
        for (uint32_t i = 0; i < inputs.size(); ++i)
            for (uint32_t k = 0; k < inputs[i].points.size(); ++k)
                m_vertices.push_back({ inputs[i].points[k].x(), inputs[i].points[k].y(), i, k });
        // Ties keep the order of adding; subjects are preferred explicitly.
        std::sort(m_vertices.begin(), m_vertices.end(), [](const VertexRef &l, const VertexRef &r) {
            return std::tie(l.x, l.y, l.path, l.idx) < std::tie(r.x, r.y, r.path, r.idx);
        });
    }

    Path tag(const CL::Path &in, bool closed)
    {
        Path out;
        out.reserve(in.size());
        for (size_t k = 0; k < in.size(); ++k) {
            const Vec2i64 p(in[k].X, in[k].Y);
            const Vec2i64 *prev = nullptr, *next = nullptr;
            Vec2i64        prev_pt, next_pt;
            if (k > 0 || (closed && in.size() > 1)) {
                const CL::IntPoint &q = in[k > 0 ? k - 1 : in.size() - 1];
                prev_pt               = Vec2i64(q.X, q.Y);
                prev                  = &prev_pt;
            }
            if (k + 1 < in.size() || (closed && in.size() > 1)) {
                const CL::IntPoint &q = in[k + 1 < in.size() ? k + 1 : 0];
                next_pt               = Vec2i64(q.X, q.Y);
                next                  = &next_pt;
            }
            coord_t z = 0;
            if (!vertex_tag(p, prev, next, z))
                z = crossing_tag(p);
            out.emplace_back(p.x(), p.y(), z);
        }
        return out;
    }

private:
    // The nearest point of the path before (dir < 0) or after vertex idx that
    // differs from it; open paths end at their ends.
    bool neighbour(const InputPath &ip, uint32_t idx, int dir, Vec2i64 &out) const
    {
        const size_t  n = ip.points.size();
        const Vec2i64 p = xy(ip.points[idx]);
        size_t        i = idx;
        for (size_t step = 1; step < n; ++step) {
            if (dir > 0) {
                if (i + 1 == n) {
                    if (!ip.closed)
                        return false;
                    i = 0;
                } else
                    ++i;
            } else {
                if (i == 0) {
                    if (!ip.closed)
                        return false;
                    i = n - 1;
                } else
                    --i;
            }
            if (xy(ip.points[i]) != p) {
                out = xy(ip.points[i]);
                return true;
            }
        }
        return false;
    }

    // How many of the output edges at p run along an input edge of vertex v.
    // The far end of an output edge may be a crossing, rounded by the library
    // and so a few units off the input edge's line.
    int alignment(const VertexRef &v, const Vec2i64 &p, const Vec2i64 *prev, const Vec2i64 *next) const
    {
        constexpr double tolerance = 4.; // scaled units off the line
        const InputPath &ip = m_inputs[v.path];
        Vec2i64          dirs[2];
        int              ndirs = 0;
        for (int dir : { -1, 1 })
            if (neighbour(ip, v.idx, dir, dirs[ndirs]))
                ++ndirs;
        int score = 0;
        for (const Vec2i64 *q : { prev, next }) {
            if (q == nullptr || *q == p)
                continue;
            for (int i = 0; i < ndirs; ++i) {
                if (dot(p, dirs[i], *q) <= 0)
                    continue;
                const double len = (dirs[i] - p).cast<double>().norm();
                if (std::abs(double(cross(p, dirs[i], *q))) <= tolerance * len) {
                    ++score;
                    break;
                }
            }
        }
        return score;
    }

    bool vertex_tag(const Vec2i64 &p, const Vec2i64 *prev, const Vec2i64 *next, coord_t &z) const
    {
        auto lo = std::lower_bound(m_vertices.begin(), m_vertices.end(), p, [](const VertexRef &v, const Vec2i64 &q) {
            return std::tie(v.x, v.y) < std::make_tuple(q.x(), q.y());
        });
        if (lo == m_vertices.end() || lo->x != p.x() || lo->y != p.y())
            return false;
        const VertexRef *best       = nullptr;
        int              best_score = -1;
        bool             best_subj  = false;
        for (auto it = lo; it != m_vertices.end() && it->x == p.x() && it->y == p.y(); ++it) {
            const int  score = alignment(*it, p, prev, next);
            const bool subj  = m_inputs[it->path].subject;
            if (score > best_score || (score == best_score && subj && !best_subj)) {
                best       = &*it;
                best_score = score;
                best_subj  = subj;
            }
        }
        z = m_inputs[best->path].points[best->idx].z();
        return true;
    }

    coord_t crossing_tag(const Vec2i64 &p)
    {
        const Point key(p.x(), p.y());
        if (auto it = m_crossings.find(key); it != m_crossings.end())
            return it->second;
        ZPoint pt(p.x(), p.y(), 0);
        if (m_callback) {
            if (const auto edges = crossing_edges(p)) {
                const EdgeRef &e1 = m_edge_refs[edges->first];
                const EdgeRef &e2 = m_edge_refs[edges->second];
                const Path    &p1 = m_inputs[e1.path].points;
                const Path    &p2 = m_inputs[e2.path].points;
                m_callback(p1[e1.from], p1[e1.to], p2[e2.from], p2[e2.to], pt);
            }
        }
        m_crossings.emplace(key, pt.z());
        return pt.z();
    }

    void build_edges()
    {
        Lines lines;
        for (uint32_t i = 0; i < m_inputs.size(); ++i) {
            const InputPath &ip = m_inputs[i];
            const uint32_t   n  = uint32_t(ip.points.size());
            for (uint32_t k = 0; k < n; ++k) {
                if (k + 1 == n && !ip.closed)
                    break;
                const uint32_t next = k + 1 == n ? 0 : k + 1;
                const Vec2i64  a = xy(ip.points[k]), b = xy(ip.points[next]);
                if (a == b)
                    continue;
                lines.emplace_back(Point(a.x(), a.y()), Point(b.x(), b.y()));
                m_edge_refs.push_back({ i, k, next });
            }
        }
        m_edges.emplace(std::move(lines));
    }

    // The two input edges crossing at p: among the edges near p, the pair that
    // crosses nearest to p (overlaps, then common end points after); the
    // nearest two edges when no pair meets; one edge twice when only one is
    // near. Pairs come lower edge first.
    std::optional<std::pair<size_t, size_t>> crossing_edges(const Vec2i64 &p)
    {
        if (!m_edges)
            build_edges();
        const Vec2d         pd = p.cast<double>();
        std::vector<size_t> near;
        std::optional<std::pair<size_t, size_t>> best;
        std::pair<ContactKind, double>           best_key { ContactKind::None, 0. };
        constexpr double                         max_radius = 4096.;
        for (double radius = 2.; radius <= max_radius;) {
            // The tree measures to a foot point rounded to whole units: ask
            // a little wider so that no edge within the radius is missed.
            near = m_edges->all_lines_in_radius(pd, radius + 2.);
            constexpr size_t max_candidates = 64;
            if (near.size() > max_candidates) {
                std::vector<std::pair<double, size_t>> by_dist;
                by_dist.reserve(near.size());
                for (size_t e : near) {
                    const Line &l = m_edges->get_line(e);
                    by_dist.emplace_back(segment_dist2(l.a, l.b, pd), e);
                }
                std::sort(by_dist.begin(), by_dist.end());
                by_dist.resize(max_candidates);
                near.clear();
                for (const auto &[d, e] : by_dist)
                    near.push_back(e);
            }
            for (size_t i = 0; i < near.size(); ++i)
                for (size_t j = i + 1; j < near.size(); ++j) {
                    const Line   &l1 = m_edges->get_line(near[i]);
                    const Line   &l2 = m_edges->get_line(near[j]);
                    const Contact c  = segments_contact(l1.a, l1.b, l2.a, l2.b, pd);
                    if (c.kind == ContactKind::None)
                        continue;
                    const std::pair<ContactKind, double> key { c.kind, c.dist2 };
                    if (!best || key < best_key) {
                        best_key = key;
                        best     = std::minmax(near[i], near[j]);
                    }
                }
            // Both edges of a crossing at distance d from p lie within d of
            // p, so a crossing within the radius cannot be beaten by a pair
            // seen only with a larger one.
            if (best && best_key.first == ContactKind::Crossing && best_key.second <= radius * radius)
                return best;
            radius = best && best_key.first == ContactKind::Crossing ? std::max(radius * 4., std::sqrt(best_key.second) + 1.)
                                                                      : radius * 4.;
            if (radius > max_radius && best)
                return best;
        }
        if (near.empty())
            return std::nullopt;
        if (near.size() == 1)
            return std::make_pair(near.front(), near.front());
        return std::minmax(near[0], near[1]);
    }

    const std::vector<InputPath>                            &m_inputs;
    const ZFillCallback                                     &m_callback;
    std::vector<VertexRef>                                   m_vertices;
    std::optional<AABBTreeLines::LinesDistancer<Line>>       m_edges;
    std::vector<EdgeRef>                                     m_edge_refs;
    std::unordered_map<Point, coord_t, PointHash>            m_crossings;
};

void copy_tagged(const CL::PolyNode &src, Tagger &tagger, PolyTree &tree, PolyNode &dst)
{
    for (const CL::PolyNode *child : src.Childs) {
        PolyNode &node = tree.add_child(dst, tagger.tag(child->Contour, !child->IsOpen()), child->IsOpen());
        copy_tagged(*child, tagger, tree, node);
    }
}

} // namespace

// ---- Clipper ----------------------------------------------------------------------------

struct Clipper::Impl
{
    CL::Clipper            clipper;
    std::vector<InputPath> inputs;
    ZFillCallback          callback;
    bool                   has_open = false;
};

Clipper::Clipper() : m_impl(std::make_unique<Impl>()) {}
Clipper::~Clipper() = default;

void Clipper::PreserveCollinear(bool value) { m_impl->clipper.PreserveCollinear(value); }
bool Clipper::PreserveCollinear() const { return m_impl->clipper.PreserveCollinear(); }
void Clipper::StrictlySimple(bool value) { m_impl->clipper.StrictlySimple(value); }
void Clipper::ReverseSolution(bool value) { m_impl->clipper.ReverseSolution(value); }
void Clipper::ZFillFunction(ZFillCallback callback) { m_impl->callback = std::move(callback); }

bool Clipper::AddPath(const Path &path, PolyType type, bool closed)
{
    CL::Path plain;
    plain.reserve(path.size());
    for (const ZPoint &p : path)
        plain.emplace_back(p.x(), p.y());
    if (!m_impl->clipper.AddPath(plain, CL::PolyType(type), closed))
        return false;
    m_impl->inputs.push_back({ path, type == ptSubject, closed });
    m_impl->has_open |= !closed;
    return true;
}

bool Clipper::AddPaths(const Paths &paths, PolyType type, bool closed)
{
    bool added = false;
    for (const Path &path : paths)
        added |= AddPath(path, type, closed);
    return added;
}

void Clipper::Clear()
{
    m_impl->clipper.Clear();
    m_impl->inputs.clear();
    m_impl->has_open = false;
}

bool Clipper::Execute(ClipType clip_type, PolyTree &solution, PolyFillType subj_fill, PolyFillType clip_fill)
{
    solution.Clear();
    if (m_impl->inputs.empty())
        return true;
    CL::PolyTree plain;
    if (!m_impl->clipper.Execute(CL::ClipType(clip_type), plain, CL::PolyFillType(subj_fill), CL::PolyFillType(clip_fill)))
        return false;
    Tagger tagger(m_impl->inputs, m_impl->callback);
    copy_tagged(plain, tagger, solution, solution);
    return true;
}

bool Clipper::Execute(ClipType clip_type, Paths &solution, PolyFillType subj_fill, PolyFillType clip_fill)
{
    solution.clear();
    if (m_impl->inputs.empty())
        return true;
    if (m_impl->has_open) {
        PolyTree tree;
        if (!Execute(clip_type, tree, subj_fill, clip_fill))
            return false;
        PolyTreeToPaths(tree, solution);
        return true;
    }
    CL::Paths plain;
    if (!m_impl->clipper.Execute(CL::ClipType(clip_type), plain, CL::PolyFillType(subj_fill), CL::PolyFillType(clip_fill)))
        return false;
    Tagger tagger(m_impl->inputs, m_impl->callback);
    solution.reserve(plain.size());
    for (const CL::Path &path : plain)
        solution.push_back(tagger.tag(path, true));
    return true;
}

} // namespace Kerfa::ClipperLib_Z
