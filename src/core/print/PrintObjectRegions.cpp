// Region sets of model objects: layer ranges from the height-range settings,
// the mapping of parts, negative volumes, modifiers and painted colours to
// deduplicated print regions, and the cheap re-check of changed settings
// against existing regions.

#include "core/print/PrintObjectRegions.hpp"

#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"

#include <algorithm>
#include <cfloat>

namespace Kerfa {

// ---- the set ------------------------------------------------------------------

void PrintObjectRegions::clear()
{
    all_regions.clear();
    layer_ranges.clear();
    cached_volume_ids.clear();
}

const PrintObjectRegions::LayerRangeRegions &PrintObjectRegions::layer_range(double z) const
{
    auto it = std::upper_bound(layer_ranges.begin(), layer_ranges.end(), z,
                               [](double v, const LayerRangeRegions &r) { return v < r.z_range.first; });
    return it == layer_ranges.begin() ? layer_ranges.front() : *(it - 1);
}

void PrintObjectRegions::unref(PrintObjectRegions *regions)
{
    if (regions != nullptr && --regions->ref_count == 0)
        delete regions;
}

const PrintObjectRegions::VolumeExtents *PrintObjectRegions::LayerRangeRegions::find_volume_extents(ObjectID id) const
{
    auto it = std::lower_bound(volume_extents.begin(), volume_extents.end(), id,
                               [](const VolumeExtents &e, ObjectID v) { return e.volume_id < v; });
    return it != volume_extents.end() && it->volume_id == id ? &*it : nullptr;
}

bool PrintObjectRegions::LayerRangeRegions::has_volume(ObjectID id) const
{
    return this->find_volume_extents(id) != nullptr;
}

// ---- layer ranges -------------------------------------------------------------

void LayerRanges::assign(const t_layer_config_ranges &ranges)
{
    constexpr double eps = 1e-4;
    m_ranges.clear();
    m_ranges.reserve(ranges.size());
    double last_z = 0;
    for (const auto &[range, config] : ranges) {
        if (range.second <= last_z)
            continue;
        const double start = std::max(range.first, 0.);
        if (start > last_z + eps) {
            m_ranges.push_back({ { last_z, start }, nullptr });
            last_z = start;
        }
        // A range starting below the last end is trimmed to start there.
        if (range.second > last_z + eps) {
            m_ranges.push_back({ { last_z, range.second }, &config.get() });
            last_z = range.second;
        }
    }
    if (m_ranges.empty())
        m_ranges.push_back({ { 0., DBL_MAX }, nullptr });
    else if (m_ranges.back().config == nullptr)
        m_ranges.back().z_range.second = DBL_MAX;
    else
        m_ranges.push_back({ { m_ranges.back().z_range.second, DBL_MAX }, nullptr });
}

// ---- region configuration order -----------------------------------------------

namespace {

template<class Opt>
int compare_option(const Opt &a, const Opt &b)
{
    if (a.value < b.value)
        return -1;
    if (b.value < a.value)
        return 1;
    return 0;
}

int compare_option(const ConfigOptionFloatOrPercent &a, const ConfigOptionFloatOrPercent &b)
{
    if (int c = compare_option<ConfigOptionFloatOrPercent>(a, b); c != 0)
        return c;
    return int(a.percent) - int(b.percent);
}

bool is_solid_or_modifier(const ModelVolume &v)
{
    return v.is_model_part() || v.is_negative_volume() || v.is_modifier();
}

bool is_part_or_modifier(const ModelVolume &v)
{
    return v.is_model_part() || v.is_modifier();
}

// Closed intervals on all three axes: touching boxes intersect.
bool boxes_intersect(const BoundingBoxf3f &a, const BoundingBoxf3f &b)
{
    for (int i = 0; i < 3; ++i)
        if (a.max(i) < b.min(i) || b.max(i) < a.min(i))
            return false;
    return true;
}

void set_filaments(PrintRegionConfig &config, int extruder)
{
    config.wall_filament.value          = extruder;
    config.solid_infill_filament.value  = extruder;
    config.sparse_infill_filament.value = extruder;
}

// One generation's sorted index of its regions by (hash, configuration).
class RegionLookup
{
public:
    explicit RegionLookup(PrintObjectRegions &set) : m_set(set) {}

