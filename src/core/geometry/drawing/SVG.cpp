#include "core/geometry/drawing/SVG.hpp"

#include "core/utils/AtomicFile.hpp"
#include "core/utils/TextUtils.hpp"

#include <boost/log/trivial.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>


namespace Kerfa {

namespace {

// "%f": six decimals, independent of the process locale.
std::string fmt_f(double v)
{
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 6);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
}

// What a standard output stream writes for a float by default: six
// significant digits, no trailing zeros.
std::string fmt_g(float v)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), double(v), std::chars_format::general, 6);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
}

// Text made safe for XML character data and quoted attributes: characters XML
// cannot carry (control characters, malformed UTF-8) become '?', markup
// characters are escaped.
std::string xml_text(const std::string &text)
{
    std::string clean;
    clean.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            clean.push_back((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f ? '?' : char(c));
            ++i;
            continue;
        }
        size_t len = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
        bool ok = len != 0 && i + len <= text.size();
        for (size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        if (ok) {
            // Reject overlong forms, surrogates and code points past U+10FFFF.
            const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
            if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 >= 0xa0) || (c == 0xf0 && c1 < 0x90) || (c == 0xf4 && c1 >= 0x90))
                ok = false;
        }
        if (ok) {
            clean.append(text, i, len);
            i += len;
        } else {
            clean.push_back('?');
            ++i;
        }
    }
    return xml_escape(std::move(clean));
}

// A comment may not hold "--".
std::string xml_comment(const std::string &text)
{
    std::string out = xml_text(text);
    size_t pos;
    while ((pos = out.find("--")) != std::string::npos)
        out.replace(pos, 2, "- -");
    return out;
}

const char *const marker_end = " marker-end=\"url(#endArrow)\"";

std::string header(float width, float height)
{
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.0//EN\" \"http://www.w3.org/TR/2001/REC-SVG-20010904/DTD/svg10.dtd\">\n"
        "<svg height=\"";
    out += fmt_f(height);
    out += "\" width=\"";
    out += fmt_f(width);
    out += "\" xmlns=\"http://www.w3.org/2000/svg\" xmlns:svg=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
           "   <marker id=\"endArrow\" markerHeight=\"8\" markerUnits=\"strokeWidth\" markerWidth=\"10\" orient=\"auto\" refX=\"1\" refY=\"5\" viewBox=\"0 0 10 10\">\n"
           "      <polyline fill=\"darkblue\" points=\"0,0 10,5 0,10 1,5\" />\n"
           "   </marker>\n"
           "<rect fill='white' stroke='none' x='0' y='0' width='";
    out += fmt_f(width);
    out += "' height='";
    out += fmt_f(height);
    out += "'/>\n";
    return out;
}

coord_t one_mm() { return coord_t(1. / SCALING_FACTOR); }

} // namespace

void create_dir(const std::string &path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty())
        return;
    std::error_code ec;
    if (std::filesystem::exists(parent, ec))
        return;
    std::filesystem::create_directories(parent, ec);
    if (ec)
        BOOST_LOG_TRIVIAL(error) << "Cannot create folder " << parent.string() << ": " << ec.message();
}

SVG::SVG(const char *path, const BoundingBox &bbox, coord_t bbox_offset, bool flipY)
    : origin(bbox.min.x() - bbox_offset, bbox.min.y() - bbox_offset), flipY(flipY), filename(path)
{
    open(path, bbox, bbox_offset, flipY);
}

SVG::SVG(const std::string &path, const BoundingBox &bbox, coord_t bbox_offset, bool flipY) : SVG(path.c_str(), bbox, bbox_offset, flipY) {}

SVG::SVG() = default;

SVG::~SVG()
{
    if (m_file != nullptr)
        Close();
}

