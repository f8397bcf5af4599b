// Cutting facets into intersection lines and the slicing driver.

#include "core/mesh/TriangleMeshSlicer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <boost/log/trivial.hpp>

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Parallel.hpp"

namespace Kerfa {

namespace {

bool is_identity(const Transform3d &trafo)
{
    return trafo.matrix() == Matrix4d::Identity();
}

// 3x4 single-precision slicing transformation: X and Y rows scaled.
struct SlicingTransform
{
    float m[3][4];

    explicit SlicingTransform(const Transform3d &trafo)
    {
        const double inv = 1. / SCALING_FACTOR;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = r < 2 ? float(trafo.matrix()(r, c) * inv) : float(trafo.matrix()(r, c));
    }
    float row(int r, const Vec3f &v) const
    {
        float out = m[r][0] * v.x();
        out = std::fma(m[r][1], v.y(), out);
        out = std::fma(m[r][2], v.z(), out);
        return out + m[r][3];
    }
    Vec3f operator()(const Vec3f &v) const { return Vec3f(row(0, v), row(1, v), row(2, v)); }
};

inline Point vertex_point(const Vec3f &v)
{
    return Point(coord_t(double(v.x())), coord_t(double(v.y())));
}

inline int lowest_vertex(const Vec3f v[3], float min_z)
{
    return v[1].z() == min_z ? 1 : v[2].z() == min_z ? 2 : 0;
}

// Mode of the height with index i.
inline MeshSlicingMode mode_of(const MeshSlicingParams &params, size_t i)
{
    return i < params.mode_below_layers ? params.mode_below : params.mode;
}

void apply_mode(Polygons &polygons, MeshSlicingMode mode)
{
    if (polygons.empty())
        return;
    if (mode == MeshSlicingMode::Positive) {
        for (Polygon &p : polygons)
            p.make_counter_clockwise();
    } else if (mode == MeshSlicingMode::PositiveLargestContour) {
        size_t best = 0;
        double best_area = std::abs(polygons.front().area());
        for (size_t i = 1; i < polygons.size(); ++i) {
            const double a = std::abs(polygons[i].area());
            if (a > best_area) {
                best_area = a;
                best = i;
            }
        }
        if (best_area == 0.) {
            // Only degenerate loops: there is no largest contour.
            polygons.clear();
            return;
        }
        Polygon kept = std::move(polygons[best]);
        if (kept.area() < 0.)
            kept.reverse();
        polygons.clear();
        polygons.push_back(std::move(kept));
    }
}

// Simplifies contour and holes, then unites the result under the non-zero
// rule, so one region may become several or none.
ExPolygons simplify_region(const ExPolygon &region, double tolerance)
{
    ExPolygon copy = region;
    copy.douglas_peucker(tolerance);
    Polygons polys;
    polys.reserve(copy.holes.size() + 1);
    polys.push_back(std::move(copy.contour));
    for (Polygon &h : copy.holes)
        polys.push_back(std::move(h));
    return union_ex(polys, ClipperLib::pftNonZero);
}

void check_heights(const std::vector<float> &zs)
{
    for (size_t i = 0; i < zs.size(); ++i) {
        if (std::isnan(zs[i]))
            throw InvalidArgument("slice_mesh: slicing height " + std::to_string(i) + " is not a number");
        if (i > 0 && zs[i] < zs[i - 1])
            throw InvalidArgument("slice_mesh: slicing heights are not in ascending order (height " + std::to_string(i) + " is " +
                                  std::to_string(zs[i]) + " after " + std::to_string(zs[i - 1]) + ")");
    }
}

} // namespace

std::vector<Vec3f> transform_mesh_vertices_for_slicing(const indexed_triangle_set &mesh, const Transform3d &trafo)
{
    std::vector<Vec3f> out(mesh.vertices.size());
    const bool identity = is_identity(trafo);
    const float g = float(1. / SCALING_FACTOR);
    const SlicingTransform t(trafo);
    parallel_for_chunks(size_t(0), out.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const Vec3f &v = mesh.vertices[i];
            out[i] = identity ? Vec3f(v.x() * g, v.y() * g, v.z()) : t(v);
        }
    }, ParallelOptions().with_grain(0x4000));
    return out;
}

