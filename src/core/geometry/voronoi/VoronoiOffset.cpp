#include "core/geometry/voronoi/VoronoiOffset.hpp"

#include <boost/polygon/detail/voronoi_ctypes.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kerfa::Voronoi {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Vec2f64 vec(const VD::vertex_type &v) { return Vec2f64(v.x(), v.y()); }

const Line &source_line(const Lines &lines, const VD::cell_type &cell) { return lines[cell.source_index()]; }

Point source_point(const Lines &lines, const VD::cell_type &cell)
{
    const Line &l = source_line(lines, cell);
    return cell.source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT ? l.a : l.b;
}

CellCategory merge(CellCategory c, CellCategory x)
{
    if (c == CellCategory::Boundary)
        return c;
    if (c == CellCategory::Unknown || c == x)
        return x;
    return CellCategory::Boundary;
}

void merge_cell(const VD::cell_type &cell, CellCategory x) { set_cell_category(cell, merge(cell_category(cell), x)); }

CellCategory to_cell(VertexCategory v) { return CellCategory(int(v)); }
EdgeCategory to_edge(VertexCategory v) { return EdgeCategory(int(v)); }

// Distance from pt to the infinite line through l (to l.a when it has no length).
double dist_to_line(const Line &l, const Vec2f64 &pt)
{
    const Vec2f64 a = l.a.cast<double>(), b = l.b.cast<double>();
    const Vec2f64 v = b - a;
    const double len = v.norm();
    if (len == 0.)
        return (pt - a).norm();
    return std::abs(v.x() * (pt.y() - a.y()) - v.y() * (pt.x() - a.x())) / len;
}

} // namespace

namespace detail {

bool vertex_equal_to_point(const VD::vertex_type *vertex, const Point &ipt)
{
    using ulp_cmp_type = boost::polygon::detail::ulp_comparison<double>;
    ulp_cmp_type ulp_cmp;
    static constexpr unsigned ULPS = 128;
    return ulp_cmp(vertex->x(), double(ipt.x()), ULPS) == ulp_cmp_type::EQUAL &&
           ulp_cmp(vertex->y(), double(ipt.y()), ULPS) == ulp_cmp_type::EQUAL;
}

namespace {
bool vec_equal_to_point(const Vec2f64 &pt, const Point &ipt)
{
    const VD::vertex_type v(pt.x(), pt.y());
    return vertex_equal_to_point(&v, ipt);
}
} // namespace

bool on_site(const Lines &lines, const VD::cell_type &cell, const Vec2f64 &pt)
{
    if (cell.contains_point())
        return vec_equal_to_point(pt, source_point(lines, cell));
    const Line &l = source_line(lines, cell);
    return vec_equal_to_point(pt, l.a) || vec_equal_to_point(pt, l.b);
}

double dist_to_site(const Lines &lines, const VD::cell_type &cell, const Vec2f64 &pt)
{
    if (cell.contains_point())
        return (pt - source_point(lines, cell).cast<double>()).norm();
    return dist_to_line(source_line(lines, cell), pt);
}

double first_circle_segment_intersection_parameter(const Vec2f64 &center, double r, const Vec2f64 &pt, const Vec2f64 &v)
{
    const Vec2f64 w = pt - center;
    const double A = v.dot(v);
    const double B = 2. * w.dot(v);
    const double C = w.dot(w) - r * r;
    const double D = B * B - 4. * A * C;
    if (D <= 0.)
        return std::clamp(-B / (2. * A), 0., 1.);
    const double sq = std::sqrt(D);
    const double t_far = (sq - B) / (2. * A);
    const double t_near = (-B - sq) / (2. * A);
    if (t_far < 0.)
        return 0.;
    if (t_near > 1.)
        return 1.;
    return t_near > 0. ? t_near : t_far;
}

int point_point_equal_distance_points(const Point &pt1, const Point &pt2, double d, Vec2f64 &out1, Vec2f64 &out2)
{
    const Vec2f64 p1 = pt1.cast<double>(), p2 = pt2.cast<double>();
    const Vec2f64 D = p1 - p2;
    const double L2 = D.squaredNorm();
    const double d2 = d * d;
    if (4. * d2 < L2)
        return 0;
    const Vec2f64 mid = 0.5 * (p1 + p2);
    if (4. * d2 == L2) {
        out1 = out2 = mid;
        return 1;
    }
    const double L = std::sqrt(L2);
    const Vec2f64 n(-D.y() / L, D.x() / L);
    const double h = std::sqrt(d2 - 0.25 * L2);
    if (std::abs(D.x()) >= std::abs(D.y())) {
        out1 = mid - h * n;
        out2 = mid + h * n;
    } else {
        out1 = mid + h * n;
        out2 = mid - h * n;
    }
    return 2;
}

int line_point_equal_distance_points(const Line &line, const Point &ipt, double d, Vec2f64 &out1, Vec2f64 &out2)
{
    const Vec2f64 a = line.a.cast<double>(), b = line.b.cast<double>(), p = ipt.cast<double>();
    Vec2f64 u = b - a;
    const double len = u.norm();
    if (len == 0.)
        return point_point_equal_distance_points(line.a, ipt, d, out1, out2);
    u /= len;
    Vec2f64 n(-u.y(), u.x());
    double h = (p - a).dot(n);
    if (h < 0.) {
        n = -n;
        h = -h;
    }
    const double s = (p - a).dot(u);
    const double disc = h * (2. * d - h);
    if (disc < 0.)
        return 0;
    const Vec2f64 base = a + d * n;
    if (disc == 0.) {
        out1 = out2 = base + s * u;
        return 1;
    }
    const double w = std::sqrt(disc);
    out1 = base + (s - w) * u;
    out2 = base + (s + w) * u;
    return 2;
}

} // namespace detail