bool SVG::open(const char *path, const BoundingBox &bbox, coord_t bbox_offset, bool flip_y)
{
    if (m_file != nullptr)
        Close();
    filename = path;
    origin = Point(bbox.min.x() - bbox_offset, bbox.min.y() - bbox_offset);
    flipY = flip_y;
    create_dir(filename);
    m_file = std::make_unique<AtomicFile>(filename);
    if (!m_file->is_open()) {
        BOOST_LOG_TRIVIAL(error) << "Cannot write the SVG file " << filename << ": " << m_file->error_message();
        m_file.reset();
        return false;
    }
    const float sf = float(SCALING_FACTOR);
    height = sf * float(2 * bbox_offset + bbox.max.y() - bbox.min.y()) * 10.f;
    const float width = sf * float(2 * bbox_offset + bbox.max.x() - bbox.min.x()) * 10.f;
    write(header(width, height));
    return true;
}

bool SVG::open(const char *path)
{
    if (m_file != nullptr)
        Close();
    filename = path;
    create_dir(filename);
    m_file = std::make_unique<AtomicFile>(filename);
    if (!m_file->is_open()) {
        BOOST_LOG_TRIVIAL(error) << "Cannot write the SVG file " << filename << ": " << m_file->error_message();
        m_file.reset();
        return false;
    }
    write(header(2000.f, 2000.f));
    return true;
}

bool SVG::Close()
{
    if (m_file == nullptr)
        return false;
    write("</svg>\n");
    const bool ok = m_file->commit();
    if (!ok)
        BOOST_LOG_TRIVIAL(error) << "Writing the SVG file " << filename << " failed: " << m_file->error_message();
    m_file.reset();
    return ok;
}

void SVG::write(const std::string &text)
{
    if (m_file != nullptr)
        m_file->write(text);
}

float SVG::to_svg_x(coord_t x) const
{
    return float(SCALING_FACTOR) * float(x - origin.x()) * 10.f;
}

float SVG::to_svg_y(coord_t y) const
{
    const float v = float(SCALING_FACTOR) * float(y - origin.y()) * 10.f;
    return flipY ? height - v : v;
}

float SVG::to_svg(double scaled_length) const
{
    return float(scaled_length) * float(SCALING_FACTOR) * 10.f;
}

void SVG::draw(const Line &line, const std::string &stroke_colour, coord_t stroke_width)
{
    if (m_file == nullptr)
        return;
    std::string out = "   <line x1=\"" + fmt_f(to_svg_x(line.a.x())) + "\" y1=\"" + fmt_f(to_svg_y(line.a.y())) + "\" x2=\"" +
                      fmt_f(to_svg_x(line.b.x())) + "\" y2=\"" + fmt_f(to_svg_y(line.b.y())) + "\" style=\"stroke: " +
                      xml_text(stroke_colour) + "; stroke-width: " + fmt_f(stroke_width == 0 ? 1.f : to_svg(double(stroke_width))) + "\"";
    if (arrows)
        out += marker_end;
    out += "/>\n";
    write(out);
}

void SVG::draw(const ThickLine &line, const std::string &fill_colour, const std::string &stroke_colour, coord_t stroke_width)
{
    if (m_file == nullptr)
        return;
    const Vec2d a = line.a.cast<double>(), b = line.b.cast<double>();
    const Vec2d d = b - a;
    const double len = d.norm();
    // A segment without length has no direction to widen across.
    if (!(len > 0.))
        return;
    const double ka = line.a_width / 2. / len, kb = line.b_width / 2. / len;
    const Vec2d corners[4] = {
        { a.x() + ka * d.y(), a.y() - ka * d.x() },
        { b.x() + kb * d.y(), b.y() - kb * d.x() },
        { b.x() - kb * d.y(), b.y() + kb * d.x() },
        { a.x() - ka * d.y(), a.y() + ka * d.x() },
    };
    std::string out = "   <polygon points=\"";
    for (int i = 0; i < 4; ++i) {
        const Point p(corners[i].x(), corners[i].y());
        if (i > 0)
            out += ' ';
        out += fmt_f(to_svg_x(p.x())) + "," + fmt_f(to_svg_y(p.y()));
    }
    out += "\" style=\"fill:" + xml_text(fill_colour) + "; stroke: " + xml_text(stroke_colour) +
           "; stroke-width: " + fmt_f(stroke_width == 0 ? 1.f : to_svg(double(stroke_width))) + "\"/>\n";
    write(out);
}

