#pragma once
// Toolpaths before they become G-code: roles, paths, multi-paths and loops.
// Polylines are in scaled units; width and height in millimetres; mm3_per_mm is
// extruded volume per millimetre of path; total_volume() is in mm^3.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"

namespace Kerfa {

// Stored as one byte in paths, in the sliced-data cache and in G-code role
// comments: the numbering is fixed.
enum class ExtrusionRole : uint8_t {
    Undefined = 0,
    InnerWall,
    OuterWall,
    OverhangWall,
    SparseInfill,
    InternalSolidInfill,
    TopSurface,
    BottomSurface,
    Ironing,
    Bridge,
    InternalBridge,
    GapInfill,
    Skirt,
    Brim,
    Support,
    SupportInterface,
    SupportTransition,
    PrimeTower,
    Custom,
    // A collection of mixed roles; as a filter argument: every role.
    Multiple,
    Count
};

inline bool is_overhang_role(ExtrusionRole role)
{
    return role == ExtrusionRole::OverhangWall || role == ExtrusionRole::Bridge || role == ExtrusionRole::InternalBridge;
}

// Bit 0 (Hole) is tested as a flag by the G-code generator.
enum ExtrusionLoopRole : uint8_t {
    elrDefault = 0,
    elrHole = 1,
    elrInnermostContour = 2,
};

class ExtrusionEntityCollection;

class ExtrusionEntity
{
public:
    // Wall index: the loop depth on classic wall loops (0 = outer wall), -1
    // elsewhere; the inner-outer-inner wall order reads it.
    int inset_idx = -1;

    virtual ExtrusionRole role() const = 0;
    virtual bool is_collection() const { return false; }
    virtual bool is_loop() const { return false; }
    virtual bool can_reverse() const = 0;
    virtual bool can_sort() const { return true; }
    // Marks the entity as one that must not be reversed.
    virtual void set_reverse() {}
    virtual ExtrusionEntity *clone() const = 0;
    // Takes this entity's contents over.
    virtual ExtrusionEntity *clone_move() = 0;
    virtual ~ExtrusionEntity() = default;
    virtual void reverse() = 0;
    virtual const Point &first_point() const = 0;
    virtual const Point &last_point() const = 0;
    // Area covered by the extrusion width, grown by extra_offset (scaled units).
    virtual void polygons_covered_by_width(Polygons &out, float extra_offset) const = 0;
    // Area covered by the extrusion spacing, grown by extra_offset.
    virtual void polygons_covered_by_spacing(Polygons &out, float extra_offset) const = 0;
    Polygons polygons_covered_by_width(float extra_offset = 0.f) const
    {
        Polygons out;
        polygons_covered_by_width(out, extra_offset);
        return out;
    }
    Polygons polygons_covered_by_spacing(float extra_offset = 0.f) const
    {
        Polygons out;
        polygons_covered_by_spacing(out, extra_offset);
        return out;
    }
    virtual double min_mm3_per_mm() const = 0;
    virtual Polyline as_polyline() const = 0;
    virtual void collect_polylines(Polylines &dst) const = 0;
    virtual void collect_points(Points &dst) const = 0;
    virtual Polylines as_polylines() const
    {
        Polylines dst;
        collect_polylines(dst);
        return dst;
    }
    virtual double length() const = 0;
    virtual double total_volume() const = 0;

    // Display names, written into G-code and read back by the analyser.
    static std::string role_to_string(ExtrusionRole role);
    static ExtrusionRole string_to_role(std::string_view role);
};

using ExtrusionEntitiesPtr = std::vector<ExtrusionEntity *>;

class ExtrusionPath : public ExtrusionEntity
{
public:
    Polyline polyline;
    double overhang_degree = 0.;
    int32_t curve_degree = 0;
    double mm3_per_mm = 0.;
    float width = 0.f;
    float height = 0.f;

