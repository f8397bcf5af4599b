#pragma once
// Generated objects for the support tests: an object of equal 0.2 mm layers
// whose islands per layer come from a function, with one region, typed
// slices (top where the layer above does not cover) and islands.

#include "core/print/PrintFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/support/SupportMaterial.hpp"

#include <functional>
#include <memory>

namespace KerfaTest {

struct SupportFixture : PrintFixture
{
    static constexpr double layer_height = 0.2;

    SupportFixture()
    {
        Kerfa::PrintObjectConfig &c = object->m_config;
        c.enable_support.value                  = true;
        c.support_type.value                    = Kerfa::stNormalAuto;
        c.support_style.value                   = Kerfa::smsDefault;
        c.support_threshold_angle.value         = 30;
        c.support_top_z_distance.value          = 0.2;
        c.support_bottom_z_distance.value       = 0.2;
        c.support_object_xy_distance.value      = 0.35;
        c.support_base_pattern_spacing.value    = 2.5;
        c.support_interface_top_layers.value    = 2;
        c.support_interface_bottom_layers.value = 2;
        c.support_angle.value                   = 0.;
        c.support_on_build_plate_only.value     = false;
        c.support_remove_small_overhang.value   = false;
        c.bridge_no_support.value               = false;
        c.thick_bridges.value                   = false;
        c.support_expansion.value               = 0.;
        c.enforce_support_layers.value          = 0;
        c.raft_layers.value                     = 0;
        c.support_filament.value                = 0;
        c.support_interface_filament.value      = 0;
        c.layer_height.value                    = layer_height;
        print.m_config.independent_support_layer_height.value = false;
        print.m_config.min_layer_height.values = { 0.07 };

        Kerfa::SlicingParameters &p = object->m_slicing_params;
        p = Kerfa::SlicingParameters();
        p.computed                 = true;
        p.layer_height             = layer_height;
        p.min_layer_height         = 0.07;
        p.max_layer_height         = 0.3;
        p.max_support_layer_height = 0.3;
        p.print_first_layer_height = layer_height;
        p.object_first_layer_height = layer_height;
        p.object_support_gap       = 0.2;
        p.support_object_gap       = 0.2;
        add_region();
    }

    // `count` layers; `islands(i)` gives the islands of layer i (mm squares etc).
    void build(int count, const std::function<Kerfa::ExPolygons(int)> &islands)
    {
        std::vector<Kerfa::ExPolygons> all;
        for (int i = 0; i < count; ++i)
            all.push_back(Kerfa::union_ex(islands(i)));
        for (int i = 0; i < count; ++i) {
            Kerfa::Layer *layer = add_layer(layer_height * (i + 1), layer_height);
            Kerfa::LayerRegion *region = layer->get_region(0);
            region->slices.clear();
            const Kerfa::ExPolygons above = i + 1 < count ? all[size_t(i + 1)] : Kerfa::ExPolygons();
            Kerfa::surfaces_append(region->slices.surfaces, Kerfa::diff_ex(all[size_t(i)], above), Kerfa::SurfaceType::Top);
            Kerfa::surfaces_append(region->slices.surfaces, Kerfa::intersection_ex(all[size_t(i)], above),
                                   Kerfa::SurfaceType::Internal);
            region->raw_slices     = all[size_t(i)];
            layer->sliced_polygons = all[size_t(i)];
            layer->sliced_bboxes.clear();
            for (const Kerfa::ExPolygon &e : all[size_t(i)])
                layer->sliced_bboxes.push_back(Kerfa::get_extents(e.contour));
        }
        object->m_slicing_params.object_top_z = layer_height * count;
    }

    std::unique_ptr<Kerfa::PrintObjectSupportMaterial> generator() const
    {
        return std::make_unique<Kerfa::PrintObjectSupportMaterial>(object, object->slicing_parameters());
    }

    Kerfa::PrintObjectConfig &config() { return object->m_config; }
};

inline double area_mm2(const Kerfa::Polygons &polygons)
{
    double a = 0;
    for (const Kerfa::ExPolygon &e : Kerfa::union_ex(polygons))
        a += e.area();
    return a * Kerfa::SCALING_FACTOR * Kerfa::SCALING_FACTOR;
}

inline double area_mm2(const Kerfa::ExPolygons &expolygons) { return area_mm2(Kerfa::to_polygons(expolygons)); }

} // namespace KerfaTest
