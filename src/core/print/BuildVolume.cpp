// Classification of the bed outline and the containment tests built on it.

#include "core/print/BuildVolume.hpp"

#include "core/gcode/GCodeMoveVertex.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/Circle.hpp"
#include "core/mesh/MeshPrimitives.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Kerfa {

namespace {

// The hull grown by `delta` scaled units (practically unchanged with integer
// coordinates), in mm, split into its two x-monotone chains.
Geometry::ConvexChains hull_chains(const Polygon &hull, double delta)
{
    const Polygons grown = offset(hull, float(delta), ClipperLib::jtMiter, 3.);
    if (grown.empty())
        return {};
    std::vector<Vec2d> pts;
    pts.reserve(grown.front().points.size());
    for (const Point &p : grown.front().points)
        pts.emplace_back(double(p.x()) * SCALING_FACTOR, double(p.y()) * SCALING_FACTOR);
    return Geometry::decompose_convex_polygon_top_bottom(pts);
}

// The volume's box grown by `epsilon` (mm); an unlimited height and an
// ignored bottom open the box upward or downward.
BoundingBoxf3 grown_box(const BoundingBoxf3 &volume, double height, double epsilon, bool ignore_bottom)
{
    BoundingBoxf3 box = volume;
    box.min -= Vec3d(epsilon, epsilon, epsilon);
    box.max += Vec3d(epsilon, epsilon, epsilon);
    if (height == 0.)
        box.max.z() = std::numeric_limits<double>::max();
    if (ignore_bottom)
        box.min.z() = std::numeric_limits<double>::lowest();
    return box;
}

// Double extremes become infinities, spelled out rather than left to an
// out-of-range conversion.
Vec3f to_float(const Vec3d &v)
{
    Vec3f out;
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] >= double(std::numeric_limits<float>::max())     ? std::numeric_limits<float>::infinity()
                 : v[i] <= double(std::numeric_limits<float>::lowest()) ? -std::numeric_limits<float>::infinity()
                                                                         : float(v[i]);
    return out;
}

bool box_contains(const BoundingBoxf3 &box, const Vec3d &p)
{
    return (p.array() >= box.min.array()).all() && (p.array() <= box.max.array()).all();
}

} // namespace

