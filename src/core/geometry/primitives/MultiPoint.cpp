#include "core/geometry/primitives/MultiPoint.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace Kerfa {

void MultiPoint::scale(double factor)
{
    for (Point &pt : points)
        pt = Point(coord_t(double(pt.x()) * factor), coord_t(double(pt.y()) * factor));
}

void MultiPoint::scale(double factor_x, double factor_y)
{
    for (Point &pt : points)
        pt = Point(coord_t(double(pt.x()) * factor_x), coord_t(double(pt.y()) * factor_y));
}

void MultiPoint::translate(const Point &v)
{
    for (Point &pt : points)
        pt += v;
}

void MultiPoint::rotate(double cos_angle, double sin_angle)
{
    for (Point &pt : points) {
        const double x = double(pt.x());
        const double y = double(pt.y());
        pt = Point(std::llround(x * cos_angle - y * sin_angle), std::llround(x * sin_angle + y * cos_angle));
    }
}

void MultiPoint::rotate(double angle, const Point &center)
{
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    for (Point &pt : points) {
        const double dx = double(pt.x() - center.x());
        const double dy = double(pt.y() - center.y());
        pt = Point(std::llround(double(center.x()) + c * dx - s * dy), std::llround(double(center.y()) + c * dy + s * dx));
    }
}

void MultiPoint::symmetric_y(coord_t x_axis)
{
    for (Point &pt : points)
        pt.x() = 2 * x_axis - pt.x();
}

double MultiPoint::length() const
{
    double len = 0.;
    for (const Line &l : lines())
        len += l.length();
    return len;
}

int MultiPoint::find_point(const Point &point) const
{
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i] == point)
            return int(i);
    return -1;
}

int MultiPoint::find_point(const Point &point, double distance) const
{
    if (distance == 0.)
        return find_point(point);
    const double dist2 = distance * distance;
    double best = std::numeric_limits<double>::max();
    int idx = -1;
    for (size_t i = 0; i < points.size(); ++i) {
        const double d = point.distance_to_squared(points[i]);
        if (d < best) {
            best = d;
            idx = int(i);
        }
    }
    return best < dist2 ? idx : -1;
}

bool MultiPoint::has_boundary_point(const Point &point) const
{
    const double dist = point.distance_to(point.projection_onto(*this));
    return dist < SCALED_GEOMETRY_EPSILON;
}

BoundingBox MultiPoint::bounding_box() const { return BoundingBox(points); }

bool MultiPoint::has_duplicate_points() const
{
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i - 1] == points[i])
            return true;
    return false;
}

bool MultiPoint::remove_duplicate_points()
{
    if (points.size() < 2)
        return false;
    size_t j = 0;
    for (size_t i = 1; i < points.size(); ++i)
        if (!(points[j] == points[i]))
            points[++j] = points[i];
    const bool removed = j + 1 < points.size();
    points.resize(j + 1);
    return removed;
}

bool MultiPoint::intersection(const Line &line, Point *intersection) const
{
    for (const Line &l : lines())
        if (l.intersection(line, intersection))
            return true;
    return false;
}

bool MultiPoint::first_intersection(const Line &line, Point *intersection) const
{
    bool found = false;
    double best = std::numeric_limits<double>::max();
    for (const Line &l : lines()) {
        Point ip;
        if (l.intersection(line, &ip)) {
            const double d = ip.distance_to(line.a);
            if (!found || d < best) {
                found = true;
                best = d;
                *intersection = ip;
            }
        }
    }
    return found;
}

bool MultiPoint::intersections(const Line &line, Points *intersections) const
{
    const size_t n = intersections->size();
    for (const Line &l : lines()) {
        Point ip;
        if (l.intersection(line, &ip))
            intersections->push_back(ip);
    }
    return intersections->size() > n;
}

Points MultiPoint::_douglas_peucker(const Points &pts, double tolerance)
{
    Points result;
    if (pts.empty())
        return result;
    result.push_back(pts.front());
    if (pts.size() == 1)
        return result;
    const double tolerance_sq = tolerance * tolerance;
    std::vector<size_t> dpStack;
    dpStack.reserve(pts.size());
    dpStack.push_back(pts.size() - 1);
    size_t anchor = 0;
    while (!dpStack.empty()) {
        const size_t floater = dpStack.back();
        double max_dist_sq = 0.;
        size_t furthest = anchor;
        const Vec2f64 a = pts[anchor].cast<double>();
        const Vec2f64 f = pts[floater].cast<double>();
        const Vec2f64 m = f - a;
        const double l2 = m.squaredNorm();
        for (size_t i = anchor + 1; i < floater; ++i) {
            const Vec2f64 q = pts[i].cast<double>();
            const Vec2f64 u = q - a;
            double d;
            if (l2 == 0.) {
                d = u.squaredNorm();
            } else {
                const double t = m.dot(u) / l2;
                if (t <= 0.)
                    d = u.squaredNorm();
                else if (t >= 1.)
                    d = (q - f).squaredNorm();
                else
                    d = (m * t - u).squaredNorm();
            }
            if (d > max_dist_sq) {
                max_dist_sq = d;
                furthest = i;
            }
        }
        if (tolerance_sq >= max_dist_sq) {
            result.push_back(pts[floater]);
            anchor = floater;
            dpStack.pop_back();
        } else {
            dpStack.push_back(furthest);
        }
    }
    return result;
}

namespace {
struct vis_node
{
    size_t pt_idx;
    size_t prev_idx;
    size_t next_idx;
    double area;
};
} // namespace

