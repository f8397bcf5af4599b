// Slab slicing and the projection of a mesh onto the plane.

#include "core/mesh/SlabSlicer.hpp"

#include <algorithm>
#include <cmath>

#include <Eigen/LU>
#include <boost/log/trivial.hpp>

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/SlicerChaining.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Parallel.hpp"

namespace Kerfa {

namespace {

// Float to integer toward zero; values an integer cannot hold give 0 rather
// than undefined behaviour.
inline coord_t trunc_coord(float v)
{
    const double d = double(v);
    return std::isfinite(d) && std::abs(d) < 9.2e18 ? coord_t(d) : 0;
}

inline Point vertex_point(const Vec3f &v)
{
    return Point(trunc_coord(v.x()), trunc_coord(v.y()));
}

inline IntersectionLine vertex_to_vertex(const Vec3f &p, int p_id, const Vec3f &q, int q_id)
{
    IntersectionLine l;
    l.a = vertex_point(p);
    l.b = vertex_point(q);
    l.a_vertex_id = p_id;
    l.b_vertex_id = q_id;
    l.kind = IntersectionLineKind::SlabEdge;
    return l;
}

// One end of a line: a facet vertex or a crossing of an edge with a height.
struct LineEnd
{
    Point point;
    int vertex_id = -1;
    int edge_id = -1;
};

inline LineEnd vertex_end(const Vec3f &v, int id) { return { vertex_point(v), id, -1 }; }

inline IntersectionLine make_line(const LineEnd &from, const LineEnd &to)
{
    IntersectionLine l;
    l.a = from.point;
    l.b = to.point;
    l.a_vertex_id = from.vertex_id;
    l.b_vertex_id = to.vertex_id;
    l.a_edge_id = from.edge_id;
    l.b_edge_id = to.edge_id;
    l.kind = IntersectionLineKind::SlabEdge;
    return l;
}

// Where `line` crosses the edge with id `edge_id`, if it does.
inline bool crossing_of(const IntersectionLine &line, int edge_id, Point &pt)
{
    if (edge_id < 0)
        return false;
    if (line.a_edge_id == edge_id) {
        pt = line.a;
        return true;
    }
    if (line.b_edge_id == edge_id) {
        pt = line.b;
        return true;
    }
    return false;
}

// Lines are gathered with the index of their facet, so that each list can be
// put into facet order afterwards and the loops do not depend on scheduling.
using TaggedLines = std::vector<std::pair<int, IntersectionLine>>;

struct TaggedSlabLines
{
    std::vector<TaggedLines> slice_lines;
    std::vector<TaggedLines> slab_lines;
};

SlabLines untag(TaggedSlabLines &&tagged)
{
    SlabLines out;
    out.slice_lines.resize(tagged.slice_lines.size());
    out.slab_lines.resize(tagged.slab_lines.size());
    auto sort_copy = [](TaggedLines &in, std::vector<IntersectionLine> &dst) {
        std::stable_sort(in.begin(), in.end(), [](const auto &l, const auto &r) { return l.first < r.first; });
        dst.reserve(in.size());
        for (auto &p : in)
            dst.push_back(p.second);
        in = {};
    };
    const size_t n = tagged.slice_lines.size();
    parallel_for_chunks(size_t(0), n, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            sort_copy(tagged.slice_lines[i], out.slice_lines[i]);
            sort_copy(tagged.slab_lines[i], out.slab_lines[i]);
        }
    });
    return out;
}