BuildVolume::BuildVolume(const std::vector<std::vector<Vec2d>> &printable_areas, double printable_height)
    : m_printable_areas(printable_areas), m_printable_height(printable_height)
{
    static const std::vector<Vec2d> no_outline;
    const std::vector<Vec2d> &bed = m_printable_areas.empty() ? no_outline : m_printable_areas.front();

    m_bed_polygon = Polygon::new_scale(bed);
    m_bed_hull = Geometry::convex_hull(m_bed_polygon.points);
    m_bed_bbox = BoundingBox(m_bed_hull.points);
    m_bed_area = m_bed_polygon.area();
    {
        const BoundingBoxf bb2(bed);
        m_volume_bbox = BoundingBoxf3(Vec3d(bb2.min.x(), bb2.min.y(), 0.), Vec3d(bb2.max.x(), bb2.max.y(), printable_height));
        m_volume_bbox.defined = !bed.empty() && bb2.min.x() < bb2.max.x() && bb2.min.y() < bb2.max.y() &&
                                printable_height > 0.;
    }

    const double epsilon = 0.0001 / SCALING_FACTOR;
    const double epsilon2 = epsilon * epsilon;

    // A hull without area encloses nothing: such an outline stays Invalid.
    if (bed.size() >= 3 && m_bed_hull.points.size() >= 3) {
        const double w = double(m_bed_bbox.max.x() - m_bed_bbox.min.x());
        const double h = double(m_bed_bbox.max.y() - m_bed_bbox.min.y());
        if (bed.size() >= 4 && std::abs(m_bed_area - w * h) < epsilon2) {
            m_type = BuildVolume_Type::Rectangle;
            m_circle_center = 0.5 * (m_bed_bbox.min.cast<double>() + m_bed_bbox.max.cast<double>());
            m_circle_radius = 0.5 * std::sqrt(w * w + h * h);
        } else if (bed.size() >= 4) {
            const Geometry::FittedCircle fit = Geometry::circle_ransac(bed, 20);
            bool is_circle = fit.radius > 0.;
            for (size_t i = 0; is_circle && i < bed.size(); ++i) {
                const Vec2d &p = bed[i];
                const Vec2d &q = bed[i == 0 ? bed.size() - 1 : i - 1];
                is_circle = std::abs((p - fit.center).norm() - fit.radius) <= 0.005 &&
                            fit.radius - (0.5 * (q + p) - fit.center).norm() <= 3.;
            }
            if (is_circle) {
                m_type = BuildVolume_Type::Circle;
                m_circle_center = fit.center / SCALING_FACTOR;
                m_circle_radius = fit.radius / SCALING_FACTOR;
            }
        }
        if (m_type == BuildVolume_Type::Invalid) {
            const Geometry::CircleSq circle = Geometry::smallest_enclosing_circle2_welzl(m_bed_hull.points, epsilon);
            m_circle_center = circle.center;
            m_circle_radius = circle.radius2 > 0. ? std::sqrt(circle.radius2) : circle.radius2;
            m_type = m_bed_hull.area() - m_bed_area < epsilon2 ? BuildVolume_Type::Convex : BuildVolume_Type::Custom;
            m_hull_chains_scene = hull_chains(m_bed_hull, SceneEpsilon);
            m_hull_chains_paths = hull_chains(m_bed_hull, BedEpsilon);
        }
    }
    BOOST_LOG_TRIVIAL(debug) << "BuildVolume printable_area clasified as: " << type_name(m_type);
}

std::string_view BuildVolume::type_name(BuildVolume_Type type)
{
    switch (type) {
    case BuildVolume_Type::Invalid: return "Invalid";
    case BuildVolume_Type::Rectangle: return "Rectangle";
    case BuildVolume_Type::Circle: return "Circle";
    case BuildVolume_Type::Convex: return "Convex";
    case BuildVolume_Type::Custom: return "Custom";
    }
    return {};
}

BoundingBoxf BuildVolume::bounding_volume2d() const
{
    BoundingBoxf out(m_volume_bbox.min.head<2>(), m_volume_bbox.max.head<2>());
    out.defined = m_volume_bbox.defined;
    return out;
}

template<class InsideFn>
BuildVolume_State BuildVolume::mesh_state(const indexed_triangle_set &its, const Transform3f &trafo,
                                          bool may_be_below_bed, InsideFn inside) const
{
    if (!may_be_below_bed) {
        size_t num_inside = 0;
        for (const stl_vertex &v : its.vertices)
            num_inside += inside(Vec3f(trafo * v));
        if (its.vertices.empty() || num_inside == 0)
            return BuildVolume_State::Outside;
        return num_inside == its.vertices.size() ? BuildVolume_State::Inside : BuildVolume_State::Colliding;
    }

    const float z0 = float(-SceneEpsilon);
    std::vector<int8_t> sides;
    sides.reserve(its.vertices.size());
    size_t num_above = 0, num_inside = 0;
    for (const stl_vertex &v : its.vertices) {
        const Vec3f p = trafo * v;
        const int8_t side = p.z() > z0 ? 1 : p.z() < z0 ? -1 : 0;
        sides.push_back(side);
        if (side >= 0) {
            ++num_above;
            num_inside += inside(p);
        }
    }
    if (num_above == 0)
        return BuildVolume_State::Below;

    bool is_inside = num_inside > 0;
    bool is_outside = num_inside < num_above;
    if (num_above < its.vertices.size() && !(is_inside && is_outside)) {
        // Parts below the bed are cut away: the plane crossings decide too.
        for (const stl_triangle_vertex_indices &f : its.indices) {
            const int8_t sa = sides[size_t(f[0])], sb = sides[size_t(f[1])], sc = sides[size_t(f[2])];
            if (std::min({sa, sb, sc}) >= 0 || std::max({sa, sb, sc}) <= 0)
                continue;
            const std::array<std::pair<int, int>, 3> edges{{{f[2], f[0]}, {f[0], f[1]}, {f[1], f[2]}}};
            for (const auto &[e1, e2] : edges) {
                if (sides[size_t(e1)] * sides[size_t(e2)] != -1)
                    continue;
                const Vec3f p1 = trafo * its.vertices[size_t(e1)];
                const Vec3f p2 = trafo * its.vertices[size_t(e2)];
                const float t = (z0 - p1.z()) / (p2.z() - p1.z());
                const Vec3f q(p1.x() + (p2.x() - p1.x()) * t, p1.y() + (p2.y() - p1.y()) * t, z0);
                if (inside(q))
                    is_inside = true;
                else
                    is_outside = true;
            }
            if (is_inside && is_outside)
                break;
        }
    }
    return is_inside && is_outside ? BuildVolume_State::Colliding
           : is_inside             ? BuildVolume_State::Inside
                                   : BuildVolume_State::Outside;
}

