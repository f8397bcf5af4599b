// Internal solid surfaces that would be printed straight onto sparse infill
// become internal bridges, laid across the sparse lines below and anchored at
// both ends; optionally a second bridge layer crosses the first.

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <boost/log/trivial.hpp>

#include "core/config/PrintConfig.hpp"
#include "core/fill/FillAdaptive.hpp"
#include "core/fill/FillLightning.hpp"
#include "core/fill/LayerFill.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/BridgeOverInfill.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintObjectInfillData.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/utils/Log.hpp"

namespace Kerfa {

namespace {

struct CandidateSurface
{
    const Surface *source_surface;
    int layer_idx;
    Polygons bridge_polygons;
    const LayerRegion *layer_region;
    double bridge_angle;
};

using CandidatesByLayer = std::map<size_t, std::vector<CandidateSurface>>;

void delete_octree(FillAdaptive::Octree *octree) { FillAdaptive::OctreeDeleter {}(octree); }
void delete_generator(FillLightning::Generator *generator) { FillLightning::GeneratorDeleter {}(generator); }

coord_t scaled_spacing(const Flow &flow) { return coord_t(double(flow.spacing()) / SCALING_FACTOR); }

Polygons surface_polygons(const SurfacesPtr &surfaces)
{
    Polygons out;
    for (const Surface *s : surfaces)
        polygons_append(out, to_polygons(s->expolygon));
    return out;
}

double polygons_area(const Polygons &polys)
{
    double a = 0.;
    for (const Polygon &p : polys)
        a += p.area();
    return a;
}

// Stage 1: internal solid surfaces of layer i resting on sparse infill.
std::vector<CandidateSurface> detect_candidates(const PrintObject &object, size_t i)
{
    std::vector<CandidateSurface> out;
    const Layer *layer = object.get_layer(i);
    if (layer->lower_layer == nullptr || layer->regions().empty())
        return out;
    const coord_t S = scaled_spacing(layer->regions().front()->flow(frInternalSolidInfill));
    const double Sd = double(S);

    Polygons lower_area, lower_solid;
    for (const LayerRegion *region : layer->lower_layer->regions()) {
        polygons_append(lower_area, to_polygons(region->fill_expolygons));
        const bool dense = region->region().config().sparse_infill_density.value == 100.;
        for (const Surface &surface : region->fill_surfaces.surfaces)
            if (surface.surface_type != SurfaceType::Internal || dense)
                polygons_append(lower_solid, to_polygons(surface.expolygon));
    }
    lower_area = closing(lower_area, 100.f, 100.f);
    const InternalBridgeFilter filter = object.config().dont_filter_internal_bridges.value;
    const double k = filter == ibfDisabled ? 3. : 1.;
    lower_solid = offset(offset(lower_solid, -float(S)), float((k + 1.) * Sd));
    lower_area = offset(lower_area, -float(k * Sd));
    const Polygons unsupported = diff(lower_area, lower_solid);

    for (const LayerRegion *region : layer->regions())
        for (const Surface *s : region->fill_surfaces.filter_by_type(SurfaceType::InternalSolid)) {
            const Polygons P = to_polygons(s->expolygon);
            const Polygons I = intersection(P, unsupported);
            Polygons area;
            if (filter == ibfNoFilter) {
                area = offset(I, float(4. * Sd));
            } else {
                if (I.empty())
                    continue;
                const double aI = polygons_area(I), aP = polygons_area(P);
                if (aI < aP - 0.0001 && aI <= 9. * Sd * Sd)
                    continue;
                Polygons G = intersection(P, offset(I, float(4. * Sd)));
                const Polygons leftover = diff(P, offset(G, float(Sd)));
                for (const Polygon &q : leftover) {
                    const double a = q.area();
                    if (a > Sd * Sd && a < 12000000. * Sd)
                        G.push_back(q);
                }
                G = closing(G, 100.f, 100.f);
                area = intersection(G, s->expolygon);
            }
            out.push_back(CandidateSurface { s, int(i), std::move(area), region, 0. });
        }
    return out;
}

BoundingBox extents(const Polygons &polys) { return get_extents(polys); }

// Stage 5 for one cluster: final bridge areas and directions, lowest layer first.
void expand_cluster(const PrintObject &object, CandidatesByLayer &candidates_by_layer,
                    const std::vector<size_t> &cluster, const std::map<size_t, Polylines> &anchor_lines_by_layer)
{
    const float factor = 0.9f;
    for (size_t pos = 0; pos < cluster.size(); ++pos) {
        const size_t L = cluster[pos];
        std::vector<CandidateSurface> &candidates = candidates_by_layer.at(L);
        const Layer *layer = object.get_layer(L);

        std::stable_sort(candidates.begin(), candidates.end(), [](const CandidateSurface &a, const CandidateSurface &b) {
            const BoundingBox ba = extents(a.bridge_polygons), bb = extents(b.bridge_polygons);
            return ba.min.x() < bb.min.x() || (ba.min.x() == bb.min.x() && ba.min.y() < bb.min.y());
        });
        if (candidates.size() >= 3) {
            const Vec2d Q = extents(candidates.front().bridge_polygons).max.cast<double>();
            std::stable_sort(candidates.begin() + 1, candidates.end(),
                             [&Q](const CandidateSurface &a, const CandidateSurface &b) {
                                 return (extents(a.bridge_polygons).min.cast<double>() - Q).squaredNorm() <
                                        (extents(b.bridge_polygons).min.cast<double>() - Q).squaredNorm();
                             });
        }
        if (candidates.empty())
            continue;

        const Flow layer_flow = candidates.front().layer_region->bridging_flow(frInternalSolidInfill, true);
        const coord_t s = scaled_spacing(layer_flow);
        const double h = layer_flow.height();

        Polygons sparse_support;
        if (L > 0) {
            const double g = double(float(float(h) * factor) * factor);
            ExPolygons sparse, solid;
            for (size_t j = L; j-- > 0;) {
                const Layer *lower = object.get_layer(j);
                if (j != L - 1 && lower->print_z < layer->print_z - g - 0.0001)
                    break;
                for (const LayerRegion *region : lower->regions()) {
                    const bool sparse_region = region->region().config().sparse_infill_density.value < 100.;
                    for (const Surface &surface : region->fill_surfaces.surfaces)
                        if (surface.surface_type == SurfaceType::InternalVoid ||
                            (surface.surface_type == SurfaceType::Internal && sparse_region))
                            sparse.push_back(surface.expolygon);
                        else
                            solid.push_back(surface.expolygon);
                }
            }
            sparse = offset2_ex(union_ex(sparse), 100.f, -100.f);
            solid = offset2_ex(union_ex(solid), 100.f, -100.f);
            sparse_support = diff(sparse, solid);
        }
        if (pos > 0) {
            Polygons placed;
            for (size_t p = pos; p-- > 0;) {
                const size_t M = cluster[p];
                if (object.get_layer(M)->print_z < layer->print_z - double(float(h) * factor) - 0.0001)
                    break;
                for (const CandidateSurface &c : candidates_by_layer.at(M))
                    polygons_append(placed, c.bridge_polygons);
            }
            sparse_support = diff(sparse_support, placed);
        }
        sparse_support = offset(sparse_support, float(1.5 * double(s)));

        Polygons top_area, internal_area, fill_area, lightning_area;
        for (const LayerRegion *region : layer->regions()) {
            polygons_append(top_area, surface_polygons(region->fill_surfaces.filter_by_types({ SurfaceType::Top })));
            polygons_append(internal_area, surface_polygons(region->fill_surfaces.filter_by_types(
                                               { SurfaceType::Internal, SurfaceType::InternalSolid })));
            polygons_append(fill_area, to_polygons(region->fill_expolygons));
            if (region->region().config().sparse_infill_pattern.value == ipLightning)
                polygons_append(lightning_area,
                                surface_polygons(region->fill_surfaces.filter_by_type(SurfaceType::Internal)));
        }
        fill_area = closing(fill_area, 100.f, 100.f);
        internal_area = closing(internal_area, 100.f, 100.f);
        internal_area = intersection(internal_area, sparse_support);
        Polylines lines_below;
        if (auto it = anchor_lines_by_layer.find(L - 1); L > 0 && it != anchor_lines_by_layer.end())
            lines_below = intersection_pl(it->second, offset(internal_area, -float(s)));
        const Polygons core = offset(sparse_support, -float(4.5 * double(s)));

        std::vector<CandidateSurface> expanded;
        for (const CandidateSurface &candidate : candidates) {
            const Flow flow = candidate.layer_region->bridging_flow(frInternalSolidInfill, true);
            const coord_t sc = scaled_spacing(flow);
            const PrintRegionConfig &config = candidate.layer_region->region().config();
            Polygons grown = intersection(offset(candidate.bridge_polygons, float(sc)), sparse_support);
            grown.erase(std::remove_if(grown.begin(), grown.end(),
                                       [&core](const Polygon &p) { return intersection(Polygons { p }, core).empty(); }),
                        grown.end());
            const Polygons reach = union_(grown, internal_area);
            if (grown.empty())
                continue;
            Polylines anchors = to_polylines(offset(fill_area, float(1.3 * double(sc))));
            Polylines reach_lines = to_polylines(offset(reach, float(0.3 * double(sc))));
            anchors.insert(anchors.end(), reach_lines.begin(), reach_lines.end());

            double angle = lines_below.empty()
                               ? estimate_bridge_direction(grown, to_lines(anchors), ipLine, 0.)
                               : estimate_bridge_direction(grown, to_lines(lines_below),
                                                           config.sparse_infill_pattern.value,
                                                           config.infill_direction.value);
            if (config.internal_bridge_angle.value > 0)
                angle = (config.internal_bridge_angle.value * M_PI) / 180.;
            anchors.insert(anchors.end(), lines_below.begin(), lines_below.end());
            if (!lightning_area.empty() && !intersection(lightning_area, grown).empty())
                anchors = intersection_pl(anchors, offset(grown, float(10. / SCALING_FACTOR)));
            const Lines anchor_lines = to_lines(anchors);
            Polygons bridge = build_anchored_bridge_area(grown, anchor_lines, flow, angle);
            const Polygons near = offset(bridge, float(3. * double(sc)));
            for (const CandidateSurface &placed : expanded)
                if (!intersection(placed.bridge_polygons, near).empty()) {
                    angle = placed.bridge_angle;
                    bridge = build_anchored_bridge_area(grown, anchor_lines, flow, angle);
                    break;
                }
            bridge = opening(bridge, float(0.75 * double(sc)), float(0.75 * double(sc)));
            bridge = closing(bridge, float(sc), float(sc));
            bridge = intersection(bridge, reach);
            bridge = intersection(bridge, fill_area);
            bridge = diff(bridge, top_area);
            internal_area = diff(internal_area, bridge);
            expanded.push_back(CandidateSurface { candidate.source_surface, candidate.layer_idx, std::move(bridge),
                                                  candidate.layer_region, angle });
        }
        candidates = std::move(expanded);
    }
}

// Stage 6 for layer L: the bridges become surfaces and are cut out of the others.
void apply_bridges(Layer &layer, size_t L, const CandidatesByLayer &candidates_by_layer)
{
    const auto here = candidates_by_layer.find(L);
    const auto above = candidates_by_layer.find(L + 1);
    if (here == candidates_by_layer.end() && above == candidates_by_layer.end())
        return;
    Polygons new_bridges;
    if (here != candidates_by_layer.end())
        for (const CandidateSurface &c : here->second)
            polygons_append(new_bridges, c.bridge_polygons);
    Polygons rim_above;
    if (above != candidates_by_layer.end())
        for (const CandidateSurface &c : above->second) {
            const coord_t Sc = scaled_spacing(c.layer_region->flow(frInternalSolidInfill));
            polygons_append(rim_above, diff(c.bridge_polygons, offset(c.bridge_polygons, -float(Sc))));
        }

    for (LayerRegion *region : layer.regions()) {
        const coord_t Sr = scaled_spacing(region->flow(frInternalSolidInfill));
        Polygons all;
        for (const Surface &s : region->fill_surfaces.surfaces)
            polygons_append(all, to_polygons(s.expolygon));
        const Polygons region_area = to_polygons(offset_ex(all, 10.f));
        const Polygons wall_band = diff(region_area, offset(region_area, -float(Sr)));
        const ExPolygons anchor_area = intersection_ex(rim_above, wall_band);

        ExPolygons internal;
        for (const Surface *s : region->fill_surfaces.filter_by_type(SurfaceType::Internal))
            internal.push_back(s->expolygon);
        const ExPolygons new_sparse = diff_ex(diff_ex(internal, new_bridges), anchor_area);

        const SurfacesPtr solid = region->fill_surfaces.filter_by_type(SurfaceType::InternalSolid);
        Surfaces bridges;
        if (here != candidates_by_layer.end())
            for (const CandidateSurface &c : here->second) {
                if (std::find(solid.begin(), solid.end(), c.source_surface) == solid.end())
                    continue;
                for (ExPolygon &piece : union_ex(c.bridge_polygons, ClipperLib::pftNonZero)) {
                    Surface bridge(*c.source_surface, std::move(piece));
                    bridge.surface_type = SurfaceType::InternalBridge;
                    bridge.bridge_angle = c.bridge_angle;
                    bridges.push_back(std::move(bridge));
                }
            }
        ExPolygons solid_area;
        for (const Surface *s : solid)
            solid_area.push_back(s->expolygon);
        solid_area.insert(solid_area.end(), anchor_area.begin(), anchor_area.end());
        const ExPolygons new_solid = offset_ex(diff_ex(solid_area, new_bridges), 10.f);

        Surfaces rebuilt;
        for (const ExPolygon &e : new_sparse)
            rebuilt.emplace_back(SurfaceType::Internal, e);
        for (Surface &b : bridges)
            rebuilt.push_back(std::move(b));
        for (const ExPolygon &e : new_solid)
            rebuilt.emplace_back(SurfaceType::InternalSolid, e);
        region->fill_surfaces.remove_types({ SurfaceType::InternalSolid, SurfaceType::Internal });
        region->fill_surfaces.surfaces.insert(region->fill_surfaces.surfaces.end(),
                                              std::make_move_iterator(rebuilt.begin()),
                                              std::make_move_iterator(rebuilt.end()));
    }
}

// What stage 7 reads of layer i, taken before any layer is rewritten.
struct ExtraBridgeSource
{
    coord_t width { 0 };
    ExPolygons grown;
    double angle { 0. };
};

ExtraBridgeSource extra_bridge_source(const Layer &layer)
{
    ExtraBridgeSource src;
    if (layer.regions().empty())
        return src;
    src.width = coord_t(double(layer.regions().front()->flow(frInternalSolidInfill).width()) / SCALING_FACTOR);
    ExPolygons bridges;
    bool any = false;
    for (const LayerRegion *region : layer.regions())
        for (const Surface &s : region->fill_surfaces.surfaces)
            if (s.surface_type == SurfaceType::InternalBridge) {
                bridges.push_back(s.expolygon);
                src.angle = s.bridge_angle;
                any = true;
            }
    if (!any)
        return src;
    bridges = offset_ex(offset_ex(bridges, -float(src.width)), float(src.width));
    if (!bridges.empty())
        src.grown = offset_ex(bridges, 10.f);
    return src;
}

void add_extra_bridge_layer(Layer &upper, const ExtraBridgeSource &src)
{
    if (src.grown.empty() || upper.regions().empty())
        return;
    const double angle = src.angle + 1.5707963267948966;
    const float W = float(src.width);
    for (LayerRegion *region : upper.regions()) {
        Surfaces keep, extra;
        for (const Surface &s : region->fill_surfaces.surfaces)
            if (s.surface_type != SurfaceType::Internal && s.surface_type != SurfaceType::InternalSolid)
                keep.push_back(s);
        for (const Surface *s : region->fill_surfaces.filter_by_types({ SurfaceType::Internal, SurfaceType::InternalSolid })) {
            const ExPolygons overlap = offset_ex(
                offset_ex(intersection_ex(ExPolygons { s->expolygon }, src.grown, ApplySafetyOffset::On), -W), W);
            if (overlap.empty()) {
                keep.push_back(*s);
                continue;
            }
            for (const ExPolygon &e : overlap) {
                Surface piece(*s, e);
                piece.surface_type = SurfaceType::InternalBridgeExtra;
                piece.bridge_angle = angle;
                extra.push_back(std::move(piece));
            }
            const ExPolygons rest =
                offset_ex(offset_ex(diff_ex(ExPolygons { s->expolygon }, src.grown, ApplySafetyOffset::On), -W), W);
            if (!rest.empty())
                for (const ExPolygon &e : offset_ex(rest, 10.f))
                    extra.emplace_back(*s, e);
        }
        keep.insert(keep.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
        region->fill_surfaces.surfaces = std::move(keep);
    }
}

} // namespace

void PrintObject::bridge_over_infill()
{
    BOOST_LOG_TRIVIAL(info) << "Bridge over infill - Start" << log_memory_info();
    const size_t N = m_layers.size();

    bool lightning = false;
    for (const PrintRegion *region : m_all_regions)
        lightning |= region->config().sparse_infill_pattern.value == ipLightning;

    // Stage 1.
    std::vector<std::vector<CandidateSurface>> per_layer(N);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, N, 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t i = range.begin(); i < range.end(); ++i)
            per_layer[i] = detect_candidates(*this, i);
    });
    CandidatesByLayer candidates_by_layer;
    for (size_t i = 0; i < N; ++i)
        if (!per_layer[i].empty())
            candidates_by_layer[i] = std::move(per_layer[i]);
    per_layer.clear();

    // Stage 2: the lightning trees grow under the widened solid areas; the
    // surfaces are restored once the generator is built.
    if (lightning) {
        std::vector<std::map<size_t, SurfaceCollection>> saved(N);
        std::vector<char> widen(N, 0);
        for (size_t i = 0; i < N; ++i) {
            if (!candidates_by_layer.count(i) || m_layers[i]->lower_layer == nullptr)
                continue;
            for (const LayerRegion *region : m_layers[i]->lower_layer->regions())
                if (region->region().config().sparse_infill_pattern.value == ipLightning &&
                    region->fill_surfaces.has(SurfaceType::Internal))
                    widen[i] = 1;
        }
        tbb::parallel_for(tbb::blocked_range<size_t>(0, N, 1), [&](const tbb::blocked_range<size_t> &range) {
            for (size_t i = range.begin(); i < range.end(); ++i) {
                if (!widen[i])
                    continue;
                Layer *layer = m_layers[i];
                // The original storage waits aside, so candidates keep pointing into it.
                for (size_t r = 0; r < layer->regions().size(); ++r) {
                    LayerRegion *region = layer->regions()[r];
                    SurfaceCollection &aside = saved[i][r];
                    aside = std::move(region->fill_surfaces);
                    region->fill_surfaces = aside;
                }
                for (LayerRegion *region : layer->regions()) {
                    ExPolygons sparse, solid;
                    for (const Surface *s : region->fill_surfaces.filter_by_type(SurfaceType::Internal))
                        sparse.push_back(s->expolygon);
                    for (const Surface *s : region->fill_surfaces.filter_by_type(SurfaceType::InternalSolid))
                        solid.push_back(s->expolygon);
                    if (sparse.empty())
                        break;
                    for (const CandidateSurface &c : candidates_by_layer.at(i))
                        if (c.layer_region == region)
                            expolygons_append(solid, intersection_ex(sparse, offset(c.bridge_polygons, 3000000.f)));
                    solid = offset_ex(solid, 10.f);
                    sparse = diff_ex(sparse, solid);
                    region->fill_surfaces.remove_types({ SurfaceType::InternalSolid, SurfaceType::Internal });
                    for (ExPolygon &e : solid)
                        region->fill_surfaces.surfaces.emplace_back(SurfaceType::InternalSolid, std::move(e));
                    for (ExPolygon &e : sparse)
                        region->fill_surfaces.surfaces.emplace_back(SurfaceType::Internal, std::move(e));
                }
            }
        });
        m_lightning_generator = OwnedByDeleter<FillLightning::Generator>(
            prepare_lightning_infill_data(*this).release(), &delete_generator);
        for (size_t i = 0; i < N; ++i)
            for (auto &[r, collection] : saved[i])
                m_layers[i]->regions()[r]->fill_surfaces = std::move(collection);
    } else {
        m_lightning_generator.reset();
    }

    // The octrees refine under every candidate surface.
    std::vector<std::pair<const Surface *, float>> bridge_surfaces;
    for (auto &[idx, candidates] : candidates_by_layer)
        for (const CandidateSurface &c : candidates)
            bridge_surfaces.emplace_back(c.source_surface,
                                         float(c.layer_region->layer()->print_z - c.layer_region->layer()->height));
    auto octrees = prepare_adaptive_infill_data(*this, bridge_surfaces);
    m_fill_octrees.first = OwnedByDeleter<FillAdaptive::Octree>(octrees.first.release(), &delete_octree);
    m_fill_octrees.second = OwnedByDeleter<FillAdaptive::Octree>(octrees.second.release(), &delete_octree);

    // Stage 3: the sparse lines each candidate layer is anchored to.
    std::map<size_t, Polylines> anchor_lines_by_layer;
    std::vector<size_t> below_layers;
    for (const auto &entry : candidates_by_layer)
        if (entry.first > 0) {
            anchor_lines_by_layer[entry.first - 1];
            below_layers.push_back(entry.first - 1);
        }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, below_layers.size(), 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t k = range.begin(); k < range.end(); ++k) {
            const size_t m = below_layers[k];
            anchor_lines_by_layer.at(m) = generate_sparse_infill_polylines_for_anchoring(
                *m_layers[m], m_fill_octrees.first.get(), m_fill_octrees.second.get(), m_lightning_generator.get());
        }
    });

    // Stage 4 and clustering: layers whose bridges shape each other are handled in order.
    std::map<size_t, Polygons> cover;
    for (const auto &[L, candidates] : candidates_by_layer) {
        Polygons &c = cover[L];
        for (const CandidateSurface &cand : candidates) {
            BoundingBox box = get_extents(cand.bridge_polygons);
            if (!box.defined)
                continue;
            box.offset(7000000);
            c = union_(c, Polygons { box.polygon() });
        }
    }
    std::vector<std::vector<size_t>> clusters;
    for (const auto &[L, candidates] : candidates_by_layer) {
        if (clusters.empty()) {
            clusters.push_back({ L });
            continue;
        }
        const size_t P = clusters.back().back();
        const double h = m_layers[L]->regions().front()->bridging_flow(frInternalSolidInfill, true).height();
        const double threshold = m_layers[L]->print_z + double(float(h) * -0.9f) - 0.0001;
        if (m_layers[P]->print_z < threshold || intersection(cover[P], cover[L]).empty())
            clusters.push_back({ L });
        else
            clusters.back().push_back(L);
    }
    cover.clear();

    // Stage 5.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, clusters.size(), 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t c = range.begin(); c < range.end(); ++c)
            expand_cluster(*this, candidates_by_layer, clusters[c], anchor_lines_by_layer);
    });
    BOOST_LOG_TRIVIAL(info) << "Bridge over infill - Directions and expanded surfaces computed" << log_memory_info();

    // Stage 6.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, N, 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t L = range.begin(); L < range.end(); ++L)
            apply_bridges(*m_layers[L], L, candidates_by_layer);
    });

    // Stage 7.
    const EnableExtraBridgeLayer extra = m_config.enable_extra_bridge_layer.value;
    if ((extra == eblInternalBridgeOnly || extra == eblApplyToAll) && N >= 2) {
        std::vector<ExtraBridgeSource> sources(N - 1);
        tbb::parallel_for(tbb::blocked_range<size_t>(0, N - 1, 1), [&](const tbb::blocked_range<size_t> &range) {
            for (size_t i = range.begin(); i < range.end(); ++i)
                sources[i] = extra_bridge_source(*m_layers[i]);
        });
        tbb::parallel_for(tbb::blocked_range<size_t>(0, N - 1, 1), [&](const tbb::blocked_range<size_t> &range) {
            for (size_t i = range.begin(); i < range.end(); ++i)
                add_extra_bridge_layer(*m_layers[i + 1], sources[i]);
        });
        for (Layer *layer : m_layers)
            for (LayerRegion *region : layer->regions())
                for (Surface &s : region->fill_surfaces.surfaces)
                    if (s.surface_type == SurfaceType::InternalBridgeExtra)
                        s.surface_type = SurfaceType::InternalBridge;
    }
    BOOST_LOG_TRIVIAL(info) << "Bridge over infill - End" << log_memory_info();
}

} // namespace Kerfa