FacetZirevOesult slice_facet(float z, const Vec3f vertices[3], const Vec3i &face, const Vec3i &edge_ids, int lowest, IntersectionLine &line)
{
    struct Found
    {
        Point point;
        int vertex_id = -1;
        int edge_id = -1;
    };
    Found found[3];
    int num_found = 0;
    int last_vertex_id = -1;
    bool has_last_vertex = false;
    auto add_vertex = [&](const Vec3f &p, int id) {
        if (has_last_vertex && last_vertex_id == id)
            return;
        if (num_found < 3)
            found[num_found++] = { vertex_point(p), id, -1 };
        last_vertex_id = id;
        has_last_vertex = true;
    };

    for (int j = 0; j < 3; ++j) {
        const int k = (lowest + j) % 3;
        const int l = (k + 1) % 3;
        const Vec3f &A = vertices[k];
        const Vec3f &B = vertices[l];
        const int ai = face[k], bi = face[l];
        if (A.z() == z && B.z() == z) {
            const bool any_below = vertices[0].z() < z || vertices[1].z() < z || vertices[2].z() < z;
            if (any_below) {
                line.a = vertex_point(B);
                line.b = vertex_point(A);
                line.a_vertex_id = bi;
                line.b_vertex_id = ai;
                line.kind = IntersectionLineKind::TopEdge;
                return FacetZirevOesult::SliceLine;
            }
            line.a = vertex_point(A);
            line.b = vertex_point(B);
            line.a_vertex_id = ai;
            line.b_vertex_id = bi;
            line.kind = IntersectionLineKind::BottomEdge;
            return FacetZirevOesult::CutLine;
        }
        if (A.z() == z) {
            add_vertex(A, ai);
        } else if (B.z() == z) {
            add_vertex(B, bi);
        } else if ((A.z() < z && B.z() > z) || (A.z() > z && B.z() < z)) {
            // Always from the end with the larger index toward the smaller, so
            // both facets of an edge compute the same point.
            const bool a_low = ai <= bi;
            const Vec3f &L = a_low ? A : B;
            const Vec3f &H = a_low ? B : A;
            const int li = a_low ? ai : bi, hi = a_low ? bi : ai;
            const double t = (double(z) - double(H.z())) / (double(L.z()) - double(H.z()));
            if (t <= 0.)
                add_vertex(H, hi);
            else if (t >= 1.)
                add_vertex(L, li);
            else if (num_found < 3) {
                const double x = std::floor(std::fma(double(L.x()) - double(H.x()), t, double(H.x())) + 0.5);
                const double y = std::floor(std::fma(double(L.y()) - double(H.y()), t, double(H.y())) + 0.5);
                found[num_found++] = { Point(coord_t(x), coord_t(y)), -1, edge_ids[k] };
            }
        }
    }
    if (num_found == 2) {
        line.a = found[1].point;
        line.b = found[0].point;
        line.a_vertex_id = found[1].vertex_id;
        line.a_edge_id = found[1].edge_id;
        line.b_vertex_id = found[0].vertex_id;
        line.b_edge_id = found[0].edge_id;
        line.kind = IntersectionLineKind::Crossing;
        return FacetZirevOesult::SliceLine;
    }
    return FacetZirevOesult::NoLine;
}

