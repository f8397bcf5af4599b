#include "core/geometry/primitives/Polyline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Exception.hpp"

namespace Kerfa {

Polyline Polyline::new_scale(const std::vector<Vec2f64> &points_mm)
{
    Polyline pl;
    pl.points.reserve(points_mm.size());
    for (const Vec2f64 &pt : points_mm)
        pl.points.emplace_back(coord_t(pt.x() / SCALING_FACTOR), coord_t(pt.y() / SCALING_FACTOR));
    return pl;
}

Lines Polyline::lines() const
{
    Lines lines;
    if (points.size() >= 2) {
        lines.reserve(points.size() - 1);
        for (size_t i = 1; i < points.size(); ++i)
            lines.emplace_back(points[i - 1], points[i]);
    }
    return lines;
}

const Point &Polyline::leftmost_point() const
{
    const Point *p = &points.front();
    for (const Point &pt : points)
        if (pt.x() < p->x())
            p = &pt;
    return *p;
}

void PathFittingData::reverse_arc_path()
{
    if (arc.reverse())
        kind = arc.orientation == ArcOrientation::counter_clockwise ? EMovePathType::arc_counter_clockwise
                                                                     : EMovePathType::arc_clockwise;
}

void Polyline::reverse()
{
    MultiPoint::reverse();
    if (fitting_result.empty())
        return;
    const uint64_t last = points.size() - 1;
    for (PathFittingData &d : fitting_result) {
        const uint64_t first = d.first_index;
        d.first_index = last - d.last_index;
        d.last_index = last - first;
        if (d.is_arc_move())
            d.reverse_arc_path();
    }
    std::reverse(fitting_result.begin(), fitting_result.end());
}

void Polyline::append_fitting_result_after_append_points()
{
    if (fitting_result.empty())
        return;
    const uint64_t last = points.size() - 1;
    PathFittingData &back = fitting_result.back();
    if (back.is_linear_move())
        back.last_index = last;
    else if (back.last_index != last)
        fitting_result.emplace_back(back.last_index, last, EMovePathType::straight);
}

void Polyline::append(const Point &point)
{
    if (!points.empty() && points.back() == point)
        return;
    points.push_back(point);
    append_fitting_result_after_append_points();
}

void Polyline::append_before(const Point &point)
{
    if (!points.empty() && points.front() == point)
        return;
    if (points.size() == 1) {
        fitting_result.clear();
        points.insert(points.begin(), point);
        return;
    }
    reverse();
    append(point);
    reverse();
}

void Polyline::append(const Points &src)
{
    points.insert(points.end(), src.begin(), src.end());
    append_fitting_result_after_append_points();
}

void Polyline::append(Points &&src)
{
    Kerfa::append(points, std::move(src));
    append_fitting_result_after_append_points();
}

void Polyline::append(const Polyline &src_in)
{
    if (src_in.points.size() < 2)
        return;
    if (points.empty()) {
        if (&src_in != this) {
            points = src_in.points;
            fitting_result = src_in.fitting_result;
        }
        return;
    }
    // Appending a polyline to itself reads a copy.
    Polyline self_copy;
    if (&src_in == this)
        self_copy = src_in;
    const Polyline &src = &src_in == this ? self_copy : src_in;
    append(src.points.front());
    if (fitting_result.empty() && !src.fitting_result.empty())
        fitting_result.emplace_back(0, points.size() - 1, EMovePathType::straight);
    points.insert(points.end(), src.points.begin() + 1, src.points.end());
    append_fitting_result_after_append_polyline(src);
}

void Polyline::append(Polyline &&src)
{
    if (src.points.size() < 2)
        return;
    if (points.empty()) {
        if (&src != this) {
            points = std::move(src.points);
            fitting_result = std::move(src.fitting_result);
            src.points.clear();
            src.fitting_result.clear();
        }
        return;
    }
    append(static_cast<const Polyline &>(src));
    src.points.clear();
    src.fitting_result.clear();
}

void Polyline::append_fitting_result_after_append_polyline(const Polyline &src)
{
    if (fitting_result.empty())
        return;
    const uint64_t a = fitting_result.back().last_index;
    const uint64_t last = points.size() - 1;
    if (!src.fitting_result.empty()) {
        for (PathFittingData d : src.fitting_result) {
            d.first_index += a;
            d.last_index += a;
            fitting_result.push_back(d);
        }
    } else if (a != last) {
        fitting_result.emplace_back(a, last, EMovePathType::straight);
    }
}

void Polyline::reset_to_linear_move()
{
    fitting_result.clear();
    fitting_result.emplace_back(0, points.empty() ? 0 : points.size() - 1, EMovePathType::straight);
    fitting_result.shrink_to_fit();
}

void Polyline::simplify(double tolerance)
{
    points = MultiPoint::_douglas_peucker(points, tolerance);
    fitting_result.clear();
}

void Polyline::simplify_by_fitting_arc(double tolerance)
{
    ArcFitter::do_arc_fitting_and_simplify(points, fitting_result, tolerance);
}

bool Polyline::is_straight() const
{
    if (points.size() < 2)
        return true;
    const double dir = Line(points.front(), points.back()).direction();
    for (const Line &l : lines())
        if (!l.parallel_to(dir))
            return false;
    return true;
}

void Polyline::clip_end(double distance)
{
    bool cut = false;
    while (distance > 0.) {
        const Point last = points.back();
        points.pop_back();
        if (points.empty()) {
            fitting_result.clear();
            return;
        }
        const Vec2f64 v = Vec2i64(points.back() - last).cast<double>();
        const double s = v.norm();
        if (s * s > distance * distance) {
            points.emplace_back(coord_t(double(last.x()) + v.x() * (distance / s)), coord_t(double(last.y()) + v.y() * (distance / s)));
            cut = true;
            break;
        }
        distance -= s;
    }
    if (fitting_result.empty())
        return;
    const uint64_t last_idx = points.size() - 1;
    if (cut) {
        const uint64_t c = last_idx;
        while (!fitting_result.empty() && fitting_result.back().first_index >= c)
            fitting_result.pop_back();
    } else {
        // Used up exactly at a point: drop the records that start at or past it.
        while (!fitting_result.empty() && fitting_result.back().first_index >= last_idx)
            fitting_result.pop_back();
    }
    if (fitting_result.empty()) {
        if (points.size() >= 2)
            fitting_result.emplace_back(0, last_idx, EMovePathType::straight);
        return;
    }
    PathFittingData &back = fitting_result.back();
    if (back.is_arc_move()) {
        if (back.arc.clip_end(points.back()))
            points.back() = back.arc.end_pt;
        else {
            back.kind = EMovePathType::straight;
            back.arc = ArcSegment();
        }
    }
    back.last_index = last_idx;
}

void Polyline::clip_start(double distance)
{
    reverse();
    clip_end(distance);
    if (points.size() >= 2)
        reverse();
}

void Polyline::extend_end(double distance)
{
    Vec2f64 v = Vec2i64(points.back() - points[points.size() - 2]).cast<double>();
    if (v.squaredNorm() > 0.)
        v.normalize();
    const Point p = points.back() + Point(coord_t(v.x() * distance), coord_t(v.y() * distance));
    append(p);
}

void Polyline::extend_start(double distance)
{
    reverse();
    extend_end(distance);
    reverse();
}

Points Polyline::equally_spaced_points(double distance) const
{
    Points out;
    out.push_back(points.front());
    double acc = 0.;
    for (size_t k = 1; k < points.size(); ++k) {
        // The cut points are measured from the segment start each time.
        const Point &a_pt = points[k - 1];
        const Vec2f64 b = points[k].cast<double>();
        for (;;) {
            const Vec2f64 ab = b - a_pt.cast<double>();
            const double s = ab.norm();
            acc += s;
            if (acc < distance)
                break;
            if (acc == distance) {
                out.push_back(points[k]);
                acc = 0.;
                break;
            }
            const double take = s - (acc - distance);
            out.emplace_back(coord_t(double(a_pt.x()) + ab.x() * take / s), coord_t(double(a_pt.y()) + ab.y() * take / s));
            acc = -take;
        }
    }
    return out;
}

Polylines Polyline::equally_spaced_lines(double distance) const
{
    Polylines out;
    Polyline piece;
    piece.points.push_back(points.front());
    double acc = 0.;
    for (size_t k = 1; k < points.size(); ++k) {
        const Point &v = points[k];
        for (;;) {
            const Point lp = piece.points.back();
            const Vec2f64 d = Vec2i64(v - lp).cast<double>();
            const double s = d.norm();
            acc += s;
            if (acc < distance)
                break;
            if (acc == distance) {
                piece.append(v);
                out.push_back(piece);
                piece.points = { v };
                piece.fitting_result.clear();
                acc = 0.;
                break;
            }
            const Point q(coord_t(double(lp.x()) + d.x() * distance / s), coord_t(double(lp.y()) + d.y() * distance / s));
            piece.append(q);
            out.push_back(piece);
            piece.points = { q };
            piece.fitting_result.clear();
            acc = -distance;
        }
    }
    piece.append(points.back());
    if (!(piece.points.front() == piece.points.back()))
        out.push_back(piece);
    return out;
}

bool Polyline::split_fitting_result_before_index(size_t index, Point &new_endpoint, std::vector<PathFittingData> &data) const
{
    data.clear();
    new_endpoint = points[index];
    if (fitting_result.empty())
        return false;
    for (const PathFittingData &d : fitting_result) {
        if (d.first_index >= index)
            break;
        data.push_back(d);
    }
    if (!data.empty()) {
        PathFittingData &last = data.back();
        if (last.is_arc_move() && index < last.last_index) {
            if (last.arc.clip_end(points[index]))
                new_endpoint = last.arc.end_pt;
            else {
                last.kind = EMovePathType::straight;
                last.arc = ArcSegment();
            }
        }
        last.last_index = index;
    }
    return true;
}

bool Polyline::split_fitting_result_after_index(size_t index, Point &new_startpoint, std::vector<PathFittingData> &data) const
{
    data.clear();
    new_startpoint = points[index];
    if (fitting_result.empty())
        return false;
    for (const PathFittingData &d : fitting_result)
        if (d.last_index > index)
            data.push_back(d);
    if (!data.empty()) {
        PathFittingData &first = data.front();
        first.last_index -= index;
        if (first.is_arc_move() && first.first_index < index) {
            if (first.arc.clip_start(points[index]))
                new_startpoint = first.arc.start_pt;
            else {
                first.kind = EMovePathType::straight;
                first.arc = ArcSegment();
            }
        }
        first.first_index = 0;
        for (size_t k = 1; k < data.size(); ++k) {
            data[k].first_index -= index;
            data[k].last_index -= index;
        }
    }
    return true;
}

bool Polyline::split_at_index(size_t index, Polyline *p1, Polyline *p2) const
{
    if (points.empty() || index > points.size() - 1)
        return false;
    if (index == 0) {
        Polyline first;
        first.points = { points.front() };
        if (p2 != this)
            *p2 = *this;
        *p1 = std::move(first);
        return true;
    }
    if (index == points.size() - 1) {
        Polyline last;
        last.points = { points.back() };
        if (p1 != this)
            *p1 = *this;
        *p2 = std::move(last);
        return true;
    }
    Polyline a, b;
    a.points.assign(points.begin(), points.begin() + std::ptrdiff_t(index) + 1);
    Point pt;
    if (split_fitting_result_before_index(index, pt, a.fitting_result))
        a.points.back() = pt;
    b.points.assign(points.begin() + std::ptrdiff_t(index), points.end());
    if (split_fitting_result_after_index(index, pt, b.fitting_result))
        b.points.front() = pt;
    *p1 = std::move(a);
    *p2 = std::move(b);
    return true;
}

void Polyline::split_at(Point &point, Polyline *p1, Polyline *p2) const
{
    if (points.empty())
        return;
    // Outputs may alias this polyline: work on a copy.
    const Polyline self(*this);
    const int found = self.find_point(point);
    if (found != -1) {
        self.split_at_index(size_t(found), p1, p2);
        point = p1->points.size() >= 2 ? p1->points.back() : p2->points.front();
        return;
    }
    Point best = self.points.front();
    double dmin = point.distance_to(best);
    size_t seg = 0;
    for (size_t j = 0; j + 1 < self.points.size(); ++j) {
        const Point proj = point.projection_onto(Line(self.points[j], self.points[j + 1]));
        const double d = point.distance_to(proj);
        if (d < dmin) {
            dmin = d;
            best = proj;
            seg = j;
        }
    }
    const int idx = self.find_point(best);
    if (idx != -1) {
        self.split_at_index(size_t(idx), p1, p2);
        p1->append(point);
        p2->append_before(point);
        return;
    }
    Polyline scratch;
    self.split_at_index(seg, p1, &scratch);
    p1->append(point);
    self.split_at_index(seg + 1, &scratch, p2);
    p2->append_before(point);
}

bool Polyline::split_at_length(double length, Polyline *p1, Polyline *p2) const
{
    if (length < 0. || points.empty())
        return false;
    const double total = MultiPoint::length();
    if (length > total)
        return false;
    const Polyline self(*this);
    if (length < SCALED_GEOMETRY_EPSILON) {
        Polyline first;
        first.points = { self.points.front() };
        *p2 = self;
        *p1 = std::move(first);
        return true;
    }
    if (std::abs(length - total) < SCALED_GEOMETRY_EPSILON) {
        Polyline last;
        last.points = { self.points.back() };
        *p1 = self;
        *p2 = std::move(last);
        return true;
    }
    double acc = 0.;
    for (size_t j = 0; j + 1 < self.points.size(); ++j) {
        const Point &a = self.points[j];
        const Point &b = self.points[j + 1];
        const double seg_len = a.distance_to(b);
        if (length <= acc + seg_len) {
            const double t = (length - acc) / seg_len;
            const Point cut(coord_t((1. - t) * double(a.x()) + t * double(b.x())), coord_t((1. - t) * double(a.y()) + t * double(b.y())));
            const int idx = self.find_point(cut);
            if (idx != -1)
                return self.split_at_index(size_t(idx), p1, p2);
            Polyline scratch;
            self.split_at_index(j, p1, &scratch);
            p1->append(cut);
            self.split_at_index(j + 1, &scratch, p2);
            p2->append_before(cut);
            return true;
        }
        acc += seg_len;
    }
    return true;
}

BoundingBox get_extents(const Polyline &polyline) { return polyline.bounding_box(); }

BoundingBox get_extents(const Polylines &polylines)
{
    BoundingBox bb;
    if (!polylines.empty()) {
        bb = polylines.front().bounding_box();
        for (size_t i = 1; i < polylines.size(); ++i)
            bb.merge(polylines[i].points);
    }
    return bb;
}

Lines to_lines(const Polyline &poly) { return poly.lines(); }

Lines to_lines(const Polylines &polys)
{
    size_t n = 0;
    for (const Polyline &pl : polys)
        if (pl.points.size() > 1)
            n += pl.points.size() - 1;
    Lines lines;
    lines.reserve(n);
    for (const Polyline &pl : polys)
        for (size_t i = 1; i < pl.points.size(); ++i)
            lines.emplace_back(pl.points[i - 1], pl.points[i]);
    return lines;
}

void polylines_append(Polylines &dst, Polylines &&src) { append(dst, std::move(src)); }

bool remove_same_neighbor(Polyline &polyline)
{
    Points &pts = polyline.points;
    if (pts.size() < 2)
        return false;
    const size_t old = pts.size();
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    return pts.size() != old;
}

bool remove_same_neighbor(Polylines &polylines)
{
    bool exist = false;
    for (Polyline &pl : polylines)
        exist |= remove_same_neighbor(pl);
    polylines.erase(std::remove_if(polylines.begin(), polylines.end(), [](const Polyline &pl) { return pl.points.size() < 2; }),
                    polylines.end());
    return exist;
}

bool remove_degenerate(Polylines &polylines)
{
    const size_t old = polylines.size();
    polylines.erase(std::remove_if(polylines.begin(), polylines.end(), [](const Polyline &pl) { return pl.points.size() < 2; }),
                    polylines.end());
    return polylines.size() != old;
}

const Point &leftmost_point(const Polylines &polylines)
{
    if (polylines.empty())
        throw InvalidArgument("leftmost_point() called on empty PolylineCollection");
    const Point *p = nullptr;
    for (const Polyline &pl : polylines) {
        if (pl.points.empty())
            continue;
        const Point &lp = pl.leftmost_point();
        if (p == nullptr || lp.x() < p->x())
            p = &lp;
    }
    if (p == nullptr)
        throw InvalidArgument("leftmost_point() called on empty PolylineCollection");
    return *p;
}

std::pair<int, Point> foot_pt(const Points &polyline, const Point &pt)
{
    if (polyline.size() < 2)
        return { -1, Point(0, 0) };
    int idx = -1;
    Point foot;
    double dmin = std::numeric_limits<double>::max();
    for (size_t k = 1; k < polyline.size(); ++k) {
        const Point p = pt.projection_onto(Line(polyline[k - 1], polyline[k]));
        const double d = (p - pt).cast<double>().squaredNorm();
        if (d < dmin) {
            dmin = d;
            idx = int(k - 1);
            foot = p;
        }
    }
    return { idx, foot };
}

ThickLines ThickPolyline::thicklines() const
{
    ThickLines lines;
    if (points.size() >= 2) {
        lines.reserve(points.size() - 1);
        for (size_t i = 0; i + 1 < points.size(); ++i)
            lines.emplace_back(points[i], points[i + 1], widths[2 * i], widths[2 * i + 1]);
    }
    return lines;
}

void ThickPolyline::reverse()
{
    Polyline::reverse();
    std::reverse(widths.begin(), widths.end());
    std::swap(end_flags.first, end_flags.second);
}

void ThickPolyline::start_at_index(int index)
{
    if (index == 0 || size_t(index) + 1 == points.size() || points.size() < 2)
        return;
    if (!(points.front() == points.back()) || widths.empty() || widths.front() != widths.back())
        return;
    points.pop_back();
    std::rotate(points.begin(), points.begin() + index, points.end());
    std::rotate(widths.begin(), widths.begin() + 2 * index, widths.end());
    points.push_back(points.front());
}

ThickPolylines to_thick_polylines(Polylines &&polylines, double width)
{
    ThickPolylines out;
    out.reserve(polylines.size());
    for (Polyline &pl : polylines) {
        out.emplace_back();
        ThickPolyline &tp = out.back();
        tp.points = std::move(pl.points);
        if (!tp.points.empty())
            tp.widths.assign(2 * (tp.points.size() - 1), width);
    }
    polylines.clear();
    return out;
}

Lines3 Polyline3::lines() const
{
    Lines3 lines;
    if (points.size() >= 2) {
        lines.reserve(points.size() - 1);
        for (size_t i = 1; i < points.size(); ++i)
            lines.emplace_back(points[i - 1], points[i]);
    }
    return lines;
}

} // namespace Kerfa
