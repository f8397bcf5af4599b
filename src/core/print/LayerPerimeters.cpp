// Wall dispatch of one layer: regions with equal wall settings are merged and
// walled once, so no wall runs along the border between them; the fill areas
// that come back are split among the regions by their own slices.

#include "core/print/Layer.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/PrintRegion.hpp"

#include <boost/log/trivial.hpp>

#include <map>

namespace Kerfa {

namespace {

// Every setting the wall generator reads; other settings (infill, shells,
// fuzzy skin) may differ within a group.
bool walls_compatible(const PrintRegionConfig &a, const PrintRegionConfig &b)
{
    return a.wall_filament == b.wall_filament && a.wall_loops == b.wall_loops && a.wall_sequence == b.wall_sequence &&
           a.is_infill_first == b.is_infill_first && a.inner_wall_speed == b.inner_wall_speed &&
           a.outer_wall_speed == b.outer_wall_speed && a.small_perimeter_speed == b.small_perimeter_speed &&
           a.gap_infill_speed == b.gap_infill_speed && a.filter_out_gap_fill == b.filter_out_gap_fill &&
           a.detect_overhang_wall == b.detect_overhang_wall && a.overhang_reverse == b.overhang_reverse &&
           a.overhang_reverse_threshold == b.overhang_reverse_threshold && a.wall_direction == b.wall_direction &&
           a.inner_wall_line_width.serialize() == b.inner_wall_line_width.serialize() &&
           a.outer_wall_line_width.serialize() == b.outer_wall_line_width.serialize() &&
           a.detect_thin_wall == b.detect_thin_wall && a.infill_wall_overlap == b.infill_wall_overlap &&
           a.top_bottom_infill_wall_overlap == b.top_bottom_infill_wall_overlap &&
           a.seam_slope_type == b.seam_slope_type && a.seam_slope_conditional == b.seam_slope_conditional &&
           a.scarf_angle_threshold == b.scarf_angle_threshold && a.scarf_overhang_threshold == b.scarf_overhang_threshold &&
           a.scarf_joint_speed == b.scarf_joint_speed && a.scarf_joint_flow_ratio == b.scarf_joint_flow_ratio &&
           a.seam_slope_start_height == b.seam_slope_start_height && a.seam_slope_entire_loop == b.seam_slope_entire_loop &&
           a.seam_slope_min_length == b.seam_slope_min_length && a.seam_slope_steps == b.seam_slope_steps &&
           a.seam_slope_inner_walls == b.seam_slope_inner_walls;
}

void clear_extrusions(LayerRegion &region)
{
    region.perimeters.clear();
    region.fills.clear();
    region.thin_fills.clear();
}

} // namespace

void Layer::make_perimeters()
{
    BOOST_LOG_TRIVIAL(trace) << "Generating perimeters for layer " << this->id();
    std::vector<unsigned char> done(m_regions.size(), false);
    LayerRegionPtrs group;
    for (size_t region_id = 0; region_id < m_regions.size(); ++region_id) {
        LayerRegion &leader = *m_regions[region_id];
        if (leader.slices.empty()) {
            clear_extrusions(leader);
            continue;
        }
        if (done[region_id])
            continue;
        BOOST_LOG_TRIVIAL(trace) << "Generating perimeters for layer " << this->id() << ", region " << region_id;
        done[region_id] = true;
        const PrintRegionConfig &config = leader.region().config();
        group.assign(1, &leader);
        for (size_t other_id = region_id + 1; other_id < m_regions.size(); ++other_id) {
            LayerRegion &other = *m_regions[other_id];
            if (!other.slices.empty() && !done[other_id] && walls_compatible(config, other.region().config())) {
                clear_extrusions(other);
                group.push_back(&other);
                done[other_id] = true;
            }
        }

        if (group.size() == 1) {
            leader.fill_surfaces.clear();
            leader.make_perimeters(leader.slices, group, &leader.fill_surfaces, &leader.fill_no_overlap_expolygons);
            leader.fill_expolygons.clear();
            leader.fill_expolygons.reserve(leader.fill_surfaces.size());
            for (const Surface &surface : leader.fill_surfaces)
                leader.fill_expolygons.push_back(surface.expolygon);
            continue;
        }

        // The walls may land in another member: a repeated run must not keep
        // the leader's walls of the previous run.
        clear_extrusions(leader);
        LayerRegion *wall_region = &leader;
        std::map<uint16_t, Surfaces> slices_by_extra_perimeters;
        for (LayerRegion *member : group) {
            for (const Surface &surface : member->slices)
                slices_by_extra_perimeters[surface.extra_perimeters].push_back(surface);
            if (member->region().config().sparse_infill_density.value >
                wall_region->region().config().sparse_infill_density.value)
                wall_region = member;
        }
        SurfaceCollection merged_slices;
        for (auto &[extra_perimeters, surfaces] : slices_by_extra_perimeters)
            surfaces_append(merged_slices.surfaces, offset_ex(surfaces, 10.f), surfaces.front());

        SurfaceCollection fill_surfaces;
        ExPolygons        fill_no_overlap;
        wall_region->make_perimeters(merged_slices, group, &fill_surfaces, &fill_no_overlap);

        for (LayerRegion *member : group) {
            member->fill_surfaces.clear();
            member->fill_expolygons.clear();
            member->fill_no_overlap_expolygons.clear();
            // Nothing left to fill: the outputs of a previous run must not
            // stay behind.
            if (fill_surfaces.empty())
                continue;
            ExPolygons own = intersection_ex(fill_surfaces.surfaces, member->slices.surfaces);
            member->fill_expolygons = own;
            surfaces_append(member->fill_surfaces.surfaces, std::move(own), fill_surfaces.surfaces.front());
            member->fill_no_overlap_expolygons = intersection_ex(member->slices.surfaces, fill_no_overlap);
        }
    }
    BOOST_LOG_TRIVIAL(trace) << "Generating perimeters for layer " << this->id() << " - Done";
}

} // namespace Kerfa
