// Ordering of monotonic regions by an ant-colony search seeded with a greedy
// tour, and the polylines of the chosen order.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/fill/FillMonotonicRegions.hpp"

namespace Kerfa {

struct AntPath
{
    float cost_mm { -1.f };
    float attraction { -1.f };
    float trail { 0.5f };
};

namespace {

using Crossings = std::vector<SegmentIntersection>;

int32_t entry_crossing(const MonotonicRegion &r, bool start_at_top)
{
    return start_at_top ? r.first_column.top : r.first_column.bottom;
}

int32_t exit_crossing(const MonotonicRegion &r, bool start_at_top)
{
    return r.ends_flipped == start_at_top ? r.last_column.bottom : r.last_column.top;
}

float extra_length(const MonotonicRegion &r, bool start_at_top)
{
    return start_at_top ? r.extra_len_from_top : r.extra_len_from_bottom;
}

// The outer crossing next to crossing s: below a bottom crossing, above a top one.
int32_t outer_beyond(const SegmentIntersection &c, int32_t s)
{
    return c.is_low() ? s - 1 : s + 1;
}

class AntPathMatrix
{
public:
    AntPathMatrix(const std::vector<MonotonicRegion> &regions, const ExPolygonWithOffset &poly,
                  const SegmentedIntersectionLines &lines)
        : m_regions(regions), m_poly(poly), m_lines(lines), m_n(regions.size()), m_matrix(4 * m_n * m_n)
    {}

    void set_trail(float trail)
    {
        for (AntPath &p : m_matrix)
            p.trail = trail;
    }

