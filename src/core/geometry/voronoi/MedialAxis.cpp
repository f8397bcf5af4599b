#include "core/geometry/voronoi/MedialAxis.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/voronoi/VoronoiOffset.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>

namespace Kerfa::Geometry {

namespace {

Point vertex_point(const VoronoiVertex *v) { return VoronoiUtils::to_point(v); }

// Distance to a segment with the projection clamped to its ends.
double distance_to_segment(const Line &line, const Point &pt)
{
    const Vec2f64 a = line.a.cast<double>(), b = line.b.cast<double>(), p = pt.cast<double>();
    const Vec2f64 v = b - a;
    const double l2 = v.squaredNorm();
    if (l2 == 0.)
        return (p - a).norm();
    const double t = std::clamp((p - a).dot(v) / l2, 0., 1.);
    return (p - (a + t * v)).norm();
}

} // namespace

MedialAxis::MedialAxis(double min_width, double max_width, const ExPolygon &expolygon)
    : m_expolygon(&expolygon), m_lines(expolygon.lines()), m_min_width(min_width), m_max_width(max_width)
{}

std::pair<MedialAxis::EdgeData &, bool> MedialAxis::edge_data(const VoronoiEdge &edge)
{
    const size_t idx = size_t(&edge - m_vd.edges().data());
    return {m_edge_data[idx / 2], (idx & 1) != 0};
}

void MedialAxis::build(ThickPolylines *polylines)
{
    m_vd.construct_voronoi(m_lines.begin(), m_lines.end(), true);
    if (m_vd.state() == VoronoiDiagram::NOT_REPAIRED) {
        // Close tiny gaps and slivers that keep the diagram degenerate.
        const ExPolygons closed = offset2_ex({*m_expolygon}, float(2. * SCALED_GEOMETRY_EPSILON),
                                             float(-2. * SCALED_GEOMETRY_EPSILON), ClipperLib::jtMiter, 3.);
        m_lines = to_lines(closed);
        m_vd.construct_voronoi(m_lines.begin(), m_lines.end(), true);
        if (m_vd.state() == VoronoiDiagram::NOT_REPAIRED)
            BOOST_LOG_TRIVIAL(error) << "MedialAxis - Invalid Voronoi diagram even after morphological closing.";
    }
    Voronoi::annotate_inside_outside(m_vd, m_lines);

    const auto &edges = m_vd.edges();
    m_edge_data.assign(edges.size() / 2, EdgeData());
    for (size_t k = 0; k < m_edge_data.size(); ++k) {
        const VoronoiEdge &e = edges[2 * k];
        if (e.is_primary() && e.vertex0() && e.vertex1() &&
            (Voronoi::vertex_category(e.vertex0()) == Voronoi::VertexCategory::Inside ||
             Voronoi::vertex_category(e.vertex1()) == Voronoi::VertexCategory::Inside) &&
            validate_edge(&e))
            m_edge_data[k].valid = true;
    }

    ThickPolyline reverse_polyline;
    for (size_t k = 0; k < m_edge_data.size(); ++k) {
        if (!m_edge_data[k].valid)
            continue;
        const VoronoiEdge &e = edges[2 * k];
        m_edge_data[k].valid = false;
        ThickPolyline polyline;
        polyline.points = {vertex_point(e.vertex0()), vertex_point(e.vertex1())};
        polyline.widths = {m_edge_data[k].start_width, m_edge_data[k].end_width};
        polyline.end_flags = {false, false};
        process_edge_neighbors(&e, &polyline);

        reverse_polyline.clear();
        reverse_polyline.end_flags = {false, false};
        process_edge_neighbors(e.twin(), &reverse_polyline);
        polyline.points.insert(polyline.points.begin(), reverse_polyline.points.rbegin(), reverse_polyline.points.rend());
        polyline.widths.insert(polyline.widths.begin(), reverse_polyline.widths.rbegin(), reverse_polyline.widths.rend());
        polyline.end_flags.first = reverse_polyline.end_flags.second;
        if (polyline.points.front() == polyline.points.back())
            polyline.end_flags = {false, false};
        polylines->push_back(std::move(polyline));
    }
}

void MedialAxis::build(Polylines *polylines)
{
    ThickPolylines tp;
    build(&tp);
    polylines->reserve(polylines->size() + tp.size());
    for (ThickPolyline &t : tp)
        polylines->emplace_back(Polyline(std::move(t.points)));
}

void MedialAxis::process_edge_neighbors(const VoronoiEdge *edge, ThickPolyline *polyline)
{
    for (;;) {
        const VoronoiEdge *twin = edge->twin();
        const VoronoiEdge *first = nullptr;
        size_t count = 0;
        for (const VoronoiEdge *n = twin->prev()->twin(); n != twin; n = n->prev()->twin())
            if (edge_data(*n).first.valid) {
                if (first == nullptr)
                    first = n;
                ++count;
            }
        if (count == 0) {
            polyline->end_flags.second = true;
            return;
        }
        if (count > 1)
            return; // a junction
        auto [data, reversed] = edge_data(*first);
        data.valid = false;
        polyline->points.push_back(vertex_point(first->vertex1()));
        if (reversed) {
            polyline->widths.push_back(data.end_width);
            polyline->widths.push_back(data.start_width);
        } else {
            polyline->widths.push_back(data.start_width);
            polyline->widths.push_back(data.end_width);
        }
        edge = first;
    }
}

bool MedialAxis::validate_edge(const VoronoiEdge *edge)
{
    const Point a = vertex_point(edge->vertex0());
    const Point b = vertex_point(edge->vertex1());
    const VoronoiCell &cell_l = *edge->cell();
    const VoronoiCell &cell_r = *edge->twin()->cell();
    const Line &segment_l = m_lines[cell_l.source_index()];
    const Line &segment_r = m_lines[cell_r.source_index()];
    auto dist_to_source = [](const VoronoiCell &cell, const Line &segment, const Point &p) {
        if (cell.contains_segment())
            return distance_to_segment(segment, p);
        const Point &src = cell.source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT ? segment.a : segment.b;
        return (p - src).cast<double>().norm();
    };
    const double w0 = 2. * dist_to_source(cell_r, segment_r, a);
    const double w1 = 2. * dist_to_source(cell_l, segment_l, b);
    const double eps = SCALED_GEOMETRY_EPSILON;

    if (cell_l.contains_segment() && cell_r.contains_segment()) {
        double angle = std::abs(segment_r.orientation() - segment_l.orientation());
        if (angle > M_PI)
            angle = 2. * M_PI - angle;
        // Sources that do not face each other: only short edges of real width stay.
        if (M_PI - angle > M_PI / 8. &&
            (w0 < eps || w1 < eps || (b - a).cast<double>().norm() >= m_min_width))
            return false;
    } else if (w0 < eps || w1 < eps) {
        return false;
    }
    if (w0 < m_min_width && w1 < m_min_width)
        return false;
    if (w0 > m_max_width && w1 > m_max_width)
        return false;

    auto [data, reversed] = edge_data(*edge);
    data.start_width = reversed ? w1 : w0;
    data.end_width = reversed ? w0 : w1;
    return true;
}

} // namespace Kerfa::Geometry

