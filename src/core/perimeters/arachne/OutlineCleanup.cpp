#include "core/perimeters/arachne/OutlineCleanup.hpp"
#include "core/perimeters/arachne/LineMath.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/geometry/clipping/SimpleUnion.hpp"
#include "core/geometry/primitives/Line.hpp"

namespace Kerfa::Arachne {

namespace {

using namespace LineMath;

// Segments shorter than this (5 um) go, and so do points within it of the
// line through their neighbours.
constexpr int64_t min_segment_length2 = 25000000;
constexpr int64_t min_height2 = 25000000;
constexpr double min_height = 5000.;

void erase_short_polygons(Polygons &polygons)
{
    polygons.erase(std::remove_if(polygons.begin(), polygons.end(), [](const Polygon &p) { return p.points.size() < 3; }),
                   polygons.end());
}

} // namespace

void simplify(Polygon &polygon, int64_t smallest_line_segment_squared, int64_t allowed_error_distance_squared)
{
    const Points &P = polygon.points;
    const size_t n = P.size();
    if (n < 3) {
        polygon.points.clear();
        return;
    }
    if (n == 3)
        return;

    Points N;
    N.reserve(n);
    Point previous = P[n - 1];
    Point previous_previous = P[n - 2];
    // Twice the area between the origin and the outline walked so far, so the
    // height of a point over its neighbours' base follows without a division.
    int64_t accumulated_area = cross(P[n - 1], P[0]);

    for (size_t i = 0; i < n; ++i) {
        const Point current = P[i];
        const Point next = i + 1 < n ? P[i + 1] : (N.size() > 1 ? N[0] : P[0]);
        const int64_t removed_area_next = cross(current, next);
        accumulated_area += removed_area_next;

        const int64_t len2 = length2(current - previous);
        const int64_t base_length2 = length2(next - previous);
        if (len2 < min_segment_length2 || base_length2 == 0)
            continue;
        const double h = double(accumulated_area + cross(next, previous));
        const int64_t height2 = to_int64(h * h / double(base_length2));
        if (height2 <= min_height2 && distance_to_line(current, previous, next) <= min_height)
            continue;

        if (len2 < smallest_line_segment_squared && height2 <= allowed_error_distance_squared) {
            if (length2(current - next) <= 4 * smallest_line_segment_squared)
                continue;
            // Replace a short corner segment by the corner of the two longer
            // segments around it.
            Point corner;
            if (Line(previous_previous, previous).intersection_infinite(Line(current, next), &corner)) {
                const double dist = distance_to_line(corner, previous, current);
                if (dist * dist <= double(allowed_error_distance_squared) &&
                    length2(corner - previous) <= smallest_line_segment_squared &&
                    length2(corner - next) <= smallest_line_segment_squared) {
                    if (!N.empty()) {
                        N.pop_back();
                        previous = previous_previous;
                    }
                    previous_previous = previous;
                    previous = corner;
                    N.push_back(corner);
                    accumulated_area = removed_area_next;
                    continue;
                }
            }
        }
        N.push_back(current);
        previous_previous = previous;
        previous = current;
        accumulated_area = removed_area_next;
    }
    polygon.points = std::move(N);
}

void simplify(Polygons &polygons, int64_t smallest_line_segment, int64_t allowed_error_distance)
{
    for (Polygon &polygon : polygons)
        simplify(polygon, smallest_line_segment * smallest_line_segment, allowed_error_distance * allowed_error_distance);
    erase_short_polygons(polygons);
}

std::unique_ptr<LocToLineGrid> createLocToLineGrid(const Polygons &polygons, int square_size)
{
    size_t num_points = 0;
    for (const Polygon &polygon : polygons)
        num_points += polygon.points.size();
    auto grid = std::make_unique<LocToLineGrid>(square_size, num_points, 1.f);
    for (size_t poly_idx = 0; poly_idx < polygons.size(); ++poly_idx)
        for (size_t point_idx = 0; point_idx < polygons[poly_idx].points.size(); ++point_idx)
            grid->insert(PolygonsPointIndex(&polygons, uint32_t(poly_idx), uint32_t(point_idx)));
    return grid;
}

void fixSelfIntersections(int64_t epsilon, Polygons &polygons)
{
    if (epsilon < 1) {
        polygons = union_strictly_simple(polygons, ClipperLib::pftEvenOdd);
        return;
    }
    const int64_t half_epsilon = (epsilon + 1) / 2;
    const int64_t move_dist = std::max<int64_t>(half_epsilon, 4) - 2;
    const double half_epsilon2 = double(half_epsilon) * double(half_epsilon);

    // The grid reads the polygons as they are moved, so a segment is always
    // tested where its ends are now.
    const std::unique_ptr<LocToLineGrid> grid = createLocToLineGrid(polygons, 2000000);
    const size_t num_polygons = polygons.size();
    for (size_t i = 0; i < num_polygons; ++i) {
        const size_t size_i = polygons[i].points.size();
        for (size_t j = 0; j < size_i; ++j) {
            Point &pt = polygons[i].points[j];
            for (const PolygonsPointIndex &candidate : grid->getNearby(pt, epsilon)) {
                const size_t m = candidate.path_index;
                const size_t k = candidate.point_index;
                const size_t size_m = polygons[m].points.size();
                if (m == i && (j == k || j == (k + 1) % size_m))
                    continue;
                const Point a = polygons[m].points[k];
                const Point b = polygons[m].points[(k + 1) % size_m];
                const Point ab = b - a;
                const int64_t ab2 = length2(ab);
                Point closest = a;
                if (ab2 != 0) {
                    const double t = double(dot(pt - a, ab)) / double(ab2);
                    if (t >= 1.)
                        closest = b;
                    else if (t > 0.)
                        closest = Point(a.x() + coord_t(t * double(ab.x())), a.y() + coord_t(t * double(ab.y())));
                }
                if (double(length2(pt - closest)) > half_epsilon2)
                    continue;
                // Push the point perpendicular to the segment, towards the
                // side its successor lies on.
                const Point other = polygons[i].points[(j + 1) % size_i];
                const Point v = cross(ab, other - a) > 0 ? ab : a - b;
                const int64_t len = int_length(v);
                if (len == 0)
                    continue;
                pt.x() -= v.y() * move_dist / len;
                pt.y() += v.x() * move_dist / len;
            }
        }
    }
    polygons = union_strictly_simple(polygons, ClipperLib::pftEvenOdd);
}

void removeDegenerateVerts(Polygons &polygons)
{
    // The path turns straight back, or one of its two steps has no length.
    auto is_degenerate = [](const Point &last, const Point &now, const Point &next) {
        const Point u = now - last, w = next - now;
        return dot(u, w) + int_length(u) * int_length(w) == 0;
    };
    for (size_t poly_idx = 0; poly_idx < polygons.size(); ++poly_idx) {
        const Points &P = polygons[poly_idx].points;
        Points R;
        R.reserve(P.size());
        bool changed = false;
        for (size_t i = 0; i < P.size(); ++i) {
            if (R.empty() && i + 1 == P.size())
                break;
            const Point &prev = R.empty() ? P.back() : R.back();
            const Point &next = i + 1 < P.size() ? P[i + 1] : R.front();
            if (!is_degenerate(prev, P[i], next)) {
                R.push_back(P[i]);
            } else {
                changed = true;
                // Dropping a point may make the one before it back-track too.
                while (R.size() > 1 && is_degenerate(R[R.size() - 2], R.back(), next))
                    R.pop_back();
            }
        }
        if (changed) {
            if (R.size() < 3) {
                polygons.erase(polygons.begin() + std::ptrdiff_t(poly_idx));
                --poly_idx;
            } else {
                polygons[poly_idx].points = std::move(R);
            }
        }
    }
}

void removeSmallAreas(Polygons &polygons, double min_area_size, bool remove_holes)
{
    size_t kept = polygons.size();
    if (remove_holes) {
        for (size_t i = 0; i < kept;) {
            if (std::abs(polygons[i].area()) < min_area_size) {
                --kept;
                std::swap(polygons[i], polygons[kept]);
            } else {
                ++i;
            }
        }
    } else {
        std::vector<size_t> small_holes;
        for (size_t i = 0; i < kept;) {
            const double area = polygons[i].area();
            if (std::abs(area) < min_area_size) {
                if (area >= 0) {
                    --kept;
                    if (i == kept)
                        break;
                    std::swap(polygons[i], polygons[kept]);
                    continue;
                }
                small_holes.push_back(i);
            }
            ++i;
        }
        // Small holes of removed small outlines go with them; the removed
        // outlines sit behind the kept range.
        const size_t removed_outlines = kept;
        if (removed_outlines < polygons.size()) {
            for (auto hole = small_holes.rbegin(); hole != small_holes.rend(); ++hole) {
                const Points &points = polygons[*hole].points;
                if (points.empty())
                    continue;
                const Point first = points.front();
                bool inside = false;
                for (size_t r = removed_outlines; r < polygons.size() && !inside; ++r)
                    inside = contains(polygons[r], first, true);
                if (inside) {
                    --kept;
                    std::swap(polygons[*hole], polygons[kept]);
                }
            }
        }
    }
    polygons.resize(kept);
}

void removeColinearEdges(Polygon &polygon, double max_deviation_angle)
{
    const float pi = float(M_PI);
    // The angle on the left of the path at `now`, from 0 to 2 pi, folded into [0, pi).
    auto left_angle = [pi](const Point &prev, const Point &now, const Point &next) {
        const Point a = prev - now, b = next - now;
        const int64_t c = cross(a, b);
        float angle;
        if (c != 0) {
            const float phi = float(std::atan2(double(c), double(dot(a, b))));
            angle = phi <= 0 ? -phi : float(2. * M_PI - double(phi));
        } else {
            bool same_way;
            if (a.x() != 0)
                same_way = (a.x() <= 0 && b.x() <= 0) || (a.x() > 0 && b.x() > 0);
            else
                same_way = (a.y() <= 0 && b.y() <= 0) || (a.y() > 0 && b.y() > 0);
            angle = same_way ? 0.f : pi;
        }
        if (angle >= pi)
            angle -= pi;
        return angle;
    };

    Points &points = polygon.points;
    size_t removed_in_pass;
    do {
        removed_in_pass = 0;
        if (points.size() <= 3)
            return;
        std::vector<bool> process(points.size(), true);
        bool repeat = true;
        while (repeat) {
            repeat = false;
            const size_t n = points.size();
            std::vector<bool> skip(n, false);
            Points N;
            N.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                if (!process[i]) {
                    N.push_back(points[i]);
                    continue;
                }
                if (i + 1 == n && skip[0]) {
                    skip[N.size()] = true;
                    N.push_back(points[i]);
                    repeat = true;
                    break;
                }
                const Point &prev = points[(i + n - 1) % n];
                const Point &next = points[(i + 1) % n];
                const float angle = left_angle(prev, points[i], next);
                if (max_deviation_angle < angle && angle < M_PI - max_deviation_angle) {
                    N.push_back(points[i]);
                } else if (i + 1 != n) {
                    // Keep the next point in this one's place and look at it
                    // again in the next sweep.
                    skip[N.size()] = true;
                    N.push_back(next);
                    ++i;
                    repeat = true;
                }
            }
            removed_in_pass += n - N.size();
            points = std::move(N);
            process = std::move(skip);
        }
    } while (removed_in_pass > 0);
}

void removeColinearEdges(Polygons &polygons, double max_deviation_angle)
{
    for (Polygon &polygon : polygons)
        removeColinearEdges(polygon, max_deviation_angle);
    erase_short_polygons(polygons);
}

} // namespace Kerfa::Arachne
