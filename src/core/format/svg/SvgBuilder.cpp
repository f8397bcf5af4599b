#include "core/format/svg/SvgBuilder.hpp"
#include "core/format/svg/SvgReader.hpp"

#include "core/Exception.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <sstream>

namespace Kerfa {
namespace {

// Affine map (a b c d e f): x' = a x + c y + e, y' = b x + d y + f.
using Matrix = std::array<double, 6>;

// m after n: first apply n, then m.
Matrix multiply(const Matrix &m, const Matrix &n)
{
    return {m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1],
            m[0] * n[2] + m[2] * n[3], m[1] * n[2] + m[3] * n[3],
            m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]};
}

// Mean of the two axis scales: how much a stroke width grows under m.
double average_scale(const Matrix &m)
{
    const double sx = std::sqrt(m[0] * m[0] + m[1] * m[1]);
    const double sy = std::sqrt(m[2] * m[2] + m[3] * m[3]);
    return 0.5 * (sx + sy);
}

// Whether v converts to a finite float (a larger double makes the
// conversion undefined).
bool fits_float(double v) { return std::isfinite(v) && std::abs(v) <= double(FLT_MAX); }

// Output units per pixel (user unit) at the given resolution.
double units_per_pixel(std::string_view units, double dpi)
{
    if (!(dpi > 0.) || !std::isfinite(dpi))
        throw InvalidArgument("SVG resolution must be a positive number of dots per inch");
    if (units == "mm") return 25.4 / dpi;
    if (units == "cm") return 2.54 / dpi;
    if (units == "in") return 1. / dpi;
    if (units == "pt") return 72. / dpi;
    if (units == "pc") return 6. / dpi;
    if (units == "px" || units.empty()) return 1.;
    throw InvalidArgument("Unknown SVG output units \"" + std::string(units) + "\"");
}

// The colour factory gives 0xRRGGBB; the model stores 0xAABBGGRR.
uint32_t paint_color(uint32_t rgb)
{
    return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

// Whether all values are finite; warns and names the attribute if not.
bool all_finite(const char *attribute, std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v)) {
            BOOST_LOG_TRIVIAL(warning) << "SVG: non-finite number in \"" << attribute << "\" ignored";
            return false;
        }
    return true;
}


// Tight bounds of a chain of cubic segments: the end points plus the
// extremes where the derivative of a coordinate vanishes.
SvgBounds curve_bounds(const std::vector<SvgPoint> &pts)
{
    SvgBounds b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    auto add = [&b](double x, double y) {
        b[0] = std::min(b[0], float(x));
        b[1] = std::min(b[1], float(y));
        b[2] = std::max(b[2], float(x));
        b[3] = std::max(b[3], float(y));
    };
    auto eval = [](double p0, double p1, double p2, double p3, double t) {
        const double u = 1. - t;
        return u * u * u * p0 + 3. * u * u * t * p1 + 3. * u * t * t * p2 + t * t * t * p3;
    };
    for (size_t i = 0; i + 3 < pts.size(); i += 3) {
        const SvgPoint &p0 = pts[i], &p1 = pts[i + 1], &p2 = pts[i + 2], &p3 = pts[i + 3];
        add(p3.x, p3.y);
        for (int axis = 0; axis < 2; ++axis) {
            const double a0 = axis ? p0.y : p0.x, a1 = axis ? p1.y : p1.x;
            const double a2 = axis ? p2.y : p2.x, a3 = axis ? p3.y : p3.x;
            // Derivative / 3 = A t^2 + B t + C.
            const double A = -a0 + 3. * a1 - 3. * a2 + a3;
            const double B = 2. * (a0 - 2. * a1 + a2);
            const double C = a1 - a0;
            double roots[2];
            int n = 0;
            if (std::abs(A) < 1e-12) {
                if (std::abs(B) > 1e-12) roots[n++] = -C / B;
            } else {
                const double D = B * B - 4. * A * C;
                if (D >= 0.) {
                    const double sq = std::sqrt(D);
                    roots[n++] = (-B + sq) / (2. * A);
                    roots[n++] = (-B - sq) / (2. * A);
                }
            }
            for (int k = 0; k < n; ++k)
                if (roots[k] > 0. && roots[k] < 1.) {
                    const double t = roots[k];
                    add(eval(p0.x, p1.x, p2.x, p3.x, t), eval(p0.y, p1.y, p2.y, p3.y, t));
                }
        }
    }
    return b;
}