    ExtrusionPath() = default;
    explicit ExtrusionPath(ExtrusionRole role) : m_role(role) {}
    ExtrusionPath(ExtrusionRole role, double mm3_per_mm, float width, float height, bool can_reverse = true)
        : mm3_per_mm(mm3_per_mm), width(width), height(height), m_can_reverse(can_reverse), m_role(role) {}
    ExtrusionPath(double overhang_degree, int32_t curve_degree, ExtrusionRole role, double mm3_per_mm, float width,
                  float height)
        : overhang_degree(overhang_degree), curve_degree(curve_degree), mm3_per_mm(mm3_per_mm), width(width),
          height(height), m_role(role) {}
    // A new polyline with every attribute of `attributes`.
    ExtrusionPath(Polyline &&polyline, const ExtrusionPath &attributes)
        : polyline(std::move(polyline)), overhang_degree(attributes.overhang_degree),
          curve_degree(attributes.curve_degree), mm3_per_mm(attributes.mm3_per_mm), width(attributes.width),
          height(attributes.height), no_extrusion(attributes.no_extrusion), m_can_reverse(attributes.m_can_reverse),
          m_role(attributes.m_role) {}
    ExtrusionPath(const ExtrusionPath &) = default;
    ExtrusionPath(ExtrusionPath &&) = default;
    ExtrusionPath &operator=(const ExtrusionPath &) = default;
    ExtrusionPath &operator=(ExtrusionPath &&) = default;

    // Travelled without extruding.
    bool no_extrusion = false;

    ExtrusionRole role() const override { return m_role; }
    void set_role(ExtrusionRole role) { m_role = role; }
    bool can_reverse() const override { return m_can_reverse; }
    void set_reverse() override { m_can_reverse = false; }
    ExtrusionEntity *clone() const override { return new ExtrusionPath(*this); }
    ExtrusionEntity *clone_move() override { return new ExtrusionPath(std::move(*this)); }
    // Reverses regardless of can_reverse(): callers ask first.
    void reverse() override { polyline.reverse(); }
    const Point &first_point() const override { return polyline.points.front(); }
    const Point &last_point() const override { return polyline.points.back(); }
    void polygons_covered_by_width(Polygons &out, float extra_offset) const override;
    void polygons_covered_by_spacing(Polygons &out, float extra_offset) const override;
    using ExtrusionEntity::polygons_covered_by_spacing;
    using ExtrusionEntity::polygons_covered_by_width;
    double min_mm3_per_mm() const override { return mm3_per_mm; }
    Polyline as_polyline() const override { return polyline; }
    void collect_polylines(Polylines &dst) const override
    {
        if (!polyline.empty())
            dst.push_back(polyline);
    }
    void collect_points(Points &dst) const override { dst.insert(dst.end(), polyline.points.begin(), polyline.points.end()); }
    double length() const override { return polyline.length(); }
    double total_volume() const override;

    void clip_end(double distance) { polyline.clip_end(distance); }
    void simplify(double tolerance) { polyline.simplify(tolerance); }
    void simplify_by_fitting_arc(double tolerance) { polyline.simplify_by_fitting_arc(tolerance); }
    // Pieces inside / outside the regions, appended to `out` as new paths with this path's attributes.
    void intersect_expolygons(const ExPolygons &regions, ExtrusionEntityCollection *out) const;
    void subtract_expolygons(const ExPolygons &regions, ExtrusionEntityCollection *out) const;

private:
    void _inflate_collection(const Polylines &polylines, ExtrusionEntityCollection *out) const;

    bool m_can_reverse = true;
    ExtrusionRole m_role = ExtrusionRole::Undefined;
};

using ExtrusionPaths = std::vector<ExtrusionPath>;

// A path whose height and flow ramp linearly from start to end. Cloning yields a
// plain path without the slopes.
class ExtrusionPathSloped : public ExtrusionPath
{
public:
    struct Slope
    {
        double height_ratio = 1.;
        double flow_ratio = 1.;
    };
    Slope start_slope;
    Slope end_slope;

    ExtrusionPathSloped(const Polyline &polyline, const ExtrusionPath &attributes, const Slope &start, const Slope &end)
        : ExtrusionPath(Polyline(polyline), attributes), start_slope(start), end_slope(end) {}
    ~ExtrusionPathSloped() override = default;
};

// A path whose direction is fixed.
class ExtrusionPathOriented : public ExtrusionPath
{
public:
    using ExtrusionPath::ExtrusionPath;
    explicit ExtrusionPathOriented(const ExtrusionPath &path) : ExtrusionPath(path) {}
    bool can_reverse() const override { return false; }
    ExtrusionEntity *clone() const override { return new ExtrusionPathOriented(*this); }
    ExtrusionEntity *clone_move() override { return new ExtrusionPathOriented(std::move(*this)); }
};

// An open chain of paths printed one after the other.
class ExtrusionMultiPath : public ExtrusionEntity
{
public:
    ExtrusionPaths paths;

