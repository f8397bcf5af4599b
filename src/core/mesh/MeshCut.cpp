// Cutting a mesh by a horizontal plane into an upper and a lower part, each
// optionally closed by a cap over the cut.
//
// Facets wholly on one side are copied; crossing facets are split, sharing the
// new vertices on the plane. The cut outline is collected as intersection lines
// (scaled plane points, ids of the vertex or edge each end lies on), chained
// into loops and triangulated into the caps.

#include "core/mesh/TriangleMesh.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <boost/log/trivial.hpp>

#include "core/Exception.hpp"
#include "core/mesh/Tesselate.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"

namespace Kerfa {

namespace {

// Vertex index -> position of the input vertices lying on the cut plane.
using SectionVertices = std::map<int, Vec3f>;

struct CutPart
{
    indexed_triangle_set *its = nullptr;
    std::vector<IntersectionLine> lines;
    // Indices into this part's vertex list of vertices on the cut (repeats allowed).
    std::vector<int> slice_vertices;
};

struct CutPoint
{
    float x;
    float y;
    int idx;
};

// Order by x, then y, then index, coordinates within 1e-8 counting as equal.
bool cut_point_less(const CutPoint &a, const CutPoint &b)
{
    if (!is_equal_for_sort(a.x, b.x))
        return a.x < b.x;
    if (!is_equal_for_sort(a.y, b.y))
        return a.y < b.y;
    return a.idx < b.idx;
}

bool cut_point_less_than(const CutPoint &a, float x, float y)
{
    if (!is_equal_for_sort(a.x, x))
        return a.x < x;
    if (!is_equal_for_sort(a.y, y))
        return a.y < y;
    return false;
}

bool same_plane_point(const CutPoint &c, float x, float y)
{
    return is_equal(c.x, x) && is_equal(c.y, y);
}

// Beyond this distance in x no later (earlier) sorted cut point can match.
constexpr float kScanLimit = 0.001f + 1e-5f;

void triangulate_slice(indexed_triangle_set &part, std::vector<IntersectionLine> &lines, std::vector<int> &slice_vertices, int input_vertex_count,
                       float height, bool triangulate, bool flip, const SectionVertices &section)
{
    std::sort(slice_vertices.begin(), slice_vertices.end());
    slice_vertices.erase(std::unique(slice_vertices.begin(), slice_vertices.end()), slice_vertices.end());

    std::vector<CutPoint> points;
    points.reserve(slice_vertices.size());
    for (int idx : slice_vertices) {
        const Vec3f &v = part.vertices[size_t(idx)];
        points.push_back({ v.x(), v.y(), idx });
    }
    // The tolerant order is not a strict weak order for coordinates near
    // zero; a merge sort stays in bounds regardless.
    std::stable_sort(points.begin(), points.end(), cut_point_less);

    // Merge cut points that coincide: facets on both sides of an edge made
    // their own copy of the point. Input vertices are never remapped.
    std::vector<int> remap(part.vertices.size());
    for (size_t i = 0; i < remap.size(); ++i)
        remap[i] = int(i);
    std::vector<CutPoint> kept;
    kept.reserve(points.size());
    for (size_t i = 0; i < points.size();) {
        const CutPoint &first = points[i];
        kept.push_back(first);
        size_t j = i + 1;
        for (; j < points.size() && same_plane_point(points[j], first.x, first.y); ++j)
            if (points[j].idx >= input_vertex_count)
                remap[size_t(points[j].idx)] = first.idx;
        i = j;
    }
    points = std::move(kept);

    for (size_t i = 0; i < part.indices.size();) {
        Vec3i &f = part.indices[i];
        for (int c = 0; c < 3; ++c)
            if (f[c] >= input_vertex_count)
                f[c] = remap[size_t(f[c])];
        if (f[0] == f[1] || f[1] == f[2] || f[2] == f[0]) {
            f = part.indices.back();
            part.indices.pop_back();
        } else {
            ++i;
        }
    }

    if (triangulate) {
        Polygons loops = make_loops(lines);
        ExPolygons expolys;
        std::vector<double> contour_areas;
        for (Polygon &loop : loops) {
            const double area = loop.area();
            if (area >= 0.) {
                expolys.emplace_back();
                expolys.back().contour = std::move(loop);
                contour_areas.push_back(area);
            }
        }
        for (Polygon &loop : loops) {
            if (loop.points.empty() || loop.area() >= 0.)
                continue;
            int best = -1;
            for (size_t e = 0; e < expolys.size(); ++e)
                if (contains(expolys[e].contour, loop.points.front(), true) && (best < 0 || contour_areas[e] < contour_areas[size_t(best)]))
                    best = int(e);
            if (best >= 0)
                expolys[size_t(best)].holes.push_back(std::move(loop));
        }

        const std::vector<Vec3d> triangles = triangulate_expolygons_3d(expolys, double(height), flip);
        std::map<std::array<float, 3>, int> cap_vertices;
        auto vertex_index = [&](const Vec3f &p) -> int {
            for (const auto &[idx, pos] : section)
                if (is_equal(pos, p))
                    return idx;
            const auto it = std::partition_point(points.begin(), points.end(),
                                                 [&p](const CutPoint &c) { return cut_point_less_than(c, p.x(), p.y()); });
            for (auto fwd = it; fwd != points.end() && fwd->x - p.x() <= kScanLimit; ++fwd)
                if (same_plane_point(*fwd, p.x(), p.y()))
                    return fwd->idx;
            for (auto back = it; back != points.begin();) {
                --back;
                if (p.x() - back->x > kScanLimit)
                    break;
                if (same_plane_point(*back, p.x(), p.y()))
                    return back->idx;
            }
            const std::array<float, 3> key{ p.x(), p.y(), p.z() };
            if (const auto found = cap_vertices.find(key); found != cap_vertices.end())
                return found->second;
            const int idx = int(part.vertices.size());
            part.vertices.push_back(p);
            cap_vertices.emplace(key, idx);
            return idx;
        };
        for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
            const int a = vertex_index(triangles[t].cast<float>());
            const int b = vertex_index(triangles[t + 1].cast<float>());
            const int c = vertex_index(triangles[t + 2].cast<float>());
            if (a != b && b != c && c != a)
                part.indices.emplace_back(a, b, c);
        }
    }

