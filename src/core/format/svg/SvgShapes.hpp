#pragma once
// SVG drawings to scaled geometry: paths to polygons and polylines with cubic
// curves flattened, and visible shapes to id-tagged regions for their fill and
// their (dashed) stroke outline. Pure functions except init_image.

#include "core/format/svg/SvgImage.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/geometry/drawing/TextShapes.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Kerfa {

struct NSVGLineParams
{
    // Flatness threshold of curve flattening (squared scaled units); its cube
    // root is the arc tolerance of round stroke joins.
    double   curve_tolerance = 1e10;
    // Recursion limit of curve flattening: a curve becomes at most
    // 2^(max_curve_level - 1) straight pieces.
    int32_t  max_curve_level = 10;
    // Image units to scaled units; multiplies points, stroke widths, dashes
    // and the miter limit.
    double   scale = 1.;
    bool     negate_y = true; // SVG's y axis points down
    uint32_t max_heal_iterations = 10;
};

struct LinesPath
{
    Polygons  polygons;  // one per closed path
    Polylines polylines; // one per open path
};

// Dash state of a stroke, lengths in scaled units.
struct DashesParam
{
    float                remaining = 0.f;     // left of the current dash or gap
    bool                 drawing = true;      // in a dash (else in a gap)
    uint8_t              pattern_index = 0;
    std::array<float, 8> pattern{};           // dashes at even, gaps at odd positions
    uint8_t              pattern_count = 0;   // 1 to 8
};

// Shape i gives the fill record 2i and the stroke record 2i + 1; all records
// are moved together so that their common bounding box is centred on 0.
ExPolygonsWithIds create_shape_with_ids(const SvgImage &image, const NSVGLineParams &param);
// Filled paths of the visible shapes, open ones closed, without repair.
Polygons to_polygons(const SvgImage &image, const NSVGLineParams &param);
// Widens min and max (not reset first) by the bounds of every path.
void bounds(const SvgImage &image, Vec2f32 &min, Vec2f32 &max);
size_t get_shapes_count(const SvgImage &image);

// The whole file, or null when it cannot be read.
std::unique_ptr<std::string> read_from_disk(const std::string &path);
// Parsed drawings; null (and a logged error) when the text cannot be parsed.
std::unique_ptr<SvgImage> nsvgParseFromFile(const std::string &path, const char *units = "mm", float dpi = 96.f);
std::unique_ptr<SvgImage> nsvgParse(const std::string &data, const char *units = "mm", float dpi = 96.f);
// The record's image, read and parsed on first use (in millimetres at 96
// dpi); null when there is nothing to parse. Not to be run concurrently on
// one record.
SvgImage *init_image(EmbossShape::SvgFile &svg_file);

// Building blocks, exposed for tests.
LinesPath linearize_path(const std::vector<SvgPath> &paths, const NSVGLineParams &param);
void flatten_cubic_bez(Points &points, float tolerance, const Vec2f32 &p1, const Vec2f32 &p2, const Vec2f32 &p3,
                       const Vec2f32 &p4, int level);
Polylines to_dashes(const Polyline &polyline, const DashesParam &param);

} // namespace Kerfa