void SVG::draw(const Lines &lines, const std::string &stroke_colour, coord_t stroke_width)
{
    for (const Line &l : lines)
        draw(l, stroke_colour, stroke_width);
}

void SVG::draw(const ThickLines &lines, const std::string &fill_colour, const std::string &stroke_colour, coord_t stroke_width)
{
    for (const ThickLine &l : lines)
        draw(l, fill_colour, stroke_colour, stroke_width);
}

void SVG::draw(const ExPolygon &expolygon, const std::string &fill_colour, float fill_opacity)
{
    fill = fill_colour;
    std::string d;
    for (const Polygon &p : to_polygons(expolygon)) {
        d += get_path_d(p, true);
        d += ' ';
    }
    path(d, true, 0, fill_opacity);
}

void SVG::draw(const ExPolygons &expolygons, const std::string &fill_colour, float fill_opacity)
{
    for (const ExPolygon &e : expolygons)
        draw(e, fill_colour, fill_opacity);
}

void SVG::draw_outline(const ExPolygon &expolygon, const std::string &stroke_outer, const std::string &stroke_holes, coord_t stroke_width)
{
    draw_outline(expolygon.contour, stroke_outer, stroke_width);
    for (const Polygon &hole : expolygon.holes)
        draw_outline(hole, stroke_holes, stroke_width);
}

void SVG::draw_outline(const ExPolygons &expolygons, const std::string &stroke_outer, const std::string &stroke_holes, coord_t stroke_width)
{
    for (const ExPolygon &e : expolygons)
        draw_outline(e, stroke_outer, stroke_holes, stroke_width);
}

void SVG::draw(const Surface &surface, const std::string &fill_colour, float fill_opacity)
{
    draw(surface.expolygon, fill_colour, fill_opacity);
}

void SVG::draw(const Surfaces &surfaces, const std::string &fill_colour, float fill_opacity)
{
    for (const Surface &s : surfaces)
        draw(s, fill_colour, fill_opacity);
}

void SVG::draw(const SurfacesPtr &surfaces, const std::string &fill_colour, float fill_opacity)
{
    for (const Surface *s : surfaces)
        draw(*s, fill_colour, fill_opacity);
}

void SVG::draw_outline(const Surface &surface, const std::string &stroke_outer, const std::string &stroke_holes, coord_t stroke_width)
{
    draw_outline(surface.expolygon, stroke_outer, stroke_holes, stroke_width);
}

void SVG::draw_outline(const Surfaces &surfaces, const std::string &stroke_outer, const std::string &stroke_holes, coord_t stroke_width)
{
    for (const Surface &s : surfaces)
        draw_outline(s, stroke_outer, stroke_holes, stroke_width);
}

void SVG::draw_outline(const SurfacesPtr &surfaces, const std::string &stroke_outer, const std::string &stroke_holes, coord_t stroke_width)
{
    for (const Surface *s : surfaces)
        draw_outline(*s, stroke_outer, stroke_holes, stroke_width);
}

void SVG::draw_outline(const Polygon &polygon, const std::string &stroke_colour, coord_t stroke_width)
{
    stroke = stroke_colour;
    path(get_path_d(polygon, true), false, stroke_width, 1.f);
}

void SVG::draw_outline(const Polygons &polygons, const std::string &stroke_colour, coord_t stroke_width)
{
    for (const Polygon &p : polygons)
        draw_outline(p, stroke_colour, stroke_width);
}

void SVG::draw(const Polygon &polygon, const std::string &fill_colour)
{
    fill = fill_colour;
    path(get_path_d(polygon, true), !fill_colour.empty(), 0, 1.f);
}

void SVG::draw(const Polygons &polygons, const std::string &fill_colour)
{
    for (const Polygon &p : polygons)
        draw(p, p.is_counter_clockwise() ? fill_colour : std::string("white"));
}

