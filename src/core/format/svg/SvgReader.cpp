// The SVG library's document traversal, built without the sanitizers (its
// templates are most of this unit); everything it reports goes straight to
// SvgBuilder, which is ours and keeps them.
#include "core/format/svg/SvgBuilder.hpp"

#include "core/format/svg/SvgppParsers.hpp" // before the library's headers

#include <libxml/tree.h>

#include <svgpp/policy/xml/libxml2.hpp>
#include <svgpp/svgpp.hpp>

#include <boost/mpl/set.hpp>

#include <string>
#include <type_traits>

namespace Kerfa {
namespace {

class Context
{
public:
    using length_factory_type = SvgParsers::LengthFactory;

    Context(SvgBuilder &builder, double dpi) : m_builder(builder)
    {
        m_length_factory.set_absolute_units_coefficient(dpi, svgpp::tag::length_units::in());
    }

    const length_factory_type &length_factory() const { return m_length_factory; }

    template <class ElementTag>
    void on_enter_element(ElementTag)
    {
        m_builder.enter_element(std::is_same_v<ElementTag, svgpp::tag::element::svg>);
    }
    void on_exit_element() { m_builder.exit_element(); }

    void transform_matrix(const boost::array<double, 6> &m)
    {
        m_builder.transform({m[0], m[1], m[2], m[3], m[4], m[5]});
    }

    // Path events, absolute coordinates only (the minimal path policy).
    void path_move_to(double x, double y, svgpp::tag::coordinate::absolute) { m_builder.move_to(x, y); }
    void path_line_to(double x, double y, svgpp::tag::coordinate::absolute) { m_builder.line_to(x, y); }
    void path_cubic_bezier_to(double x1, double y1, double x2, double y2, double x, double y,
                              svgpp::tag::coordinate::absolute)
    {
        m_builder.cubic_to(x1, y1, x2, y2, x, y);
    }
    void path_elliptical_arc_to(double rx, double ry, double x_axis_rotation, bool large_arc, bool sweep, double x,
                                double y, svgpp::tag::coordinate::absolute)
    {
        m_builder.arc_to(rx, ry, x_axis_rotation, large_arc, sweep, x, y);
    }
    void path_close_subpath() { m_builder.close_subpath(); }
    void path_exit() { m_builder.path_exit(); }

    // Attributes.
    template <class Range>
    void set(svgpp::tag::attribute::id, const Range &r) { m_builder.set_id(std::string(boost::begin(r), boost::end(r))); }

    void set(svgpp::tag::attribute::x, double v) { m_builder.set_viewport_length(SvgViewportLength::X, v); }
    void set(svgpp::tag::attribute::y, double v) { m_builder.set_viewport_length(SvgViewportLength::Y, v); }
    void set(svgpp::tag::attribute::width, double v) { m_builder.set_viewport_length(SvgViewportLength::Width, v); }
    void set(svgpp::tag::attribute::height, double v) { m_builder.set_viewport_length(SvgViewportLength::Height, v); }
    void set(svgpp::tag::attribute::viewBox, double x, double y, double w, double h) { m_builder.set_viewbox(x, y, w, h); }

    void set(svgpp::tag::attribute::fill, svgpp::tag::value::none) { m_builder.set_fill(SvgBuilder::no_paint()); }
    void set(svgpp::tag::attribute::fill, svgpp::tag::value::currentColor) { m_builder.set_fill(SvgBuilder::black_paint()); }
    void set(svgpp::tag::attribute::fill, int rgb) { m_builder.set_fill(SvgBuilder::rgb_paint(rgb)); }
    template <class... Args>
    void set(svgpp::tag::attribute::fill, const Args &...) { m_builder.set_fill(SvgBuilder::undefined_paint()); }

    void set(svgpp::tag::attribute::stroke, svgpp::tag::value::none) { m_builder.set_stroke(SvgBuilder::no_paint()); }
    void set(svgpp::tag::attribute::stroke, svgpp::tag::value::currentColor) { m_builder.set_stroke(SvgBuilder::black_paint()); }
    void set(svgpp::tag::attribute::stroke, int rgb) { m_builder.set_stroke(SvgBuilder::rgb_paint(rgb)); }
    template <class... Args>
    void set(svgpp::tag::attribute::stroke, const Args &...) { m_builder.set_stroke(SvgBuilder::undefined_paint()); }

    void set(svgpp::tag::attribute::stroke_width, double w) { m_builder.set_stroke_width(w); }
    void set(svgpp::tag::attribute::stroke_miterlimit, double v) { m_builder.set_miter_limit(v); }
    void set(svgpp::tag::attribute::stroke_dashoffset, double v) { m_builder.set_dash_offset(v); }
    void set(svgpp::tag::attribute::stroke_dasharray, svgpp::tag::value::none) { m_builder.clear_dashes(); }
    template <class Range>
    void set(svgpp::tag::attribute::stroke_dasharray, const Range &r)
    {
        m_builder.begin_dashes();
        for (auto it = boost::begin(r); it != boost::end(r); ++it)
            m_builder.add_dash(*it);
        m_builder.end_dashes();
    }
    void set(svgpp::tag::attribute::stroke_linejoin, svgpp::tag::value::miter) { m_builder.set_line_join(SvgLineJoin::Miter); }
    void set(svgpp::tag::attribute::stroke_linejoin, svgpp::tag::value::round) { m_builder.set_line_join(SvgLineJoin::Round); }
    void set(svgpp::tag::attribute::stroke_linejoin, svgpp::tag::value::bevel) { m_builder.set_line_join(SvgLineJoin::Bevel); }
    void set(svgpp::tag::attribute::stroke_linecap, svgpp::tag::value::butt) { m_builder.set_line_cap(SvgLineCap::Butt); }
    void set(svgpp::tag::attribute::stroke_linecap, svgpp::tag::value::round) { m_builder.set_line_cap(SvgLineCap::Round); }
    void set(svgpp::tag::attribute::stroke_linecap, svgpp::tag::value::square) { m_builder.set_line_cap(SvgLineCap::Square); }
    void set(svgpp::tag::attribute::fill_rule, svgpp::tag::value::nonzero) { m_builder.set_fill_rule(SvgFillRule::NonZero); }
    void set(svgpp::tag::attribute::fill_rule, svgpp::tag::value::evenodd) { m_builder.set_fill_rule(SvgFillRule::EvenOdd); }
    void set(svgpp::tag::attribute::display, svgpp::tag::value::none) { m_builder.set_displayed(false); }
    template <class V>
    void set(svgpp::tag::attribute::display, V) {}
    void set(svgpp::tag::attribute::visibility, svgpp::tag::value::visible) { m_builder.set_visible(true); }
    void set(svgpp::tag::attribute::visibility, svgpp::tag::value::hidden) { m_builder.set_visible(false); }
    void set(svgpp::tag::attribute::visibility, svgpp::tag::value::collapse) { m_builder.set_visible(false); }
    void set(svgpp::tag::attribute::opacity, double v) { m_builder.set_opacity(v); }

    // Anything else the traversal reports (e.g. "inherit" of a property that
    // is not inherited by default) keeps the parent's value.
    template <class Tag, class... Args>
    void set(Tag, const Args &...) {}

private:
    SvgBuilder &m_builder;
    length_factory_type m_length_factory;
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

} // namespace

bool traverse_svg_document(xmlNode *root, double dpi, SvgBuilder &builder)
{
    Context context(builder, dpi);
    return DocumentTraversal::load_document(root, context);
}

} // namespace Kerfa
