// Purge tower: the outline of the outer wall, a plain rectangle or the box
// braced by two bars along its diagonals that reach past its corners.

#include "core/gcode/WipeTower2.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/Line.hpp"

#include <cmath>

namespace Kerfa {

namespace {

Point to_scaled(const Vec2f &p)
{
    return Point(coord_t(double(p.x()) / SCALING_FACTOR), coord_t(double(p.y()) / SCALING_FACTOR));
}

} // namespace

Polygon generate_rectange(const Line &line, coord_t half_width)
{
    const Vec2d d = (line.b - line.a).cast<double>();
    const double length = d.norm();
    if (half_width < 1 || length < 0.0001)
        return Polygon({ line.a, line.b, line.b, line.a });
    const Vec2d n = Vec2d(-d.y(), d.x()) / length * double(half_width);
    auto shifted = [](const Point &p, const Vec2d &by) {
        return Point(coord_t(double(p.x()) + by.x()), coord_t(double(p.y()) + by.y()));
    };
    return Polygon({ shifted(line.a, n), shifted(line.a, -n), shifted(line.b, -n), shifted(line.b, n) });
}

Polygon generate_rectange_polygon(const Vec2f &lower_left, const Vec2f &upper_right)
{
    return Polygon({ to_scaled(lower_left), to_scaled(Vec2f(upper_right.x(), lower_left.y())), to_scaled(upper_right),
                     to_scaled(Vec2f(lower_left.x(), upper_right.y())) });
}

Polygon WipeTower2::generate_rib_polygon(const WipeTower::box_coordinates &box) const
{
    const coord_t half = coord_t(float(m_rib_width / SCALING_FACTOR)) / 2;
    Line line1(to_scaled(box.left_bottom), to_scaled(box.right_top));
    Line line2(to_scaled(box.right_bottom), to_scaled(box.left_top));
    const double diagonal = line1.length() * SCALING_FACTOR;
    const double extension = m_height > 0.f
                                 ? std::abs(double(m_height) - double(m_layer_z)) / double(m_height) *
                                       std::max(0., (double(m_rib_length) - diagonal) / 2.)
                                 : 0.;
    const coord_t e = coord_t(extension / SCALING_FACTOR);
    line1.extend(double(e));
    line2.extend(double(e));
    const Point shift(0, coord_t(double(m_y_shift) / SCALING_FACTOR));
    line1.a -= shift;
    line1.b -= shift;
    line2.a -= shift;
    line2.b -= shift;

    const Polygon box_polygon({ to_scaled(box.left_bottom), to_scaled(box.right_bottom), to_scaled(box.right_top),
                                to_scaled(box.left_top) });
    const Polygons united = union_(Polygons { generate_rectange(line1, half), generate_rectange(line2, half), box_polygon });
    return united.empty() ? box_polygon : united.front();
}

Polygon WipeTower2::generate_support_rib_wall(WipeTowerWriter2 &writer, const WipeTower::box_coordinates &box,
                                              float feedrate, bool rib_wall, bool extrude_perimeter)
{
    Polygon outline = rib_wall ? generate_rib_polygon(box) : generate_rectange_polygon(box.left_bottom, box.right_top);
    if (!extrude_perimeter || outline.points.empty())
        return outline;
    writer.generate_path(Polylines { outline.split_at_first_point() }, feedrate, 0.f, 0.f);
    return outline;
}

} // namespace Kerfa
