#pragma once
// Keeping the idle pair of a four-nozzle head out of the way: before an
// extrusion that reaches into the idle pair's edge band, an idle nozzle that
// stands where the outline (or the partner's sweep) passes is moved along Y.

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Polygon.hpp"

#include <string>
#include <utility>
#include <vector>

namespace Kerfa {

struct IdleAvoidanceInputs
{
    Polygons path_polygons;       // scaled bed coordinates
    Vec2d partner_pos = Vec2d::Zero();
    Vec2d y_gap = Vec2d(20., 20.);
    double bed_min_y = 0.;
    double bed_max_y = 390.;
    double bed_min_x = 0.;
    double bed_max_x = 0.;
    Vec2d x_travel = Vec2d(60., 60.);
    int32_t active_nozzle = -1;
    Vec2d idle_pos_a = Vec2d::Zero();
    Vec2d idle_pos_b = Vec2d::Zero();
};

struct IdleNozzleMove
{
    int32_t nozzle = -1;
    double target_y = 0.;
};

struct IdleNozzleAvoidanceResult
{
    std::string gcode;
    std::vector<IdleNozzleMove> moves;
    // Number of conflicting idle nozzles left without a safe position, as text; empty when none.
    std::string warning;
};

struct IdleNozzlePair
{
    int a = 0;
    int b = 0;
    bool valid = false;
};

IdleNozzlePair get_idle_nozzle_pair(int active);
BoundingBox get_collision_band_bbox(int active, double bed_min_x, double bed_max_x, double bed_min_y, double bed_max_y,
                                    double x_travel0, double x_travel1);
BoundingBox get_partner_band_bbox(double partner_x, double partner_y, const BoundingBox &path_box, double y_gap0,
                                  double y_gap1, int partner, double bed_min_y, double bed_max_y);
// The moves; `unresolved` (optional) counts conflicting nozzles with no safe position.
std::vector<IdleNozzleMove> checkPath(const IdleAvoidanceInputs &in, int a, int b, int *unresolved = nullptr);
std::string addMove(int nozzle, double target_y, double x, double y);
IdleNozzleAvoidanceResult emit_idle_nozzle_avoidance_gcode(const IdleAvoidanceInputs &in, int a, int b, int active);
// The print warning text for a result's warning ("1", "2"); empty for none.
std::string idle_nozzle_avoidance_warning_message(const std::string &warning);

} // namespace Kerfa
