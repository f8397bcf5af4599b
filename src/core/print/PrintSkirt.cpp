// Skirt loops, the first-layer hull and the small skirt and brim queries of
// a print; the print's own speed and filament tables for the brim.

#include "core/config/PrintConfig.hpp"
#include "core/gcode/Extruder.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ConvexHull.hpp"
#include "core/geometry/primitives/Geometry.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/SupportLayer.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

// Looks an option up in the print's own configurations, print first.
class PrintOptionResolver : public ConfigOptionResolver
{
public:
    PrintOptionResolver(const ConfigBase &print, const ConfigBase &object, const ConfigBase &region)
        : m_configs { &print, &object, &region } {}

    const ConfigOption *optptr(const t_config_option_key &opt_key) const override
    {
        for (const ConfigBase *config : m_configs)
            if (const ConfigOption *opt = config->optptr(opt_key))
                return opt;
        return nullptr;
    }

private:
    const ConfigBase *m_configs[3];
};

// A filament-indexed value at a 1-based filament; 0 and indices past the
// end give the first value.
template<class Values>
auto at_filament(const Values &values, int filament)
{
    const size_t idx = size_t(unsigned(filament) - 1u);
    return idx < values.size() ? values[idx] : values.front();
}

double first_nozzle(const PrintConfig &config, int filament)
{
    return config.nozzle_diameter.values.empty() ? 0. : at_filament(config.nozzle_diameter.values, filament);
}

// The loop role of skirt loops: a value of its own beside the hole and
// innermost-contour bits.
constexpr ExtrusionLoopRole skirt_loop_role = ExtrusionLoopRole(4);

ExtrusionLoop skirt_loop(const Polygon &polygon, double mm3_per_mm, float width, float height)
{
    ExtrusionLoop loop(skirt_loop_role);
    ExtrusionPath path(ExtrusionRole::Skirt, double(float(mm3_per_mm)), width, height);
    path.polyline = polygon.split_at_first_point();
    loop.paths.push_back(std::move(path));
    return loop;
}

} // namespace

// ---- queries ------------------------------------------------------------------------

bool Print::has_skirt() const { return m_config.skirt_height.value > 0; }

bool Print::has_infinite_skirt() const
{
    return m_config.draft_shield.value == dsEnabled && m_config.skirt_loops.value > 0;
}

Flow Print::skirt_flow() const
{
    const PrintObjectConfig &object_config = m_objects.empty() ? m_default_object_config : m_objects.front()->config();
    ConfigOptionFloatOrPercent width = m_config.initial_layer_line_width;
    if (width.value <= 0)
        width = object_config.line_width;
    return Flow::new_from_config_width(frInnerWall, width,
                                       float(first_nozzle(m_config, object_config.support_filament.value)),
                                       float(m_config.initial_layer_print_height.value));
}

Flow Print::brim_flow() const
{
    const PrintObjectConfig &object_config = m_objects.empty() ? m_default_object_config : m_objects.front()->config();
    // The first print region; a print whose regions live only in its objects
    // takes the first object's first region.
    const PrintRegionConfig *region_config = &m_default_region_config;
    if (!m_print_regions.empty())
        region_config = &m_print_regions.front()->config();
    else if (!m_objects.empty() && m_objects.front()->num_printing_regions() > 0)
        region_config = &m_objects.front()->printing_region(0).config();

    ConfigOptionFloatOrPercent width = m_config.initial_layer_line_width;
    if (width.value <= 0)
        width = region_config->inner_wall_line_width;
    if (width.value <= 0)
        width = object_config.line_width;
    return Flow::new_from_config_width(frInnerWall, width,
                                       float(first_nozzle(m_config, region_config->wall_filament.value)),
                                       float(m_config.initial_layer_print_height.value));
}