void SVG::draw(const Polyline &polyline, const std::string &stroke_colour, coord_t stroke_width)
{
    stroke = stroke_colour;
    path(get_path_d(polyline, false), false, stroke_width, 1.f);
}

void SVG::draw(const Polylines &polylines, const std::string &stroke_colour, coord_t stroke_width)
{
    for (const Polyline &p : polylines)
        draw(p, stroke_colour, stroke_width);
}

void SVG::draw(const ThickPolylines &polylines, const std::string &stroke_colour, coord_t stroke_width)
{
    for (const ThickPolyline &p : polylines)
        draw(static_cast<const Polyline &>(p), stroke_colour, stroke_width);
}

void SVG::draw(const ThickPolylines &polylines, const std::string &fill_colour, const std::string &stroke_colour, coord_t stroke_width)
{
    for (const ThickPolyline &p : polylines)
        draw(p.thicklines(), fill_colour, stroke_colour, stroke_width);
}

void SVG::draw(const Point &point, const std::string &fill_colour, coord_t radius)
{
    if (m_file == nullptr)
        return;
    const float r = radius == 0 ? 3.f : to_svg(double(radius));
    write("   <circle cx=\"" + fmt_g(to_svg_x(point.x())) + "\" cy=\"" + fmt_g(to_svg_y(point.y())) + "\" r=\"" + fmt_g(r) +
          "\" style=\"stroke: none; fill: " + xml_text(fill_colour) + "\" />\n");
}

void SVG::draw(const Points &points, const std::string &fill_colour, coord_t radius)
{
    for (const Point &p : points)
        draw(p, fill_colour, radius);
}

void SVG::draw(const Points &points, double scale, const std::string &stroke_colour, coord_t stroke_width)
{
    stroke = stroke_colour;
    path(get_path_d(points, scale, true), false, stroke_width, 1.f);
}

void SVG::draw(const std::vector<Points> &point_lists, double scale, const std::string &stroke_colour, coord_t stroke_width)
{
    for (const Points &p : point_lists)
        draw(p, scale, stroke_colour, stroke_width);
}

void SVG::draw_text(const Point &pt, const std::string &text, const std::string &colour, int font_size)
{
    if (m_file == nullptr)
        return;
    write("<text x=\"" + fmt_f(to_svg_x(pt.x())) + "\" y=\"" + fmt_f(to_svg_y(pt.y())) +
          "\" font-family=\"sans-serif\" font-size=\"" + std::to_string(font_size * 10) + "px\" fill=\"" + xml_text(colour) + "\">" +
          xml_text(text) + "</text>");
}

void SVG::draw_legend(const Point &pt, const std::string &text, const std::string &colour)
{
    if (m_file == nullptr)
        return;
    const float x = to_svg_x(pt.x()), y = to_svg_y(pt.y());
    write("<circle cx=\"" + fmt_f(x) + "\" cy=\"" + fmt_f(y) + "\" r=\"10\" fill=\"" + xml_text(colour) + "\"/>");
    write("<text x=\"" + fmt_f(x + 20.f) + "\" y=\"" + fmt_f(y) + "\" font-family=\"sans-serif\" font-size=\"10px\" fill=\"black\">" +
          xml_text(text) + "</text>");
}

void SVG::draw_grid(const BoundingBox &bbox, const std::string &stroke_colour, coord_t stroke_width, double step)
{
    // A step that is not positive would never reach the far side.
    if (m_file == nullptr || !(step > 0.) || !std::isfinite(step))
        return;
    const Point size = bbox.size();
    if (double(size.x()) < step || double(size.y()) < step)
        return;
    for (double y = double(bbox.min.y()); y <= double(bbox.max.y()); y += step)
        draw(Line(Point(bbox.min.x(), coord_t(y)), Point(bbox.max.x(), coord_t(y))), stroke_colour, stroke_width);
    for (double x = double(bbox.min.x()); x <= double(bbox.max.x()); x += step)
        draw(Line(Point(coord_t(x), bbox.min.y()), Point(coord_t(x), bbox.max.y())), stroke_colour, stroke_width);
}

