// Colour segmentation, first stages: the cleaned outline of every layer, and
// the painted facets cut at each layer's slicing plane and laid onto the
// nearly parallel contour lines of that layer as painted stretches.

#include "core/print/MultiMaterialSegmentation.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/EdgeGrid.hpp"
#include "core/geometry/primitives/MutablePolygon.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/model/FacetsAnnotation.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace Kerfa {

bool is_equal(float a, float b, float eps) { return std::abs(a - b) <= eps; }
bool is_less(float a, float b, float eps) { return a + eps < b; }

ExPolygons prepare_layer_slices(const Layer &layer)
{
    const float grow = float(10. * (0.0001 / SCALING_FACTOR));
    ExPolygons out;
    for (const LayerRegion *region : layer.regions())
        for (const Surface &surface : region->slices.surfaces)
            append(out, offset_ex(surface.expolygon, grow, ClipperLib::jtMiter, 3.));
    out = union_ex(out);
    const double speck = double(0.1f) / SCALING_FACTOR;
    remove_small_and_small_holes(out, speck * speck);
    out = offset_ex(out, float(0.0001 / SCALING_FACTOR) * -10.f, ClipperLib::jtMiter, 3.);

    ExPolygons simplified;
    simplified.reserve(out.size());
    for (const ExPolygon &expoly : out)
        expoly.simplify(5. * (0.0001 / SCALING_FACTOR), &simplified);
    return remove_duplicates(std::move(simplified), coord_t(0.01 / SCALING_FACTOR), M_PI / 6.);
}

namespace {

struct PairHash
{
    size_t operator()(const std::pair<size_t, size_t> &p) const { return std::hash<size_t>()(p.first * 1000003u ^ p.second); }
};

double segment_distance_sq(const Vec2d &x, const Vec2d &y, const Vec2d &z)
{
    const Vec2d yz = z - y;
    const double l2 = yz.squaredNorm();
    if (l2 == 0.)
        return (x - y).squaredNorm();
    const double t = (x - y).dot(yz) / l2;
    if (t <= 0.)
        return (x - y).squaredNorm();
    if (t >= 1.)
        return (x - z).squaredNorm();
    return (x - (y + t * yz)).squaredNorm();
}

// Visits the grid cells one painted segment crosses and records each nearly
// parallel contour line within reach once.
class PaintedLineVisitor
{
public:
    PaintedLineVisitor(const EdgeGrid::Grid &grid, PaintedLines &painted_lines, std::mutex &lines_mutex, const Line &painted_segment,
                       int color)
        : grid(grid), painted_lines(painted_lines), lines_mutex(lines_mutex), painted_segment(painted_segment), color(color)
    {
        accepted_lines.reserve(16);
    }

    bool operator()(coord_t row, coord_t col)
    {
        // A clipped segment may reach one cell beyond the table: nothing there.
        if (row < 0 || col < 0 || size_t(row) >= grid.rows() || size_t(col) >= grid.cols())
            return true;
        // 0.005 mm, exactly: a segment that far off attaches nothing.
        const double attach_distance = std::round(50. * (0.0001 / SCALING_FACTOR));
        const double attach_distance_sq = attach_distance * attach_distance;
        const double parallel_cos_sq = 0.7500000000000001;

        const Vec2d a = painted_segment.a.cast<double>(), b = painted_segment.b.cast<double>();
        const Vec2d d = b - a;
        const double d_len = d.norm();
        auto range = grid.cell_edges(size_t(row), size_t(col));
        for (auto it = range.first; it != range.second; ++it) {
            const auto [pa, pb] = grid.segment(*it);
            const Vec2d A = pa.cast<double>(), B = pb.cast<double>();
            const Vec2d s = B - A;
            const double r = std::pow(attach_distance + d_len + s.norm(), 2);
            if ((a - A).squaredNorm() > r || (a - B).squaredNorm() > r || (b - A).squaredNorm() > r || (b - B).squaredNorm() > r)
                continue;
            const double ds = d.dot(s);
            if (!(ds * ds > d.squaredNorm() * parallel_cos_sq * s.squaredNorm()))
                continue;
            if (accepted_lines.count(*it) != 0)
                continue;
            if (!(segment_distance_sq(a, A, B) < attach_distance_sq || segment_distance_sq(b, A, B) < attach_distance_sq ||
                  segment_distance_sq(A, a, b) < attach_distance_sq || segment_distance_sq(B, a, b) < attach_distance_sq))
                continue;
            const double s2 = s.squaredNorm();
            const double ta = std::clamp((a - A).dot(s) / s2, 0., 1.);
            const double tb = std::clamp((b - A).dot(s) / s2, 0., 1.);
            const Point Pa = pa + Point(coord_t(s.x() * ta), coord_t(s.y() * ta));
            const Point Pb = pa + Point(coord_t(s.x() * tb), coord_t(s.y() * tb));
            const bool a_first = (Pa - pa).cast<double>().squaredNorm() <= (Pb - pa).cast<double>().squaredNorm();
            accepted_lines.insert(*it);
            std::lock_guard<std::mutex> lock(lines_mutex);
            painted_lines.push_back({ it->first, it->second, a_first ? Line(Pa, Pb) : Line(Pb, Pa), color });
        }
        return true;
    }

private:
    const EdgeGrid::Grid &grid;
    PaintedLines &painted_lines;
    std::mutex &lines_mutex;
    Line painted_segment;
    std::unordered_set<std::pair<size_t, size_t>, PairHash> accepted_lines;
    int color;
};

coord_t round_half_away(double v) { return coord_t(std::llround(v)); }

} // namespace