void reset_inside_outside_annotations(VD &vd)
{
    for (const VD::vertex_type &v : vd.vertices())
        set_vertex_category(v, VertexCategory::Unknown);
    for (const VD::edge_type &e : vd.edges())
        set_edge_category(e, EdgeCategory::Unknown);
    for (const VD::cell_type &c : vd.cells())
        set_cell_category(c, CellCategory::Unknown);
}

void annotate_inside_outside(VD &vd, const Lines &lines)
{
    reset_inside_outside_annotations(vd);

    // Vertices on the input end points.
    for (const VD::edge_type &edge : vd.edges())
        if (edge.vertex0() && detail::on_site(lines, *edge.cell(), vec(*edge.vertex0())))
            set_vertex_category(*edge.vertex0(), VertexCategory::OnContour);
    // Secondary edges start or end on their point site.
    for (const VD::edge_type &edge : vd.edges()) {
        if (edge.is_primary() || !edge.vertex0())
            continue;
        const VD::cell_type &point_cell = edge.cell()->contains_point() ? *edge.cell() : *edge.twin()->cell();
        const Point pt = source_point(lines, point_cell);
        if (!edge.vertex1() || detail::vertex_equal_to_point(edge.vertex0(), pt))
            set_vertex_category(*edge.vertex0(), VertexCategory::OnContour);
        else
            set_vertex_category(*edge.vertex1(), VertexCategory::OnContour);
    }

    for (const VD::edge_type &edge : vd.edges()) {
        const VD::cell_type &cell = *edge.cell();
        const VD::cell_type &cell2 = *edge.twin()->cell();
        if (edge.vertex1() == nullptr) {
            // Edges running to infinity lie outside.
            set_edge_category(edge, EdgeCategory::PointsOutside);
            set_edge_category(*edge.twin(), edge.is_primary() ? EdgeCategory::PointsOutside : EdgeCategory::PointsToContour);
            if (edge.vertex0())
                set_vertex_category(*edge.vertex0(), edge.is_primary() ? VertexCategory::Outside : VertexCategory::OnContour);
            const VD::cell_type &S = cell.contains_segment() ? cell : cell2;
            const VD::cell_type &O = &S == &cell ? cell2 : cell;
            merge_cell(O, CellCategory::Outside);
            merge_cell(S, S.contains_point() ? CellCategory::Outside : CellCategory::Boundary);
            continue;
        }
        if (edge.vertex0() == nullptr)
            continue;
        const VD::cell_type *S = cell.contains_segment() ? &cell : (cell2.contains_segment() ? &cell2 : nullptr);
        if (S == nullptr || lines.empty())
            continue;
        const VD::cell_type &O = S == &cell ? cell2 : cell;
        if (vertex_category(edge.vertex1()) == VertexCategory::OnContour) {
            set_edge_category(edge, EdgeCategory::PointsToContour);
            continue;
        }
        const Line &l = source_line(lines, *S);
        const VD::vertex_type &v = *edge.vertex1();
        const double cross = (v.x() - double(l.a.x())) * double(l.b.y() - l.a.y()) -
                             (v.y() - double(l.a.y())) * double(l.b.x() - l.a.x());
        const VertexCategory side = cross > 0. ? VertexCategory::Outside : VertexCategory::Inside;
        set_vertex_category(v, side);
        set_edge_category(edge, to_edge(side));
        const bool off = vertex_category(edge.vertex0()) != VertexCategory::OnContour;
        if (off) {
            set_vertex_category(*edge.vertex0(), side);
            set_edge_category(*edge.twin(), to_edge(side));
        } else {
            set_edge_category(*edge.twin(), EdgeCategory::PointsToContour);
        }
        merge_cell(*S, off ? to_cell(side) : CellCategory::Boundary);
        merge_cell(O, O.contains_point() || off ? to_cell(side) : CellCategory::Boundary);
    }

    // Edges between two point cells take the side of their cells.
    std::vector<const VD::cell_type *> stack;
    for (const VD::edge_type &edge : vd.edges()) {
        if (edge_category(edge) != EdgeCategory::Unknown)
            continue;
        CellCategory c = cell_category(edge.cell());
        if (c == CellCategory::Unknown)
            c = cell_category(edge.twin()->cell());
        if (c == CellCategory::Unknown) {
            if (!edge.vertex0() || vertex_category(edge.vertex0()) == VertexCategory::Unknown)
                continue;
            c = vertex_category(edge.vertex0()) == VertexCategory::Outside ? CellCategory::Outside : CellCategory::Inside;
        }
        const bool outside = c == CellCategory::Outside;
        const VertexCategory kv = outside ? VertexCategory::Outside : VertexCategory::Inside;
        const EdgeCategory ke = outside ? EdgeCategory::PointsOutside : EdgeCategory::PointsInside;
        if (edge.vertex0())
            set_vertex_category(*edge.vertex0(), kv);
        if (edge.vertex1())
            set_vertex_category(*edge.vertex1(), kv);
        set_edge_category(edge, ke);
        set_edge_category(*edge.twin(), ke);
        for (const VD::cell_type *cell : {edge.cell(), edge.twin()->cell()})
            if (cell_category(cell) != c) {
                merge_cell(*cell, c);
                stack.push_back(cell);
            }
    }
    while (!stack.empty()) {
        const VD::cell_type *cell = stack.back();
        stack.pop_back();
        const CellCategory c = cell_category(cell);
        const EdgeCategory k = c == CellCategory::Outside ? EdgeCategory::PointsOutside : EdgeCategory::PointsInside;
        const VD::edge_type *start = cell->incident_edge();
        if (start == nullptr)
            continue;
        const VD::edge_type *edge = start;
        do {
            if (edge_category(edge) == EdgeCategory::Unknown) {
                set_edge_category(*edge, k);
                set_edge_category(*edge->twin(), k);
                const VD::cell_type *other = edge->twin()->cell();
                if (cell_category(other) != c) {
                    merge_cell(*other, c);
                    stack.push_back(other);
                }
            }
        } while ((edge = edge->next()) != start);
    }
}