    PrintRegion *get_or_create(PrintRegionConfig &&config)
    {
        const uint64_t hash = print_region_config_hash(config);
        auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), hash, [&config](const PrintRegion *r, uint64_t h) {
            return r->config_hash() < h || (r->config_hash() == h && print_region_config_less(r->config(), config));
        });
        if (it != m_sorted.end() && (*it)->config_hash() == hash && print_region_config_equal((*it)->config(), config))
            return *it;
        auto region = std::make_unique<PrintRegion>(std::move(config));
        region->set_print_object_region_id(int(m_set.all_regions.size()));
        PrintRegion *out = region.get();
        m_set.all_regions.push_back(std::move(region));
        m_sorted.insert(it, out);
        return out;
    }

private:
    PrintObjectRegions &m_set;
    std::vector<PrintRegion *> m_sorted;
};

} // namespace

bool print_region_config_equal(const PrintRegionConfig &lhs, const PrintRegionConfig &rhs)
{
#define KERFA_REGION_EQUAL(TYPE, NAME)                                                                                           \
    if (compare_option(lhs.NAME, rhs.NAME) != 0)                                                                               \
        return false;
    KERFA_PRINT_REGION_CONFIG_MEMBERS(KERFA_REGION_EQUAL)
#undef KERFA_REGION_EQUAL
    return true;
}

bool print_region_config_less(const PrintRegionConfig &lhs, const PrintRegionConfig &rhs)
{
#define KERFA_REGION_LESS(TYPE, NAME)                                                                                            \
    if (int c = compare_option(lhs.NAME, rhs.NAME); c != 0)                                                                    \
        return c < 0;
    KERFA_PRINT_REGION_CONFIG_MEMBERS(KERFA_REGION_LESS)
#undef KERFA_REGION_LESS
    return false;
}

void model_volumes_sort_by_id(ModelVolumePtrs &model_volumes)
{
    std::sort(model_volumes.begin(), model_volumes.end(), [](const ModelVolume *a, const ModelVolume *b) { return a->id() < b->id(); });
}

// ---- box lookups --------------------------------------------------------------

const BoundingBoxf3f *find_volume_extents(const PrintObjectRegions::LayerRangeRegions &layer_range, const ModelVolume &volume)
{
    const auto &extents = layer_range.volume_extents;
    auto it = std::lower_bound(extents.begin(), extents.end(), volume.id(),
                               [](const PrintObjectRegions::VolumeExtents &e, ObjectID id) { return e.volume_id < id; });
    return it != extents.end() && it->volume_id == volume.id() ? &it->bbox : nullptr;
}

BoundingBoxf3f find_modifier_volume_extents(const PrintObjectRegions::LayerRangeRegions &layer_range, int idx)
{
    const PrintObjectRegions::VolumeRegion *region = &layer_range.volume_regions[size_t(idx)];
    BoundingBoxf3f out = *region->bbox;
    while (!region->model_volume->is_model_part()) {
        if (region->parent < 0)
            break; // a modifier chain always ends at a part; stop rather than walk off
        region = &layer_range.volume_regions[size_t(region->parent)];
        out.merge(*region->bbox);
    }
    return out;
}

// ---- generation -----------------------------------------------------------------