BuildVolume_State BuildVolume::object_state(const indexed_triangle_set &its, const Transform3f &trafo,
                                            bool may_be_below_bed, bool ignore_bottom) const
{
    const double height = m_printable_height;
    switch (m_type) {
    case BuildVolume_Type::Rectangle: {
        const BoundingBoxf3 box = grown_box(m_volume_bbox, height, SceneEpsilon, ignore_bottom);
        const Vec3f lo = to_float(box.min), hi = to_float(box.max);
        return mesh_state(its, trafo, may_be_below_bed, [lo, hi](const Vec3f &p) {
            return (p.array() >= lo.array()).all() && (p.array() <= hi.array()).all();
        });
    }
    case BuildVolume_Type::Circle: {
        const float sf = float(SCALING_FACTOR);
        const Vec2f center = m_circle_center.cast<float>() * sf;
        const float radius = sf * float(m_circle_radius + SceneEpsilon);
        const float r2 = radius * radius;
        return mesh_state(its, trafo, may_be_below_bed, [=](const Vec3f &p) {
            return (height == 0. || double(p.z()) < height + SceneEpsilon) &&
                   (p.head<2>() - center).squaredNorm() <= r2;
        });
    }
    case BuildVolume_Type::Convex:
    case BuildVolume_Type::Custom:
        return mesh_state(its, trafo, may_be_below_bed, [this, height](const Vec3f &p) {
            return (height == 0. || double(p.z()) < height + SceneEpsilon) &&
                   Geometry::inside_convex_polygon(m_hull_chains_scene, Vec2d(double(p.x()), double(p.y())));
        });
    case BuildVolume_Type::Invalid:
    default:
        // Nothing is inside an outline without area.
        return mesh_state(its, trafo, may_be_below_bed, [](const Vec3f &) { return false; });
    }
}

BuildVolume_State BuildVolume::volume_state_bbox(const BoundingBoxf3 &volume_bbox, bool ignore_bottom) const
{
    if (volume_bbox.max.z() <= -SceneEpsilon)
        return BuildVolume_State::Below;
    if (m_type == BuildVolume_Type::Invalid)
        return BuildVolume_State::Outside;
    const BoundingBoxf3 box = grown_box(m_volume_bbox, m_printable_height, SceneEpsilon, ignore_bottom);
    if (box_contains(box, volume_bbox.min) && box_contains(box, volume_bbox.max))
        return BuildVolume_State::Inside;
    if ((box.min.array() < volume_bbox.max.array()).all() && (box.max.array() > volume_bbox.min.array()).all())
        return BuildVolume_State::Colliding;
    return BuildVolume_State::Outside;
}

