// The export-wide macro variables the machine start G-code (and every later
// snippet) sees: first extruders, counts, bed and first-layer geometry, the
// adaptive bed-mesh region, temperatures, plate names and derived values; and
// the object variables of the print.

#include "core/gcode/GCode.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Flow.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

// Control characters of names offered to templates become blanks.
std::string without_control_characters(std::string text)
{
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return text;
}

} // namespace

std::pair<bool, int> GCode::store_export_variables(const Print &print, const ToolOrdering &tool_ordering,
                                                   unsigned int initial_extruder, unsigned int first_non_support_extruder,
                                                   bool has_wipe_tower)
{
    DynamicConfig &vars = m_placeholders.parser.config_writable();
    auto set = [&vars](const char *key, ConfigOption *option) { vars.set_key_value(key, option); };
    const PrintConfig &pc = print.config();
    const auto &c = m_config;

    set("initial_tool", new ConfigOptionInt(int(initial_extruder)));
    set("initial_extruder", new ConfigOptionInt(int(initial_extruder)));
    set("initial_no_support_tool", new ConfigOptionInt(int(first_non_support_extruder)));
    set("initial_no_support_extruder", new ConfigOptionInt(int(first_non_support_extruder)));
    set("current_extruder", new ConfigOptionInt(int(initial_extruder)));
    set("retraction_distance_when_cut", new ConfigOptionFloat(c.retraction_distances_when_cut.get_at(initial_extruder)));
    set("long_retraction_when_cut", new ConfigOptionBool(c.long_retractions_when_cut.get_at(initial_extruder)));
    set("temperature", new ConfigOptionInts(pc.nozzle_temperature));
    set("retraction_distances_when_cut", new ConfigOptionFloats(c.retraction_distances_when_cut));
    set("long_retractions_when_cut", new ConfigOptionBools(c.long_retractions_when_cut));
    set("total_layer_count", new ConfigOptionInt(int(m_layer_count)));
    set("current_object_idx", new ConfigOptionInt(0));
    set("has_wipe_tower", new ConfigOptionBool(has_wipe_tower));
    set("has_single_extruder_multi_material_priming",
        new ConfigOptionBool(has_wipe_tower && pc.single_extruder_multi_material_priming.value));
    set("total_toolchanges", new ConfigOptionInt(std::max(0, m_print_tool_data.number_of_toolchanges)));
    set("num_extruders", new ConfigOptionInt(int(pc.nozzle_diameter.values.size())));
    set("retract_length", new ConfigOptionFloats(pc.retraction_length));
    {
        std::vector<unsigned char> used(std::max<size_t>(64, pc.filament_diameter.values.size()), false);
        for (unsigned int id : tool_ordering.all_extruders())
            if (id < used.size())
                used[id] = true;
        set("is_extruder_used", new ConfigOptionBools(used));
    }

    BoundingBoxf bed;
    for (const Vec2d &p : pc.printable_area.values)
        bed.merge(p);
    set("print_bed_min", new ConfigOptionFloats({bed.min.x(), bed.min.y()}));
    set("print_bed_max", new ConfigOptionFloats({bed.max.x(), bed.max.y()}));
    set("print_bed_size", new ConfigOptionFloats({bed.size().x(), bed.size().y()}));

    // A calibration print is placed by the bed, not by the objects.
    std::vector<Vec2d> hull;
    const CalibMode calib = print.calib_params().mode;
    if (calib == CalibMode::PA_Line || calib == CalibMode::PA_Pattern) {
        const BoundingBoxf inner(bed.min + Vec2d(25., 25.), bed.max - Vec2d(25., 25.));
        hull = {inner.min, Vec2d(inner.max.x(), inner.min.y()), inner.max, Vec2d(inner.min.x(), inner.max.y())};
    } else {
        for (const Point &p : print.first_layer_convex_hull().points)
            hull.push_back(print.translate_to_print_space(p));
    }
    BoundingBoxf first_layer;
    for (const Vec2d &p : hull)
        first_layer.merge(p);
    set("first_layer_print_convex_hull", new ConfigOptionPoints(hull));
    set("first_layer_print_min", new ConfigOptionFloats({first_layer.min.x(), first_layer.min.y()}));
    set("first_layer_print_max", new ConfigOptionFloats({first_layer.max.x(), first_layer.max.y()}));
    set("first_layer_print_size", new ConfigOptionFloats({first_layer.size().x(), first_layer.size().y()}));

    {
        Polygons footprints;
        for (const PrintObject *object : print.objects())
            for (const PrintInstance &instance : object->instances()) {
                const BoundingBoxf3 box = instance.get_bounding_box();
                auto s = [](double v) { return coord_t(v / SCALING_FACTOR); };
                footprints.emplace_back(Points{Point(s(box.min.x()), s(box.min.y())), Point(s(box.max.x()), s(box.min.y())),
                                               Point(s(box.max.x()), s(box.max.y())), Point(s(box.min.x()), s(box.max.y()))});
            }
        footprints.push_back(print.first_layer_convex_hull());
        const Polygons covered = union_(footprints);
        bool in_zone = false;
        if (!pc.head_wrap_detect_zone.values.empty()) {
            const Vec2f offset = m_writer.plate_offset().cast<float>();
            Polygon zone;
            for (const Vec2d &p : pc.head_wrap_detect_zone.values)
                zone.points.emplace_back(coord_t(p.x() / SCALING_FACTOR) + coord_t(offset.x() / float(SCALING_FACTOR)),
                                         coord_t(p.y() / SCALING_FACTOR) + coord_t(offset.y() / float(SCALING_FACTOR)));
            in_zone = !intersection_pl(Polylines{zone.split_at_first_point()}, covered).empty();
        }
        set("in_head_wrap_detect_zone", new ConfigOptionBool(in_zone));
    }

    {
        const Vec2d mesh_min = pc.bed_mesh_min.value, mesh_max = pc.bed_mesh_max.value;
        const double margin = pc.adaptive_bed_mesh_margin.value;
        const Vec2d lo(std::max(mesh_min.x(), first_layer.min.x() - margin), std::max(mesh_min.y(), first_layer.min.y() - margin));
        const Vec2d hi(std::min(mesh_max.x(), first_layer.max.x() + margin), std::min(mesh_max.y(), first_layer.max.y() + margin));
        set("adaptive_bed_mesh_min", new ConfigOptionFloats({lo.x(), lo.y()}));
        set("adaptive_bed_mesh_max", new ConfigOptionFloats({hi.x(), hi.y()}));
        const Vec2d distance = pc.bed_mesh_probe_distance.value;
        auto count = [&](double size, double step) {
            int n = std::max(3, int(std::ceil(size / std::max(1., step))));
            return pc.gcode_flavor.value == gcfKlipper ? std::max(4, n) : n;
        };
        set("bed_mesh_probe_count",
            new ConfigOptionInts({count(hi.x() - lo.x(), distance.x()), count(hi.y() - lo.y(), distance.y())}));
        m_placeholders.parser.set("bed_mesh_algo", "bicubic");
    }

    {
        BoundingBoxf boxes;
        for (const PrintObject *object : print.objects()) {
            float area = 0.f, height = 0.f;
            std::string name;
            const BoundingBox box = object->get_first_layer_bbox(area, height, name);
            const BoundingBoxf mm(Vec2d(unscale(double(box.min.x())), unscale(double(box.min.y()))),
                                  Vec2d(unscale(double(box.max.x())), unscale(double(box.max.y()))));
            if (mm.max.x() > mm.min.x() && mm.max.y() > mm.min.y())
                boxes.merge(mm);
        }
        const Vec2d centre = boxes.defined ? boxes.center() : Vec2d::Zero();
        set("first_layer_center_no_wipe_tower", new ConfigOptionFloats({centre.x(), centre.y()}));
    }

    set("vdl_bed_temperature_gcode", new ConfigOptionBool(false));
    {
        // A bed type without temperature options offers empty lists and 0.
        const std::string key = get_bed_temp_key(c.curr_bed_type.value);
        const std::string first_key = get_bed_temp_1st_layer_key(c.curr_bed_type.value);
        const auto *bed_temps = key.empty() ? nullptr : c.option<ConfigOptionInts>(key);
        const auto *first_temps = first_key.empty() ? nullptr : c.option<ConfigOptionInts>(first_key);
        const ConfigOptionInts empty;
        set("bed_temperature_initial_layer", new ConfigOptionInts(first_temps != nullptr ? *first_temps : empty));
        set("bed_temperature", new ConfigOptionInts(bed_temps != nullptr ? *bed_temps : empty));
        set("bed_temperature_initial_layer_single",
            new ConfigOptionInt(first_temps != nullptr && !first_temps->values.empty() ? first_temps->get_at(initial_extruder) : 0));
        set("bed_temperature_initial_layer_vector", new ConfigOptionString(""));
        set("chamber_temperature", new ConfigOptionInts(c.chamber_temperature));
        set("first_layer_bed_temperature", new ConfigOptionInts(first_temps != nullptr ? *first_temps : empty));
    }
    bool chamber_control = false;
    int max_chamber = 0;
    for (const Extruder &e : m_writer.extruders()) {
        max_chamber = std::max(max_chamber, c.chamber_temperature.get_at(e.id()));
        chamber_control = chamber_control || c.activate_chamber_temp_control.get_at(e.id());
    }
    set("overall_chamber_temperature", new ConfigOptionInt(max_chamber));
    set("first_layer_temperature", new ConfigOptionInts(c.nozzle_temperature_initial_layer));
    set("max_print_height", new ConfigOptionInt(int(std::floor(c.printable_height.value + 0.5))));
    set("z_offset", new ConfigOptionFloat(c.z_offset.value));
    {
        // The model name comes from a project's model-information record,
        // which no loader attaches yet: no record, no name.
        set("model_name", new ConfigOptionString(""));
        std::string number = std::to_string(print.get_plate_index() + 1);
        if (number.size() < 2)
            number.insert(0, 2 - number.size(), '0');
        set("plate_number", new ConfigOptionString(number));
        set("plate_name", new ConfigOptionString(without_control_characters(print.get_plate_name())));
    }
    set("first_layer_height", new ConfigOptionFloat(c.initial_layer_print_height.value));
    {
        std::vector<int> speeds;
        for (int v : c.during_print_exhaust_fan_speed.values)
            speeds.push_back(int(double(v) / 100. * 255.));
        set("during_print_exhaust_fan_speed_num", new ConfigOptionInts(speeds));
    }
    {
        const unsigned int e = first_non_support_extruder;
        const double d = c.nozzle_diameter.get_at(e);
        float w = float(print.default_region_config().outer_wall_line_width.get_abs_value(d));
        if (w == 0.f)
            w = float(print.default_object_config().line_width.get_abs_value(d));
        if (w == 0.f)
            w = float(d);
        const float h = float(c.layer_height.value);
        const Flow flow(w, h, Flow::rounded_rectangle_extrusion_spacing(w, h), float(d), false);
        const double rate = flow.mm3_per_mm() * print.default_region_config().outer_wall_speed.value;
        set("outer_wall_volumetric_speed",
            new ConfigOptionFloat(std::min(c.filament_max_volumetric_speed.get_at(e), rate)));
    }
    return {chamber_control, max_chamber};
}

} // namespace Kerfa
