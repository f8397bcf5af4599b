#pragma once
// The filler base: every infill and support pattern derives from Fill, which
// turns one region into polylines, variable-width polylines or extrusions.
// A filler is used by one thread at a time; the factory's tables are built
// once and only read afterwards.
//
// Units: geometry in scaled integers (SCALING_FACTOR mm per unit); the
// settings and FillParams fields in millimetres unless named "scaled".

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/config/PrintConfigEnums.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/Flow.hpp"

namespace Kerfa {

class ExtrusionEntityCollection;
class PrintConfig;
class PrintObjectConfig;
class PrintRegionConfig;

namespace FillAdaptive { struct Octree; }

// Sent with every fill request; built on the caller's stack.
struct FillParams
{
    float density { 0.f };              // 0..1; above 0.9999 counts as full
    float anchor_length { 1000.f };     // mm
    float anchor_length_max { 1000.f }; // mm; below 0.05 means "do not connect"
    double resolution { 0.0125 };       // mm
    bool keep_spacing { true };
    bool monotonic { false };
    bool use_arachne { false };
    double layer_height { 0. };         // mm
    double lattice_angle_1 { 0. };      // degrees
    double lattice_angle_2 { 0. };      // degrees
    Flow flow;
    ExtrusionRole extrusion_role { ExtrusionRole::Undefined };
    bool internal_flow { false };
    const PrintRegionConfig *region_config { nullptr };
    bool join_in_order { false };
    bool reversible { true };
    int64_t pattern_shift { 0 };        // scaled
    bool symmetric_infill { false };
    int64_t symmetry_axis_x { 0 };      // scaled
    InfillPattern pattern { InfillPattern(25) }; // 25: no pattern

    bool full_infill() const { return density > 0.9999f; }
};

// Reference angle and point of a pattern's layout.
using InfillDirection = std::pair<float, Point>;

class Fill
{
public:
    // "Not set" for layer_id, "undefined" for angle.
    static constexpr size_t LAYER_UNSET = std::numeric_limits<size_t>::max();
    static constexpr float ANGLE_UNDEFINED = std::numeric_limits<float>::max();

    size_t layer_id { LAYER_UNSET };
    double z { 0. };
    double spacing { 0. };              // mm; full-density patterns may widen it
    double overlap { 0. };              // mm
    float angle { ANGLE_UNDEFINED };    // radians
    bool rotate_odd_layers { true };
    int64_t max_link_length { 0 };      // scaled
    int64_t loop_clip_length { 0 };     // scaled
    BoundingBox bounding_box { Point(0, 0), Point(-1, -1) };
    const FillAdaptive::Octree *adaptive_octree { nullptr };
    const PrintConfig *print_config { nullptr };
    const PrintObjectConfig *object_config { nullptr };
    ExPolygons no_overlap_areas;

    virtual ~Fill() = default;
    virtual Fill *clone() const = 0;

    // A new filler of the pattern's class with every setting at its default;
    // the caller owns it. Values outside 0..24 throw InvalidArgument "unknown
    // type"; patterns whose filler is not part of the build throw
    // InvalidArgument naming the pattern.
    static Fill *new_from_type(InfillPattern type);
    // Exact, case-sensitive key of the pattern; null for an unknown name.
    static Fill *new_from_type(const std::string &name);
    // Whether the pattern prints with bridge flow; `type` must be 0..24.
    static bool use_bridge_flow(InfillPattern type);

    virtual bool use_bridge_flow() const { return false; }
    // The produced order must be printed as is.
    virtual bool no_sort() const { return false; }
    // The line layout is laid over `bounding_box` instead of the area.
    virtual bool has_consistent_pattern() const { return false; }

    virtual Polylines fill_surface(const Surface *surface, const FillParams &params);
    virtual ThickPolylines fill_surface_arachne(const Surface *surface, const FillParams &params);
    // Appends one new collection to `out` (which owns it) unless nothing was
    // made; an InfillFailedException loses only this area.
    virtual void fill_surface_extrusion(const Surface *surface, const FillParams &params, ExtrusionEntitiesPtr &out);

    // Joins clipped infill lines along the boundary where two ends are close
    // neighbours on it, and anchors the open ends; `lines` is consumed, results
    // are appended to `out`. `spacing` in mm.
    static void connect_infill(Polylines &&lines, const ExPolygon &boundary, Polylines &out, double spacing,
                               const FillParams &params);
    static void connect_infill(Polylines &&lines, const Polygons &boundary, const BoundingBox &bbox, Polylines &out,
                               double spacing, const FillParams &params);
    static void connect_infill(Polylines &&lines, const std::vector<const Polygon *> &boundary, const BoundingBox &bbox,
                               Polylines &out, double spacing, const FillParams &params);
    // The support-base joiner: parallel lines (vertical in the frame given)
    // joined into few paths, plus boundary loops and arches of their own.
    static void connect_base_support(Polylines &&lines, const std::vector<const Polygon *> &boundary,
                                     const BoundingBox &bbox, Polylines &out, double spacing, const FillParams &params);
    static void connect_base_support(Polylines &&lines, const Polygons &boundary, const BoundingBox &bbox,
                                     Polylines &out, double spacing, const FillParams &params);

    // Spreads whole lines over `width` without stretching `distance` more
    // than 20 %; both scaled.
    static int64_t _adjust_solid_spacing(int64_t width, int64_t distance);

    // The pattern's angle (radians) and reference point for a surface.
    virtual InfillDirection _infill_direction(const Surface *surface) const;
    virtual float _layer_angle(size_t idx) const { return (rotate_odd_layers && (idx & 1)) ? float(M_PI / 2.) : 0.f; }

protected:
    Fill() = default;
    Fill(const Fill &) = default;
    Fill &operator=(const Fill &) = default;

    virtual void _fill_surface_single(const FillParams &, unsigned int /*thickness_layers*/, const InfillDirection &,
                                      ExPolygon /*expolygon*/, Polylines & /*polylines_out*/) {}
    virtual void _fill_surface_single(const FillParams &, unsigned int /*thickness_layers*/, const InfillDirection &,
                                      ExPolygon /*expolygon*/, ThickPolylines & /*thick_polylines_out*/) {}

    void _create_gap_fill(const Surface *surface, const FillParams &params, ExtrusionEntityCollection *collection);
};

// Appends one path per polyline of at least two points (the polyline moves
// into it); reversible paths are ExtrusionPath, others ExtrusionPathOriented.
// `polylines` is left empty.
void extrusion_entities_append_paths(ExtrusionEntitiesPtr &out, Polylines &&polylines, ExtrusionRole role,
                                     double mm3_per_mm, float width, float height, bool can_reverse = true);

// Gap fill plugs in here: thick polylines (scaled widths) become extrusions
// of `role` at the flow's height, appended to `out` in order.
void gap_fill_extrusions_append(const ThickPolylines &polylines, ExtrusionRole role, const Flow &flow,
                                ExtrusionEntitiesPtr &out);

} // namespace Kerfa
