#include "core/config/PrintConfig.hpp"
#include "core/gcode/ToolOrdering.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/SupportLayer.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>

namespace Kerfa {

namespace {

// A per-filament flag: the value at the index, or the first value when the
// list is shorter; false for an empty list.
bool filament_flag(const ConfigOptionBools &option, size_t idx)
{
    const std::vector<unsigned char> &v = option.values;
    return !v.empty() && (idx < v.size() ? v[idx] : v.front()) != 0;
}

bool soluble_or_support(const PrintConfig &config, size_t idx)
{
    return filament_flag(config.filament_soluble, idx) || filament_flag(config.filament_is_support, idx);
}

// Whether any direct member (or the entity itself) has an infill role, and a
// solid one.
void infill_roles(const ExtrusionEntity &entity, bool &infill, bool &solid)
{
    auto visit = [&](ExtrusionRole role) {
        infill |= role >= ExtrusionRole::SparseInfill && role <= ExtrusionRole::InternalBridge;
        solid |= role >= ExtrusionRole::InternalSolidInfill && role <= ExtrusionRole::InternalBridge;
    };
    if (entity.is_collection())
        for (const ExtrusionEntity *e : static_cast<const ExtrusionEntityCollection &>(entity).entities)
            visit(e->role());
    else
        visit(entity.role());
}

} // namespace

bool WipingExtrusions::is_overriddable(const ExtrusionEntity &collection, const PrintConfig &print_config,
                                       const PrintObject &object, const PrintRegion &region) const
{
    int filament = m_layer_tools != nullptr ? int(m_layer_tools->extruder_override) : 0;
    if (filament == 0) {
        bool infill = false, solid = false;
        infill_roles(collection, infill, solid);
        const PrintRegionConfig &rc = region.config();
        filament = infill ? (solid ? rc.solid_infill_filament.value : rc.sparse_infill_filament.value) : rc.wall_filament.value;
    }
    const size_t idx = filament > 0 ? size_t(filament - 1) : 0;
    if (filament_flag(print_config.filament_soluble, idx))
        return false;
    if (object.config().flush_into_objects.value)
        return true;
    return object.config().flush_into_infill.value && collection.role() == ExtrusionRole::SparseInfill;
}

bool WipingExtrusions::is_support_overriddable(ExtrusionRole role, const PrintObject &object)
{
    const PrintObjectConfig &config = object.config();
    if (!config.flush_into_support.value)
        return false;
    const bool support_any   = config.support_filament.value == 0;
    const bool interface_any = config.support_interface_filament.value == 0;
    switch (role) {
    case ExtrusionRole::Support:
    case ExtrusionRole::SupportTransition: return support_any;
    case ExtrusionRole::SupportInterface: return interface_any;
    case ExtrusionRole::Multiple: return support_any || interface_any;
    default: return false;
    }
}

unsigned int WipingExtrusions::first_nonsoluble_extruder_on_layer(const PrintConfig &print_config) const
{
    if (m_layer_tools != nullptr)
        for (unsigned int e : m_layer_tools->extruders)
            if (!soluble_or_support(print_config, e))
                return e;
    return unsigned(-1);
}

unsigned int WipingExtrusions::last_nonsoluble_extruder_on_layer(const PrintConfig &print_config) const
{
    if (m_layer_tools != nullptr)
        for (auto it = m_layer_tools->extruders.rbegin(); it != m_layer_tools->extruders.rend(); ++it)
            if (!soluble_or_support(print_config, *it))
                return *it;
    return unsigned(-1);
}

void WipingExtrusions::set_extruder_override(const ExtrusionEntity *entity, const PrintObject *object, size_t copy_id,
                                             int extruder, size_t num_of_copies)
{
    m_something_overridden = true;
    ExtruderPerCopy &copies = m_entity_map[EntityKey(entity, object)];
    copies.resize(num_of_copies, -1);
    if (copy_id >= copies.size())
        return;
    if (copies[copy_id] != -1)
        BOOST_LOG_TRIVIAL(error) << "Wiping: an extrusion of instance " << copy_id << " was re-assigned twice; extruder "
                                 << extruder << " replaces " << copies[copy_id];
    copies[copy_id] = extruder;
}

void WipingExtrusions::set_support_extruder_override(const PrintObject *object, size_t, int extruder, size_t)
{
    m_something_overridden = true;
    m_support_map.emplace(object, extruder);
}

void WipingExtrusions::set_support_interface_extruder_override(const PrintObject *object, size_t, int extruder, size_t)
{
    m_something_overridden = true;
    m_support_interface_map.emplace(object, extruder);
}

bool WipingExtrusions::is_entity_overridden(const ExtrusionEntity *entity, const PrintObject *object, size_t copy_id) const
{
    auto it = m_entity_map.find(EntityKey(entity, object));
    return it != m_entity_map.end() && copy_id < it->second.size() && it->second[copy_id] >= 0;
}

float WipingExtrusions::mark_wiping_extrusions(const Print &print, unsigned int old_extruder, unsigned int new_extruder,
                                               float volume_to_wipe)
{
    if (volume_to_wipe <= 0.f)
        return 0.f;
    const PrintConfig &config = print.config();
    if (!m_something_overridable || m_layer_tools == nullptr || soluble_or_support(config, old_extruder) ||
        soluble_or_support(config, new_extruder))
        return volume_to_wipe;
    const LayerTools &lt = *m_layer_tools;

    // Objects that flush into their walls first, each group by ascending id.
    std::vector<const PrintObject *> objects(print.objects().begin(), print.objects().end());
    std::stable_sort(objects.begin(), objects.end(), [](const PrintObject *a, const PrintObject *b) {
        const bool fa = a->config().flush_into_objects.value, fb = b->config().flush_into_objects.value;
        return fa != fb ? fa : a->id() < b->id();
    });

    // Returns true once the volume is used up.
    auto visit = [&](const PrintObject *object, bool walls_done) {
        const Layer *layer = object->get_layer_at_printz(lt.print_z, TOOL_ORDERING_EPSILON);
        if (layer == nullptr || object->instances().empty())
            return false;
        const PrintObjectConfig &oc = object->config();
        const size_t num_copies = object->instances().size();
        auto take = [&](const ExtrusionEntity *entity, const PrintRegion &region, size_t copy) {
            if (!this->is_overriddable(*entity, config, *object, region) || this->is_entity_overridden(entity, object, copy) ||
                entity->total_volume() <= 0.)
                return false;
            this->set_extruder_override(entity, object, copy, int(new_extruder), num_copies);
            volume_to_wipe -= float(entity->total_volume());
            return true;
        };
        for (size_t copy = 0; copy < num_copies; ++copy) {
            for (const LayerRegion *layerm : layer->regions()) {
                if (!oc.flush_into_infill.value && !oc.flush_into_objects.value && !oc.flush_into_support.value)
                    continue;
                const PrintRegion &region = layerm->region();
                const bool infill_only  = oc.flush_into_infill.value && !oc.flush_into_objects.value;
                const bool infill_first = region.config().is_infill_first.value;
                if (infill_only || infill_first != walls_done) {
                    for (const ExtrusionEntity *fill : layerm->fills.entities) {
                        // Infill alone goes after the walls only when they print before the new extruder.
                        if (infill_only && !infill_first && !lt.is_extruder_order(lt.wall_filament(region), new_extruder))
                            continue;
                        if (take(fill, region, copy) && volume_to_wipe <= 0.f)
                            return true;
                    }
                }
                if (oc.flush_into_objects.value && infill_first == walls_done)
                    for (const ExtrusionEntity *wall : layerm->perimeters.entities)
                        if (take(wall, region, copy) && volume_to_wipe <= 0.f)
                            return true;
            }
            if (!oc.flush_into_support.value)
                continue;
            const SupportLayer *support_layer = object->get_support_layer_at_printz(lt.print_z, TOOL_ORDERING_EPSILON);
            if (support_layer == nullptr)
                continue;
            const int support = oc.support_filament.value, interface = oc.support_interface_filament.value;
            if (support != 0 && interface != 0)
                continue;
            auto subtract = [&](auto is_role) {
                for (const ExtrusionEntity *e : support_layer->support_fills.entities)
                    if (is_role(e->role())) {
                        volume_to_wipe = float(double(volume_to_wipe) - e->total_volume());
                        if (volume_to_wipe <= 0.f)
                            return true;
                    }
                return false;
            };
            if (support == 0 && !m_support_map.count(object)) {
                if (oc.support_interface_not_for_body.value && interface != 0 &&
                    (unsigned(interface - 1) == old_extruder || unsigned(interface - 1) == new_extruder))
                    continue;
                this->set_support_extruder_override(object, copy, int(new_extruder), num_copies);
                if (subtract([](ExtrusionRole r) { return r == ExtrusionRole::Support || r == ExtrusionRole::SupportTransition; }))
                    return true;
            }
            if (interface == 0 && !m_support_interface_map.count(object)) {
                this->set_support_interface_extruder_override(object, copy, int(new_extruder), num_copies);
                if (subtract([](ExtrusionRole r) { return r == ExtrusionRole::SupportInterface; }))
                    return true;
            }
        }
        return false;
    };

    for (const PrintObject *object : objects) {
        if (!object->config().flush_into_objects.value)
            break;
        if (visit(object, false))
            return 0.f;
    }
    for (const PrintObject *object : objects)
        if (visit(object, true))
            return 0.f;
    return std::max(0.f, volume_to_wipe);
}

void WipingExtrusions::ensure_perimeters_infills_order(const Print &print)
{
    if (!m_something_overridable || m_layer_tools == nullptr)
        return;
    const LayerTools &lt = *m_layer_tools;
    const PrintConfig &config = print.config();
    const unsigned int first = this->first_nonsoluble_extruder_on_layer(config);
    const unsigned int last  = this->last_nonsoluble_extruder_on_layer(config);
    // With only soluble or support filaments on the layer there is nothing to
    // move the extrusions to.
    if (first == unsigned(-1) || last == unsigned(-1))
        return;

    for (const PrintObject *object : print.objects()) {
        const Layer *layer = object->get_layer_at_printz(lt.print_z, TOOL_ORDERING_EPSILON);
        if (layer == nullptr || object->instances().empty() || layer->regions().empty())
            continue;
        const PrintObjectConfig &oc = object->config();
        const size_t num_copies = object->instances().size();
        for (size_t copy = 0; copy < num_copies; ++copy) {
            for (const LayerRegion *layerm : layer->regions()) {
                if (!oc.flush_into_infill.value && !oc.flush_into_objects.value)
                    continue;
                const PrintRegion &region = layerm->region();
                const bool infill_first = region.config().is_infill_first.value;
                for (const ExtrusionEntity *fill : layerm->fills.entities) {
                    if (!this->is_overriddable(*fill, config, *object, region) || this->is_entity_overridden(fill, object, copy))
                        continue;
                    if (infill_first)
                        this->set_extruder_override(fill, object, copy, int(first), num_copies);
                    else if (lt.is_extruder_order(lt.wall_filament(region), last) ||
                             !lt.has_extruder(lt.sparse_infill_filament(region)))
                        this->set_extruder_override(fill, object, copy, int(last), num_copies);
                }
                for (const ExtrusionEntity *wall : layerm->perimeters.entities) {
                    if (!this->is_overriddable(*wall, config, *object, region) || this->is_entity_overridden(wall, object, copy))
                        continue;
                    this->set_extruder_override(wall, object, copy, int(infill_first ? last : first), num_copies);
                }
            }
        }
    }
}

const WipingExtrusions::ExtruderPerCopy *WipingExtrusions::get_extruder_overrides(const ExtrusionEntity *entity,
                                                                                  const PrintObject *object,
                                                                                  int correct_extruder_id, size_t num_of_copies)
{
    auto it = m_entity_map.find(EntityKey(entity, object));
    if (it == m_entity_map.end())
        return nullptr;
    ExtruderPerCopy &copies = it->second;
    copies.resize(num_of_copies, -1);
    std::replace(copies.begin(), copies.end(), -1, -correct_extruder_id - 1);
    return &copies;
}

int WipingExtrusions::get_support_extruder_overrides(const PrintObject *object) const
{
    auto it = m_support_map.find(object);
    return it == m_support_map.end() ? -1 : it->second;
}

int WipingExtrusions::get_support_interface_extruder_overrides(const PrintObject *object) const
{
    auto it = m_support_interface_map.find(object);
    return it == m_support_interface_map.end() ? -1 : it->second;
}

} // namespace Kerfa