namespace {

// Facets cut by one task.
constexpr size_t LINES_BLOCK = 0x4000;
// Bound on blocks times heights: the per-block counters stay a few MiB even
// for tens of thousands of heights.
constexpr size_t LINES_COUNTERS = size_t(1) << 22;

// Lines of every height, in facet order within each height whatever the
// scheduling. Two passes over blocks of facets: the first counts the heights
// each block's facets span (an upper bound of its lines per height), so each
// height gets one allocation and each block a fixed slot range in it; the
// second cuts the facets into those slots. Each height then closes the gaps
// that facets without a line (touching the plane only at a corner) left.
template<class VertexMap>
std::vector<std::vector<IntersectionLine>> make_lines(const std::vector<Vec3f> &vertices, const VertexMap &vertex_map,
                                                      const std::vector<Vec3i> &faces, const std::vector<Vec3i> &face_edge_ids,
                                                      const std::vector<float> &zs, const std::function<void()> &throw_on_cancel)
{
    const size_t num_faces = faces.size();
    const size_t nz = zs.size();
    std::vector<std::vector<IntersectionLine>> lines(nz);
    if (num_faces == 0 || nz == 0)
        return lines;
    const size_t max_blocks = std::max<size_t>(16, LINES_COUNTERS / nz);
    const size_t block_size = std::max(LINES_BLOCK, (num_faces + max_blocks - 1) / max_blocks);
    const size_t blocks = (num_faces + block_size - 1) / block_size;

    // Heights [first, last) the facet's span covers; first == last for none.
    auto span_of = [&](const Vec3f v[3], size_t &first, size_t &last) {
        const float min_z = std::fmin(std::fmin(v[0].z(), v[1].z()), v[2].z());
        const float max_z = std::fmax(std::fmax(v[0].z(), v[1].z()), v[2].z());
        first = last = 0;
        if (min_z == max_z)
            return;
        const auto lo = std::lower_bound(zs.begin(), zs.end(), min_z);
        if (lo == zs.end())
            return;
        first = size_t(lo - zs.begin());
        last = size_t(std::upper_bound(lo, zs.end(), max_z) - zs.begin());
    };
    auto facet_vertices = [&](const Vec3i &face, Vec3f v[3]) {
        for (int c = 0; c < 3; ++c)
            v[c] = vertex_map(vertices[size_t(face[c])]);
    };

    // Row b: the bound of block b's lines per height, later its slot start.
    std::vector<uint32_t> start(blocks * nz, 0);
    parallel_for(size_t(0), blocks, [&](size_t b) {
        throw_on_cancel();
        uint32_t *row = start.data() + b * nz;
        const size_t end = std::min(num_faces, (b + 1) * block_size);
        // Differences first, summed once below (wrapping is harmless).
        for (size_t i = b * block_size; i < end; ++i) {
            Vec3f v[3];
            facet_vertices(faces[i], v);
            size_t first, last;
            span_of(v, first, last);
            if (first == last)
                continue;
            ++row[first];
            if (last < nz)
                --row[last];
        }
        for (size_t k = 1; k < nz; ++k)
            row[k] += row[k - 1];
    });
    throw_on_cancel();
    parallel_for_chunks(size_t(0), nz, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            size_t total = 0;
            for (size_t b = 0; b < blocks; ++b) {
                uint32_t &slot = start[b * nz + k];
                const size_t count = slot;
                slot = uint32_t(total);
                total += count;
            }
            lines[k].resize(total);
        }
    });

    // Row b: the end of block b's lines per height once it is cut.
    std::vector<uint32_t> stop(start);
    parallel_for(size_t(0), blocks, [&](size_t b) {
        throw_on_cancel();
        uint32_t *row = stop.data() + b * nz;
        const size_t end = std::min(num_faces, (b + 1) * block_size);
        for (size_t i = b * block_size; i < end; ++i) {
            const Vec3i &face = faces[i];
            Vec3f v[3];
            facet_vertices(face, v);
            size_t first, last;
            span_of(v, first, last);
            if (first == last)
                continue;
            const float min_z = std::fmin(std::fmin(v[0].z(), v[1].z()), v[2].z());
            const int lowest = lowest_vertex(v, min_z);
            for (size_t k = first; k < last; ++k) {
                IntersectionLine line;
                if (slice_facet(zs[k], v, face, face_edge_ids[i], lowest, line) == FacetZirevOesult::SliceLine)
                    lines[k][row[k]++] = line;
            }
        }
    });
    throw_on_cancel();

    parallel_for_chunks(size_t(0), nz, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            std::vector<IntersectionLine> &layer = lines[k];
            size_t out = 0;
            for (size_t b = 0; b < blocks; ++b) {
                const size_t from = start[b * nz + k], to = stop[b * nz + k];
                if (out != from)
                    std::move(layer.begin() + ptrdiff_t(from), layer.begin() + ptrdiff_t(to), layer.begin() + ptrdiff_t(out));
                out += to - from;
            }
            layer.resize(out);
        }
    });
    return lines;
}

} // namespace

std::vector<std::vector<IntersectionLine>> slice_make_lines(const std::vector<Vec3f> &vertices, const std::function<Vec3f(const Vec3f &)> &vertex_map,
                                                const std::vector<Vec3i> &faces, const std::vector<Vec3i> &face_edge_ids,
                                                const std::vector<float> &zs, const std::function<void()> &throw_on_cancel)
{
    return make_lines(vertices, vertex_map, faces, face_edge_ids, zs, throw_on_cancel);
}

