// The selector's trees: construction, the split rule and child layout, the
// edge walks that let neighbouring trees share midpoints, undividing, merging
// and compaction.

#include "core/model/TriangleSelector.hpp"

#include "core/mesh/TriangleMesh.hpp"

#include <bit>
#include <cstring>

namespace Kerfa {

namespace {

// Where the edge of t that starts at vertexi lies among t's children: split
// there (first/second halves and their midpoint) or wholly inside `first`.
struct EdgeStep
{
    bool split;
    int first;
    int second;
    int midpoint;
};

EdgeStep edge_step(const std::vector<TriangleSelector::Triangle> &triangles, const TriangleSelector::Triangle &t,
                   int vertexi)
{
    const int k = vertexi == t.vertex_indices[0] ? 0 : vertexi == t.vertex_indices[1] ? 1 : 2;
    const auto &ch = t.children;
    auto vertex_of = [&](int child, int corner) { return triangles[ch[child]].vertex_indices[corner]; };
    if (t.split_sides == 3) {
        switch (k) {
        case 0: return {true, ch[0], ch[1], vertex_of(0, 1)};
        case 1: return {true, ch[1], ch[2], vertex_of(1, 2)};
        default: return {true, ch[2], ch[0], vertex_of(2, 2)};
        }
    }
    const int rel = (k - t.special_side % 3 + 3) % 3;
    if (t.split_sides == 1) {
        switch (rel) {
        case 1: return {true, ch[0], ch[1], vertex_of(0, 2)};
        case 0: return {false, ch[0], -1, -1};
        default: return {false, ch[1], -1, -1};
        }
    }
    switch (rel) {
    case 1: return {false, ch[2], -1, -1};
    case 0: return {true, ch[0], ch[1], vertex_of(0, 1)};
    default: return {true, ch[2], ch[0], vertex_of(1, 2)};
    }
}

} // namespace

TriangleSelector::TriangleSelector(const TriangleMesh &mesh, float /*edge_limit*/)
    : m_mesh(mesh), m_neighbors(its_face_neighbors(mesh.its)), m_face_normals(its_face_normals(mesh.its))
{
    reset();
}

TriangleSelector::~TriangleSelector() = default;

void TriangleSelector::set_cursor(std::unique_ptr<Cursor> cursor) { m_cursor = std::move(cursor); }

void TriangleSelector::reset()
{
    m_vertices.clear();
    m_triangles.clear();
    m_invalid_triangles = 0;
    m_free_triangles_head = -1;
    m_free_vertices_head = -1;
    const indexed_triangle_set &its = m_mesh.its;
    m_vertices.reserve(its.vertices.size());
    m_triangles.reserve(its.indices.size());
    for (const stl_vertex &v : its.vertices)
        m_vertices.emplace_back(Vec3f(v.x(), v.y(), v.z()));
    for (size_t i = 0; i < its.indices.size(); ++i) {
        const stl_triangle_vertex_indices &f = its.indices[i];
        push_triangle(f[0], f[1], f[2], int(i), EnforcerBlockerType::NONE);
    }
    m_orig_vertex_count = int(m_vertices.size());
    m_orig_triangle_count = int(m_triangles.size());
}

int TriangleSelector::push_triangle(int a, int b, int c, int source_triangle, EnforcerBlockerType state)
{
    for (int v : {a, b, c})
        ++m_vertices[v].ref_count;
    if (m_free_triangles_head != -1) {
        const int idx = m_free_triangles_head;
        m_free_triangles_head = m_triangles[idx].children[0];
        --m_invalid_triangles;
        m_triangles[idx] = Triangle(a, b, c, source_triangle, state);
        return idx;
    }
    m_triangles.emplace_back(a, b, c, source_triangle, state);
    return int(m_triangles.size()) - 1;
}

void TriangleSelector::push_free_vertex(int vertex_idx)
{
    Vertex &v = m_vertices[vertex_idx];
    std::memcpy(v.position.data(), &m_free_vertices_head, sizeof(int));
    m_free_vertices_head = vertex_idx;
}

int TriangleSelector::pop_free_vertex()
{
    const int idx = m_free_vertices_head;
    std::memcpy(&m_free_vertices_head, m_vertices[idx].position.data(), sizeof(int));
    return idx;
}

void TriangleSelector::split_triangle(int facet_idx, const Vec3i &neighbors)
{
    Triangle &tr = m_triangles[facet_idx];
    if (tr.is_split())
        return;

    std::array<Vec3f, 3> pts;
    for (int i = 0; i < 3; ++i)
        pts[i] = m_vertices[tr.vertex_indices[i]].position;
    // Under non-uniform scaling lengths are measured in world space.
    if (m_cursor && !m_cursor->uniform_scaling)
        for (Vec3f &p : pts)
            p = m_cursor->trafo * p;

    const std::array<float, 3> sides{(pts[2] - pts[1]).squaredNorm(), (pts[0] - pts[2]).squaredNorm(),
                                     (pts[1] - pts[0]).squaredNorm()};
    int num_split = 0;
    int split_side = 0;
    int unsplit_side = 0;
    for (int i = 0; i < 3; ++i) {
        if (double(sides[i]) > double(m_edge_limit_sqr)) {
            ++num_split;
            split_side = i;
        } else
            unsplit_side = i;
    }
    if (num_split == 0) {
        tr.set_division(0, 0);
        return;
    }
    tr.set_division(num_split, num_split == 1 ? split_side : num_split == 2 ? unsplit_side : 0);
    perform_split(facet_idx, neighbors, tr.state);
}

void TriangleSelector::perform_split(int facet_idx, const Vec3i &neighbors, EnforcerBlockerType state)
{
    const int sides = m_triangles[facet_idx].split_sides;
    const size_t needed = m_triangles.size() + size_t(sides) + 1;
    if (m_triangles.capacity() < needed)
        m_triangles.reserve(std::bit_ceil(needed));

    const Triangle tr = m_triangles[facet_idx];
    const int s = sides == 3 ? 0 : tr.special_side % 3;
    const int A = tr.vertex_indices[s];
    const int B = tr.vertex_indices[(s + 1) % 3];
    const int C = tr.vertex_indices[(s + 2) % 3];
    const int source = tr.source_triangle;
    auto N = [&](int k) { return neighbors[(s + k) % 3]; };

    std::array<int, 4> children{-1, -1, -1, -1};
    if (sides == 1) {
        const int m = triangle_midpoint_or_allocate(N(1), C, B);
        children[0] = push_triangle(A, B, m, source, state);
        children[1] = push_triangle(m, C, A, source, state);
    } else if (sides == 2) {
        const int ma = triangle_midpoint_or_allocate(N(0), B, A);
        const int mc = triangle_midpoint_or_allocate(N(2), A, C);
        children[0] = push_triangle(A, ma, mc, source, state);
        children[1] = push_triangle(ma, B, mc, source, state);
        children[2] = push_triangle(B, C, mc, source, state);
    } else if (sides == 3) {
        const int m0 = triangle_midpoint_or_allocate(neighbors[0], B, A);
        const int m1 = triangle_midpoint_or_allocate(neighbors[1], C, B);
        const int m2 = triangle_midpoint_or_allocate(neighbors[2], A, C);
        children[0] = push_triangle(A, m0, m2, source, state);
        children[1] = push_triangle(m0, B, m1, source, state);
        children[2] = push_triangle(m1, C, m2, source, state);
        children[3] = push_triangle(m0, m1, m2, source, state);
    }
    m_triangles[facet_idx].children = children;
    // A fill mark belongs to the area: the pieces of a marked leaf stay marked.
    for (int i = 0; i <= sides; ++i)
        m_triangles[children[i]].seed_fill_selected = tr.seed_fill_selected;
}

int TriangleSelector::triangle_midpoint_or_allocate(int itriangle, int vertexi, int vertexj)
{
    const int mid = triangle_midpoint(itriangle, vertexi, vertexj);
    if (mid != -1)
        return mid;
    const Vec3f pos = (m_vertices[vertexi].position + m_vertices[vertexj].position) * 0.5f;
    if (m_free_vertices_head != -1) {
        const int idx = pop_free_vertex();
        m_vertices[idx].position = pos;
        m_vertices[idx].ref_count = 0;
        return idx;
    }
    m_vertices.emplace_back(pos);
    return int(m_vertices.size()) - 1;
}

// Edge walks ----------------------------------------------------------------

int TriangleSelector::triangle_midpoint(const Triangle &tr, int vertexi, int /*vertexj*/) const
{
    const Triangle *t = &tr;
    for (;;) {
        if (!t->is_split())
            return -1;
        const EdgeStep step = edge_step(m_triangles, *t, vertexi);
        if (step.split)
            return step.midpoint;
        t = &m_triangles[step.first];
    }
}

int TriangleSelector::triangle_midpoint(int itriangle, int vertexi, int vertexj) const
{
    return itriangle == -1 ? -1 : triangle_midpoint(m_triangles[itriangle], vertexi, vertexj);
}

std::pair<int, int> TriangleSelector::triangle_subtriangles(const Triangle &tr, int vertexi, int /*vertexj*/) const
{
    if (!tr.is_split())
        return {-1, -1};
    const EdgeStep step = edge_step(m_triangles, tr, vertexi);
    return {step.first, step.second};
}

std::pair<int, int> TriangleSelector::triangle_subtriangles(int itriangle, int vertexi, int vertexj) const
{
    return itriangle == -1 ? std::pair<int, int>{-1, -1} : triangle_subtriangles(m_triangles[itriangle], vertexi, vertexj);
}

int TriangleSelector::neighbor_child(const Triangle &tr, int vertexi, int /*vertexj*/, Partition partition) const
{
    const Triangle *t = &tr;
    for (;;) {
        if (!t->is_split())
            return -1;
        const EdgeStep step = edge_step(m_triangles, *t, vertexi);
        if (step.split)
            return partition == Partition::First ? step.first : step.second;
        t = &m_triangles[step.first];
    }
}

int TriangleSelector::neighbor_child(int itriangle, int vertexi, int vertexj, Partition partition) const
{
    return itriangle == -1 ? -1 : neighbor_child(m_triangles[itriangle], vertexi, vertexj, partition);
}

// Undividing, merging, compaction --------------------------------------------

void TriangleSelector::undivide_triangle(int facet_idx)
{
    Triangle &tr = m_triangles[facet_idx];
    if (!tr.is_split())
        return;
    // The merged leaf is marked exactly when all it covers was.
    bool all_marked = true;
    for (int i = 0; i <= tr.split_sides; ++i) {
        const int child_idx = tr.children[i];
        undivide_triangle(child_idx);
        Triangle &child = m_triangles[child_idx];
        all_marked = all_marked && child.seed_fill_selected;
        for (int v : child.vertex_indices)
            if (--m_vertices[v].ref_count == 0)
                push_free_vertex(v);
        child.valid = false;
        child.children[0] = m_free_triangles_head;
        m_free_triangles_head = child_idx;
        ++m_invalid_triangles;
    }
    tr.set_division(0, 0);
    tr.seed_fill_selected = all_marked;
}

void TriangleSelector::remove_useless_children(int facet_idx)
{
    Triangle &tr = m_triangles[facet_idx];
    if (!tr.is_split())
        return;
    const int n = tr.split_sides + 1;
    for (int i = 0; i < n; ++i)
        if (m_triangles[tr.children[i]].is_split())
            remove_useless_children(tr.children[i]);

    const EnforcerBlockerType first = m_triangles[tr.children[0]].state;
    for (int i = 0; i < n; ++i) {
        const Triangle &child = m_triangles[tr.children[i]];
        if (child.is_split() || child.state != first)
            return;
    }
    undivide_triangle(facet_idx);
    m_triangles[facet_idx].state = first;
}

void TriangleSelector::set_facet(int facet_idx, EnforcerBlockerType state)
{
    undivide_triangle(facet_idx);
    m_triangles[facet_idx].state = state;
}

void TriangleSelector::garbage_collect()
{
    std::vector<int> new_triangle_idx(m_triangles.size(), -1);
    int next = m_orig_triangle_count;
    for (size_t i = 0; i < m_triangles.size(); ++i)
        if (int(i) < m_orig_triangle_count)
            new_triangle_idx[i] = int(i);
        else if (m_triangles[i].valid)
            new_triangle_idx[i] = next++;

    std::vector<int> new_vertex_idx(m_vertices.size(), -1);
    int next_vertex = m_orig_vertex_count;
    for (size_t i = 0; i < m_vertices.size(); ++i)
        if (int(i) < m_orig_vertex_count)
            new_vertex_idx[i] = int(i);
        else if (m_vertices[i].ref_count != 0)
            new_vertex_idx[i] = next_vertex++;

    size_t kept = 0;
    for (size_t i = 0; i < m_triangles.size(); ++i)
        if (new_triangle_idx[i] != -1)
            m_triangles[kept++] = m_triangles[i];
    m_triangles.erase(m_triangles.begin() + std::ptrdiff_t(kept), m_triangles.end());
    kept = 0;
    for (size_t i = 0; i < m_vertices.size(); ++i)
        if (new_vertex_idx[i] != -1)
            m_vertices[kept++] = m_vertices[i];
    m_vertices.erase(m_vertices.begin() + std::ptrdiff_t(kept), m_vertices.end());

    for (Triangle &tr : m_triangles) {
        if (tr.is_split())
            for (int i = 0; i <= tr.split_sides; ++i)
                tr.children[i] = new_triangle_idx[tr.children[i]];
        for (int &v : tr.vertex_indices)
            if (v >= m_orig_vertex_count)
                v = new_vertex_idx[v];
    }
    m_invalid_triangles = 0;
    m_free_triangles_head = -1;
    m_free_vertices_head = -1;
}

// Queries ----------------------------------------------------------------------

bool TriangleSelector::has_facets(EnforcerBlockerType state) const
{
    for (const Triangle &tr : m_triangles)
        if (tr.valid && !tr.is_split() && tr.state == state)
            return true;
    return false;
}

int TriangleSelector::num_facets(EnforcerBlockerType state) const
{
    int count = 0;
    for (const Triangle &tr : m_triangles)
        if (tr.valid && !tr.is_split() && tr.state == state)
            ++count;
    return count;
}

} // namespace Kerfa