// The per-facet worker: appends to tagged lists under the striped mutexes.
template<bool Top>
void facet_lines(const std::vector<Vec3f> &vertices, const std::vector<Vec3i> &faces, int facet_idx, const Vec3i &neighbors,
                 const Vec3i &edge_ids, int num_edges, const std::vector<float> &zs, TaggedSlabLines &lines, SlabMutexes &mutexes)
{
    const Vec3i &face = faces[size_t(facet_idx)];
    const Vec3f v[3] = { vertices[size_t(face[0])], vertices[size_t(face[1])], vertices[size_t(face[2])] };
    const int n = int(zs.size());
    const float zmin = std::min({ v[0].z(), v[1].z(), v[2].z() });
    const float zmax = std::max({ v[0].z(), v[1].z(), v[2].z() });
    const int h = int(std::lower_bound(zs.begin(), zs.end(), zmin) - zs.begin());
    const int g = int(std::upper_bound(zs.begin() + h, zs.end(), zmax) - zs.begin());

    auto add_slice = [&](int idx, const IntersectionLine &l) {
        std::lock_guard<std::mutex> lock(mutexes[size_t(idx) % 64]);
        lines.slice_lines[size_t(idx)].emplace_back(facet_idx, l);
    };
    auto add_slab = [&](int idx, const IntersectionLine &l) {
        std::lock_guard<std::mutex> lock(mutexes[(size_t(idx) + 32) % 64]);
        lines.slab_lines[size_t(idx)].emplace_back(facet_idx, l);
    };
    // A piece of edge k between the ends `near_k` (toward vertex k) and
    // `near_k1` (toward vertex k + 1): the top class runs it from vertex k to
    // vertex k + 1, the bottom class the other way.
    auto add_edge_piece = [&](int idx, const LineEnd &near_k, const LineEnd &near_k1) {
        add_slab(idx, Top ? make_line(near_k, near_k1) : make_line(near_k1, near_k));
    };
    auto whole_edge = [&](int idx, int k) {
        const int k1 = (k + 1) % 3;
        add_edge_piece(idx, vertex_end(v[k], face[k]), vertex_end(v[k1], face[k1]));
    };
    auto open_edge = [&](int k) { return neighbors[k] == -1; };

    // Lines of the open edges inside the slab `idx` bounded by the cuts `below`
    // (at the lower height, ids as made) and `above` (at the upper height, ids
    // raised by num_edges); either may be absent.
    auto slab_pieces = [&](int idx, const IntersectionLine *below, const IntersectionLine *above, float z_below, float z_above,
                           bool has_z_below, bool has_z_above) {
        for (int k = 0; k < 3; ++k) {
            if (!open_edge(k))
                continue;
            const int k1 = (k + 1) % 3;
            const int e = edge_ids[k];
            Point p_below, p_above;
            const bool cut_below = below != nullptr && crossing_of(*below, e, p_below);
            const bool cut_above = above != nullptr && crossing_of(*above, e, p_above);
            const LineEnd end_below { p_below, -1, e };
            const LineEnd end_above { p_above, -1, e + num_edges };
            // The lower vertex (k + 1 on a tie) and the upper one (k on a tie).
            const bool k_lower = v[k].z() < v[k1].z();
            const bool k_upper = v[k].z() >= v[k1].z();
            if (cut_below && cut_above) {
                if (k_lower)
                    add_edge_piece(idx, end_below, end_above);
                else
                    add_edge_piece(idx, end_above, end_below);
            } else if (cut_above) {
                if (k_lower)
                    add_edge_piece(idx, vertex_end(v[k], face[k]), end_above);
                else
                    add_edge_piece(idx, end_above, vertex_end(v[k1], face[k1]));
            } else if (cut_below) {
                if (k_upper)
                    add_edge_piece(idx, vertex_end(v[k], face[k]), end_below);
                else
                    add_edge_piece(idx, end_below, vertex_end(v[k1], face[k1]));
            } else {
                const bool below_upper = !has_z_above || v[k].z() < z_above || v[k1].z() < z_above;
                const bool above_lower = !has_z_below || v[k].z() > z_below || v[k1].z() > z_below;
                if (below_upper && above_lower)
                    whole_edge(idx, k);
            }
        }
    };

    if (h < g && zmin < zmax) {
        // The facet spans at least one height.
        const int lowest = v[1].z() == zmin ? 1 : v[2].z() == zmin ? 2 : 0;
        IntersectionLine prev;
        bool has_prev = false;
        for (int i = h; i < g; ++i) {
            IntersectionLine line;
            const FacetZirevOesult res = slice_facet(zs[size_t(i)], v, face, edge_ids, lowest, line);
            if (res != FacetZirevOesult::NoLine) {
                bool keep = res == FacetZirevOesult::SliceLine;
                if (line.kind == IntersectionLineKind::TopEdge || line.kind == IntersectionLineKind::BottomEdge) {
                    const int vid = res == FacetZirevOesult::SliceLine ? line.b_vertex_id : line.a_vertex_id;
                    const int k = vid == face[0] ? 0 : vid == face[1] ? 1 : 2;
                    if (open_edge(k)) {
                        keep = true;
                    } else if (line.kind == IntersectionLineKind::TopEdge) {
                        line.kind = IntersectionLineKind::InnerTopEdge;
                    }
                }
                if (keep) {
                    IntersectionLine stored = line;
                    if (!Top)
                        stored.reverse();
                    add_slice(i, stored);
                }
            }
            if (Top) {
                // The slab below this height is top layer i - 1.
                if (i > 0)
                    slab_pieces(i - 1, has_prev ? &prev : nullptr, &line, i > h ? zs[size_t(i - 1)] : 0.f, zs[size_t(i)], i > h, true);
            } else {
                // ... and bottom layer i.
                slab_pieces(i, has_prev ? &prev : nullptr, &line, i > h ? zs[size_t(i - 1)] : 0.f, zs[size_t(i)], i > h, true);
            }
            prev = line;
            has_prev = true;
        }
        // Above the last height the facet spans.
        const int idx = Top ? g - 1 : g;
        if (idx < n)
            slab_pieces(idx, &prev, nullptr, zs[size_t(g - 1)], 0.f, true, false);
    } else if (h < g) {
        // A flat facet lying at the height z(h).
        for (int k = 0; k < 3; ++k) {
            if (!open_edge(k))
                continue;
            const int k1 = (k + 1) % 3;
            IntersectionLine l = vertex_to_vertex(v[k], face[k], v[k1], face[k1]);
            if (Top) {
                l.kind = IntersectionLineKind::BottomEdge;
                add_slice(h, l);
            } else if (h + 1 < n) {
                l.kind = IntersectionLineKind::TopEdge;
                add_slice(h + 1, l);
            }
        }
    } else {
        // No height in [zmin, zmax]: the whole facet lies inside one slab.
        const int idx = Top ? g - 1 : h;
        if (idx >= 0 && idx < n)
            for (int k = 0; k < 3; ++k)
                if (open_edge(k))
                    whole_edge(idx, k);
    }
}

