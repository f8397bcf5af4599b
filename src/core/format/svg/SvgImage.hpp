#pragma once
// The in-memory model of an SVG drawing: visible shapes with their paint and
// stroke style, each made of paths of cubic Bezier segments. Filled by
// SvgReader; kept free of any XML or SVG library so it can be included widely.
//
// Coordinates are in the units asked of the reader (millimetres by default),
// with the document's y axis pointing down, all transforms already applied.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Kerfa {

enum class SvgPaintType : uint8_t { None, Color, LinearGradient, RadialGradient, Undefined };

struct SvgPaint
{
    SvgPaintType type = SvgPaintType::None;
    uint32_t     color = 0; // 0xAABBGGRR for SvgPaintType::Color
};

enum class SvgLineJoin : uint8_t { Miter, Round, Bevel };
enum class SvgLineCap : uint8_t { Butt, Round, Square };
enum class SvgFillRule : uint8_t { NonZero, EvenOdd };

struct SvgPoint
{
    float x = 0.f;
    float y = 0.f;
    friend bool operator==(const SvgPoint &, const SvgPoint &) = default;
};

// Axis-aligned bounds: min x, min y, max x, max y.
using SvgBounds = std::array<float, 4>;

struct SvgPath
{
    // A start point followed by three points per cubic segment
    // (first control, second control, end point).
    std::vector<SvgPoint> points;
    bool                  closed = false;
    SvgBounds             bounds{0.f, 0.f, 0.f, 0.f}; // tight bounds of the curve
};

struct SvgShape
{
    static constexpr size_t max_dashes = 8;

    std::string        id;
    bool               visible = true;
    SvgPaint           fill;
    SvgPaint           stroke;
    float              opacity = 1.f;
    float              stroke_width = 1.f;
    float              stroke_dash_offset = 0.f;
    std::vector<float> stroke_dash_array; // at most max_dashes lengths; empty: solid
    SvgLineJoin        stroke_line_join = SvgLineJoin::Miter;
    SvgLineCap         stroke_line_cap = SvgLineCap::Butt;
    float              miter_limit = 4.f;
    SvgFillRule        fill_rule = SvgFillRule::NonZero;
    SvgBounds          bounds{0.f, 0.f, 0.f, 0.f}; // union of the paths' bounds
    std::vector<SvgPath> paths;
};

struct SvgImage
{
    float                 width = 0.f;  // of the outermost viewport, in the output units
    float                 height = 0.f;
    std::vector<SvgShape> shapes;       // in document order
};

} // namespace Kerfa
