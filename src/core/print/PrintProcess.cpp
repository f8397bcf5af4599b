// Processing a print: every object step in order (identical objects sliced
// once, the others borrowing their layers), the wipe-tower step with the tool
// ordering, the skirt-and-brim step with the first-layer hull, and toolpath
// simplification. Runs on the slicing thread; see Print::process.

#include "core/Exception.hpp"
#include "core/gcode/ConflictChecker.hpp"
#include "core/gcode/GCode.hpp"
#include "core/gcode/ToolOrdering.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Brim.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/utils/I18N.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/Parallel.hpp"
#include "core/utils/Thread.hpp"
#include "core/utils/Time.hpp"

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Kerfa {

namespace {

// Both lack "extruder", or both have it with the same value.
bool same_extruder_setting(const ModelConfig &a, const ModelConfig &b)
{
    const bool has_a = a.has("extruder");
    if (has_a != b.has("extruder"))
        return false;
    return !has_a || a.extruder() == b.extruder();
}

// Equal up to a relative 1e-24 in the squared entries.
bool nearly_equal(const Transform3d &a, const Transform3d &b)
{
    const double diff  = (a.matrix() - b.matrix()).squaredNorm();
    const double scale = std::min(a.matrix().squaredNorm(), b.matrix().squaredNorm());
    return diff <= 1e-24 * scale;
}

bool same_layer_ranges(const t_layer_config_ranges &a, const t_layer_config_ranges &b)
{
    if (a.size() != b.size())
        return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia->first != ib->first || !(ia->second == ib->second))
            return false;
    return true;
}

// Whether two objects slice to the same layers: same placement, the very same
// meshes with the same settings and paint, and the same layer heights. Cheap
// facts first; meshes compare by pointer, never by content.
bool is_print_object_the_same(const PrintObject &a, const PrintObject &b)
{
    if (a.trafo().matrix() != b.trafo().matrix())
        return false;
    const ModelObject *ma = a.model_object();
    const ModelObject *mb = b.model_object();
    if (ma == nullptr || mb == nullptr || ma->volumes.size() != mb->volumes.size())
        return false;
    if (!same_extruder_setting(ma->config, mb->config))
        return false;
    for (size_t i = 0; i < ma->volumes.size(); ++i) {
        const ModelVolume &va = *ma->volumes[i];
        const ModelVolume &vb = *mb->volumes[i];
        if (va.type() != vb.type() || va.mesh_ptr() != vb.mesh_ptr() || !nearly_equal(va.get_matrix(), vb.get_matrix()) ||
            !same_extruder_setting(va.config, vb.config) || !va.support_facets.equals(vb.support_facets) ||
            !va.seam_facets.equals(vb.seam_facets) || !va.color_facets.equals(vb.color_facets) || !(va.config == vb.config))
            return false;
    }
    if (!(ma->config == mb->config))
        return false;
    // Copies with another variable layer height or other height ranges get
    // other layers: they are sliced on their own.
    return ma->layer_height_profile.get() == mb->layer_height_profile.get() &&
           same_layer_ranges(ma->layer_config_ranges, mb->layer_config_ranges);
}

// The computed objects, kept in ascending identity.
void insert_by_id(std::vector<PrintObject *> &set, PrintObject *object)
{
    auto it = std::lower_bound(set.begin(), set.end(), object,
                               [](const PrintObject *l, const PrintObject *r) { return l->id() < r->id(); });
    set.insert(it, object);
}

bool contains(const std::vector<PrintObject *> &set, const PrintObject *object)
{
    return std::find(set.begin(), set.end(), object) != set.end();
}

// Shares `object` with the first identical member of `computed`; true when found.
bool share_with_identical(PrintObject *object, const std::vector<PrintObject *> &computed)
{
    for (PrintObject *candidate : computed)
        if (is_print_object_the_same(*object, *candidate)) {
            object->set_shared_object(candidate);
            return true;
        }
    return false;
}

} // namespace

// ---- sharing -------------------------------------------------------------------

