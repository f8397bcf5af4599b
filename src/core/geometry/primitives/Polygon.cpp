#include "core/geometry/primitives/Polygon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/geometry/primitives/RingSimplify.hpp"

namespace Kerfa {

Polygon Polygon::new_scale(const std::vector<Vec2f64> &points_mm)
{
    Polygon p;
    p.points.reserve(points_mm.size());
    for (const Vec2f64 &pt : points_mm)
        p.points.emplace_back(coord_t(pt.x() / SCALING_FACTOR), coord_t(pt.y() / SCALING_FACTOR));
    return p;
}

Lines Polygon::lines() const { return to_lines(*this); }

double Polygon::length() const
{
    if (points.size() < 2)
        return 0.;
    double len = points.back().distance_to(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        len += points[i].distance_to(points[i - 1]);
    return len;
}

Polyline Polygon::split_at_vertex(const Point &point) const
{
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i] == point)
            return split_at_index(int(i));
    throw InvalidArgument("Point not found");
}

Polyline Polygon::split_at_index(int index) const
{
    Polyline polyline;
    polyline.points.reserve(points.size() + 1);
    polyline.points.insert(polyline.points.end(), points.begin() + index, points.end());
    polyline.points.insert(polyline.points.end(), points.begin(), points.begin() + index + 1);
    return polyline;
}

double Polygon::area(const Points &points)
{
    const size_t n = points.size();
    if (n < 3)
        return 0.;
    double a = 0.;
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        a += double(points[j].x()) * double(points[i].y()) - double(points[j].y()) * double(points[i].x());
    return 0.5 * a;
}

bool Polygon::is_counter_clockwise() const
{
    // Same sign convention as the shoelace area; summed in long double as the
    // clipping library does, so large coordinates keep their sign.
    const size_t n = points.size();
    if (n < 3)
        return true;
    long double a = 0;
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        a += ((long double)points[j].x() + points[i].x()) * ((long double)points[j].y() - points[i].y());
    return -a * 0.5 >= 0;
}

bool Polygon::make_counter_clockwise()
{
    if (is_counter_clockwise())
        return false;
    reverse();
    return true;
}

bool Polygon::make_clockwise()
{
    if (!is_counter_clockwise())
        return false;
    reverse();
    return true;
}

void Polygon::douglas_peucker(double tolerance) { points = douglas_peucker_closed(points, tolerance); }

Points douglas_peucker_closed(const Points &ring, double tolerance)
{
    if (ring.empty())
        return {};
    Points closed(ring);
    closed.push_back(ring.front());
    Points out = MultiPoint::_douglas_peucker(closed, tolerance);
    out.pop_back();
    return out;
}

void Polygon::triangulate_convex(Polygons *polygons) const
{
    for (size_t i = 2; i < points.size(); ++i) {
        Polygon triangle({ points.front(), points[i - 1], points[i] });
        if (triangle.area() > 0)
            polygons->emplace_back(std::move(triangle));
    }
}

Point Polygon::centroid() const
{
    const size_t n = points.size();
    if (n < 3)
        return Point(0, 0);
    double s = 0.;
    Vec2f64 c(0., 0.);
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2f64 u = points[j].cast<double>();
        const Vec2f64 v = points[i].cast<double>();
        const double cr = u.x() * v.y() - u.y() * v.x();
        s += cr;
        c += (u + v) * cr;
    }
    if (s == 0.) {
        // No area to weigh by: the mean of the vertices stays on the polygon's
        // line instead of dividing by zero.
        Vec2f64 m(0., 0.);
        for (const Point &p : points)
            m += p.cast<double>();
        m /= double(n);
        return Point(std::llround(m.x()), std::llround(m.y()));
    }
    c /= 3. * s;
    return Point(std::llround(c.x()), std::llround(c.y()));
}

bool Polygon::intersection(const Line &line, Point *intersection) const
{
    if (points.size() < 2)
        return false;
    if (Line(points.front(), points.back()).intersection(line, intersection))
        return true;
    for (size_t i = 1; i < points.size(); ++i)
        if (Line(points[i - 1], points[i]).intersection(line, intersection))
            return true;
    return false;
}

