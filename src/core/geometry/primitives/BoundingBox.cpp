#include "core/geometry/primitives/BoundingBox.hpp"

#include "core/geometry/primitives/Polygon.hpp"

namespace Kerfa {

BoundingBox BoundingBox::rotated(double angle) const
{
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    auto rot = [s, c](double x, double y) {
        return Point(std::llround(c * x - s * y), std::llround(s * x + c * y));
    };
    const double x0 = double(min.x()), y0 = double(min.y()), x1 = double(max.x()), y1 = double(max.y());
    BoundingBox out;
    out.merge(rot(x0, y0));
    out.merge(rot(x1, y0));
    out.merge(rot(x1, y1));
    out.merge(rot(x0, y1));
    return out;
}

BoundingBox BoundingBox::rotated(double angle, const Point &center) const
{
    BoundingBox out;
    for (Point p : { min, Point(max.x(), min.y()), max, Point(min.x(), max.y()) }) {
        p.rotate(angle, center);
        out.merge(p);
    }
    return out;
}

void BoundingBox::align_to_grid(coord_t cell_size)
{
    if (!defined)
        return;
    for (int i = 0; i < 2; ++i) {
        const coord_t v = min(i);
        min(i) = v >= 0 ? cell_size * (v / cell_size) : cell_size * ((v - cell_size + 1) / cell_size);
    }
}

Polygon BoundingBox::polygon() const
{
    Polygon p;
    polygon(&p);
    return p;
}

void BoundingBox::polygon(Polygon *polygon) const
{
    polygon->points.clear();
    polygon->points.resize(4);
    polygon->points[0] = Point(min.x(), min.y());
    polygon->points[1] = Point(max.x(), min.y());
    polygon->points[2] = Point(max.x(), max.y());
    polygon->points[3] = Point(min.x(), max.y());
}

template<class PointType> Polygon BoundingBox3Base<PointType>::polygon(bool scaled) const
{
    const double f = scaled ? 1. / SCALING_FACTOR : 1.;
    const coord_t x0 = coord_t(double(this->min.x()) * f);
    const coord_t y0 = coord_t(double(this->min.y()) * f);
    const coord_t x1 = coord_t(double(this->max.x()) * f);
    const coord_t y1 = coord_t(double(this->max.y()) * f);
    return Polygon({ Point(x0, y0), Point(x1, y0), Point(x1, y1), Point(x0, y1) });
}

template class BoundingBox3Base<Vec3f64>;
template class BoundingBox3Base<Vec3f32>;

BoundingBoxf3 BoundingBoxf3::transformed(const Affine3f64 &matrix) const
{
    std::vector<Vec3f64> corners;
    corners.reserve(8);
    for (int i = 0; i < 8; ++i) {
        const Vec3f64 c((i & 1) ? max.x() : min.x(), (i & 2) ? max.y() : min.y(), (i & 4) ? max.z() : min.z());
        corners.emplace_back(matrix.linear() * c + matrix.translation());
    }
    return BoundingBoxf3(corners);
}

std::ostream &operator<<(std::ostream &os, const BoundingBoxf &bbox)
{
    const Vec2f64 s = bbox.size();
    os << "[" << s.x() << " x " << s.y() << "] from (" << bbox.min.x() << ", " << bbox.min.y() << ")";
    return os;
}

BoundingBoxf get_extents(const std::vector<Vec2f64> &pts)
{
    BoundingBoxf bbox;
    for (const Vec2f64 &p : pts)
        bbox.merge(p);
    return bbox;
}

} // namespace Kerfa