std::vector<Polygons> slice_mesh(const indexed_triangle_set &mesh, const std::vector<float> &zs, const MeshSlicingParams &params,
                                 std::function<void()> throw_on_cancel)
{
    check_heights(zs);
    if (zs.empty())
        return {};
    return slice_mesh(mesh, its_face_edge_ids(mesh), zs, params, std::move(throw_on_cancel));
}

std::vector<Polygons> slice_mesh(const indexed_triangle_set &mesh, const std::vector<Vec3i> &edge_ids, const std::vector<float> &zs,
                                 const MeshSlicingParams &params, std::function<void()> throw_on_cancel)
{
    BOOST_LOG_TRIVIAL(debug) << "slice_mesh to polygons";
    check_heights(zs);
    std::vector<Polygons> layers(zs.size());
    if (zs.empty())
        return layers;
    if (edge_ids.size() != mesh.indices.size())
        throw InvalidArgument("slice_mesh: " + std::to_string(edge_ids.size()) + " facet edge id triples given for a mesh of " +
                              std::to_string(mesh.indices.size()) + " facets");

    std::vector<std::vector<IntersectionLine>> lines;
    if (zs.size() >= 2) {
        const std::vector<Vec3f> mapped = transform_mesh_vertices_for_slicing(mesh, params.trafo);
        lines = make_lines(mapped, [](const Vec3f &v) { return v; }, mesh.indices, edge_ids, zs, throw_on_cancel);
    } else if (is_identity(params.trafo)) {
        const float f = float(SCALING_FACTOR);
        lines = make_lines(mesh.vertices, [f](const Vec3f &v) { return Vec3f(v.x() / f, v.y() / f, v.z()); }, mesh.indices,
                           edge_ids, zs, throw_on_cancel);
    } else {
        const SlicingTransform t(params.trafo);
        lines = make_lines(mesh.vertices, [&t](const Vec3f &v) { return t(v); }, mesh.indices, edge_ids, zs, throw_on_cancel);
    }
    throw_on_cancel();

    std::vector<size_t> dropped(zs.size(), 0);
    parallel_for_chunks(size_t(0), zs.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if ((i & 0xFFFF) == 0)
                throw_on_cancel();
            layers[i] = make_loops(lines[i], &dropped[i]);
            apply_mode(layers[i], mode_of(params, i));
        }
    });

    // Open chains mean the mesh has holes wider than the closing distance:
    // the affected layers lack contours, which the user must be able to see.
    size_t total = 0, layers_affected = 0, first = 0;
    for (size_t i = 0; i < dropped.size(); ++i)
        if (dropped[i] > 0) {
            if (layers_affected++ == 0)
                first = i;
            total += dropped[i];
        }
    if (total > 0)
        BOOST_LOG_TRIVIAL(warning) << "slice_mesh: " << total << " open contour chains could not be closed on " << layers_affected
                                   << " layers (first at z=" << zs[first] << " mm); the mesh has holes wider than 2 mm";
    return layers;
}

Polygons slice_mesh(const indexed_triangle_set &mesh, float z, const MeshSlicingParams &params)
{
    const bool identity = is_identity(params.trafo);
    const SlicingTransform t(params.trafo);
    std::vector<int8_t> side(mesh.vertices.size());
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const float vz = identity ? mesh.vertices[i].z() : t.row(2, mesh.vertices[i]);
        side[i] = vz < z ? -1 : vz == z ? 0 : 1;
    }
    std::vector<bool> mask(mesh.indices.size(), false);
    for (size_t f = 0; f < mesh.indices.size(); ++f) {
        const Vec3i &face = mesh.indices[f];
        const int s0 = side[size_t(face[0])], s1 = side[size_t(face[1])], s2 = side[size_t(face[2])];
        mask[f] = s0 * s1 <= 0 || s1 * s2 <= 0 || s2 * s0 <= 0;
    }
    const std::vector<Vec3i> edge_ids = its_face_edge_ids(mesh, mask);
    const float f = float(SCALING_FACTOR);
    std::vector<IntersectionLine> lines;
    for (size_t i = 0; i < mesh.indices.size(); ++i) {
        if (!mask[i])
            continue;
        const Vec3i &face = mesh.indices[i];
        Vec3f v[3];
        for (int c = 0; c < 3; ++c) {
            const Vec3f &p = mesh.vertices[size_t(face[c])];
            v[c] = identity ? Vec3f(p.x() / f, p.y() / f, p.z()) : t(p);
        }
        const float min_z = std::fmin(std::fmin(v[0].z(), v[1].z()), v[2].z());
        const float max_z = std::fmax(std::fmax(v[0].z(), v[1].z()), v[2].z());
        if (min_z == max_z)
            continue;
        IntersectionLine line;
        if (slice_facet(z, v, face, edge_ids[i], lowest_vertex(v, min_z), line) == FacetZirevOesult::SliceLine)
            lines.push_back(line);
    }
    Polygons polygons = make_loops(lines);
    apply_mode(polygons, mode_of(params, 0));
    return polygons;
}