bool Polygon::first_intersection(const Line &line, Point *intersection) const
{
    if (points.size() < 2)
        return false;
    bool found = false;
    double dmin = 0.;
    Point prev = points.back();
    for (const Point &pt : points) {
        Point ip;
        if (Line(prev, pt).intersection(line, &ip)) {
            const double d = (ip - line.a).cast<double>().squaredNorm();
            if (!found || d < dmin) {
                found = true;
                dmin = d;
                *intersection = ip;
            }
        }
        prev = pt;
    }
    return found;
}

bool Polygon::intersections(const Line &line, Points *intersections) const
{
    if (points.size() < 2)
        return false;
    const size_t n = intersections->size();
    Point prev = points.back();
    for (const Point &pt : points) {
        Point ip;
        if (Line(prev, pt).intersection(line, &ip))
            intersections->push_back(ip);
        prev = pt;
    }
    return intersections->size() > n;
}

Polygons Polygon::simplify(double tolerance) const
{
    return simplify_polygons(Polygons{ Polygon(douglas_peucker_closed(points, tolerance)) }, false);
}

bool Polygon::overlaps(const Polygons &other) const
{
    if (empty() || other.empty())
        return false;
    // Some boundary piece of the others inside this polygon.
    if (!intersection_pl(to_polylines(other), *this).empty())
        return true;
    // Or this polygon lies inside one of them.
    for (const Polygon &poly : other)
        if (point_in_polygon(points.front(), poly.points) != 0)
            return true;
    return false;
}

bool overlaps(const Polygons &polys1, const Polygons &polys2)
{
    for (const Polygon &p : polys1)
        if (p.overlaps(polys2))
            return true;
    return false;
}

Polygons polygons_simplify(const Polygons &polys, double tolerance, bool strictly_simple)
{
    Polygons out;
    out.reserve(polys.size());
    for (const Polygon &poly : polys) {
        if (poly.points.empty())
            continue;
        Points simplified = douglas_peucker_closed(poly.points, tolerance);
        const double area = Polygon::area(simplified);
        Polygon p(std::move(simplified));
        Polygons united = strictly_simple ? simplify_polygons(Polygons{ p }, false) : union_(Polygons{ p });
        for (Polygon &u : united) {
            // Holes stay clockwise.
            if (area <= 0.)
                u.reverse();
            out.emplace_back(std::move(u));
        }
    }
    return out;
}

namespace {
template<bool Convex> Points filter_points_by_turn(const Points &pts, double angle)
{
    Points out;
    const size_t n = pts.size();
    if (n < 2)
        return out;
    const double cos_angle = std::cos(angle);
    // Examined in the order p_last, p_0, ..., p_{n-2}.
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (k + n - 1) % n;
        const Vec2f64 prev = pts[(i + n - 1) % n].cast<double>();
        const Vec2f64 cur = pts[i].cast<double>();
        const Vec2f64 next = pts[(i + 1) % n].cast<double>();
        Vec2f64 d_in = cur - prev;
        Vec2f64 d_out = next - cur;
        const double cr = d_in.x() * d_out.y() - d_in.y() * d_out.x();
        const bool turn = Convex ? cr > 0. : cr < 0.;
        if (!turn)
            continue;
        if (angle > GEOMETRY_EPSILON) {
            const double l_in = d_in.norm();
            const double l_out = d_out.norm();
            if (l_in > 0.)
                d_in /= l_in;
            if (l_out > 0.)
                d_out /= l_out;
            if (!(cos_angle > d_in.dot(d_out)))
                continue;
        }
        out.push_back(pts[i]);
    }
    return out;
}
} // namespace

Points Polygon::convex_points(double angle) const { return filter_points_by_turn<true>(points, angle); }
Points Polygon::concave_points(double angle) const { return filter_points_by_turn<false>(points, angle); }

