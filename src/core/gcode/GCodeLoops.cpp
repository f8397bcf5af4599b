// Everything between a layer's regions and a single path: entity dispatch,
// closed loops (seam, scarf seam, seam gap, small-perimeter speed, the short
// moves into the part around an outer wall), open multi-paths, and the walk
// over a region's walls, infill or ironing and a layer's supports. Keeps the
// wipe path in step with what was extruded last.

#include "core/gcode/GCode.hpp"
#include "core/gcode/SeamPlacer.hpp"

#include "core/Exception.hpp"
#include "core/geometry/index/AABBTreeLines.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/ExtrusionLoopSloped.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintRegion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace Kerfa {

namespace {

using R = ExtrusionRole;

double nozzle_diameter(const GCode &gcode)
{
    const Extruder *extruder = gcode.writer().extruder();
    return gcode.config().nozzle_diameter.get_at(extruder != nullptr ? extruder->id() : 0);
}

// Mean mm3 per mm over the extruding paths, weighted by length; 0 when none.
double average_flow(const ExtrusionPaths &paths)
{
    double volume = 0., length = 0.;
    for (const ExtrusionPath &path : paths) {
        if (path.no_extrusion)
            continue;
        const double l = unscale(path.polyline.length());
        volume += path.mm3_per_mm * l;
        length += l;
    }
    return length > 0. ? volume / length : 0.;
}

// The wipe path along paths printed in order (the joints appear once).
Polyline wipe_path_of(const std::vector<const ExtrusionPath *> &paths)
{
    Polyline out;
    for (const ExtrusionPath *path : paths)
        out.append(path->polyline);
    return out;
}

Point truncated(const Vec2d &v)
{
    return Point(coord_t(v.x()), coord_t(v.y()));
}

} // namespace

void GCode::place_seam(ExtrusionLoop &loop, float &seam_overhang)
{
    seam_overhang = std::numeric_limits<float>::lowest();
    if (m_seams && m_layer != nullptr && m_layer->object() != nullptr)
        m_seams->place_seam(m_layer, loop, m_last_position, seam_overhang);
}

void GCode::update_nozzle_positions()
{
    const Extruder *extruder = m_writer.extruder();
    if (m_config.nozzle_diameter.values.size() < 4 || extruder == nullptr || !m_last_position_known || extruder->id() > 3)
        return;
    const Point p = m_last_position + Point(coord_t(std::llround(m_origin.x() / SCALING_FACTOR)),
                                            coord_t(std::llround(m_origin.y() / SCALING_FACTOR)));
    const unsigned int id = extruder->id();
    m_nozzle_positions[id] = p;
    m_nozzle_positions[id ^ 1u].x() = p.x();
}

std::string GCode::extrude_entity(const ExtrusionEntity &entity, const std::string &description, double speed,
                                  const std::vector<const ExtrusionEntity *> &region_perimeters)
{
    std::string gcode;
    if (m_config.enable_idle_nozzle_avoidance.value && m_config.nozzle_diameter.values.size() >= 4)
        gcode += emit_idle_nozzle_avoidance_if_needed(entity);

    if (const auto *path = dynamic_cast<const ExtrusionPath *>(&entity))
        gcode += extrude_path(ExtrusionPath(*path), description, speed);
    else if (const auto *multipath = dynamic_cast<const ExtrusionMultiPath *>(&entity))
        gcode += extrude_multi_path(*multipath, description, speed);
    else if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(&entity))
        gcode += extrude_loop(ExtrusionLoop(loop->paths, loop->loop_role()), description, speed, region_perimeters);
    else
        throw InvalidArgument("Invalid argument supplied to extrude()");

    update_nozzle_positions();
    return gcode;
}

std::string GCode::extrude_path(ExtrusionPath path, const std::string &description, double speed)
{
    m_path_flow_average = 0.;
    m_path_pa_written = false;
    std::string gcode = _extrude(path, description, speed);
    if (m_wipe.enable) {
        m_wipe.path = path.polyline;
        m_wipe.path.reverse();
    }
    return gcode;
}