std::vector<double> signed_vertex_distances(const VD &vd, const Lines &lines)
{
    std::vector<double> out;
    out.reserve(vd.vertices().size());
    for (const VD::vertex_type &vertex : vd.vertices()) {
        const VertexCategory cat = vertex_category(vertex);
        if (cat == VertexCategory::OnContour) {
            out.push_back(0.);
            continue;
        }
        const Vec2f64 p = vec(vertex);
        double dist = -1.;
        const VD::edge_type *start = vertex.incident_edge();
        const VD::edge_type *edge = start;
        do {
            if (edge->cell()->contains_point()) {
                dist = (p - source_point(lines, *edge->cell()).cast<double>()).norm();
                break;
            }
            edge = edge->prev()->twin();
        } while (edge != start);
        if (dist < 0.)
            dist = dist_to_line(source_line(lines, *start->cell()), p);
        out.push_back(cat == VertexCategory::Inside ? -dist : dist);
    }
    return out;
}

std::vector<Vec2f64> edge_offset_contour_intersections(const VD &vd, const Lines &lines,
                                                       const std::vector<double> &vertex_distances,
                                                       double offset_distance)
{
    const auto &edges = vd.edges();
    const auto &vertices = vd.vertices();
    std::vector<Vec2f64> out(edges.size(), Vec2f64(NaN, 0.));
    const bool outward = offset_distance > 0.;
    const double d = std::abs(offset_distance);
    auto eidx = [&](const VD::edge_type *e) { return size_t(e - edges.data()); };
    auto vidx = [&](const VD::vertex_type *v) { return size_t(v - vertices.data()); };
    auto unclassified = [](const Vec2f64 &v) { return std::isnan(v.x()) && v.y() == 0.; };
    const Vec2f64 no_crossing(NaN, 1.);

    for (size_t i = 0; i < edges.size(); ++i) {
        const VD::edge_type &edge = edges[i];
        if (!unclassified(out[i]) || edge.vertex0() == nullptr)
            continue;
        const size_t j = eidx(edge.twin());
        double d0 = vertex_distances[vidx(edge.vertex0())];
        double d1 = edge.vertex1() ? vertex_distances[vidx(edge.vertex1())] : std::numeric_limits<double>::max();
        if (!outward) {
            d0 = -d0;
            d1 = -d1;
        }
        const double dmin = std::min(d0, d1), dmax = std::max(d0, d1);
        if (d >= dmax)
            continue;
        const VD::cell_type &cell = *edge.cell();
        const VD::cell_type &cell2 = *edge.twin()->cell();
        const Vec2f64 v0 = vec(*edge.vertex0());

        if (edge.vertex1() == nullptr) {
            if (d < dmin) {
                out[j] = no_crossing;
            } else if (d == dmin) {
                out[i] = v0;
                out[j] = no_crossing;
            } else {
                if (cell.contains_point() && cell2.contains_point()) {
                    const Vec2f64 p0 = source_point(lines, cell).cast<double>();
                    const Vec2f64 p1 = source_point(lines, cell2).cast<double>();
                    const Vec2f64 v = Vec2f64(p0.y() - p1.y(), p1.x() - p0.x()) * (2. * d);
                    const double t = detail::first_circle_segment_intersection_parameter(p0, d, v0, v);
                    out[i] = v0 + t * v;
                } else {
                    const VD::cell_type &pc = cell.contains_point() ? cell : cell2;
                    const VD::cell_type &sc = cell.contains_point() ? cell2 : cell;
                    const Line &l = source_line(lines, sc);
                    Vec2f64 n(double(l.b.y() - l.a.y()), double(l.a.x() - l.b.x()));
                    n.normalize();
                    out[i] = source_point(lines, pc).cast<double>() + d * n;
                }
                out[j] = no_crossing;
            }
            continue;
        }

        const Vec2f64 v1 = vec(*edge.vertex1());
        auto interpolate = [&]() {
            const double t = std::clamp((d - dmin) / (dmax - dmin), 0., 1.);
            if (d0 <= d1) {
                out[i] = v0 + t * (v1 - v0);
                out[j] = no_crossing;
            } else {
                out[j] = v1 + t * (v0 - v1);
                out[i] = no_crossing;
            }
        };
        if (cell.contains_segment() && cell2.contains_segment()) {
            if (dmin == dmax || d < dmin) {
                out[i] = out[j] = no_crossing;
            } else {
                interpolate();
            }
            continue;
        }
        if (edge.is_secondary()) {
            interpolate();
            continue;
        }

        // Primary edge with a point cell: the distance along the edge is not monotonic.
        const bool two_points = cell.contains_point() && cell2.contains_point();
        const VD::cell_type &pc = cell.contains_point() ? cell : cell2;
        const VD::cell_type &oc = &pc == &cell ? cell2 : cell;
        const Point p = source_point(lines, pc);
        const Vec2f64 pd = p.cast<double>();
        Vec2f64 dir;
        Point q;
        if (two_points) {
            q = source_point(lines, oc);
            dir = Vec2f64(double(p.y() - q.y()), double(q.x() - p.x()));
        } else {
            const Line &l = source_line(lines, oc);
            dir = (l.b - l.a).cast<double>();
        }
        const double s0 = (v0 - pd).dot(dir), s1 = (v1 - pd).dot(dir);
        int expected = 1;
        if (d < dmin) {
            double closest;
            if (two_points) {
                closest = 0.5 * (pd - q.cast<double>()).norm();
            } else {
                closest = 0.5 * dist_to_line(source_line(lines, oc), pd);
            }
            if (s0 * s1 <= 0. && closest <= d) {
                expected = closest == d ? 1 : 2;
            } else {
                out[i] = out[j] = no_crossing;
                continue;
            }
        }
        Vec2f64 c1, c2;
        const int candidates = two_points ? detail::point_point_equal_distance_points(p, q, d, c1, c2)
                                          : detail::line_point_equal_distance_points(source_line(lines, oc), p, d, c1, c2);
        Vec2f64 single;
        if (expected == 2 && candidates == 2) {
            const double pr1 = (c1 - pd).dot(dir), pr2 = (c2 - pd).dot(dir);
            const Vec2f64 &larger = pr1 > pr2 ? c1 : c2;
            const Vec2f64 &smaller = pr1 > pr2 ? c2 : c1;
            if (s0 < s1) {
                out[i] = larger;
                out[j] = smaller;
            } else {
                out[j] = larger;
                out[i] = smaller;
            }
            continue;
        } else if (candidates == 1) {
            single = c1;
        } else if (expected == 1 && candidates == 2) {
            const double s = d0 > d1 ? s0 : s1;
            const double pr1 = (c1 - pd).dot(dir), pr2 = (c2 - pd).dot(dir);
            single = s > 0. ? (pr1 > pr2 ? c1 : c2) : (pr1 > pr2 ? c2 : c1);
        } else if (expected == 1 && candidates == 0) {
            single = d0 < d1 ? v0 : v1;
        } else {
            out[i] = out[j] = no_crossing;
            continue;
        }
        if (d0 <= d1) {
            out[i] = single;
            out[j] = no_crossing;
        } else {
            out[j] = single;
            out[i] = no_crossing;
        }
    }
    return out;
}

