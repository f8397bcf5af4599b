// Drawing the branch areas of layer-based tree supports: every node of a
// support layer becomes a circle (stretched along its movement) or its
// overhang polygon; the areas are sorted into base, roof, first roof layer,
// floor and roof gap, kept clear of the object and the bed's edge, and
// recorded on the support layer as the groups the tool paths walk.

#include "core/support/TreeSupport.hpp"

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/model/Model.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/TreeSupportData.hpp"
#include "core/utils/I18N.hpp"

#include <boost/log/trivial.hpp>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace Kerfa {

namespace {

double scaled_mm(double v) { return v / SCALING_FACTOR; }

// Overhangs with many points or holes are taken as they are: offsetting them
// costs more than the xy gap is worth.
ExPolygons overhang_area(const ExPolygon &overhang, double xy_distance)
{
    if (overhang.contour.points.size() > 100 || overhang.holes.size() > 1)
        return { overhang };
    return offset_ex(overhang, float(scaled_mm(xy_distance)), ClipperLib::jtMiter, 3.);
}

Points circle_template(int n, double radius_scaled, double angle_offset)
{
    Points out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const double a = 2. * std::numbers::pi * i / n + angle_offset;
        out.emplace_back(coord_t(std::round(radius_scaled * std::cos(a))), coord_t(std::round(radius_scaled * std::sin(a))));
    }
    return out;
}

