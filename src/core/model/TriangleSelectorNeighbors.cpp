// Neighbours of children derived from their parent's, leaves and leaf edges
// along an edge, and the leaf under a point.

#include "core/model/TriangleSelector.hpp"

namespace Kerfa {

Vec3i TriangleSelector::child_neighbors(const Triangle &tr, const Vec3i &neighbors, int child_idx) const
{
    using P = Partition;
    const int s = tr.split_sides == 3 ? 0 : tr.special_side % 3;
    auto vtx = [&](int k) { return tr.vertex_indices[(s + k) % 3]; };
    auto N = [&](int k) { return neighbors[(s + k) % 3]; };
    // Half of neighbour k's copy of the edge, seen from where that copy starts.
    auto NC = [&](int k, int start, P part) { return neighbor_child(N(k), start, -1, part); };
    auto child = [&](int i) { return tr.children[i]; };
    const int A = vtx(0), B = vtx(1), C = vtx(2);

    switch (tr.split_sides) {
    case 1:
        switch (child_idx) {
        case 0: return {N(0), NC(1, C, P::Second), child(1)};
        default: return {NC(1, C, P::First), N(2), child(0)};
        }
    case 2:
        switch (child_idx) {
        case 0: return {NC(0, B, P::Second), child(1), NC(2, A, P::First)};
        case 1: return {NC(0, B, P::First), child(2), child(0)};
        default: return {N(1), NC(2, A, P::Second), child(1)};
        }
    case 3:
        switch (child_idx) {
        case 0: return {NC(0, B, P::Second), child(3), NC(2, A, P::First)};
        case 1: return {NC(0, B, P::First), NC(1, C, P::Second), child(3)};
        case 2: return {NC(1, C, P::First), NC(2, A, P::Second), child(3)};
        default: return {child(1), child(2), child(0)};
        }
    default: return {-1, -1, -1};
    }
}

Vec3i TriangleSelector::child_neighbors_propagated(const Triangle &tr, const Vec3i &neighbors_propagated,
                                                   int child_idx, const Vec3i &child_neighbors) const
{
    const int s = tr.split_sides == 3 ? 0 : tr.special_side % 3;
    auto NP = [&](int k) { return neighbors_propagated[(s + k) % 3]; };
    Vec3i out = child_neighbors;
    auto fill = [&](int edge, int parent_edge) {
        if (out[edge] == -1)
            out[edge] = NP(parent_edge);
    };
    switch (tr.split_sides) {
    case 1:
        if (child_idx == 0) {
            fill(0, 0);
            fill(1, 1);
        } else {
            fill(0, 1);
            fill(1, 2);
        }
        break;
    case 2:
        if (child_idx == 0) {
            fill(0, 0);
            fill(2, 2);
        } else if (child_idx == 1)
            fill(0, 0);
        else {
            fill(0, 1);
            fill(1, 2);
        }
        break;
    case 3:
        // s is 0 here, so NP(k) is the parent's edge k.
        if (child_idx == 0) {
            fill(0, 0);
            fill(2, 2);
        } else if (child_idx == 1) {
            fill(0, 0);
            fill(1, 1);
        } else if (child_idx == 2) {
            fill(0, 1);
            fill(1, 2);
        }
        break;
    default: break;
    }
    return out;
}

std::pair<std::vector<Vec3i>, std::vector<Vec3i>> TriangleSelector::precompute_all_neighbors() const
{
    std::vector<Vec3i> neighbors(m_triangles.size(), Vec3i(-1, -1, -1));
    std::vector<Vec3i> propagated(m_triangles.size(), Vec3i(-1, -1, -1));
    for (int i = 0; i < m_orig_triangle_count; ++i) {
        neighbors[i] = m_neighbors[i];
        propagated[i] = m_neighbors[i];
        if (m_triangles[i].is_split())
            precompute_all_neighbors_recursive(i, m_neighbors[i], m_neighbors[i], neighbors, propagated);
    }
    return {std::move(neighbors), std::move(propagated)};
}

void TriangleSelector::precompute_all_neighbors_recursive(int facet_idx, const Vec3i &neighbors,
                                                          const Vec3i &neighbors_propagated,
                                                          std::vector<Vec3i> &neighbors_out,
                                                          std::vector<Vec3i> &neighbors_propagated_out) const
{
    const Triangle &tr = m_triangles[facet_idx];
    if (!tr.valid)
        return;
    neighbors_out[facet_idx] = neighbors;
    neighbors_propagated_out[facet_idx] = neighbors_propagated;
    if (!tr.is_split())
        return;
    for (int c = 0; c <= tr.split_sides; ++c) {
        const Vec3i cn = child_neighbors(tr, neighbors, c);
        const Vec3i cnp = child_neighbors_propagated(tr, neighbors_propagated, c, cn);
        precompute_all_neighbors_recursive(tr.children[c], cn, cnp, neighbors_out, neighbors_propagated_out);
    }
}

void TriangleSelector::append_touching_subtriangles(int itriangle, int vertexi, int vertexj,
                                                    std::vector<int> &out) const
{
    if (itriangle == -1)
        return;
    const auto [first, second] = triangle_subtriangles(itriangle, vertexi, vertexj);
    const int mid = triangle_midpoint(itriangle, vertexi, vertexj);
    auto visit = [&](int sub, int from, int to) {
        if (sub == -1)
            return;
        if (!m_triangles[sub].is_split())
            out.push_back(sub);
        else
            append_touching_subtriangles(sub, from, to, out);
    };
    visit(first, vertexi, mid == -1 ? vertexj : mid);
    visit(second, mid == -1 ? vertexi : mid, vertexj);
}

void TriangleSelector::append_touching_edges(int itriangle, int vertexi, int vertexj, std::vector<Vec2i> &out) const
{
    if (itriangle == -1)
        return;
    const auto [first, second] = triangle_subtriangles(itriangle, vertexi, vertexj);
    // The midpoint of this level only: a deeper one would cut the piece of a
    // child holding the whole edge short.
    const int mid = second == -1 ? -1 : triangle_midpoint(itriangle, vertexi, vertexj);
    auto visit = [&](int sub, int from, int to) {
        if (sub == -1)
            return;
        const Triangle &t = m_triangles[sub];
        if (t.is_split())
            append_touching_edges(sub, from, to, out);
        else if (!t.seed_fill_selected)
            out.emplace_back(from, to);
    };
    visit(first, vertexi, mid == -1 ? vertexj : mid);
    visit(second, mid, vertexj);
}

namespace {

// Barycentric containment, bounds included; the point is not projected.
bool point_in_triangle(const Vec3f &hit, const Vec3f &p0, const Vec3f &p1, const Vec3f &p2)
{
    const Vec3f e1 = p1 - p0;
    const Vec3f e2 = p2 - p0;
    const Vec3f d = hit - p0;
    const float d11 = e1.dot(e1), d12 = e1.dot(e2), d22 = e2.dot(e2);
    const float d1 = e1.dot(d), d2 = e2.dot(d);
    const float den = d11 * d22 - d12 * d12;
    const float w1 = (d22 * d1 - d12 * d2) / den;
    const float w2 = (d11 * d2 - d12 * d1) / den;
    const float w0 = 1.f - w1 - w2;
    auto unit = [](float w) { return w >= 0.f && w <= 1.f; };
    return unit(w0) && unit(w1) && unit(w2);
}

} // namespace

int TriangleSelector::select_unsplit_triangle(const Vec3f &hit, int facet_idx, const Vec3i &neighbors) const
{
    const Triangle &tr = m_triangles[facet_idx];
    if (!tr.valid)
        return -1;
    auto contains = [&](const Triangle &t) {
        return point_in_triangle(hit, m_vertices[t.vertex_indices[0]].position,
                                 m_vertices[t.vertex_indices[1]].position, m_vertices[t.vertex_indices[2]].position);
    };
    if (!tr.is_split())
        return contains(tr) ? facet_idx : -1;
    for (int c = 0; c <= tr.split_sides; ++c)
        if (contains(m_triangles[tr.children[c]]))
            return select_unsplit_triangle(hit, tr.children[c], child_neighbors(tr, neighbors, c));
    return -1;
}

int TriangleSelector::select_unsplit_triangle(const Vec3f &hit, int facet_idx) const
{
    if (!m_triangles[facet_idx].valid)
        return -1;
    // Only roots have stored neighbours.
    const Vec3i neighbors = size_t(facet_idx) < m_neighbors.size() ? m_neighbors[facet_idx] : Vec3i(-1, -1, -1);
    return select_unsplit_triangle(hit, facet_idx, neighbors);
}

} // namespace Kerfa