void SVG::add_comment(const std::string &comment)
{
    write("<!-- " + xml_comment(comment) + " -->\n");
}

void SVG::path(const std::string &d, bool filled, coord_t stroke_width, float fill_opacity)
{
    if (m_file == nullptr)
        return;
    const float width = filled ? 0.f : stroke_width == 0 ? 2.f : to_svg(double(stroke_width));
    write("   <path d=\"" + d + "\" style=\"fill: " + (filled ? xml_text(fill) : std::string("none")) + "; stroke: " + xml_text(stroke) +
          "; stroke-width: " + fmt_f(width) + "; fill-type: evenodd\" " + (!filled && arrows ? marker_end : "") + " fill-opacity=\"" +
          fmt_f(fill_opacity) + "\" />\n");
}

std::string SVG::get_path_d(const MultiPoint &mp, bool closed) const
{
    std::string d = "M ";
    for (const Point &p : mp.points) {
        d += fmt_g(to_svg_x(p.x()));
        d += ' ';
        d += fmt_g(to_svg_y(p.y()));
        d += ' ';
    }
    if (closed)
        d += 'z';
    return d;
}

std::string SVG::get_path_d(const Points &points, double scale, bool closed) const
{
    const float sf = float(SCALING_FACTOR);
    std::string d = "M ";
    for (const Point &p : points) {
        const float x = sf * float(double(p.x()) * scale - double(origin.x())) * 10.f;
        const float y = sf * float(double(p.y()) * scale - double(origin.y())) * 10.f;
        d += fmt_g(x);
        d += ' ';
        d += fmt_g(flipY ? height - y : y);
        d += ' ';
    }
    if (closed)
        d += 'z';
    return d;
}

bool SVG::export_expolygons(const std::string &path, const BoundingBox &bbox, const ExPolygons &expolygons, const std::string &stroke_outer,
                            const std::string &stroke_holes, coord_t stroke_width)
{
    SVG svg;
    if (!svg.open(path.c_str(), bbox, one_mm(), true))
        return false;
    for (const ExPolygon &e : expolygons)
        svg.draw(e, "grey", 1.f);
    svg.draw_outline(expolygons, stroke_outer, stroke_holes, stroke_width);
    return svg.Close();
}

bool SVG::export_expolygons(const std::string &path, const std::vector<std::pair<ExPolygons, ExPolygonAttributes>> &groups)
{
    if (groups.empty())
        return false;

    size_t num_legend = 0;
    for (const auto &g : groups)
        if (!g.second.legend.empty())
            ++num_legend;
    const coord_t legend_size = coord_t(20. / SCALING_FACTOR);

    BoundingBox bbox;
    for (const auto &g : groups)
        bbox.merge(get_extents(g.first));
    const coord_t regions_max_y = bbox.max.y();
    {
        const coord_t w = std::llround(1. / SCALING_FACTOR + 3. * double(legend_size));
        const coord_t h = std::llround((double(num_legend + 2) * 1.3 / 3. + 0.4) / SCALING_FACTOR);
        bbox.merge(Point(std::max(bbox.max.x(), bbox.min.x() + w), bbox.max.y() + h));
    }

    SVG svg;
    if (!svg.open(path.c_str(), bbox, one_mm(), true))
        return false;

    for (const auto &[expolygons, attr] : groups)
        for (const ExPolygon &e : expolygons)
            svg.draw(e, attr.color_fill, attr.fill_opacity);

    for (const auto &[expolygons, attr] : groups) {
        if (attr.outline_width <= 0)
            continue;
        const std::string &contour = attr.color_contour.empty() ? attr.color_fill : attr.color_contour;
        const std::string &holes = attr.color_holes.empty() ? contour : attr.color_holes;
        svg.draw_outline(expolygons, contour, holes, attr.outline_width);
    }

    for (const auto &[expolygons, attr] : groups) {
        if (attr.radius_points <= 0)
            continue;
        for (const ExPolygon &e : expolygons) {
            svg.draw(e.contour.points, attr.color_points, attr.radius_points);
            for (const Polygon &hole : e.holes)
                svg.draw(hole.points, attr.color_points, attr.radius_points);
        }
    }

    const coord_t x0 = coord_t(double(bbox.min.x()) + 1. / SCALING_FACTOR);
    coord_t x = x0;
    coord_t y = coord_t(double(regions_max_y) + 1.5 / SCALING_FACTOR);
    const coord_t row_step = coord_t(1.3 / SCALING_FACTOR);
    size_t count = 0;
    for (const auto &[expolygons, attr] : groups) {
        if (attr.legend.empty())
            continue;
        svg.draw_legend(Point(x, y), attr.legend, attr.color_fill);
        if (++count % 3 != 0) {
            x += legend_size;
        } else {
            x = x0;
            y += row_step;
        }
    }
    return svg.Close();
}

