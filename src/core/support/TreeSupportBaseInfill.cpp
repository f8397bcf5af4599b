// Preparing the infill of tree-support base areas once every layer is drawn:
// lightning trees grown through the base areas, or, for hollow bases, the
// holes of each layer carried down into the layer below so that they form
// continuous shafts instead of ending on a closed floor.

#include "core/support/TreeSupport.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportFlow.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/TreeSupportData.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace Kerfa {

namespace {

double scaled_mm(double v) { return v / SCALING_FACTOR; }

// Support layer of a drawn layer index, or null past the object's list.
SupportLayer *drawn_layer(PrintObject &object, size_t raft_layers, size_t layer_nr)
{
    return raft_layers + layer_nr < object.support_layer_count() ? object.support_layers()[raft_layers + layer_nr] : nullptr;
}

struct HoleRecord
{
    int   remaining { 0 };
    Point move { 0, 0 };
    Point anchor { 0, 0 };
};

// A hole is known by its area and its place in the area's hole list: holes
// are only ever appended, so the place stays put while the pass runs.
using HoleKey = std::pair<const ExPolygon *, size_t>;

struct TouchResult
{
    bool  touches { false };
    Point closest_p { 0, 0 };
    Point closest_q { 0, 0 };
    Point farthest_p { 0, 0 };
};

// Whether an edge of `ring` reaches into `box` (bounds included).
bool ring_reaches(const Polygon &ring, const BoundingBox &box)
{
    const Points &pts = ring.points;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const Point &a = pts[j], &b = pts[i];
        if (std::max(a.x(), b.x()) >= box.min.x() && std::min(a.x(), b.x()) <= box.max.x() &&
            std::max(a.y(), b.y()) >= box.min.y() && std::min(a.y(), b.y()) <= box.max.y())
            return true;
    }
    return false;
}

// Whether some part of the area's outline lies inside the hole (counter-clockwise).
bool outline_enters(const ExPolygon &area, const Polygon &hole)
{
    // Open outlines are clipped each on its own, so only the rings with an
    // edge near the hole's box can have a part inside it; usually that is a
    // small hole of the area, not its whole contour.
    BoundingBox box = get_extents(hole);
    box.offset(2.);
    Polygons near;
    if (!area.contour.points.empty() && ring_reaches(area.contour, box))
        near.push_back(area.contour);
    for (const Polygon &h : area.holes)
        if (!h.points.empty() && ring_reaches(h, box))
            near.push_back(h);
    return !near.empty() && !intersection_pl(near, Polygons { hole }).empty();
}

TouchResult touch_test(const Polygon &hole, const ExPolygon &area)
{
    TouchResult out;
    Polygon h = hole;
    h.make_counter_clockwise();
    if (!outline_enters(area, h))
        return out;
    float best_min = std::numeric_limits<float>::max();
    float best_max = -1.f;
    const double mm2 = SCALING_FACTOR * SCALING_FACTOR;
    for (const Point &p : hole.points) {
        auto visit = [&](const Polygon &poly) {
            if (poly.points.empty())
                return false;
            const Point *q = &poly.points.front();
            double best = std::numeric_limits<double>::max();
            for (const Point &v : poly.points) {
                const double d = (v - p).cast<double>().squaredNorm();
                if (d < best) {
                    best = d;
                    q = &v;
                }
            }
            const float d = float(best * mm2);
            if (d < best_min) {
                best_min = d;
                out.closest_p = p;
                out.closest_q = *q;
            }
            if (d > best_max) {
                best_max = d;
                out.farthest_p = p;
            }
            // Closer than 0.1 mm: the hole runs along the area's outline.
            return d < 0.01f;
        };
        if (visit(area.contour)) {
            out.touches = true;
            return out;
        }
        for (const Polygon &ah : area.holes)
            if (visit(ah)) {
                out.touches = true;
                return out;
            }
    }
    return out;
}

// The hole moved and offset (positive grows it); its first polygon, as a hole.
std::optional<Polygon> moved_hole(const Polygon &hole, const Point &move, float delta)
{
    Polygon h = hole;
    h.make_counter_clockwise();
    h.translate(move);
    Polygons grown = offset(h, delta, ClipperLib::jtSquare, 3.);
    if (grown.empty())
        return std::nullopt;
    Polygon out = std::move(grown.front());
    out.make_clockwise();
    return out;
}

} // namespace

void TreeSupport::prepare_lightning_base()
{
    const Print &print = *m_object->print();
    m_lightning_layer_by_print_z.clear();
    const double shrink = 2. * scaled_mm(m_support_params.support_line_width_mm);
    // Each drawn layer with the nearest drawn layer below it; the first
    // support layer stands on the bed and gets no trees.
    std::vector<std::pair<const SupportLayer *, const SupportLayer *>> pairs;
    for (size_t layer_nr = 1; layer_nr < contact_nodes.size(); ++layer_nr) {
        if (print.canceled())
            break;
        SupportLayer *layer = drawn_layer(*m_object, m_raft_layers, layer_nr);
        if (layer == nullptr || contact_nodes[layer_nr].empty() || layer->height < 0.0001 || layer->area_groups.empty())
            continue;
        SupportLayer *lower = nullptr;
        for (size_t j = layer_nr - 1; j >= 1 && lower == nullptr; --j)
            if (SupportLayer *l = drawn_layer(*m_object, m_raft_layers, j); l != nullptr && !l->area_groups.empty())
                lower = l;
        if (lower != nullptr)
            pairs.emplace_back(layer, lower);
    }
    // The overhang of each pair depends on those two layers only.
    std::vector<Polygons> contours(pairs.size()), overhangs(pairs.size());
    ParallelOptions options;
    options.with_grain(1);
    if (throw_on_cancel)
        options.with_cancel(throw_on_cancel);
    parallel_for(size_t(0), pairs.size(), [&](size_t i) {
        const auto [layer, lower] = pairs[i];
        overhangs[i] = diff(offset(lower->base_areas, float(-shrink), ClipperLib::jtMiter, 3.), to_polygons(layer->base_areas));
        contours[i] = to_polygons(lower->base_areas);
    }, options);
    for (size_t i = 0; i < pairs.size(); ++i)
        m_lightning_layer_by_print_z[pairs[i].second->print_z] = i;
    const double s = support_material_flow(*m_object, float(m_slicing_params.layer_height)).spacing();
    const double spacing = m_object_config->support_base_pattern_spacing.value;
    const float density = s + spacing > 0. ? float(std::min(1., 2. * s / (spacing + s))) : 1.f;
    m_lightning_generator = FillLightning::GeneratorPtr(
        new FillLightning::Generator(m_object, contours, overhangs, [] {}, density));
}