template<bool Top>
void make_lines_for_class(const std::vector<Vec3f> &vertices, const std::vector<Vec3i> &faces, int facet_idx,
                          const std::vector<Vec3i> &face_neighbors, const std::vector<Vec3i> &face_edge_ids, int num_edges,
                          const std::vector<FaceOrientation> &orientation, const std::vector<float> &zs, TaggedSlabLines &lines,
                          SlabMutexes &mutexes)
{
    const FaceOrientation same = Top ? FaceOrientation::Upward : FaceOrientation::Downward;
    Vec3i neighbors = face_neighbors[size_t(facet_idx)];
    for (int k = 0; k < 3; ++k) {
        const int nb = neighbors[k];
        if (nb < 0 || size_t(nb) >= orientation.size() ||
            (orientation[size_t(nb)] != same && orientation[size_t(nb)] != FaceOrientation::Degenerate))
            neighbors[k] = -1;
    }
    facet_lines<Top>(vertices, faces, facet_idx, neighbors, face_edge_ids[size_t(facet_idx)], num_edges, zs, lines, mutexes);
}

} // namespace

template<bool Top>
void slice_facet_with_slabs(const std::vector<Vec3f> &vertices, const std::vector<Vec3i> &faces, int facet_idx, const Vec3i &neighbors,
                            const Vec3i &edge_ids, int num_edges, const std::vector<float> &zs, SlabLines &lines, SlabMutexes &mutexes)
{
    TaggedSlabLines tagged;
    tagged.slice_lines.resize(zs.size());
    tagged.slab_lines.resize(zs.size());
    facet_lines<Top>(vertices, faces, facet_idx, neighbors, edge_ids, num_edges, zs, tagged, mutexes);
    lines.slice_lines.resize(zs.size());
    lines.slab_lines.resize(zs.size());
    for (size_t i = 0; i < zs.size(); ++i) {
        std::lock_guard<std::mutex> lock(mutexes[i % 64]);
        for (auto &p : tagged.slice_lines[i])
            lines.slice_lines[i].push_back(p.second);
    }
    for (size_t i = 0; i < zs.size(); ++i) {
        std::lock_guard<std::mutex> lock(mutexes[(i + 32) % 64]);
        for (auto &p : tagged.slab_lines[i])
            lines.slab_lines[i].push_back(p.second);
    }
}

template void slice_facet_with_slabs<true>(const std::vector<Vec3f> &, const std::vector<Vec3i> &, int, const Vec3i &, const Vec3i &, int,
                                           const std::vector<float> &, SlabLines &, SlabMutexes &);
template void slice_facet_with_slabs<false>(const std::vector<Vec3f> &, const std::vector<Vec3i> &, int, const Vec3i &, const Vec3i &, int,
                                            const std::vector<float> &, SlabLines &, SlabMutexes &);

