// Choosing the centre of every organic tree-support element from the bed
// upwards, dropping what nothing carries, and compacting the layer queues.

#include "core/support/TreeSupport3DGrowth.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/support/TreeSupport3DPlacement.hpp"
#include "core/support/TreeSupport3DReport.hpp"
#include "core/support/TreeSupport3DSafeOffset.hpp"

#include <boost/log/trivial.hpp>

#include <numeric>

namespace Kerfa::TreeSupport3D {

namespace {

void clear_marks(SupportElements &layer)
{
    for (SupportElement &e : layer)
        e.state.marked = false;
}

// Rests the branch of `element` on the highest run of it that stands on a
// placeable surface of the model; the elements below that run are deleted.
void place_gracefully(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                      std::vector<SupportElements> &move_bounds, size_t layer_idx, SupportElement &element,
                      const ThrowOnCancel &throw_on_cancel)
{
    std::vector<SupportElement *> accepted;
    size_t l = layer_idx;
    SupportElement *c = &element;
    for (;;) {
        const coord_t radius = config.get_radius(c->state.effective_radius_height, c->state.elephant_foot_increases);
        if (intersection(c->influence_area, volumes.getPlaceableAreas(radius, LayerIndex(l), throw_on_cancel)).empty())
            break;
        accepted.push_back(c);
        if (c->parents.size() != 1 || l + 1 >= move_bounds.size())
            break;
        c = &move_bounds[l + 1][size_t(c->parents.front())];
        ++l;
    }
    if (accepted.empty()) {
        BOOST_LOG_TRIVIAL(warning) << "No valid placement found for to model gracious element on layer "
                                   << element.state.layer_idx;
        tree_support_error_report("Could not fine valid placement on model! Just placing it down anyway. Could cause "
                                  "floating branches.",
                                  true);
        element.state.to_model_gracious = false;
        set_to_model_contact_simple(element);
        return;
    }
    SupportElement &top = *accepted.back();
    for (size_t i = 0; i + 1 < accepted.size(); ++i)
        accepted[i]->state.deleted = true;
    top.state.result_on_layer = move_inside_if_outside(top.influence_area, top.state.next_position);
    BOOST_LOG_TRIVIAL(debug) << "Added gracious Support On Model Point (" << top.state.result_on_layer.x() << ","
                             << top.state.result_on_layer.y() << "). The current layer is " << top.state.layer_idx;
}

// Drops the deleted elements of `layer`; returns the map old index -> new
// index (-1 for removed ones), empty when nothing was removed.
std::vector<int32_t> remove_deleted(SupportElements &layer)
{
    bool any = false;
    for (const SupportElement &e : layer)
        any |= e.state.deleted;
    if (!any)
        return {};
    std::vector<int32_t> map(layer.size());
    std::vector<int32_t> origin(layer.size());
    std::iota(map.begin(), map.end(), 0);
    std::iota(origin.begin(), origin.end(), 0);
    auto trim = [&]() {
        while (!layer.empty() && layer.back().state.deleted) {
            map[size_t(origin.back())] = -1;
            layer.pop_back();
            origin.pop_back();
        }
    };
    trim();
    for (size_t i = 0; i < layer.size(); ++i) {
        if (!layer[i].state.deleted)
            continue;
        // After trimming the last element is kept and takes this slot.
        map[size_t(origin[i])] = -1;
        layer[i] = std::move(layer.back());
        origin[i] = origin.back();
        map[size_t(origin[i])] = int32_t(i);
        layer.pop_back();
        origin.pop_back();
        trim();
    }
    return map;
}

} // namespace

void create_nodes_from_area(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                            std::vector<SupportElements> &move_bounds, const ThrowOnCancel &throw_on_cancel)
{
    const size_t n = move_bounds.size();
    if (n == 0)
        return;

    if (n >= 2)
        clear_marks(move_bounds[1]);
    for (SupportElement &e : move_bounds[0]) {
        e.state.result_on_layer = move_inside_if_outside(e.influence_area, e.state.next_position);
        set_points_on_areas(e, n >= 2 ? &move_bounds[1] : nullptr);
    }
    if (throw_on_cancel)
        throw_on_cancel();

    for (size_t l = 1; l < n; ++l) {
        if (l + 1 < n)
            clear_marks(move_bounds[l + 1]);
        SupportElements *above = l + 1 < n ? &move_bounds[l + 1] : nullptr;
        for (SupportElement &e : move_bounds[l]) {
            SupportElementState &s = e.state;
            // An element deleted by a graceful placement below needs no position.
            if (!s.deleted && !s.result_on_layer_is_set()) {
                if (s.to_buildplate) {
                    BOOST_LOG_TRIVIAL(warning) << "Uninitialized Influence area targeting " << s.target_position.x()
                                               << "," << s.target_position.y()
                                               << ") at target_height: " << s.target_height << " layer: " << l;
                    tree_support_error_report(
                        "Uninitialized support element! A branch could be missing or exist partially.", true);
                    s.deleted = true;
                } else if (!s.supports_roof && s.distance_to_top < config.to_model_min_layers) {
                    // Too short to rest on the model.
                    s.deleted = true;
                } else if (s.to_model_gracious) {
                    place_gracefully(volumes, config, move_bounds, l, e, throw_on_cancel);
                } else {
                    set_to_model_contact_simple(e);
                }
            }
            if (!s.deleted && !s.marked && LayerIndex(l) == s.target_height)
                s.deleted = true; // a tip that nothing carries
            if (s.deleted) {
                if (above != nullptr)
                    for (int32_t p : e.parents)
                        (*above)[size_t(p)].state.result_on_layer_reset();
            } else {
                set_points_on_areas(e, above);
            }
        }
        if (throw_on_cancel)
            throw_on_cancel();
    }

    std::vector<int32_t> map_above;
    for (size_t l = n; l-- > 0;) {
        SupportElements &layer = move_bounds[l];
        if (!map_above.empty())
            for (SupportElement &e : layer) {
                ParentIndices renumbered;
                for (int32_t p : e.parents)
                    if (int32_t q = map_above[size_t(p)]; q >= 0)
                        renumbered.push_back(q);
                e.parents = std::move(renumbered);
            }
        map_above = remove_deleted(layer);
    }
}

} // namespace Kerfa::TreeSupport3D
