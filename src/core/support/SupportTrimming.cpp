// Keeping support out of the object (grown by the gaps, and around thick
// bridges) and top contacts out of the bottom contacts at the same height.

#include "core/support/SupportMaterial.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>

#include <cmath>

namespace Kerfa {

void SupportMaterialInternal::collect_bridging_perimeter_areas(const ExtrusionLoop &loop, float expansion, Polygons &out)
{
    for (const ExtrusionPath &path : loop.paths) {
        if (path.role() != ExtrusionRole::OverhangWall || path.polyline.points.empty())
            continue;
        const float w = expansion + 0.5f * float(scale_(path.width));
        const Points &pts = path.polyline.points;
        if (pts.size() > 2 && pts.front() == pts.back()) {
            Polygon polygon(Points(pts.begin(), pts.end() - 1));
            if (polygon.area() < 0)
                polygon.reverse();
            polygons_append(out, offset(polygon, w, ClipperLib::jtSquare, 0.));
            Polygons holes = offset(polygon, -w, ClipperLib::jtSquare, 0.);
            for (Polygon &hole : holes)
                hole.reverse();
            polygons_append(out, std::move(holes));
        } else if (pts.size() >= 2) {
            polygons_append(out, offset(path.polyline, w, ClipperLib::jtSquare, 0., ClipperLib::etOpenButt));
        }
    }
}

namespace {

void collect_overhang_walls(const ExtrusionEntityCollection &perimeters, float expansion, Polygons &out)
{
    for (const ExtrusionEntity *e : perimeters.entities) {
        if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(e))
            SupportMaterialInternal::collect_bridging_perimeter_areas(*loop, expansion, out);
        else if (const auto *collection = dynamic_cast<const ExtrusionEntityCollection *>(e))
            for (const ExtrusionEntity *inner : collection->entities)
                if (const auto *inner_loop = dynamic_cast<const ExtrusionLoop *>(inner))
                    SupportMaterialInternal::collect_bridging_perimeter_areas(*inner_loop, expansion, out);
    }
}

} // namespace

void PrintObjectSupportMaterial::trim_support_layers_by_object(const PrintObject &object, SupportGeneratorLayersPtr &support_layers,
                                                               double gap_extra_below, double gap_extra_above, double gap_xy) const
{
    SupportGeneratorLayersPtr selected;
    for (SupportGeneratorLayer *layer : support_layers)
        if (!layer->polygons.empty() && layer->print_z >= m_slicing_parameters.raft_contact_top + SUPPORT_EPSILON)
            selected.push_back(layer);
    const float g = float(gap_xy / SCALING_FACTOR);
    const float s = float(0.2f / SCALING_FACTOR);
    const bool bridges = !m_slicing_parameters.soluble_support_interface && m_object_cfg->thick_bridges.value;
    const size_t num = object.layer_count();

    BOOST_LOG_TRIVIAL(debug) << "PrintObjectSupportMaterial::trim_support_layers_by_object() in parallel - start";
    parallel_for_chunks(size_t(0), selected.size(), [&](size_t begin, size_t end) {
        for (size_t idx = begin; idx < end; ++idx) {
            SupportGeneratorLayer &layer = *selected[idx];
            Polygons trimming;
            const double from = layer.print_z - layer.height - gap_extra_above + SUPPORT_EPSILON;
            size_t k = 0;
            while (k < num && object.get_layer(k)->print_z < from)
                ++k;
            for (; k < num; ++k) {
                const Layer &o = *object.get_layer(k);
                const double ot = o.print_z, ob = ot - o.height;
                if (ob > layer.print_z + gap_extra_below - SUPPORT_EPSILON)
                    break;
                const bool overlap = std::abs(layer.print_z - ot) < SUPPORT_EPSILON || (layer.print_z < ot && ob < layer.print_z) ||
                                     (layer.print_z > ot && ot - SUPPORT_EPSILON > layer.bottom_z);
                for (const ExPolygon &island : o.sliced_polygons) {
                    const float gap = overlap && !overlaps(o.sharp_tails, island) ? g : s;
                    polygons_append(trimming, offset(island, gap, ClipperLib::jtSquare, 0.));
                }
            }
            if (bridges) {
                bool done = false;
                for (; k < num && !done; ++k) {
                    const Layer &o = *object.get_layer(k);
                    if (o.regions().empty())
                        break;
                    const double ot = o.print_z;
                    bool some_passed = false;
                    for (const LayerRegion *region : o.regions()) {
                        const double bh = region->region().bridging_height_avg(*m_print_cfg);
                        if (ot - bh > layer.print_z + gap_extra_below - SUPPORT_EPSILON) {
                            done = !some_passed;
                            break;
                        }
                        const double bh2 = bh > SUPPORT_EPSILON ? bh : o.height;
                        const bool near = std::abs(layer.print_z - ot) < SUPPORT_EPSILON ||
                                          (layer.print_z < ot && ot - bh2 < layer.print_z) ||
                                          (layer.print_z > ot && ot - SUPPORT_EPSILON > layer.bottom_z);
                        const float gap = near ? g : s;
                        polygons_append(trimming, offset(region->fill_surfaces.filter_by_type(SurfaceType::BottomBridge), gap,
                                                         ClipperLib::jtSquare, 0.));
                        if (region->region().config().detect_overhang_wall.value)
                            collect_overhang_walls(region->perimeters, g, trimming);
                        some_passed = true;
                    }
                    if (done)
                        break;
                }
            }
            layer.polygons = diff(layer.polygons, trimming);
        }
    });
    BOOST_LOG_TRIVIAL(debug) << "PrintObjectSupportMaterial::trim_support_layers_by_object() in parallel - end";
}

void PrintObjectSupportMaterial::trim_top_contacts_by_bottom_contacts(const PrintObject &, const SupportGeneratorLayersPtr &bottom_contacts,
                                                                      SupportGeneratorLayersPtr &top_contacts) const
{
    if (top_contacts.empty() || bottom_contacts.empty())
        return;
    parallel_for_chunks(size_t(0), top_contacts.size(), [&](size_t begin, size_t end) {
        for (size_t idx = end; idx-- > begin;) {
            SupportGeneratorLayer &top = *top_contacts[idx];
            int j = -1;
            for (size_t i = bottom_contacts.size(); i-- > 0;)
                if (top.bottom_z >= bottom_contacts[i]->print_z - bottom_contacts[i]->height - SUPPORT_EPSILON) {
                    j = int(i);
                    break;
                }
            for (; j >= 0; --j) {
                const SupportGeneratorLayer &bottom = *bottom_contacts[size_t(j)];
                if (top.print_z >= bottom.print_z + SUPPORT_EPSILON)
                    break;
                top.polygons = diff(top.polygons, bottom.polygons);
            }
        }
    });
}

} // namespace Kerfa
