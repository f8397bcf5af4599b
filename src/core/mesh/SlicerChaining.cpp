// Chaining the intersection lines of one height into closed loops, in five
// passes of decreasing strictness.

#include "core/mesh/SlicerChaining.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

double polyline_length(const Points &pts)
{
    double len = 0.;
    for (size_t i = 1; i < pts.size(); ++i) {
        const double dx = double(pts[i].x() - pts[i - 1].x()), dy = double(pts[i].y() - pts[i - 1].y());
        len += std::sqrt(dx * dx + dy * dy);
    }
    return len;
}

// Doubled signed area, positive for counter-clockwise contours.
double area2(const Points &pts)
{
    double sum = 0.;
    for (size_t i = 0; i < pts.size(); ++i) {
        const Point &p = pts[i];
        const Point &q = pts[i == 0 ? pts.size() - 1 : i - 1];
        sum += double(p.x() + q.x()) * double(p.y() - q.y());
    }
    return sum;
}

inline int end_key(const LineEndIds &ids)
{
    return ids.vertex_id >= 0 ? ids.vertex_id : -ids.edge_id;
}

inline const LineEndIds &end_ids(const OpenPolylineEnd &e)
{
    return e.is_start ? e.polyline->start_ids : e.polyline->end_ids;
}

inline bool polyline_closed(const OpenPolyline &p)
{
    return (p.start_ids.edge_id != -1 && p.start_ids.edge_id == p.end_ids.edge_id) ||
           (p.start_ids.vertex_id != -1 && p.start_ids.vertex_id == p.end_ids.vertex_id);
}

} // namespace

void chain_lines_by_triangle_connectivity(std::vector<IntersectionLine> &lines, Polygons &loops, OpenPolylines &open_polylines)
{
    std::vector<IntersectionLine *> by_edge, by_vertex;
    by_edge.reserve(lines.size());
    by_vertex.reserve(lines.size());
    for (IntersectionLine &l : lines) {
        if (l.used())
            continue;
        if (l.a_edge_id != -1)
            by_edge.push_back(&l);
        if (l.a_vertex_id != -1)
            by_vertex.push_back(&l);
    }
    std::stable_sort(by_edge.begin(), by_edge.end(), [](const IntersectionLine *l, const IntersectionLine *r) { return l->a_edge_id < r->a_edge_id; });
    std::stable_sort(by_vertex.begin(), by_vertex.end(), [](const IntersectionLine *l, const IntersectionLine *r) { return l->a_vertex_id < r->a_vertex_id; });

    auto find_in = [](const std::vector<IntersectionLine *> &index, int key, bool by_edge_id) -> IntersectionLine * {
        auto it = std::lower_bound(index.begin(), index.end(), key, [by_edge_id](const IntersectionLine *l, int k) {
            return (by_edge_id ? l->a_edge_id : l->a_vertex_id) < k;
        });
        for (; it != index.end() && (by_edge_id ? (*it)->a_edge_id : (*it)->a_vertex_id) == key; ++it)
            if (!(*it)->used())
                return *it;
        return nullptr;
    };

    size_t seed_idx = 0;
    for (;;) {
        while (seed_idx < lines.size() && !lines[seed_idx].is_seed_candidate())
            ++seed_idx;
        if (seed_idx >= lines.size())
            break;
        IntersectionLine *seed = &lines[seed_idx];
        seed->set_used();
        Points pts{ seed->a };
        IntersectionLine *last = seed;
        for (;;) {
            IntersectionLine *next = nullptr;
            if (last->b_edge_id != -1)
                next = find_in(by_edge, last->b_edge_id, true);
            if (!next && last->b_vertex_id != -1)
                next = find_in(by_vertex, last->b_vertex_id, false);
            if (!next)
                break;
            pts.push_back(next->a);
            next->set_used();
            last = next;
        }
        const bool closed = (seed->a_edge_id != -1 && seed->a_edge_id == last->b_edge_id) ||
                            (seed->a_vertex_id != -1 && seed->a_vertex_id == last->b_vertex_id);
        if (closed) {
            loops.emplace_back(std::move(pts));
        } else {
            pts.push_back(last->b);
            OpenPolyline open;
            open.start_ids = { seed->a_vertex_id, seed->a_edge_id };
            open.end_ids = { last->b_vertex_id, last->b_edge_id };
            open.length = polyline_length(pts);
            open.points = std::move(pts);
            open_polylines.push_back(std::move(open));
        }
    }
}

std::vector<OpenPolyline *> open_polylines_sorted(OpenPolylines &open_polylines, bool update_lengths)
{
    std::vector<OpenPolyline *> out;
    out.reserve(open_polylines.size());
    for (OpenPolyline &p : open_polylines)
        if (!p.taken) {
            if (update_lengths)
                p.length = polyline_length(p.points);
            out.push_back(&p);
        }
    std::stable_sort(out.begin(), out.end(), [](const OpenPolyline *l, const OpenPolyline *r) { return l->length > r->length; });
    return out;
}