namespace Kerfa {

void ExPolygon::medial_axis(double min_width, double max_width, ThickPolylines *polylines) const
{
    ThickPolylines pp;
    Geometry::MedialAxis(min_width, max_width, *this).build(&pp);

    float max_w = 0.f;
    for (const ThickPolyline &p : pp)
        for (double w : p.widths)
            max_w = std::max(max_w, float(w));

    bool removed = false;
    for (size_t i = 0; i < pp.size();) {
        ThickPolyline &polyline = pp[i];
        Point new_front = polyline.points.front();
        Point new_back = polyline.points.back();
        const size_t n = polyline.points.size();
        if (polyline.end_flags.first && !this->on_boundary(polyline.points.front(), SCALED_GEOMETRY_EPSILON)) {
            Vec2f64 p1 = polyline.points[0].cast<double>();
            Vec2f64 p2 = polyline.points[1].cast<double>();
            if (n == 2)
                p2 = 0.5 * (p1 + p2);
            const Vec2f64 dir = p1 - p2;
            if (dir.squaredNorm() > 0.)
                p1 += dir.normalized() * max_width;
            Point hit;
            if (contour.intersection(Line(Point(coord_t(p1.x()), coord_t(p1.y())), Point(coord_t(p2.x()), coord_t(p2.y()))), &hit))
                new_front = hit;
        }
        if (polyline.end_flags.second && !this->on_boundary(polyline.points.back(), SCALED_GEOMETRY_EPSILON)) {
            Vec2f64 p1 = polyline.points[n - 2].cast<double>();
            Vec2f64 p2 = polyline.points[n - 1].cast<double>();
            if (n == 2)
                p1 = 0.5 * (p1 + p2);
            const Vec2f64 dir = p2 - p1;
            if (dir.squaredNorm() > 0.)
                p2 += dir.normalized() * max_width;
            Point hit;
            if (contour.intersection(Line(Point(coord_t(p1.x()), coord_t(p1.y())), Point(coord_t(p2.x()), coord_t(p2.y()))), &hit))
                new_back = hit;
        }
        polyline.points.front() = new_front;
        polyline.points.back() = new_back;
        if ((polyline.end_flags.first || polyline.end_flags.second) && polyline.length() < 2. * double(max_w)) {
            pp.erase(pp.begin() + std::ptrdiff_t(i));
            removed = true;
            continue;
        }
        ++i;
    }

    if (removed) {
        // Join pieces that meet end to end now that short branches are gone.
        for (size_t i = 0; i < pp.size(); ++i) {
            if (pp[i].end_flags.first && pp[i].end_flags.second)
                continue;
            for (size_t j = i + 1; j < pp.size(); ++j) {
                ThickPolyline &P = pp[i];
                ThickPolyline &Q = pp[j];
                if (P.points.back() == Q.points.back()) {
                    Q.reverse();
                } else if (P.points.front() == Q.points.back()) {
                    P.reverse();
                    Q.reverse();
                } else if (P.points.front() == Q.points.front()) {
                    P.reverse();
                } else if (P.points.back() != Q.points.front()) {
                    continue;
                }
                P.points.insert(P.points.end(), Q.points.begin() + 1, Q.points.end());
                P.widths.insert(P.widths.end(), Q.widths.begin(), Q.widths.end());
                P.end_flags.second = Q.end_flags.second;
                pp.erase(pp.begin() + std::ptrdiff_t(j));
                j = i; // scan again from i + 1
            }
        }
    }
    polylines->insert(polylines->end(), std::make_move_iterator(pp.begin()), std::make_move_iterator(pp.end()));
}

void ExPolygon::medial_axis(double min_width, double max_width, Polylines *polylines) const
{
    ThickPolylines tp;
    medial_axis(min_width, max_width, &tp);
    polylines->reserve(polylines->size() + tp.size());
    for (ThickPolyline &t : tp)
        polylines->emplace_back(Polyline(std::move(t.points)));
}

} // namespace Kerfa