std::pair<SlabLines, SlabLines> slice_slabs_make_lines(const std::vector<Vec3f> &vertices, const std::vector<Vec3i> &faces,
                                                       const std::vector<Vec3i> &face_neighbors, const std::vector<Vec3i> &face_edge_ids,
                                                       int num_edges, const std::vector<FaceOrientation> &face_orientation,
                                                       const std::vector<float> &zs, bool top, bool bottom,
                                                       const std::function<void()> &throw_on_cancel)
{
    TaggedSlabLines top_lines, bottom_lines;
    if (top) {
        top_lines.slice_lines.resize(zs.size());
        top_lines.slab_lines.resize(zs.size());
    }
    if (bottom) {
        bottom_lines.slice_lines.resize(zs.size());
        bottom_lines.slab_lines.resize(zs.size());
    }
    SlabMutexes top_mutexes, bottom_mutexes;
    const int num_faces = int(faces.size());
    parallel_for_chunks(0, num_faces, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            if ((i & 0xFFFF) == 0)
                throw_on_cancel();
            const FaceOrientation o = face_orientation[size_t(i)];
            if (top && (o == FaceOrientation::Upward || o == FaceOrientation::Degenerate))
                make_lines_for_class<true>(vertices, faces, i, face_neighbors, face_edge_ids, num_edges, face_orientation, zs, top_lines,
                                           top_mutexes);
            if (bottom && (o == FaceOrientation::Downward || o == FaceOrientation::Degenerate))
                make_lines_for_class<false>(vertices, faces, i, face_neighbors, face_edge_ids, num_edges, face_orientation, zs,
                                            bottom_lines, bottom_mutexes);
        }
    });
    return { untag(std::move(top_lines)), untag(std::move(bottom_lines)) };
}

template<bool Top>
std::vector<Polygons> make_slab_loops(const SlabLines &lines, int num_edges, const std::function<void()> &throw_on_cancel)
{
    const size_t n = lines.slice_lines.size();
    std::vector<Polygons> layers(n);
    parallel_for_chunks(0, int(n), [&](int begin, int end) {
        for (int c = begin; c < end; ++c) {
            if ((c & 0xFFFF) == 0)
                throw_on_cancel();
            std::vector<IntersectionLine> in;
            // The lower plane as made, the slab, then the upper plane reversed
            // with its crossing ids raised to match those of the slab lines.
            auto add_lower = [&in](const std::vector<IntersectionLine> &src) {
                for (const IntersectionLine &l : src)
                    if (l.kind != IntersectionLineKind::TopEdge)
                        in.push_back(l);
            };
            auto add_upper = [&in, num_edges](const std::vector<IntersectionLine> &src) {
                for (const IntersectionLine &l : src) {
                    if (l.kind == IntersectionLineKind::BottomEdge)
                        continue;
                    IntersectionLine r = l;
                    r.reverse();
                    if (r.a_edge_id >= 0)
                        r.a_edge_id += num_edges;
                    if (r.b_edge_id >= 0)
                        r.b_edge_id += num_edges;
                    in.push_back(r);
                }
            };
            const size_t uc = size_t(c);
            if (Top) {
                add_lower(lines.slice_lines[uc]);
                in.insert(in.end(), lines.slab_lines[uc].begin(), lines.slab_lines[uc].end());
                if (uc + 1 < n)
                    add_upper(lines.slice_lines[uc + 1]);
            } else {
                if (uc > 0)
                    add_lower(lines.slice_lines[uc - 1]);
                in.insert(in.end(), lines.slab_lines[uc].begin(), lines.slab_lines[uc].end());
                add_upper(lines.slice_lines[uc]);
            }
            if (in.empty())
                continue;
            OpenPolylines open;
            chain_lines_by_triangle_connectivity(in, layers[uc], open);
            if (!open.empty())
                BOOST_LOG_TRIVIAL(trace) << "make_slab_loops - chaining failed. #" << open.size() << " open polylines";
        }
    });
    return layers;
}

template std::vector<Polygons> make_slab_loops<true>(const SlabLines &, int, const std::function<void()> &);
template std::vector<Polygons> make_slab_loops<false>(const SlabLines &, int, const std::function<void()> &);