Polygons offset(const VD &vd, const Lines &lines, const std::vector<double> &signed_vertex_distances,
                double offset_distance, double discretization_error)
{
    std::vector<Vec2f64> crossings = edge_offset_contour_intersections(vd, lines, signed_vertex_distances, offset_distance);
    const auto &edges = vd.edges();
    auto eidx = [&](const VD::edge_type *e) { return size_t(e - edges.data()); };
    const double r = std::abs(offset_distance);
    const double step = 2. * std::acos(std::clamp((r - discretization_error) / r, -1., 1.));
    const double cos_step = std::cos(step);

    Polygons out;
    for (size_t start = 0; start < edges.size(); ++start) {
        if (std::isnan(crossings[start].x()))
            continue;
        const VD::edge_type *E = &edges[start];
        const VD::edge_type *current = E;
        Vec2f64 prev = crossings[start];
        Polygon poly;
        bool closed = false;
        for (;;) {
            const VD::edge_type *e = current->next();
            while (e != current && std::isnan(crossings[eidx(e->twin())].x()))
                e = e->next();
            if (e == current && std::isnan(crossings[eidx(e->twin())].x()))
                break; // no way out of this cell: give the curve up
            const VD::edge_type *exit = e->twin();
            const Vec2f64 pt = crossings[eidx(exit)];
            crossings[eidx(exit)].x() = NaN;
            const VD::cell_type &cell = *current->cell();
            if (cell.contains_point() && step > 0.) {
                const Vec2f64 c = source_point(lines, cell).cast<double>();
                const Vec2f64 u = prev - c, w = pt - c;
                const double nu = u.norm(), nw = w.norm();
                if (u.dot(w) < cos_step * nu * nw) {
                    const double angle = std::acos(std::clamp(u.dot(w) / (nu * nw), -1., 1.));
                    const unsigned n = unsigned(std::ceil(angle / step));
                    double delta = angle / double(n);
                    if (u.x() * w.y() - u.y() * w.x() <= 0.)
                        delta = -delta;
                    for (unsigned k = 1; k < n; ++k) {
                        const double a = double(k) * delta, ca = std::cos(a), sa = std::sin(a);
                        poly.points.emplace_back(coord_t(c.x() + u.x() * ca - u.y() * sa),
                                                 coord_t(c.y() + u.x() * sa + u.y() * ca));
                    }
                }
            }
            const Point ipt(coord_t(pt.x()), coord_t(pt.y()));
            if (poly.points.empty() || poly.points.back() != ipt)
                poly.points.push_back(ipt);
            current = exit;
            prev = pt;
            if (exit == E) {
                closed = true;
                break;
            }
        }
        if (!closed)
            continue;
        while (poly.points.size() > 1 && poly.points.back() == poly.points.front())
            poly.points.pop_back();
        if (poly.points.size() >= 3)
            out.push_back(std::move(poly));
    }
    return out;
}

