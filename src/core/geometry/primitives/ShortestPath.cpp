#include "core/geometry/primitives/ShortestPath.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/index/KDTreeIndirect.hpp"
#include "core/utils/MutablePriorityQueue.hpp"

namespace Kerfa {

namespace {

constexpr size_t npos = std::numeric_limits<size_t>::max();
constexpr double max_double = std::numeric_limits<double>::max();

double squared_distance(const Point &a, const Point &b)
{
    const double dx = double(a.x() - b.x());
    const double dy = double(a.y() - b.y());
    return dx * dx + dy * dy;
}

// ---------------------------------------------------------------------------
// Greedy chaining core: nearest free ends joined first, cycles refused.

struct EndPoint
{
    Vec2f64 point;
    size_t chain_tag = 0;
    EndPoint *nearest = nullptr;
    double nearest_dist = max_double;
    size_t queue_pos = npos;
};

// Union-find over chain ids with one-step path compression.
class EquivalentChains
{
public:
    explicit EquivalentChains(size_t n) { m_equivalent.reserve(n + 1); m_equivalent.push_back(0); }
    size_t next()
    {
        ++m_last;
        m_equivalent.push_back(m_last);
        return m_last;
    }
    size_t operator()(size_t chain)
    {
        if (chain == 0)
            return 0;
        size_t root = chain;
        while (m_equivalent[root] != root)
            root = m_equivalent[root];
        m_equivalent[chain] = root;
        return root;
    }
    void merge(size_t a, size_t b, size_t root)
    {
        m_equivalent[a] = root;
        m_equivalent[b] = root;
    }

private:
    size_t m_last = 0;
    std::vector<size_t> m_equivalent;
};

template<typename Points2D>
auto make_end_point_tree(const Points2D &end_points)
{
    auto coordinate = [&end_points](size_t idx, size_t axis) { return end_points[idx].point(axis); };
    return KDTreeIndirect<2, double, decltype(coordinate)>(coordinate, end_points.size());
}

template<typename Tree>
size_t closest_end_point(const Tree &tree, const Point &p, const auto &filter)
{
    const Vec2f64 q = p.cast<double>();
    return find_closest_point(tree, q, filter);
}

template<typename Tree>
size_t closest_end_point(const Tree &tree, const Vec2f64 &q, const auto &filter)
{
    return find_closest_point(tree, q, filter);
}

// Nearest untagged end point that may serve as an entry.
template<typename Tree>
size_t chain_segments_closest_point(const std::vector<EndPoint> &end_points, const Tree &tree,
                                    const CouldReverseFn &could_reverse, size_t query)
{
    return find_closest_point(tree, end_points[query].point, [&](size_t idx) {
        return (idx ^ 1) != query && idx != query && end_points[idx].chain_tag == 0 &&
               ((idx & 1) == 0 || could_reverse(idx >> 1));
    });
}

template<bool ReverseCouldFail>
ChainOrder chain_segments_greedy_constrained_reversals_(const SegmentEndPointFn &end_point_fn,
                                                        const CouldReverseFn &could_reverse, size_t num_segments,
                                                        const Point *start_near)
{
    ChainOrder out;
    if (num_segments == 0)
        return out;
    if (num_segments == 1) {
        bool reversed = false;
        if (start_near != nullptr && (!ReverseCouldFail || could_reverse(0)))
            reversed = squared_distance(end_point_fn(0, false), *start_near) <
                       squared_distance(end_point_fn(0, true), *start_near);
        out.emplace_back(0, reversed);
        return out;
    }

    const size_t num_end_points = num_segments * 2;
    std::vector<EndPoint> end_points(num_end_points);
    for (size_t i = 0; i < num_end_points; ++i)
        end_points[i].point = end_point_fn(i >> 1, (i & 1) == 0).cast<double>();
    auto tree = make_end_point_tree(end_points);
    EquivalentChains equivalent_chain(num_segments);

    EndPoint *first_point = nullptr;
    size_t first_point_idx = npos;
    if (start_near != nullptr) {
        first_point_idx = closest_end_point(tree, *start_near, [&](size_t idx) {
            return !ReverseCouldFail || (idx & 1) == 0 || could_reverse(idx >> 1);
        });
        first_point = &end_points[first_point_idx];
        first_point->nearest_dist = 0;
        first_point->chain_tag = equivalent_chain.next();
    }

    for (size_t i = 0; i < num_end_points; ++i) {
        if (i == first_point_idx)
            continue;
        EndPoint &ep = end_points[i];
        const size_t nearest = find_closest_point(tree, ep.point, [i, first_point_idx](size_t idx) {
            return idx != first_point_idx && (idx ^ 1) != i && idx != i;
        });
        ep.nearest = &end_points[nearest];
        ep.nearest_dist = (end_points[nearest].point - ep.point).squaredNorm();
    }

    auto queue = make_mutable_priority_queue<EndPoint *>(
        [](EndPoint *ep, size_t pos) { ep->queue_pos = pos; },
        [](const EndPoint *l, const EndPoint *r) { return l->nearest_dist < r->nearest_dist; });
    queue.reserve(num_end_points);
    for (EndPoint &ep : end_points)
        if (&ep != first_point)
            queue.push(&ep);

    auto end_point_index = [&end_points](const EndPoint *ep) { return size_t(ep - end_points.data()); };
    auto partner = [&](EndPoint *ep) { return &end_points[end_point_index(ep) ^ 1]; };

    for (size_t joins = 0; joins + 1 < num_segments;) {
        EndPoint &top = *queue.top();
        EndPoint &m = *top.nearest;
        const size_t c1 = equivalent_chain(partner(&top)->chain_tag);
        const size_t c2 = equivalent_chain(partner(&m)->chain_tag);
        if (m.chain_tag == 0 && !(c1 != 0 && c1 == c2)) {
            queue.pop();
            queue.remove(m.queue_pos);
            m.nearest = &top;
            m.nearest_dist = top.nearest_dist;
            size_t chain;
            if (c1 == 0 && c2 == 0)
                chain = equivalent_chain.next();
            else if (c1 == 0)
                chain = c2;
            else if (c2 == 0)
                chain = c1;
            else {
                chain = std::min(c1, c2);
                equivalent_chain.merge(c1, c2, chain);
            }
            top.chain_tag = chain;
            m.chain_tag = chain;
            ++joins;
        } else {
            // Stale candidate: search again, skipping ends of the own chain.
            top.nearest = nullptr;
            const size_t top_idx = end_point_index(&top);
            const size_t q = find_closest_point(tree, top.point, [&](size_t idx) {
                return (idx ^ 1) != top_idx && idx != top_idx && end_points[idx].chain_tag == 0 &&
                       (c1 == 0 || equivalent_chain(end_points[idx ^ 1].chain_tag) != c1);
            });
            assert(q != npos);
            top.nearest = &end_points[q];
            top.nearest_dist = (end_points[q].point - top.point).squaredNorm();
            queue.update(top.queue_pos);
        }
    }

    EndPoint *other_end = nullptr;
    if (first_point != nullptr) {
        assert(queue.size() == 1);
        queue.top()->nearest = nullptr;
        other_end = queue.top();
    } else {
        assert(queue.size() == 2);
        first_point = queue.top();
        first_point->nearest = nullptr;
        queue.pop();
        queue.top()->nearest = nullptr;
        other_end = queue.top();
    }

    auto walk = [&](EndPoint *start, ChainOrder &order) {
        order.clear();
        order.reserve(num_segments);
        for (EndPoint *ep = start; ep != nullptr; ep = partner(ep)->nearest) {
            const size_t idx = end_point_index(ep);
            order.emplace_back(idx >> 1, (idx & 1) == 1);
        }
    };
    auto walk_valid = [&](const ChainOrder &order) {
        if constexpr (ReverseCouldFail) {
            for (const auto &[segment, reversed] : order)
                if (reversed && !could_reverse(segment))
                    return false;
        }
        return true;
    };

    walk(first_point, out);
    if constexpr (ReverseCouldFail) {
        if (!walk_valid(out)) {
            bool fixed = false;
            if (start_near == nullptr) {
                walk(other_end, out);
                fixed = walk_valid(out);
            }
            if (!fixed) {
                // Nearest-entry ordering: an even end of every unvisited segment is always allowed.
                for (EndPoint &ep : end_points)
                    ep.chain_tag = 0;
                size_t cur = start_near != nullptr ? first_point_idx : 0;
                out.clear();
                out.emplace_back(cur >> 1, (cur & 1) == 1);
                end_points[cur].chain_tag = 1;
                for (size_t i = 1; i < num_segments; ++i) {
                    end_points[cur ^ 1].chain_tag = 1;
                    cur = chain_segments_closest_point(end_points, tree, could_reverse, cur ^ 1);
                    end_points[cur].chain_tag = 1;
                    out.emplace_back(cur >> 1, (cur & 1) == 1);
                }
            }
        }
    }
    assert(out.size() == num_segments);
    return out;
}

// ---------------------------------------------------------------------------
// Greedy chaining with chain flipping.

struct EndPoint2
{
    Vec2f64 point;
    EndPoint2 *nearest = nullptr;
    double priority = max_double;
    size_t queue_pos = npos;
    size_t chain_tag = 0;
    EndPoint2 *joined = nullptr;
};

struct Chain2
{
    double joint_length = 0;
    double joint_length_flipped = 0;
    EndPoint2 *end_a = nullptr;
    EndPoint2 *end_b = nullptr;
    size_t parent = 0;
};

class Chains
{
public:
    explicit Chains(size_t n) { m_chains.reserve(n + 1); m_chains.emplace_back(); }
    size_t next_id()
    {
        m_chains.emplace_back();
        ++m_last;
        m_chains.back().parent = m_last;
        return m_last;
    }
    size_t root(size_t id)
    {
        if (id == 0)
            return 0;
        size_t r = id;
        while (m_chains[r].parent != r)
            r = m_chains[r].parent;
        m_chains[id].parent = r;
        return r;
    }
    Chain2 &operator[](size_t id) { return m_chains[id]; }

private:
    size_t m_last = 0;
    std::vector<Chain2> m_chains;
};

ChainOrder chain_segments_greedy2_(const SegmentEndPointFn &end_point_fn, size_t num_segments, const Point *start_near)
{
    ChainOrder out;
    if (num_segments == 0)
        return out;
    if (num_segments == 1) {
        const bool reversed = start_near != nullptr && squared_distance(end_point_fn(0, false), *start_near) <
                                                           squared_distance(end_point_fn(0, true), *start_near);
        out.emplace_back(0, reversed);
        return out;
    }

    const size_t num_end_points = num_segments * 2;
    std::vector<EndPoint2> end_points(num_end_points);
    for (size_t i = 0; i < num_end_points; ++i)
        end_points[i].point = end_point_fn(i >> 1, (i & 1) == 0).cast<double>();
    auto tree = make_end_point_tree(end_points);
    Chains chains(num_segments);

    auto index_of = [&end_points](const EndPoint2 *ep) { return size_t(ep - end_points.data()); };
    auto partner = [&](EndPoint2 *ep) { return &end_points[index_of(ep) ^ 1]; };
    // Root chain id of the polyline an end point belongs to.
    auto chain_of = [&](EndPoint2 *ep) {
        const size_t tag = ep->chain_tag != 0 ? ep->chain_tag : partner(ep)->chain_tag;
        return chains.root(tag);
    };
    auto flip_cost = [&](size_t chain) {
        return chain == 0 ? 0. : chains[chain].joint_length_flipped - chains[chain].joint_length;
    };

    EndPoint2 *first_point = nullptr;
    size_t first_point_idx = npos;
    if (start_near != nullptr) {
        first_point_idx = closest_end_point(tree, *start_near, [](size_t) { return true; });
        first_point = &end_points[first_point_idx];
        first_point->priority = 0;
        first_point->chain_tag = chains.next_id();
        chains[first_point->chain_tag].end_a = first_point;
        chains[first_point->chain_tag].end_b = partner(first_point);
    }

    for (size_t i = 0; i < num_end_points; ++i) {
        if (i == first_point_idx)
            continue;
        EndPoint2 &ep = end_points[i];
        const size_t nearest = find_closest_point(tree, ep.point, [i, first_point_idx](size_t idx) {
            return idx != first_point_idx && (idx ^ 1) != i && idx != i;
        });
        ep.nearest = &end_points[nearest];
        ep.priority = (end_points[nearest].point - ep.point).norm();
    }

    auto queue = make_mutable_priority_queue<EndPoint2 *>(
        [](EndPoint2 *ep, size_t pos) { ep->queue_pos = pos; },
        [](const EndPoint2 *l, const EndPoint2 *r) { return l->priority < r->priority; });
    queue.reserve(num_end_points);
    for (EndPoint2 &ep : end_points)
        if (&ep != first_point)
            queue.push(&ep);

    auto remove_from_queue = [&](EndPoint2 *ep) {
        if (ep->queue_pos != npos)
            queue.remove(ep->queue_pos);
    };
    auto is_start_chain = [&](size_t chain) {
        return first_point != nullptr && chain != 0 &&
               (chains[chain].end_a == first_point || chains[chain].end_b == first_point);
    };

    auto update_end_point_in_queue = [&](EndPoint2 *e) {
        e->nearest = nullptr;
        if (e == first_point || (first_point != nullptr && e == partner(first_point) && e->chain_tag != 0)) {
            remove_from_queue(e);
            return;
        }
        const size_t e_idx = index_of(e);
        const size_t t = chain_of(e);
        const size_t q_idx = find_closest_point(tree, e->point, [&](size_t idx) {
            if ((idx ^ 1) == e_idx || idx == e_idx || idx == first_point_idx)
                return false;
            EndPoint2 *q = &end_points[idx];
            if (q->chain_tag != 0 && partner(q)->chain_tag != 0)
                return false;
            const size_t qc = chain_of(q);
            if (qc != 0 && qc == t)
                return false;
            if (q->chain_tag != 0 && is_start_chain(qc))
                return false;
            return true;
        });
        if (q_idx == npos) {
            remove_from_queue(e);
            return;
        }
        EndPoint2 *q = &end_points[q_idx];
        e->nearest = q;
        e->priority = (q->point - e->point).norm() + (e->chain_tag != 0 ? flip_cost(t) : 0.) +
                      (q->chain_tag != 0 ? flip_cost(chain_of(q)) : 0.);
        remove_from_queue(e);
        queue.push(e);
    };

    auto flip_chain = [&](size_t chain_id) {
        Chain2 &chain = chains[chain_id];
        EndPoint2 *prev = nullptr;
        EndPoint2 *cur = chain.end_a;
        for (;;) {
            EndPoint2 *p = partner(cur);
            EndPoint2 *next = p->joined;
            p->joined = prev;
            if (prev != nullptr)
                prev->joined = p;
            if (next == nullptr) {
                cur->joined = nullptr;
                break;
            }
            prev = cur;
            cur = next;
        }
        std::swap(chain.joint_length, chain.joint_length_flipped);
        std::swap(chain.end_a->chain_tag, partner(chain.end_a)->chain_tag);
        std::swap(chain.end_b->chain_tag, partner(chain.end_b)->chain_tag);
        chain.end_a = partner(chain.end_a);
        chain.end_b = partner(chain.end_b);
    };

    size_t joins_left = num_segments - 1;
    size_t budget = 16 * num_segments;
    while (joins_left > 0 && budget > 0 && !queue.empty()) {
        EndPoint2 *top = queue.top();
        EndPoint2 *m = top->nearest;
        bool stale = m == nullptr;
        size_t n_chain = 0, w_chain = 0;
        if (!stale) {
            stale = m->chain_tag != 0 && partner(m)->chain_tag != 0;
            n_chain = chain_of(top);
            w_chain = chain_of(m);
            if (!stale && n_chain != 0 && n_chain == w_chain)
                stale = true;
            if (!stale) {
                const double cost = (m->point - top->point).norm() + (top->chain_tag != 0 ? flip_cost(n_chain) : 0.) +
                                    (m->chain_tag != 0 ? flip_cost(w_chain) : 0.);
                if (std::abs(cost - top->priority) > SCALED_GEOMETRY_EPSILON.value())
                    stale = true;
            }
            if (!stale && first_point != nullptr &&
                ((top->chain_tag != 0 && is_start_chain(n_chain)) || (m->chain_tag != 0 && is_start_chain(w_chain))))
                stale = true;
        }
        if (stale) {
            update_end_point_in_queue(top);
        } else {
            queue.pop();
            remove_from_queue(m);
            top->nearest = nullptr;
            const bool top_was_tagged = top->chain_tag != 0;
            const bool m_was_tagged = m->chain_tag != 0;
            if (top_was_tagged)
                flip_chain(n_chain);
            if (m_was_tagged)
                flip_chain(w_chain);
            size_t id;
            if (n_chain == 0 && w_chain == 0)
                id = chains.next_id();
            else if (n_chain == 0)
                id = w_chain;
            else if (w_chain == 0)
                id = n_chain;
            else {
                id = std::min(n_chain, w_chain);
                chains[n_chain].parent = id;
                chains[w_chain].parent = id;
            }
            EndPoint2 *b = n_chain == 0 ? partner(top) : (chains[n_chain].end_a == top ? chains[n_chain].end_b : chains[n_chain].end_a);
            EndPoint2 *e = w_chain == 0 ? partner(m) : (chains[w_chain].end_a == m ? chains[w_chain].end_b : chains[w_chain].end_a);
            const double n_len = n_chain == 0 ? 0. : chains[n_chain].joint_length;
            const double n_len_flipped = n_chain == 0 ? 0. : chains[n_chain].joint_length_flipped;
            const double w_len = w_chain == 0 ? 0. : chains[w_chain].joint_length;
            const double w_len_flipped = w_chain == 0 ? 0. : chains[w_chain].joint_length_flipped;
            Chain2 &rec = chains[id];
            rec.joint_length = n_len + w_len + (m->point - top->point).norm();
            rec.joint_length_flipped = n_len_flipped + w_len_flipped + (partner(m)->point - partner(top)->point).norm();
            rec.end_a = b;
            rec.end_b = e;
            rec.parent = id;
            if (b != partner(top))
                remove_from_queue(partner(top));
            if (e != partner(m))
                remove_from_queue(partner(m));
            top->joined = m;
            m->joined = top;
            top->chain_tag = m->chain_tag = partner(top)->chain_tag = partner(m)->chain_tag = id;
            if (b != first_point)
                b->chain_tag = 0;
            if (e != first_point)
                e->chain_tag = 0;
            if (--joins_left == 0)
                break;
            update_end_point_in_queue(partner(b));
            update_end_point_in_queue(partner(e));
            if (top_was_tagged)
                update_end_point_in_queue(b);
            if (m_was_tagged)
                update_end_point_in_queue(e);
        }
        --budget;
    }

    EndPoint2 *start = first_point;
    if (start == nullptr) {
        // A free end of the chain: an end point joined to nothing whose polyline is in the chain.
        while (!queue.empty()) {
            EndPoint2 *ep = queue.top();
            queue.pop();
            if (ep->joined == nullptr) {
                start = ep;
                break;
            }
        }
        if (start == nullptr)
            for (EndPoint2 &ep : end_points)
                if (ep.joined == nullptr && (joins_left > 0 || partner(&ep)->joined != nullptr)) {
                    start = &ep;
                    break;
                }
    }
    std::vector<bool> visited(num_segments, false);
    out.reserve(num_segments);
    for (EndPoint2 *k = start; k != nullptr;) {
        const size_t idx = index_of(k);
        if (visited[idx >> 1])
            break;
        visited[idx >> 1] = true;
        out.emplace_back(idx >> 1, (idx & 1) == 1);
        k = partner(k)->joined;
    }
    if (out.size() < num_segments) {
        // The join budget ran out: append the rest by nearest entry so that every
        // polyline comes back exactly once.
        Vec2f64 last = out.empty() ? (start_near ? Vec2f64(start_near->cast<double>()) : end_points[0].point)
                                   : end_points[(out.back().first << 1) | (out.back().second ? 0 : 1)].point;
        while (out.size() < num_segments) {
            const size_t idx = find_closest_point(tree, last, [&visited](size_t i) { return !visited[i >> 1]; });
            visited[idx >> 1] = true;
            out.emplace_back(idx >> 1, (idx & 1) == 1);
            last = end_points[idx ^ 1].point;
        }
    }
    return out;
}

// Reassembles three spans of `src` into `dst`: span order, per span reversed
// (written last edge first) and flipped (every edge's direction swapped).
void do_crossover(const std::vector<FlipEdge> &src, std::vector<FlipEdge> &dst, const std::pair<size_t, size_t> span[3],
                  const bool reversed[3], const bool flipped[3])
{
    dst.clear();
    for (int s = 0; s < 3; ++s) {
        const auto [a, b] = span[s];
        auto emit = [&](size_t i) {
            FlipEdge e = src[i];
            if (reversed[s] != flipped[s])
                e.flip();
            dst.push_back(e);
        };
        if (reversed[s])
            for (size_t i = b; i-- > a;)
                emit(i);
        else
            for (size_t i = a; i < b; ++i)
                emit(i);
    }
}

} // namespace

ChainOrder chain_segments_greedy(const SegmentEndPointFn &end_point, size_t num_segments, const Point *start_near)
{
    return chain_segments_greedy_constrained_reversals_<false>(end_point, [](size_t) { return true; }, num_segments,
                                                               start_near);
}

ChainOrder chain_segments_greedy_constrained_reversals(const SegmentEndPointFn &end_point,
                                                       const CouldReverseFn &could_reverse, size_t num_segments,
                                                       const Point *start_near)
{
    return chain_segments_greedy_constrained_reversals_<true>(end_point, could_reverse, num_segments, start_near);
}

std::vector<size_t> chain_points(const Points &points, const Point *start_near)
{
    const ChainOrder order = chain_segments_greedy(
        [&points](size_t idx, bool) -> const Point & { return points[idx]; }, points.size(), start_near);
    std::vector<size_t> out;
    out.reserve(order.size());
    for (const auto &[idx, reversed] : order)
        out.push_back(idx);
    return out;
}

std::vector<size_t> chain_expolygons(const ExPolygons &expolygons)
{
    Points centers;
    centers.reserve(expolygons.size());
    for (const ExPolygon &expoly : expolygons)
        centers.push_back(get_extents(expoly).center());
    return chain_points(centers);
}

std::vector<ClipperLib::PolyNode *> chain_clipper_polynodes(const Points &points,
                                                            const std::vector<ClipperLib::PolyNode *> &items)
{
    std::vector<ClipperLib::PolyNode *> out;
    out.reserve(items.size());
    for (size_t idx : chain_points(points))
        out.push_back(items[idx]);
    return out;
}

ChainOrder chain_segments_greedy2(const SegmentEndPointFn &end_point, size_t num_segments, const Point *start_near)
{
    return chain_segments_greedy2_(end_point, num_segments, start_near);
}

void reorder_by_two_exchanges_with_segment_flipping(std::vector<FlipEdge> &edges)
{
    const size_t n = edges.size();
    if (n < 2)
        return;
    std::vector<double> forward(n, 0.), flipped(n, 0.);
    std::vector<std::pair<double, size_t>> joints;
    std::vector<bool> tried(n, false);
    std::vector<FlipEdge> scratch;
    scratch.reserve(n);

    const size_t max_iterations = std::min<size_t>(n, 100);
    for (size_t iter = 0; iter < max_iterations; ++iter) {
        joints.clear();
        for (size_t i = 1; i < n; ++i) {
            const double len = (edges[i].from - edges[i - 1].to).norm();
            forward[i] = forward[i - 1] + len;
            flipped[i] = flipped[i - 1] + (edges[i].to - edges[i - 1].from).norm();
            joints.emplace_back(len, i);
        }
        std::stable_sort(joints.begin(), joints.end(), [](const auto &l, const auto &r) { return l.first > r.first; });
        std::fill(tried.begin(), tried.end(), false);
        const double total = forward[n - 1];

        // Span [a, b) with its flags: joint sum inside, entry and exit points.
        auto span_sum = [&](size_t a, size_t b, bool flip) {
            return flip ? flipped[b - 1] - flipped[a] : forward[b - 1] - forward[a];
        };
        auto span_entry = [&](size_t a, size_t b, bool rev, bool flip) -> const Vec2f64 & {
            const FlipEdge &e = rev ? edges[b - 1] : edges[a];
            return (rev != flip) ? e.to : e.from;
        };
        auto span_exit = [&](size_t a, size_t b, bool rev, bool flip) -> const Vec2f64 & {
            const FlipEdge &e = rev ? edges[a] : edges[b - 1];
            return (rev != flip) ? e.from : e.to;
        };

        bool improved = false;
        for (const auto &[c_len, c] : joints) {
            tried[c] = true;
            double best = total;
            std::pair<size_t, size_t> best_span[3];
            bool best_rev[3] = {}, best_flip[3] = {};
            bool have_best = false;
            for (size_t j = 1; j < n; ++j) {
                if (tried[j])
                    continue;
                const size_t lo = std::min(c, j), hi = std::max(c, j);
                const std::pair<size_t, size_t> A{0, lo}, B{lo, hi}, C{hi, n};
                const std::pair<size_t, size_t> orders[3][3] = {{A, B, C}, {A, C, B}, {B, A, C}};
                double local_best = total;
                int local_k = -1, local_order = -1;
                for (int k = 0; k < 64; ++k)
                    for (int o = 0; o < 3; ++o) {
                        const auto *sp = orders[o];
                        bool rev[3], flip[3];
                        bool invalid = false;
                        double cost = 0.;
                        for (int s = 0; s < 3; ++s) {
                            rev[s] = (k >> (2 * s)) & 1;
                            flip[s] = (k >> (2 * s + 1)) & 1;
                            if (rev[s] && sp[s].second - sp[s].first == 1)
                                invalid = true;
                        }
                        if (invalid)
                            continue;
                        for (int s = 0; s < 3; ++s)
                            cost += span_sum(sp[s].first, sp[s].second, flip[s]);
                        for (int s = 0; s < 2; ++s)
                            cost += (span_entry(sp[s + 1].first, sp[s + 1].second, rev[s + 1], flip[s + 1]) -
                                     span_exit(sp[s].first, sp[s].second, rev[s], flip[s]))
                                        .norm();
                        if (cost < local_best) {
                            local_best = cost;
                            local_k = k;
                            local_order = o;
                        }
                    }
                if (local_k >= 0 && local_best < best) {
                    best = local_best;
                    have_best = true;
                    for (int s = 0; s < 3; ++s) {
                        best_span[s] = orders[local_order][s];
                        best_rev[s] = (local_k >> (2 * s)) & 1;
                        best_flip[s] = (local_k >> (2 * s + 1)) & 1;
                    }
                }
            }
            if (have_best && best < total) {
                do_crossover(edges, scratch, best_span, best_rev, best_flip);
                edges.swap(scratch);
                improved = true;
                break;
            }
        }
        if (!improved)
            break;
    }
}

Polylines chain_polylines(Polylines &&polylines, const Point *start_near)
{
    Polylines out;
    if (polylines.empty())
        return out;
    if (polylines.size() == 1) {
        out.emplace_back(std::move(polylines.front()));
        if (start_near != nullptr && squared_distance(out.front().last_point(), *start_near) <
                                         squared_distance(out.front().first_point(), *start_near))
            out.front().reverse();
        return out;
    }
    const ChainOrder order = chain_segments_greedy2_(
        [&polylines](size_t idx, bool first) -> const Point & {
            return first ? polylines[idx].first_point() : polylines[idx].last_point();
        },
        polylines.size(), start_near);
    out.reserve(order.size());
    for (const auto &[idx, reversed] : order) {
        out.emplace_back(std::move(polylines[idx]));
        if (reversed)
            out.back().reverse();
    }
    if (start_near == nullptr && out.size() >= 2) {
        std::vector<FlipEdge> edges;
        edges.reserve(out.size());
        for (size_t i = 0; i < out.size(); ++i)
            edges.push_back(FlipEdge{out[i].first_point().cast<double>(), out[i].last_point().cast<double>(), i});
        reorder_by_two_exchanges_with_segment_flipping(edges);
        Polylines improved;
        improved.reserve(out.size());
        for (const FlipEdge &e : edges) {
            improved.emplace_back(std::move(out[e.source]));
            const Point &first = improved.back().first_point();
            if (e.to.x() == double(first.x()) && e.to.y() == double(first.y()))
                improved.back().reverse();
        }
        out = std::move(improved);
    }
    return out;
}

} // namespace Kerfa

