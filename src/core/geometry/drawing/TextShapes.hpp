#pragma once
// Shapes carried by embossed volumes: id-tagged regions and the SVG source a
// shape came from.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/drawing/ShapeHealing.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Kerfa {

// The parsed SVG drawing; held by pointer only, so 2D code needs no reader.
struct SvgImage;

struct ExPolygonsWithId
{
    uint32_t   id = 0;      // a code point for text, a caller-chosen number otherwise
    ExPolygons expoly;
    bool       is_healed = false;
};
using ExPolygonsWithIds = std::vector<ExPolygonsWithId>;

// Moves all shapes by one vector so that the centre of their common bounding
// box lands on the origin.
void center(ExPolygonsWithIds &shapes);

// How a shape is turned into a solid.
struct EmbossProjection
{
    double depth = 1.;          // millimetres
    bool   use_surface = false; // follow the surface under the shape
};

struct EmbossShape
{
    struct SvgFile
    {
        std::string                   path;        // on disk; empty when there is none
        std::string                   path_in_3mf; // entry name inside a project archive; text only
        std::shared_ptr<std::string>  file_data;   // the file's text, read once
        std::shared_ptr<SvgImage>     image;       // parsed once from file_data
    };

    ExPolygonsWithIds      shapes_with_ids;
    HealedExPolygons       final_shape;
    double                 scale = SCALING_FACTOR;  // millimetres per shape unit
    EmbossProjection       projection;
    // Placement correction kept from a project file.
    std::optional<Transform3d> fix_transform;
    std::optional<SvgFile> svg_file;
};

} // namespace Kerfa