Polygons Print::first_layer_islands() const
{
    Polygons out;
    for (const PrintObject *object : m_objects) {
        Polygons islands;
        if (object->layer_count() > 0)
            for (const ExPolygon &island : object->get_layer(0)->sliced_polygons)
                islands.push_back(island.contour);
        if (object->support_layer_count() > 0) {
            const SupportLayer &support = *object->support_layers().front();
            if (support.support_type == 1) {
                for (const ExPolygon &island : support.sliced_polygons)
                    islands.push_back(island.contour);
            } else if (support.support_type == 0)
                polygons_append(islands, support.support_fills.polygons_covered_by_spacing(float(SCALED_GEOMETRY_EPSILON.value())));
        }
        for (const PrintInstance &instance : object->instances())
            for (Polygon polygon : islands) {
                polygon.translate(instance.shift);
                out.push_back(std::move(polygon));
            }
    }
    return out;
}

float Print::object_skirt_offset(double margin_height) const
{
    if (m_config.skirt_loops.value == 0 || m_config.skirt_type.value != sktPerObject)
        return 0.f;

    const std::vector<double> &nozzles = m_config.nozzle_diameter.values;
    const std::vector<double> &max_heights = m_config.max_layer_height.values;
    const double max_nozzle = nozzles.empty() ? 0. : *std::max_element(nozzles.begin(), nozzles.end());
    const double max_height = max_heights.empty() ? 0. : *std::max_element(max_heights.begin(), max_heights.end());
    const ConfigOptionFloatOrPercent &first_width = m_config.initial_layer_line_width;
    const double w1 = first_width.percent ? first_width.value * max_nozzle / 100. : first_width.value;

    const Flow flow = this->skirt_flow();
    const float skirt_width = flow.width() + float(m_config.skirt_loops.value - 1) * flow.spacing();
    const double distance = m_config.skirt_distance.value;

    for (const PrintObject *object : m_objects) {
        if (m_config.nozzle_height.value / SCALING_FACTOR > double(object->height()))
            continue;
        // The nozzle's carriage reaches down to this object: the skirt must
        // stay close or the carriage hits it.
        if (m_config.draft_shield.value == dsEnabled ||
            m_config.nozzle_height.value - margin_height < double(float(max_height * m_config.skirt_height.value)))
            return float(distance + w1);
        const double d = distance + double(skirt_width);
        const double half_clearance = m_config.extruder_clearance_radius.value / 2.;
        return float(d > half_clearance ? d - half_clearance : 0.);
    }
    return float(distance + double(skirt_width));
}

// ---- the print's own tables ----------------------------------------------------------

GlobalSpeedMap Print::speed_table() const
{
    GlobalSpeedMap table;
    fill_print_speed_table(table, PrintOptionResolver(m_config, m_default_object_config, m_default_region_config), m_config);
    return table;
}

ExtruderParamsMap Print::extruder_params() const
{
    ExtruderParamsMap map = initial_extruder_params();
    const size_t count = std::max(m_config.filament_diameter.values.size(), m_config.filament_type.values.size());
    if (count > 0)
        fill_extruder_params(map, PrintOptionResolver(m_config, m_default_object_config, m_default_region_config),
                             int(count));
    return map;
}

// ---- skirt -----------------------------------------------------------------------------