void PrintObject::set_shared_object(PrintObject *object)
{
    // Layers this object computed in an earlier run are its own: release them
    // before its lists start pointing at the other object's layers.
    if (m_shared_object == nullptr) {
        this->clear_layers();
        this->clear_support_layers();
    }
    m_shared_object = object;
    BOOST_LOG_TRIVIAL(info) << "set_shared_object" << boost::format(": this=%1%, found shared object from %2%") % this % object;
}

void PrintObject::clear_shared_object()
{
    if (m_shared_object == nullptr)
        return;
    BOOST_LOG_TRIVIAL(info) << "clear_shared_object"
                            << boost::format(": this=%1%, clear previous shared object data %2%") % this % m_shared_object;
    // The layers belong to the other object.
    m_layers.clear();
    m_support_layers.clear();
    m_shared_object = nullptr;
    std::scoped_lock lock(state_mutex(m_print));
    this->invalidate_all_steps_without_cancel();
}

void PrintObject::copy_layers_from_shared_object()
{
    if (m_shared_object == nullptr)
        return;
    m_layers.clear();
    m_support_layers.clear();
    m_volume_slices.clear();
    m_first_layer_groups.clear();
    BOOST_LOG_TRIVIAL(info) << "copy_layers_from_shared_object"
                            << boost::format(": this=%1%, copied layers from object %2%") % this % m_shared_object;
    m_layers             = m_shared_object->m_layers;
    m_support_layers     = m_shared_object->m_support_layers;
    m_volume_slices      = m_shared_object->m_volume_slices;
    m_first_layer_groups = m_shared_object->m_first_layer_groups;
}

void PrintObject::copy_layers_overhang_from_shared_object()
{
    if (m_shared_object == nullptr)
        return;
    const size_t count = std::min(m_layers.size(), m_shared_object->m_layers.size());
    for (size_t idx = 0; idx < count; ++idx) {
        Layer *mine = m_layers[idx];
        const Layer *theirs = m_shared_object->m_layers[idx];
        if (mine == theirs)
            continue;
        mine->overhang_polygons = theirs->overhang_polygons;
        mine->overhang_bbox     = theirs->overhang_bbox;
    }
    BOOST_LOG_TRIVIAL(info) << "copy_layers_overhang_from_shared_object"
                            << boost::format(": this=%1%, copied layer overhang from object %2%") % this % m_shared_object;
}

// ---- processing ----------------------------------------------------------------

