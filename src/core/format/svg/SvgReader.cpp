#include "core/format/svg/SvgReader.hpp"

#include "core/Exception.hpp"
#include "core/format/svg/SvgppParsers.hpp" // before the library's headers

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <svgpp/policy/xml/libxml2.hpp>
#include <svgpp/svgpp.hpp>

#include <boost/log/trivial.hpp>
#include <boost/mpl/set.hpp>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

namespace Kerfa {
namespace {

// Affine map (a b c d e f): x' = a x + c y + e, y' = b x + d y + f.
using Matrix = std::array<double, 6>;
constexpr Matrix identity_matrix{1., 0., 0., 1., 0., 0.};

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

// What an element inherits from its parent plus what it sets itself.
struct ElementState
{
    Matrix ctm = identity_matrix;
    SvgPaint fill{SvgPaintType::Color, 0xFF000000u};
    SvgPaint stroke{SvgPaintType::None, 0u};
    double stroke_width = 1.;
    double dash_offset = 0.;
    std::vector<double> dashes;
    SvgLineJoin join = SvgLineJoin::Miter;
    SvgLineCap cap = SvgLineCap::Butt;
    float miter_limit = 4.f;
    SvgFillRule fill_rule = SvgFillRule::NonZero;
    bool visible = true;   // "visibility", inherited and overridable
    bool displayed = true; // "display: none" hides the whole subtree
    float opacity = 1.f;   // product of the ancestors' opacities

    // Not inherited.
    std::string id;
    float own_opacity = 1.f;
    bool is_viewport = false;
    bool viewport_applied = false;
    double x = 0., y = 0., width = -1., height = -1.;
    bool has_viewbox = false;
    std::array<double, 4> viewbox{0., 0., 0., 0.};
};

// The colour factory gives 0xRRGGBB; the model stores 0xAABBGGRR.
uint32_t paint_color(uint32_t rgb)
{
    return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

// A path while it is read: user units in double until the shape is emitted.
struct RawPoint
{
    double x = 0.;
    double y = 0.;
    friend bool operator==(const RawPoint &, const RawPoint &) = default;
};

struct RawPath
{
    std::vector<RawPoint> points; // start point, then three per cubic segment
    bool closed = false;
};

class Context
{
public:
    using length_factory_type = SvgParsers::LengthFactory;

    Context(double units_per_px, double dpi) : m_units_per_px(units_per_px)
    {
        m_length_factory.set_absolute_units_coefficient(dpi, svgpp::tag::length_units::in());
        m_stack.emplace_back();
        m_stack.back().is_viewport = true;
        m_stack.back().ctm = {units_per_px, 0., 0., units_per_px, 0., 0.};
    }

    const length_factory_type &length_factory() const { return m_length_factory; }

    // Called after the root element is done (its exit has no event of its own).
    SvgImage finish()
    {
        apply_viewport(m_stack.front());
        const double width = m_root_width * m_units_per_px, height = m_root_height * m_units_per_px;
        m_image.width = fits_float(width) ? float(width) : 0.f;
        m_image.height = fits_float(height) ? float(height) : 0.f;
        return std::move(m_image);
    }

    template <class ElementTag>
    void on_enter_element(ElementTag)
    {
        apply_viewport(m_stack.back());
        ElementState child = m_stack.back();
        child.id.clear();
        child.opacity *= child.own_opacity;
        child.own_opacity = 1.f;
        child.is_viewport = std::is_same_v<ElementTag, svgpp::tag::element::svg>;
        child.viewport_applied = false;
        child.x = child.y = 0.;
        child.width = child.height = -1.;
        child.has_viewbox = false;
        m_stack.push_back(std::move(child));
        m_paths.clear();
        m_has_path = false;
    }

    void on_exit_element()
    {
        finish_path();
        if (!m_paths.empty())
            emit_shape();
        m_paths.clear();
        if (m_stack.size() > 1)
            m_stack.pop_back();
    }

    // Transforms and viewports.
    void transform_matrix(const boost::array<double, 6> &m)
    {
        if (!std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); })) {
            BOOST_LOG_TRIVIAL(warning) << "SVG: transform with a non-finite number ignored";
            return;
        }
        ElementState &s = m_stack.back();
        s.ctm = multiply(s.ctm, Matrix{m[0], m[1], m[2], m[3], m[4], m[5]});
    }

