#include "core/format/svg/SvgShapes.hpp"

#include "core/Exception.hpp"
#include "core/format/svg/SvgReader.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/drawing/ShapeHealing.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace Kerfa {

namespace {

// Largest |scaled coordinate| of a path: half the clipping range, so that a
// stroke outline around it still fits (see stroke_fits).
constexpr double max_path_coord = double(max_clip_coord / 2);

// Most dashes and gaps one stroke is cut into; beyond it the stroke is drawn
// solid rather than spending unbounded time and memory on invisible dashes.
constexpr double max_dash_pieces = double(1 << 18);

// A double as float, infinite beyond the float range (where a plain
// conversion is undefined).
float to_float(double v)
{
    if (std::abs(v) <= double(std::numeric_limits<float>::max()) || std::isnan(v))
        return float(v);
    return v > 0. ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

Point to_scaled(const SvgPoint &p, double scale)
{
    return Point(coord_t(std::llround(double(p.x) * scale)), coord_t(std::llround(double(p.y) * scale)));
}

// The first point of the path whose scaled coordinates are not finite or not
// within max_path_coord, or null when all fit.
const SvgPoint *point_out_of_range(const SvgPath &path, double scale)
{
    for (const SvgPoint &p : path.points) {
        const double x = std::abs(double(p.x) * scale), y = std::abs(double(p.y) * scale);
        if (!(x <= max_path_coord) || !(y <= max_path_coord))
            return &p;
    }
    return nullptr;
}

// Largest |coordinate| of the lines.
double max_abs_coord(const LinesPath &lines)
{
    double out = 0.;
    auto add = [&out](const Points &pts) {
        for (const Point &p : pts)
            out = std::max({out, std::abs(double(p.x())), std::abs(double(p.y()))});
    };
    for (const Polygon &pg : lines.polygons)
        add(pg.points);
    for (const Polyline &pl : lines.polylines)
        add(pl.points);
    return out;
}

// Whether the outline of a stroke of half width `delta` around lines reaching
// `extent` stays inside the clipping range. Miter tips reach at most `limit`
// times delta (twice delta below a limit of 2), square joins and caps
// sqrt(2) times delta.
bool stroke_fits(double extent, double delta, ClipperLib::JoinType join, double limit)
{
    const double reach = delta * (join == ClipperLib::jtMiter ? std::max(limit, 2.) : 2.);
    return std::isfinite(reach) && reach >= 0. && extent + reach < double(max_clip_coord);
}

double polyline_length(const Points &pts, bool closed)
{
    double len = 0.;
    for (size_t k = 1; k < pts.size(); ++k)
        len += (pts[k] - pts[k - 1]).cast<double>().norm();
    if (closed && pts.size() > 1)
        len += (pts.front() - pts.back()).cast<double>().norm();
    return len;
}

// Length of one period of the first `count` pattern entries (an odd list runs
// twice per period); 0 when an entry is negative or not finite.
double dash_period(const std::array<double, 8> &pattern, size_t count)
{
    double total = 0.;
    for (size_t k = 0; k < count; ++k) {
        if (!(pattern[k] >= 0.) || !std::isfinite(pattern[k]))
            return 0.;
        total += pattern[k];
    }
    return count % 2 == 1 ? 2. * total : total;
}

// How many dashes and gaps a pattern of `period` cuts `length` into.
double dash_pieces(double length, double period, size_t count)
{
    const size_t per_period = count % 2 == 1 ? 2 * count : count;
    return length / period * double(per_period);
}

std::string shape_name(const SvgShape &shape, size_t index)
{
    return shape.id.empty() ? "SVG shape " + std::to_string(index) : "SVG shape \"" + shape.id + "\"";
}

bool is_straight(const SvgPoint &p0, const SvgPoint &c1, const SvgPoint &c2, const SvgPoint &p1)
{
    const float dx = (p1.x - p0.x) / 3.f, dy = (p1.y - p0.y) / 3.f;
    const float x1 = p0.x + dx, x2 = p1.x - dx, y1 = p0.y + dy, y2 = p1.y - dy;
    const double eps = double(1e-4f);
    return std::abs(double(c1.x) - double(x1)) < eps && std::abs(double(c2.x) - double(x2)) < eps &&
           std::abs(double(c1.y) - double(y1)) < eps && std::abs(double(c2.y) - double(y2)) < eps;
}

void append_skipping_same(Polyline &pl, const Point &p)
{
    if (pl.points.empty() || pl.points.back() != p)
        pl.points.push_back(p);
}

} // namespace

void flatten_cubic_bez(Points &points, float tolerance, const Vec2f32 &p1, const Vec2f32 &p2, const Vec2f32 &p3,
                       const Vec2f32 &p4, int level)
{
    const Vec2f32 d = p4 - p1;
    const Vec2f32 d2v = p2 - p4, d3v = p3 - p4;
    const float d2 = std::abs(d2v.x() * d.y() - d2v.y() * d.x());
    const float d3 = std::abs(d3v.x() * d.y() - d3v.y() * d.x());
    // At the last level the piece is taken as straight: dropping it would let
    // a whole curve vanish when the level limit is low.
    if ((d2 + d3) * (d2 + d3) < tolerance * (d.x() * d.x() + d.y() * d.y()) || level <= 1) {
        points.emplace_back(coord_t(std::llround(p4.x())), coord_t(std::llround(p4.y())));
        return;
    }
    --level;
    const Vec2f32 p12 = (p1 + p2) * 0.5f, p23 = (p2 + p3) * 0.5f, p34 = (p3 + p4) * 0.5f;
    const Vec2f32 p123 = (p12 + p23) * 0.5f, p234 = (p23 + p34) * 0.5f;
    const Vec2f32 p1234 = (p123 + p234) * 0.5f;
    flatten_cubic_bez(points, tolerance, p1, p12, p123, p1234, level);
    flatten_cubic_bez(points, tolerance, p1234, p234, p34, p4, level);
}

LinesPath linearize_path(const std::vector<SvgPath> &paths, const NSVGLineParams &param)
{
    LinesPath out;
    const float scale = to_float(param.scale);
    for (const SvgPath &path : paths) {
        if (path.points.empty())
            continue;
        // Scaled beyond the integer range a coordinate would wrap or overflow.
        if (const SvgPoint *bad = point_out_of_range(path, param.scale)) {
            BOOST_LOG_TRIVIAL(warning) << "SVG path skipped: its point (" << bad->x << ", " << bad->y
                                       << ") scaled by " << param.scale << " lies outside the coordinate range of +-"
                                       << max_path_coord;
            continue;
        }
        Points pts;
        pts.push_back(to_scaled(path.points.front(), param.scale));
        for (size_t i = 0; i + 3 < path.points.size(); i += 3) {
            const SvgPoint &p0 = path.points[i], &c1 = path.points[i + 1], &c2 = path.points[i + 2], &p1 = path.points[i + 3];
            if (is_straight(p0, c1, c2, p1)) {
                pts.push_back(to_scaled(p1, param.scale));
            } else {
                auto v = [scale](const SvgPoint &p) { return Vec2f32(p.x * scale, p.y * scale); };
                flatten_cubic_bez(pts, to_float(param.curve_tolerance), v(p0), v(c1), v(c2), v(p1), param.max_curve_level);
            }
        }
        if (param.negate_y)
            for (Point &p : pts)
                p.y() = -p.y();
        if (path.closed)
            out.polygons.emplace_back(std::move(pts));
        else
            out.polylines.emplace_back(std::move(pts));
    }
    remove_same_neighbor(out.polygons);
    remove_same_neighbor(out.polylines);
    return out;
}

Polygons to_polygons(const SvgImage &image, const NSVGLineParams &param)
{
    Polygons out;
    for (const SvgShape &shape : image.shapes) {
        if (!shape.visible || shape.fill.type == SvgPaintType::None)
            continue;
        LinesPath lines = linearize_path(shape.paths, param);
        polygons_append(out, std::move(lines.polygons));
        polygons_append(out, to_polygons(lines.polylines));
    }
    return out;
}

Polylines to_dashes(const Polyline &polyline, const DashesParam &param)
{
    Polylines out;
    if (polyline.points.empty() || param.pattern_count == 0)
        return out;
    const size_t count = std::min(size_t(param.pattern_count), param.pattern.size());
    std::array<double, 8> pattern{};
    for (size_t k = 0; k < count; ++k)
        pattern[k] = double(param.pattern[k]);
    // A pattern that cannot be walked, or one cutting the line into more
    // pieces than can be drawn, leaves the line solid.
    const double period = dash_period(pattern, count);
    if (!(period > 0.) || dash_pieces(polyline_length(polyline.points, false), period, count) > max_dash_pieces) {
        out.push_back(polyline);
        return out;
    }
    // Lengths in double: a float stops shrinking once it is large against the
    // dash lengths taken from it.
    double remaining = std::max(0., double(param.remaining));
    bool drawing = param.drawing;
    size_t index = param.pattern_index % count;
    Polyline dash;
    Point prev = polyline.points.front();
    for (size_t k = 1; k < polyline.points.size(); ++k) {
        const Point &q = polyline.points[k];
        Vec2i64 diff = q - prev;
        double seg = diff.cast<double>().norm();
        while (remaining < seg) {
            const double f = remaining / seg;
            const Point move(coord_t(std::llround(double(diff.x()) * f)), coord_t(std::llround(double(diff.y()) * f)));
            const Point mid = prev + move;
            if (drawing) {
                if (dash.points.empty()) {
                    out.emplace_back(Points{prev, mid});
                } else {
                    append_skipping_same(dash, prev);
                    append_skipping_same(dash, mid);
                    out.push_back(dash);
                    dash.points.clear();
                }
            }
            diff -= move;
            seg -= remaining;
            prev = mid;
            drawing = !drawing;
            index = (index + 1) % count;
            remaining = pattern[index];
        }
        if (drawing)
            append_skipping_same(dash, prev);
        remaining -= seg;
        prev = q;
    }
    if (drawing) {
        append_skipping_same(dash, prev);
        out.push_back(dash);
    }
    return out;
}

ExPolygonsWithIds create_shape_with_ids(const SvgImage &image, const NSVGLineParams &param)
{
    ExPolygonsWithIds result;
    for (size_t i = 0; i < image.shapes.size(); ++i) {
        const SvgShape &shape = image.shapes[i];
        if (!shape.visible)
            continue;
        const bool use_fill = shape.fill.type != SvgPaintType::None;
        const bool use_stroke = shape.stroke.type != SvgPaintType::None && shape.stroke_width > 1e-5f;
        if (!use_fill && !use_stroke)
            continue;
        const LinesPath lines = linearize_path(shape.paths, param);

        if (use_fill) {
            Polygons fill = lines.polygons;
            polygons_append(fill, to_polygons(lines.polylines));
            HealedExPolygons healed = Emboss::heal_polygons(fill, shape.fill_rule != SvgFillRule::EvenOdd,
                                                            param.max_heal_iterations);
            result.push_back({uint32_t(2 * i), std::move(healed.shapes), healed.healed});
        }
        if (use_stroke) {
            ClipperLib::JoinType join = ClipperLib::jtSquare;
            double limit = param.scale * double(shape.miter_limit);
            if (shape.stroke_line_join == SvgLineJoin::Round) {
                join = ClipperLib::jtRound;
                limit = std::cbrt(param.curve_tolerance);
            } else if (shape.stroke_line_join == SvgLineJoin::Miter) {
                join = ClipperLib::jtMiter;
            }
            ClipperLib::EndType end = ClipperLib::etOpenButt;
            if (shape.stroke_line_cap == SvgLineCap::Round)
                end = ClipperLib::etOpenRound;
            else if (shape.stroke_line_cap == SvgLineCap::Square)
                end = ClipperLib::etOpenSquare;
            const float width = to_float(double(shape.stroke_width) * param.scale);

            if (!stroke_fits(max_abs_coord(lines), double(width) / 2., join, limit)) {
                BOOST_LOG_TRIVIAL(warning) << shape_name(shape, i) << ": stroke of width " << shape.stroke_width
                                           << " skipped, its outline would reach beyond the coordinate range";
                result.push_back({uint32_t(2 * i + 1), {}, false});
                continue;
            }

            // Every line as one open line, for strokes cut into dashes or not.
            auto open_lines = [&lines]() {
                Polylines all = lines.polylines;
                for (const Polygon &pg : lines.polygons)
                    all.push_back(to_polyline(pg));
                return all;
            };

            Polygons outline;
            const size_t dash_count = std::min(shape.stroke_dash_array.size(), size_t(8));
            if (dash_count == 0) {
                outline = contour_to_polygons(lines.polygons, width, join, limit);
                if (!lines.polylines.empty())
                    polygons_append(outline, offset(lines.polylines, width / 2.f, join, limit, end));
            } else {
                std::array<double, 8> pattern{};
                for (size_t k = 0; k < dash_count; ++k)
                    pattern[k] = double(to_float(double(shape.stroke_dash_array[k]) * param.scale));
                const double period = dash_period(pattern, dash_count);
                double length = 0.;
                for (const Polyline &pl : lines.polylines)
                    length += polyline_length(pl.points, false);
                for (const Polygon &pg : lines.polygons)
                    length += polyline_length(pg.points, true);
                // Dashes finer than the flattening accuracy are not resolved.
                const double resolution = std::max(1., std::sqrt(param.curve_tolerance));
                Polylines dashes;
                if (!(period > 0.)) {
                    // A pattern of zero length cannot be walked; stroke it solid.
                    dashes = open_lines();
                } else if (!(period >= resolution) || dash_pieces(length, period, dash_count) > max_dash_pieces) {
                    BOOST_LOG_TRIVIAL(warning) << shape_name(shape, i) << ": dashes of period " << period
                                               << " scaled units over a length of " << length
                                               << " are below resolution, the stroke is drawn solid";
                    dashes = open_lines();
                } else {
                    DashesParam dp;
                    for (size_t k = 0; k < dash_count; ++k)
                        dp.pattern[k] = float(pattern[k]);
                    dp.pattern_count = uint8_t(dash_count);
                    double o = std::fmod(double(to_float(double(shape.stroke_dash_offset) * param.scale)), period);
                    if (!std::isfinite(o))
                        o = 0.;
                    if (o < 0.)
                        o += period;
                    while (o > pattern[dp.pattern_index]) {
                        o -= pattern[dp.pattern_index];
                        dp.pattern_index = uint8_t((dp.pattern_index + 1) % dp.pattern_count);
                        dp.drawing = !dp.drawing;
                    }
                    dp.remaining = float(pattern[dp.pattern_index] - o);
                    for (const Polyline &pl : lines.polylines)
                        polylines_append(dashes, to_dashes(pl, dp));
                    for (const Polygon &pg : lines.polygons)
                        polylines_append(dashes, to_dashes(to_polyline(pg), dp));
                }
                outline = offset(dashes, width / 2.f, join, limit, end);
            }
            HealedExPolygons healed = Emboss::heal_polygons(outline, true, param.max_heal_iterations);
            result.push_back({uint32_t(2 * i + 1), std::move(healed.shapes), healed.healed});
        }
    }
    center(result);
    return result;
}

void bounds(const SvgImage &image, Vec2f32 &min, Vec2f32 &max)
{
    for (const SvgShape &shape : image.shapes)
        for (const SvgPath &path : shape.paths) {
            min.x() = std::min(min.x(), path.bounds[0]);
            min.y() = std::min(min.y(), path.bounds[1]);
            max.x() = std::max(max.x(), path.bounds[2]);
            max.y() = std::max(max.y(), path.bounds[3]);
        }
}

size_t get_shapes_count(const SvgImage &image) { return image.shapes.size(); }

std::unique_ptr<std::string> read_from_disk(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::stringstream ss;
    ss << in.rdbuf();
    return std::make_unique<std::string>(ss.str());
}

std::unique_ptr<SvgImage> nsvgParse(const std::string &data, const char *units, float dpi)
{
    try {
        return std::make_unique<SvgImage>(read_svg(data, units ? units : "px", dpi));
    } catch (const Exception &e) {
        BOOST_LOG_TRIVIAL(error) << e.what();
        return nullptr;
    }
}

std::unique_ptr<SvgImage> nsvgParseFromFile(const std::string &path, const char *units, float dpi)
{
    try {
        return std::make_unique<SvgImage>(read_svg_file(path, units ? units : "px", dpi));
    } catch (const Exception &e) {
        BOOST_LOG_TRIVIAL(error) << e.what();
        return nullptr;
    }
}

SvgImage *init_image(EmbossShape::SvgFile &svg_file)
{
    if (svg_file.image)
        return svg_file.image.get();
    if (!svg_file.file_data) {
        if (svg_file.path.empty())
            return nullptr;
        std::unique_ptr<std::string> data = read_from_disk(svg_file.path);
        if (!data)
            return nullptr;
        svg_file.file_data = std::move(data);
    }
    svg_file.image = nsvgParse(*svg_file.file_data, "mm", 96.f);
    return svg_file.image.get();
}

} // namespace Kerfa