void slice_mesh_slabs(const indexed_triangle_set &mesh, const std::vector<float> &zs, const Transform3d &trafo,
                      std::vector<Polygons> *top_loops, std::vector<Polygons> *bottom_loops, VerticalFacets *vertical_facets,
                      const std::function<void()> &throw_on_cancel_in)
{
    BOOST_LOG_TRIVIAL(debug) << "slice_mesh_slabs to polygons";
    const std::function<void()> throw_on_cancel = throw_on_cancel_in ? throw_on_cancel_in : std::function<void()>([] {});

    const size_t num_vertices = mesh.vertices.size();
    for (size_t i = 0; i < mesh.indices.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (mesh.indices[i][k] < 0 || size_t(mesh.indices[i][k]) >= num_vertices)
                throw InvalidArgument("slice_mesh_slabs: face " + std::to_string(i) + " refers to vertex " +
                                      std::to_string(mesh.indices[i][k]) + ", the mesh has " + std::to_string(num_vertices));

    const std::vector<Vec3f> vertices = transform_mesh_vertices_for_slicing(mesh, trafo);
    const Eigen::Matrix3d linear = trafo.linear();
    const bool mirrored = Eigen::PartialPivLU<Eigen::Matrix3d>(linear).determinant() < 0.;

    std::vector<FaceOrientation> orientation(mesh.indices.size());
    for (size_t i = 0; i < mesh.indices.size(); ++i) {
        const Vec3i &f = mesh.indices[i];
        const Vec3f &a = vertices[size_t(f[0])], &b = vertices[size_t(f[1])], &c = vertices[size_t(f[2])];
        const coord_t x0 = trunc_coord(a.x()), y0 = trunc_coord(a.y());
        const coord_t x1 = trunc_coord(b.x()), y1 = trunc_coord(b.y());
        const coord_t x2 = trunc_coord(c.x()), y2 = trunc_coord(c.y());
        // 128 bits: the products of two coordinate differences can exceed 64.
        __int128 s = __int128(x1 - x0) * __int128(y2 - y1) - __int128(x2 - x1) * __int128(y1 - y0);
        if (mirrored)
            s = -s;
        if (s > 0) {
            orientation[i] = FaceOrientation::Upward;
        } else if (s < 0) {
            orientation[i] = FaceOrientation::Downward;
        } else if (a == b || a == c || b == c) {
            orientation[i] = FaceOrientation::Degenerate;
        } else {
            orientation[i] = FaceOrientation::Vertical;
            if (vertical_facets != nullptr) {
                const Vec3f centre((a.x() + b.x() + c.x()) / 3.f, (a.y() + b.y() + c.y()) / 3.f, (a.z() + b.z() + c.z()) / 3.f);
                Vec3f normal = (b - a).cross(c - a);
                const float len2 = normal.squaredNorm();
                if (len2 > 0.f)
                    normal /= std::sqrt(len2);
                vertical_facets->emplace_back(centre, normal);
            }
        }
    }

    std::vector<Vec3i> neighbors = its_face_neighbors_par(mesh);
    int num_edges = 0;
    const std::vector<Vec3i> edge_ids = its_face_edge_ids(mesh, neighbors, true, &num_edges);

    auto [top, bottom] = slice_slabs_make_lines(vertices, mesh.indices, neighbors, edge_ids, num_edges, orientation, zs,
                                                top_loops != nullptr, bottom_loops != nullptr, throw_on_cancel);
    throw_on_cancel();

    if (top_loops != nullptr)
        *top_loops = make_slab_loops<true>(top, num_edges, throw_on_cancel);
    if (bottom_loops != nullptr)
        *bottom_loops = make_slab_loops<false>(bottom, num_edges, throw_on_cancel);
}

void project_mesh(const indexed_triangle_set &mesh, const Transform3d &trafo, Polygons *top_loops, Polygons *bottom_loops,
                  const std::function<void()> &throw_on_cancel)
{
    // One slab that holds any printable mesh: top layer 0 and bottom layer 1.
    const std::vector<float> zs { -1e10f, 1e10f };
    std::vector<Polygons> top, bottom;
    slice_mesh_slabs(mesh, zs, trafo, top_loops != nullptr ? &top : nullptr, bottom_loops != nullptr ? &bottom : nullptr, nullptr,
                     throw_on_cancel);
    if (top_loops != nullptr)
        *top_loops = std::move(top.front());
    if (bottom_loops != nullptr)
        *bottom_loops = std::move(bottom.back());
}

Polygons project_mesh(const indexed_triangle_set &mesh, const Transform3d &trafo, const std::function<void()> &throw_on_cancel)
{
    Polygons top, bottom;
    project_mesh(mesh, trafo, &top, &bottom, throw_on_cancel);
    return union_(top, bottom);
}

} // namespace Kerfa
