#include "core/geometry/voronoi/VoronoiUtils.hpp"

#include <boost/log/trivial.hpp>

#include <cmath>
#include <cstdlib>

namespace Kerfa::Geometry {

VoronoiVertex VoronoiUtils::make_rotated_vertex(const VoronoiVertex &vertex, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    VoronoiVertex out(vertex.x() * c - vertex.y() * s, vertex.x() * s + vertex.y() * c);
    out.incident_edge(const_cast<VoronoiEdge *>(vertex.incident_edge()));
    out.color(vertex.color());
    return out;
}

bool VoronoiUtils::is_point_inside_polygon_corner(const Point &a, const Point &b, const Point &c, const Point &query)
{
    auto unit = [](const Point &from, const Point &to) {
        const Vec2f64 v = (to - from).cast<double>();
        const double n = v.norm();
        return n > 0. ? Vec2f64(v / n) : Vec2f64(Vec2f64::Zero());
    };
    const Vec2f64 ba = unit(b, a), bc = unit(b, c), bq = unit(b, query);
    const Vec2f64 perp(-bq.y(), bq.x());
    const double s_a = ba.dot(perp), s_c = bc.dot(perp);
    if (s_a > 0. && s_c <= 0.)
        return true;
    if (s_a <= 0. && s_c > 0.)
        return false;
    const double d_a = ba.dot(bq), d_c = bc.dot(bq);
    return s_a > 0. ? d_c < d_a : d_c >= d_a;
}

Points VoronoiUtils::discretize_parabola(const Point &p, const Arachne::PolygonsSegmentIndex &segment, const Point &s,
                                         const Point &e, coord_t approximate_step_size, float transitioning_angle)
{
    const Point a = segment.from(), b = segment.to();
    const Vec2i64 ab = b - a;
    const Vec2i64 ap = p - a;
    const double ab2 = ab.cast<double>().squaredNorm();
    Point f = a;
    if (ab2 != 0.) {
        const double t = ap.cast<double>().dot(ab.cast<double>()) / ab2;
        f = Point(coord_t(double(a.x()) + t * double(ab.x())), coord_t(double(a.y()) + t * double(ab.y())));
    }
    const Vec2i64 pf = f - p;
    const coord_t d = coord_t(std::sqrt(double(pf.x() * pf.x() + pf.y() * pf.y())));
    if (d == 0)
        return {s, e};
    if (ab2 == 0.)
        throw InvalidArgument("Cannot discretize a parabola over a zero-length segment");

    const double pf_len = pf.cast<double>().norm();
    const Vec2f64 u(-double(pf.y()) / pf_len, double(pf.x()) / pf_len);
    auto local = [&](coord_t X, coord_t Y) {
        const double x = double(X), y = double(Y);
        return Point(f.x() + coord_t(std::llround(x * u.x() - y * u.y())),
                     f.y() + coord_t(std::llround(x * u.y() + y * u.x())));
    };

    const coord_t len_ab = coord_t(std::sqrt(double(ab.x() * ab.x() + ab.y() * ab.y())));
    const Vec2i64 as = s - a, ae = e - a;
    const coord_t sx = as.dot(ab) / len_ab;
    const coord_t ex = ae.dot(ab) / len_ab;
    const coord_t px = ap.dot(ab) / len_ab;

    const double m = std::atan(0.5 * double(transitioning_angle));
    coord_t msx = coord_t(-m * double(d));
    coord_t mex = coord_t(m * double(d));
    const coord_t marking_h = msx * msx / (2 * d) + d / 2;
    Point marking_start = local(msx, marking_h);
    Point marking_end = local(mex, marking_h);
    const Point apex = local(0, d / 2);

    const coord_t dir = sx > ex ? -1 : 1;
    if (dir < 0) {
        std::swap(marking_start, marking_end);
        std::swap(msx, mex);
    }
    bool add_marking_start = dir * msx > dir * (sx - px) && dir * msx < dir * (ex - px);
    bool add_marking_end = dir * mex > dir * (sx - px) && dir * mex < dir * (ex - px);
    bool add_apex = dir * (sx - px) < 0 && dir * (ex - px) > 0;
    if (add_marking_start && add_marking_end && !add_apex)
        BOOST_LOG_TRIVIAL(warning) << "Failing to discretize parabola! Must add an apex or one of the endpoints.";

    const coord_t step_count = approximate_step_size > 0 ?
        coord_t(std::llround(double(std::llabs(ex - sx)) / double(approximate_step_size))) : 0;

    Points out;
    out.push_back(s);
    for (coord_t step = 1; step < step_count; ++step) {
        const coord_t x = (sx - px) + (ex - sx) * step / step_count;
        if (add_marking_start && dir * msx < dir * x) {
            out.push_back(marking_start);
            add_marking_start = false;
        }
        if (add_apex && dir * x > 0) {
            out.push_back(apex);
            add_apex = false;
        }
        if (add_marking_end && dir * mex < dir * x) {
            out.push_back(marking_end);
            add_marking_end = false;
        }
        out.push_back(local(x, x * x / (2 * d) + d / 2));
    }
    if (add_apex)
        out.push_back(apex);
    if (add_marking_end)
        out.push_back(marking_end);
    out.push_back(e);
    return out;
}

} // namespace Kerfa::Geometry