// Attributes whose values the SVG library parses: those of ProcessedAttributes
// and the geometry of paths and basic shapes. Its grammars take ASCII only; a
// byte above 127 trips the assertion of its character-class lookup (or, with
// assertions off, indexes the table with a negative char).
constexpr std::string_view parsed_attributes[] = {
    "transform", "viewBox", "x", "y", "width", "height", "rx", "ry", "cx", "cy", "r", "x1", "y1", "x2", "y2",
    "points", "d", "fill", "stroke", "stroke-width", "stroke-dasharray", "stroke-dashoffset", "stroke-linejoin",
    "stroke-linecap", "stroke-miterlimit", "fill-rule", "display", "visibility", "opacity"};

bool is_parsed_attribute(std::string_view name)
{
    return std::find(std::begin(parsed_attributes), std::end(parsed_attributes), name) != std::end(parsed_attributes);
}

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

std::string trimmed_lower(std::string_view text)
{
    const size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    const size_t e = text.find_last_not_of(" \t\r\n");
    std::string out(text.substr(b, e - b + 1));
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return out;
}

// The style attribute without the declarations of parsed properties whose
// values hold bytes above 127; `dropped` tells whether any was removed.
std::string style_without_non_ascii(std::string_view style, long line, bool &dropped)
{
    std::string out;
    dropped = false;
    size_t pos = 0;
    while (pos <= style.size()) {
        const size_t end = std::min(style.find(';', pos), style.size());
        const std::string_view decl = style.substr(pos, end - pos);
        const size_t colon = decl.find(':');
        const std::string name = trimmed_lower(decl.substr(0, colon));
        if (colon != std::string_view::npos && is_parsed_attribute(name) && !is_ascii(decl)) {
            BOOST_LOG_TRIVIAL(warning) << "SVG line " << line << ": style property \"" << name
                                       << "\" ignored, its value holds non-ASCII characters";
            dropped = true;
        } else if (!decl.empty()) {
            if (!out.empty())
                out += ';';
            out.append(decl);
        }
        pos = end + 1;
    }
    return out;
}

// Removes from the element tree the parsed attribute values (and style
// declarations) that hold bytes above 127: no such value is valid SVG, and
// the library must not see them.
void drop_non_ascii_values(xmlNode *node)
{
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        for (xmlAttr *attr = node->properties; attr != nullptr;) {
            xmlAttr *next = attr->next;
            const std::string_view name = attr->name ? reinterpret_cast<const char *>(attr->name) : "";
            if (name == "style" || is_parsed_attribute(name)) {
                xmlChar *raw = xmlNodeListGetString(node->doc, attr->children, 1);
                const std::string value = raw ? reinterpret_cast<const char *>(raw) : "";
                xmlFree(raw);
                if (!is_ascii(value)) {
                    const long line = xmlGetLineNo(node);
                    if (name == "style") {
                        bool dropped = false;
                        const std::string style = style_without_non_ascii(value, line, dropped);
                        if (dropped)
                            xmlSetProp(node, attr->name, reinterpret_cast<const xmlChar *>(style.c_str()));
                    } else {
                        BOOST_LOG_TRIVIAL(warning) << "SVG line " << line << ": attribute \"" << name
                                                   << "\" ignored, its value holds non-ASCII characters";
                        xmlRemoveProp(attr);
                    }
                }
            }
            attr = next;
        }
        drop_non_ascii_values(node->children);
    }
}

struct XmlDocDeleter
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

} // namespace