Point Polygon::point_projection(const Point &point) const
{
    if (points.empty())
        return point;
    Point proj = point;
    double dmin = std::numeric_limits<double>::max();
    const Vec2f64 pt = point.cast<double>();
    for (size_t i = 0; i < points.size(); ++i) {
        const Point &pi = points[i];
        const Point &q = points[(i + 1) % points.size()];
        double d = pi.distance_to(point);
        if (d < dmin) {
            dmin = d;
            proj = pi;
        }
        d = q.distance_to(point);
        if (d < dmin) {
            dmin = d;
            proj = q;
        }
        const Vec2f64 v1 = (q - pi).cast<double>();
        const double l2 = v1.squaredNorm();
        if (l2 > 0.) {
            const Vec2f64 v2 = pt - pi.cast<double>();
            const double t = v1.dot(v2) / l2;
            if (t > 0. && t < 1.) {
                const Point foot(coord_t(std::floor(double(pi.x()) + t * v1.x() + 0.5)),
                                 coord_t(std::floor(double(pi.y()) + t * v1.y() + 0.5)));
                d = foot.distance_to(point);
                if (d < dmin) {
                    dmin = d;
                    proj = foot;
                }
            }
        }
    }
    return proj;
}

std::vector<float> Polygon::parameter_by_length() const
{
    std::vector<float> lengths;
    if (points.empty())
        return lengths;
    lengths.reserve(points.size() + 1);
    auto seg = [](const Point &a, const Point &b) {
        const float dx = float(b.x() - a.x());
        const float dy = float(b.y() - a.y());
        return std::sqrt(dx * dx + dy * dy);
    };
    lengths.push_back(0.f);
    for (size_t i = 1; i < points.size(); ++i)
        lengths.push_back(lengths.back() + seg(points[i - 1], points[i]));
    lengths.push_back(lengths.back() + seg(points.back(), points.front()));
    return lengths;
}

void Polygon::densify(float min_length, std::vector<float> *lengths_ptr)
{
    std::vector<float> lengths_local;
    std::vector<float> &lengths = lengths_ptr ? *lengths_ptr : lengths_local;
    if (!lengths_ptr)
        lengths_local = parameter_by_length();
    if (points.empty() || !(min_length > 0.f))
        return;
    for (size_t i = 1; i <= points.size(); ++i) {
        const float len = lengths[i] - lengths[i - 1];
        if (len > min_length) {
            const Point &start = points[i - 1];
            const Point &end = i == points.size() ? points.front() : points[i];
            const Vec2f32 d = (end - start).cast<float>();
            const Vec2f32 off = d * (min_length / len);
            const Point np(start.x() + coord_t(std::round(off.x())), start.y() + coord_t(std::round(off.y())));
            points.insert(points.begin() + std::ptrdiff_t(i), np);
            lengths.insert(lengths.begin() + std::ptrdiff_t(i), lengths[i - 1] + min_length);
        }
    }
}

Polygon Polygon::transform(const Affine3f64 &t) const
{
    Polygon out;
    if (points.empty())
        return out;
    Eigen::Matrix<double, 3, Eigen::Dynamic> m(3, points.size());
    for (size_t i = 0; i < points.size(); ++i)
        m.col(Eigen::Index(i)) = Vec3f64(double(points[i].x()), double(points[i].y()), 0.);
    const Eigen::Matrix<double, 3, Eigen::Dynamic> r = (t.linear() * m).colwise() + t.translation();
    out.points.reserve(points.size());
    for (Eigen::Index i = 0; i < r.cols(); ++i)
        out.points.emplace_back(std::llround(r(0, i)), std::llround(r(1, i)));
    return out;
}

Lines to_lines(const Polygon &poly)
{
    Lines lines;
    const size_t n = poly.points.size();
    if (n < 3)
        return lines;
    lines.reserve(n);
    for (size_t i = 1; i < n; ++i)
        lines.emplace_back(poly.points[i - 1], poly.points[i]);
    lines.emplace_back(poly.points.back(), poly.points.front());
    return lines;
}

Lines to_lines(const Polygons &polys)
{
    size_t n = 0;
    for (const Polygon &p : polys)
        n += p.points.size();
    Lines lines;
    lines.reserve(n);
    for (const Polygon &poly : polys) {
        for (size_t i = 1; i < poly.points.size(); ++i)
            lines.emplace_back(poly.points[i - 1], poly.points[i]);
        if (!poly.points.empty())
            lines.emplace_back(poly.points.back(), poly.points.front());
    }
    return lines;
}