PrintObjectRegions *generate_print_object_regions(PrintObjectRegions *old, const ModelVolumePtrs &model_volumes,
                                                  const LayerRanges &layer_ranges, const PrintRegionConfig &default_region_config,
                                                  const Transform3d &trafo, size_t num_extruders, float xy_size_compensation,
                                                  const std::vector<unsigned int> &painting_extruders)
{
    std::unique_ptr<PrintObjectRegions> fresh;
    PrintObjectRegions *out = old;
    if (out == nullptr) {
        fresh = std::make_unique<PrintObjectRegions>();
        out   = fresh.get();
    }
    out->all_regions.clear();

    // Reused ranges keep their boxes; ranges that no longer match the model's
    // are rebuilt with no cached box rather than trusted.
    if (!out->layer_ranges.empty() && out->layer_ranges.size() != layer_ranges.size()) {
        out->layer_ranges.clear();
        out->cached_volume_ids.clear();
    }
    if (!out->layer_ranges.empty()) {
        for (size_t i = 0; i < layer_ranges.size(); ++i) {
            PrintObjectRegions::LayerRangeRegions &range = out->layer_ranges[i];
            range.config = layer_ranges[i].config;
            range.volume_regions.clear();
            range.painted_regions.clear();
        }
    } else {
        out->bbox_trafo = trafo;
        out->cached_volume_ids.clear();
        out->layer_ranges.reserve(layer_ranges.size());
        for (const LayerRanges::Entry &entry : layer_ranges) {
            PrintObjectRegions::LayerRangeRegions range;
            range.z_range = entry.z_range;
            range.config  = entry.config;
            out->layer_ranges.push_back(std::move(range));
        }
    }

    const bool painted = num_extruders >= 2 && std::any_of(model_volumes.begin(), model_volumes.end(), [](const ModelVolume *v) {
                             return !v->color_facets.empty();
                         });
    update_volume_bboxes(out->layer_ranges, out->cached_volume_ids, model_volumes, out->bbox_trafo,
                         painted ? 0.f : std::max(0.f, xy_size_compensation));

    RegionLookup lookup(*out);
    for (const ModelVolume *volume : model_volumes) {
        if (!is_solid_or_modifier(*volume))
            continue;
        for (PrintObjectRegions::LayerRangeRegions &range : out->layer_ranges) {
            const BoundingBoxf3f *box = find_volume_extents(range, *volume);
            if (box == nullptr)
                continue;
            if (volume->is_model_part()) {
                PrintRegion *region = lookup.get_or_create(
                    region_config_from_model_volume(default_region_config, range.config, *volume, num_extruders));
                range.volume_regions.push_back({ volume, -1, region, box });
            } else if (volume->is_negative_volume()) {
                range.volume_regions.push_back({ volume, -1, nullptr, box });
            } else {
                // A modifier changes every region below it that it overlaps.
                bool added   = false;
                int fallback = -1;
                for (int p = int(range.volume_regions.size()) - 1; p >= 0; --p) {
                    const PrintObjectRegions::VolumeRegion parent = range.volume_regions[size_t(p)];
                    if (!is_part_or_modifier(*parent.model_volume))
                        continue;
                    if (!boxes_intersect(find_modifier_volume_extents(range, p), *box))
                        continue;
                    PrintRegionConfig config =
                        region_config_from_model_volume(parent.region->config(), nullptr, *volume, num_extruders);
                    if (!print_region_config_equal(config, parent.region->config())) {
                        range.volume_regions.push_back({ volume, p, lookup.get_or_create(std::move(config)), box });
                        added = true;
                    } else if (fallback == -1 && parent.model_volume->is_model_part())
                        fallback = p;
                }
                // Recorded over a part it leaves unchanged, so that verification
                // sees a later change of its settings.
                if (!added && fallback >= 0)
                    range.volume_regions.push_back({ volume, fallback, range.volume_regions[size_t(fallback)].region, box });
            }
        }
    }

    for (PrintObjectRegions::LayerRangeRegions &range : out->layer_ranges) {
        for (unsigned int extruder : painting_extruders) {
            if (extruder == 0 || extruder > num_extruders)
                continue;
            for (size_t k = 0; k < range.volume_regions.size(); ++k) {
                const PrintObjectRegions::VolumeRegion &parent = range.volume_regions[k];
                if (!is_part_or_modifier(*parent.model_volume))
                    continue;
                PrintRegionConfig config = parent.region->config();
                set_filaments(config, int(extruder));
                range.painted_regions.push_back({ extruder, int(k), lookup.get_or_create(std::move(config)) });
            }
        }
        std::stable_sort(range.painted_regions.begin(), range.painted_regions.end(),
                         [&range](const PrintObjectRegions::PaintedRegion &a, const PrintObjectRegions::PaintedRegion &b) {
                             const int ia = range.volume_regions[size_t(a.parent)].region->print_object_region_id();
                             const int ib = range.volume_regions[size_t(b.parent)].region->print_object_region_id();
                             return ia < ib || (ia == ib && a.extruder_id < b.extruder_id);
                         });
    }

    fresh.release();
    return out;
}

// ---- verification ---------------------------------------------------------------

