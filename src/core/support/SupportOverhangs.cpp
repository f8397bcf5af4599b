// Overhang detection of normal support: per layer (in parallel) the areas
// hanging over the layer below beyond the threshold, sharp tails and
// cantilevers; then sharp tails carried upwards; then small isolated
// overhangs removed.

#include "core/support/SupportMaterial.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/utils/I18N.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

namespace Kerfa {

namespace {

// Small sharp-tail islands: at most this wide (mm), and below its square in area.
constexpr double sharp_tail_size_mm = 6.;

// Subtracts `clip` from every tail; each piece keeps the height of its tail.
void subtract_from_sharp_tails(Layer &layer, const Polygons &clip)
{
    ExPolygons tails;
    std::vector<float> heights;
    for (size_t k = 0; k < layer.sharp_tails.size(); ++k) {
        ExPolygons pieces = diff_ex(layer.sharp_tails[k], clip);
        heights.insert(heights.end(), pieces.size(), k < layer.sharp_tails_height.size() ? layer.sharp_tails_height[k] : 0.f);
        expolygons_append(tails, std::move(pieces));
    }
    layer.sharp_tails        = std::move(tails);
    layer.sharp_tails_height = std::move(heights);
}

BoundingBox island_box(const Layer &layer, size_t k)
{
    return k < layer.sliced_bboxes.size() && layer.sliced_bboxes.size() == layer.sliced_polygons.size()
               ? layer.sliced_bboxes[k]
               : get_extents(layer.sliced_polygons[k].contour);
}

bool on_lower_island(const Layer &lower, const Point &p)
{
    for (size_t k = 0; k < lower.sliced_polygons.size(); ++k) {
        const BoundingBox box = island_box(lower, k);
        if (p.x() >= box.min.x() && p.x() <= box.max.x() && p.y() >= box.min.y() && p.y() <= box.max.y() &&
            lower.sliced_polygons[k].contains(p, true))
            return true;
    }
    return false;
}

// Areas of a region's bridges that need no support: straight overhanging
// walls anchored at both ends, and bottom bridges with a direction, except
// near unanchored bridge edges.
Polygons bridge_areas(const PrintConfig &print_cfg, bool thick_bridges, const LayerRegion &region, const Layer &lower,
                      const Polygons &lower_polygons, coord_t fw)
{
    const auto &nozzles = print_cfg.nozzle_diameter.values;
    const int   filament = region.region().config().wall_filament.value;
    const size_t idx     = size_t(filament - 1);
    const double nd      = nozzles.empty() ? 0. : (filament >= 1 && idx < nozzles.size() ? nozzles[idx] : nozzles.front());
    const Polygons grown_lower = offset(lower_polygons, float(0.5 * scale_(nd)), ClipperLib::jtSquare, 0.);
    Polylines walls;
    region.perimeters.collect_polylines(walls);
    Polylines overhanging = diff_pl(walls, grown_lower);

    const Flow bf = region.bridging_flow(frInnerWall, thick_bridges);
    const float w = float(0.5 * double(std::max(coord_t(scale_(bf.width())), coord_t(scale_(bf.spacing())))) + scale_(0.001));
    Polygons bridges;
    for (Polyline &pl : overhanging) {
        if (!pl.is_straight())
            continue;
        pl.extend_start(double(fw));
        pl.extend_end(double(fw));
        if (on_lower_island(lower, pl.first_point()) && on_lower_island(lower, pl.last_point()))
            polygons_append(bridges, offset(pl, w, ClipperLib::jtSquare, 0., ClipperLib::etOpenButt));
    }
    bridges = union_(bridges);
    for (const Surface &s : region.fill_surfaces.surfaces)
        if (s.surface_type == SurfaceType::BottomBridge && s.bridge_angle >= 0)
            polygons_append(bridges, s.expolygon);
    return diff(bridges, offset(region.unsupported_bridge_edges, float(scale_(1.2)), ClipperLib::jtSquare, 0., ClipperLib::etOpenButt));
}

double nearest_vertex_distance(const Polygon &q, const Point &p)
{
    if (q.points.size() < 2)
        return q.points.empty() ? std::numeric_limits<double>::max() : (q.points.front() - p).cast<double>().norm();
    double best = std::numeric_limits<double>::max();
    for (const Point &v : q.points)
        best = std::min(best, (v - p).cast<double>().norm());
    return best;
}

struct OverhangCluster
{
    std::map<int, std::vector<ExPolygon *>> layer_overhangs;
    ExPolygons merged_overhangs;
    int    min_layer { 10000000 };
    int    max_layer { 0 };
    double offset { 0 };
    bool   is_cantilever { false };
    bool   is_sharp_tail { false };
    bool   is_small_overhang { false };