void Print::process(long long *skirt_brim_seconds, bool use_cache)
{
    if (skirt_brim_seconds != nullptr)
        *skirt_brim_seconds = 0;
    // The scaling factor cannot change while layers are being made.
    ScalingFactorLock scaling_lock;
    name_tbb_thread_pool_threads_set_locale();
    BOOST_LOG_TRIVIAL(info) << "process"
                            << boost::format(": this=%1%, enter, use_cache=%2%, object size=%3%") % this % use_cache %
                                   m_objects.size();

    for (PrintObject *object : m_objects)
        object->clear_shared_object();
    if (m_objects.empty())
        return;

    // Computed objects (S) and, with the cache, objects sliced again (R).
    std::vector<PrintObject *> computed;
    std::vector<PrintObject *> resliced;
    if (!use_cache) {
        for (PrintObject *object : m_objects)
            if (!share_with_identical(object, computed))
                insert_by_id(computed, object);
    } else {
        for (PrintObject *object : m_objects)
            if (object->layer_count() > 0)
                insert_by_id(computed, object);
        for (PrintObject *object : m_objects) {
            if (contains(computed, object) || share_with_identical(object, computed))
                continue;
            const ModelObject *mo = object->model_object();
            const uint64_t loaded_id = mo != nullptr && !mo->instances.empty() ? mo->instances.front()->loaded_id : 0;
            BOOST_LOG_TRIVIAL(warning)
                << boost::format("Also can not find the shared object, identify_id %1%, maybe shared object is skipped") % loaded_id;
            resliced.push_back(object);
        }
    }

    BOOST_LOG_TRIVIAL(info) << "process"
                            << boost::format(": total object counts %1% in current print, need to slice %2%") % m_objects.size() %
                                   computed.size();
    BOOST_LOG_TRIVIAL(info) << "Starting the slicing process." << log_memory_info();

    auto mark_done = [](PrintObject *object, std::initializer_list<PrintObjectStep> steps) {
        for (PrintObjectStep step : steps)
            if (object->set_started(step))
                object->set_done(step);
    };
    auto pass = [&](auto &&run, std::initializer_list<PrintObjectStep> borrowed_steps) {
        for (PrintObject *object : m_objects) {
            if (contains(computed, object))
                run(*object);
            else
                mark_done(object, borrowed_steps);
        }
    };

    if (!use_cache) {
        pass([](PrintObject &o) { o.make_perimeters(); }, { PrintObjectStep::Slice, PrintObjectStep::Perimeters });
        pass([](PrintObject &o) { o.estimate_curled_extrusions(); }, { PrintObjectStep::CurledExtrusions });
        pass([](PrintObject &o) { o.infill(); }, { PrintObjectStep::PrepareInfill, PrintObjectStep::Infill });
        pass([](PrintObject &o) { o.ironing(); }, { PrintObjectStep::Ironing });
        // Support generation, the costliest step, runs for all objects at once.
        parallel_for(size_t(0), m_objects.size(),
                     [this, computed](size_t idx) {
                         PrintObject *object = m_objects[idx];
                         if (contains(computed, object))
                             object->generate_support_material();
                         else if (object->set_started(PrintObjectStep::Support))
                             object->set_done(PrintObjectStep::Support);
                     },
                     ParallelOptions().with_grain(1));
        pass([](PrintObject &o) { o.detect_overhangs_for_lift(); }, { PrintObjectStep::OverhangsForLift });
    } else {
        for (PrintObject *object : m_objects) {
            if (contains(resliced, object)) {
                object->make_perimeters();
                object->infill();
                object->ironing();
                object->generate_support_material();
                object->detect_overhangs_for_lift();
                object->estimate_curled_extrusions();
            } else
                mark_done(object, { PrintObjectStep::Slice, PrintObjectStep::Perimeters, PrintObjectStep::PrepareInfill,
                                    PrintObjectStep::Infill, PrintObjectStep::Ironing, PrintObjectStep::Support,
                                    PrintObjectStep::OverhangsForLift });
        }
    }

    for (PrintObject *object : m_objects)
        if (!contains(computed, object)) {
            object->copy_layers_from_shared_object();
            object->copy_layers_overhang_from_shared_object();
        }

    if (this->set_started(PrintStep::WipeTower)) {
        m_wipe_tower_data.clear();
        m_tool_ordering.clear();
        if (this->has_wipe_tower())
            this->_make_wipe_tower();
        else if (m_config.print_sequence.value != psByObject) {
            m_tool_ordering = ToolOrdering(*this, unsigned(-1), false);
            if (m_tool_ordering.empty() || m_tool_ordering.last_extruder() == unsigned(-1))
                throw SlicingError(I18N::translate("The print is empty. The model is not printable with current print settings."));
        }
        // By object without a tower the generator orders tools per object.
        this->set_done(PrintStep::WipeTower);
    }

    if (this->set_started(PrintStep::SkirtBrim)) {
        this->set_status(70, I18N::translate("Generating skirt & brim"));
        const time_t started = skirt_brim_seconds != nullptr ? Utils::get_current_time_utc() : 0;

        m_skirt.clear();
        m_skirt_convex_hull.clear();
        m_first_layer_convex_hull.points.clear();
        const bool draft_shield = m_config.draft_shield.value != dsDisabled;
        if (this->has_skirt() && draft_shield)
            this->_make_skirt();

        const auto layers_to_print = GCode::collect_layers_to_print(*this);
        const double first_print_z = layers_to_print.empty() ? 0. : layers_to_print.front().first;
        std::vector<const PrintInstance *> instances;
        std::vector<unsigned int> first_layer_extruders;
        if (m_config.print_sequence.value == psByObject) {
            instances = sort_object_instances_by_model_order(*this, false);
            // Without an earlier numbering the model order numbers them now,
            // or instances would be left out of the brim order.
            if (instances.size() != this->num_object_instances())
                instances = sort_object_instances_by_model_order(*this, true);
            unsigned int first_extruder = unsigned(-1);
            for (const PrintInstance *instance : instances) {
                ToolOrdering ordering(*instance->print_object, first_extruder, false);
                first_extruder = ordering.first_extruder();
                if (first_extruder == unsigned(-1) || ordering.empty())
                    continue;
                const std::vector<unsigned int> &tools = ordering.tools_for_layer(first_print_z).extruders;
                first_layer_extruders.insert(first_layer_extruders.end(), tools.begin(), tools.end());
            }
        } else {
            ToolOrdering ordering = m_tool_ordering;
            ordering.assign_custom_gcodes(*this);
            std::vector<const PrintObject *> objects(m_objects.begin(), m_objects.end());
            instances = chain_print_object_instances(objects);
            if (!ordering.empty())
                first_layer_extruders = ordering.tools_for_layer(first_print_z).extruders;
        }

        ObjectPrintList object_order;
        const std::map<ObjectID, unsigned int> extruder_map = getObjectExtruderMap(*this);
        for (const PrintInstance *instance : instances) {
            const ObjectID id = instance->print_object->id();
            if (std::none_of(object_order.begin(), object_order.end(), [id](const auto &entry) { return entry.first == id; }))
                object_order.emplace_back(id, extruder_map.at(id));
        }

        m_brimMap.clear();
        m_supportBrimMap.clear();
        m_first_layer_convex_hull.points.clear();
        if (this->has_brim()) {
            Polygons islands;
            make_brim(*this, this->make_try_cancel(), islands, m_brimMap, m_supportBrimMap, object_order, first_layer_extruders);
            for (Polygon &island : islands)
                island.douglas_peucker(0.0125 / SCALING_FACTOR);
            Polygons all = this->first_layer_islands();
            all.insert(all.end(), islands.begin(), islands.end());
            for (const Polygon &polygon : union_(all))
                append(m_first_layer_convex_hull.points, polygon.points);
        }
        if (this->has_skirt() && !draft_shield)
            this->_make_skirt();
        this->finalize_first_layer_convex_hull();
        this->set_done(PrintStep::SkirtBrim);
        if (skirt_brim_seconds != nullptr)
            *skirt_brim_seconds += (long long)(Utils::get_current_time_utc() - started);
    }

    for (PrintObject *object : m_objects) {
        if (contains(use_cache ? resliced : computed, object))
            object->simplify_extrusion_path();
        else
            mark_done(object, { PrintObjectStep::SimplifyWalls, PrintObjectStep::SimplifyInfill, PrintObjectStep::SimplifySupport });
    }

    if (!m_no_check) {
        const auto started = std::chrono::steady_clock::now();
        // Moving the tower only redoes the skirt, not the tower step: take
        // its place from the configuration as it is now.
        if (has_wipe_tower() && m_fake_wipe_tower.height > 0.f) {
            const size_t plate = size_t(std::max(0, this->get_plate_index()));
            m_fake_wipe_tower.pos = Vec2f(float(m_config.wipe_tower_x.get_at(plate)), float(m_config.wipe_tower_y.get_at(plate)));
        }
        const FakeWipeTower *tower = has_wipe_tower() && m_fake_wipe_tower.height > 0.f ? &m_fake_wipe_tower : nullptr;
        m_conflict_result = ConflictChecker::find_inter_of_lines_in_diff_objs(m_objects, tower);
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        BOOST_LOG_TRIVIAL(info) << "gcode path conflicts check takes " << elapsed << " secs.";
        if (m_conflict_result)
            BOOST_LOG_TRIVIAL(info) << "gcode path conflicts found between " << m_conflict_result->_objName1 << " and "
                                    << m_conflict_result->_objName2;
    }

    BOOST_LOG_TRIVIAL(info) << "Slicing process finished." << log_memory_info();
}

} // namespace Kerfa
