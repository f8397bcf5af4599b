#pragma once
// The feature speeds, the usable bed outline and the per-extruder filament
// facts that the automatic brim width is estimated from.
//
// Model keeps one process-wide pair of tables, filled on the main thread by
// the arrangement's preparation and read by the arrangement's own estimates.
// A print never reads that pair: it builds its own from its own
// configuration (Print::speed_table, Print::extruder_params), so its brim does
// not depend on whether, or with which preset, the arrangement last ran, and
// the slicing thread never reads tables the main thread rewrites.

#include "core/geometry/primitives/Polygon.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace Kerfa {

class ConfigOptionResolver;
class ModelInstance;
class ModelObject;
class ModelVolume;
class PrintConfig;

// Speeds in mm/s.
struct GlobalSpeedMap
{
    double innerWallSpeed { 0 };
    double outerWallSpeed { 0 };
    double sparseInfillSpeed { 0 };
    double internalSolidInfillSpeed { 0 };
    double topSurfaceSpeed { 0 };
    double supportSpeed { 0 };
    double smallPerimeterSpeed { 0 }; // never filled from a configuration
    // The largest of the six speeds present in the last fill.
    double maxSpeed { 0 };
    // The printable area minus the excluded rectangles (scaled, bed
    // coordinates); no points when unknown.
    Polygon bedPolygon;
};

struct ExtruderParams
{
    std::string materialName; // "filament_type"
    int bedTemp { 0 };
    double nozzleTemp { 0 };
};

// 1-based extruder number to its filament; key 0 repeats extruder 1.
using ExtruderParamsMap = std::map<size_t, ExtruderParams>;

// ---- filling ---------------------------------------------------------------
// Speeds present in `config` overwrite their fields (absent ones keep the
// previous value); maxSpeed counts only the present ones. The bed outline is
// "printable_area" less the rectangles of the print configuration's
// "bed_exclude_area" (four points each; a shorter last group is ignored).
void fill_print_speed_table(GlobalSpeedMap &table, const ConfigOptionResolver &config, const PrintConfig &print_config);
// Replaces the map: one entry per extruder (and key 0 for the first) from
// "filament_type" and "nozzle_temperature"; bedTemp is always 35.
void fill_extruder_params(ExtruderParamsMap &map, const ConfigOptionResolver &config, int extruders_count);
// The state before any fill: key 0 with an empty filament.
ExtruderParamsMap initial_extruder_params();

// ---- queries ---------------------------------------------------------------
// The table's maxSpeed for an object without own settings; otherwise the
// largest speed after its own speed settings replaced the table's, 250 when
// that is not positive.
double find_max_speed(const GlobalSpeedMap &table, const ModelObject *object);
// How far heat spreads in the volume's filament (mm): 200 when its extruder
// has no entry.
double thermal_length(const ExtruderParamsMap &map, const ModelVolume *volume);
// The smallest over the volumes; 1250 for none.
double thermal_length(const ExtruderParamsMap &map, const std::vector<ModelVolume *> &volumes);
// 2 for PETG and PCTG, 0.5 for TPU, else 1; the last volume with one of
// those filaments decides.
double adhesion_coefficient(const ExtruderParamsMap &map, const std::vector<ModelVolume *> &volumes);
// The bed temperature of the first volume extruder with one; 0 when none.
double temperature_from_extruders(const ExtruderParamsMap &map, const std::vector<ModelVolume *> &volumes);
// The automatic brim width of an instance (mm) from its size, its object's
// fastest speed and its filaments.
double auto_brim_width(const ModelInstance &instance, const GlobalSpeedMap &speeds, const ExtruderParamsMap &extruders,
                       double adhesion);

// Over Model's process-wide tables.
double getadhesionCoeff(const std::vector<ModelVolume *> &volumes);
double getTemperatureFromExtruder(const std::vector<ModelVolume *> &volumes);

} // namespace Kerfa