Points to_points(const Polygons &polys)
{
    size_t n = 0;
    for (const Polygon &p : polys)
        n += p.points.size();
    Points pts;
    pts.reserve(n);
    for (const Polygon &p : polys)
        pts.insert(pts.end(), p.points.begin(), p.points.end());
    return pts;
}

Polyline to_polyline(const Polygon &polygon)
{
    Polyline out;
    out.points.reserve(polygon.size() + 1);
    out.points = polygon.points;
    if (!polygon.points.empty())
        out.points.push_back(polygon.points.front());
    return out;
}

Polylines to_polylines(const Polygons &polygons)
{
    Polylines out;
    out.reserve(polygons.size());
    for (const Polygon &p : polygons)
        out.emplace_back(to_polyline(p));
    return out;
}

Polylines to_polylines(Polygons &&polygons)
{
    Polylines out;
    out.reserve(polygons.size());
    for (Polygon &p : polygons) {
        out.emplace_back(std::move(p.points));
        if (!out.back().points.empty())
            out.back().points.push_back(out.back().points.front());
    }
    return out;
}

Polygons to_polygons(const std::vector<Points> &paths)
{
    Polygons out;
    out.reserve(paths.size());
    for (const Points &p : paths)
        out.emplace_back(p);
    return out;
}

Polygons to_polygons(std::vector<Points> &&paths)
{
    Polygons out;
    out.reserve(paths.size());
    for (Points &p : paths)
        out.emplace_back(std::move(p));
    return out;
}

Polygons to_polygons(const Polylines &polylines)
{
    Polygons out;
    out.reserve(polylines.size());
    for (const Polyline &pl : polylines)
        if (!pl.points.empty())
            out.emplace_back(pl.points);
    return out;
}

Polygons to_polygons(Polylines &&polylines)
{
    Polygons out;
    out.reserve(polylines.size());
    for (Polyline &pl : polylines)
        if (!pl.points.empty())
            out.emplace_back(std::move(pl.points));
    return out;
}

void polygons_append(Polygons &dst, Polygons &&src) { append(dst, std::move(src)); }

BoundingBox get_extents(const Polygon &poly) { return poly.bounding_box(); }

BoundingBox get_extents(const Polygons &polygons)
{
    BoundingBox bb;
    if (!polygons.empty()) {
        bb = get_extents(polygons.front());
        for (size_t i = 1; i < polygons.size(); ++i)
            bb.merge(get_extents(polygons[i]));
    }
    return bb;
}

BoundingBox get_extents_rotated(const Polygon &poly, double angle) { return get_extents_rotated(poly.points, angle); }

BoundingBox get_extents_rotated(const Polygons &polygons, double angle)
{
    BoundingBox bb;
    if (!polygons.empty()) {
        bb = get_extents_rotated(polygons.front().points, angle);
        for (size_t i = 1; i < polygons.size(); ++i)
            bb.merge(get_extents_rotated(polygons[i].points, angle));
    }
    return bb;
}

std::vector<BoundingBox> get_extents_vector(const Polygons &polygons)
{
    std::vector<BoundingBox> out;
    out.reserve(polygons.size());
    for (const Polygon &p : polygons)
        out.push_back(get_extents(p));
    return out;
}

bool polygon_is_convex(const Points &poly)
{
    const size_t n = poly.size();
    if (n < 3)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const Point &a = poly[(i + n - 1) % n];
        const Point &b = poly[i];
        const Point &c = poly[(i + 1) % n];
        if (cross2(Vec2i64(b - a), Vec2i64(c - b)) < 0)
            return false;
    }
    return true;
}

bool has_duplicate_points(const Polygons &polys) { return has_duplicate_points(to_points(polys)); }