    its_compactify_vertices(part, true);
}

struct SegmentEnd
{
    Point point;
    int vertex_id = -1;
    int edge_id = -1;
};

inline Point truncated_point(const Vec3f &scaled)
{
    return Point(coord_t(double(scaled.x())), coord_t(double(scaled.y())));
}

} // namespace

void cut_mesh(const indexed_triangle_set &mesh, float height, indexed_triangle_set *upper, indexed_triangle_set *lower, bool triangulate_caps)
{
    if (upper == nullptr && lower == nullptr)
        return;
    if (upper == &mesh || lower == &mesh || upper == lower)
        throw InvalidArgument("cut_mesh: the output meshes must be distinct objects other than the input");
    BOOST_LOG_TRIVIAL(trace) << "cut_mesh - slicing object";

    CutPart up, low;
    up.its = upper;
    low.its = lower;
    for (CutPart *part : { &up, &low }) {
        if (part->its == nullptr)
            continue;
        part->its->indices.clear();
        part->its->properties.clear();
        part->its->vertices = mesh.vertices;
        part->its->indices.reserve(mesh.indices.size());
    }

    const std::vector<Vec3i> edge_ids = its_face_edge_ids(mesh);
    SectionVertices section;
    const double scaling = SCALING_FACTOR;

    auto add_face = [](CutPart &part, int a, int b, int c) {
        if (part.its != nullptr && a != b && b != c && c != a)
            part.its->indices.emplace_back(a, b, c);
    };
    auto add_edge_line = [](CutPart &part, const IntersectionLine &line, int v0, int v1) {
        if (part.its == nullptr)
            return;
        part.lines.push_back(line);
        part.slice_vertices.push_back(v0);
        part.slice_vertices.push_back(v1);
    };

    const int num_faces = int(mesh.indices.size());
    for (int facet_idx = 0; facet_idx < num_faces; ++facet_idx) {
        const Vec3i &face = mesh.indices[size_t(facet_idx)];
        const Vec3f v[3] = { mesh.vertices[size_t(face[0])], mesh.vertices[size_t(face[1])], mesh.vertices[size_t(face[2])] };
        for (int c = 0; c < 3; ++c)
            if (is_equal(v[c].z(), height))
                section.emplace(face[c], v[c]);

        const float zmin = std::min({ v[0].z(), v[1].z(), v[2].z() });
        const float zmax = std::max({ v[0].z(), v[1].z(), v[2].z() });

        // The segment of the cut through this facet, running with the inside
        // of the mesh on its left.
        bool has_segment = false;
        IntersectionLine segment;
        if (double(zmin) - 0.0001 < double(height) && double(height) < double(zmax) + 0.0001) {
            Vec3f sc[3];
            for (int c = 0; c < 3; ++c)
                sc[c] = Vec3f(float(double(v[c].x()) / scaling), float(double(v[c].y()) / scaling), v[c].z());
            // Walking from a lowest corner orients the segment consistently.
            const int start = is_equal(v[1].z(), zmin) ? 1 : is_equal(v[2].z(), zmin) ? 2 : 0;
            // An edge lying in the plane takes precedence over points found
            // before it, so all three edges are walked.
            SegmentEnd found[3];
            int num_found = 0;
            auto take_vertex = [&](int c) {
                if (num_found > 0 && found[num_found - 1].vertex_id == face[c])
                    return;
                if (num_found < 3)
                    found[num_found++] = { truncated_point(sc[c]), face[c], -1 };
            };
            for (int j = 0; j < 3; ++j) {
                const int s = (start + j) % 3;
                const int e = (s + 1) % 3;
                const bool s_on = is_equal(v[s].z(), height);
                const bool e_on = is_equal(v[e].z(), height);
                if (s_on && e_on) {
                    if (zmax - zmin > 0.001f) {
                        IntersectionLine line;
                        const int third = (e + 1) % 3;
                        if (height > v[third].z()) {
                            line.a = truncated_point(sc[e]);
                            line.b = truncated_point(sc[s]);
                            line.a_vertex_id = face[e];
                            line.b_vertex_id = face[s];
                            line.kind = IntersectionLineKind::TopEdge;
                            add_edge_line(low, line, face[e], face[s]);
                        } else {
                            line.a = truncated_point(sc[s]);
                            line.b = truncated_point(sc[e]);
                            line.a_vertex_id = face[s];
                            line.b_vertex_id = face[e];
                            line.kind = IntersectionLineKind::BottomEdge;
                            add_edge_line(up, line, face[s], face[e]);
                        }
                    }
                    num_found = 0;
                    break;
                }
                if (s_on) {
                    take_vertex(s);
                } else if (e_on) {
                    take_vertex(e);
                } else if (num_found < 3 && ((v[s].z() < height && v[e].z() > height) || (v[s].z() > height && v[e].z() < height))) {
                    // Interpolate from the end with the larger index toward the
                    // smaller, so both facets of an edge get the same point.
                    const bool s_low = face[s] <= face[e];
                    const Vec3f &L = s_low ? sc[s] : sc[e];
                    const Vec3f &H = s_low ? sc[e] : sc[s];
                    const double t = (double(height) - double(H.z())) / (double(L.z()) - double(H.z()));
                    const double x = std::floor(double(H.x()) + (double(L.x()) - double(H.x())) * t + 0.5);
                    const double y = std::floor(double(H.y()) + (double(L.y()) - double(H.y())) * t + 0.5);
                    found[num_found++] = { Point(coord_t(x), coord_t(y)), -1, edge_ids[size_t(facet_idx)][s] };
                }
            }
            if (num_found == 2) {
                segment.a = found[1].point;
                segment.a_vertex_id = found[1].vertex_id;
                segment.a_edge_id = found[1].edge_id;
                segment.b = found[0].point;
                segment.b_vertex_id = found[0].vertex_id;
                segment.b_edge_id = found[0].edge_id;
                segment.kind = IntersectionLineKind::Crossing;
                has_segment = true;
                if (low.its != nullptr)
                    low.lines.push_back(segment);
                if (up.its != nullptr)
                    up.lines.push_back(segment);
            }
        }

        if (zmin > height || (is_equal(zmin, height) && zmax > height)) {
            add_face(up, face[0], face[1], face[2]);
            continue;
        }
        if (zmax < height || (is_equal(zmax, height) && zmin < height)) {
            add_face(low, face[0], face[1], face[2]);
            continue;
        }
        if (zmin >= height || zmax <= height)
            continue;   // lies in the plane

        // Split the facet. Edge k -> k + 1 is the one the plane crosses away
        // from a corner: opposite the corner on the plane, else starting at
        // the corner alone on its side.
        int k = -1;
        for (int c = 0; c < 3; ++c)
            if (is_equal(v[c].z(), height)) {
                k = (c + 1) % 3;
                break;
            }
        if (k < 0) {
            const bool d01 = (v[0].z() > height) != (v[1].z() > height);
            const bool d12 = (v[1].z() > height) != (v[2].z() > height);
            k = d01 ? (d12 ? 1 : 0) : 2;
        }
        const int crossing_edge = edge_ids[size_t(facet_idx)][k];
        Point p1, p2;
        if (has_segment && crossing_edge >= 0 && segment.a_edge_id == crossing_edge) {
            p1 = segment.a;
            p2 = segment.b;
        } else if (has_segment && crossing_edge >= 0 && segment.b_edge_id == crossing_edge) {
            p1 = segment.b;
            p2 = segment.a;
        } else {
            BOOST_LOG_TRIVIAL(trace) << "cut_mesh:error:could not find isolated_vertex";
            continue;
        }

        const int A = face[k], B = face[(k + 1) % 3], C = face[(k + 2) % 3];
        struct Resolved
        {
            int u = -1;
            int l = -1;
            bool is_new = false;
        };
        auto resolve = [&](const Point &p, std::array<int, 3> candidates) {
            const Vec3f pos(float(double(p.x()) * scaling), float(double(p.y()) * scaling), height);
            Resolved r;
            for (int idx : candidates)
                if (is_equal(pos, mesh.vertices[size_t(idx)])) {
                    r.u = r.l = idx;
                    return r;
                }
            r.is_new = true;
            for (CutPart *part : { &up, &low }) {
                if (part->its == nullptr)
                    continue;
                const int idx = int(part->its->vertices.size());
                part->its->vertices.push_back(pos);
                part->slice_vertices.push_back(idx);
                (part == &up ? r.u : r.l) = idx;
            }
            return r;
        };
        const Resolved r1 = resolve(p1, { B, A, C });
        const Resolved r2 = resolve(p2, { C, A, B });
        const bool a_above = v[k].z() > height;

        if (r1.is_new && r2.is_new) {
            if (a_above) {
                add_face(up, A, r1.u, r2.u);
                add_face(low, B, C, r1.l);
                add_face(low, C, r2.l, r1.l);
            } else {
                add_face(up, B, C, r1.u);
                add_face(up, C, r2.u, r1.u);
                add_face(low, A, r1.l, r2.l);
            }
        } else if (r1.is_new) {
            if (a_above) {
                add_face(up, A, r1.u, C);
                add_face(low, B, C, r1.l);
            } else {
                add_face(low, A, r1.l, C);
                add_face(up, B, C, r1.u);
            }
        } else if (r2.is_new) {
            if (a_above) {
                add_face(up, A, B, r2.u);
                add_face(low, B, C, r2.l);
            } else {
                add_face(low, A, B, r2.l);
                add_face(up, B, C, r2.u);
            }
        }
    }

    const int input_vertex_count = int(mesh.vertices.size());
    if (up.its != nullptr)
        triangulate_slice(*up.its, up.lines, up.slice_vertices, input_vertex_count, height, triangulate_caps, true, section);
    if (low.its != nullptr)
        triangulate_slice(*low.its, low.lines, low.slice_vertices, input_vertex_count, height, triangulate_caps, false, section);
}

} // namespace Kerfa