bool BuildVolume::all_paths_inside(const std::vector<GCodeMoveVertex> &moves, const BoundingBoxf3 &paths_bbox,
                                   bool ignore_bottom) const
{
    const double height = m_printable_height;
    auto counts = [](const GCodeMoveVertex &move) {
        return move.type == EMoveType::Extrude && move.extrusion_role != ExtrusionRole::Custom && move.width != 0.f &&
               move.height != 0.f;
    };
    auto all_moves = [&](auto inside) {
        for (const GCodeMoveVertex &move : moves)
            if (counts(move) && !inside(move.position))
                return false;
        return true;
    };
    switch (m_type) {
    case BuildVolume_Type::Rectangle: {
        const BoundingBoxf3 box = grown_box(m_volume_bbox, height, BedEpsilon, ignore_bottom);
        return box_contains(box, paths_bbox.min) && box_contains(box, paths_bbox.max);
    }
    case BuildVolume_Type::Circle: {
        const float sf = float(SCALING_FACTOR);
        const Vec2f center = m_circle_center.cast<float>() * sf;
        const float radius = float(SCALING_FACTOR * m_circle_radius + BedEpsilon);
        const float r2 = radius * radius;
        return all_moves([=](const Vec3f &p) {
            return (p.head<2>() - center).squaredNorm() <= r2 && (height == 0. || double(p.z()) <= height + BedEpsilon);
        });
    }
    case BuildVolume_Type::Convex:
    case BuildVolume_Type::Custom:
        return all_moves([this, height](const Vec3f &p) {
            return (height == 0. || double(p.z()) <= height + BedEpsilon) &&
                   Geometry::inside_convex_polygon(m_hull_chains_paths, Vec2d(double(p.x()), double(p.y())));
        });
    case BuildVolume_Type::Invalid:
    default:
        // An outline without area vouches for no toolpath.
        return false;
    }
}

bool BuildVolume::all_paths_inside_vertices_and_normals_interleaved(const std::vector<float> &paths,
                                                                    const Eigen::AlignedBox<float, 3> &paths_bbox,
                                                                    bool ignore_bottom) const
{
    const double height = m_printable_height;
    auto all_records = [&](auto inside) {
        for (size_t i = 0; i + 6 <= paths.size(); i += 6)
            if (!inside(Vec3f(paths[i + 3], paths[i + 4], paths[i + 5])))
                return false;
        return true;
    };
    switch (m_type) {
    case BuildVolume_Type::Rectangle: {
        const BoundingBoxf3 box = grown_box(m_volume_bbox, height, BedEpsilon, ignore_bottom);
        return box_contains(box, paths_bbox.min().cast<double>()) && box_contains(box, paths_bbox.max().cast<double>());
    }
    case BuildVolume_Type::Circle: {
        const float sf = float(SCALING_FACTOR);
        const Vec2f center = m_circle_center.cast<float>() * sf;
        const float radius = sf * float(m_circle_radius) + float(BedEpsilon);
        const float r2 = radius * radius;
        return all_records([=](const Vec3f &p) {
            return (p.head<2>() - center).squaredNorm() <= r2 && (height == 0. || double(p.z()) <= height + BedEpsilon);
        });
    }
    case BuildVolume_Type::Convex:
    case BuildVolume_Type::Custom:
        return all_records([this, height](const Vec3f &p) {
            return (height == 0. || double(p.z()) <= height + BedEpsilon) &&
                   Geometry::inside_convex_polygon(m_hull_chains_paths, Vec2d(double(p.x()), double(p.y())));
        });
    case BuildVolume_Type::Invalid:
    default: return false;
    }
}

indexed_triangle_set BuildVolume::bounding_mesh(bool scale) const
{
    Vec3d size = m_volume_bbox.max;
    if (scale)
        size /= SCALING_FACTOR;
    return its_make_cube(size.x(), size.y(), size.z());
}

} // namespace Kerfa
