#include "core/gcode/ToolOrdering.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/gcode/ExtruderOrder.hpp"
#include "core/gcode/FilamentSequence.hpp"
#include "core/gcode/FlushMatrix.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/SupportLayer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kerfa {

namespace {

constexpr double EPSILON = TOOL_ORDERING_EPSILON;

bool is_infill_role(ExtrusionRole role)
{
    return role >= ExtrusionRole::SparseInfill && role <= ExtrusionRole::InternalBridge;
}

bool is_solid_infill_role(ExtrusionRole role)
{
    return role >= ExtrusionRole::InternalSolidInfill && role <= ExtrusionRole::InternalBridge;
}

void sort_remove_duplicates(std::vector<unsigned int> &v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

bool contains(const std::vector<unsigned int> &v, unsigned int e)
{
    return std::find(v.begin(), v.end(), e) != v.end();
}

// The role of the first member of a collection (the entity's own role when it
// is not a collection).
ExtrusionRole first_role(const ExtrusionEntity &entity)
{
    if (!entity.is_collection())
        return entity.role();
    const auto &members = static_cast<const ExtrusionEntityCollection &>(entity).entities;
    return members.empty() ? ExtrusionRole::Undefined : members.front()->role();
}

// Largest layer height any extruder may print: per nozzle its
// max_layer_height, or 0.75 x the nozzle where that is 0; the smallest of
// those, but never below the objects' layer height.
double max_layer_height_of(const PrintConfig &config, double object_layer_height)
{
    double out = std::numeric_limits<double>::max();
    const std::vector<double> &nozzles = config.nozzle_diameter.values;
    const std::vector<double> &limits  = config.max_layer_height.values;
    for (size_t i = 0; i < nozzles.size(); ++i) {
        double mlh = limits.empty() ? 0. : (i < limits.size() ? limits[i] : limits.front());
        if (mlh == 0.)
            mlh = 0.75 * nozzles[i];
        out = std::min(out, mlh);
    }
    return std::max(out, object_layer_height);
}

// Smallest outer-contour area per wall filament over the islands of a first
// layer that survive an inward offset of 0.2 x line width (scaled).
void first_layer_island_areas(const Layer &layer, double line_width_mm, std::map<unsigned int, double> &min_areas)
{
    const float inset = -float(scale_(0.2 * line_width_mm));
    for (const LayerRegion *region : layer.regions()) {
        const unsigned int filament = unsigned(region->region().config().wall_filament.value);
        for (const ExPolygon &island : region->raw_slices) {
            if (offset_ex(island, inset, ClipperLib::jtMiter, 3.).empty())
                continue;
            const double area = std::abs(island.contour.area());
            auto [it, inserted] = min_areas.emplace(filament, area);
            if (!inserted)
                it->second = std::min(it->second, area);
        }
    }
}

// Filaments by descending smallest island; equal areas keep ascending numbers.
std::vector<unsigned int> order_by_island_area(const std::map<unsigned int, double> &min_areas)
{
    std::vector<unsigned int> out;
    for (const auto &[filament, area] : min_areas) {
        auto it = std::find_if(out.begin(), out.end(), [&min_areas, a = area](unsigned int f) { return min_areas.at(f) < a; });
        out.insert(it, filament);
    }
    return out;
}

double nozzle_0(const PrintConfig &config)
{
    return config.nozzle_diameter.values.empty() ? 0. : config.nozzle_diameter.values.front();
}

} // namespace

template<class Source> void ToolOrdering::reorder_from_first_extruder(unsigned int first_extruder, const Source &source)
{
    if (first_extruder != unsigned(-1)) {
        this->reorder_extruders(first_extruder);
        return;
    }
    const std::vector<unsigned int> first_layer_order = this->generate_first_layer_tool_order(source);
    if (!first_layer_order.empty())
        this->reorder_extruders(first_layer_order);
    else
        this->reorder_extruders(unsigned(-1));
}

// ---- LayerTools ------------------------------------------------------------

bool LayerTools::is_extruder_order(unsigned int a, unsigned int b) const
{
    if (a == b)
        return false;
    for (unsigned int e : extruders) {
        if (e == a)
            return true;
        if (e == b)
            return false;
    }
    return false;
}

bool LayerTools::has_extruder(unsigned int extruder) const
{
    return contains(extruders, extruder);
}

unsigned int LayerTools::wall_filament(const PrintRegion &region) const
{
    const int f = extruder_override != 0 ? int(extruder_override) : region.config().wall_filament.value;
    return unsigned(std::max(f - 1, 0));
}

unsigned int LayerTools::sparse_infill_filament(const PrintRegion &region) const
{
    const int f = extruder_override != 0 ? int(extruder_override) : region.config().sparse_infill_filament.value;
    return unsigned(std::max(f - 1, 0));
}

unsigned int LayerTools::solid_infill_filament(const PrintRegion &region) const
{
    const int f = extruder_override != 0 ? int(extruder_override) : region.config().solid_infill_filament.value;
    return unsigned(std::max(f - 1, 0));
}

unsigned int LayerTools::extruder(const ExtrusionEntity &collection, const PrintRegion &region) const
{
    int f = int(extruder_override);
    if (f == 0) {
        bool infill = false, solid = false;
        auto visit = [&](ExtrusionRole role) {
            infill |= is_infill_role(role);
            solid |= is_solid_infill_role(role);
        };
        if (collection.is_collection()) {
            for (const ExtrusionEntity *e : static_cast<const ExtrusionEntityCollection &>(collection).entities)
                visit(e->role());
        } else {
            visit(collection.role());
        }
        const PrintRegionConfig &config = region.config();
        f = infill ? (solid ? config.solid_infill_filament.value : config.sparse_infill_filament.value) : config.wall_filament.value;
    }
    return unsigned(std::max(f - 1, 0));
}

// ---- ToolOrdering: constructors ----------------------------------------------

ToolOrdering::ToolOrdering(PrintObject &object, unsigned int first_extruder, bool prime_multi_material)
{
    m_print_object_ptr = &object;
    if (object.layers().empty())
        return;
    const PrintConfig &config = object.print()->config();

    std::vector<double> zs;
    zs.reserve(object.layers().size() + object.support_layers().size());
    for (const Layer *layer : object.layers())
        zs.push_back(layer->print_z);
    for (const SupportLayer *layer : object.support_layers())
        zs.push_back(layer->print_z);
    this->initialize_layers(zs);

    const double max_layer_height = max_layer_height_of(config, object.config().layer_height.value);

    this->collect_extruders(object, {});

    this->reorder_from_first_extruder(first_extruder, object);

    const Layer *first = object.layers().front();
    this->fill_wipe_tower_partitions(config, first->print_z - first->height, max_layer_height);
    this->collect_extruder_statistics(prime_multi_material);
    this->mark_skirt_layers(config, max_layer_height);
}

ToolOrdering::ToolOrdering(const Print &print, unsigned int first_extruder, bool prime_multi_material)
{
    m_print_config_ptr = &print.config();
    const PrintConfig &config = print.config();

    std::vector<double> zs;
    double object_bottom_z = 0.;
    double max_object_layer_height = 0.;
    for (const PrintObject *object : print.objects()) {
        for (const Layer *layer : object->layers())
            zs.push_back(layer->print_z);
        for (const SupportLayer *layer : object->support_layers())
            zs.push_back(layer->print_z);
        for (const Layer *layer : object->layers())
            if (layer->has_extrusions()) {
                object_bottom_z = layer->print_z - layer->height;
                break;
            }
        max_object_layer_height = std::max(max_object_layer_height, object->config().layer_height.value);
    }
    this->initialize_layers(zs);
    if (m_layer_tools.empty())
        return;

    const double max_layer_height = max_layer_height_of(config, max_object_layer_height);

    // Tool changes placed by height act as per-height extruder switches when
    // several filaments print through one extruder.
    std::vector<std::pair<double, unsigned int>> per_layer_extruder_switches;
    const size_t num_filaments = config.filament_diameter.values.size();
    if (num_filaments > 1 && print.object_extruders().size() == 1) {
        const Model &model = print.model();
        auto it = model.custom_gcode_per_plate.find(model.current_plate_index);
        if (it != model.custom_gcode_per_plate.end() && it->second.mode == CustomGCode::MultiAsSingle) {
            per_layer_extruder_switches = CustomGCode::custom_tool_changes(it->second, num_filaments);
            std::stable_sort(per_layer_extruder_switches.begin(), per_layer_extruder_switches.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
        }
    }

    for (PrintObject *object : print.objects())
        this->collect_extruders(*object, per_layer_extruder_switches);

    this->reorder_from_first_extruder(first_extruder, print);

    this->fill_wipe_tower_partitions(config, object_bottom_z, max_layer_height);
    this->collect_extruder_statistics(prime_multi_material);
    this->mark_skirt_layers(config, max_layer_height);
}

void ToolOrdering::clear()
{
    m_layer_tools.clear();
    m_first_printing_extruder = unsigned(-1);
    m_last_printing_extruder  = unsigned(-1);
    m_all_printing_extruders.clear();
    m_tool_order_cache.clear();
    m_custom_gcodes.reset();
}

const PrintConfig *ToolOrdering::ordering_config() const
{
    if (m_print_config_ptr != nullptr)
        return m_print_config_ptr;
    if (m_print_object_ptr != nullptr && m_print_object_ptr->print() != nullptr)
        return &m_print_object_ptr->print()->config();
    return nullptr;
}

// ---- steps -----------------------------------------------------------------------

void ToolOrdering::initialize_layers(std::vector<double> &zs)
{
    std::sort(zs.begin(), zs.end());
    zs.erase(std::unique(zs.begin(), zs.end()), zs.end());
    m_layer_tools.clear();
    for (size_t i = 0; i < zs.size();) {
        const double zmax = zs[i] + EPSILON;
        size_t j = i + 1;
        while (j < zs.size() && zs[j] <= zmax)
            ++j;
        m_layer_tools.emplace_back(0.5 * (zs[i] + zs[j - 1]));
        i = j;
    }
}

LayerTools &ToolOrdering::tools_for_layer(double print_z)
{
    return const_cast<LayerTools &>(std::as_const(*this).tools_for_layer(print_z));
}

const LayerTools &ToolOrdering::tools_for_layer(double print_z) const
{
    auto it = std::lower_bound(m_layer_tools.begin(), m_layer_tools.end(), print_z - EPSILON,
                               [](const LayerTools &lt, double z) { return lt.print_z < z; });
    if (it == m_layer_tools.end())
        return m_layer_tools.back();
    while (std::next(it) != m_layer_tools.end() && std::abs(std::next(it)->print_z - print_z) < std::abs(it->print_z - print_z))
        ++it;
    return *it;
}

void ToolOrdering::collect_extruders(PrintObject &object,
                                     const std::vector<std::pair<double, unsigned int>> &per_layer_extruder_switches)
{
    const PrintObjectConfig &object_config = object.config();

    for (const SupportLayer *support_layer : object.support_layers()) {
        LayerTools &layer_tools = this->tools_for_layer(support_layer->print_z);
        ExtrusionRole role = ExtrusionRole::Undefined;
        bool first = true;
        for (const ExtrusionEntity *entity : support_layer->support_fills.entities) {
            if (first) {
                role  = entity->role();
                first = false;
            } else if (entity->role() != role) {
                role = ExtrusionRole::Multiple;
                break;
            }
        }
        const bool has_support = role == ExtrusionRole::Support || role == ExtrusionRole::SupportTransition ||
                                 role == ExtrusionRole::Multiple;
        const bool has_interface = role == ExtrusionRole::SupportInterface || role == ExtrusionRole::Multiple;
        if (has_support)
            layer_tools.extruders.push_back(unsigned(object_config.support_filament.value));
        if (has_interface)
            layer_tools.extruders.push_back(unsigned(object_config.support_interface_filament.value));
        if (has_support || has_interface) {
            layer_tools.has_support = true;
            if (WipingExtrusions::is_support_overriddable(role, object))
                layer_tools.wiping_extrusions().set_something_overridable();
        }
    }

    std::vector<unsigned int> first_layer_wall_filaments;
    size_t switch_cursor = 0;
    unsigned int extruder_override = 0;
    for (size_t layer_idx = 0; layer_idx < object.layers().size(); ++layer_idx) {
        const Layer *layer = object.layers()[layer_idx];
        LayerTools &layer_tools = this->tools_for_layer(layer->print_z);
        while (switch_cursor < per_layer_extruder_switches.size() &&
               per_layer_extruder_switches[switch_cursor].first < layer->print_z + EPSILON) {
            extruder_override = per_layer_extruder_switches[switch_cursor].second;
            ++switch_cursor;
        }
        layer_tools.extruder_override = extruder_override;

        for (const LayerRegion *layerm : layer->regions()) {
            const PrintRegion &region = layerm->region();

            if (!layerm->perimeters.empty()) {
                bool something_nonoverriddable = true;
                if (m_print_config_ptr != nullptr) {
                    something_nonoverriddable = false;
                    for (const ExtrusionEntity *entity : layerm->perimeters.entities) {
                        if (layer_tools.wiping_extrusions().is_overriddable(*entity, *m_print_config_ptr, object, region))
                            layer_tools.wiping_extrusions().set_something_overridable();
                        else
                            something_nonoverriddable = true;
                    }
                }
                if (something_nonoverriddable) {
                    const unsigned int wall = extruder_override != 0 ? extruder_override
                                                                     : unsigned(region.config().wall_filament.value);
                    layer_tools.extruders.push_back(wall);
                    if (layer_idx == 0)
                        first_layer_wall_filaments.push_back(wall);
                }
                layer_tools.has_object = true;
            }

            if (!layerm->fills.empty()) {
                bool has_solid = false, has_sparse = false;
                bool something_nonoverriddable = m_print_config_ptr == nullptr;
                for (const ExtrusionEntity *fill : layerm->fills.entities) {
                    const ExtrusionRole role = first_role(*fill);
                    if (is_solid_infill_role(role))
                        has_solid = true;
                    else if (role != ExtrusionRole::Undefined)
                        has_sparse = true;
                    if (m_print_config_ptr != nullptr) {
                        if (layer_tools.wiping_extrusions().is_overriddable(*fill, *m_print_config_ptr, object, region))
                            layer_tools.wiping_extrusions().set_something_overridable();
                        else
                            something_nonoverriddable = true;
                    }
                }
                if (something_nonoverriddable) {
                    if (extruder_override != 0) {
                        if (has_solid || has_sparse)
                            layer_tools.extruders.push_back(extruder_override);
                    } else {
                        if (has_solid)
                            layer_tools.extruders.push_back(unsigned(region.config().solid_infill_filament.value));
                        if (has_sparse)
                            layer_tools.extruders.push_back(unsigned(region.config().sparse_infill_filament.value));
                    }
                }
                layer_tools.has_object = true;
            }
        }
    }

    sort_remove_duplicates(first_layer_wall_filaments);
    object.first_layer_wall_extruders = std::move(first_layer_wall_filaments);

    for (LayerTools &layer_tools : m_layer_tools) {
        sort_remove_duplicates(layer_tools.extruders);
        // Everything here may print with any extruder: keep a don't-care entry
        // so that the layer is chained to its neighbours.
        if (layer_tools.extruders.empty() && layer_tools.has_object)
            layer_tools.extruders.push_back(0);
    }
}

std::vector<unsigned int> ToolOrdering::generate_first_layer_tool_order(const Print &print)
{
    std::map<unsigned int, double> min_areas;
    const double line_width = print.config().initial_layer_line_width.get_abs_value(nozzle_0(print.config()));
    for (const PrintObject *object : print.objects())
        if (!object->layers().empty())
            first_layer_island_areas(*object->layers().front(), line_width, min_areas);
    std::vector<unsigned int> out = order_by_island_area(min_areas);
    apply_first_layer_order(print.config().first_layer_print_sequence.values, out);
    return out;
}

std::vector<unsigned int> ToolOrdering::generate_first_layer_tool_order(const PrintObject &object)
{
    std::map<unsigned int, double> min_areas;
    const PrintConfig &config = object.print()->config();
    const double line_width = object.config().line_width.get_abs_value(nozzle_0(config));
    if (!object.layers().empty())
        first_layer_island_areas(*object.layers().front(), line_width, min_areas);
    std::vector<unsigned int> out = order_by_island_area(min_areas);
    apply_first_layer_order(config.first_layer_print_sequence.values, out);
    return out;
}

void apply_first_layer_order(const std::vector<int> &sequence, std::vector<unsigned int> &filaments)
{
    if (sequence.size() < filaments.size())
        return;
    auto rank = [&sequence](unsigned int f) {
        auto it = std::find(sequence.begin(), sequence.end(), int(f));
        return it == sequence.end() ? sequence.size() : size_t(it - sequence.begin());
    };
    std::stable_sort(filaments.begin(), filaments.end(), [&](unsigned int a, unsigned int b) { return rank(a) < rank(b); });
}

namespace {

// Chains layers from `first` on so that each starts with the extruder the
// previous one ended with; lists are 1-based with 0 = any extruder.
void chain_layers(std::vector<LayerTools> &layers, size_t first, unsigned int last)
{
    for (size_t i = first; i < layers.size(); ++i) {
        std::vector<unsigned int> &extruders = layers[i].extruders;
        if (extruders.empty())
            continue;
        if (extruders.size() == 1 && extruders.front() == 0) {
            extruders.front() = last;
        } else {
            if (extruders.front() == 0)
                extruders.erase(extruders.begin());
            if (extruders.size() > 1) {
                auto it = std::find(extruders.begin() + 1, extruders.end(), last);
                if (it != extruders.end()) {
                    extruders.erase(it);
                    extruders.insert(extruders.begin(), last);
                }
            }
        }
        last = extruders.back();
    }
}

void to_zero_based(std::vector<LayerTools> &layers)
{
    for (LayerTools &lt : layers)
        for (unsigned int &e : lt.extruders)
            e = e > 0 ? e - 1 : 0;
}

} // namespace

void ToolOrdering::reorder_extruders(const std::vector<unsigned int> &tool_order_layer0)
{
    if (m_layer_tools.empty() || tool_order_layer0.empty())
        return;
    std::vector<unsigned int> &first = m_layer_tools.front().extruders;
    std::vector<unsigned int> rebuilt;
    for (unsigned int f : tool_order_layer0)
        if (contains(first, f) && !contains(rebuilt, f))
            rebuilt.push_back(f);
    for (unsigned int e : first)
        if (e != 0 && !contains(rebuilt, e))
            rebuilt.push_back(e);
    if (rebuilt.empty())
        rebuilt.push_back(tool_order_layer0.front());
    first = std::move(rebuilt);
    chain_layers(m_layer_tools, 1, first.back());

    to_zero_based(m_layer_tools);
    this->reorder_extruders_for_minimum_flush_volume();
}

void ToolOrdering::reorder_extruders(unsigned int last_extruder_id)
{
    unsigned int start = 0;
    if (last_extruder_id == unsigned(-1)) {
        for (const LayerTools &lt : m_layer_tools) {
            auto it = std::find_if(lt.extruders.begin(), lt.extruders.end(), [](unsigned int e) { return e != 0; });
            if (it != lt.extruders.end()) {
                start = *it;
                break;
            }
        }
        if (start == 0)
            return; // nothing names a filament: the lists stay as collected
    } else {
        start = last_extruder_id + 1;
    }
    if (m_layer_tools.empty())
        return;

    std::vector<unsigned int> &first = m_layer_tools.front().extruders;
    const bool single_dont_care = first.size() == 1 && first.front() == 0;
    chain_layers(m_layer_tools, 0, start);
    if (!single_dont_care && !first.empty()) {
        const PrintConfig *config = this->ordering_config();
        if (m_print_config_ptr != nullptr && m_print_config_ptr->enable_prime_tower.value) {
            const std::vector<unsigned char> &soluble = m_print_config_ptr->filament_soluble.values;
            auto it = std::find_if(first.begin(), first.end(), [&soluble](unsigned int f) {
                return f > 0 && !soluble.empty() && (f - 1 < soluble.size() ? soluble[f - 1] : soluble.front()) != 0;
            });
            if (it != first.end())
                std::iter_swap(first.begin(), it);
        }
        if (config != nullptr)
            apply_first_layer_order(config->first_layer_print_sequence.values, first);
    }

    to_zero_based(m_layer_tools);
    this->reorder_extruders_for_minimum_flush_volume();
}

void ToolOrdering::reorder_extruders_for_minimum_flush_volume()
{
    if (const PrintConfig *config = this->ordering_config())
        this->reorder_extruders_for_minimum_flush_volume(*config);
}

void ToolOrdering::reorder_extruders_for_minimum_flush_volume(const PrintConfig &config)
{
    if (m_layer_tools.empty())
        return;

    // The cost table covers every filament and every extruder a layer names.
    size_t count = config.filament_diameter.values.size();
    for (const LayerTools &lt : m_layer_tools)
        for (unsigned int e : lt.extruders)
            count = std::max(count, size_t(e) + 1);
    const FlushMatrix costs = config.purge_in_prime_tower.value && config.single_extruder_multi_material.value
        ? read_flush_matrix(config, count)
        : uniform_flush_matrix(std::max(count, flush_matrix_side(config.flush_volumes_matrix.values.size())),
                               float(config.prime_volume.value));

    const std::vector<LayerPrintSequence> sequences =
        get_other_layers_print_sequence(config.other_layers_print_sequence_nums.value, config.other_layers_print_sequence.values);

    std::optional<unsigned int> previous;
    for (size_t i = 0; i < m_layer_tools.size(); ++i) {
        std::vector<unsigned int> &extruders = m_layer_tools[i].extruders;
        if (extruders.empty())
            continue;

        auto searched = [&]() -> std::vector<unsigned int> {
            if (i == 0)
                return extruders; // the lowest layer keeps its order
            std::vector<unsigned int> set = extruders;
            sort_remove_duplicates(set);
            auto key = std::make_pair(std::move(set), previous ? *previous : unsigned(-1));
            auto it = m_tool_order_cache.find(key);
            if (it == m_tool_order_cache.end())
                it = m_tool_order_cache.emplace(std::move(key), get_extruders_order(costs, extruders, previous)).first;
            return it->second;
        };

        const LayerPrintSequence *entry = nullptr;
        for (auto it = sequences.rbegin(); it != sequences.rend(); ++it)
            if (it->layers.first <= int(i + 1) && int(i + 1) <= it->layers.second) {
                entry = &*it;
                break;
            }

        if (entry != nullptr && !entry->order.empty()) {
            std::vector<unsigned int> ordered;
            for (int f : entry->order)
                if (f >= 1 && contains(extruders, unsigned(f - 1)) && !contains(ordered, unsigned(f - 1)))
                    ordered.push_back(unsigned(f - 1));
            // Filaments the sequence does not name still print, after the
            // named ones, in the searched order.
            if (ordered.size() < extruders.size())
                for (unsigned int e : searched())
                    if (!contains(ordered, e))
                        ordered.push_back(e);
            extruders = std::move(ordered);
        } else {
            extruders = searched();
        }
        previous = extruders.back();
    }
}

void ToolOrdering::fill_wipe_tower_partitions(const PrintConfig &config, double object_bottom_z, double max_layer_height)
{
    if (m_layer_tools.empty())
        return;

    // Tool changes per layer, not counting a first extruder that continues the
    // layer below.
    std::optional<unsigned int> last_extruder;
    for (LayerTools &lt : m_layer_tools) {
        lt.tower_partitions = lt.extruders.size();
        if (!lt.extruders.empty()) {
            if (!last_extruder || lt.extruders.front() == *last_extruder)
                --lt.tower_partitions;
            last_extruder = lt.extruders.back();
        }
    }
    // The tower never narrows under a busier layer above.
    for (size_t i = m_layer_tools.size() - 1; i-- > 0;)
        m_layer_tools[i].tower_partitions = std::max(m_layer_tools[i].tower_partitions, m_layer_tools[i + 1].tower_partitions);

    const bool smooth_timelapse = config.timelapse_type.value == tlSmooth;
    for (LayerTools &lt : m_layer_tools)
        lt.has_wipe_tower = (lt.has_object && (smooth_timelapse || lt.tower_partitions > 0)) ||
                            lt.print_z < object_bottom_z + EPSILON;

    // Bridge a gap between the last layer under the object bottom (a raft)
    // and the first tower layer above it.
    for (size_t i = 1; i < m_layer_tools.size(); ++i) {
        if (!(m_layer_tools[i - 1].print_z < object_bottom_z + EPSILON && !(m_layer_tools[i].print_z < object_bottom_z + EPSILON)))
            continue;
        size_t j = i;
        while (j < m_layer_tools.size() && !m_layer_tools[j].has_wipe_tower)
            ++j;
        if (j < m_layer_tools.size() && m_layer_tools[j].print_z - m_layer_tools[i - 1].print_z > max_layer_height + EPSILON) {
            const double middle = 0.5 * (m_layer_tools[j].print_z + m_layer_tools[i - 1].print_z);
            size_t k = i;
            while (k < m_layer_tools.size() && m_layer_tools[k].print_z < middle - EPSILON)
                ++k;
            if (k < m_layer_tools.size() && std::abs(m_layer_tools[k].print_z - middle) < EPSILON) {
                m_layer_tools[k].has_wipe_tower = true;
            } else {
                LayerTools inserted(middle);
                inserted.has_wipe_tower = true;
                if (k < m_layer_tools.size()) {
                    if (!m_layer_tools[k].extruders.empty())
                        inserted.extruders.push_back(m_layer_tools[k].extruders.front());
                    inserted.tower_partitions = m_layer_tools[k].tower_partitions;
                }
                m_layer_tools.insert(m_layer_tools.begin() + std::ptrdiff_t(k), std::move(inserted));
            }
        }
        break;
    }

    // A tower layer at every tool change, and wherever the tower would
    // otherwise skip more than the largest layer height.
    for (size_t i = 1; i < m_layer_tools.size(); ++i) {
        const LayerTools &below = m_layer_tools[i - 1];
        LayerTools &lt = m_layer_tools[i];
        if (below.extruders.empty() || lt.extruders.empty())
            break;
        if (lt.extruders.size() > 1 || lt.extruders.front() != below.extruders.back())
            lt.has_wipe_tower = true;
        double reference_z = lt.print_z;
        for (size_t j = i + 1; j + 1 < m_layer_tools.size() && !m_layer_tools[j].has_wipe_tower; ++j)
            if (m_layer_tools[j + 1].print_z > reference_z + max_layer_height + EPSILON) {
                m_layer_tools[j].has_wipe_tower = true;
                reference_z = m_layer_tools[j].print_z;
            }
    }

    double previous_z = 0.;
    for (LayerTools &lt : m_layer_tools)
        if (lt.has_wipe_tower) {
            lt.tower_layer_height = lt.print_z - previous_z;
            previous_z = lt.print_z;
        }
}

void ToolOrdering::collect_extruder_statistics(bool prime_multi_material)
{
    m_first_printing_extruder = unsigned(-1);
    for (const LayerTools &lt : m_layer_tools)
        if (!lt.extruders.empty()) {
            m_first_printing_extruder = lt.extruders.front();
            break;
        }
    m_last_printing_extruder = unsigned(-1);
    for (auto it = m_layer_tools.rbegin(); it != m_layer_tools.rend(); ++it)
        if (!it->extruders.empty()) {
            m_last_printing_extruder = it->extruders.back();
            break;
        }
    m_all_printing_extruders.clear();
    for (const LayerTools &lt : m_layer_tools)
        m_all_printing_extruders.insert(m_all_printing_extruders.end(), lt.extruders.begin(), lt.extruders.end());
    sort_remove_duplicates(m_all_printing_extruders);

    if (prime_multi_material && !m_all_printing_extruders.empty()) {
        // Priming ends with the extruder that starts printing.
        auto it = std::find(m_all_printing_extruders.begin(), m_all_printing_extruders.end(), m_first_printing_extruder);
        if (it != m_all_printing_extruders.end()) {
            m_all_printing_extruders.erase(it);
            m_all_printing_extruders.push_back(m_first_printing_extruder);
        }
        m_first_printing_extruder = m_all_printing_extruders.front();
    }
}

void ToolOrdering::mark_skirt_layers(const PrintConfig & /*config*/, double max_layer_height)
{
    if (m_layer_tools.empty() || m_layer_tools.front().extruders.empty())
        return;
    size_t i = 0;
    for (;;) {
        m_layer_tools[i].has_skirt = true;
        size_t j = i + 1;
        while (j < m_layer_tools.size() && !m_layer_tools[j].has_object)
            ++j;
        if (j >= m_layer_tools.size())
            break;
        double reference_z = m_layer_tools[i].print_z;
        for (size_t k = i + 1; k < j; ++k) {
            if (m_layer_tools[k + 1].print_z - reference_z > max_layer_height + EPSILON) {
                size_t l = k;
                while (l > i && m_layer_tools[l].extruders.empty())
                    --l;
                if (m_layer_tools[l].has_skirt)
                    break;
                m_layer_tools[l].has_skirt = true;
                reference_z = m_layer_tools[l].print_z;
                k = l;
            }
        }
        i = j;
    }
}

} // namespace Kerfa
