// Purge tower: finishing a layer. The area the tool changes left is closed
// with a rectangle and a grid; then the outer wall (rectangle, ribs or a cone
// that widens the footprint towards the bed), a brim on the first layer and,
// for a cone, its solid cap.

#include "core/gcode/WipeTower2.hpp"

#include "core/fill/FillBase.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Surface.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Kerfa {

namespace {

constexpr float K_ROUND = 0.21460183f;

Vec2f unscaled_f(const Point &p)
{
    return Vec2f(float(double(p.x()) * SCALING_FACTOR), float(double(p.y()) * SCALING_FACTOR));
}

Point scaled_p(const Vec2f &p)
{
    return Point(coord_t(double(p.x()) / SCALING_FACTOR), coord_t(double(p.y()) / SCALING_FACTOR));
}

// Index of the vertex nearest to `pos`; the first of equally near ones.
size_t nearest_vertex(const Polygon &polygon, const Vec2f &pos)
{
    size_t best = 0;
    float best_d = std::numeric_limits<float>::max();
    for (size_t i = 0; i < polygon.points.size(); ++i) {
        const float d = (unscaled_f(polygon.points[i]) - pos).squaredNorm();
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

struct OutlinePoint
{
    Vec2f pos;
    WipeTower2::OutlinePointKind kind;
};

} // namespace

WipeTower::ToolChangeResult WipeTower2::finish_layer(FinishLayerPart part)
{
    if (part != FinishWallOnly)
        m_layer_done = true;
    const size_t t0 = m_current_tool;

    const float w = m_line_width, h = m_layer_height, W = m_width;
    const bool has_layer = m_current_layer < m_tower_layers.size();
    const float Dl = has_layer ? m_tower_layers[m_current_layer].depth : 0.f;
    const float S = has_layer ? m_tower_layers[m_current_layer].toolchanges_depth() : 0.f;

    WipeTowerWriter2 writer = make_writer(w);
    writer.set_extrusion_flow(m_extrusion_flow).set_z(m_layer_z).set_initial_tool(t0);
    writer.set_y_shift(m_y_shift - (m_layout_sign == -1 ? S : 0.f));

    const bool first = is_first_layer_like();
    const float F1 = (first ? m_initial_layer_speed : std::min(m_sparse_infill_speed, m_max_purge_speed)) * 60.f;

    const float cd = Dl - S - w;
    const Vec2f start = m_rightward ? Vec2f(W - w, Dl) : Vec2f(w, Dl);
    writer.set_initial_position(start, W, m_depth, m_layer_turn);
    const bool toolchanges_on_layer = S > 0.001f;

    if (part != FinishWallOnly) {
        if (cd > w - 0.001f)
            writer.rectangle(Vec2f(w, S + w), W - 2.f * w, cd, F1);
        if (writer.x() > w + 0.0001f)
            writer.travel(w, writer.y());
        if (writer.y() > S + w + 0.0001f)
            writer.travel(writer.x(), S + w);

        const float g = cd - w;
        if (g > w) {
            writer.travel(3.f * w, S + w);
            writer.append(";--------------------\n; CP EMPTY GRID START\n");
            writer.comment_with_value(" layer #", m_layer_count + 1);
            float left = 3.f * w, right = W - 3.f * w;
            bool solid = first;
            if (!solid && has_layer && m_current_layer + 1 < m_tower_layers.size())
                for (const WipeTowerInfo::ToolChange &c : m_tower_layers[m_current_layer + 1].changes) {
                    auto soluble = [this](size_t t) { return t < m_filaments.size() && m_filaments[t].soluble; };
                    if (soluble(c.from_tool) || soluble(c.to_tool))
                        solid = true;
                }
            if (solid) {
                const float f = first ? 1.f : 1.5f;
                if (first) {
                    left = 2.f * w;
                    right = W - 2.f * w;
                }
                const int n = int(g / (f * w));
                if (n >= 1) {
                    const float spacing = n > 1 ? (g - w) / float(n - 1) : 0.f;
                    for (int i = 0; i < n; ++i) {
                        const float yi = S + 2.f * w + float(i) * spacing;
                        writer.extrude(writer.x(), yi, F1);
                        writer.extrude(i % 2 == 1 ? left : right, yi);
                    }
                }
                writer.extrude(writer.x(), Dl);
            } else {
                writer.extrude(3.f * w, Dl, F1);
                // A bridging distance of 0 leaves the two end lines.
                const int n = m_bridging_distance > 0.f ? int((right - left) / m_bridging_distance) : 0;
                if (n >= 0) {
                    const float dx = (right - left) / float(n + 1);
                    for (int i = 1; i <= n + 1; ++i) {
                        writer.travel(left + float(i) * dx, writer.y());
                        writer.extrude(left + float(i) * dx, i % 2 == 1 ? S + w : Dl);
                    }
                }
            }
            writer.append("; CP EMPTY GRID END\n;------------------\n\n\n\n\n\n\n");
        }
    }

    if (part != FinishWithoutWall)
        finish_layer_wall(writer, t0, first);

    const float used = writer.get_and_reset_used_filament_length();
    const bool counts = toolchanges_on_layer || first || !m_no_sparse_layers;
    if ((part != FinishWithoutWall || counts) && m_current_tool < m_filament_used.size())
        m_filament_used[m_current_tool] += used;
    if (part != FinishWallOnly && counts)
        m_printed_height += h;
    return construct_tcr(writer, false, t0);
}

void WipeTower2::finish_layer_wall(WipeTowerWriter2 &writer, size_t t0, bool first)
{
    const float w = m_line_width, h = m_layer_height, W = m_width;
    const bool has_layer = m_current_layer < m_tower_layers.size();
    const float Dl = has_layer ? m_tower_layers[m_current_layer].depth : 0.f;
    const float S = has_layer ? m_tower_layers[m_current_layer].toolchanges_depth() : 0.f;
    const float s = w - h * K_ROUND;
    const float F2 = (first ? m_initial_layer_speed : std::min(m_max_purge_speed, m_inner_wall_speed)) * 60.f;
    const float b = m_layout_sign == -1 ? S : 0.f;
    const WipeTower::box_coordinates wall_box(Vec2f(0.f, b), W, Dl + w);

    const size_t tw = has_layer ? resolve_wipe_tower_wall_tool(m_tower_layers[m_current_layer]) : m_current_tool;
    if (tw != t0)
        toolchange_Change(writer, tw);

    Polygon outline;
    if (m_wall_type == int(wtwCone))
        outline = extrude_cone_outline(writer, wall_box, F2, first);
    else
        outline = generate_support_rib_wall(writer, wall_box, F2, m_wall_type == int(wtwRib), true);

    Polygon last = outline;
    if (first) {
        const int loops = s > 0.f ? int((s / 2.f + m_brim_width) / s) : 0;
        for (int i = 0; i < loops; ++i) {
            const Polygons grown = offset(last, float(s / SCALING_FACTOR), ClipperLib::jtMiter, 3.);
            if (!grown.empty())
                last = *std::max_element(grown.begin(), grown.end(), [](const Polygon &a, const Polygon &c) {
                    return std::abs(a.area()) < std::abs(c.area());
                });
            if (last.points.empty())
                break;
            const size_t start = nearest_vertex(last, writer.pos());
            writer.travel(unscaled_f(last.points[start]));
            for (size_t k = 1; k <= last.points.size(); ++k)
                writer.extrude(unscaled_f(last.points[(start + k) % last.points.size()]));
        }
        m_printed_brim_width = float(loops) * s;
        m_first_layer_box = FirstLayerBox();
        if (!last.points.empty()) {
            BoundingBox box(last.points);
            m_first_layer_box.min = Vec2d(double(box.min.x()), double(box.min.y())) * SCALING_FACTOR;
            m_first_layer_box.max = Vec2d(double(box.max.x()), double(box.max.y())) * SCALING_FACTOR;
            m_first_layer_box.defined = m_first_layer_box.max.x() > m_first_layer_box.min.x() &&
                                        m_first_layer_box.max.y() > m_first_layer_box.min.y();
        }
    }

    // An empty outline has no vertex to wipe towards.
    if (!last.points.empty()) {
        const size_t c = nearest_vertex(last, writer.pos());
        const size_t before = c == 0 ? last.points.size() - 1 : c - 1;
        writer.add_wipe_point(writer.pos()).add_wipe_point(unscaled_f(last.points[before]));
    }

    if (tw != t0)
        toolchange_Change(writer, t0);
}

Polygon WipeTower2::extrude_cone_outline(WipeTowerWriter2 &writer, const WipeTower::box_coordinates &wall_box,
                                         float feedrate, bool first)
{
    const float w = m_line_width, h = m_layer_height, W = m_width;
    const float s = w - h * K_ROUND;
    const double scale = get_wipe_tower_cone_base(W, m_height, m_depth, m_cone_angle).second;
    const float z = m_no_sparse_layers ? m_printed_height + h : m_layer_z;
    const float r = float((double(m_height) - double(z)) * std::tan(double(m_cone_angle) / 2. * M_PI / 180.));

    const Vec2f lb = wall_box.left_bottom, rb = wall_box.right_bottom, rt = wall_box.right_top, lt = wall_box.left_top;
    const Vec2f c = (lt + rb) / 2.f;
    const float bh = rt.y() - rb.y();

    std::vector<OutlinePoint> pts;
    pts.push_back({ rt, OutlinePointKind::BoxCorner });
    const float a0 = std::asin((bh / 2.f) / r);
    if (r > bh / 2.f + 0.01f && !std::isnan(a0)) {
        const float step = (float(M_PI) - 2.f * a0) / 40.f;
        for (float a = a0; a < float(M_PI) - a0 + 0.001f; a += step)
            pts.push_back({ Vec2f(c.x() + float(double(r) * std::cos(a) / scale), c.y() + r * std::sin(a)),
                            a == a0 ? OutlinePointKind::ArcFirst : OutlinePointKind::ArcPoint });
        pts.back().kind = OutlinePointKind::ArcLast;
    }
    pts.push_back({ lt, OutlinePointKind::BoxCorner });
    pts.push_back({ lb, OutlinePointKind::BoxCorner });
    const size_t m = pts.size();
    if (m > 3)
        for (size_t j = m - 3; j >= 1; --j)
            pts.push_back({ Vec2f(pts[j].pos.x(), 2.f * c.y() - pts[j].pos.y()),
                            j == m - 3 ? OutlinePointKind::ArcFirst
                            : j == 1   ? OutlinePointKind::ArcLast
                                       : OutlinePointKind::ArcPoint });
    pts.push_back({ rb, OutlinePointKind::BoxCorner });

    Polygon polygon;
    for (const OutlinePoint &p : pts)
        polygon.points.push_back(scaled_p(p.pos));

    Polylines cap;
    if (first && W > 2.f * s && m_depth > 2.f * s) {
        const ExPolygons area = offset_ex(Polygons { polygon }, float(-s / 2.f / SCALING_FACTOR), ClipperLib::jtMiter, 3.);
        const Polygons inner = offset(generate_rectange_polygon(lb, rt), float(-s / 2.f / SCALING_FACTOR),
                                      ClipperLib::jtMiter, 3.);
        if (!area.empty() && !inner.empty()) {
            const ExPolygons caps = diff_ex(ExPolygons { area.front() }, Polygons { inner.front() });
            if (caps.size() == 2) {
                const ExPolygon &chosen = caps[0].contour.points.front().y() < caps[1].contour.points.front().y()
                                              ? caps[0]
                                              : caps[1];
                std::unique_ptr<Fill> filler(Fill::new_from_type(ipMonotonicLine));
                filler->angle = float(M_PI / 4.);
                filler->spacing = s;
                filler->bounding_box = get_extents(chosen);
                FillParams params;
                params.density = 1.f;
                params.anchor_length = 1000.f;
                params.anchor_length_max = 1000.f;
                params.resolution = 0.0125;
                Surface surface(SurfaceType::Bottom, chosen);
                surface.thickness = -1;
                surface.thickness_layers = 1;
                surface.bridge_angle = -1;
                surface.extra_perimeters = 0;
                cap = filler->fill_surface(&surface, params);
                cap.erase(std::remove_if(cap.begin(), cap.end(), [](const Polyline &p) { return p.points.empty(); }),
                          cap.end());
                if (!cap.empty() && cap.back().points.back().x() < cap.front().points.front().x()) {
                    std::reverse(cap.begin(), cap.end());
                    for (Polyline &p : cap)
                        p.reverse();
                }
            }
        }
    }

    // Start at the box corner nearest the nozzle.
    size_t start = 0;
    float best = std::numeric_limits<float>::max();
    for (size_t i = 0; i < pts.size(); ++i)
        if (pts[i].kind == OutlinePointKind::BoxCorner) {
            const float d = (pts[i].pos - writer.pos()).norm();
            if (d < best) {
                best = d;
                start = i;
            }
        }
    writer.travel(pts[start].pos);
    for (size_t k = 1; k <= pts.size(); ++k) {
        const OutlinePoint &p = pts[(start + k) % pts.size()];
        writer.extrude(p.pos, feedrate);
        if (p.kind == OutlinePointKind::ArcLast && !cap.empty()) {
            const float first_y = unscaled_f(cap.front().points.front()).y();
            const float sigma = (first_y - c.y()) * (p.pos.y() - c.y()) < 0.f ? 1.f : -1.f;
            for (const Polyline &line : cap) {
                writer.travel(c - sigma * (unscaled_f(line.points.front()) - c));
                for (const Point &q : line.points)
                    writer.extrude(c - sigma * (unscaled_f(q) - c));
            }
            writer.travel(p.pos);
        }
    }
    return polygon;
}

} // namespace Kerfa