void attach_painted_segment(const EdgeGrid::Grid &grid, const Line &segment, int color, PaintedLines &painted_lines,
                            std::mutex &mutex)
{
    PaintedLineVisitor visitor(grid, painted_lines, mutex, segment, color);
    grid.visit_cells_intersecting_line(segment.a, segment.b, [&visitor](size_t row, size_t col) {
        return visitor(coord_t(row), coord_t(col));
    });
}

void project_painted_triangles(const indexed_triangle_set &facets, const Transform3f &trafo, const Point &center_offset,
                               const std::vector<double> &slice_zs, const std::vector<EdgeGrid::Grid> &layer_edge_grids,
                               const std::vector<ExPolygons> &layer_outlines, std::vector<PaintedLines> &layer_painted_lines,
                               PaintedLinesMutexes &locks, int color)
{
    const float eps = 0.001f;
    parallel_for(size_t(0), facets.indices.size(), [&](size_t facet_idx) {
        std::array<Vec3f, 3> v;
        for (int k = 0; k < 3; ++k)
            v[size_t(k)] = trafo * facets.vertices[size_t(facets.indices[facet_idx][k])];
        const float zmin = std::min({ v[0].z(), v[1].z(), v[2].z() });
        const float zmax = std::max({ v[0].z(), v[1].z(), v[2].z() });
        if (zmax - zmin <= eps)
            return; // horizontal: paints nothing on a contour
        std::sort(v.begin(), v.end(), [](const Vec3f &l, const Vec3f &r) { return l.z() < r.z(); });
        const Vec3f &P = v[0], &Q = v[1], &R = v[2];
        const float zlow = float(double(P.z()) - 0.0001), zhigh = float(double(R.z()) + 0.0001);
        const size_t first = size_t(std::upper_bound(slice_zs.begin(), slice_zs.end(), double(zlow)) - slice_zs.begin());
        const size_t last = size_t(std::upper_bound(slice_zs.begin(), slice_zs.end(), double(zhigh)) - slice_zs.begin());
        for (size_t layer = first; layer < last; ++layer) {
            const float h = float(slice_zs[layer]);
            if (layer_outlines[layer].empty() || is_less(h, P.z(), eps) || is_less(R.z(), h, eps))
                continue;
            const Vec2f U = P.head<2>() + (R.head<2>() - P.head<2>()) * ((h - P.z()) / (R.z() - P.z()));
            Vec2f W;
            if (is_equal(Q.z(), h, eps) && (is_equal(P.z(), Q.z(), eps) || is_equal(Q.z(), R.z(), eps)))
                W = Q.head<2>();
            else if (slice_zs[layer] < double(Q.z()) && Q.z() != P.z())
                W = P.head<2>() + (Q.head<2>() - P.head<2>()) * ((h - P.z()) / (Q.z() - P.z()));
            else if (R.z() != Q.z())
                W = Q.head<2>() + (R.head<2>() - Q.head<2>()) * ((h - Q.z()) / (R.z() - Q.z()));
            else
                W = Q.head<2>();
            Line segment(Point(round_half_away(double(U.x()) / SCALING_FACTOR), round_half_away(double(U.y()) / SCALING_FACTOR)) -
                             center_offset,
                         Point(round_half_away(double(W.x()) / SCALING_FACTOR), round_half_away(double(W.y()) / SCALING_FACTOR)) -
                             center_offset);

            const EdgeGrid::Grid &grid = layer_edge_grids[layer];
            BoundingBox box = grid.bbox();
            box.offset(10. * (0.0001 / SCALING_FACTOR));
            if (!(box.contains(segment.a) && box.contains(segment.b))) {
                BoundingBox seg_box;
                seg_box.merge(segment.a);
                seg_box.merge(segment.b);
                if (!seg_box.overlap(box) || !segment.clip_with_bbox(box))
                    continue;
            }
            attach_painted_segment(grid, segment, color, layer_painted_lines[layer], locks[layer % locks.size()]);
        }
    });
}

void project_painted_facets(const PrintObject &object, const ModelVolume &volume, int extruder,
                            const std::vector<EdgeGrid::Grid> &layer_edge_grids, const std::vector<ExPolygons> &layer_outlines,
                            std::vector<PaintedLines> &layer_painted_lines, PaintedLinesMutexes &locks)
{
    if (!volume.is_model_part())
        return;
    const indexed_triangle_set facets = volume.color_facets.get_facets(volume, EnforcerBlockerType(extruder));
    if (facets.indices.empty())
        return;
    const Transform3f trafo = object.trafo().cast<float>() * volume.get_matrix().cast<float>();
    std::vector<double> slice_zs;
    slice_zs.reserve(object.layers().size());
    for (const Layer *layer : object.layers())
        slice_zs.push_back(layer->slice_z);
    project_painted_triangles(facets, trafo, object.center_offset(), slice_zs, layer_edge_grids, layer_outlines,
                              layer_painted_lines, locks, extruder);
}

} // namespace Kerfa
