// Painted leaves as meshes: plain (one face per leaf) and strict, where a
// leaf is split further wherever a neighbour is split more finely along a
// shared edge, so the output has no T-joints.

#include "core/model/TriangleSelector.hpp"

namespace Kerfa {

indexed_triangle_set TriangleSelector::get_facets(EnforcerBlockerType state) const
{
    indexed_triangle_set out;
    std::vector<int> vertex_map(m_vertices.size(), -1);
    for (const Triangle &tr : m_triangles) {
        if (!tr.valid || tr.is_split() || tr.state != state)
            continue;
        stl_triangle_vertex_indices face;
        for (int i = 0; i < 3; ++i) {
            const int v = tr.vertex_indices[i];
            if (vertex_map[v] == -1) {
                vertex_map[v] = int(out.vertices.size());
                out.vertices.emplace_back(m_vertices[v].position);
            }
            face[i] = vertex_map[v];
        }
        out.indices.push_back(face);
    }
    return out;
}

void TriangleSelector::get_facets(std::vector<indexed_triangle_set> &out) const
{
    out.clear();
    out.reserve(EnforcerBlockerStateCount);
    for (size_t k = 0; k < EnforcerBlockerStateCount; ++k)
        out.push_back(get_facets(EnforcerBlockerType(k)));
}

indexed_triangle_set TriangleSelector::get_facets_strict(EnforcerBlockerType state) const
{
    indexed_triangle_set out;
    std::vector<int> vertex_map(m_vertices.size(), -1);
    for (size_t v = 0; v < m_vertices.size(); ++v)
        if (m_vertices[v].ref_count > 0) {
            vertex_map[v] = int(out.vertices.size());
            out.vertices.emplace_back(m_vertices[v].position);
        }

    std::vector<Vec3i> faces;
    for (int i = 0; i < m_orig_triangle_count; ++i)
        get_facets_strict_recursive(m_triangles[i], m_neighbors[i], state, faces);

    out.indices.reserve(faces.size());
    for (const Vec3i &f : faces)
        out.indices.emplace_back(vertex_map[f[0]], vertex_map[f[1]], vertex_map[f[2]]);
    return out;
}

void TriangleSelector::get_facets_strict_recursive(const Triangle &tr, const Vec3i &neighbors,
                                                   EnforcerBlockerType state, std::vector<Vec3i> &out) const
{
    if (tr.is_split()) {
        for (int c = 0; c <= tr.split_sides; ++c)
            get_facets_strict_recursive(m_triangles[tr.children[c]], child_neighbors(tr, neighbors, c), state, out);
    } else if (tr.state == state)
        get_facets_split_by_tjoints(Vec3i(tr.vertex_indices[0], tr.vertex_indices[1], tr.vertex_indices[2]),
                                    neighbors, out);
}

void TriangleSelector::get_facets_split_by_tjoints(const Vec3i &V, const Vec3i &N, std::vector<Vec3i> &out) const
{
    using P = Partition;
    const Vec3i mid(triangle_midpoint(N[0], V[1], V[0]), triangle_midpoint(N[1], V[2], V[1]),
                    triangle_midpoint(N[2], V[0], V[2]));
    // The neighbour's half of edge k; its copy of the edge starts at V[k + 1].
    auto NC = [&](int k, P part) { return neighbor_child(N[k % 3], V[(k + 1) % 3], V[k % 3], part); };
    auto v = [&](int k) { return V[k % 3]; };
    auto m = [&](int k) { return mid[k % 3]; };
    auto n = [&](int k) { return N[k % 3]; };
    const int count = int(mid[0] != -1) + int(mid[1] != -1) + int(mid[2] != -1);

    switch (count) {
    case 0: out.push_back(V); break;
    case 1: {
        const int k = mid[0] != -1 ? 0 : mid[1] != -1 ? 1 : 2;
        get_facets_split_by_tjoints({v(k + 2), v(k), m(k)}, {n(k + 2), NC(k, P::Second), -1}, out);
        get_facets_split_by_tjoints({m(k), v(k + 1), v(k + 2)}, {NC(k, P::First), n(k + 1), -1}, out);
        break;
    }
    case 2: {
        const int u = mid[0] == -1 ? 0 : mid[1] == -1 ? 1 : 2;
        const int a = u + 2, b = u + 1;
        get_facets_split_by_tjoints({v(a), m(a), m(b)}, {NC(a, P::Second), -1, NC(b, P::First)}, out);
        get_facets_split_by_tjoints({m(a), v(u), m(b)}, {NC(a, P::First), -1, -1}, out);
        get_facets_split_by_tjoints({v(u), v(b), m(b)}, {n(u), NC(b, P::Second), -1}, out);
        break;
    }
    default:
        get_facets_split_by_tjoints({V[0], mid[0], mid[2]}, {NC(0, P::Second), -1, NC(2, P::First)}, out);
        get_facets_split_by_tjoints({mid[0], V[1], mid[1]}, {NC(0, P::First), NC(1, P::Second), -1}, out);
        get_facets_split_by_tjoints({mid[1], V[2], mid[2]}, {NC(1, P::First), NC(2, P::Second), -1}, out);
        out.emplace_back(mid[0], mid[1], mid[2]);
        break;
    }
}

} // namespace Kerfa
