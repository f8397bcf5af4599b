// The layer loop of organic tree supports: every element is carried from the
// highest support layer down to layer 0, growing and merging on each layer.

#include "core/support/TreeSupport3DGrowth.hpp"

#include "core/support/TreeSupport3DSafeOffset.hpp"

#include <boost/log/trivial.hpp>

#include <chrono>
#include <cstdint>

namespace Kerfa::TreeSupport3D {

void create_layer_pathing(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                          std::vector<SupportElements> &move_bounds, const ThrowOnCancel &throw_on_cancel)
{
    using clock = std::chrono::steady_clock;
    int64_t growth_ns = 0;
    int64_t growth_and_merge_ns = 0;
    auto ns = [](clock::duration d) { return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()); };

    for (size_t l = move_bounds.size() >= 2 ? move_bounds.size() - 1 : 0; l >= 1; --l) {
        SupportElements &layer = move_bounds[l];
        if (layer.empty())
            continue;
        SupportElements &below = move_bounds[l - 1];
        const auto t0 = clock::now();

        std::vector<SupportElementMerging> records;
        records.reserve(layer.size());
        for (size_t i = 0; i < layer.size(); ++i) {
            records.emplace_back(layer[i].state, ParentIndices{ int32_t(i) });
            records.back().bbox_data.setEmpty();
        }
        increase_areas_one_layer(volumes, config, records, LayerIndex(l), layer, true, throw_on_cancel);

        // Dropped and bypassing records leave the list; the others keep their order.
        size_t kept = 0;
        for (size_t i = 0; i < records.size(); ++i)
            if (!merge_pass_through(records[i], below, LayerIndex(l))) {
                if (kept != i)
                    std::swap(records[kept], records[i]);
                ++kept;
            }
        records.erase(records.begin() + ptrdiff_t(kept), records.end());

        const auto t1 = clock::now();
        if (records.size() >= 2)
            merge_influence_areas(volumes, config, LayerIndex(l), records, throw_on_cancel);
        const auto t2 = clock::now();

        for (SupportElementMerging &record : records) {
            if (record.areas.influence_areas.empty())
                continue;
            Polygons area = safe_union(record.areas.influence_areas);
            if (polygons_area(area) < tiny_area_threshold)
                BOOST_LOG_TRIVIAL(warning) << "Insert Error of Influence area on layer " << l - 1 << ". Origin of "
                                           << record.parents.size() << " areas. Was to bp "
                                           << int(record.state.to_buildplate) << ": tiny area after merge";
            below.emplace_back(record.state, std::move(record.parents), std::move(area));
        }
        if (throw_on_cancel)
            throw_on_cancel();
        records.clear();
        growth_ns += ns(t1 - t0);
        growth_and_merge_ns += ns(t2 - t0);
    }
    BOOST_LOG_TRIVIAL(info) << "Time spent with creating influence areas' subtasks: Increasing areas "
                            << growth_ns / 1000000 << " ms merging areas: "
                            << (growth_and_merge_ns - growth_ns) / 1000000 << " ms";
}

} // namespace Kerfa::TreeSupport3D
