// Skirt loops of one layer and one extruder: on which layers they are printed,
// with which extruder, how high they are extruded and where the first loop of
// the first layer starts.

#include "core/gcode/GCode.hpp"

#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Flow.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

#include <cmath>
#include <map>

namespace Kerfa {

namespace {

constexpr double EPSILON_Z = 1e-4;

bool has_skirt(const Print &print)
{
    return print.config().skirt_height.value > 0;
}

bool has_infinite_skirt(const Print &print)
{
    return print.config().draft_shield.value == dsEnabled && print.config().skirt_loops.value > 0;
}

// The flow the skirt is extruded with: the first-layer line width (the first
// object's line width when that is automatic) on the first extruder's nozzle.
Flow skirt_flow(const Print &print)
{
    const PrintConfig &config = print.config();
    const std::vector<unsigned int> extruders = print.extruders();
    const unsigned int extruder = extruders.empty() ? 0 : extruders.front();
    const float nozzle = float(config.nozzle_diameter.get_at(extruder));
    ConfigOptionFloatOrPercent width = config.initial_layer_line_width;
    if (width.value <= 0. && !print.objects().empty())
        width = print.objects().front()->config().line_width;
    return Flow::new_from_config_width(frOuterWall, width, nozzle, float(config.initial_layer_print_height.value));
}

} // namespace

std::string GCode::generate_skirt(const Print &print, const ExtrusionEntityCollection &skirt, const Point &offset,
                                  const LayerTools &layer_tools, const Layer &layer, unsigned int extruder_id)
{
    const bool first_layer = layer.id() == 0 && std::abs(layer.print_z - layer.height) < EPSILON_Z;
    std::map<unsigned int, std::pair<size_t, size_t>> loops;
    if (!layer_tools.extruders.empty() && has_skirt(print) && !skirt.entities.empty() && layer_tools.has_skirt) {
        const unsigned int first = layer_tools.extruders.front();
        if (first_layer) {
            if (m_skirt_heights.empty()) {
                loops[first] = {0, skirt.entities.size()};
                m_skirt_heights.push_back(layer_tools.print_z);
            }
        } else if ((m_skirt_heights.size() < size_t(std::max(0, print.config().skirt_height.value)) ||
                    has_infinite_skirt(print)) &&
                   !m_skirt_heights.empty() && m_skirt_heights.back() < layer_tools.print_z - EPSILON_Z) {
            loops[first] = {0, skirt.entities.size()};
            m_skirt_heights.push_back(layer_tools.print_z);
        }
    }
    const auto it = loops.find(extruder_id);
    if (it == loops.end())
        return {};
    const auto [first_loop, last_loop] = it->second;

    set_origin(unscale(double(offset.x())), unscale(double(offset.y())));
    m_avoid_crossing.use_external_paths = true;

    const float height = float(m_skirt_heights.back() - (m_skirt_heights.size() > 1 ? m_skirt_heights[m_skirt_heights.size() - 2] : 0.));
    const Flow base = skirt_flow(print);
    const Flow flow(base.width(), height, Flow::rounded_rectangle_extrusion_spacing(base.width(), height),
                    base.nozzle_diameter(), false);
    const double mm3_per_mm = flow.mm3_per_mm();

    const bool single_loop = print.config().draft_shield.value == dsEnabled &&
                             print.config().single_loop_draft_shield.value && !first_layer;
    std::string gcode;
    for (size_t i = single_loop ? last_loop - 1 : first_loop; i < last_loop; ++i) {
        const auto *source = dynamic_cast<const ExtrusionLoop *>(skirt.entities[i]);
        if (source == nullptr)
            continue;
        ExtrusionLoop loop(source->paths, source->loop_role());
        for (ExtrusionPath &path : loop.paths) {
            path.height = height;
            path.mm3_per_mm = mm3_per_mm;
        }
        if (first_layer && i == first_loop) {
            // The first loop starts nearest the configured angle around its centre.
            Points points;
            loop.collect_points(points);
            const BoundingBox box(points);
            const Point center(coord_t(std::llround((double(box.min.x()) + double(box.max.x())) * 0.5)),
                               coord_t(std::llround((double(box.min.y()) + double(box.max.y())) * 0.5)));
            const double radius = (box.min - center).cast<double>().norm();
            const double start_angle = layer.object() != nullptr ? layer.object()->config().skirt_start_angle.value : 0.;
            const double angle = double(float(start_angle)) * M_PI / 180.;
            m_last_position = Point(coord_t(std::llround(double(center.x()) + radius * std::cos(angle))),
                                    coord_t(std::llround(double(center.y()) + radius * std::sin(angle))));
            m_last_position_known = true;
        }
        gcode += extrude_loop(std::move(loop), "skirt", m_config.support_speed.value);
    }

    m_avoid_crossing.use_external_paths = false;
    if (first_loop == 0 && first_layer)
        m_avoid_crossing.disabled_once = true;
    return gcode;
}

} // namespace Kerfa