    OverhangCluster(ExPolygon *e, int layer, double offset_value) : offset(offset_value) { this->insert(e, layer); }

    void insert(ExPolygon *e, int layer)
    {
        layer_overhangs[layer].push_back(e);
        ExPolygons grown = offset > 1e-4 ? offset_ex(*e, float(offset), ClipperLib::jtMiter, 3.) : ExPolygons{ *e };
        if (!grown.empty())
            merged_overhangs = union_ex(merged_overhangs, to_polygons(grown));
        min_layer = std::min(min_layer, layer);
        max_layer = std::max(max_layer, layer);
    }
};

double resolved_line_width(const PrintObject &object)
{
    const auto &cfg     = object.config();
    const auto &nozzles = object.print()->config().nozzle_diameter.values;
    const int   filament = cfg.support_interface_filament.value;
    const size_t idx    = size_t(filament - 1);
    const double nd     = nozzles.empty() ? 0. : (filament >= 1 && idx < nozzles.size() ? nozzles[idx] : nozzles.front());
    return cfg.line_width.get_abs_value(nd);
}

} // namespace

SupportAnnotations::SupportAnnotations(const PrintObject &object, const std::vector<Polygons> &covered)
    : buildplate_covered(covered)
{
    if (const ModelObject *model_object = object.model_object()) {
        for (const auto &volume : model_object->volumes)
            if (!volume->support_facets.empty())
                throw SlicingError(I18N::translate("Painted support enforcers and blockers are not available yet. "
                                                   "Remove the support painting of this object to slice it."),
                                   size_t(object.id().id));
        enforcers_layers = object.slice_support_volumes(ModelVolumeType::SupportEnforcer);
        blockers_layers  = object.slice_support_volumes(ModelVolumeType::SupportBlocker);
    }
    for (Polygons &blockers : blockers_layers)
        if (!blockers.empty())
            blockers = union_(offset(blockers, float(scale_(0.1)), ClipperLib::jtMiter, 3.));
}

std::vector<ExPolygons> PrintObjectSupportMaterial::detect_overhangs(PrintObject &object, const SupportAnnotations &annotations) const
{
    const PrintObjectConfig &cfg   = *m_object_cfg;
    const Print             &print = *object.print();
    const size_t num_layers = object.layer_count();
    std::vector<ExPolygons> overhangs(num_layers);
    if (num_layers == 0)
        return overhangs;

    // A rerun on layers that were not sliced again starts from clean annotations.
    for (Layer *layer : object.layers()) {
        layer->sharp_tails.clear();
        layer->sharp_tails_height.clear();
        layer->cantilevers.clear();
    }

    const bool   support     = cfg.enable_support.value || cfg.enforce_support_layers.value != 0;
    const size_t range_end   = support ? num_layers : 1;
    const size_t range_begin = m_slicing_parameters.has_raft() ? 0 : 1;

    double angle = 0.;
    if (cfg.support_threshold_angle.value > 0)
        angle = std::min(double(cfg.support_threshold_angle.value + 1) * std::numbers::pi / 180., 1.5533430342749535);

    const double small_size = scale_(sharp_tail_size_mm);
    const double small_area = small_size * small_size;
    const auto  &covered    = annotations.buildplate_covered;
    const auto  &blockers   = annotations.blockers_layers;

    // Pass 1: each layer against the one below.
    auto detect_layer = [&](size_t i) {
        Layer &layer = *object.get_layer(i);
        Polygons overhang_polygons;
        double v_last = 0.;
        coord_t fw0 = 0;
        if (i == 0) {
            overhang_polygons = to_polygons(layer.sliced_polygons);
            for (const ExPolygon &island : layer.sliced_polygons) {
                const Point size = get_extents(island.contour).size();
                if (double(size.x()) <= small_size || double(size.y()) <= small_size) {
                    layer.sharp_tails.push_back(island);
                    layer.sharp_tails_height.push_back(float(layer.height));
                }
            }
        } else if (!layer.regions().empty()) {
            const Layer &lower = *object.get_layer(i - 1);
            const Polygons lower_polygons = to_polygons(lower.sliced_polygons);
            fw0 = coord_t(scale_(layer.regions().front()->flow(frOuterWall).width()));
            ExPolygons lower_thick;
            for (const ExPolygon &island : lower.sliced_polygons)
                if (!offset_ex(island, -0.5f * float(fw0), ClipperLib::jtMiter, 3.).empty())
                    lower_thick.push_back(island);

            for (const LayerRegion *region : layer.regions()) {
                const coord_t fw = coord_t(scale_(region->flow(frOuterWall).width()));
                double v;
                if (int(i) < cfg.enforce_support_layers.value)
                    v = 0.;
                else if (angle > 0.)
                    v = double(float(scale_(lower.height / std::tan(angle))));
                else
                    v = double(fw) - (cfg.support_threshold_overlap.percent ? double(fw) * cfg.support_threshold_overlap.value / 100.
                                                                           : scale_(cfg.support_threshold_overlap.value));
                v_last = v;
                const Polygons region_polygons = to_polygons(region->slices.surfaces);
                Polygons d;
                if (v == 0.) {
                    d = diff(region_polygons, lower_polygons);
                    if (!covered.empty())
                        d = diff(d, covered[i]);
                } else if (cfg.support_type.value == stNormalAuto) {
                    d = diff(region_polygons, offset(lower_polygons, float(v), ClipperLib::jtSquare, 0.));
                    if (!covered.empty() && !covered[i].empty())
                        d = diff(d, covered[i]);
                    if (!d.empty())
                        d = diff(intersection(offset(d, float(v), ClipperLib::jtSquare, 0.), region_polygons), lower_polygons);
                    for (const ExPolygon &e : region->raw_slices) {
                        if (offset_ex(e, -0.5f * float(fw), ClipperLib::jtMiter, 3.).empty() ||
                            overlaps(offset_ex(e, 0.5f * float(fw), ClipperLib::jtMiter, 3.), lower_thick) || e.area() >= small_area ||
                            offset_ex(e, -0.1f * float(fw), ClipperLib::jtMiter, 3.).empty())
                            continue;
                        layer.sharp_tails.push_back(e);
                        layer.sharp_tails_height.push_back(float(layer.height));
                        polygons_append(d, to_polygons(offset_ex(diff_ex(e, lower_thick), 0.05f * float(fw), ClipperLib::jtMiter, 3.)));
                    }
                }
                if (d.empty())
                    continue;
                if (!blockers.empty() && !blockers[i].empty()) {
                    d = diff(d, blockers[i]);
                    subtract_from_sharp_tails(layer, blockers[i]);
                }
                if (cfg.bridge_no_support.value)
                    d = diff(d, bridge_areas(*m_print_cfg, cfg.thick_bridges.value, *region, lower, lower_polygons, fw),
                             ApplySafetyOffset::On);
                if (!d.empty() && !offset(d, -0.1f * float(fw), ClipperLib::jtMiter, 3.).empty()) {
                    if (cfg.support_expansion.value != 0.)
                        d = offset(d, float(scale_(cfg.support_expansion.value)), ClipperLib::jtSquare, 0.);
                    polygons_append(overhang_polygons, std::move(d));
                }
            }
        }

        ExPolygons layer_overhangs = union_ex(overhang_polygons);
        if (i > 0 && !layer_overhangs.empty()) {
            const Layer &lower = *object.get_layer(i - 1);
            const double m = scale_(0.1) + std::max(v_last, double(fw0));
            const ExPolygons lower_grown = offset_ex(lower.sliced_polygons, float(m), ClipperLib::jtMiter, 3.);
            for (const ExPolygon &h : layer_overhangs) {
                const Polygons supported = to_polygons(intersection_ex(h, lower_grown));
                if (supported.empty())
                    continue;
                double reach = 0.;
                for (const Point &p : h.contour.points) {
                    double nearest = std::numeric_limits<double>::max();
                    for (const Polygon &q : supported)
                        nearest = std::min(nearest, nearest_vertex_distance(q, p));
                    reach = std::max(reach, nearest);
                }
                if (reach > scale_(3.))
                    layer.cantilevers.push_back(h);
            }
        }
        overhangs[i] = std::move(layer_overhangs);
    };

    if (range_begin < range_end)
        parallel_for_chunks(range_begin, range_end, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                if (print.canceled())
                    return;
                detect_layer(i);
            }
        });
    if (print.canceled())
        return {};

    // Pass 2: sharp tails carried upwards.
    const coord_t w = coord_t(scale_(resolved_line_width(object)));
    if (cfg.support_type.value == stNormalAuto || cfg.support_type.value == stTreeAuto) {
        for (size_t i = range_begin; i < range_end; ++i) {
            if (print.canceled())
                return {};
            if (i == 0)
                continue;
            Layer &layer = *object.get_layer(i);
            const Layer &lower = *object.get_layer(i - 1);
            for (const ExPolygon &island : layer.sliced_polygons) {
                const ExPolygons inter = intersection_ex(island, lower.sharp_tails);
                if (inter.empty())
                    continue;
                const Point inter_size = get_extents(inter).size();
                if (double(inter_size.x()) > small_size && double(inter_size.y()) > small_size)
                    continue;
                float acc = float(layer.height);
                for (size_t k = 0; k < lower.sharp_tails.size(); ++k)
                    if (overlaps(ExPolygons{ island }, lower.sharp_tails[k])) {
                        acc += k < lower.sharp_tails_height.size() ? lower.sharp_tails_height[k] : 0.f;
                        break;
                    }
                if (acc > 16.f)
                    continue;
                const ExPolygons rest = diff_ex(island, lower.sharp_tails);
                const BoundingBox rest_box = get_extents(rest);
                const BoundingBox tails_box = get_extents(lower.sharp_tails);
                const Point rest_size  = rest_box.defined ? rest_box.size() : Point(0, 0);
                const Point tails_size = tails_box.defined ? tails_box.size() : Point(0, 0);
                const coord_t limit = coord_t(std::lround(scale_(5.)));
                bool is_tail = true;
                if (rest_size.x() - tails_size.x() > limit && rest_size.y() - tails_size.y() > limit)
                    is_tail = false;
                else if (!offset_ex(rest, -5.f * float(w), ClipperLib::jtMiter, 3.).empty())
                    is_tail = false;
                if (!is_tail)
                    continue;
                layer.sharp_tails.push_back(island);
                layer.sharp_tails_height.push_back(acc);
                ExPolygons overhang = diff_ex(island, lower.sliced_polygons);
                if (!blockers.empty() && !blockers[i].empty())
                    overhang = diff_ex(overhang, blockers[i]);
                expolygons_append(overhangs[i], std::move(overhang));
            }
        }
    }

    // Pass 3: small isolated overhangs go.
    if (cfg.support_remove_small_overhang.value) {
        std::vector<OverhangCluster> clusters;
        for (size_t j = range_begin; j < range_end; ++j) {
            const Layer &layer = *object.get_layer(j);
            for (ExPolygon &e : overhangs[j]) {
                OverhangCluster *target = nullptr;
                if (j >= 1) {
                    for (OverhangCluster &c : clusters) {
                        if (int(j) < c.min_layer - 1 || int(j) > c.max_layer + 1)
                            continue;
                        if (overlaps(c.merged_overhangs, offset_ex(e, float(c.offset), ClipperLib::jtMiter, 3.))) {
                            target = &c;
                            break;
                        }
                    }
                }
                if (target)
                    target->insert(&e, int(j));
                else
                    target = &clusters.emplace_back(&e, int(j), double(w));
                if (overlaps(layer.cantilevers, e))
                    target->is_cantilever = true;
            }
        }
        for (OverhangCluster &c : clusters) {
            for (int l = c.min_layer; l <= c.max_layer && !c.is_sharp_tail; ++l)
                if (overlaps(object.get_layer(size_t(l))->sharp_tails, c.merged_overhangs))
                    c.is_sharp_tail = true;
            if (c.is_sharp_tail || c.is_cantilever)
                continue;
            const BoundingBox box = get_extents(offset_ex(c.merged_overhangs, -float(w), ClipperLib::jtMiter, 3.));
            c.is_small_overhang = !box.defined || box.size().x() < 2 * w || box.size().y() < 2 * w;
            if (c.is_small_overhang)
                for (auto &[layer_idx, members] : c.layer_overhangs)
                    for (ExPolygon *e : members) {
                        e->contour.points.clear();
                        e->holes.clear();
                    }
        }
    }
    if (print.canceled())
        return {};
    return overhangs;
}

} // namespace Kerfa
