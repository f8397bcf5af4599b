#pragma once
// The brim of the first layer: where brim material may go for every object
// (outer ring, rings inside holes, ears at sharp corners or painted points,
// or an automatic width), kept apart between objects and supports and off
// the ring around the bed, and the concentric loops that print it.
//
// Stages in their own files: Brim.cpp (areas and the entry point),
// BrimAutoWidth.cpp (automatic width), BrimEars.cpp (ear discs),
// BrimToolpaths.cpp (loops). Areas are scaled ExPolygons in plate
// coordinates (instance shifts minus the plate origin); toolpaths and the
// returned outline are in bed coordinates (the plate origin added back).
//
// Everything runs on the slicing thread inside the print's skirt-and-brim
// step and reads only the print, its objects and the print's own speed and
// filament tables (Print::speed_table, Print::extruder_params), never the
// model's process-wide ones.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/model/ObjectID.hpp"
#include "core/model/PrintSpeedTables.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/PrintBase.hpp"

#include <map>
#include <utility>
#include <vector>

namespace Kerfa {

class ExtrusionEntityCollection;
class Flow;
class ModelVolume;
class Print;
class PrintObject;
struct PrintInstance;

using BrimAreaMap = std::map<ObjectID, ExPolygons>;
using BrimToolpathMap = std::map<ObjectID, ExtrusionEntityCollection>;
// Per object in print order: its id and its first-layer extruder (1-based).
using ObjectPrintList = std::vector<std::pair<ObjectID, unsigned int>>;

// ---- areas and entry point (Brim.cpp) --------------------------------------------
// Fills the two maps with brim loops (existing keys keep their value),
// replaces `islands_area` with the combined brim outline (bed coordinates)
// and sets every object's first_layer_brim_box. `first_layer_extruders` are
// 0-based, in the first layer's tool order. Runs to the end once started.
void make_brim(const Print &print, PrintTryCancel try_cancel, Polygons &islands_area, BrimToolpathMap &brim_map,
               BrimToolpathMap &support_brim_map, const ObjectPrintList &object_print_list,
               const std::vector<unsigned int> &first_layer_extruders);

// The brim area of every object (plate coordinates) into the maps; returns
// all final object areas one after another, not united. `no_brim_offset`
// (scaled) is the band kept free around objects without a brim.
ExPolygons outer_inner_brim_area(const Print &print, float no_brim_offset, BrimAreaMap &brim_area_map,
                                 BrimAreaMap &support_brim_area_map, const ObjectPrintList &object_print_list,
                                 const std::vector<unsigned int> &first_layer_extruders);

// A copy of `source` moved to the instance, minus `used`, appended to the
// entry of the instance's object.
void append_and_translate(const ExPolygons &used, const ExPolygons &source, const PrintInstance &instance,
                          BrimAreaMap &area_map);

// ---- automatic width (BrimAutoWidth.cpp) ------------------------------------------
// Area, centroid and centroidal second moments of one ExPolygon (scaled).
struct ExPolyProp
{
    double A { 0 };
    double cx { 0 };
    double cy { 0 };
    double Ix { 0 }; // about the horizontal axis through the centroid
    double Iy { 0 }; // about the vertical axis through the centroid
};
// False (props untouched) for a contour of two points or fewer, or no area.
bool compSecondMoment(const ExPolygon &expoly, ExPolyProp &props);
// The second moments of the whole set about its common centroid; false,
// outputs untouched, when no ExPolygon gave properties.
bool compSecondMoment(const ExPolygons &expolys, double &Ix, double &Iy);
// The adhesion coefficient of the filaments the object's first layer prints
// its walls with: 2 for PETG and PCTG, 0.5 for TPU, else 1.
double getadhesionCoeff(const PrintObject *object, const ExtruderParamsMap &extruders);
// The brim width (mm, 0 to 18) of one group of touching parts from its
// height, its footprint's second moments, the fastest speed and its
// filaments; sets `group_height` (mm).
double configBrimWidthByVolumeGroups(double adhesion, double max_speed, const std::vector<ModelVolume *> &volumes,
                                     const ExPolygons &slices, double &group_height, const ExtruderParamsMap &extruders);

// ---- ears (BrimEars.cpp) -------------------------------------------------------------
// A 24-sided disc of the radius (scaled) around the origin.
Polygon make_brim_ear_disc(coord_t radius);
// One disc per painted brim point on the bed, in object coordinates.
// `spacing` is the brim spacing and `brim_offset` the object gap, scaled.
ExPolygons make_brim_ears(const PrintObject *object, double spacing, float brim_offset, const Flow &flow,
                          bool is_outer_brim);
// One disc of `ear_radius` at every corner of the contours whose interior
// angle is below `ear_max_angle` degrees: convex corners for outer ears,
// concave ones for inner ears. Contours are first simplified with
// `ear_detection_length` when that is positive. Holes are ignored.
ExPolygons make_brim_ears_auto(const ExPolygons &outlines, coord_t ear_radius, coord_t ear_detection_length,
                               double ear_max_angle, bool is_outer_brim);

// ---- toolpaths (BrimToolpaths.cpp) -------------------------------------------------
// Concentric closed loops one brim spacing apart, outside in, bed coordinates.
ExtrusionEntityCollection makeBrimInfill(const ExPolygons &area, const Print &print);
// The loop outlines of an area, the first half a spacing inside its boundary.
Polygons tryExPolygonOffset(ExPolygons area, const Print &print);
// One entity per polyline of two points or more: a loop of one path when the
// polyline is closed, else a path. Leaves `polylines` empty.
void extrusion_entities_append_loops_and_paths(ExtrusionEntitiesPtr &dst, Polylines &&polylines, ExtrusionRole role,
                                               double mm3_per_mm, float width, float height);

} // namespace Kerfa