    ExtrusionMultiPath() = default;
    explicit ExtrusionMultiPath(const ExtrusionPaths &paths) : paths(paths) {}
    explicit ExtrusionMultiPath(ExtrusionPaths &&paths) : paths(std::move(paths)) {}

    ExtrusionRole role() const override { return paths.empty() ? ExtrusionRole::Undefined : paths.front().role(); }
    bool can_reverse() const override { return m_can_reverse; }
    void set_reverse() override { m_can_reverse = false; }
    ExtrusionEntity *clone() const override { return new ExtrusionMultiPath(*this); }
    ExtrusionEntity *clone_move() override;
    void reverse() override;
    const Point &first_point() const override { return paths.front().polyline.points.front(); }
    const Point &last_point() const override { return paths.back().polyline.points.back(); }
    void polygons_covered_by_width(Polygons &out, float extra_offset) const override;
    void polygons_covered_by_spacing(Polygons &out, float extra_offset) const override;
    using ExtrusionEntity::polygons_covered_by_spacing;
    using ExtrusionEntity::polygons_covered_by_width;
    double min_mm3_per_mm() const override;
    Polyline as_polyline() const override;
    void collect_polylines(Polylines &dst) const override;
    void collect_points(Points &dst) const override;
    double length() const override;
    double total_volume() const override;

private:
    bool m_can_reverse = true;
};

// Result of ExtrusionLoop::get_closest_path_and_point.
struct LoopClosestPoint
{
    size_t path_index = 0;
    size_t segment_index = 0;
    Point foot;
};

// A closed chain of paths: the last point of the last path is the first point of the first.
class ExtrusionLoop : public ExtrusionEntity
{
public:
    ExtrusionPaths paths;

    explicit ExtrusionLoop(ExtrusionLoopRole role = elrDefault) : m_loop_role(role) {}
    ExtrusionLoop(const ExtrusionPaths &paths, ExtrusionLoopRole role = elrDefault) : paths(paths), m_loop_role(role) {}
    ExtrusionLoop(ExtrusionPaths &&paths, ExtrusionLoopRole role = elrDefault) : paths(std::move(paths)), m_loop_role(role) {}
    ExtrusionLoop(const ExtrusionPath &path, ExtrusionLoopRole role = elrDefault) : m_loop_role(role) { paths.push_back(path); }

    ExtrusionRole role() const override { return paths.empty() ? ExtrusionRole::Undefined : paths.front().role(); }
    ExtrusionLoopRole loop_role() const { return m_loop_role; }
    bool is_loop() const override { return true; }
    bool can_reverse() const override { return false; }
    ExtrusionEntity *clone() const override { return new ExtrusionLoop(*this); }
    ExtrusionEntity *clone_move() override;
    void reverse() override;
    const Point &first_point() const override { return paths.front().polyline.points.front(); }
    const Point &last_point() const override { return paths.front().polyline.points.front(); }
    void polygons_covered_by_width(Polygons &out, float extra_offset) const override;
    void polygons_covered_by_spacing(Polygons &out, float extra_offset) const override;
    using ExtrusionEntity::polygons_covered_by_spacing;
    using ExtrusionEntity::polygons_covered_by_width;
    double min_mm3_per_mm() const override;
    Polyline as_polyline() const override { return polygon().split_at_first_point(); }
    void collect_polylines(Polylines &dst) const override;
    void collect_points(Points &dst) const override;
    double length() const override;
    double total_volume() const override;

    // Each path with at least two points contributes all its points but the last.
    Polygon polygon() const;
    bool make_clockwise();
    bool make_counter_clockwise();
    LoopClosestPoint get_closest_path_and_point(const Point &point, bool avoid_overhangs) const;
    // Starts the loop at the point of the loop nearest to `point`, snapping to a
    // segment end within snap_distance of `point`.
    void split_at(const Point &point, bool avoid_overhangs, double snap_distance);
    // Starts the loop at the first vertex within tolerance of `point`.
    bool split_at_vertex(const Point &point, double tolerance);
    // The loop's paths with `distance` taken off the end.
    void clip_end(double distance, ExtrusionPaths *out) const;
    bool has_overhang_point(const Point &point) const;
    // False when two arms of arm_length (mm) around a vertex meet at an angle
    // smaller in magnitude than min_angle (radians).
    bool is_smooth(double min_angle, double arm_length) const;

private:
    ExtrusionLoopRole m_loop_role = elrDefault;
};

} // namespace Kerfa
