#include "core/perimeters/arachne/ExtrusionLine.hpp"
#include "core/perimeters/arachne/LineMath.hpp"

#include <cmath>
#include <limits>

#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/perimeters/VariableWidth.hpp"

namespace Kerfa {
namespace Arachne {

using namespace LineMath;

int64_t ExtrusionLine::getLength() const
{
    if (junctions.empty())
        return 0;
    int64_t length = 0;
    for (size_t i = 1; i < junctions.size(); ++i)
        length += int_length(junctions[i].position - junctions[i - 1].position);
    if (closed)
        length += int_length(junctions.front().position - junctions.back().position);
    return length;
}

double ExtrusionLine::area() const
{
    if (junctions.size() < 3)
        return 0.;
    double sum = 0.;
    const Point *prev = &junctions.back().position;
    for (const ExtrusionJunction &j : junctions) {
        sum += double(prev->x()) * double(j.position.y()) - double(prev->y()) * double(j.position.x());
        prev = &j.position;
    }
    return sum * 0.5;
}

bool ExtrusionLine::is_contour() const
{
    if (!closed)
        return false;
    Polygon poly;
    poly.points.reserve(junctions.size());
    for (const ExtrusionJunction &j : junctions)
        poly.points.push_back(j.position);
    return poly.area() < 0.;
}

int64_t ExtrusionLine::calculateExtrusionAreaDeviationError(ExtrusionJunction A, ExtrusionJunction B, ExtrusionJunction C)
{
    const int64_t ab = int_length(B.position - A.position);
    const int64_t bc = int_length(C.position - B.position);
    const int64_t ac = int_length(C.position - A.position);
    const int64_t d = std::max(std::abs(B.width - A.width), std::abs(C.width - B.width));
    if (d < 2)
        return d * std::min(ab, bc);
    const int64_t mean_ab = (A.width + B.width) / 2;
    const int64_t mean_bc = (B.width + C.width) / 2;
    const int64_t total = ab * mean_ab + bc * mean_bc;
    const int64_t average = ab + bc == 0 ? 0 : total / (ab + bc);
    return std::abs(total - average * ac);
}

void ExtrusionLine::simplify(int64_t smallest_line_segment_squared, int64_t allowed_error_distance_squared,
                             int64_t maximum_extrusion_area_deviation)
{
    const size_t n = junctions.size();
    if (closed ? n <= 3 : n <= 2)
        return;
    const ExtrusionJunctions &J = junctions;
    ExtrusionJunctions N;
    N.reserve(n);
    N.push_back(J[0]);
    ExtrusionJunction previous = J[0];
    ExtrusionJunction previous_previous = closed ? J[n - 2] : J[0];
    int64_t accumulated = cross(J[0].position, J[1].position);

    const size_t end = closed ? n : n - 1;
    for (size_t i = 1; i < end; ++i) {
        const ExtrusionJunction current = closed && i == n - 1 ? N[0] : J[i];
        if (closed && (n - i) + N.size() <= 3) {
            N.push_back(current);
            continue;
        }
        const ExtrusionJunction next = closed && i + 2 >= n ? N[i + 2 - n] : J[i + 1];
        const int64_t removed_area_next = cross(current.position, next.position);
        accumulated += removed_area_next;

        const int64_t len2 = length2(current.position - previous.position);
        if (len2 < 25000)
            continue;
        const int64_t base_length2 = length2(next.position - previous.position);
        if (base_length2 == 0)
            continue;
        const int64_t area_error = calculateExtrusionAreaDeviationError(previous, current, next);
        const double h = double(accumulated + cross(next.position, previous.position));
        const int64_t height2 = to_int64(h * h / double(base_length2));
        if (height2 <= 1000 && distance_to_line(current.position, previous.position, next.position) <= 1000. &&
            area_error <= maximum_extrusion_area_deviation)
            continue;

        if (len2 < smallest_line_segment_squared && height2 <= allowed_error_distance_squared) {
            if (length2(current.position - next.position) <= 4 * smallest_line_segment_squared)
                continue;
            Point P;
            if (Line(previous_previous.position, previous.position).intersection_infinite(Line(current.position, next.position), &P)) {
                const double dist = distance_to_line(P, previous.position, current.position);
                if (dist * dist <= double(allowed_error_distance_squared) &&
                    length2(P - previous.position) <= smallest_line_segment_squared &&
                    length2(P - next.position) <= smallest_line_segment_squared) {
                    const ExtrusionJunction corner(P, current.width, current.inset_index);
                    if (!N.empty()) {
                        N.pop_back();
                        previous = previous_previous;
                    }
                    previous_previous = previous;
                    previous = corner;
                    N.push_back(corner);
                    accumulated = removed_area_next;
                    continue;
                }
            }
        }
        N.push_back(current);
        previous_previous = previous;
        previous = current;
        accumulated = removed_area_next;
    }
    if (closed)
        N.front().position = N.back().position;
    else
        N.push_back(J[n - 1]);
    junctions = std::move(N);
}

} // namespace Arachne

void extrusion_paths_append(ExtrusionPaths &paths, const std::vector<Points3> &lines, ExtrusionRole role, const Flow &flow)
{
    for (const Points3 &line : lines) {
        if (line.size() < 2)
            continue;
        ThickPolyline thick;
        thick.points.reserve(line.size());
        thick.widths.reserve(2 * (line.size() - 1));
        for (size_t i = 0; i < line.size(); ++i) {
            thick.points.emplace_back(line[i].x(), line[i].y());
            if (i + 1 < line.size()) {
                thick.widths.push_back(double(line[i].z()));
                thick.widths.push_back(double(line[i + 1].z()));
            }
        }
        ExtrusionMultiPath multi = thick_polyline_to_multi_path(thick, role, flow, 0.05f / float(SCALING_FACTOR),
                                                                1e-4f / float(SCALING_FACTOR));
        append(paths, std::move(multi.paths));
    }
}

void extrusion_paths_append(ExtrusionPaths &paths, const Arachne::ExtrusionLine &line, ExtrusionRole role, const Flow &flow)
{
    if (line.junctions.size() < 2)
        return;
    ThickPolyline thick;
    thick.points.reserve(line.junctions.size());
    thick.widths.reserve(2 * (line.junctions.size() - 1));
    for (size_t i = 0; i < line.junctions.size(); ++i) {
        thick.points.push_back(line.junctions[i].position);
        if (i + 1 < line.junctions.size()) {
            thick.widths.push_back(double(line.junctions[i].width));
            thick.widths.push_back(double(line.junctions[i + 1].width));
        }
    }
    ExtrusionMultiPath multi = thick_polyline_to_multi_path(thick, role, flow, 0.05f / float(SCALING_FACTOR),
                                                            1e-4f / float(SCALING_FACTOR));
    append(paths, std::move(multi.paths));
}

} // namespace Kerfa