SvgBuilder::SvgBuilder(double units_per_px) : m_units_per_px(units_per_px)
{
    m_stack.emplace_back();
    m_stack.back().is_viewport = true;
    m_stack.back().ctm = {units_per_px, 0., 0., units_per_px, 0., 0.};
}

SvgImage SvgBuilder::finish()
{
    apply_viewport(m_stack.front());
    const double width = m_root_width * m_units_per_px, height = m_root_height * m_units_per_px;
    m_image.width = fits_float(width) ? float(width) : 0.f;
    m_image.height = fits_float(height) ? float(height) : 0.f;
    return std::move(m_image);
}

void SvgBuilder::enter_element(bool is_svg_element)
{
    apply_viewport(m_stack.back());
    ElementState child = m_stack.back();
    child.id.clear();
    child.opacity *= child.own_opacity;
    child.own_opacity = 1.f;
    child.is_viewport = is_svg_element;
    child.viewport_applied = false;
    child.x = child.y = 0.;
    child.width = child.height = -1.;
    child.has_viewbox = false;
    m_stack.push_back(std::move(child));
    m_paths.clear();
    m_has_path = false;
}

void SvgBuilder::exit_element()
{
    finish_path();
    if (!m_paths.empty())
        emit_shape();
    m_paths.clear();
    if (m_stack.size() > 1)
        m_stack.pop_back();
}

void SvgBuilder::transform(const std::array<double, 6> &m)
{
    if (!std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); })) {
        BOOST_LOG_TRIVIAL(warning) << "SVG: transform with a non-finite number ignored";
        return;
    }
    ElementState &s = m_stack.back();
    s.ctm = multiply(s.ctm, m);
}

void SvgBuilder::move_to(double x, double y)
{
    finish_path();
    start_path(x, y);
}

void SvgBuilder::line_to(double x, double y)
{
    ensure_path();
    const RawPoint p0 = m_path.points.back();
    const double dx = (x - p0.x) / 3., dy = (y - p0.y) / 3.;
    // Straight lines become cubics with controls at thirds, which later
    // stages recognise as straight.
    m_path.points.push_back({p0.x + dx, p0.y + dy});
    m_path.points.push_back({x - dx, y - dy});
    m_path.points.push_back({x, y});
}

void SvgBuilder::cubic_to(double x1, double y1, double x2, double y2, double x, double y)
{
    ensure_path();
    m_path.points.push_back({x1, y1});
    m_path.points.push_back({x2, y2});
    m_path.points.push_back({x, y});
}