std::string GCode::extrude_multi_path(ExtrusionMultiPath multipath, const std::string &description, double speed)
{
    m_path_pa_written = false;
    m_path_flow_average = average_flow(multipath.paths);
    std::string gcode;
    for (const ExtrusionPath &path : multipath.paths) {
        gcode += _extrude(path, description, speed);
        m_path_pa_written = true;
    }
    if (m_wipe.enable) {
        std::vector<const ExtrusionPath *> order;
        for (const ExtrusionPath &path : multipath.paths)
            order.push_back(&path);
        m_wipe.path = wipe_path_of(order);
        m_wipe.path.reverse();
    }
    return gcode;
}

std::string GCode::extrude_loop(ExtrusionLoop loop, const std::string &description, double speed,
                                const std::vector<const ExtrusionEntity *> &region_perimeters)
{
    if (loop.paths.empty())
        return {};
    const bool hole = (loop.loop_role() & elrHole) != 0;
    const bool spiral = m_config.spiral_mode.value;
    if (spiral && !hole)
        loop.make_counter_clockwise();

    // Seam.
    float seam_overhang = std::numeric_limits<float>::lowest();
    if (!spiral && description == "perimeter")
        place_seam(loop, seam_overhang);
    else
        loop.split_at(m_last_position, false, scale_(0.001));

    const double nozzle = nozzle_diameter(*this);
    const ExtrusionRole first_role = loop.paths.front().role();

    // Scarf seam.
    const SeamScarfType scarf_type = m_config.seam_slope_type.value;
    const bool scarf_candidate =
        (scarf_type == sstAll || (scarf_type == sstExternal && !hole)) && !spiral && m_layer != nullptr &&
        m_layer->id() > 0 &&
        (first_role == R::OuterWall || (first_role == R::InnerWall && m_config.seam_slope_inner_walls.value));
    bool scarf = false;
    if (scarf_candidate) {
        if (!m_config.seam_slope_conditional.value)
            scarf = true;
        else if (loop.is_smooth(m_config.scarf_angle_threshold.value * M_PI / 180., nozzle)) {
            scarf = true;
            if (m_config.scarf_overhang_threshold.value > 0) {
                const double width = first_role == R::OuterWall ? m_config.outer_wall_line_width.get_abs_value(nozzle)
                                                                : m_config.inner_wall_line_width.get_abs_value(nozzle);
                scarf = width * (m_config.scarf_overhang_threshold.value * 0.01f) > seam_overhang;
            }
        }
    }

    // Seam gap; a scarf clips its slope instead of the loop.
    const double seam_gap = scale_(m_config.seam_gap.get_abs_value(nozzle));
    ExtrusionPaths paths;
    loop.clip_end(m_enable_loop_clipping && !scarf ? seam_gap : 0., &paths);
    if (paths.empty())
        return {};

    // Small perimeters.
    double small_speed = 0.;
    if (speed == -1. && unscale(loop.length()) <= 2. * M_PI * m_config.small_perimeter_threshold.value) {
        const double outer = m_config.get_abs_value("outer_wall_speed");
        const ConfigOptionFloatOrPercent &small = m_config.small_perimeter_speed;
        small_speed = small.value == 0. ? outer * 0.5 : small.get_abs_value(outer);
    }

    std::string gcode;

    // A short move into the part before an outer wall, when a second wall is near.
    {
        const ExtrusionPath &first = paths.front();
        const ExtrusionPath &last = paths.back();
        if (m_config.wipe_before_external_loop.value && first.polyline.points.size() >= 2 && first.role() == R::OuterWall &&
            last.polyline.points.size() >= 2 && region_perimeters.size() >= 2) {
            const bool ccw = loop.polygon().is_counter_clockwise();
            const Point current = first.polyline.points.front();
            Point next = last.polyline.points.back();
            if (next == current)
                next = last.polyline.points[last.polyline.points.size() - 2];
            Point a = next, b = first.polyline.points[1];
            const bool mirrored = (hole && !ccw) || (!hole && ccw);
            if (mirrored)
                std::swap(a, b);
            double angle = current.ccw_angle(a, b) / 3.;
            if (mirrored)
                angle = -angle;
            const double d = 2. * std::min(std::floor(first.width / SCALING_FACTOR) * 0.5, std::floor(nozzle / SCALING_FACTOR) * 0.5);
            const Vec2d dir = (next - current).cast<double>();
            if (dir.norm() > 0.) {
                Point p = current + truncated(dir * d / dir.norm());
                p.rotate(angle, current);
                const double radius = scale_(nozzle);
                int near = 0;
                for (const ExtrusionEntity *entity : region_perimeters) {
                    const AABBTreeLines::LinesDistancer<Line> lines(to_lines(entity->as_polyline()));
                    if (!lines.all_lines_in_radius(p.cast<double>(), radius).empty() && ++near == 2)
                        break;
                }
                if (near == 2) {
                    ExtrusionPath move(Polyline({p, current}), first);
                    move.mm3_per_mm = 0.;
                    move.no_extrusion = true;
                    gcode += extrude_path(std::move(move), "move inwards before retraction/seam", speed);
                }
            }
        }
    }

    m_path_pa_written = false;
    m_path_flow_average = average_flow(paths);

    auto path_speed = [&](const ExtrusionPath &path) {
        const int overhang_class = int(path.overhang_degree);
        if ((path.role() == R::InnerWall || path.role() == R::OuterWall) && small_speed > 0. &&
            (overhang_class == 0 || overhang_class >= 6))
            return small_speed;
        return speed;
    };

    std::vector<const ExtrusionPath *> printed;
    std::unique_ptr<ExtrusionLoopSloped> sloped;
    if (scarf) {
        const ConfigOptionFloatOrPercent &start = m_config.seam_slope_start_height;
        double ratio = start.percent ? start.value / 100. : start.value / paths.front().height;
        if (ratio >= 1.)
            ratio = 0.99;
        double slope_length = 0.;
        for (const ExtrusionPath &path : paths)
            slope_length += unscale(path.polyline.length());
        if (!m_config.seam_slope_entire_loop.value)
            slope_length = std::min(slope_length, m_config.seam_slope_min_length.value);
        const int steps = std::max(1, m_config.seam_slope_steps.value);
        sloped = std::make_unique<ExtrusionLoopSloped>(paths, seam_gap, slope_length, scale_(slope_length / steps), ratio,
                                                       loop.loop_role());
        sloped->clip_slope(seam_gap);
        for (const ExtrusionPathSloped &path : sloped->ramp_paths) {
            gcode += _extrude(path, description, path_speed(path));
            m_path_pa_written = true;
        }
        for (const ExtrusionPath &path : sloped->paths) {
            gcode += _extrude(path, description, path_speed(path));
            m_path_pa_written = true;
            printed.push_back(&path);
        }
        for (const ExtrusionPathSloped &path : sloped->closing_paths) {
            gcode += _extrude(path, description, path_speed(path));
            m_path_pa_written = true;
            printed.push_back(&path);
        }
        if (sloped->closing_paths.empty()) {
            // Only the ramp and body exist: the wipe follows the loop as clipped.
            printed.clear();
            for (const ExtrusionPath &path : paths)
                printed.push_back(&path);
        }
    } else {
        for (const ExtrusionPath &path : paths) {
            gcode += _extrude(path, description, path_speed(path));
            m_path_pa_written = true;
            printed.push_back(&path);
        }
    }

    if (m_wipe.enable)
        m_wipe.path = wipe_path_of(printed);

    // A short move into the part after an outer wall, so the nozzle leaves
    // the seam from the inside.
    if (!printed.empty()) {
        const ExtrusionPath &first = *printed.front();
        const ExtrusionPath &last = *printed.back();
        if (m_config.wipe_on_loops.value && last.role() == R::OuterWall && m_layer != nullptr &&
            m_config.wall_loops.value > 1 && first.polyline.points.size() >= 2 && last.polyline.points.size() >= 3) {
            Point a = first.polyline.points[1];
            Point b = last.polyline.points[last.polyline.points.size() - 3];
            const bool ccw = loop.polygon().is_counter_clockwise();
            if (!hole != ccw)
                std::swap(a, b);
            const Point current = first.polyline.points.front();
            const double angle = current.ccw_angle(a, b);
            const Vec2d v = (first.polyline.points[1] - current).cast<double>();
            const double n = scale_(nozzle);
            const double factor = v.squaredNorm() > n * n ? n / v.norm() : 1.;
            Point p = current + truncated(0.2 * v * factor);
            p.rotate(hole != ccw ? angle / 3. : -angle / 3., current);
            gcode += m_writer.extrude_to_xy(point_to_gcode(p), 0., "move inwards before travel", true);
        }
    }
    return gcode;
}

