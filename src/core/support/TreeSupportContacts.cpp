// Contact nodes of the layer-based tree supports: the tips of the trees,
// placed on the layer just below every overhang, and the branch radius rules
// the later stages share.

#include "core/support/TreeSupport.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/I18N.hpp"

#include <boost/log/trivial.hpp>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace Kerfa {

namespace {

double scaled_mm(double v) { return v / SCALING_FACTOR; }

// Points of a rotated grid (22 degrees) covering the box `[-hx, hx] x [-hy, hy]`
// around `center`, `step` apart.
Points rotated_grid(const BoundingBox &box, double step)
{
    Points out;
    if (!box.defined || !(step >= 1.))
        return out;
    const double cos22 = 0.9271838545667874, sin22 = 0.374606593415912;
    const coord_t hx = (box.max.x() - box.min.x()) / 2, hy = (box.max.y() - box.min.y()) / 2;
    const Point center((box.min.x() + box.max.x()) / 2, (box.min.y() + box.max.y()) / 2);
    const double W = std::round(2. * double(hx) * cos22 + 2. * double(hy) * sin22);
    const double H = std::round(2. * double(hx) * sin22 + 2. * double(hy) * cos22);
    if (W < 2. || H < 2.)
        return out;
    for (double a = -W / 2.; a < W / 2.; a = std::trunc(a + step))
        for (double b = -H / 2.; b < H / 2.; b = std::trunc(b + step)) {
            const coord_t x = coord_t(std::round(a * cos22 - b * sin22));
            const coord_t y = coord_t(std::round(b * cos22 + a * sin22));
            if (x >= -hx && x <= hx && y >= -hy && y <= hy)
                out.emplace_back(center.x() + x, center.y() + y);
        }
    return out;
}

Vec2d unit(const Point &v)
{
    const Vec2d d = v.cast<double>();
    const double n = d.norm();
    return n > 0 ? Vec2d(d / n) : Vec2d(0, 0);
}

// Points at arc lengths 0, s, 2s, ... strictly below the length of the open
// chain `pts` (the closing edge is not part of it).
Points sample_chain(const Points &pts, double s)
{
    Points out;
    if (pts.empty())
        return out;
    out.push_back(pts.front());
    double next = s; // arc length of the next sample
    double walked = 0;
    for (size_t k = 1; k < pts.size(); ++k) {
        const Vec2d a = pts[k - 1].cast<double>(), b = pts[k].cast<double>();
        const double len = (b - a).norm();
        while (len > 0 && next < walked + len) {
            const Vec2d p = a + (b - a) * ((next - walked) / len);
            out.emplace_back(coord_t(std::round(p.x())), coord_t(std::round(p.y())));
            next += s;
        }
        walked += len;
    }
    return out;
}

} // namespace

double TreeSupport::calc_branch_radius(double base, double mm_to_top, double factor, bool) const
{
    double r = mm_to_top <= base ? mm_to_top : base + (mm_to_top - base) * factor;
    r = r < min_branch_radius ? min_branch_radius : std::min(r, max_branch_radius);
    if (r < base && m_object_config->support_interface_top_layers.value > 0)
        r = base;
    return r;
}

double TreeSupport::calc_radius(double mm_to_top) const
{
    return this->calc_branch_radius(base_radius, mm_to_top, diameter_angle_scale_factor);
}

double TreeSupport::calc_branch_radius(double base, size_t layers_to_top, size_t tip_layers, double factor) const
{
    const double n = double(layers_to_top + 1);
    const double tips = double(tip_layers);
    double r;
    // With no tip layers the growth formula applies from the first layer.
    if (is_slim)
        r = n > 2. * tips ? n * base * factor + base : n * base / (2. * tips);
    else
        r = n > tips ? n * base * factor + base : n * base / tips;
    return r < min_branch_radius ? min_branch_radius : std::min(r, max_branch_radius);
}

void TreeSupport::get_radius(SupportNode *node) const
{
    if (node->radius == 0)
        node->radius = this->calc_radius(node->dist_mm_to_top);
}

ExPolygons TreeSupport::get_collision(double radius, size_t layer_nr) const { return m_tree_data->get_collision(radius, layer_nr); }

ExPolygons TreeSupport::get_avoidance(double radius, size_t layer_nr) const { return m_tree_data->get_avoidance(radius, layer_nr); }