std::vector<Vec2f64> skeleton_edges_rough(const VD &vd, const Lines &lines, double threshold_alpha)
{
    const auto &edges = vd.edges();
    std::vector<Vec2f64> out(edges.size(), Vec2f64(NaN, NaN));
    const double cos_a = std::cos(threshold_alpha);
    const double t = std::tan(0.5 * threshold_alpha);
    for (size_t i = 0; i + 1 < edges.size(); i += 2) {
        const VD::edge_type &edge = edges[i];
        const VD::edge_type &twin = *edge.twin();
        const size_t j = size_t(&twin - edges.data());
        if (!edge.is_primary() || !edge.vertex0() || !edge.vertex1() ||
            (edge_category(edge) != EdgeCategory::PointsInside && edge_category(twin) != EdgeCategory::PointsInside))
            continue;
        const VD::cell_type &cell = *edge.cell();
        const VD::cell_type &cell2 = *twin.cell();
        const Vec2f64 v0 = vec(*edge.vertex0()), v1 = vec(*edge.vertex1());
        if (cell.contains_segment() && cell2.contains_segment()) {
            const Line &l0 = source_line(lines, cell), &l1 = source_line(lines, cell2);
            const Vec2f64 d0 = (l0.b - l0.a).cast<double>(), d1 = (l1.b - l1.a).cast<double>();
            const double dot = d0.dot(d1);
            if (dot < 0. && -dot / (d0.norm() * d1.norm()) > cos_a) {
                out[i] = v0;
                out[j] = v1;
            }
            continue;
        }
        // Clip the edge to the band where its sources face each other within alpha.
        Vec2f64 origin, u, n;
        double x, y;
        if (cell.contains_point() && cell2.contains_point()) {
            const Vec2f64 p = source_point(lines, cell).cast<double>(), q = source_point(lines, cell2).cast<double>();
            origin = 0.5 * (p + q);
            u = Vec2f64(-(q - p).y(), (q - p).x()).normalized();
            n = Vec2f64::Zero();
            x = t * 0.5 * (q - p).norm();
            y = 0.;
        } else {
            const VD::cell_type &pc = cell.contains_point() ? cell : cell2;
            const Line &l = source_line(lines, cell.contains_point() ? cell2 : cell);
            const Vec2f64 p = source_point(lines, pc).cast<double>();
            const Vec2f64 a = l.a.cast<double>();
            u = (l.b - l.a).cast<double>().normalized();
            origin = a + (p - a).dot(u) * u;
            const double h = 0.5 * (p - origin).norm();
            if (h == 0.)
                continue;
            n = (p - origin).normalized();
            x = t * 2. * h;
            y = h + x * x / (4. * h);
        }
        double s0 = (v0 - origin).dot(u), s1 = (v1 - origin).dot(u);
        if (s0 > s1) {
            s0 = -s0;
            s1 = -s1;
            u = -u;
        }
        if (s1 > -x && s0 < x) {
            out[i] = s0 < -x ? Vec2f64(origin - u * x + n * y) : v0;
            out[j] = s1 > x ? Vec2f64(origin + u * x + n * y) : v1;
        }
    }
    return out;
}

Polygons offset(VD &vd, const Lines &lines, double offset_distance, double discretization_error)
{
    annotate_inside_outside(vd, lines);
    const std::vector<double> dist = signed_vertex_distances(vd, lines);
    return offset(vd, lines, dist, offset_distance, discretization_error);
}

} // namespace Kerfa::Voronoi
