#pragma once
// A print object over a real model object with hand-built region sets, for
// the slicing-step tests: volumes from generated meshes, one height range.

#include "PrintFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/PrintObjectRegions.hpp"

#include <cfloat>

#include <algorithm>
#include <memory>
#include <vector>

namespace KerfaTest {

struct SliceFixture : PrintFixture
{
    Kerfa::ModelObject *model_object;
    // Owned by the print object through its reference.
    Kerfa::PrintObjectRegions &regions = *new Kerfa::PrintObjectRegions();
    struct Entry
    {
        Kerfa::ModelVolume *volume;
        int parent;
        int region; // index into regions.all_regions, -1 for none
    };
    std::vector<Entry> entries;

    explicit SliceFixture(double height = 10.)
    {
        model_object = print.m_model.add_object();
        object->m_model_object = model_object;
        object->set_shared_regions(&regions);
        Kerfa::PrintObjectConfig &c = object->m_config;
        c.layer_height.value = 0.2;
        c.slice_closing_radius.value = 0.049;
        c.slicing_mode.value = Kerfa::smRegular;
        c.elefant_foot_compensation.value = 0.;
        c.elefant_foot_compensation_layers.value = 1;
        c.xy_contour_compensation.value = 0.;
        c.xy_hole_compensation.value = 0.;
        c.raft_layers.value = 0;
        c.make_overhang_printable_angle.value = 90.;
        c.make_overhang_printable_hole_size.value = 0.;
        c.precise_z_height.value = false;
        c.interlocking_beam.value = false;
        print.m_config.resolution.value = 0.;
        print.m_config.spiral_mode.value = false;
        set_height(height);
    }

    void set_height(double height)
    {
        Kerfa::SlicingParameters &p = object->m_slicing_params;
        p = Kerfa::SlicingParameters();
        p.computed = true;
        p.layer_height = 0.2;
        p.min_layer_height = 0.07;
        p.max_layer_height = 0.3;
        p.print_first_layer_height = 0.2;
        p.object_first_layer_height = 0.2;
        p.object_bottom_z = 0.;
        p.object_top_z = height;
        p.object_top_z_uncompensated = height;
    }

    // A region of the object's set with default print settings plus `edit`.
    template<class Edit>
    int add_print_region(Edit &&edit)
    {
        Kerfa::PrintRegionConfig config;
        config.wall_loops.value = 2;
        config.sparse_infill_density.value = 20;
        config.top_shell_layers.value = 3;
        config.bottom_shell_layers.value = 3;
        config.wall_filament.value = 1;
        config.sparse_infill_filament.value = 1;
        config.solid_infill_filament.value = 1;
        config.hole_to_polyhole.value = false;
        config.make_overhang_printable.value = false;
        edit(config);
        regions.all_regions.push_back(std::make_unique<Kerfa::PrintRegion>(config));
        regions.all_regions.back()->set_print_object_region_id(int(regions.all_regions.size() - 1));
        return int(regions.all_regions.size() - 1);
    }
    int add_print_region()
    {
        return add_print_region([](Kerfa::PrintRegionConfig &) {});
    }

    Kerfa::ModelVolume *add_volume(Kerfa::indexed_triangle_set its, Kerfa::ModelVolumeType type, const Kerfa::Vec3d &offset,
                                   int region, int parent = -1)
    {
        Kerfa::ModelVolume *v = model_object->add_volume(Kerfa::TriangleMesh(std::move(its)), type);
        // The volume keeps its mesh centred; its offset puts it back in place.
        v->set_offset(v->get_offset() + offset);
        if (type != Kerfa::ModelVolumeType::SupportBlocker && type != Kerfa::ModelVolumeType::SupportEnforcer)
            entries.push_back({ v, parent, region });
        return v;
    }

    // One height range over the volumes added, in the order added.
    void build_regions()
    {
        regions.layer_ranges.clear();
        Kerfa::PrintObjectRegions::LayerRangeRegions range;
        range.z_range = { 0., DBL_MAX };
        for (const Entry &e : entries) {
            Kerfa::PrintObjectRegions::VolumeExtents ext;
            ext.volume_id = e.volume->id();
            const Kerfa::BoundingBoxf3 box = e.volume->mesh().transformed_bounding_box(e.volume->get_matrix());
            ext.bbox = Kerfa::BoundingBoxf3f(box.min.cast<float>(), box.max.cast<float>());
            range.volume_extents.push_back(ext);
        }
        std::sort(range.volume_extents.begin(), range.volume_extents.end(),
                  [](const auto &a, const auto &b) { return a.volume_id < b.volume_id; });
        regions.layer_ranges.push_back(std::move(range));
        auto &r = regions.layer_ranges.back();
        for (const Entry &e : entries) {
            Kerfa::PrintObjectRegions::VolumeRegion vr;
            vr.model_volume = e.volume;
            vr.parent = e.parent;
            vr.region = e.region >= 0 ? regions.all_regions[size_t(e.region)].get() : nullptr;
            vr.bbox = &r.find_volume_extents(e.volume->id())->bbox;
            r.volume_regions.push_back(vr);
        }
    }

    void slice()
    {
        if (regions.layer_ranges.empty())
            build_regions();
        object->slice();
    }

    // The slices of region r at layer i as one list.
    Kerfa::ExPolygons region_slices(size_t layer, size_t region) const
    {
        Kerfa::ExPolygons out;
        for (const Kerfa::Surface &s : object->get_layer(layer)->get_region(region)->slices.surfaces)
            out.push_back(s.expolygon);
        return out;
    }
};

inline double area_of(const Kerfa::ExPolygons &expolys)
{
    double a = 0;
    for (const Kerfa::ExPolygon &e : expolys)
        a += e.area();
    return a;
}

// Area (mm²) of the symmetric difference of two regions.
inline double xor_area_mm2(const Kerfa::ExPolygons &a, const Kerfa::ExPolygons &b)
{
    return area_of(Kerfa::xor_ex(a, b)) * Kerfa::SCALING_FACTOR * Kerfa::SCALING_FACTOR;
}

inline double area_mm2(const Kerfa::ExPolygons &a) { return area_of(a) * Kerfa::SCALING_FACTOR * Kerfa::SCALING_FACTOR; }

} // namespace KerfaTest