bool polygons_match(const Polygon &a, const Polygon &b)
{
    const size_t n = a.points.size();
    if (n != b.points.size() || n == 0)
        return false;
    const auto it = std::find(a.points.begin(), a.points.end(), b.points.front());
    if (it == a.points.end())
        return false;
    const size_t k = size_t(it - a.points.begin());
    for (size_t i = 0; i < n; ++i)
        if (!(a.points[(k + i) % n] == b.points[i]))
            return false;
    return true;
}

int point_in_polygon(const Point &pt, const Points &poly)
{
    // Winding-parity test with exact boundary detection; integer cross
    // products in 128 bits so large coordinates cannot overflow.
    const size_t cnt = poly.size();
    if (cnt < 3)
        return 0;
    int result = 0;
    Point ip = poly.front();
    for (size_t i = 1; i <= cnt; ++i) {
        const Point &np = i == cnt ? poly.front() : poly[i];
        if (np.y() == pt.y()) {
            if (np.x() == pt.x() || (ip.y() == pt.y() && ((np.x() > pt.x()) == (ip.x() < pt.x()))))
                return -1;
        }
        if ((ip.y() < pt.y()) != (np.y() < pt.y())) {
            auto side = [&]() {
                return __int128(ip.x() - pt.x()) * __int128(np.y() - pt.y()) - __int128(np.x() - pt.x()) * __int128(ip.y() - pt.y());
            };
            if (ip.x() >= pt.x()) {
                if (np.x() > pt.x()) {
                    result = 1 - result;
                } else {
                    const __int128 d = side();
                    if (d == 0)
                        return -1;
                    if ((d > 0) == (np.y() > ip.y()))
                        result = 1 - result;
                }
            } else if (np.x() > pt.x()) {
                const __int128 d = side();
                if (d == 0)
                    return -1;
                if ((d > 0) == (np.y() > ip.y()))
                    result = 1 - result;
            }
        }
        ip = np;
    }
    return result;
}

bool contains(const Polygon &polygon, const Point &p, bool border_result)
{
    const int r = point_in_polygon(p, polygon.points);
    return r == -1 ? border_result : r != 0;
}

bool contains(const Polygons &polygons, const Point &p, bool border_result)
{
    int sum = 0;
    for (const Polygon &poly : polygons) {
        const int r = point_in_polygon(p, poly.points);
        if (r == -1)
            return border_result;
        sum += r;
    }
    return (sum % 2) == 1;
}

namespace {
// Far beyond any useful circle; guards against a tolerance so small that the
// vertex list would exhaust memory.
constexpr double MAX_CIRCLE_SEGMENTS = double(1 << 24);
} // namespace

Polygon make_circle(double radius, double error)
{
    if (error == 0.)
        throw InvalidArgument("make_circle: the error must not be zero");
    const double angle = std::acos(1. - error / radius);
    // An undefined arc cosine (error above the diameter, negative error or
    // radius) gives no vertex.
    if (std::isnan(angle))
        return Polygon();
    const double count = std::ceil(2. * M_PI / (2. * angle));
    if (!(count <= MAX_CIRCLE_SEGMENTS))
        throw InvalidArgument("make_circle: the error is too small for the radius");
    return make_circle_num_segments(radius, size_t(count));
}

Polygon make_circle_num_segments(double radius, size_t num_segments)
{
    if (num_segments == 0)
        throw InvalidArgument("make_circle_num_segments: the segment count must not be zero");
    if (double(num_segments) > MAX_CIRCLE_SEGMENTS)
        throw InvalidArgument("make_circle_num_segments: too many segments");
    Polygon circle;
    circle.points.reserve(num_segments);
    const double step = 2. * M_PI / double(num_segments);
    for (size_t i = 0; i < num_segments; ++i) {
        const double a = step * double(i);
        circle.points.emplace_back(coord_t(std::cos(a) * radius), coord_t(std::sin(a) * radius));
    }
    return circle;
}

bool remove_same_neighbor(Polygon &polygon)
{
    Points &pts = polygon.points;
    if (pts.empty())
        return false;
    const size_t old = pts.size();
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    if (!pts.empty() && pts.front() == pts.back())
        pts.pop_back();
    return pts.size() != old;
}