void SvgBuilder::arc_to(double rx, double ry, double x_axis_rotation, bool large_arc, bool sweep, double x, double y)
{
    ensure_path();
    const RawPoint p0 = m_path.points.back();
    if (p0.x == x && p0.y == y)
        return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(x_axis_rotation)) {
        BOOST_LOG_TRIVIAL(warning) << "SVG: arc with a non-finite radius or rotation drawn as a straight line";
        line_to(x, y);
        return;
    }
    if (rx == 0. || ry == 0.) {
        line_to(x, y);
        return;
    }
    constexpr double pi = 3.14159265358979323846;
    const double phi = std::fmod(x_axis_rotation, 360.) * pi / 180.;
    const double c = std::cos(phi), s = std::sin(phi);
    const double hx = (p0.x - x) / 2., hy = (p0.y - y) / 2.;
    const double x1 = c * hx + s * hy, y1 = -s * hx + c * hy;
    // In units of the radii: the end points at (X, Y) and (-X, -Y).
    double X = x1 / rx, Y = y1 / ry;
    const double lambda = X * X + Y * Y;
    double coef = 0.;
    if (lambda > 1.) {
        const double grow = std::sqrt(lambda);
        rx *= grow;
        ry *= grow;
        X /= grow;
        Y /= grow;
    } else {
        coef = std::sqrt((1. - lambda) / lambda);
    }
    if (large_arc == sweep)
        coef = -coef;
    const double cx1 = coef * rx * Y, cy1 = -coef * ry * X;
    const double cx = c * cx1 - s * cy1 + (p0.x + x) / 2., cy = s * cx1 + c * cy1 + (p0.y + y) / 2.;
    const double theta = std::atan2(Y + coef * X, X - coef * Y);
    double delta = std::atan2(-Y + coef * X, -X - coef * Y) - theta;
    if (sweep && delta < 0.)
        delta += 2. * pi;
    else if (!sweep && delta > 0.)
        delta -= 2. * pi;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(theta) || !std::isfinite(delta) ||
        !std::isfinite(rx) || !std::isfinite(ry)) {
        BOOST_LOG_TRIVIAL(warning) << "SVG: arc that cannot be placed drawn as a straight line";
        line_to(x, y);
        return;
    }
    const int n = std::clamp(int(std::ceil(std::abs(delta) / (pi / 2.) - 1e-9)), 1, 4);
    const double step = delta / n;
    const double k = 4. / 3. * std::tan(step / 4.);
    auto at = [&](double t) {
        return RawPoint{cx + rx * c * std::cos(t) - ry * s * std::sin(t), cy + rx * s * std::cos(t) + ry * c * std::sin(t)};
    };
    auto tangent = [&](double t) {
        return RawPoint{-rx * c * std::sin(t) - ry * s * std::cos(t), -rx * s * std::sin(t) + ry * c * std::cos(t)};
    };
    for (int i = 0; i < n; ++i) {
        const double t0 = theta + step * i, t1 = theta + step * (i + 1);
        const RawPoint a = at(t0), da = tangent(t0), d1 = tangent(t1);
        const RawPoint b = i + 1 == n ? RawPoint{x, y} : at(t1);
        m_path.points.push_back({a.x + k * da.x, a.y + k * da.y});
        m_path.points.push_back({b.x - k * d1.x, b.y - k * d1.y});
        m_path.points.push_back(b);
    }
}
void SvgBuilder::close_subpath()
{
    if (!m_has_path)
        return;
    if (!(m_path.points.back() == m_path.points.front()))
        line_to(m_path.points.front().x, m_path.points.front().y);
    m_path.closed = true;
    const RawPoint start = m_path.points.front();
    finish_path();
    // A command after "close" without a move starts at the closed subpath's start.
    m_restart = start;
    m_can_restart = true;
}

void SvgBuilder::path_exit() { finish_path(); }

void SvgBuilder::set_id(std::string id) { m_stack.back().id = std::move(id); }

void SvgBuilder::set_viewport_length(SvgViewportLength which, double v)
{
    ElementState &s = m_stack.back();
    if (!s.is_viewport || !all_finite("x, y, width or height", {v}))
        return;
    switch (which) {
    case SvgViewportLength::X: s.x = v; break;
    case SvgViewportLength::Y: s.y = v; break;
    case SvgViewportLength::Width: s.width = v; break;
    case SvgViewportLength::Height: s.height = v; break;
    }
}

void SvgBuilder::set_viewbox(double x, double y, double w, double h)
{
    ElementState &s = m_stack.back();
    if (!all_finite("viewBox", {x, y, w, h}))
        return;
    if (s.is_viewport && w > 0. && h > 0.) {
        s.has_viewbox = true;
        s.viewbox = {x, y, w, h};
    }
}

void SvgBuilder::set_fill(SvgPaint paint) { m_stack.back().fill = paint; }
void SvgBuilder::set_stroke(SvgPaint paint) { m_stack.back().stroke = paint; }

void SvgBuilder::set_stroke_width(double w)
{
    if (all_finite("stroke-width", {w}))
        m_stack.back().stroke_width = std::max(0., w);
}

void SvgBuilder::set_miter_limit(double v)
{
    if (all_finite("stroke-miterlimit", {v}))
        m_stack.back().miter_limit = float(std::clamp(v, 1., double(FLT_MAX)));
}

void SvgBuilder::set_dash_offset(double v)
{
    if (all_finite("stroke-dashoffset", {v}))
        m_stack.back().dash_offset = v;
}

void SvgBuilder::clear_dashes() { m_stack.back().dashes.clear(); }

void SvgBuilder::begin_dashes()
{
    m_dashes.clear();
    m_dash_sum = 0.;
}

