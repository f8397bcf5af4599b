// One print height to G-code: the prologue, the grouping of its extrusions,
// then per extruder the tool change, skirts and every instance (labels,
// support with its brim, islands with the object brim), in a wiping pass and
// a normal pass; the traditional time-lapse text where it belongs.

#include "core/gcode/GCode.hpp"
#include "core/gcode/WipeTowerIntegration.hpp"

#include "core/Exception.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/utils/Log.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

constexpr double EPSILON_Z = 1e-4;

size_t object_index(const Print &print, const PrintObject &object)
{
    const auto &objects = print.objects();
    return size_t(std::find(objects.begin(), objects.end(), &object) - objects.begin());
}

// The instance's number over all instances of the print, in object order.
size_t running_instance_index(const Print &print, const PrintObject &object, size_t instance)
{
    size_t index = 0;
    for (const PrintObject *o : print.objects()) {
        if (o == &object)
            return index + instance;
        index += o->instances().size();
    }
    return index + instance;
}

// A name inside a comment line: control characters (line breaks above all)
// would start commands of their own.
std::string comment_safe_name(std::string name)
{
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '_';
    return name;
}

bool labelled_by_m486(GCodeFlavor flavor)
{
    return flavor == gcfMarlinLegacy || flavor == gcfRepRapFirmware || flavor == gcfMarlinFirmware;
}

} // namespace

void GCode::set_origin_to_instance(const PrintObject &object, size_t instance)
{
    const Point shift = object.instances()[instance].shift;
    if (m_last_object_copy.first != &object || m_last_object_copy.second != shift) {
        m_avoid_crossing.use_external_paths_once = true;
        m_last_object_copy = {&object, shift};
    }
    set_origin(unscale(double(shift.x())), unscale(double(shift.y())));
}

std::string GCode::extrude_brim(const PrintObject &object, const std::map<ObjectID, ExtrusionEntityCollection> &brims,
                                std::set<ObjectID> &pending)
{
    std::string gcode;
    set_origin(0., 0.);
    m_avoid_crossing.use_external_paths = true;
    const auto it = brims.find(object.id());
    if (it != brims.end())
        for (const ExtrusionEntity *entity : it->second.entities)
            gcode += extrude_entity(*entity, "brim", m_config.support_speed.value);
    m_avoid_crossing.use_external_paths = false;
    m_avoid_crossing.disabled_once = true;
    pending.erase(object.id());
    return gcode;
}

std::string GCode::insert_traditional_timelapse(double print_z, bool with_labels)
{
    std::string gcode = retract(false, false, NormalLift, ExtrusionRole::Undefined);
    if (with_labels)
        m_writer.add_object_change_labels(gcode);
    const std::string text = insert_timelapse_gcode(print_z);
    gcode += text;
    m_writer.set_current_position_known(false);
    double z = 0.;
    if (GCodeProcessor::get_last_z_from_gcode(text, z)) {
        Vec3d position = m_writer.get_position();
        position.z() = z;
        m_writer.set_position(position);
    }
    return gcode;
}