    // Path events, absolute coordinates only (the minimal path policy).
    void path_move_to(double x, double y, svgpp::tag::coordinate::absolute)
    {
        finish_path();
        start_path(x, y);
    }
    void path_line_to(double x, double y, svgpp::tag::coordinate::absolute)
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
    void path_cubic_bezier_to(double x1, double y1, double x2, double y2, double x, double y,
                              svgpp::tag::coordinate::absolute)
    {
        ensure_path();
        m_path.points.push_back({x1, y1});
        m_path.points.push_back({x2, y2});
        m_path.points.push_back({x, y});
    }
    // Elliptical arcs as cubic segments of at most a quarter turn each. Zero
    // radii draw a straight line and an arc back to its start is left out, as
    // SVG asks; radii too small to reach the end point are scaled up.
    void path_elliptical_arc_to(double rx, double ry, double x_axis_rotation, bool large_arc, bool sweep, double x,
                                double y, svgpp::tag::coordinate::absolute tag)
    {
        ensure_path();
        const RawPoint p0 = m_path.points.back();
        if (p0.x == x && p0.y == y)
            return;
        rx = std::abs(rx);
        ry = std::abs(ry);
        if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(x_axis_rotation)) {
            BOOST_LOG_TRIVIAL(warning) << "SVG: arc with a non-finite radius or rotation drawn as a straight line";
            path_line_to(x, y, tag);
            return;
        }
        if (rx == 0. || ry == 0.) {
            path_line_to(x, y, tag);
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
            path_line_to(x, y, tag);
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
    void path_close_subpath()
    {
        if (!m_has_path)
            return;
        if (!(m_path.points.back() == m_path.points.front()))
            path_line_to(m_path.points.front().x, m_path.points.front().y, svgpp::tag::coordinate::absolute());
        m_path.closed = true;
        const RawPoint start = m_path.points.front();
        finish_path();
        // A command after "close" without a move starts at the closed subpath's start.
        m_restart = start;
        m_can_restart = true;
    }
    void path_exit() { finish_path(); }

    // Attributes.
    template <class Range>
    void set(svgpp::tag::attribute::id, const Range &r) { m_stack.back().id.assign(boost::begin(r), boost::end(r)); }

    void set(svgpp::tag::attribute::x a, double v) { viewport_length(a, v); }
    void set(svgpp::tag::attribute::y a, double v) { viewport_length(a, v); }
    void set(svgpp::tag::attribute::width a, double v) { viewport_length(a, v); }
    void set(svgpp::tag::attribute::height a, double v) { viewport_length(a, v); }
    void set(svgpp::tag::attribute::viewBox, double x, double y, double w, double h)
    {
        ElementState &s = m_stack.back();
        if (!all_finite("viewBox", {x, y, w, h}))
            return;
        if (s.is_viewport && w > 0. && h > 0.) {
            s.has_viewbox = true;
            s.viewbox = {x, y, w, h};
        }
    }

    void set(svgpp::tag::attribute::fill, svgpp::tag::value::none) { m_stack.back().fill = {SvgPaintType::None, 0u}; }
    void set(svgpp::tag::attribute::fill, svgpp::tag::value::currentColor) { m_stack.back().fill = {SvgPaintType::Color, 0xFF000000u}; }
    void set(svgpp::tag::attribute::fill, int rgb) { m_stack.back().fill = {SvgPaintType::Color, paint_color(uint32_t(rgb))}; }
    template <class... Args>
    void set(svgpp::tag::attribute::fill, const Args &...args) { m_stack.back().fill = paint_of(args...); }

    void set(svgpp::tag::attribute::stroke, svgpp::tag::value::none) { m_stack.back().stroke = {SvgPaintType::None, 0u}; }
    void set(svgpp::tag::attribute::stroke, svgpp::tag::value::currentColor) { m_stack.back().stroke = {SvgPaintType::Color, 0xFF000000u}; }
    void set(svgpp::tag::attribute::stroke, int rgb) { m_stack.back().stroke = {SvgPaintType::Color, paint_color(uint32_t(rgb))}; }
    template <class... Args>
    void set(svgpp::tag::attribute::stroke, const Args &...args) { m_stack.back().stroke = paint_of(args...); }

    void set(svgpp::tag::attribute::stroke_width, double w)
    {
        if (all_finite("stroke-width", {w}))
            m_stack.back().stroke_width = std::max(0., w);
    }
    void set(svgpp::tag::attribute::stroke_miterlimit, double v)
    {
        if (all_finite("stroke-miterlimit", {v}))
            m_stack.back().miter_limit = float(std::clamp(v, 1., double(FLT_MAX)));
    }
    void set(svgpp::tag::attribute::stroke_dashoffset, double v)
    {
        if (all_finite("stroke-dashoffset", {v}))
            m_stack.back().dash_offset = v;
    }
    void set(svgpp::tag::attribute::stroke_dasharray, svgpp::tag::value::none) { m_stack.back().dashes.clear(); }
    template <class Range>
    void set(svgpp::tag::attribute::stroke_dasharray, const Range &r)
    {
        std::vector<double> dashes;
        double sum = 0.;
        for (auto it = boost::begin(r); it != boost::end(r); ++it) {
            const double v = *it;
            if (v < 0. || !std::isfinite(v))
                throw RuntimeError("Invalid SVG: negative or non-finite length in stroke-dasharray");
            sum += v;
            if (dashes.size() < SvgShape::max_dashes)
                dashes.push_back(v);
        }
        // A pattern of zero length draws a solid line.
        if (sum <= 0.)
            dashes.clear();
        m_stack.back().dashes = std::move(dashes);
    }
    void set(svgpp::tag::attribute::stroke_linejoin, svgpp::tag::value::miter) { m_stack.back().join = SvgLineJoin::Miter; }
    void set(svgpp::tag::attribute::stroke_linejoin, svgpp::tag::value::round) { m_stack.back().join = SvgLineJoin::Round; }
    void set(svgpp::tag::attribute::stroke_linejoin, svgpp::tag::value::bevel) { m_stack.back().join = SvgLineJoin::Bevel; }
    void set(svgpp::tag::attribute::stroke_linecap, svgpp::tag::value::butt) { m_stack.back().cap = SvgLineCap::Butt; }
    void set(svgpp::tag::attribute::stroke_linecap, svgpp::tag::value::round) { m_stack.back().cap = SvgLineCap::Round; }
    void set(svgpp::tag::attribute::stroke_linecap, svgpp::tag::value::square) { m_stack.back().cap = SvgLineCap::Square; }
    void set(svgpp::tag::attribute::fill_rule, svgpp::tag::value::nonzero) { m_stack.back().fill_rule = SvgFillRule::NonZero; }
    void set(svgpp::tag::attribute::fill_rule, svgpp::tag::value::evenodd) { m_stack.back().fill_rule = SvgFillRule::EvenOdd; }
    void set(svgpp::tag::attribute::display, svgpp::tag::value::none) { m_stack.back().displayed = false; }
    template <class V>
    void set(svgpp::tag::attribute::display, V) {}
    void set(svgpp::tag::attribute::visibility, svgpp::tag::value::visible) { m_stack.back().visible = true; }
    void set(svgpp::tag::attribute::visibility, svgpp::tag::value::hidden) { m_stack.back().visible = false; }
    void set(svgpp::tag::attribute::visibility, svgpp::tag::value::collapse) { m_stack.back().visible = false; }
    void set(svgpp::tag::attribute::opacity, double v)
    {
        if (all_finite("opacity", {v}))
            m_stack.back().own_opacity = float(std::clamp(v, 0., 1.));
    }

    // Anything else the traversal reports (e.g. "inherit" of a property that
    // is not inherited by default) keeps the parent's value.
    template <class Tag, class... Args>
    void set(Tag, const Args &...) {}

private:
    // Whether all values are finite; warns and names the attribute if not.
    static bool all_finite(const char *attribute, std::initializer_list<double> values)
    {
        for (double v : values)
            if (!std::isfinite(v)) {
                BOOST_LOG_TRIVIAL(warning) << "SVG: non-finite number in \"" << attribute << "\" ignored";
                return false;
            }
        return true;
    }

    template <class... Args>
    static SvgPaint paint_of(const Args &...)
    {
        // Colours with ICC profiles and paint servers (gradients, patterns)
        // count as painted; only "none" leaves a shape unpainted.
        return {SvgPaintType::Undefined, 0xFF000000u};
    }

    template <class Tag>
    void viewport_length(Tag, double v)
    {
        ElementState &s = m_stack.back();
        if (!s.is_viewport || !all_finite("x, y, width or height", {v}))
            return;
        if constexpr (std::is_same_v<Tag, svgpp::tag::attribute::x>) s.x = v;
        if constexpr (std::is_same_v<Tag, svgpp::tag::attribute::y>) s.y = v;
        if constexpr (std::is_same_v<Tag, svgpp::tag::attribute::width>) s.width = v;
        if constexpr (std::is_same_v<Tag, svgpp::tag::attribute::height>) s.height = v;
    }

    // The viewport of an svg element maps its viewBox onto its width and height
    // (uniformly, centred, as the default preserveAspectRatio asks).
    void apply_viewport(ElementState &s)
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

    void start_path(double x, double y)
    {
        m_path = RawPath{};
        m_path.points.push_back({x, y});
        m_has_path = true;
        m_can_restart = false;
    }
    void ensure_path()
    {
        if (m_has_path)
            return;
        if (!m_can_restart)
            throw RuntimeError("Invalid SVG: path data does not start with a move");
        start_path(m_restart.x, m_restart.y);
    }
    void finish_path()
    {
        if (!m_has_path)
            return;
        m_has_path = false;
        if (m_path.points.size() >= 4)
            m_paths.push_back(std::move(m_path));
        m_path = RawPath{};
    }

    void emit_shape()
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

    // Tight bounds of a chain of cubic segments: the end points plus the
    // extremes where the derivative of a coordinate vanishes.
    static SvgBounds curve_bounds(const std::vector<SvgPoint> &pts)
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

    length_factory_type m_length_factory;
    double m_units_per_px;
    double m_root_width = 0.;
    double m_root_height = 0.;
    std::vector<ElementState> m_stack;
    std::vector<RawPath> m_paths;
    RawPath m_path;
    bool m_has_path = false;
    RawPoint m_restart;
    bool m_can_restart = false;
    SvgImage m_image;
};

using ProcessedElements = boost::mpl::set<
    svgpp::tag::element::svg, svgpp::tag::element::g, svgpp::tag::element::a, svgpp::tag::element::switch_,
    svgpp::tag::element::path, svgpp::tag::element::rect, svgpp::tag::element::circle,
    svgpp::tag::element::ellipse, svgpp::tag::element::line, svgpp::tag::element::polyline,
    svgpp::tag::element::polygon>::type;

using ProcessedAttributes = boost::mpl::fold<
    svgpp::traits::shapes_attributes_by_element,
    boost::mpl::set<
        svgpp::tag::attribute::id, svgpp::tag::attribute::transform,
        boost::mpl::pair<svgpp::tag::element::svg, svgpp::tag::attribute::x>,
        boost::mpl::pair<svgpp::tag::element::svg, svgpp::tag::attribute::y>,
        boost::mpl::pair<svgpp::tag::element::svg, svgpp::tag::attribute::width>,
        boost::mpl::pair<svgpp::tag::element::svg, svgpp::tag::attribute::height>,
        svgpp::tag::attribute::viewBox,
        svgpp::tag::attribute::fill, svgpp::tag::attribute::stroke, svgpp::tag::attribute::stroke_width,
        svgpp::tag::attribute::stroke_dasharray, svgpp::tag::attribute::stroke_dashoffset,
        svgpp::tag::attribute::stroke_linejoin, svgpp::tag::attribute::stroke_linecap,
        svgpp::tag::attribute::stroke_miterlimit, svgpp::tag::attribute::fill_rule,
        svgpp::tag::attribute::display, svgpp::tag::attribute::visibility,
        svgpp::tag::attribute::opacity>::type,
    boost::mpl::insert<boost::mpl::_1, boost::mpl::_2>>::type;

// Missing geometry attributes (a rect without a width) give an empty shape
// rather than an error, as viewers treat them.
struct AttributeTraversal : svgpp::policy::attribute_traversal::default_policy
{
    using get_required_attributes_by_element = boost::mpl::always<boost::mpl::empty_sequence>;
};

// Absolute coordinates, cubic curves only, but arcs reach Context, which
// checks them before converting (the library's own conversion turns a zero
// radius into NaN and then into an allocation of any size).
struct PathPolicy : svgpp::policy::path::minimal
{
    static const bool arc_as_cubic_bezier = false;
};

using DocumentTraversal = svgpp::document_traversal<
    svgpp::processed_elements<ProcessedElements>,
    svgpp::processed_attributes<ProcessedAttributes>,
    svgpp::path_policy<PathPolicy>,
    svgpp::basic_shapes_policy<svgpp::policy::basic_shapes::all_to_path>,
    svgpp::length_policy<svgpp::policy::length::forward_to_method<Context>>,
    svgpp::attribute_traversal_policy<AttributeTraversal>>;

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
    Context context(units_per_px, dpi);
    try {
        if (!DocumentTraversal::load_document(root, context))
            throw RuntimeError("Invalid SVG: the document could not be read");
    } catch (const Exception &) {
        throw;
    } catch (const std::exception &e) {
        throw RuntimeError(std::string("Invalid SVG: ") + e.what());
    }
    return context.finish();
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