// Groups of areas whose boxes touch, each in the order of the areas, the
// groups in the order of their first area. No area meets another group.
std::vector<std::vector<size_t>> touching_groups(const std::vector<BoundingBox> &boxes)
{
    const size_t n = boxes.size();
    std::vector<size_t> parent(n), order(n);
    for (size_t i = 0; i < n; ++i)
        parent[i] = order[i] = i;
    auto find = [&](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    // Sweep along x: every box is checked against the open ones it can reach.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return boxes[a].min.x() < boxes[b].min.x(); });
    std::vector<size_t> open;
    for (size_t i : order) {
        const BoundingBox &b = boxes[i];
        std::erase_if(open, [&](size_t j) { return boxes[j].max.x() < b.min.x(); });
        for (size_t j : open)
            if (boxes[j].min.y() <= b.max.y() && b.min.y() <= boxes[j].max.y()) {
                const size_t ri = find(i), rj = find(j);
                if (ri != rj)
                    parent[std::max(ri, rj)] = std::min(ri, rj);
            }
        open.push_back(i);
    }
    std::vector<std::vector<size_t>> groups;
    std::vector<size_t> group_of(n, size_t(-1));
    for (size_t i = 0; i < n; ++i) {
        const size_t r = find(i);
        if (group_of[r] == size_t(-1)) {
            group_of[r] = groups.size();
            groups.emplace_back();
        }
        groups[group_of[r]].push_back(i);
    }
    return groups;
}

// For every box, whether it meets the box of one of `others`.
template<typename Others>
std::vector<char> meeting(const std::vector<BoundingBox> &boxes, const Others &others)
{
    std::vector<BoundingBox> other_boxes;
    other_boxes.reserve(others.size());
    for (const auto &o : others)
        other_boxes.push_back(get_extents(o));
    std::vector<char> out(boxes.size(), 0);
    for (size_t i = 0; i < boxes.size(); ++i)
        out[i] = std::any_of(other_boxes.begin(), other_boxes.end(), [&](const BoundingBox &b) { return b.overlap(boxes[i]); });
    return out;
}

void remove_small_holes(ExPolygon &area)
{
    const double limit = scaled_mm(2.);
    std::erase_if(area.holes, [limit](const Polygon &hole) {
        const BoundingBox box = get_extents(hole);
        const Point size = box.size();
        return double(size.x()) < limit && double(size.y()) < limit;
    });
}

// Orientation of c against the line a-b: -1, 0 or 1.
int orientation(const Point &a, const Point &b, const Point &c)
{
    const __int128 d = __int128(b.x() - a.x()) * (c.y() - a.y()) - __int128(b.y() - a.y()) * (c.x() - a.x());
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// False only when the regions of `area` (no holes looked at) and `p` surely
// do not meet: no edges cross or touch and neither holds the other. Exact
// integer tests; a test too large to be worth it answers true.
bool may_meet(const ExPolygon &area, const BoundingBox &area_box, const Polygon &p)
{
    const Points &a = area.contour.points;
    const Points &b = p.points;
    if (a.size() < 3 || b.size() < 3 || !area.holes.empty())
        return true;
    size_t tests = 0;
    for (size_t j = 0; j < b.size(); ++j) {
        const Point &q0 = b[j], &q1 = b[(j + 1) % b.size()];
        BoundingBox edge_box(q0, q0);
        edge_box.merge(q1);
        if (!edge_box.overlap(area_box))
            continue;
        if ((tests += a.size()) > 20000)
            return true;
        for (size_t i = 0; i < a.size(); ++i) {
            const Point &p0 = a[i], &p1 = a[(i + 1) % a.size()];
            if (orientation(p0, p1, q0) * orientation(p0, p1, q1) <= 0 && orientation(q0, q1, p0) * orientation(q0, q1, p1) <= 0)
                return true;
        }
    }
    return contains(area.contour, b.front(), true) || contains(p, a.front(), true);
}

} // namespace

// One sweep over the whole layer carried every circle's edges along each
// scan line; groups whose boxes touch are independent.
ExPolygons union_diff_by_groups(ExPolygons &&areas, const ExPolygons &cut, const ExPolygon *bed)
{
    std::erase_if(areas, [](const ExPolygon &a) { return a.contour.points.empty(); });
    std::vector<BoundingBox> boxes(areas.size());
    for (size_t i = 0; i < areas.size(); ++i)
        boxes[i] = get_extents(areas[i].contour);
    ExPolygons out;
    for (const std::vector<size_t> &group : touching_groups(boxes)) {
        ExPolygons members;
        members.reserve(group.size());
        BoundingBox box;
        for (size_t i : group) {
            members.push_back(std::move(areas[i]));
            box.merge(boxes[i]);
        }
        ExPolygons pieces = diff_clipped(members, cut);
        if (bed != nullptr && !pieces.empty()) {
            // Only a group reaching past the bed's edge is cut by it.
            Polygon box_polygon = box.polygon();
            if (!diff(Polygons { std::move(box_polygon) }, to_polygons(*bed)).empty())
                pieces = intersection_ex(pieces, ExPolygons { *bed });
        }
        append(out, std::move(pieces));
    }
    return out;
}

ExPolygons avoid_object_remove_extra_small_parts(const ExPolygon &area, const ExPolygons &avoid)
{
    if (area.contour.points.empty())
        return {};
    BoundingBox box = get_extents(area);
    box.offset(std::round(0.0001 / SCALING_FACTOR));
    Polygons nearby = ClipperUtils::clip_clipper_polygons_with_subject_bbox(avoid, box);
    // A polygon whose box misses the area's box can neither cut nor hold it.
    std::erase_if(nearby, [&box](const Polygon &p) { return !get_extents(p).overlap(box); });
    // Most branches stand clear of the object: nothing to cut.
    if (area.area() > 0. &&
        std::none_of(nearby.begin(), nearby.end(), [&](const Polygon &p) { return may_meet(area, box, p); }))
        return { area };
    ExPolygons pieces = diff_ex(ExPolygons { area }, nearby);
    size_t best = pieces.size();
    double best_area = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const double a = pieces[i].area();
        if (a > best_area) {
            best_area = a;
            best = i;
        }
    }
    if (best == pieces.size())
        return {};
    return { std::move(pieces[best]) };
}

double TreeSupport::tree_support_line_width_mm() const
{
    const double nozzle = m_print_config->nozzle_diameter.values.empty() ? 0. : m_print_config->nozzle_diameter.values.front();
    // A width of 0 stands for the object's line width, as for every support flow.
    const ConfigOptionFloatOrPercent &opt =
        m_object_config->support_line_width.value > 0 ? m_object_config->support_line_width : m_object_config->line_width;
    const double w = opt.get_abs_value(nozzle);
    return w > 0 ? w : double(Flow::auto_extrusion_width(frSupport, float(nozzle)));
}

Polygons TreeSupport::get_collision_polys(double radius, size_t layer_nr) const
{
    if (!m_tree_data)
        return {};
    return to_polygons(m_tree_data->get_collision(radius, layer_nr));
}

