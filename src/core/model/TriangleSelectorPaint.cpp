// Painting under a brush, the two flood fills that mark a connected area,
// applying their marks and the outline of the marked area.

#include "core/model/TriangleSelector.hpp"

#include "core/model/TriangleSelectorCursors.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

namespace Kerfa {

namespace {

// Whether a facet counts as facing down enough to be painted: its normal in
// world orientation points below -cos(angle). An angle of 0 takes every facet.
class DownFacing
{
public:
    DownFacing(const Transform3d &volume_trafo, float highlight_angle_deg)
        : m_normal_matrix(Matrix3d(volume_trafo.linear()).inverse().transpose().cast<float>()),
          m_limit(-std::cos(highlight_angle_deg * 3.1415927f / 180.f)), m_all(highlight_angle_deg == 0.f)
    {}

    bool operator()(const Vec3f &face_normal) const
    {
        if (m_all)
            return true;
        Vec3f n = m_normal_matrix * face_normal;
        const float n2 = n.squaredNorm();
        if (n2 > 0.f)
            n /= std::sqrt(n2);
        return n.z() < m_limit;
    }

private:
    Matrix3f m_normal_matrix;
    float m_limit;
    bool m_all;
};

double clamped_dot(const Vec3f &a, const Vec3f &b) { return std::clamp(double(a.dot(b)), 0., 1.); }

} // namespace

// Painting ----------------------------------------------------------------------

void TriangleSelector::select_patch(int facet_start, std::unique_ptr<Cursor> &&cursor, EnforcerBlockerType new_state,
                                    const Transform3d &volume_trafo, bool triangle_splitting,
                                    float highlight_angle_deg)
{
    m_cursor = std::move(cursor);
    if (!m_cursor)
        return;
    const bool height_range = dynamic_cast<const HeightRange *>(m_cursor.get()) != nullptr;

    // Splitting stays fine enough for the brush, but never finer than needed.
    if (m_old_cursor_radius_sqr != m_cursor->radius_sqr) {
        if (height_range) {
            m_edge_limit_sqr = 0.1f * 0.1f;
            m_old_cursor_radius_sqr = 0.1f;
        } else {
            const float e = std::min(std::sqrt(m_cursor->radius_sqr) / 5.f, 0.05f);
            m_edge_limit_sqr = e * e;
            m_old_cursor_radius_sqr = m_cursor->radius_sqr;
        }
    }

    std::vector<int> starts;
    if (height_range) {
        for (int i = 0; i < m_orig_triangle_count; ++i)
            if (m_cursor->is_edge_inside_cursor(m_triangles[size_t(i)], m_vertices))
                starts.push_back(i);
    } else if (facet_start >= 0 && facet_start < m_orig_triangle_count)
        starts.push_back(facet_start);

    const DownFacing down_facing(volume_trafo, highlight_angle_deg);
    std::vector<bool> visited(size_t(m_orig_triangle_count), false);
    std::vector<int> queue;
    queue.reserve(16);
    for (int start : starts) {
        if (visited[size_t(start)])
            continue;
        queue.clear();
        queue.push_back(start);
        for (size_t next = 0; next < queue.size(); ++next) {
            const int f = queue[next];
            if (!visited[size_t(f)] && m_triangles[size_t(f)].valid &&
                down_facing(m_face_normals[size_t(m_triangles[size_t(f)].source_triangle)]) &&
                select_triangle(f, new_state, triangle_splitting)) {
                for (int j = 0; j < 3; ++j) {
                    const int nb = m_neighbors[size_t(f)][j];
                    if (nb != -1 && m_cursor->is_facet_visible(nb, m_face_normals))
                        queue.push_back(nb);
                }
            }
            visited[size_t(f)] = true;
        }
    }
}

bool TriangleSelector::select_triangle(int facet_idx, EnforcerBlockerType type, bool triangle_splitting)
{
    if (!m_cursor || !m_triangles[size_t(facet_idx)].valid)
        return false;
    if (!select_triangle_recursive(facet_idx, m_neighbors[size_t(facet_idx)], type, triangle_splitting))
        return false;
    remove_useless_children(facet_idx);
    if (2 * size_t(m_invalid_triangles) > m_triangles.size())
        garbage_collect();
    return true;
}

bool TriangleSelector::select_triangle_recursive(int facet_idx, const Vec3i &neighbors, EnforcerBlockerType type,
                                                 bool triangle_splitting)
{
    if (!m_triangles[size_t(facet_idx)].valid)
        return false;

    const int inside = m_cursor->vertices_inside(m_triangles[size_t(facet_idx)], m_vertices);
    if (inside == 3) {
        undivide_triangle(facet_idx);
        m_triangles[size_t(facet_idx)].state = type;
        return true;
    }
    if (inside == 0 && !m_cursor->is_pointer_in_triangle(m_triangles[size_t(facet_idx)], m_vertices) &&
        !m_cursor->is_edge_inside_cursor(m_triangles[size_t(facet_idx)], m_vertices))
        return false;

    {
        Triangle &tr = m_triangles[size_t(facet_idx)];
        if (!tr.is_split() && tr.state == type)
            return true;
    }
    if (triangle_splitting) {
        split_triangle(facet_idx, neighbors);
        // Too small to split further: a partly covered leaf keeps its state.
        if (!m_triangles[size_t(facet_idx)].is_split())
            return true;
    } else if (!m_triangles[size_t(facet_idx)].is_split()) {
        m_triangles[size_t(facet_idx)].state = type;
        return true;
    }

    // Children may reallocate the arrays: read the record afresh every time.
    const int sides = m_triangles[size_t(facet_idx)].split_sides;
    for (int i = 0; i <= sides; ++i) {
        const Triangle &tr = m_triangles[size_t(facet_idx)];
        const Vec3i cn = child_neighbors(tr, neighbors, i);
        select_triangle_recursive(tr.children[size_t(i)], cn, type, triangle_splitting);
    }
    return true;
}

bool TriangleSelector::is_facet_clipped(int facet_idx, const ClippingPlane &clp) const
{
    if (!clp.is_active())
        return false;
    for (int v : m_triangles[size_t(facet_idx)].vertex_indices)
        if (clp.is_mesh_point_clipped(m_vertices[size_t(v)].position))
            return true;
    return false;
}

// Fills -------------------------------------------------------------------------

void TriangleSelector::seed_fill_unselect_all_triangles()
{
    for (Triangle &tr : m_triangles)
        if (!tr.is_split())
            tr.seed_fill_selected = false;
}

void TriangleSelector::seed_fill_select_triangles(const Vec3f &hit, int facet_start, const Transform3d &volume_trafo,
                                                  const ClippingPlane &clp, float seed_fill_angle_deg,
                                                  float highlight_angle_deg, bool force_reselection)
{
    if (facet_start < 0 || facet_start >= m_orig_triangle_count)
        return;
    if (m_triangles[size_t(facet_start)].valid) {
        const int leaf = select_unsplit_triangle(hit, facet_start, m_neighbors[size_t(facet_start)]);
        // Clicking inside the area already marked keeps it.
        if (leaf >= 0 && m_triangles[size_t(leaf)].seed_fill_selected && !force_reselection && !clp.is_active())
            return;
    }
    seed_fill_unselect_all_triangles();

    const DownFacing down_facing(volume_trafo, highlight_angle_deg);
    const double limit = double(std::cos(seed_fill_angle_deg * 3.1415927f / 180.f)) - 1e-4;
    std::vector<bool> visited(m_triangles.size(), false);
    std::deque<int> queue{facet_start};
    while (!queue.empty()) {
        const int f = queue.front();
        queue.pop_front();
        if (visited[size_t(f)] ||
            !down_facing(m_face_normals[size_t(m_triangles[size_t(f)].source_triangle)])) {
            visited[size_t(f)] = true;
            continue;
        }
        Triangle &tr = m_triangles[size_t(f)];
        if (!tr.is_split())
            tr.seed_fill_selected = true;
        else
            for (int i = 0; i <= tr.split_sides; ++i)
                if (!visited[size_t(tr.children[size_t(i)])])
                    queue.push_back(tr.children[size_t(i)]);
        if (f < m_orig_triangle_count) {
            const Vec3f &normal = m_face_normals[size_t(tr.source_triangle)];
            for (int j = 0; j < 3; ++j) {
                const int nb = m_neighbors[size_t(f)][j];
                if (nb >= 0 && !visited[size_t(nb)] && !is_facet_clipped(nb, clp) &&
                    limit <= clamped_dot(m_face_normals[size_t(m_triangles[size_t(nb)].source_triangle)], normal))
                    queue.push_back(nb);
            }
        }
        visited[size_t(f)] = true;
    }
}

void TriangleSelector::bucket_fill_select_triangles(const Vec3f &hit, int facet_start, const ClippingPlane &clp,
                                                    float fill_angle_deg, bool propagate, bool force_reselection)
{
    if (facet_start < 0 || facet_start >= m_orig_triangle_count || !m_triangles[size_t(facet_start)].valid)
        return;
    const int start = select_unsplit_triangle(hit, facet_start, m_neighbors[size_t(facet_start)]);
    if (start == -1)
        return;
    if (m_triangles[size_t(start)].seed_fill_selected && !force_reselection && !clp.is_active())
        return;

    const EnforcerBlockerType start_state = m_triangles[size_t(start)].state;
    seed_fill_unselect_all_triangles();
    if (!propagate) {
        m_triangles[size_t(start)].seed_fill_selected = true;
        return;
    }

    const float cutoff = fill_angle_deg < 0.f ? -1.f : std::cos(fill_angle_deg * 3.1415927f / 180.f);
    const bool angle_limited = double(fill_angle_deg) >= -1e-4;
    const auto [leaf_neighbors, propagated] = precompute_all_neighbors();
    std::vector<bool> visited(m_triangles.size(), false);
    std::deque<int> queue{start};
    std::vector<int> touching;
    while (!queue.empty()) {
        const int f = queue.front();
        queue.pop_front();
        if (visited[size_t(f)])
            continue;
        Triangle &tr = m_triangles[size_t(f)];
        tr.seed_fill_selected = true;

        const int a = tr.vertex_indices[0], b = tr.vertex_indices[1], c = tr.vertex_indices[2];
        touching.clear();
        append_touching_subtriangles(leaf_neighbors[size_t(f)][0], b, a, touching);
        append_touching_subtriangles(leaf_neighbors[size_t(f)][1], c, b, touching);
        append_touching_subtriangles(leaf_neighbors[size_t(f)][2], a, c, touching);
        for (int k = 0; k < 3; ++k) {
            const int p = propagated[size_t(f)][k];
            if (p != -1 && !m_triangles[size_t(p)].is_split())
                touching.push_back(p);
        }

        const Vec3f &normal = m_face_normals[size_t(tr.source_triangle)];
        for (int nb : touching) {
            if (nb < 0 || visited[size_t(nb)] || m_triangles[size_t(nb)].state != start_state ||
                is_facet_clipped(nb, clp))
                continue;
            if (angle_limited &&
                double(cutoff) - 1e-4 >
                    clamped_dot(m_face_normals[size_t(m_triangles[size_t(nb)].source_triangle)], normal))
                continue;
            queue.push_back(nb);
        }
        visited[size_t(f)] = true;
    }
}

void TriangleSelector::seed_fill_apply_on_triangles(EnforcerBlockerType new_state)
{
    for (Triangle &tr : m_triangles)
        if (!tr.is_split() && tr.seed_fill_selected)
            tr.state = new_state;
    const size_t count = m_triangles.size();
    for (size_t i = 0; i < count; ++i)
        if (m_triangles[i].valid && m_triangles[i].is_split())
            remove_useless_children(int(i));
}

// Outline -----------------------------------------------------------------------

std::vector<Vec2i> TriangleSelector::get_seed_fill_contour() const
{
    std::vector<Vec2i> edges;
    for (int i = 0; i < m_orig_triangle_count; ++i)
        get_seed_fill_contour_recursive(i, m_neighbors[size_t(i)], m_neighbors[size_t(i)], edges);
    return edges;
}

void TriangleSelector::get_seed_fill_contour_recursive(int facet_idx, const Vec3i &neighbors,
                                                       const Vec3i &neighbors_propagated,
                                                       std::vector<Vec2i> &edges_out) const
{
    const Triangle &tr = m_triangles[size_t(facet_idx)];
    if (!tr.valid)
        return;
    if (tr.is_split()) {
        for (int i = 0; i <= tr.split_sides; ++i) {
            const Vec3i cn = child_neighbors(tr, neighbors, i);
            const Vec3i cnp = child_neighbors_propagated(tr, neighbors_propagated, i, cn);
            get_seed_fill_contour_recursive(tr.children[size_t(i)], cn, cnp, edges_out);
        }
        return;
    }
    if (!tr.seed_fill_selected)
        return;

    const int a = tr.vertex_indices[0], b = tr.vertex_indices[1], c = tr.vertex_indices[2];
    append_touching_edges(neighbors[0], b, a, edges_out);
    append_touching_edges(neighbors[1], c, b, edges_out);
    append_touching_edges(neighbors[2], a, c, edges_out);
    const std::array<Vec2i, 3> sides{Vec2i(a, b), Vec2i(b, c), Vec2i(c, a)};
    for (int k = 0; k < 3; ++k) {
        const int p = neighbors_propagated[k];
        if (p != -1 && !m_triangles[size_t(p)].is_split() && !m_triangles[size_t(p)].seed_fill_selected)
            edges_out.push_back(sides[size_t(k)]);
    }
}

} // namespace Kerfa
