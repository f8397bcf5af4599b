// Colour segmentation: colours painted on upward- and downward-facing
// facets, placed on the layer of the painted surface and carried, shrinking,
// into the shell layers below a top surface and above a bottom surface.

#include "core/print/MultiMaterialSegmentation.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/SlabSlicer.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"
#include "core/model/FacetsAnnotation.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Flow.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintObjectRegions.hpp"
#include "core/print/VolumeSlices.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>

namespace Kerfa {

namespace {

struct ColourLayerStats
{
    int   region_count = 0;
    float extrusion_width = 0.f;     // mm
    float small_region_threshold = 0.f; // scaled
    float extrusion_spacing = 0.f;   // mm
    int   top_layers = 0;
    int   bottom_layers = 0;
};

ColourLayerStats colour_layer_stats(const Layer &layer, int colour, double nozzle)
{
    ColourLayerStats st;
    const float height = float(layer.height);
    for (const LayerRegion *region : layer.regions()) {
        const PrintRegionConfig &config = region->region().config();
        if (colour != 0 && config.wall_filament.value != colour)
            continue;
        double w = config.outer_wall_line_width.get_abs_value(nozzle);
        // 0 is the automatic width, not a wall of no width.
        if (w <= 0.)
            w = Flow::auto_extrusion_width(frOuterWall, float(nozzle));
        st.extrusion_width = std::max(st.extrusion_width, float(w));
        st.top_layers = std::max(st.top_layers, config.top_shell_layers.value);
        st.bottom_layers = std::max(st.bottom_layers, config.bottom_shell_layers.value);
        const float s = Flow::rounded_rectangle_extrusion_spacing(float(w), height);
        st.small_region_threshold = config.gap_infill_speed.value > 0. ? float((0.5 * w) * 0.5 / SCALING_FACTOR)
                                                                       : float((w + 0.7f * s) * 0.5 / SCALING_FACTOR);
        st.extrusion_spacing = s;
        ++st.region_count;
    }
    if (st.region_count == 0) {
        const double w = nozzle;
        st.extrusion_width = float(w);
        const float s = Flow::rounded_rectangle_extrusion_spacing(float(w), height);
        st.small_region_threshold = float((w + 0.7f * s) * 0.5 / SCALING_FACTOR);
        st.extrusion_spacing = s;
    }
    return st;
}

// Merges one volume's per-height areas into the colour's raw list.
void merge_raw(std::vector<Polygons> &raw, std::vector<Polygons> &&add)
{
    auto first = std::find_if(add.begin(), add.end(), [](const Polygons &p) { return !p.empty(); });
    if (first == add.end())
        return;
    if (raw.empty()) {
        raw = std::move(add);
        return;
    }
    for (auto it = first; it != add.end(); ++it) {
        if (it->empty())
            continue;
        Polygons &dst = raw[size_t(it - add.begin())];
        if (dst.empty())
            dst = std::move(*it);
        else
            append(dst, std::move(*it));
    }
}

ExPolygons opened(ExPolygons areas, float threshold)
{
    if (areas.empty())
        return areas;
    return offset2_ex(areas, -threshold, threshold, ClipperLib::jtMiter, 3.);
}

} // namespace

std::vector<std::vector<ExPolygons>> mmu_segmentation_top_and_bottom_layers(const PrintObject &object,
                                                                            const std::vector<ExPolygons> &layer_outlines,
                                                                            const ThrowOnCancel &throw_on_cancel)
{
    const PrintConfig &print_config = object.print()->config();
    const size_t C = print_config.filament_colour.values.size() + 1;
    const size_t n = layer_outlines.size();
    const double nozzle = print_config.nozzle_diameter.values.empty() ? 0.4 : print_config.nozzle_diameter.values.front();

    int max_top_layers = 0, max_bottom_layers = 0, granularity = 1;
    auto visit_regions = [&object](auto &&fn) {
        if (const PrintObjectRegions *shared = object.shared_regions(); shared != nullptr)
            for (const auto &region : shared->all_regions)
                fn(region->config());
        else
            for (const PrintRegion *region : object.all_regions())
                fn(region->config());
    };
    visit_regions([&](const PrintRegionConfig &config) {
        max_top_layers = std::max(max_top_layers, config.top_shell_layers.value);
        max_bottom_layers = std::max(max_bottom_layers, config.bottom_shell_layers.value);
        granularity = std::max(granularity, std::max(config.top_shell_layers.value, config.bottom_shell_layers.value) - 1);
    });

    std::vector<std::vector<Polygons>> raw_top_areas(C), raw_bottom_areas(C);
    const std::vector<float> zs = zs_from_layers(object.layers());

    if ((max_top_layers > 0 || max_bottom_layers > 0) && object.model_object() != nullptr) {
        const Transform3d object_trafo = object.trafo_centered();
        for (const auto &volume : object.model_object()->volumes) {
            if (!volume->is_model_part())
                continue;
            const Transform3d volume_trafo = object_trafo * volume->get_matrix();
            const Transform3f volume_trafo_f = volume_trafo.cast<float>();
            for (size_t c = 0; c < C; ++c) {
                const indexed_triangle_set facets = volume->color_facets.get_facets_strict(*volume, EnforcerBlockerType(c));
                if (facets.indices.empty())
                    continue;
                const bool sinking = !zs.empty() && std::any_of(facets.vertices.begin(), facets.vertices.end(), [&](const Vec3f &v) {
                                         return (volume_trafo_f * v).z() < -0.001f;
                                     });
                std::vector<Polygons> top, bottom;
                std::vector<Polygons> *top_out = max_top_layers > 0 ? &top : nullptr;
                std::vector<Polygons> *bottom_out = max_bottom_layers > 0 ? &bottom : nullptr;
                if (!sinking) {
                    slice_mesh_slabs(facets, zs, volume_trafo, top_out, bottom_out, nullptr, throw_on_cancel);
                } else {
                    std::vector<float> zs_sinking;
                    zs_sinking.reserve(zs.size() + 1);
                    zs_sinking.push_back(0.f);
                    zs_sinking.insert(zs_sinking.end(), zs.begin(), zs.end());
                    slice_mesh_slabs(facets, zs_sinking, volume_trafo, top_out, bottom_out, nullptr, throw_on_cancel);
                    MeshSlicingParams params;
                    params.trafo = volume_trafo;
                    Polygons cut = slice_mesh(facets, zs.front(), params);
                    if (!top.empty())
                        top.erase(top.begin());
                    if (!bottom.empty()) {
                        bottom.erase(bottom.begin());
                        if (!bottom.empty())
                            bottom.front() = union_(bottom.front(), cut);
                    }
                }
                if (top_out != nullptr)
                    merge_raw(raw_top_areas[c], std::move(top));
                if (bottom_out != nullptr)
                    merge_raw(raw_bottom_areas[c], std::move(bottom));
            }
        }
    }

    const double speck = double(0.1f) / SCALING_FACTOR;
    for (auto &per_layer : raw_top_areas)
        for (Polygons &p : per_layer)
            remove_small(p, speck * speck);
    for (auto &per_layer : raw_bottom_areas)
        for (Polygons &p : per_layer)
            remove_small(p, speck * speck);

    // A top area survives only where the layer above is empty, a bottom area
    // only where the layer below is.
    for (size_t c = 0; c < C; ++c)
        for (size_t i = 0; i < n; ++i) {
            if (!raw_top_areas[c].empty() && i < raw_top_areas[c].size() && !raw_top_areas[c][i].empty() && i + 1 < n)
                raw_top_areas[c][i] = diff(raw_top_areas[c][i], layer_outlines[i + 1]);
            if (!raw_bottom_areas[c].empty() && i > 0 && i < raw_bottom_areas[c].size() && !raw_bottom_areas[c][i].empty())
                raw_bottom_areas[c][i] = diff(raw_bottom_areas[c][i], layer_outlines[i - 1]);
        }

    using Banked = std::vector<std::vector<ExPolygons>>;
    Banked own_top(C, std::vector<ExPolygons>(2 * n)), own_bottom(C, std::vector<ExPolygons>(2 * n));
    Banked propagated_top(C, std::vector<ExPolygons>(2 * n)), propagated_bottom(C, std::vector<ExPolygons>(2 * n));
    std::vector<std::vector<ExPolygons>> top_bottom_colour_regions(C, std::vector<ExPolygons>(n));

    // Chunks of `granularity` layers starting at its multiples, alternating
    // banks: chunks running at once never append to the same entry.
    const size_t g = size_t(granularity);
    const size_t num_chunks = (n + g - 1) / g;
    const std::vector<Layer *> &layers = object.layers();
    parallel_for(size_t(0), num_chunks, [&](size_t chunk) {
        const size_t bank_offset = (chunk % 2) * n;
        for (size_t i = chunk * g; i < std::min(n, (chunk + 1) * g); ++i)
            for (size_t c = 0; c < C; ++c) {
                throw_on_cancel();
                const bool has_top = !raw_top_areas[c].empty() && i < raw_top_areas[c].size() && !raw_top_areas[c][i].empty();
                const bool has_bottom =
                    !raw_bottom_areas[c].empty() && i < raw_bottom_areas[c].size() && !raw_bottom_areas[c][i].empty();
                if (!has_top && !has_bottom)
                    continue;
                const ColourLayerStats st = colour_layer_stats(*layers[i], int(c), nozzle);
                const float W = float(st.extrusion_width / SCALING_FACTOR), S = float(st.extrusion_spacing / SCALING_FACTOR);
                const float T = st.small_region_threshold;
                if (has_top) {
                    // Kept inside the layer: a negative volume may cut the painted surface.
                    ExPolygons A = opened(intersection_ex(union_ex(raw_top_areas[c][i]), layer_outlines[i]), T);
                    if (!A.empty()) {
                        append(own_top[c][i + bank_offset], A);
                        ExPolygons K = layer_outlines[i];
                        float d = 0.f;
                        for (int j = int(i) - 1; j > std::max(0, int(i) - st.top_layers) && !K.empty(); --j) {
                            K = intersection_ex(K, layer_outlines[size_t(j)]);
                            d -= W + S;
                            ExPolygons P = opened(intersection_ex(offset_ex(K, d, ClipperLib::jtMiter, 3.), A), T);
                            if (!P.empty())
                                append(propagated_top[c][size_t(j) + bank_offset], std::move(P));
                        }
                    }
                }
                if (has_bottom) {
                    ExPolygons B = opened(intersection_ex(union_ex(raw_bottom_areas[c][i]), layer_outlines[i]), T);
                    if (!B.empty()) {
                        append(own_bottom[c][i + bank_offset], B);
                        ExPolygons K = layer_outlines[i];
                        float d = 0.f;
                        for (size_t j = i + 1; int(j) < std::min(int(n), int(i) + st.bottom_layers) && !K.empty(); ++j) {
                            K = intersection_ex(K, layer_outlines[j]);
                            d -= W + S;
                            ExPolygons P = opened(intersection_ex(offset_ex(K, d, ClipperLib::jtMiter, 3.), B), T);
                            if (!P.empty())
                                append(propagated_bottom[c][j + bank_offset], std::move(P));
                        }
                    }
                }
            }
    });

    parallel_for(size_t(0), n, [&](size_t i) {
        throw_on_cancel();
        ExPolygons U;
        for (size_t c = 0; c < C; ++c) {
            ExPolygons &res = top_bottom_colour_regions[c][i];
            append(res, std::move(own_bottom[c][i]));
            append(res, std::move(own_bottom[c][i + n]));
            append(res, std::move(own_top[c][i]));
            append(res, std::move(own_top[c][i + n]));
            res = union_ex(res);
            append(U, res);
        }
        U = union_ex(U);
        for (size_t c = 0; c < C; ++c) {
            ExPolygons down = propagated_top[c][i];
            append(down, propagated_top[c][i + n]);
            ExPolygons up = propagated_bottom[c][i];
            append(up, propagated_bottom[c][i + n]);
            ExPolygons &res = top_bottom_colour_regions[c][i];
            if (!down.empty())
                append(res, diff_ex(union_ex(down), U));
            if (!up.empty())
                append(res, diff_ex(union_ex(up), U));
            res = union_ex(res);
        }
        // A lower colour number wins; every painted colour wins over colour 0.
        ExPolygons R;
        for (size_t c = 1; c < C; ++c) {
            ExPolygons &res = top_bottom_colour_regions[c][i];
            if (!R.empty() && !res.empty())
                res = diff_ex(res, R);
            append(R, res);
        }
        if (!R.empty() && !top_bottom_colour_regions[0][i].empty())
            top_bottom_colour_regions[0][i] = diff_ex(top_bottom_colour_regions[0][i], R);
    });

    throw_on_cancel();
    return top_bottom_colour_regions;
}

} // namespace Kerfa