void Print::_make_skirt()
{
    const bool infinite = this->has_infinite_skirt();
    const int skirt_height = m_config.skirt_height.value;

    // The skirt rises to the tallest object's layer at the skirt height.
    double skirt_z = 0.;
    for (const PrintObject *object : m_objects) {
        const size_t count = object->layer_count();
        if (count == 0)
            continue;
        const size_t layers = infinite ? count : std::min(count, size_t(std::max(0, skirt_height)));
        if (layers == 0)
            continue;
        skirt_z = std::max(skirt_z, object->get_layer(layers - 1)->print_z);
    }

    Points points;
    std::map<ObjectID, Polygon> object_hulls;
    for (const PrintObject *object : m_objects) {
        Points object_points;
        for (const Layer *layer : object->layers()) {
            if (layer->print_z > skirt_z)
                break;
            for (const ExPolygon &island : layer->sliced_polygons)
                append(object_points, island.contour.points);
        }
        for (const SupportLayer *layer : object->support_layers()) {
            if (layer->print_z > skirt_z)
                break;
            layer->support_fills.collect_points(object_points);
        }
        object_hulls[object->id()] = Geometry::convex_hull(object_points);
        for (const PrintInstance &instance : object->instances())
            for (const Point &p : object_points)
                points.push_back(p + instance.shift);
    }
    // Without a draft shield the skirt also goes around the brims and the
    // islands the step gathered before.
    if (m_config.draft_shield.value == dsDisabled)
        append(points, m_first_layer_convex_hull.points);

    if (points.size() < 3)
        return;
    this->throw_if_canceled();

    const Polygon hull = Geometry::convex_hull(points);
    const Flow flow = this->skirt_flow();
    const double spacing = flow.spacing();
    const double mm3_per_mm = flow.mm3_per_mm();
    const float height = float(m_config.initial_layer_print_height.value);

    const std::vector<unsigned int> extruders = this->extruders();
    std::vector<double> filament_per_mm;
    for (const unsigned int extruder : extruders)
        filament_per_mm.push_back(mm3_per_mm * Extruder(extruder, &m_config).e_per_mm3());

    const float start_distance = float((m_config.skirt_distance.value - spacing / 2.) / SCALING_FACTOR);
    const double arc_tolerance = scale_(0.1);
    const double simplify_tolerance = scale_(0.05);
    const double min_length = m_config.min_skirt_length.value;

    // Loops around `around` starting from `distance` (a float for the
    // combined skirt, a double per object), outermost first; returns the
    // distance of the last loop. Loops are added beyond skirt_loops until
    // each extruder in turn has extruded min_skirt_length.
    auto make_loops = [&](const Polygon &around, auto distance, ExtrusionEntityCollection &out) {
        using Distance = decltype(distance);
        std::vector<double> extruded(extruders.size(), 0.);
        size_t extruder_idx = 0;
        for (int k = m_config.skirt_loops.value; k > 0; --k) {
            this->throw_if_canceled();
            distance += Distance(spacing / SCALING_FACTOR);
            Polygons rings = offset(around, float(distance), ClipperLib::jtRound, arc_tolerance);
            Geometry::simplify_polygons(rings, simplify_tolerance, &rings);
            if (rings.empty())
                break;
            out.append(skirt_loop(rings.front(), mm3_per_mm, flow.width(), height));
            if (min_length > 0. && extruder_idx < extruders.size()) {
                extruded[extruder_idx] += unscale(rings.front().length()) * filament_per_mm[extruder_idx];
                if (extruded[extruder_idx] < min_length) {
                    // Without filament per loop no number of loops would do.
                    if (k == 1 && filament_per_mm[extruder_idx] > 0.)
                        ++k;
                } else if (extruder_idx + 1 < extruders.size())
                    ++extruder_idx;
            }
        }
        out.reverse();
        return distance;
    };

    float distance = start_distance;
    m_skirt.clear();
    if (m_config.skirt_type.value == sktCombined)
        distance = make_loops(hull, distance, m_skirt);

    for (const Polygon &polygon :
         offset(hull, float(distance + 0.5 * spacing / SCALING_FACTOR), ClipperLib::jtRound, arc_tolerance))
        append(m_skirt_convex_hull, polygon.points);

    if (m_config.skirt_type.value == sktPerObject)
        for (const auto &[id, object_hull] : object_hulls)
            for (PrintObject *object : m_objects)
                if (object->id() == id) {
                    object->m_skirt.clear();
                    make_loops(object_hull, double(start_distance), object->m_skirt);
                }
}

void Print::finalize_first_layer_convex_hull()
{
    Points points = std::move(m_first_layer_convex_hull.points);
    append(points, m_skirt_convex_hull);
    if (points.empty())
        for (const Polygon &polygon : this->first_layer_islands())
            append(points, polygon.points);
    m_first_layer_convex_hull = Geometry::convex_hull(std::move(points));
}

coord_t PrintObject::height() const
{
    if (m_model_object == nullptr || m_model_object->instances.empty())
        return 0;
    return coord_t(scale_(m_model_object->instance_bounding_box(0).size().z()));
}

} // namespace Kerfa