void chain_open_polylines_exact(OpenPolylines &open_polylines, Polygons &loops, bool allow_reversed)
{
    std::vector<OpenPolylineEnd> index;
    index.reserve(open_polylines.size() * 2);
    for (OpenPolyline &p : open_polylines) {
        if (p.start_ids.has_id())
            index.push_back({ &p, true });
        if (allow_reversed && p.end_ids.has_id())
            index.push_back({ &p, false });
    }
    auto by_key = [](const OpenPolylineEnd &l, const OpenPolylineEnd &r) { return end_key(end_ids(l)) < end_key(end_ids(r)); };
    std::stable_sort(index.begin(), index.end(), by_key);
    auto first_with_key = [&index](int key) {
        return std::lower_bound(index.begin(), index.end(), key,
                                [](const OpenPolylineEnd &e, int k) { return end_key(end_ids(e)) < k; });
    };
    // Position of the entry of a given end, searched under the given key.
    auto locate = [&](int key, const OpenPolylineEnd &wanted) -> std::vector<OpenPolylineEnd>::iterator {
        for (auto it = first_with_key(key); it != index.end() && end_key(end_ids(*it)) == key; ++it)
            if (*it == wanted)
                return it;
        return index.end();
    };

    for (OpenPolyline *P : open_polylines_sorted(open_polylines, false)) {
        if (P->taken)
            continue;
        P->taken = true;
        for (;;) {
            const int key = end_key(P->end_ids);
            OpenPolylineEnd found;
            for (auto it = first_with_key(key); it != index.end() && end_key(end_ids(*it)) == key; ++it)
                if (!it->polyline->taken) {
                    found = *it;
                    break;
                }
            if (!found.polyline) {
                P->taken = false;
                break;
            }
            OpenPolyline *Q = found.polyline;
            if (found.is_start)
                P->points.insert(P->points.end(), Q->points.begin() + 1, Q->points.end());
            else
                P->points.insert(P->points.end(), Q->points.rbegin() + 1, Q->points.rend());
            P->length += Q->length;
            Q->points.clear();
            Q->length = 0.;
            Q->taken = true;
            if (!allow_reversed) {
                P->end_ids = Q->end_ids;
            } else {
                LineEndIds &q_other = found.is_start ? Q->end_ids : Q->start_ids;
                const OpenPolylineEnd p_end{ P, false };
                const OpenPolylineEnd q_end{ Q, !found.is_start };
                auto it_p = locate(end_key(P->end_ids), p_end);
                auto it_q = locate(end_key(q_other), q_end);
                std::swap(P->end_ids, q_other);
                if (it_p != index.end() && it_q != index.end())
                    std::swap(*it_p, *it_q);
                else
                    std::stable_sort(index.begin(), index.end(), by_key);
            }
            if (polyline_closed(*P)) {
                P->points.pop_back();
                if (P->points.size() >= 3) {
                    if (allow_reversed && area2(P->points) < 0.)
                        std::reverse(P->points.begin(), P->points.end());
                    loops.emplace_back(std::move(P->points));
                }
                P->points.clear();
                break;
            }
        }
    }
}

void chain_open_polylines_close_gaps(OpenPolylines &open_polylines, Polygons &loops, double max_gap, bool allow_reversed)
{
    const int64_t G = int64_t(max_gap / SCALING_FACTOR);
    const double G2 = double(G) * double(G);
    std::vector<OpenPolyline *> sorted = open_polylines_sorted(open_polylines, true);
    ClosestPointInRadiusLookup<OpenPolylineEnd, OpenPolylineEndAccessor> lookup{ double(G) };
    for (OpenPolyline *p : sorted) {
        lookup.insert({ p, true });
        if (allow_reversed)
            lookup.insert({ p, false });
    }
    for (OpenPolyline *P : sorted) {
        if (P->taken)
            continue;
        if (allow_reversed)
            lookup.erase({ P, false });
        P->taken = true;
        size_t attached = 0;
        for (;;) {
            const Point E = P->points.back();
            const Point S = P->points.front();
            auto [candidate, Dc] = lookup.find(E);
            const double dx = double(E.x() - S.x()), dy = double(E.y() - S.y());
            const double D = dx * dx + dy * dy;
            bool close;
            if (candidate && D < G2 && D < Dc)
                close = std::sqrt(D) < 0.3 * polyline_length(P->points);
            else
                close = D < G2;
            if (close) {
                P->taken = false;
                lookup.erase({ P, true });
                if (D == 0.)
                    P->points.pop_back();
                if (P->points.size() >= 3) {
                    if (allow_reversed && attached > 0 && area2(P->points) < 0.)
                        std::reverse(P->points.begin(), P->points.end());
                    loops.emplace_back(std::move(P->points));
                }
                P->points.clear();
                P->taken = true;
                break;
            }
            if (!candidate) {
                P->taken = false;
                if (allow_reversed)
                    lookup.insert({ P, false });
                break;
            }
            const OpenPolylineEnd cand = *candidate;
            OpenPolyline *Q = cand.polyline;
            if (cand.is_start) {
                auto from = Q->points.begin();
                if (*from == E)
                    ++from;
                P->points.insert(P->points.end(), from, Q->points.end());
            } else {
                auto from = Q->points.rbegin();
                if (*from == E)
                    ++from;
                P->points.insert(P->points.end(), from, Q->points.rend());
            }
            lookup.erase({ Q, true });
            if (allow_reversed)
                lookup.erase({ Q, false });
            Q->points.clear();
            Q->taken = true;
            ++attached;
        }
    }
}

Polygons make_loops(std::vector<IntersectionLine> &lines, size_t *num_open_dropped)
{
    Polygons loops;
    OpenPolylines open_polylines;
    chain_lines_by_triangle_connectivity(lines, loops, open_polylines);
    if (!open_polylines.empty()) {
        chain_open_polylines_exact(open_polylines, loops, false);
        chain_open_polylines_exact(open_polylines, loops, true);
        chain_open_polylines_close_gaps(open_polylines, loops, 2.0, false);
        chain_open_polylines_close_gaps(open_polylines, loops, 2.0, true);
    }
    if (num_open_dropped) {
        size_t n = 0;
        for (const OpenPolyline &p : open_polylines)
            n += (!p.taken && !p.points.empty()) ? 1 : 0;
        *num_open_dropped = n;
    }
    return loops;
}

} // namespace Kerfa