    AntPath &operator()(const MonotonicRegion &from, bool from_at_top, const MonotonicRegion &to, bool to_at_top)
    {
        const size_t row = 2 * size_t(&from - m_regions.data()) + (from_at_top ? 1 : 0);
        const size_t col = 2 * size_t(&to - m_regions.data()) + (to_at_top ? 1 : 0);
        AntPath &path = m_matrix[row * 2 * m_n + col];
        if (path.cost_mm == -1.f) {
            const size_t xl = size_t(from.last_column.line);
            const size_t el = size_t(to.first_column.line);
            const int32_t x = exit_crossing(from, from_at_top);
            const int32_t e = entry_crossing(to, to_at_top);
            const SegmentIntersection &X = m_lines[xl].crossings[size_t(x)];
            if (el == xl + 1 && X.next_link_kind == LinkKind::Sideways && X.next_link == e &&
                X.next_link_state == LinkState::Usable) {
                path.cost_mm = float(measure_perimeter_horizontal_segment_length(m_poly, m_lines, xl, size_t(x), size_t(e))) *
                               float(SCALING_FACTOR);
            } else {
                const double dx = double(m_lines[el].x - m_lines[xl].x);
                const double dy = double(m_lines[el].crossings[size_t(e)].y() - X.y());
                path.cost_mm = float(std::sqrt(dx * dx + dy * dy) * SCALING_FACTOR);
            }
            path.attraction = 1.f / (path.cost_mm + 0.0001f);
        }
        return path;
    }

private:
    const std::vector<MonotonicRegion> &m_regions;
    const ExPolygonWithOffset &m_poly;
    const SegmentedIntersectionLines &m_lines;
    size_t m_n;
    std::vector<AntPath> m_matrix;
};

// Draws of the three kinds the search uses, from one fixed-seed generator.
class AntRandom
{
public:
    size_t index(size_t m)
    {
        int bits = 0;
        for (uint64_t v = m - 1; v != 0; v >>= 1)
            ++bits;
        const uint64_t mask = bits >= 64 ? ~uint64_t(0) : ((uint64_t(1) << bits) - 1);
        for (;;) {
            const uint64_t v = m_rng() & mask;
            if (v < m)
                return size_t(v);
        }
    }
    float fraction() { return float(m_rng()) * 5.421010862427522e-20f; }
    bool side() { return (m_rng() >> 63) != 0; }

private:
    std::mt19937_64 m_rng { 5489u };
};

float path_length(const std::vector<MonotonicRegionLink> &path)
{
    if (path.empty())
        return 0.f;
    float len = extra_length(*path.back().target_region, path.back().start_at_top);
    for (size_t i = 0; i + 1 < path.size(); ++i)
        len += extra_length(*path[i].target_region, path[i].start_at_top) + path[i].edge_to_next->cost_mm;
    return len;
}

void remove_from_queue(std::vector<MonotonicRegion *> &queue, MonotonicRegion *r)
{
    auto it = std::find(queue.begin(), queue.end(), r);
    if (it != queue.end()) {
        *it = queue.back();
        queue.pop_back();
    }
}

// Ends the open polyline: degenerate ones are dropped, one starting where the
// previous new one ended is merged into it.
void finish_polyline(Polylines &out, size_t first_new)
{
    Polyline &pl = out.back();
    pl.remove_duplicate_points();
    const coord_t eps = coord_t(SCALED_GEOMETRY_EPSILON.value());
    auto near = [eps](const Point &a, const Point &b) {
        return std::abs(a.x() - b.x()) <= eps && std::abs(a.y() - b.y()) <= eps;
    };
    if (pl.points.size() < 2 || (pl.points.size() == 2 && near(pl.points[0], pl.points[1]))) {
        out.pop_back();
        return;
    }
    if (out.size() >= first_new + 2) {
        Polyline &prev = out[out.size() - 2];
        if (near(pl.points.front(), prev.points.back())) {
            prev.points.back() = Point((prev.points.back().x() + pl.points.front().x()) / 2,
                                       (prev.points.back().y() + pl.points.front().y()) / 2);
            prev.points.insert(prev.points.end(), pl.points.begin() + 1, pl.points.end());
            out.pop_back();
        }
    }
}

} // namespace

std::vector<MonotonicRegionLink> chain_monotonic_regions(std::vector<MonotonicRegion> &regions,
                                                         const ExPolygonWithOffset &poly,
                                                         const SegmentedIntersectionLines &lines)
{
    std::vector<MonotonicRegionLink> best_path;
    if (regions.empty())
        return best_path;
    const size_t N = regions.size();
    AntPathMatrix matrix(regions, poly, lines);
    auto idx = [&regions](const MonotonicRegion *r) { return size_t(r - regions.data()); };

    std::vector<int32_t> waiting_init(N);
    std::vector<MonotonicRegion *> queue_init;
    for (size_t i = 0; i < N; ++i) {
        waiting_init[i] = 1 + int32_t(regions[i].left_regions.size());
        if (regions[i].left_regions.empty())
            queue_init.push_back(&regions[i]);
    }

    // Greedy tour.
    std::vector<int32_t> waiting = waiting_init;
    std::vector<MonotonicRegion *> queue = queue_init;
    float total = 0.f;
    {
        MonotonicRegion *cur = queue.back();
        queue.pop_back();
        bool cur_top = false;
        --waiting[idx(cur)];
        total = cur->extra_len_from_bottom;
        while (!queue.empty() || !cur->right_regions.empty()) {
            MonotonicRegion *best = nullptr;
            bool best_top = false;
            float b = 0.f;
            auto consider = [&](MonotonicRegion *r) {
                const float f = matrix(*cur, cur_top, *r, false).attraction;
                const float t = matrix(*cur, cur_top, *r, true).attraction;
                if (t > std::max(f, b)) {
                    best = r; best_top = true; b = t;
                } else if (f > b) {
                    best = r; best_top = false; b = f;
                }
            };
            for (MonotonicRegion *r : cur->right_regions)
                if (waiting[idx(r)] == 2)
                    consider(r);
            bool from_queue = false;
            if (b == 0.f) {
                for (MonotonicRegion *r : queue)
                    consider(r);
                from_queue = best != nullptr;
            }
            for (MonotonicRegion *r : cur->right_regions) {
                if (waiting[idx(r)]-- == 2 && r != best)
                    queue.push_back(r);
            }
            if (!best)
                break;
            if (from_queue)
                remove_from_queue(queue, best);
            total += extra_length(*best, best_top) + matrix(*cur, cur_top, *best, best_top).cost_mm;
            waiting[idx(best)] = 0;
            cur = best;
            cur_top = best_top;
        }
    }
    // A zero-length greedy tour (one region) would give an infinite initial trail.
    const float tau0 = 0.1f / std::max(total, 1e-6f);
    matrix.set_trail(tau0);

    AntRandom rnd;
    const size_t ants = std::max<size_t>(1, std::min<size_t>(N, 10));
    float best_len = std::numeric_limits<float>::max();
    int no_improvement = 0;
    bool done = false;
    for (int iter = 0; iter < 25 && !done; ++iter) {
        bool improved = false;
        for (size_t ant = 0; ant < ants; ++ant) {
            waiting = waiting_init;
            queue = queue_init;
            const size_t first = queue.size() == 1 ? 0 : rnd.index(queue.size());
            const bool first_top = rnd.side();
            MonotonicRegion *cur = queue[first];
            queue[first] = queue.back();
            queue.pop_back();
            --waiting[idx(cur)];
            bool cur_top = first_top;
            std::vector<MonotonicRegionLink> path;
            path.push_back({ cur, first_top, nullptr });

            struct Candidate
            {
                MonotonicRegion *region;
                bool top;
                AntPath *edge;
                float weight;
            };
            std::vector<Candidate> candidates;
            while (!queue.empty() || !cur->right_regions.empty()) {
                candidates.clear();
                auto add = [&](MonotonicRegion *r) {
                    for (bool top : { false, true }) {
                        AntPath &p = matrix(*cur, cur_top, *r, top);
                        candidates.push_back({ r, top, &p, p.attraction * p.attraction * p.trail });
                    }
                };
                for (MonotonicRegion *r : cur->right_regions)
                    if (waiting[idx(r)]-- == 2)
                        add(r);
                const bool from_right = !candidates.empty();
                if (!from_right)
                    for (MonotonicRegion *r : queue)
                        add(r);
                if (candidates.empty())
                    break;
                size_t chosen = 0;
                if (rnd.fraction() < 0.9f) {
                    for (size_t c = 1; c < candidates.size(); ++c)
                        if (candidates[c].weight > candidates[chosen].weight)
                            chosen = c;
                } else {
                    float sum = 0.f;
                    for (const Candidate &c : candidates)
                        sum += c.weight;
                    float v = sum * rnd.fraction();
                    chosen = candidates.size() - 1;
                    for (size_t c = 0; c < candidates.size(); ++c) {
                        v -= candidates[c].weight;
                        if (v <= 0.f) {
                            chosen = c;
                            break;
                        }
                    }
                }
                const Candidate pick = candidates[chosen];
                if (from_right) {
                    for (const Candidate &c : candidates)
                        if (c.region != pick.region && (queue.empty() || queue.back() != c.region))
                            queue.push_back(c.region);
                } else
                    remove_from_queue(queue, pick.region);
                path.back().edge_to_next = pick.edge;
                path.push_back({ pick.region, pick.top, nullptr });
                waiting[idx(pick.region)] = 0;
                pick.edge->trail = 0.9f * pick.edge->trail + 0.1f * tau0;
                cur = pick.region;
                cur_top = pick.top;
            }
            const float len = path_length(path);
            if (len < best_len) {
                best_path = std::move(path);
                best_len = len;
                improved = true;
            }
            if (len == 0.f) {
                done = true;
                break;
            }
        }
        if (done)
            break;
        if (best_path.size() >= 2)
            for (size_t i = 0; i + 1 < best_path.size(); ++i)
                best_path[i].edge_to_next->trail =
                    0.9f * best_path[i].edge_to_next->trail + 0.1f / (best_len + 0.0001f);
        no_improvement = improved ? 0 : no_improvement + 1;
        if (no_improvement >= 8)
            break;
    }
    // The edge pointers refer into the matrix, which ends here.
    for (MonotonicRegionLink &link : best_path)
        link.edge_to_next = nullptr;
    return best_path;
}

void polylines_from_paths(const std::vector<MonotonicRegionLink> &path, const ExPolygonWithOffset &poly,
                          const SegmentedIntersectionLines &lines, Polylines &polylines_out)
{
    const size_t first_new = polylines_out.size();
    bool open = false;
    auto P = [&lines](size_t line, int32_t c) { return crossing_point(lines, line, size_t(c)); };
    auto close_at_outer = [&](size_t line, int32_t c, int32_t outer) {
        (void)c;
        polylines_out.back().points.back() = P(line, outer);
        finish_polyline(polylines_out, first_new);
        open = false;
    };

    for (size_t li = 0; li < path.size(); ++li) {
        const MonotonicRegion &R = *path[li].target_region;
        int32_t s = entry_crossing(R, path[li].start_at_top);
        if (li > 0 && open) {
            const MonotonicRegion &prev = *path[li - 1].target_region;
            const size_t xl = size_t(prev.last_column.line);
            const int32_t x = exit_crossing(prev, path[li - 1].start_at_top);
            const SegmentIntersection &X = lines[xl].crossings[size_t(x)];
            if (size_t(R.first_column.line) == xl + 1 && X.next_link_kind == LinkKind::Sideways && X.next_link == s &&
                X.next_link_state == LinkState::Usable)
                emit_perimeter_prev_next_segment(poly, lines, xl, X.contour_index, size_t(x), size_t(s),
                                                 polylines_out.back(), true);
            else
                close_at_outer(xl, x, outer_beyond(X, x));
        }
        for (int32_t l = R.first_column.line; l <= R.last_column.line; ++l) {
            const Crossings &cr = lines[size_t(l)].crossings;
            if (open)
                polylines_out.back().points.push_back(P(size_t(l), s));
            else {
                polylines_out.emplace_back();
                polylines_out.back().points.push_back(P(size_t(l), outer_beyond(cr[size_t(s)], s)));
                open = true;
            }
            Polyline &pl = polylines_out.back();
            const bool up = cr[size_t(s)].is_low();
            int32_t e = cr[size_t(s)].next_link_kind == LinkKind::Sideways ? cr[size_t(s)].next_link : -1;
            int32_t k = s;
            const int32_t nc = int32_t(cr.size());
            for (;;) {
                const bool piece_end = up ? (cr[size_t(k)].kind == CrossingKind::InnerTop && k + 1 < nc &&
                                             cr[size_t(k) + 1].kind == CrossingKind::OuterTop)
                                          : (cr[size_t(k)].kind == CrossingKind::InnerBottom && k > 0 &&
                                             cr[size_t(k) - 1].kind == CrossingKind::OuterBottom);
                if (piece_end) {
                    pl.points.push_back(P(size_t(l), k));
                    bool with_prev = false;
                    const int32_t t = usable_same_line_link(cr[size_t(k)], up ? LinkKind::SameLineAbove : LinkKind::SameLineBelow,
                                                            &with_prev);
                    if (t == -1 || (up ? t <= k : t >= k))
                        break;
                    const Polygon &contour = poly.contour_at(cr[size_t(k)].contour_index);
                    if (up == with_prev)
                        polygon_segment_append(pl.points, contour, cr[size_t(k)].segment_index, cr[size_t(t)].segment_index);
                    else
                        polygon_segment_append_reversed(pl.points, contour, cr[size_t(k)].segment_index,
                                                        cr[size_t(t)].segment_index);
                    pl.points.push_back(P(size_t(l), t));
                    k = t;
                } else if (up ? k + 1 < nc : k > 0)
                    k += up ? 1 : -1;
                else
                    break;
                if (up) {
                    if (cr[size_t(k)].next_link_kind == LinkKind::Sideways)
                        e = std::max(e, cr[size_t(k)].next_link);
                } else if (cr[size_t(k)].next_link_kind == LinkKind::Sideways && cr[size_t(k)].next_link != -1)
                    e = cr[size_t(k)].next_link;
            }
            const int32_t c = k;
            if (l == R.last_column.line)
                break;
            if (e == -1) {
                close_at_outer(size_t(l), c, up ? c + 1 : c - 1);
                break;
            }
            const SegmentedIntersectionLine &next_line = lines[size_t(l) + 1];
            const int32_t s2 = up ? run_upper_end(next_line, e) : run_lower_end(next_line, e);
            const SegmentIntersection &cc = cr[size_t(c)];
            if (cc.next_link_kind == LinkKind::Sideways && cc.next_link == s2 && cc.next_link_state == LinkState::Usable)
                emit_perimeter_prev_next_segment(poly, lines, size_t(l), cc.contour_index, size_t(c), size_t(s2), pl, true);
            else
                close_at_outer(size_t(l), c, up ? c + 1 : c - 1);
            s = s2;
        }
    }
    if (open && !path.empty()) {
        const MonotonicRegion &last = *path.back().target_region;
        const size_t xl = size_t(last.last_column.line);
        const int32_t x = exit_crossing(last, path.back().start_at_top);
        close_at_outer(xl, x, outer_beyond(lines[xl].crossings[size_t(x)], x));
    }
}

} // namespace Kerfa