void SvgBuilder::add_dash(double v)
{
    if (v < 0. || !std::isfinite(v))
        throw RuntimeError("Invalid SVG: negative or non-finite length in stroke-dasharray");
    m_dash_sum += v;
    if (m_dashes.size() < SvgShape::max_dashes)
        m_dashes.push_back(v);
}

void SvgBuilder::end_dashes()
{
    // A pattern of zero length draws a solid line.
    if (m_dash_sum <= 0.)
        m_dashes.clear();
    m_stack.back().dashes = std::move(m_dashes);
    m_dashes.clear();
}

void SvgBuilder::set_line_join(SvgLineJoin join) { m_stack.back().join = join; }
void SvgBuilder::set_line_cap(SvgLineCap cap) { m_stack.back().cap = cap; }
void SvgBuilder::set_fill_rule(SvgFillRule rule) { m_stack.back().fill_rule = rule; }
void SvgBuilder::set_displayed(bool displayed) { m_stack.back().displayed = displayed; }
void SvgBuilder::set_visible(bool visible) { m_stack.back().visible = visible; }

void SvgBuilder::set_opacity(double v)
{
    if (all_finite("opacity", {v}))
        m_stack.back().own_opacity = float(std::clamp(v, 0., 1.));
}

SvgPaint SvgBuilder::rgb_paint(int rgb) { return {SvgPaintType::Color, paint_color(uint32_t(rgb))}; }

// The viewport of an svg element maps its viewBox onto its width and height
// (uniformly, centred, as the default preserveAspectRatio asks).
void SvgBuilder::apply_viewport(ElementState &s)
{
    if (!s.is_viewport || s.viewport_applied)
        return;
    s.viewport_applied = true;
    double w = s.width, h = s.height;
    if (s.has_viewbox) {
        const auto &vb = s.viewbox;
        if (w < 0. && h < 0.) { w = vb[2]; h = vb[3]; }
        else if (w < 0.) w = h * vb[2] / vb[3];
        else if (h < 0.) h = w * vb[3] / vb[2];
        const double scale = std::min(w / vb[2], h / vb[3]);
        const double tx = s.x + (w - vb[2] * scale) * 0.5 - vb[0] * scale;
        const double ty = s.y + (h - vb[3] * scale) * 0.5 - vb[1] * scale;
        s.ctm = multiply(s.ctm, Matrix{scale, 0., 0., scale, tx, ty});
    } else if (s.x != 0. || s.y != 0.) {
        s.ctm = multiply(s.ctm, Matrix{1., 0., 0., 1., s.x, s.y});
    }
    if (&s == &m_stack.front()) {
        m_root_width = std::max(0., w);
        m_root_height = std::max(0., h);
    }
}

void SvgBuilder::start_path(double x, double y)
{
    m_path = RawPath{};
    m_path.points.push_back({x, y});
    m_has_path = true;
    m_can_restart = false;
}
void SvgBuilder::ensure_path()
{
    if (m_has_path)
        return;
    if (!m_can_restart)
        throw RuntimeError("Invalid SVG: path data does not start with a move");
    start_path(m_restart.x, m_restart.y);
}
void SvgBuilder::finish_path()
{
    if (!m_has_path)
        return;
    m_has_path = false;
    if (m_path.points.size() >= 4)
        m_paths.push_back(std::move(m_path));
    m_path = RawPath{};
}