Point export_surface_type_legend_to_svg_box_size()
{
    return Point(coord_t(std::llround(81. / SCALING_FACTOR)), coord_t(std::llround(3. / SCALING_FACTOR)));
}

void export_surface_type_legend_to_svg(SVG &svg, const Point &pos)
{
    struct Entry
    {
        const char *name;
        const char *colour;
    };
    static const Entry first_row[] = {
        { "perimeter", "rgb(128,0,0)" }, { "top", "rgb(255,0,0)" }, { "bottom", "rgb(0,255,0)" },
        { "bottom bridge", "rgb(0,0,255)" }, { "invalid", "rgb(64,64,64)" },
    };
    static const Entry second_row[] = {
        { "internal", "rgb(255,255,128)" }, { "internal solid", "rgb(255,0,255)" },
        { "internal bridge", "rgb(0,255,255)" }, { "internal void", "rgb(128,128,128)" },
    };
    const coord_t step = coord_t(10. / SCALING_FACTOR);
    const coord_t x0 = coord_t(double(pos.x()) + 1. / SCALING_FACTOR);
    coord_t x = x0;
    coord_t y = coord_t(double(pos.y()) + 1.5 / SCALING_FACTOR);
    for (const Entry &e : first_row) {
        svg.draw_legend(Point(x, y), e.name, e.colour);
        x += step;
    }
    x = x0;
    y = coord_t(double(pos.y()) + 2.8 / SCALING_FACTOR);
    for (const Entry &e : second_row) {
        svg.draw_legend(Point(x, y), e.name, e.colour);
        x += step;
    }
}

bool export_to_svg(const char *path, const Surfaces &surfaces, float transparency)
{
    BoundingBox bbox;
    for (const Surface &s : surfaces)
        bbox.merge(get_extents(s.expolygon));
    SVG svg;
    if (!svg.open(path, bbox, one_mm(), true))
        return false;
    for (const Surface &s : surfaces)
        svg.draw(s.expolygon, surface_type_to_color_name(s.surface_type), transparency);
    return svg.Close();
}

bool SurfaceCollection::export_to_svg(const char *path, bool show_labels) const
{
    BoundingBox bbox;
    for (const Surface &s : surfaces)
        bbox.merge(get_extents(s.expolygon));
    const Point legend_pos(bbox.min.x(), bbox.max.y());
    const Point legend_size = export_surface_type_legend_to_svg_box_size();
    bbox.merge(Point(std::max(bbox.max.x(), bbox.min.x() + legend_size.x()), bbox.max.y() + legend_size.y()));

    SVG svg;
    if (!svg.open(path, bbox, one_mm(), true))
        return false;
    for (size_t i = 0; i < surfaces.size(); ++i) {
        const Surface &s = surfaces[i];
        svg.draw(s.expolygon, surface_type_to_color_name(s.surface_type), 0.5f);
        if (show_labels && !s.expolygon.contour.points.empty())
            svg.draw_text(s.expolygon.contour.points.front(), std::to_string(i), "black", 20);
    }
    export_surface_type_legend_to_svg(svg, legend_pos);
    return svg.Close();
}

} // namespace Kerfa
