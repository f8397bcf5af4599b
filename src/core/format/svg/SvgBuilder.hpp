#pragma once
// The reader's model side: element states, paths and shapes as the SVG
// document traversal reports them. Kept apart from the traversal (the SVG
// library's templates, SvgReader.cpp) so that this code of ours builds with
// the sanitizers while the library's traversal builds without them.

#include "core/format/svg/SvgImage.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct _xmlNode xmlNode;

namespace Kerfa {

enum class SvgViewportLength : uint8_t { X, Y, Width, Height };

class SvgBuilder
{
public:
    // units_per_px: output units per user unit.
    explicit SvgBuilder(double units_per_px);

    // Called after the root element is done (its exit has no event of its own).
    SvgImage finish();

    void enter_element(bool is_svg_element);
    void exit_element();

    // Affine map (a b c d e f): x' = a x + c y + e, y' = b x + d y + f.
    void transform(const std::array<double, 6> &m);

    // Path events in absolute user coordinates.
    void move_to(double x, double y);
    void line_to(double x, double y);
    void cubic_to(double x1, double y1, double x2, double y2, double x, double y);
    void arc_to(double rx, double ry, double x_axis_rotation, bool large_arc, bool sweep, double x, double y);
    void close_subpath();
    void path_exit();

    // Attributes of the current element.
    void set_id(std::string id);
    void set_viewport_length(SvgViewportLength which, double v);
    void set_viewbox(double x, double y, double w, double h);
    void set_fill(SvgPaint paint);
    void set_stroke(SvgPaint paint);
    void set_stroke_width(double w);
    void set_miter_limit(double v);
    void set_dash_offset(double v);
    void clear_dashes();
    // A dash pattern is given value by value between begin and end.
    void begin_dashes();
    void add_dash(double v);
    void end_dashes();
    void set_line_join(SvgLineJoin join);
    void set_line_cap(SvgLineCap cap);
    void set_fill_rule(SvgFillRule rule);
    void set_displayed(bool displayed);
    void set_visible(bool visible);
    void set_opacity(double v);

    // Paint of a colour the SVG library gives as 0xRRGGBB.
    static SvgPaint rgb_paint(int rgb);
    // Colours with ICC profiles and paint servers (gradients, patterns)
    // count as painted; only "none" leaves a shape unpainted.
    static SvgPaint undefined_paint() { return {SvgPaintType::Undefined, 0xFF000000u}; }
    static SvgPaint black_paint() { return {SvgPaintType::Color, 0xFF000000u}; }
    static SvgPaint no_paint() { return {SvgPaintType::None, 0u}; }

private:
    using Matrix = std::array<double, 6>;

    // What an element inherits from its parent plus what it sets itself.
    struct ElementState
    {
        Matrix ctm{1., 0., 0., 1., 0., 0.};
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

    void apply_viewport(ElementState &s);
    void start_path(double x, double y);
    void ensure_path();
    void finish_path();
    void emit_shape();

    double m_units_per_px;
    double m_root_width = 0.;
    double m_root_height = 0.;
    std::vector<ElementState> m_stack;
    std::vector<RawPath> m_paths;
    RawPath m_path;
    bool m_has_path = false;
    RawPoint m_restart;
    bool m_can_restart = false;
    std::vector<double> m_dashes;
    double m_dash_sum = 0.;
    SvgImage m_image;
};

// Runs the SVG library's traversal of the document under root, reporting to
// builder; false when the library gives up on the document. Lives in the
// library-heavy unit.
bool traverse_svg_document(xmlNode *root, double dpi, SvgBuilder &builder);

} // namespace Kerfa