void TreeSupport::propagate_base_holes()
{
    const Print &print = *m_object->print();
    const double lw = scaled_mm(this->tree_support_line_width_mm());
    const std::vector<LayerHeightData> &layer_heights = m_tree_data->layer_heights;
    std::map<HoleKey, HoleRecord> records;
    using Group = SupportLayer::AreaGroup;

    for (size_t layer_nr = contact_nodes.empty() ? 0 : contact_nodes.size() - 1; layer_nr >= 1; --layer_nr) {
        if (print.canceled())
            break;
        SupportLayer *layer = drawn_layer(*m_object, m_raft_layers, layer_nr);
        if (layer == nullptr || contact_nodes[layer_nr].empty() || layer->height < 0.0001 || layer->area_groups.empty())
            continue;
        SupportLayer *lower = nullptr;
        for (size_t j = layer_nr; j-- > 0 && lower == nullptr;)
            if (SupportLayer *l = drawn_layer(*m_object, m_raft_layers, j); l != nullptr && !l->area_groups.empty())
                lower = l;
        if (lower == nullptr)
            continue;
        const size_t obj_layer_nr = std::min(layer_nr < layer_heights.size() ? layer_heights[layer_nr].obj_layer_nr : 0,
                                             m_tree_data->layer_count() > 0 ? m_tree_data->layer_count() - 1 : 0);

        for (const Group &group : layer->area_groups) {
            if (group.type != Group::BaseType)
                continue;
            const ExPolygon &area = *group.area;
            for (size_t hi = 0; hi < area.holes.size(); ++hi) {
                const Polygon &h = area.holes[hi];
                if (h.points.empty())
                    continue;
                for (Group &lower_group : lower->area_groups) {
                    if (lower_group.type != Group::BaseType)
                        continue;
                    ExPolygon &a = *lower_group.area;
                    if (!contains(a.contour, h.points.front(), true))
                        continue;
                    const TouchResult touch = touch_test(h, a);
                    if (touch.touches) {
                        // Along the outline the hole may go on only as long as it
                        // keeps to where it started.
                        auto it = records.find(HoleKey { &area, hi });
                        if (it == records.end() || it->second.remaining < 1 || !contains(a.contour, it->second.anchor, true))
                            continue;
                        const HoleRecord rec = it->second;
                        if (std::optional<Polygon> moved = moved_hole(h, rec.move, float(lw / 2.))) {
                            a.holes.push_back(std::move(*moved));
                            records[HoleKey { &a, a.holes.size() - 1 }] =
                                HoleRecord { rec.remaining - 1, rec.move,
                                            Point(rec.anchor.x() + 2 * rec.move.x(), rec.anchor.y() + 2 * rec.move.y()) };
                        }
                    } else {
                        Vec2d dir = (touch.closest_q - touch.closest_p).cast<double>();
                        Point move = touch.closest_q - touch.closest_p;
                        if (dir.norm() * SCALING_FACTOR >= 0.0001) {
                            dir *= (lw / 2.) / dir.norm();
                            move = Point(coord_t(std::round(dir.x())), coord_t(std::round(dir.y())));
                        }
                        if (std::optional<Polygon> moved = moved_hole(h, move, float(-lw / 4.))) {
                            a.holes.push_back(std::move(*moved));
                            records[HoleKey { &a, a.holes.size() - 1 }] = HoleRecord { 25, move, touch.farthest_p };
                        }
                    }
                    // A first roof layer standing inside the hole closes over it.
                    for (Group &roof : layer->area_groups) {
                        if (roof.type != Group::Roof1stLayer)
                            continue;
                        ExPolygon &r = *roof.area;
                        if (!std::all_of(r.contour.points.begin(), r.contour.points.end(),
                                         [&h](const Point &p) { return contains(h, p, true); }))
                            continue;
                        Polygon hole = h;
                        if (hole.is_counter_clockwise() != r.contour.is_counter_clockwise())
                            hole.reverse();
                        const ExPolygons united = union_ex(Polygons { r.contour, hole });
                        if (united.empty())
                            continue;
                        r.contour = united.front().contour;
                        ExPolygons cut = diff_ex(ExPolygons { r }, m_tree_data->get_collision(0, obj_layer_nr));

                        cut = diff_ex(cut, layer->roof_areas);
                        if (!cut.empty())
                            r = std::move(cut.front());
                    }
                }
            }
        }
    }
}

} // namespace Kerfa