LayerResult GCode::process_layer(const Print &print, const std::vector<LayerToPrint> &layers, LayerTools &layer_tools,
                                 bool last_layer, const std::vector<const PrintInstance *> *ordering,
                                 size_t single_object_instance_idx)
{
    LayerResult result = start_layer(print, layers, layer_tools, last_layer, single_object_instance_idx);
    if (layer_tools.extruders.empty())
        return result;
    if (layer_tools.has_wipe_tower && print.has_wipe_tower() && !m_wipe_tower)
        throw RuntimeError("The purge tower of this print was not planned: its blocks are missing from the G-code export.");
    // Objects carry no skirt loops of their own yet.
    if (print.config().skirt_type.value == sktPerObject && print.config().skirt_height.value > 0 &&
        print.config().skirt_loops.value > 0)
        throw RuntimeError("Skirts around each object are not available yet: use a combined skirt to export.");

    const Layer *object_layer = nullptr;
    const SupportLayer *support_layer = nullptr;
    for (const LayerToPrint &l : layers)
        if (object_layer == nullptr && l.object_layer != nullptr)
            object_layer = l.object_layer;
    for (const LayerToPrint &l : layers)
        if (support_layer == nullptr && l.support_layer != nullptr)
            support_layer = l.support_layer;
    const Layer &layer = object_layer != nullptr ? *object_layer : *support_layer;
    const double print_z = layer.print_z;
    const bool first_layer = layer.id() == 0 && std::abs(layer.print_z - layer.height) < EPSILON_Z;
    const bool raft_layer = support_layer != nullptr && support_layer->object() != nullptr &&
                            support_layer->id() < support_layer->object()->slicing_parameters().raft_layers();
    const PrintConfig &config = print.config();
    const bool timelapse_wanted = m_config.printer_structure.value == pstI3 && !m_spiral_vase &&
                                  config.print_sequence.value == psByLayer;
    bool timelapse_inserted = false;

    const bool tower_layer = layer_tools.has_wipe_tower && m_wipe_tower != nullptr;
    ObjectsByExtruder by_extruder;
    group_extrusions(print, layers, layer_tools, by_extruder);
    WipingExtrusions &wiping = layer_tools.wiping_extrusions();
    const bool anything_overridden = wiping.is_anything_overridden();

    std::string gcode;
    std::vector<ObjectByExtruder::Island::Region> scratch;
    const std::vector<unsigned int> print_extruders = print.extruders();

    if (m_wipe_tower)
        m_wipe_tower->m_first_block_pending = true;
    for (const unsigned int extruder : layer_tools.extruders) {
        const bool is_last = extruder == layer_tools.extruders.back();
        if (tower_layer) {
            if (!m_wipe_tower->is_empty_wipe_tower_gcode(*this, int(extruder), is_last)) {
                if (timelapse_wanted && !timelapse_inserted) {
                    gcode += insert_traditional_timelapse(print_z, true);
                    timelapse_inserted = true;
                }
                gcode += m_wipe_tower->tool_change(*this, int(extruder), is_last);
            }
        } else
            gcode += set_extruder(extruder, print_z, false);
        if (tower_layer)
            m_last_processor_role = ExtrusionRole::PrimeTower;

        if (config.skirt_type.value == sktCombined && !print.skirt().entities.empty())
            gcode += generate_skirt(print, print.skirt(), Point(0, 0), layer_tools, layer, extruder);

        const auto found = by_extruder.find(extruder);
        if (found == by_extruder.end())
            continue;
        std::vector<ObjectByExtruder> &objects = found->second;

        // Instance order: nearest the purge tower first when the tower orders them.
        std::vector<InstanceToPrint> order;
        const bool tower_order = m_config.enable_prime_tower.value && print_extruders.size() >= 2 &&
                                 ((config.print_sequence.value == psByLayer && config.print_order.value == poDefault) ||
                                  (config.print_sequence.value == psByObject && print.objects().size() == 1));
        if (tower_order) {
            std::vector<const PrintObject *> printing;
            for (size_t i = 0; i < objects.size() && i < print.objects().size(); ++i)
                if (!objects[i].islands.empty() || (objects[i].support != nullptr && !objects[i].support->entities.empty()))
                    printing.push_back(print.objects()[i]);
            const size_t plate = size_t(std::max(0, print.get_plate_index()));
            const double tx = m_config.wipe_tower_x.get_at(plate) + print.get_plate_origin().x();
            const double ty = m_config.wipe_tower_y.get_at(plate) + print.get_plate_origin().y();
            const Point start(coord_t(std::llround(tx / SCALING_FACTOR)), coord_t(std::llround(ty / SCALING_FACTOR)));
            std::vector<const PrintInstance *> chain = chain_print_object_instances(printing, &start);
            std::reverse(chain.begin(), chain.end());
            order = sort_print_object_instances(objects, layers, &chain, single_object_instance_idx);
        } else
            order = sort_print_object_instances(objects, layers, ordering, single_object_instance_idx);

        for (int pass = anything_overridden ? 1 : 0; pass >= 0; --pass) {
            const bool wiping_pass = pass == 1;
            if (anything_overridden && !wiping_pass)
                gcode += "; PURGING FINISHED\n";
            for (size_t n = 0; n < order.size(); ++n) {
                const InstanceToPrint &instance = order[n];
                const PrintObject &object = instance.print_object;
                const LayerToPrint &slot = layers[instance.slot_index];
                ObjectByExtruder &record = instance.object_by_extruder;
                const size_t k = instance.instance_id;

                const bool over_raft = slot.object_layer != nullptr && slot.object_layer->id() != 0 &&
                                       slot.object_layer->id() == object.slicing_parameters().raft_layers();
                m_config.apply(object.config(), true);
                m_layer = slot.layer();
                m_object_layer_over_raft = over_raft;
                if (m_config.reduce_crossing_wall.value && m_avoid_crossing.init_layer && m_layer != nullptr)
                    m_avoid_crossing.init_layer(*m_layer);

                const std::string object_name =
                    object.model_object() != nullptr ? comment_safe_name(object.model_object()->name) : std::string();
                const size_t label_index = object_index(print, object);
                if (m_config.gcode_label_objects.value)
                    gcode += "; printing object " + object_name + " id:" + std::to_string(label_index) + " copy " +
                             std::to_string(k) + "\n";
                if (m_exclude_object) {
                    if (labelled_by_m486(m_config.gcode_flavor.value))
                        m_writer.pending_start_labels() =
                            "M486 S" + std::to_string(running_instance_index(print, object, k)) + "\n";
                    else if (m_config.gcode_flavor.value == gcfKlipper)
                        m_writer.pending_start_labels() = "EXCLUDE_OBJECT_START NAME=" + get_instance_name(&object, k) + "\n";
                }

                m_quality_estimator.set_current_object(&object);
                set_origin_to_instance(object, k);

                if (record.support != nullptr) {
                    m_layer = slot.support_layer;
                    m_object_layer_over_raft = false;
                    if (m_support_brim_objects.count(object.id()) && !wiping_pass)
                        gcode += extrude_brim(object, print.support_brim_map(), m_support_brim_objects);
                    set_origin_to_instance(object, k);
                    const bool overridden = record.support_extrusion_role == ExtrusionRole::SupportInterface
                                                ? wiping.get_support_interface_extruder_overrides(&object) >= 0
                                                : wiping.get_support_extruder_overrides(&object) >= 0;
                    if (overridden == wiping_pass) {
                        if (record.support->no_sort) {
                            ExtrusionEntityCollection stored;
                            stored.entities.reserve(record.support->entities.size());
                            for (const ExtrusionEntity *entity : record.support->entities)
                                stored.append(*entity);
                            gcode += extrude_support(stored);
                        } else
                            gcode += extrude_support(ExtrusionEntityCollection::chained_path_from(
                                record.support->entities, m_last_position, record.support_extrusion_role));
                    }
                    m_layer = slot.layer();
                    m_object_layer_over_raft = over_raft;
                }

                for (const ObjectByExtruder::Island &island : record.islands) {
                    const std::vector<ObjectByExtruder::Island::Region> &regions =
                        anything_overridden ? island.by_region_per_copy(scratch, unsigned(k), extruder, wiping_pass)
                                            : island.by_region;
                    if (m_brim_objects.count(object.id()) && !wiping_pass)
                        gcode += extrude_brim(object, print.brim_map(), m_brim_objects);
                    set_origin_to_instance(object, k);
                    gcode += extrude_perimeters(print, regions, first_layer, false);
                    if (timelapse_wanted && !tower_layer && !timelapse_inserted &&
                        std::any_of(regions.begin(), regions.end(),
                                    [](const ObjectByExtruder::Island::Region &r) { return !r.infills.empty(); })) {
                        gcode += insert_traditional_timelapse(print_z, false);
                        timelapse_inserted = true;
                    }
                    gcode += extrude_infill(print, regions, false);
                    gcode += extrude_perimeters(print, regions, first_layer, true);
                    gcode += extrude_infill(print, regions, true);
                }

                if (m_config.gcode_label_objects.value)
                    gcode += "; stop printing object " + object_name + " id:" + std::to_string(label_index) + " copy " +
                             std::to_string(k) + "\n";
                if (!m_writer.pending_start_labels().empty())
                    // Nothing of this instance was printed: no labels at all.
                    m_writer.pending_start_labels().clear();
                else if (m_exclude_object) {
                    if (labelled_by_m486(m_config.gcode_flavor.value))
                        m_writer.pending_end_labels() = "M486 S-1\n";
                    else if (m_config.gcode_flavor.value == gcfKlipper)
                        m_writer.pending_end_labels() = "EXCLUDE_OBJECT_END NAME=" + get_instance_name(&object, k) + "\n";
                }
            }
        }
    }

    if (first_layer)
        for (const auto &[extruder, objects] : by_extruder)
            if (!objects.empty())
                m_first_layer_extruders.insert(extruder);
    BOOST_LOG_TRIVIAL(trace) << "Exported layer " << layer.id() << " print_z " << print_z << log_memory_info();

    if (timelapse_wanted && !tower_layer && !timelapse_inserted) {
        m_support_traditional_timelapse = false;
        gcode += insert_traditional_timelapse(print_z, true);
    }
    result.gcode += gcode;
    result.flush_cooling = object_layer != nullptr || raft_layer || last_layer;
    return result;
}

} // namespace Kerfa