Polygons TreeSupport::get_trim_support_regions(const PrintObject &object, SupportLayer *layer, double gap_extra_above,
                                               double gap_extra_below, double gap_xy) const
{
    constexpr double eps = 0.0001;
    const double z = layer->print_z;
    const double b = z - layer->height;
    const std::vector<Layer *> &layers = object.layers();
    const float grow_gap  = float(scaled_mm(gap_xy));
    const float grow_thin = float(scaled_mm(0.2));

    // The first object layer whose print z is at least b - gap below.
    const double first_z = b - gap_extra_below + eps;
    size_t idx = size_t(std::lower_bound(layers.begin(), layers.end(), first_z,
                                         [](const Layer *l, double v) { return l->print_z < v; }) -
                        layers.begin());
    Polygons out;
    for (; idx < layers.size(); ++idx) {
        const Layer &ol = *layers[idx];
        if (ol.print_z - ol.height > z + gap_extra_above - eps)
            break;
        const bool overlap = std::abs(ol.print_z - z) < eps || (ol.print_z > z && ol.print_z - ol.height < z) ||
                             (ol.print_z < z && ol.print_z > b + eps);
        for (const ExPolygon &slice : ol.sliced_polygons) {
            const bool at_tail = overlaps(ol.sharp_tails, slice);
            polygons_append(out, offset(slice, overlap && !at_tail ? grow_gap : grow_thin, ClipperLib::jtSquare));
        }
    }

    if (!m_slicing_params.soluble_support_interface && m_object_config->thick_bridges.value) {
        // Thick bridges hang below their layer: their bottoms reach further down.
        for (; idx < layers.size(); ++idx) {
            const Layer &ol = *layers[idx];
            bool done = false;
            for (const LayerRegion *region : ol.regions()) {
                const double t = region->region().bridging_height_avg(object.print()->config());
                if (ol.print_z - t > z + gap_extra_above - eps) {
                    done = true;
                    break;
                }
                const double bottom = ol.print_z - (t > eps ? t : ol.height);
                const bool overlap = std::abs(ol.print_z - z) < eps || (ol.print_z > z && bottom < z) ||
                                     (ol.print_z < z && ol.print_z > b + eps);
                for (const Surface &s : region->fill_surfaces.surfaces)
                    if (s.surface_type == SurfaceType::BottomBridge)
                        polygons_append(out, offset(s.expolygon, overlap ? grow_gap : grow_thin, ClipperLib::jtSquare));
            }
            if (done)
                break;
        }
    }
    return out;
}