Points MultiPoint::visivalingam(const Points &pts, double tolerance)
{
    if (pts.size() < 3)
        return pts;
    const size_t n = pts.size();
    auto tri_area = [&pts](size_t prev, size_t curr, size_t next) {
        const Vec2f64 c = pts[curr].cast<double>();
        const Vec2f64 a = pts[next].cast<double>() - c;
        const Vec2f64 b = pts[prev].cast<double>() - c;
        return 0.5 * std::abs(a.x() * b.y() - a.y() * b.x());
    };
    std::vector<vis_node> nodes(n);
    std::vector<bool> alive(n, false);
    // Lazy-deletion heap: an entry is current when its area matches the node's.
    using Entry = std::pair<double, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    for (size_t i = 1; i + 1 < n; ++i) {
        nodes[i] = vis_node{ i, i - 1, i + 1, tri_area(i - 1, i, i + 1) };
        alive[i] = true;
        heap.emplace(nodes[i].area, i);
    }
    std::vector<double> effective(n, 0.);
    double max_area = std::numeric_limits<double>::lowest();
    while (!heap.empty()) {
        const Entry e = heap.top();
        heap.pop();
        const size_t i = e.second;
        if (!alive[i] || nodes[i].area != e.first)
            continue;
        const vis_node node = nodes[i];
        max_area = std::max(max_area, node.area);
        if (alive[node.prev_idx]) {
            vis_node &p = nodes[node.prev_idx];
            p.next_idx = node.next_idx;
            p.area = tri_area(p.prev_idx, p.pt_idx, p.next_idx);
            heap.emplace(p.area, p.pt_idx);
        }
        if (alive[node.next_idx]) {
            vis_node &q = nodes[node.next_idx];
            q.prev_idx = node.prev_idx;
            q.area = tri_area(q.prev_idx, q.pt_idx, q.next_idx);
            heap.emplace(q.area, q.pt_idx);
        }
        effective[i] = max_area;
        alive[i] = false;
    }
    Points out;
    out.push_back(pts.front());
    for (size_t i = 1; i + 1 < n; ++i)
        if (effective[i] > tolerance)
            out.push_back(pts[i]);
    out.push_back(pts.back());
    return out;
}

Points MultiPoint::concave_hull_2d(const Points &pts, double tolerance)
{
    Points hull;
    if (pts.size() < 3)
        return hull;
    for (const Point &q : pts) {
        while (hull.size() >= 2) {
            const Point &a = hull[hull.size() - 2];
            const Point &b = hull.back();
            const double c = q.ccw(a, b);
            if (c > 0.)
                break;
            const double L = double(coord_t(std::sqrt((q - b).cast<double>().squaredNorm())));
            if (L == 0.)
                break;
            const double d = -c / L;
            if (d < tolerance)
                hull.pop_back();
            else
                break;
        }
        hull.push_back(q);
    }
    if (hull.size() > 1 && hull.front() == hull.back())
        hull.pop_back();
    return hull;
}

double MultiPoint::squaredDistanceToLineSegment(const Point &point, const Point &a, const Point &b)
{
    const Vec2i64 ab = b - a;
    const int64_t l2 = ab.squaredNorm();
    if (l2 == 0)
        return double((point - a).squaredNorm());
    double t = double((point - a).dot(ab)) / double(l2);
    t = std::clamp(t, 0., 1.);
    const Point foot(std::llround(double(a.x()) + t * double(ab.x())), std::llround(double(a.y()) + t * double(ab.y())));
    return double((point - foot).squaredNorm());
}

double MultiPoint::minimumDistanceBetweenLinesDefinedByPoints(const Points &first, const Points &second)
{
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 1; i < first.size(); ++i)
        for (const Point &p : second)
            best = std::min(best, std::sqrt(squaredDistanceToLineSegment(p, first[i - 1], first[i])));
    for (size_t i = 1; i < second.size(); ++i)
        for (const Point &p : first)
            best = std::min(best, std::sqrt(squaredDistanceToLineSegment(p, second[i - 1], second[i])));
    return best;
}

BoundingBox get_extents_rotated(const Points &points, double angle)
{
    BoundingBox bbox;
    if (points.empty())
        return bbox;
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    auto rot = [s, c](const Point &p) {
        const double x = double(p.x()), y = double(p.y());
        return Point(std::llround(c * x - s * y), std::llround(c * y + s * x));
    };
    bbox.min = bbox.max = rot(points.front());
    for (size_t i = 1; i < points.size(); ++i) {
        const Point r = rot(points[i]);
        bbox.min = bbox.min.cwiseMin(r);
        bbox.max = bbox.max.cwiseMax(r);
    }
    bbox.defined = true;
    return bbox;
}

void MultiPoint3::translate(double x, double y)
{
    const coord_t dx = coord_t(x), dy = coord_t(y);
    for (Vec3i64 &p : points) {
        p.x() += dx;
        p.y() += dy;
    }
}

void MultiPoint3::translate(const Point &v)
{
    for (Vec3i64 &p : points) {
        p.x() += v.x();
        p.y() += v.y();
    }
}

double MultiPoint3::length() const
{
    double len = 0.;
    for (const Line3 &l : lines())
        len += l.length();
    return len;
}

BoundingBox3 MultiPoint3::bounding_box() const { return BoundingBox3(points); }

bool MultiPoint3::remove_duplicate_points()
{
    if (points.size() < 2)
        return false;
    size_t j = 0;
    for (size_t i = 1; i < points.size(); ++i)
        if (points[j] != points[i])
            points[++j] = points[i];
    const bool removed = j + 1 < points.size();
    points.resize(j + 1);
    return removed;
}

} // namespace Kerfa