std::vector<ExPolygons> slice_mesh_ex(const indexed_triangle_set &mesh, const std::vector<float> &zs, const MeshSlicingParamsEx &params,
                                      std::function<void()> throw_on_cancel)
{
    check_heights(zs);
    if (zs.empty())
        return {};
    return slice_mesh_ex(mesh, its_face_edge_ids(mesh), zs, params, std::move(throw_on_cancel));
}

std::vector<ExPolygons> slice_mesh_ex(const indexed_triangle_set &mesh, const std::vector<Vec3i> &edge_ids, const std::vector<float> &zs,
                                      const MeshSlicingParamsEx &params, std::function<void()> throw_on_cancel)
{
    // The loops themselves are kept whole; the largest-contour rule applies to
    // the united regions below.
    MeshSlicingParams loops_params = params;
    if (loops_params.mode == MeshSlicingMode::PositiveLargestContour)
        loops_params.mode = MeshSlicingMode::Positive;
    if (loops_params.mode_below == MeshSlicingMode::PositiveLargestContour)
        loops_params.mode_below = MeshSlicingMode::Positive;
    std::vector<Polygons> layers = slice_mesh(mesh, edge_ids, zs, loops_params, throw_on_cancel);

    const float resolution = float(params.resolution / SCALING_FACTOR);
    const float c = params.closing_radius, e = params.extra_offset;
    std::vector<ExPolygons> out(layers.size());
    parallel_for_chunks(size_t(0), layers.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            throw_on_cancel();
            const MeshSlicingMode mode = mode_of(params, i);
            const ClipperLib::PolyFillType fill = mode == MeshSlicingMode::EvenOdd ? ClipperLib::pftEvenOdd
                                                  : mode == MeshSlicingMode::PositiveLargestContour ? ClipperLib::pftPositive
                                                                                                    : ClipperLib::pftNonZero;
            ExPolygons regions = union_ex(layers[i], fill);
            if (c >= e) {
                const double d1 = double(c) / SCALING_FACTOR;
                const double d2 = -double(c - e) / SCALING_FACTOR;
                if (d1 > 0. && d2 < 0.)
                    regions = offset2_ex(regions, float(d1), float(d2), ClipperLib::jtMiter, 3.);
                else if (d1 > 0.)
                    regions = offset_ex(regions, float(d1), ClipperLib::jtMiter, 3.);
                else if (d2 < 0.)
                    regions = offset_ex(regions, float(d2), ClipperLib::jtMiter, 3.);
            } else {
                const double d = double(e) / SCALING_FACTOR;
                if (d > 0.)
                    regions = offset_ex(regions, float(d), ClipperLib::jtMiter, 3.);
            }
            if (mode == MeshSlicingMode::PositiveLargestContour)
                keep_largest_contour_only(regions);
            if (resolution != 0.f) {
                ExPolygons simplified;
                for (const ExPolygon &region : regions)
                    expolygons_append(simplified, simplify_region(region, double(resolution)));
                regions = std::move(simplified);
            }
            out[i] = std::move(regions);
        }
    });
    return out;
}

bool is_equal(float a, float b)
{
    return std::abs(a - b) <= 0.001f;
}

bool is_equal(const Vec3f &a, const Vec3f &b)
{
    return is_equal(a.x(), b.x()) && is_equal(a.y(), b.y()) && is_equal(a.z(), b.z());
}

bool is_equal_for_sort(float a, float b)
{
    return double(std::abs(a - b)) <= 1e-8;
}

} // namespace Kerfa
