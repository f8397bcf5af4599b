// Extrusions of layer-based tree supports: the raft below the object, the gap
// layers up to it, and on every tree-support layer walls, infill, interface
// lines or lightning lines for each drawn area group.

#include "core/support/TreeSupport.hpp"

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportFlow.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/SupportCommon.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace Kerfa {

void extrusion_entities_append_loops(ExtrusionEntitiesPtr &dst, Polygons &&polygons, ExtrusionRole role, double mm3_per_mm,
                                     float width, float height)
{
    dst.reserve(dst.size() + polygons.size());
    for (Polygon &polygon : polygons) {
        if (polygon.points.size() < 3)
            continue;
        ExtrusionPath path(role, mm3_per_mm, width, height);
        path.polyline.points = std::move(polygon.points);
        path.polyline.points.push_back(path.polyline.points.front());
        dst.push_back(new ExtrusionLoop(std::move(path)));
    }
    polygons.clear();
}

namespace {

using FillPtr = std::unique_ptr<Fill>;

double scaled_mm(double v) { return v / SCALING_FACTOR; }

// A spacing in whole scaled units.
double scaled_spacing(const Flow &flow) { return double(coord_t(scaled_mm(flow.spacing()))); }

// Fills each area as internal surface; per area the box of its lines (undefined without lines).
std::vector<BoundingBox> fill_areas(ExtrusionEntitiesPtr &dst, const ExPolygons &areas, Fill *filler,
                                    const FillParams &params, ExtrusionRole role, const Flow &flow)
{
    std::vector<BoundingBox> boxes;
    boxes.reserve(areas.size());
    for (const ExPolygon &area : areas) {
        Surface surface(SurfaceType::Internal, area);
        Polylines lines;
        try {
            lines = filler->fill_surface(&surface, params);
        } catch (const InfillFailedException &) {
        }
        boxes.push_back(lines.empty() ? BoundingBox() : get_extents(lines));
        extrusion_entities_append_paths(dst, std::move(lines), role, flow.mm3_per_mm(), flow.width(), flow.height(), true);
    }
    return boxes;
}

FillParams fill_params(double density)
{
    FillParams params;
    params.density      = float(density);
    params.keep_spacing = true;
    return params;
}

// Walls of areas, outermost first per area, `wall_count` deep (at least one).
void make_loops(ExtrusionEntitiesPtr &dst, const ExPolygons &areas, ExtrusionRole role, int wall_count, const Flow &flow)
{
    const double s = scaled_spacing(flow);
    std::vector<std::pair<ExPolygon, int>> work;
    for (const ExPolygon &a : areas)
        work.emplace_back(a, 0);
    Polygons loops;
    while (!work.empty()) {
        auto [e, depth] = std::move(work.back());
        work.pop_back();
        loops.push_back(e.contour);
        polygons_append(loops, e.holes);
        if (depth + 1 < wall_count)
            for (ExPolygon &piece : offset2_ex(ExPolygons { e }, float(-1.4 * s), float(0.4 * s), ClipperLib::jtMiter, 3.))
                work.emplace_back(std::move(piece), depth + 1);
    }
    extrusion_entities_append_loops(dst, std::move(loops), role, flow.mm3_per_mm(), flow.width(), flow.height());
}

void make_perimeter_and_infill(ExtrusionEntitiesPtr &dst, const ExPolygon &area, int wall_count, const Flow &flow,
                               Fill *filler, bool infill_first, double density)
{
    const double s = scaled_spacing(flow);
    ExPolygons loop_area = offset_ex(area, float(-s / 2.), ClipperLib::jtSquare, 3.);
    const ExPolygons infill_area = offset_ex(area, float(-double(wall_count) * s), ClipperLib::jtSquare, 3.);
    const std::vector<BoundingBox> boxes = fill_areas(dst, infill_area, filler, fill_params(density), ExtrusionRole::Support, flow);

    if (wall_count == 0) {
        // Without walls only the bits of loop joining the line ends remain.
        const double a = filler->angle == Fill::ANGLE_UNDEFINED ? 0. : double(filler->angle);
        const bool along_x = std::cos(a) >= std::sin(a);
        const coord_t ext = coord_t(scaled_mm(10.));
        for (const BoundingBox &box : boxes) {
            if (!box.defined)
                continue;
            Point lo = box.min, hi = box.max;
            if (along_x) {
                lo.x() -= ext;
                hi.x() += ext;
            } else {
                lo.y() -= ext;
                hi.y() += ext;
            }
            Polygon rect;
            rect.points = { lo, Point(hi.x(), lo.y()), hi, Point(lo.x(), hi.y()) };
            loop_area = diff_ex(loop_area, offset(rect, float(scaled_mm(flow.width()) / 2.), ClipperLib::jtMiter, 3.));
        }
        const float w = float(scaled_mm(flow.width()));
        std::erase_if(loop_area, [w](const ExPolygon &e) { return offset_ex(e, -w).empty(); });
    }

    ExtrusionEntitiesPtr loops;
    make_loops(loops, loop_area, ExtrusionRole::Support, wall_count, flow);
    if (infill_first) {
        dst.insert(dst.end(), loops.begin(), loops.end());
        Points firsts;
        firsts.reserve(dst.size());
        for (const ExtrusionEntity *e : dst)
            firsts.push_back(e->first_point());
        ExtrusionEntitiesPtr ordered;
        ordered.reserve(dst.size());
        for (size_t idx : chain_points(firsts))
            ordered.push_back(dst[idx]);
        dst = std::move(ordered);
    } else {
        dst.insert(dst.begin(), loops.begin(), loops.end());
    }
}

} // namespace

void TreeSupport::generate_toolpaths()
{
    const PrintObjectConfig &cfg = *m_object_config;
    const Print &print = *m_object->print();
    const std::vector<SupportLayer *> &layers = m_object->support_layers();
    if (layers.empty())
        return;

    const int support_filament = cfg.support_filament.value;
    const std::vector<double> &nozzles = m_print_config->nozzle_diameter.values;
    const double nozzle = nozzles.empty() ? 0.
                          : support_filament >= 1 && size_t(support_filament - 1) < nozzles.size() ? nozzles[size_t(support_filament - 1)]
                                                                                                  : nozzles.front();
    double w = m_support_params.support_line_width_mm;
    if (!(w > 0.))
        w = Flow::auto_extrusion_width(frSupport, float(nozzle));
    const int wall_count = std::max(0, cfg.tree_support_wall_count.value);
    const Flow interface_flow0 = support_material_interface_flow(*m_object, float(m_slicing_params.layer_height));
    const double si = interface_flow0.spacing();
    auto density_of = [](double spacing, double gap) { return spacing + gap > 0. ? std::min(1., spacing / (gap + spacing)) : 1.; };
    const double top_density    = density_of(si, cfg.support_interface_spacing.value);
    const double bottom_density = density_of(si, cfg.support_bottom_interface_spacing.value);
    const double base_spacing_mm = cfg.support_base_pattern_spacing.value;
    const double raft_first_density = cfg.raft_first_layer_density.value / 100.;

    auto layer_flow = [&](double height) {
        return Flow(float(w), float(height), Flow::rounded_rectangle_extrusion_spacing(float(w), float(height)), float(nozzle), false);
    };
    using Group = SupportLayer::AreaGroup;

    // The raft spans the object's first layer and the support standing on the bed.
    ExPolygons raft_areas = m_object->layer_count() > 0 ? m_object->layers().front()->sliced_polygons : ExPolygons();
    if (m_raft_layers < layers.size()) {
        const SupportLayer *first = layers[m_raft_layers];
        append(raft_areas, first->floor_areas);
        append(raft_areas, first->roof_areas);
        append(raft_areas, first->base_areas);
    }
    const float raft_expansion = float(scaled_mm(cfg.raft_first_layer_expansion.value));
    raft_areas = offset_ex(raft_areas, raft_expansion, ClipperLib::jtMiter, 3.);

    const size_t raft_base_layers = std::min(m_slicing_params.raft_base_layers, std::min(m_raft_layers, layers.size()));
    for (size_t i = 0; i < raft_base_layers; ++i) {
        SupportLayer *layer = layers[i];
        const Flow flow = layer_flow(layer->height);
        const double s = flow.spacing();
        ExPolygons areas = i == 0 ? offset_ex(raft_areas, raft_expansion, ClipperLib::jtMiter, 3.) : raft_areas;
        FillPtr filler(Fill::new_from_type(ipRectilinear));
        filler->angle   = i == 0 ? float(std::numbers::pi / 2.) : 0.f;
        filler->spacing = s;
        const double density = i == 0 ? raft_first_density : density_of(s, base_spacing_mm);
        if (i == 0) {
            extrusion_entities_append_loops(layer->support_fills.entities, to_polygons(areas), ExtrusionRole::Support,
                                            flow.mm3_per_mm(), flow.width(), flow.height());
            areas = offset_ex(areas, float(-double(coord_t(scaled_mm(s) / 2.))), ClipperLib::jtMiter, 3.);
        }
        fill_areas(layer->support_fills.entities, areas, filler.get(), fill_params(density), ExtrusionRole::Support, flow);
    }

    ExPolygons first_base;
    if (m_raft_layers < layers.size())
        for (const Group &g : layers[m_raft_layers]->area_groups)
            if (g.type == Group::BaseType)
                first_base.push_back(*g.area);
    const ExPolygons footprint = intersection_ex(raft_areas, offset(first_base, float(scaled_mm(w)), ClipperLib::jtMiter, 3.));
    const ExPolygons rest = diff_ex(raft_areas, footprint);
    const size_t raft_top = std::min(raft_base_layers + m_slicing_params.raft_interface_layers, std::min(m_raft_layers, layers.size()));
    for (size_t i = raft_base_layers; i < raft_top; ++i) {
        SupportLayer *layer = layers[i];
        const Flow flow = layer_flow(layer->height);
        FillPtr filler(Fill::new_from_type(ipRectilinear));
        filler->angle   = float(std::numbers::pi / 2.);
        filler->spacing = flow.spacing();
        fill_areas(layer->support_fills.entities, rest, filler.get(), fill_params(top_density), ExtrusionRole::SupportInterface, flow);
        fill_areas(layer->support_fills.entities, footprint, filler.get(), fill_params(raft_first_density), ExtrusionRole::Support,
                   flow);
    }
    const ExPolygons gap_areas = offset_ex(first_base, float(scaled_mm(w)), ClipperLib::jtMiter, 3.);
    for (size_t i = raft_top; i < std::min(m_raft_layers, layers.size()); ++i) {
        SupportLayer *layer = layers[i];
        const Flow flow = layer_flow(layer->height);
        FillPtr filler(Fill::new_from_type(ipRectilinear));
        filler->angle   = float(std::numbers::pi / 2.);
        filler->spacing = flow.spacing();
        for (const ExPolygon &area : gap_areas)
            make_perimeter_and_infill(layer->support_fills.entities, area, wall_count > 0 ? 1 : 0, flow, filler.get(), false,
                                      top_density);
    }

    if (m_raft_layers >= layers.size())
        return;

    const BoundingBox unit_box(Point(coord_t(scaled_mm(-1.)), coord_t(scaled_mm(-1.))),
                               Point(coord_t(scaled_mm(1.)), coord_t(scaled_mm(1.))));
    const float support_angle = float(cfg.support_angle.value * std::numbers::pi / 180.);
    FillPtr interface_filler(Fill::new_from_type(m_support_params.interface_fill_pattern));
    FillPtr support_filler(Fill::new_from_type(ipRectilinear));
    for (Fill *f : { interface_filler.get(), support_filler.get() }) {
        f->bounding_box = unit_box;
        f->angle        = float((cfg.support_angle.value + 90.) * std::numbers::pi / 180.);
    }
    const bool lightning = m_support_params.base_fill_pattern == ipLightning;
    // Branch outlines are unions of many-sided circles: at the printer's
    // resolution they need far fewer points, and the walls drawn along them
    // cost less to offset and to print.
    const double resolution = scaled_mm(std::max(0., m_print_config->resolution.value));

    // Support layers are independent once their areas are drawn.
    ParallelOptions options;
    options.with_grain(1);
    if (throw_on_cancel)
        options.with_cancel(throw_on_cancel);
    parallel_for_chunks(m_raft_layers, layers.size(), [&](size_t begin, size_t end) {
        FillPtr filler_interface(interface_filler->clone());
        FillPtr filler_support(support_filler->clone());
        for (size_t i = begin; i < end; ++i) {
            if (print.canceled())
                return;
            SupportLayer *layer = layers[i];
            ExtrusionEntitiesPtr &out = layer->support_fills.entities;
            const Flow flow = layer_flow(layer->height);
            const Flow iflow = support_material_interface_flow(*m_object, float(layer->height));
            const double s = flow.spacing();
            layer->support_fills.no_sort = false;
            const double base_density = density_of(s, base_spacing_mm);
            const bool on_bed = i == 0;
            const Flow base_flow = on_bed ? print.brim_flow() : flow;

            for (const Group &group : layer->area_groups) {
                const ExPolygon &area = *group.area;
                ExPolygons remaining;
                if (on_bed && group.type != Group::BaseType) {
                    const Flow bflow = print.brim_flow();
                    const double bs = scaled_spacing(bflow);
                    make_loops(out, offset_ex(area, float(-double(coord_t(bs / 2.))), ClipperLib::jtSquare, 3.),
                               group.type == Group::RoofType ? ExtrusionRole::SupportInterface : ExtrusionRole::Support, wall_count,
                               bflow);
                    remaining = offset_ex(area, float(-bs), ClipperLib::jtMiter, 3.);
                } else
                    remaining = { area };

                // The same settings for every group, however the layers were split into tasks.
                filler_interface->angle    = interface_filler->angle;
                filler_interface->layer_id = interface_filler->layer_id;
                filler_support->angle      = support_filler->angle;
                filler_support->layer_id   = support_filler->layer_id;
                switch (group.type) {
                case Group::RoofType: {
                    filler_interface->spacing = iflow.spacing();
                    FillParams params = fill_params(top_density);
                    if (cfg.support_interface_pattern.value == smipRectilinearInterlaced)
                        filler_interface->layer_id = size_t(group.interface_id);
                    if (cfg.support_interface_pattern.value == smipGrid) {
                        filler_interface->angle  = support_angle;
                        params.anchor_length_max = 0.f;
                    }
                    fill_areas(out, remaining, filler_interface.get(), params, ExtrusionRole::SupportInterface, iflow);
                    break;
                }
                case Group::FloorType:
                    filler_interface->spacing = iflow.spacing();
                    fill_areas(out, remaining, filler_interface.get(), fill_params(bottom_density), ExtrusionRole::SupportInterface,
                               iflow);
                    break;
                case Group::Roof1stLayer: {
                    filler_support->spacing = iflow.spacing();
                    auto collection = std::make_unique<ExtrusionEntityCollection>();
                    collection->no_sort = true;
                    make_perimeter_and_infill(collection->entities, area, 1, iflow, filler_support.get(), false, top_density);
                    if (!collection->entities.empty())
                        out.push_back(collection.release());
                    break;
                }
                default: {
                    const bool infill_wanted = cfg.support_base_pattern.value != smpDefault || group.need_infill;
                    const bool fill_here = on_bed || (infill_wanted && with_infill && !lightning);
                    if (fill_here) {
                        FillPtr filler(Fill::new_from_type(on_bed ? ipConcentric : m_support_params.base_fill_pattern));
                        filler->bounding_box = unit_box;
                        // Without a pattern spacing the base is filled solid, not left empty.
                        filler->spacing      = base_spacing_mm > 0. ? base_density * base_spacing_mm : s;
                        filler->angle        = support_angle;
                        if (on_bed) {
                            fill_expolygons_with_sheath_generate_paths(out, to_polygons(area), filler.get(), float(raft_first_density),
                                                                       ExtrusionRole::Support, base_flow, m_support_params, true, false);
                        } else {
                            int walls = wall_count;
                            if (offset_ex(area, float(-1.5 * scaled_mm(base_spacing_mm + s))).empty())
                                walls = std::max(walls, 1);
                            make_perimeter_and_infill(out, area, walls, base_flow, filler.get(), true, base_density);
                        }
                    } else {
                        SupportParameters params = m_support_params;
                        if (group.need_extra_wall && wall_count == 0)
                            params.double_wall_area_threshold = 0.1;
                        Polygons outline = to_polygons(area);
                        if (resolution > 0.)
                            for (Polygon &ring : outline)
                                ring.douglas_peucker(resolution);
                        tree_supports_generate_paths(out, outline, base_flow, params);
                    }
                    break;
                }
                }
            }

            if (lightning) {
                auto it = m_lightning_layer_by_print_z.find(layer->print_z);
                if (it == m_lightning_layer_by_print_z.end() || !m_lightning_generator ||
                    it->second >= m_lightning_generator->num_layers())
                    continue;
                const FillLightning::Layer &trees = m_lightning_generator->getTreesForLayer(it->second);
                const ExPolygons pieces =
                    offset_ex(layer->base_areas, float(-double(coord_t(scaled_mm(s)))), ClipperLib::jtMiter, 3.);
                for (const ExPolygon &piece : pieces) {
                    Polylines lines = trees.convertToLines(to_polygons(piece), 0);
                    std::erase_if(lines, [](const Polyline &l) { return l.length() + 0.5 < double(scale_(1.)); });
                    lines = chain_polylines(std::move(lines));
                    extrusion_entities_append_paths(out, std::move(lines), ExtrusionRole::Support, base_flow.mm3_per_mm(),
                                                    base_flow.width(), base_flow.height(), true);
                }
            }
            if (!layer->support_fills.no_sort)
                chain_and_reorder_extrusion_entities(out);
        }
    }, options);
}

} // namespace Kerfa