void TreeSupport::generate_contact_points()
{
    const PrintObjectConfig &cfg = *m_object_config;
    const std::vector<Layer *> &layers = m_object->layers();
    const size_t num_layers = layers.size();

    {
        const coord_t lh = coord_t(scaled_mm(cfg.layer_height.value));
        const coord_t tz = coord_t(scaled_mm(top_z_distance));
        if (lh <= 0)
            throw SlicingError(I18N::translate("Tree supports need a positive \"Layer height\" (layer_height)."),
                               size_t(m_object->id().id));
        if (num_layers <= size_t((tz + lh - 1) / lh + 1) + 1)
            return;
    }
    const double branch_distance = cfg.tree_support_branch_distance.value;
    if (!(branch_distance > 0.))
        // The outline sampling walks in steps of this distance.
        throw SlicingError(I18N::translate("Tree supports need a positive \"Tree support branch distance\" "
                                           "(tree_support_branch_distance)."),
                           size_t(m_object->id().id));

    contact_nodes.clear();
    contact_nodes.resize(num_layers);
    TreeSupportData &data = *m_tree_data;

    const coord_t radius_key = coord_t(base_radius / SCALING_FACTOR);
    const double grid_step   = scaled_mm(std::max(branch_distance, cfg.max_bridge_length.value * 0.5));
    const double sample_step = scaled_mm(branch_distance);
    const int top_interfaces = cfg.support_interface_top_layers.value;
    const int roof_count     = top_interfaces == 0 ? 0 : top_interfaces + 1;
    const int gap_layers     = top_z_distance != 0.f ? 1 : 0;
    const bool interface_for_all = top_interfaces >= 1 && m_support_params.interface_soluble;
    const bool hybrid = resolved_style == smsTreeHybrid;
    const double polygon_node_area = m_support_params.large_overhang_area;

    BoundingBox object_box;
    for (const Layer *layer : layers)
        object_box.merge(get_extents(layer->sliced_polygons));
    const Points grid = rotated_grid(object_box, grid_step);

    // Painted vertical enforcer points, filed by the first layer not below them.
    std::vector<std::vector<std::pair<Point, Point>>> enforcer_points(num_layers);
    if (!m_vertical_enforcer_points.empty()) {
        std::vector<float> slice_zs;
        for (const Layer *layer : layers)
            slice_zs.push_back(float(layer->slice_z));
        for (const auto &[p, d] : m_vertical_enforcer_points) {
            const size_t k = size_t(std::lower_bound(slice_zs.begin(), slice_zs.end(), p.z()) - slice_zs.begin());
            if (k != 0 && k != slice_zs.size())
                enforcer_points[k].emplace_back(Point(coord_t(p.x()), coord_t(p.y())),
                                                Point(coord_t(d.x() / SCALING_FACTOR), coord_t(d.y() / SCALING_FACTOR)));
        }
    }

    // Per layer, the (x, y, z) of its nodes for the statistics; summed in
    // layer order afterwards so the result does not depend on threads.
    std::vector<std::vector<std::array<float, 3>>> layer_points(num_layers);
    const Print &print = *m_object->print();

    tbb::parallel_for(size_t(1), num_layers, [&](size_t i) {
        if (print.canceled())
            return;
        const Layer *layer = layers[i];
        const double z = layer->print_z - layer->height;
        std::vector<SupportNode *> &out = contact_nodes[i - 1];
        std::set<std::pair<coord_t, coord_t>> keys;

        auto insert_point = [&](const Point &pt, const ExPolygon &overhang, bool force, bool interface, double radius,
                                bool sharp) -> SupportNode * {
            const std::pair<coord_t, coord_t> key(pt.x() / (radius_key + 1), pt.y() / (radius_key + 1));
            if (!force && keys.count(key) != 0)
                return nullptr;
            keys.insert(key);
            SupportNode *node = data.create_node(pt, -gap_layers, int(i) - 1, interface ? roof_count + 1 : 1, true, nullptr, z,
                                                 top_z_distance, 0., radius);
            node->overhang      = overhang;
            node->is_sharp_tail = sharp;
            out.push_back(node);
            return node;
        };

        if (i >= overhang_areas.size() && enforcer_points[i].empty())
            return;
        // By reference: the overhang kinds are looked up by address.
        static const ExPolygons no_overhangs;
        const ExPolygons &overhangs = i < overhang_areas.size() ? overhang_areas[i] : no_overhangs;
        for (const ExPolygon &o : overhangs) {
            auto type = m_overhang_types.find(&o);
            const bool sharp = type != m_overhang_types.end() && type->second == OverhangType::SharpTail;

            ExPolygons pieces { o };
            if (hybrid && o.area() > polygon_node_area && !sharp) {
                const ExPolygons above = offset_ex(intersection_ex(ExPolygons { o }, data.layer_outlines_below(i - 1)), float(radius_key));
                const ExPolygons rest  = diff_ex(ExPolygons { o }, above);
                double rest_area = 0;
                for (const ExPolygon &r : rest)
                    rest_area += r.area();
                if (rest_area > polygon_node_area) {
                    pieces = above;
                    for (const ExPolygon &r : rest) {
                        const BoundingBox box = get_extents(r);
                        if (SupportNode *node = insert_point(box.center(), r, true, true, box.radius() * SCALING_FACTOR, sharp))
                            node->type = 2;
                    }
                }
            }

            for (const ExPolygon &q : pieces) {
                const bool interface = !sharp && (interface_for_all || q.area() > min_interface_area);
                const BoundingBox box = get_extents(q);
                double radius = box.radius() * SCALING_FACTOR;
                radius = radius < min_branch_radius ? min_branch_radius : std::min(radius, base_radius);

                const Points &contour = q.contour.points;
                for (size_t k = 0; k < contour.size() && contour.size() >= 3; ++k) {
                    const Point &p    = contour[k];
                    const Point &prev = contour[(k + contour.size() - 1) % contour.size()];
                    const Point &next = contour[(k + 1) % contour.size()];
                    if (unit(p - prev).dot(unit(p - next)) > -0.7)
                        if (SupportNode *node = insert_point(p, q, false, interface, radius, sharp))
                            node->is_corner = true;
                }
                for (const Point &p : sample_chain(q.contour.points, sample_step))
                    insert_point(p, q, false, interface, radius, sharp);
                for (const Polygon &hole : q.holes)
                    for (const Point &p : sample_chain(hole.points, sample_step))
                        insert_point(p, q, false, interface, radius, sharp);

                if (!sharp && !grid.empty()) {
                    BoundingBox inner = box;
                    inner.offset(-double(radius_key));
                    if (inner.min.x() > inner.max.x() || inner.min.y() > inner.max.y())
                        continue;
                    const ExPolygons shrunk = offset_ex(q, -float(radius_key));
                    for (const Point &p : grid) {
                        if (p.x() < inner.min.x() || p.x() > inner.max.x() || p.y() < inner.min.y() || p.y() > inner.max.y())
                            continue;
                        for (const ExPolygon &part : shrunk)
                            if (part.contains(p, true)) {
                                insert_point(p, q, false, interface, radius, sharp);
                                break;
                            }
                    }
                }
            }
        }

        for (const auto &[p, d] : enforcer_points[i])
            if (SupportNode *node = insert_point(p, ExPolygon(), false, interface_for_all, 0., true))
                node->tail_direction = d;

        for (const SupportNode *node : out)
            layer_points[i].push_back({ float(node->position.x()), float(node->position.y()), float(node->print_z / SCALING_FACTOR) });
    });

    avg_node_per_layer = 0;
    nodes_angle = 0;
    size_t count = 0, layers_counted = 0;
    float sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (const auto &pts : layer_points) {
        if (pts.empty())
            continue;
        ++layers_counted;
        for (const auto &p : pts) {
            const float x = float(p[0] * SCALING_FACTOR), y = float(p[1] * SCALING_FACTOR);
            sx += x;
            sy += y;
            sxy += x * y;
            sxx += x * x;
            ++count;
        }
    }
    if (count >= 1) {
        const float n = float(count);
        avg_node_per_layer = int(count / layers_counted);
        nodes_angle = std::atan2(n * sxy - sx * sy, n * sxx - sx * sx);
        BOOST_LOG_TRIVIAL(info) << "avg_node_per_layer=" << avg_node_per_layer << ", nodes_angle=" << nodes_angle;
    }
}

} // namespace Kerfa