bool remove_same_neighbor(Polygons &polygons)
{
    bool changed = false;
    for (Polygon &p : polygons)
        changed |= remove_same_neighbor(p);
    remove_degenerate(polygons);
    return changed;
}

namespace {
// The path runs straight back at v, or v repeats a neighbour.
bool is_stick(const Point &u, const Point &v, const Point &w)
{
    const Vec2i64 d_in = v - u;
    const Vec2i64 d_out = w - v;
    const int64_t dot = d_out.dot(d_in);
    if (dot < 0) {
        const double cr = double(d_in.x()) * double(d_out.y()) - double(d_out.x()) * double(d_in.y());
        const double l = std::max(double(d_in.squaredNorm()), double(d_out.squaredNorm()));
        return cr * cr / l < 1e-8;
    }
    return dot == 0 && (d_in.squaredNorm() == 0 || d_out.squaredNorm() == 0);
}
} // namespace

bool remove_sticks(Polygon &poly)
{
    Points &pts = poly.points;
    const size_t n = pts.size();
    if (n < 3)
        return false;
    bool removed = false;
    // Interior pass against the last kept vertex and the input successor.
    size_t j = 1;
    for (size_t i = 1; i + 1 < n; ++i) {
        if (is_stick(pts[j - 1], pts[i], pts[i + 1]))
            removed = true;
        else
            pts[j++] = pts[i];
    }
    pts[j++] = pts[n - 1];
    pts.resize(j);
    // Across the closing edge, from the back.
    while (pts.size() >= 3 && is_stick(pts[pts.size() - 2], pts.back(), pts.front())) {
        pts.pop_back();
        removed = true;
    }
    if (pts.size() < 3)
        return removed;
    // And from the front.
    while (pts.size() > 2 && is_stick(pts.back(), pts.front(), pts[1])) {
        pts.erase(pts.begin());
        removed = true;
    }
    return removed;
}

bool remove_sticks(Polygons &polys)
{
    bool changed = false;
    for (Polygon &p : polys)
        changed |= remove_sticks(p);
    remove_degenerate(polys);
    return changed;
}

bool remove_degenerate(Polygons &polys)
{
    const size_t old = polys.size();
    polys.erase(std::remove_if(polys.begin(), polys.end(), [](const Polygon &p) { return p.points.size() < 3; }), polys.end());
    return polys.size() != old;
}

bool remove_small(Polygons &polys, double min_area)
{
    const size_t old = polys.size();
    polys.erase(std::remove_if(polys.begin(), polys.end(), [min_area](const Polygon &p) { return !(min_area <= std::abs(p.area())); }),
                polys.end());
    return polys.size() != old;
}

void remove_collinear(Polygon &poly)
{
    const size_t n = poly.points.size();
    if (n < 3)
        return;
    Points e;
    e.reserve(n + 2);
    e.push_back(poly.points.back());
    e.insert(e.end(), poly.points.begin(), poly.points.end());
    e.push_back(poly.points.front());
    poly.points.clear();
    const double m = GEOMETRY_EPSILON / SCALING_FACTOR;
    // Distance from q to the segment a-b.
    auto dist = [](const Point &q, const Point &a, const Point &b) {
        const Vec2f64 ab = (b - a).cast<double>();
        const Vec2f64 aq = (q - a).cast<double>();
        const double l2 = ab.squaredNorm();
        if (l2 == 0.)
            return aq.norm();
        const double t = ab.dot(aq) / l2;
        if (t <= 0.)
            return aq.norm();
        if (t >= 1.)
            return (q - b).cast<double>().norm();
        return std::abs(ab.x() * aq.y() - ab.y() * aq.x()) / std::sqrt(l2);
    };
    size_t a = 0;
    while (a < n) {
        size_t i = a + 1;
        while (i <= n && dist(e[i], e[a], e[i + 1]) < m)
            ++i;
        if (i > n)
            break;
        if (a != 0)
            poly.points.push_back(e[a]);
        a = i;
    }
    poly.points.push_back(e[a]);
}

void remove_collinear(Polygons &polys)
{
    for (Polygon &p : polys)
        remove_collinear(p);
}

} // namespace Kerfa
