#include "core/perimeters/VariableWidth.hpp"

#include <algorithm>
#include <cmath>

#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

namespace {

// Segments shorter than this (0.0001 mm) carry no extrusion of their own.
double min_segment_length() { return 1e-4 / SCALING_FACTOR; }

// Replaces lines[i] by n pieces whose end widths differ by at most `tolerance`.
void split_line(ThickLines &lines, size_t i, double tolerance)
{
    const ThickLine line = lines[i];
    const double delta = std::abs(line.a_width - line.b_width);
    const auto n = static_cast<unsigned>(std::ceil(delta / tolerance));
    if (n < 2)
        return;
    const double length = line.length();
    const Vec2f64 dir = (line.b - line.a).cast<double>();
    const Vec2f64 unit = length > 0. ? Vec2f64(dir / length) : dir;
    ThickLines pieces;
    pieces.reserve(n);
    Point prev = line.a;
    double prev_width = line.a_width;
    for (unsigned j = 1; j < n; ++j) {
        const double at = double(j) * length / double(n);
        const Point p(line.a.x() + coord_t(unit.x() * at), line.a.y() + coord_t(unit.y() * at));
        const double w = line.a_width + at * (line.b_width - line.a_width) / length;
        pieces.emplace_back(prev, p, prev_width, w);
        prev = p;
        prev_width = w;
    }
    pieces.emplace_back(prev, line.b, prev_width, line.b_width);
    lines.erase(lines.begin() + ptrdiff_t(i));
    lines.insert(lines.begin() + ptrdiff_t(i), pieces.begin(), pieces.end());
}

ExtrusionPath fresh_path(ExtrusionRole role)
{
    return ExtrusionPath(role, -1., -1.f, -1.f);
}

void set_flow(ExtrusionPath &path, const Flow &flow)
{
    path.mm3_per_mm = flow.mm3_per_mm();
    path.width = flow.width();
    path.height = flow.height();
}

void append_point(Polyline &polyline, const Point &p)
{
    if (polyline.points.empty() || polyline.points.back() != p) {
        polyline.points.push_back(p);
        polyline.append_fitting_result_after_append_points();
    }
}

} // namespace

Flow variable_width_flow(double scaled_width, const Flow &flow)
{
    // 1 - pi/4: the rounded ends of a strand add this much of its height.
    const float width = float(unscale(scaled_width)) + flow.height() * 0.21460183f;
    return Flow(width, flow.height(), Flow::rounded_rectangle_extrusion_spacing(width, flow.height()),
                flow.nozzle_diameter(), flow.bridge());
}

ExtrusionMultiPath thick_polyline_to_multi_path(const ThickPolyline &thick_polyline, ExtrusionRole role, const Flow &flow,
                                                float tolerance, float merge_tolerance)
{
    ExtrusionMultiPath multi_path;
    ExtrusionPath path = fresh_path(role);
    ThickLines lines = thick_polyline.thicklines();
    const double min_length = min_segment_length();

    for (size_t i = 0; i < lines.size(); ++i) {
        const ThickLine &line = lines[i];
        if (line.length() < min_length) {
            if (!path.polyline.points.empty())
                path.polyline.points.back() = line.b;
            else if (i + 1 < lines.size())
                lines[i + 1].a = line.a;
            else if (!multi_path.paths.empty())
                multi_path.paths.back().polyline.points.back() = line.b;
            continue;
        }
        if (std::abs(line.a_width - line.b_width) > tolerance)
            split_line(lines, i, tolerance);
        const ThickLine &piece = lines[i];

        const Flow new_flow = role == ExtrusionRole::OverhangWall && flow.bridge()
            ? flow
            : variable_width_flow(std::max(piece.a_width, piece.b_width), flow);
        if (path.polyline.points.empty()) {
            append_point(path.polyline, piece.a);
            append_point(path.polyline, piece.b);
            set_flow(path, new_flow);
        } else {
            const float delta = float(std::abs(double(path.width) - double(new_flow.width())) / SCALING_FACTOR);
            if (delta <= merge_tolerance) {
                append_point(path.polyline, piece.b);
            } else {
                multi_path.paths.push_back(std::move(path));
                path = fresh_path(role);
                --i; // the same line starts the next path
            }
        }
    }
    if (path.polyline.points.size() >= 2)
        multi_path.paths.push_back(std::move(path));
    return multi_path;
}

void variable_width(const ThickPolylines &polylines, ExtrusionRole role, const Flow &flow, ExtrusionEntitiesPtr &out)
{
    const double min_length = min_segment_length();
    const auto tolerance = float(0.05 / SCALING_FACTOR);

    for (const ThickPolyline &thick : polylines) {
        ThickLines lines = thick.thicklines();
        if (lines.empty())
            continue;
        ExtrusionPaths paths;

        // Lines [first, last) plus the closing point; `closing` weighs start widths only.
        auto emit = [&](size_t first, size_t last, const Point &end_point, bool closing) {
            ExtrusionPath path = fresh_path(role);
            double length = 0., weighted = 0.;
            for (size_t j = first; j < last; ++j) {
                const ThickLine &l = lines[j];
                append_point(path.polyline, l.a);
                const double len = l.length();
                length += len;
                weighted += closing ? len * l.a_width : len * (l.a_width + l.b_width) * 0.5;
            }
            append_point(path.polyline, end_point);
            if (length > min_length) {
                set_flow(path, variable_width_flow(weighted / length, flow));
                paths.push_back(std::move(path));
            }
        };

        size_t start = 0;
        double wmin = lines.front().a_width, wmax = wmin;
        for (size_t i = 0; i < lines.size(); ++i) {
            const ThickLine &line = lines[i];
            if (line.length() < min_length)
                continue;
            const double dev = std::max(std::abs(wmax - line.b_width), std::abs(wmin - line.b_width));
            if (dev <= tolerance) {
                wmax = std::max({ wmax, line.a_width, line.b_width });
                wmin = std::min({ wmin, line.a_width, line.b_width });
                continue;
            }
            if (start < i)
                emit(start, i, line.a, false);
            start = i;
            if (std::abs(line.a_width - line.b_width) > tolerance) {
                split_line(lines, i, tolerance);
                wmin = wmax = lines[i].a_width;
                --i; // the first piece opens the new group
            } else {
                wmin = wmax = line.a_width;
            }
        }
        if (start < lines.size())
            emit(start, lines.size(), lines.back().b, true);

        if (paths.empty())
            continue;
        if (paths.front().first_point() == paths.back().last_point()) {
            out.push_back(new ExtrusionLoop(std::move(paths)));
        } else {
            for (ExtrusionPath &p : paths)
                out.push_back(new ExtrusionPath(std::move(p)));
        }
    }
}

} // namespace Kerfa