void TreeSupport::draw_circles()
{
    const PrintObjectConfig &cfg = *m_object_config;
    const Print &print = *m_object->print();
    if (!m_tree_data)
        throw SlicingError(I18N::translate("Tree supports: the branch areas were asked for before the support nodes were made."),
                           size_t(m_object->id().id));
    const double branch_radius = cfg.tree_support_branch_diameter.value / 2.;
    if (!(branch_radius > 0.))
        throw SlicingError(I18N::translate("Tree supports need a \"Tree support branch diameter\" "
                                           "(tree_support_branch_diameter) above 0."),
                           size_t(m_object->id().id));

    // Many contact points: squares turned along the points' main direction.
    const int    n_points = avg_node_per_layer > 200 ? 4 : 100;
    const double template_radius = scaled_mm(branch_radius);
    const Points circle = circle_template(n_points, template_radius,
                                          n_points == 4 ? std::numbers::pi / 4. + double(nodes_angle) : 0.);

    size_t skirt_layers = print.has_brim() ? 1 : 0;
    for (const PrintObject *o : print.objects())
        skirt_layers = std::max(skirt_layers, print.has_infinite_skirt()
                                                  ? o->layer_count()
                                                  : std::min(size_t(std::max(0, print.config().skirt_height.value)), o->layer_count()));

    const int top_if = cfg.support_interface_top_layers.value;
    const int bottom_if = cfg.support_interface_bottom_layers.value >= 0 ? cfg.support_interface_bottom_layers.value : top_if;
    const double lw = scaled_mm(this->tree_support_line_width_mm());
    const int bottom_gap_layers = m_slicing_params.layer_height > 0.
                                      ? int(std::round(m_slicing_params.object_support_gap / m_slicing_params.layer_height))
                                      : 0;
    const double xy_distance = m_tree_data->xy_distance();

    if (m_raft_layers >= m_object->support_layer_count())
        return;
    BOOST_LOG_TRIVIAL(info) << "draw_circles for object: "
                            << (m_object->model_object() != nullptr ? m_object->model_object()->name : std::string());

    const std::vector<LayerHeightData> &layer_heights = m_tree_data->layer_heights;
    const bool clip_to_bed = m_machine_border.contour.points.size() >= 3;
    const ExPolygons machine_border { m_machine_border };

    tbb::parallel_for(size_t(0), layer_heights.size(), [&](size_t layer_nr) {
        if (print.canceled())
            return;
        if (m_raft_layers + layer_nr >= m_object->support_layer_count())
            return;
        SupportLayer *ts_layer = m_object->support_layers()[m_raft_layers + layer_nr];
        static const std::vector<SupportNode *> no_nodes;
        const std::vector<SupportNode *> &nodes = layer_nr < contact_nodes.size() ? contact_nodes[layer_nr] : no_nodes;
        if (nodes.empty()) {
            ts_layer->print_z = 0.;
            ts_layer->height  = 0.;
            return;
        }
        const LayerHeightData &lh = layer_heights[layer_nr];
        ts_layer->print_z = lh.print_z;
        ts_layer->height  = lh.height;
        if (lh.height < 0.0001)
            return;
        BOOST_LOG_TRIVIAL(debug) << "circles at layer " << layer_nr << " contact nodes size=" << nodes.size();

        const size_t obj_layer_nr = std::min(lh.obj_layer_nr, m_tree_data->layer_count() > 0 ? m_tree_data->layer_count() - 1 : 0);
        const bool on_first_object_layer = lh.obj_layer_nr == 0;

        // Computed on first use: most layers need only one kind.
        std::optional<ExPolygons> collision_tip, collision_body;
        auto layer_collision = [&](bool tip) -> const ExPolygons & {
            std::optional<ExPolygons> &slot = tip ? collision_tip : collision_body;
            if (slot)
                return *slot;
            ExPolygons out;
            if (m_tree_data->layer_count() > 0) {
                const double grow = tip ? double(top_z_distance)
                                        : on_first_object_layer ? cfg.support_object_first_layer_gap.value : xy_distance;
                out = offset_ex(m_tree_data->layer_outlines(obj_layer_nr), float(scaled_mm(grow)), ClipperLib::jtMiter, 3.);
                if (top_z_distance > 0.0001f) {
                    // The object just above the gap keeps its distance too.
                    float sum = 0.f;
                    for (size_t j = obj_layer_nr + 1; j < m_object->layer_count() && j < m_tree_data->layer_count(); ++j) {
                        sum += float(m_object->layers()[j]->height);
                        if (sum == 0.f || sum > top_z_distance)
                            break;
                        append(out, offset_ex(m_tree_data->layer_outlines(j), float(scaled_mm(top_z_distance)), ClipperLib::jtMiter, 3.));
                    }
                }
            }
            slot = std::move(out);
            return *slot;
        };

        ExPolygons base_areas, roof_areas, roof_1st_layer, roof_gap_areas, polygon_node_areas;
        double max_dist_base = 0, max_dist_roof = 0, max_dist_roof_1st = 0;
        bool need_extra_wall = false;
        int interface_id = 0;

        for (const SupportNode *node_ptr : nodes) {
            if (print.canceled())
                break;
            const SupportNode &node = *node_ptr;
            const bool tip = node.is_sharp_tail && node.dist_mm_to_top < 1.;
            ExPolygons area;
            if (node.type == 2 || (node.distance_to_top < 0 && !node.is_sharp_tail)) {
                area = diff_clipped(overhang_area(node.overhang, xy_distance), layer_collision(tip));
                if (node.type == 2)
                    append(polygon_node_areas, area);
            } else {
                const double scale = node.radius / branch_radius;
                Polygon shape;
                shape.points.reserve(circle.size());
                const Vec2d m = template_radius * scale > 0. ? Vec2d(node.movement.cast<double>() / (template_radius * scale))
                                                             : Vec2d(Vec2d::Zero());
                if (n_points == 100 && std::abs(m.x()) > 0.001 && std::abs(m.y()) > 0.001) {
                    // Stretched along the movement so the slanted branch stays continuous.
                    const double k = 0.5 / (m.norm() + 0.01);
                    const Eigen::Matrix2d stretch = Eigen::Matrix2d::Identity() + k * m * m.transpose();
                    for (const Point &p : circle) {
                        const Vec2d q = scale * (stretch * p.cast<double>());
                        shape.points.emplace_back(node.position.x() + coord_t(std::round(q.x())),
                                                  node.position.y() + coord_t(std::round(q.y())));
                    }
                } else {
                    for (const Point &p : circle)
                        shape.points.emplace_back(node.position.x() + coord_t(std::round(scale * double(p.x()))),
                                                  node.position.y() + coord_t(std::round(scale * double(p.y()))));
                }
                ExPolygon disc;
                disc.contour = std::move(shape);
                if (on_first_object_layer && m_raft_layers == 0) {
                    double brim_width = cfg.tree_support_brim_width.value;
                    if (cfg.tree_support_auto_brim.value) {
                        const double r = node.radius;
                        brim_width = r > 0. ? std::max(min_branch_radius_first_layer,
                                                       std::min(max_branch_radius_first_layer, r + 0.5 * node.dist_mm_to_top / r) - r)
                                            : min_branch_radius_first_layer;
                    }
                    const ExPolygons widened = offset_ex(disc, float(scaled_mm(brim_width)), ClipperLib::jtMiter, 3.);
                    if (!widened.empty())
                        disc = widened.front();
                }
                area = avoid_object_remove_extra_small_parts(disc, layer_collision(tip));
                if (top_if > 0 && node.support_roof_layers_below >= 1 && !cfg.support_on_build_plate_only.value &&
                    !node.is_sharp_tail)
                    append(area, overhang_area(node.overhang, xy_distance));
                need_extra_wall |= node.need_extra_wall;
            }

            if (on_first_object_layer)
                append(base_areas, std::move(area));
            else if (node.distance_to_top < 0)
                append(roof_gap_areas, std::move(area));
            else if (node.support_roof_layers_below == 1 && !node.is_sharp_tail) {
                append(roof_1st_layer, std::move(area));
                max_dist_roof_1st = std::max(max_dist_roof_1st, node.dist_mm_to_top);
            } else if (node.support_roof_layers_below > 1 && !node.is_sharp_tail) {
                append(roof_areas, std::move(area));
                max_dist_roof = std::max(max_dist_roof, node.dist_mm_to_top);
                interface_id = top_if > 0 ? node.obj_layer_nr % top_if : 0;
            } else {
                append(base_areas, std::move(area));
                max_dist_base = std::max(max_dist_base, node.dist_mm_to_top);
            }
        }

        const float flw = float(lw);
        auto clip_bed = [&](ExPolygons &&areas) { return clip_to_bed ? intersection_ex(areas, machine_border) : union_ex(areas); };
        roof_areas = clip_bed(diff_clipped(offset2_ex(roof_areas, flw, -flw, ClipperLib::jtMiter, 3.), layer_collision(false)));
        roof_1st_layer = offset2_ex(roof_1st_layer, flw, -flw, ClipperLib::jtMiter, 3.);
        roof_1st_layer = clip_bed(diff_ex(diff_clipped(roof_1st_layer, layer_collision(false)), roof_areas));
        {
            ExPolygons cut = roof_1st_layer;
            append(cut, roof_areas);
            append(cut, roof_gap_areas);
            base_areas = union_diff_by_groups(std::move(base_areas), cut, clip_to_bed ? &m_machine_border : nullptr);
        }
        if (n_points == 4) {
            ExPolygons simplified;
            for (const ExPolygon &e : base_areas)
                append(simplified, e.simplify(lw / 2.));
            base_areas = std::move(simplified);
        }

        ExPolygons floor_areas;
        const int floor_layers = bottom_if + bottom_gap_layers;
        if (floor_layers > 0 && int(layer_nr) >= floor_layers && bottom_if >= 0) {
            const int k = int(layer_heights[layer_nr - size_t(bottom_if)].obj_layer_nr);
            // Only the branches whose boxes meet the object take part: most
            // stand in the air, and they were most of the points to sweep.
            std::vector<BoundingBox> base_boxes;
            base_boxes.reserve(base_areas.size());
            for (const ExPolygon &a : base_areas)
                base_boxes.push_back(get_extents(a.contour));
            for (int i = 0; i <= bottom_gap_layers && i <= k; ++i)
                if (size_t(k - i) < m_object->layer_count()) {
                    // Piece by piece of the object, with the branches' outlines
                    // cut down to the piece's box: the outlines run around
                    // the whole layer, the object's pieces are small.
                    for (const ExPolygon &slice : m_object->layers()[size_t(k - i)]->sliced_polygons) {
                        BoundingBox box = get_extents(slice.contour);
                        box.offset(std::round(0.0001 / SCALING_FACTOR));
                        Polygons near;
                        for (size_t j = 0; j < base_areas.size(); ++j)
                            if (base_boxes[j].overlap(box))
                                polygons_append(near, ClipperUtils::clip_clipper_polygons_with_subject_bbox(base_areas[j], box));
                        if (!near.empty())
                            append(floor_areas, intersection_ex(near, ExPolygons { slice }));
                    }
                }
            if (!floor_areas.empty()) {
                floor_areas = union_ex(floor_areas);
                const Polygons keep_out = offset(floor_areas, 10.f, ClipperLib::jtMiter, 3.);
                const std::vector<char> meets = meeting(base_boxes, keep_out);
                ExPolygons kept, cut_back;
                for (size_t j = 0; j < base_areas.size(); ++j)
                    (meets[j] ? cut_back : kept).push_back(std::move(base_areas[j]));
                append(kept, diff_ex(cut_back, keep_out));
                base_areas = std::move(kept);
            }
            if (bottom_gap_layers >= 1 && int(lh.obj_layer_nr) > bottom_gap_layers) {
                const size_t below = lh.obj_layer_nr - size_t(bottom_gap_layers);
                if (below < m_object->layer_count())
                    floor_areas = diff_ex(floor_areas, m_object->layers()[below]->sliced_polygons);
            }
        }

        ts_layer->base_areas             = std::move(base_areas);
        ts_layer->roof_areas             = std::move(roof_areas);
        ts_layer->roof_first_layer_areas = std::move(roof_1st_layer);
        ts_layer->floor_areas            = std::move(floor_areas);
        ts_layer->roof_gap_areas         = std::move(roof_gap_areas);

        using Group = SupportLayer::AreaGroup;
        std::vector<Group> &groups = ts_layer->area_groups;
        groups.clear();
        for (ExPolygon &a : ts_layer->base_areas) {
            const bool need_infill = overlaps(polygon_node_areas, a);
            groups.push_back(Group { &a, Group::BaseType, 0, max_dist_base, need_infill, need_extra_wall && !need_infill });
        }
        for (ExPolygon &a : ts_layer->roof_areas)
            groups.push_back(Group { &a, Group::RoofType, interface_id, max_dist_roof, false, false });
        for (ExPolygon &a : ts_layer->floor_areas)
            groups.push_back(Group { &a, Group::FloorType, 0, 10000., false, false });
        for (ExPolygon &a : ts_layer->roof_first_layer_areas)
            groups.push_back(Group { &a, Group::Roof1stLayer, 0, max_dist_roof_1st, false, false });
        for (Group &g : groups)
            remove_small_holes(*g.area);

        if (layer_nr < skirt_layers) {
            ExPolygons slices;
            for (const Group &g : groups)
                slices.push_back(*g.area);
            ts_layer->sliced_polygons = union_ex(slices);
            ts_layer->sliced_bboxes.clear();
            for (const ExPolygon &e : ts_layer->sliced_polygons)
                ts_layer->sliced_bboxes.push_back(get_extents(e.contour));
            ts_layer->backup_untyped_slices();
        }
    });

    m_profiler.start(TreeSupportProfiler::BaseInfill);
    if (m_support_params.base_fill_pattern == ipLightning)
        this->prepare_lightning_base();
    else if (!with_infill)
        this->propagate_base_holes();
    m_profiler.stop(TreeSupportProfiler::BaseInfill);
}

} // namespace Kerfa