void SvgBuilder::emit_shape()
{
    const ElementState &s = m_stack.back();
    SvgShape shape;
    shape.id = s.id;
    shape.visible = s.visible && s.displayed;
    shape.fill = s.fill;
    shape.stroke = s.stroke;
    shape.opacity = s.opacity * s.own_opacity;
    const double scale = average_scale(s.ctm);
    if (fits_float(s.stroke_width * scale)) {
        shape.stroke_width = float(s.stroke_width * scale);
    } else {
        if (s.stroke.type != SvgPaintType::None)
            BOOST_LOG_TRIVIAL(warning) << "SVG: stroke of shape \"" << s.id << "\" too wide to draw, left out";
        shape.stroke = {SvgPaintType::None, 0u};
    }
    shape.stroke_dash_offset = fits_float(s.dash_offset * scale) ? float(s.dash_offset * scale) : 0.f;
    for (double d : s.dashes)
        shape.stroke_dash_array.push_back(fits_float(d * scale) ? float(d * scale) : FLT_MAX);
    shape.stroke_line_join = s.join;
    shape.stroke_line_cap = s.cap;
    shape.miter_limit = s.miter_limit;
    shape.fill_rule = s.fill_rule;
    std::vector<RawPath> raw = std::move(m_paths);
    m_paths.clear();
    bool first = true;
    for (const RawPath &rp : raw) {
        SvgPath path;
        path.closed = rp.closed;
        path.points.reserve(rp.points.size());
        for (const RawPoint &p : rp.points) {
            const double x = s.ctm[0] * p.x + s.ctm[2] * p.y + s.ctm[4];
            const double y = s.ctm[1] * p.x + s.ctm[3] * p.y + s.ctm[5];
            if (!fits_float(x) || !fits_float(y))
                break;
            path.points.push_back({float(x), float(y)});
        }
        if (path.points.size() != rp.points.size()) {
            BOOST_LOG_TRIVIAL(warning) << "SVG: path of shape \"" << s.id
                                       << "\" left out, a coordinate is beyond the range of numbers";
            continue;
        }
        path.bounds = curve_bounds(path.points);
        if (first) {
            shape.bounds = path.bounds;
            first = false;
        } else {
            shape.bounds[0] = std::min(shape.bounds[0], path.bounds[0]);
            shape.bounds[1] = std::min(shape.bounds[1], path.bounds[1]);
            shape.bounds[2] = std::max(shape.bounds[2], path.bounds[2]);
            shape.bounds[3] = std::max(shape.bounds[3], path.bounds[3]);
        }
        shape.paths.push_back(std::move(path));
    }
    m_image.shapes.push_back(std::move(shape));
}

SvgImage read_svg(std::string_view data, std::string_view units, float dpi)
{
    const double units_per_px = units_per_pixel(units, dpi);
    if (data.size() > size_t(std::numeric_limits<int>::max()))
        throw RuntimeError("Invalid SVG: document too large");
    // No network access, no entity substitution, no DTD loading: a document
    // cannot make the parser read anything but the given text.
    std::unique_ptr<xmlDoc, XmlDocDeleter> doc(xmlReadMemory(
        data.data(), int(data.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        const xmlError *err = xmlGetLastError();
        std::string msg = "Invalid SVG: the text is not well-formed XML";
        if (err && err->message) {
            std::string detail = err->message;
            while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r'))
                detail.pop_back();
            msg += " (line " + std::to_string(err->line) + ": " + detail + ")";
        }
        throw RuntimeError(msg);
    }
    xmlNode *root = xmlDocGetRootElement(doc.get());
    if (!root || !root->name || std::string_view(reinterpret_cast<const char *>(root->name)) != "svg")
        throw RuntimeError("Invalid SVG: the document's root element is not <svg>");

    drop_non_ascii_values(root);
    SvgBuilder builder(units_per_px);
    try {
        if (!traverse_svg_document(root, dpi, builder))
            throw RuntimeError("Invalid SVG: the document could not be read");
    } catch (const Exception &) {
        throw;
    } catch (const std::exception &e) {
        throw RuntimeError(std::string("Invalid SVG: ") + e.what());
    }
    return builder.finish();
}

SvgImage read_svg_file(const std::string &path, std::string_view units, float dpi)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw RuntimeError("Cannot open SVG file \"" + path + "\"");
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        throw RuntimeError("Cannot read SVG file \"" + path + "\"");
    try {
        return read_svg(ss.str(), units, dpi);
    } catch (const RuntimeError &e) {
        throw RuntimeError(std::string(e.what()) + " in \"" + path + "\"");
    }
}

} // namespace Kerfa
