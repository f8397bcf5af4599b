#include "core/perimeters/PerimeterGenerator.hpp"

#include <algorithm>
#include <cmath>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

namespace Kerfa {

bool PerimeterGeneratorLoop::is_internal_contour() const
{
    if (!is_contour)
        return false;
    return std::none_of(children.begin(), children.end(), [](const PerimeterGeneratorLoop &c) { return c.is_contour; });
}

PerimeterGenerator::PerimeterGenerator(const SurfaceCollection *slices, const PerimeterRegions *grouped_regions,
                                       double layer_height, const Flow &flow, const PrintRegionConfig *config,
                                       const PrintObjectConfig *object_config, const PrintConfig *print_config,
                                       bool spiral_vase, ExtrusionEntityCollection *loops,
                                       ExtrusionEntityCollection *gap_fill, SurfaceCollection *fill_surfaces,
                                       ExPolygons *fill_no_overlap)
    : slices(slices), grouped_regions(grouped_regions), layer_height(layer_height), perimeter_flow(flow),
      ext_perimeter_flow(flow), overhang_flow(flow), solid_infill_flow(flow), config(config),
      object_config(object_config), print_config(print_config), loops(loops), gap_fill(gap_fill),
      fill_surfaces(fill_surfaces), fill_no_overlap(fill_no_overlap), narrow_ext_perimeter_flow(0.f, 0.f, 0.f, 0.f, false),
      spiral_vase(spiral_vase), scaled_resolution(scale_(std::max(print_config->resolution.value, 1e-4)))
{
}

double PerimeterGenerator::wall_nozzle_diameter() const
{
    const std::vector<double> &nozzles = print_config->nozzle_diameter.values;
    if (nozzles.empty())
        return 0.;
    const int index = config->wall_filament.value - 1;
    return index >= 0 && size_t(index) < nozzles.size() ? nozzles[size_t(index)] : nozzles.front();
}

std::pair<double, double> PerimeterGenerator::dist_boundary(double width) const
{
    const auto start = float(-0.5 * width);
    const float end = float(wall_nozzle_diameter()) * 0.5f;
    const double step = double(end - start) * 0.5 / 5. + double(start);
    return { 0., scale_(double(end)) - scale_(step) };
}

std::vector<Polygons> PerimeterGenerator::generate_lower_polygons_series(float width) const
{
    if (lower_slices == nullptr)
        return {};
    const auto start = float(-0.5 * double(width));
    const float end = float(wall_nozzle_diameter()) * 0.5f;
    const auto inner = float(double(end - start) * 0.5 / 5. + double(start));
    std::vector<Polygons> series;
    series.reserve(2);
    series.push_back(offset(*lower_slices, float(scale_(double(inner)))));
    series.push_back(offset(*lower_slices, float(scale_(double(end)))));
    return series;
}

double PerimeterGenerator::surface_resolution() const
{
    return print_config->enable_arc_fitting.value && !has_fuzzy_skin ? 0.2 * scaled_resolution : scaled_resolution;
}

void PerimeterGenerator::shared_start()
{
    group_region_by_fuzzify(*this);
    mm3_per_mm = perimeter_flow.mm3_per_mm();
    ext_mm3_per_mm = ext_perimeter_flow.mm3_per_mm();
    overhang_mm3_per_mm = overhang_flow.mm3_per_mm();
    if (lower_slices != nullptr && config->detect_overhang_wall.value)
        lower_slices_polygons = offset(*lower_slices, float(scale_(wall_nozzle_diameter() * 0.5)));
}

void PerimeterGenerator::classic_overhang_data()
{
    const auto ew = coord_t(scale_(double(ext_perimeter_flow.width())));
    const auto es = coord_t(scale_(double(ext_perimeter_flow.spacing())));
    const auto narrow_width = float(double(ew - 0.11 * double(es)) * SCALING_FACTOR);
    const float height = ext_perimeter_flow.height();
    narrow_ext_perimeter_flow = Flow(narrow_width, height, Flow::rounded_rectangle_extrusion_spacing(narrow_width, height),
                                     ext_perimeter_flow.nozzle_diameter(), ext_perimeter_flow.bridge());
    narrow_ext_mm3_per_mm = narrow_ext_perimeter_flow.mm3_per_mm();

    lower_polygons_series = generate_lower_polygons_series(perimeter_flow.width());
    lower_overhang_boundary = dist_boundary(perimeter_flow.width());
    if (coord_t(scale_(double(perimeter_flow.width()))) == ew) {
        external_lower_polygons_series = lower_polygons_series;
        external_overhang_boundary = lower_overhang_boundary;
    } else {
        external_lower_polygons_series = generate_lower_polygons_series(ext_perimeter_flow.width());
        external_overhang_boundary = dist_boundary(ext_perimeter_flow.width());
    }
    narrow_external_lower_polygons_series = generate_lower_polygons_series(narrow_ext_perimeter_flow.width());
    narrow_external_overhang_boundary = dist_boundary(narrow_ext_perimeter_flow.width());
}

} // namespace Kerfa