std::string GCode::extrude_perimeters(const Print &print, const std::vector<ObjectByExtruder::Island::Region> &regions,
                                      bool is_first_layer, bool after_infill)
{
    std::string gcode;
    for (size_t i = 0; i < regions.size(); ++i) {
        const ObjectByExtruder::Island::Region &region = regions[i];
        if (region.perimeters.empty())
            continue;
        if (i < print.print_regions().size())
            m_config.apply(print.print_regions()[i]->config());
        const bool print_now =
            (is_first_layer && !after_infill) || (!is_first_layer && m_config.is_infill_first.value == after_infill);
        if (!print_now)
            continue;
        for (const ExtrusionEntity *entity : region.perimeters)
            gcode += extrude_entity(*entity, "perimeter", -1., region.perimeters);
    }
    return gcode;
}

std::string GCode::extrude_infill(const Print &print, const std::vector<ObjectByExtruder::Island::Region> &regions,
                                  bool ironing)
{
    std::string gcode;
    std::vector<const ExtrusionEntity *> taken;
    const std::string description = ironing ? "ironing" : "infill";
    for (size_t i = 0; i < regions.size(); ++i) {
        taken.clear();
        for (const ExtrusionEntity *entity : regions[i].infills)
            if ((entity->role() == R::Ironing) == ironing)
                taken.push_back(entity);
        if (taken.empty())
            continue;
        if (i < print.print_regions().size())
            m_config.apply(print.print_regions()[i]->config());

        // Chain from the nozzle; an entity that runs backwards is reversed on a
        // copy, the print's own toolpaths stay as they are.
        std::erase_if(taken, [](const ExtrusionEntity *e) {
            const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(e);
            return c != nullptr && c->entities.empty();
        });
        const ChainOrder order = chain_extrusion_entities(taken, m_last_position_known ? &m_last_position : nullptr);
        for (const auto &[index, reversed] : order) {
            const ExtrusionEntity *entity = taken[index];
            std::unique_ptr<ExtrusionEntity> copy;
            if (reversed) {
                copy.reset(entity->clone());
                copy->reverse();
                entity = copy.get();
            }
            if (const auto *collection = dynamic_cast<const ExtrusionEntityCollection *>(entity)) {
                if (collection->no_sort)
                    for (const ExtrusionEntity *child : collection->entities)
                        gcode += extrude_entity(*child, description);
                else {
                    const ExtrusionEntityCollection chained =
                        collection->chained_path_from(m_last_position_known ? m_last_position : Point(0, 0));
                    for (const ExtrusionEntity *child : chained.entities)
                        gcode += extrude_entity(*child, description);
                }
            } else
                gcode += extrude_entity(*entity, description);
        }
    }
    return gcode;
}

std::string GCode::extrude_support(const ExtrusionEntityCollection &support)
{
    std::string gcode;
    for (const ExtrusionEntity *entity : support.entities) {
        const R role = entity->role();
        const std::string description = role == R::Support            ? "support material"
                                        : role == R::SupportInterface ? "support material interface"
                                                                      : "support transition";
        if (const auto *path = dynamic_cast<const ExtrusionPath *>(entity))
            gcode += extrude_path(*path, description);
        else if (const auto *multipath = dynamic_cast<const ExtrusionMultiPath *>(entity))
            gcode += extrude_multi_path(*multipath, description);
        else if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(entity))
            gcode += extrude_loop(ExtrusionLoop(loop->paths, loop->loop_role()), description);
        else if (const auto *collection = dynamic_cast<const ExtrusionEntityCollection *>(entity))
            gcode += extrude_support(*collection);
        else
            throw InvalidArgument("Unknown extrusion type");
    }
    return gcode;
}

} // namespace Kerfa
