#include "core/format/svg/SvgReader.hpp"

#include "core/Exception.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <svgpp/policy/xml/libxml2.hpp>
#include <svgpp/svgpp.hpp>

#include <boost/mpl/set.hpp>

#include <algorithm>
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
    float stroke_width = 1.f;
    float dash_offset = 0.f;
    std::vector<float> dashes;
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

class Context
{
public:
    using length_factory_type = svgpp::factory::length::unitless<>;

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
        m_image.width = float(m_root_width * m_units_per_px);
        m_image.height = float(m_root_height * m_units_per_px);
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
        const SvgPoint p0 = m_path.points.back();
        const double dx = (x - p0.x) / 3., dy = (y - p0.y) / 3.;
        // Straight lines become cubics with controls at thirds, which later
        // stages recognise as straight.
        m_path.points.push_back({float(p0.x + dx), float(p0.y + dy)});
        m_path.points.push_back({float(x - dx), float(y - dy)});
        m_path.points.push_back({float(x), float(y)});
    }
    void path_cubic_bezier_to(double x1, double y1, double x2, double y2, double x, double y,
                              svgpp::tag::coordinate::absolute)
    {
        ensure_path();
        m_path.points.push_back({float(x1), float(y1)});
        m_path.points.push_back({float(x2), float(y2)});
        m_path.points.push_back({float(x), float(y)});
    }
    void path_close_subpath()
    {
        if (!m_has_path)
            return;
        if (!(m_path.points.back() == m_path.points.front()))
            path_line_to(m_path.points.front().x, m_path.points.front().y, svgpp::tag::coordinate::absolute());
        m_path.closed = true;
        const SvgPoint start = m_path.points.front();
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

    void set(svgpp::tag::attribute::stroke_width, double w) { m_stack.back().stroke_width = float(std::max(0., w)); }
    void set(svgpp::tag::attribute::stroke_miterlimit, double v) { m_stack.back().miter_limit = float(std::max(1., v)); }
    void set(svgpp::tag::attribute::stroke_dashoffset, double v) { m_stack.back().dash_offset = float(v); }
    void set(svgpp::tag::attribute::stroke_dasharray, svgpp::tag::value::none) { m_stack.back().dashes.clear(); }
    template <class Range>
    void set(svgpp::tag::attribute::stroke_dasharray, const Range &r)
    {
        std::vector<float> dashes;
        double sum = 0.;
        for (auto it = boost::begin(r); it != boost::end(r); ++it) {
            const double v = *it;
            if (v < 0. || !std::isfinite(v))
                throw RuntimeError("Invalid SVG: negative or non-finite length in stroke-dasharray");
            sum += v;
            if (dashes.size() < SvgShape::max_dashes)
                dashes.push_back(float(v));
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
    void set(svgpp::tag::attribute::opacity, double v) { m_stack.back().own_opacity = float(std::clamp(v, 0., 1.)); }

    // Anything else the traversal reports (e.g. "inherit" of a property that
    // is not inherited by default) keeps the parent's value.
    template <class Tag, class... Args>
    void set(Tag, const Args &...) {}

private:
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
        if (!s.is_viewport)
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
        m_path = SvgPath{};
        m_path.points.push_back({float(x), float(y)});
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
        m_path = SvgPath{};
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
        shape.stroke_width = float(s.stroke_width * scale);
        shape.stroke_dash_offset = float(s.dash_offset * scale);
        for (float d : s.dashes)
            shape.stroke_dash_array.push_back(float(d * scale));
        shape.stroke_line_join = s.join;
        shape.stroke_line_cap = s.cap;
        shape.miter_limit = s.miter_limit;
        shape.fill_rule = s.fill_rule;
        shape.paths = std::move(m_paths);
        m_paths.clear();
        bool first = true;
        for (SvgPath &path : shape.paths) {
            for (SvgPoint &p : path.points) {
                const double x = p.x, y = p.y;
                p.x = float(s.ctm[0] * x + s.ctm[2] * y + s.ctm[4]);
                p.y = float(s.ctm[1] * x + s.ctm[3] * y + s.ctm[5]);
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
    std::vector<SvgPath> m_paths;
    SvgPath m_path;
    bool m_has_path = false;
    SvgPoint m_restart;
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

using DocumentTraversal = svgpp::document_traversal<
    svgpp::processed_elements<ProcessedElements>,
    svgpp::processed_attributes<ProcessedAttributes>,
    svgpp::path_policy<svgpp::policy::path::minimal>,
    svgpp::basic_shapes_policy<svgpp::policy::basic_shapes::all_to_path>,
    svgpp::length_policy<svgpp::policy::length::forward_to_method<Context>>,
    svgpp::attribute_traversal_policy<AttributeTraversal>>;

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