bool verify_update_print_object_regions(ModelVolumePtrs model_volumes, const PrintRegionConfig &default_region_config,
                                        size_t num_extruders, const std::vector<unsigned int> & /* painting_extruders */,
                                        PrintObjectRegions &print_object_regions, const PrintRegionConfigChangedCallback &callback)
{
    model_volumes_sort_by_id(model_volumes);
    for (const std::unique_ptr<PrintRegion> &region : print_object_regions.all_regions)
        print_region_ref_reset(*region);

    auto find_new_volume = [&model_volumes](const ModelVolume *volume) -> const ModelVolume * {
        auto it = std::lower_bound(model_volumes.begin(), model_volumes.end(), volume->id(),
                                   [](const ModelVolume *v, ObjectID id) { return v->id() < id; });
        return it != model_volumes.end() && (*it)->id() == volume->id() ? *it : nullptr;
    };

    // Brings a region to `config` in place; false when it is shared and would split.
    auto update_region = [&callback](PrintRegion &region, PrintRegionConfig &&config) {
        if (!print_region_config_equal(config, region.config())) {
            if (print_region_ref_cnt(region) != 0)
                return false;
            const t_config_option_keys keys = region.config().diff(config);
            if (callback)
                callback(region.config(), config, keys);
            region.apply_config_only(config, keys);
        }
        print_region_ref_inc(region);
        return true;
    };

    for (PrintObjectRegions::LayerRangeRegions &range : print_object_regions.layer_ranges) {
        const ModelVolume *last_modifier = nullptr;
        for (int i = 0; i < int(range.volume_regions.size()); ++i) {
            PrintObjectRegions::VolumeRegion &region = range.volume_regions[size_t(i)];
            if (!is_part_or_modifier(*region.model_volume))
                continue;
            const ModelVolume *new_volume = find_new_volume(region.model_volume);
            if (new_volume == nullptr)
                return false; // the volume is gone: the set no longer describes the object
            if (region.model_volume->is_modifier() && region.model_volume != last_modifier) {
                // First region of this modifier in the range: would it now change
                // a region below it that it did not change before?
                int next = i;
                for (int p = i - 1; p >= 0; --p) {
                    const PrintObjectRegions::VolumeRegion &parent = range.volume_regions[size_t(p)];
                    if (!is_part_or_modifier(*parent.model_volume))
                        continue;
                    if (next < int(range.volume_regions.size()) && range.volume_regions[size_t(next)].model_volume == region.model_volume &&
                        range.volume_regions[size_t(next)].parent == p) {
                        ++next;
                        continue;
                    }
                    if (boxes_intersect(find_modifier_volume_extents(range, p), *region.bbox) &&
                        !print_region_config_equal(
                            region_config_from_model_volume(parent.region->config(), nullptr, *new_volume, num_extruders),
                            parent.region->config()))
                        return false;
                }
            }
            if (region.model_volume->is_modifier())
                last_modifier = region.model_volume;
            PrintRegionConfig config =
                region.parent == -1
                    ? region_config_from_model_volume(default_region_config, range.config, *new_volume, num_extruders)
                    : region_config_from_model_volume(range.volume_regions[size_t(region.parent)].region->config(), nullptr,
                                                      *new_volume, num_extruders);
            if (!update_region(*region.region, std::move(config)))
                return false;
        }
    }

    for (PrintObjectRegions::LayerRangeRegions &range : print_object_regions.layer_ranges)
        for (PrintObjectRegions::PaintedRegion &painted : range.painted_regions) {
            if (painted.extruder_id < 1 || painted.extruder_id > num_extruders)
                continue;
            PrintRegionConfig config = range.volume_regions[size_t(painted.parent)].region->config();
            set_filaments(config, int(painted.extruder_id));
            if (!update_region(*painted.region, std::move(config)))
                return false;
        }

    // Two regions that became equal would have to merge.
    std::vector<const PrintRegion *> regions;
    regions.reserve(print_object_regions.all_regions.size());
    for (const std::unique_ptr<PrintRegion> &region : print_object_regions.all_regions)
        regions.push_back(region.get());
    std::sort(regions.begin(), regions.end(), [](const PrintRegion *a, const PrintRegion *b) { return a->config_hash() < b->config_hash(); });
    for (size_t i = 0; i < regions.size(); ++i)
        for (size_t j = i + 1; j < regions.size() && regions[j]->config_hash() == regions[i]->config_hash(); ++j)
            if (print_region_config_equal(regions[i]->config(), regions[j]->config()))
                return false;
    return true;
}

} // namespace Kerfa
