#pragma once
// Layer surfaces: a region of a layer (ExPolygon) tagged with what it is (top,
// bottom, bridge, internal, ...) and a few printing properties.

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polygon.hpp"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Kerfa {

// The integer values are stored in the sliced-data cache: never renumber.
enum class SurfaceType : int32_t {
    Top,
    Bottom,
    BottomBridge,
    Reserved,            // keeps its place in the numbering only
    Internal,
    InternalSolid,
    InternalBridge,
    InternalBridgeExtra, // exists only inside the bridging-over-infill step
    InternalVoid,
    Perimeter,
};

class Surface
{
public:
    SurfaceType surface_type;
    ExPolygon   expolygon;
    double      thickness { -1 };       // -1 when not set
    uint16_t    thickness_layers { 1 };
    double      bridge_angle { -1 };    // radians; -1 means no bridge direction
    uint16_t    extra_perimeters { 0 };

    Surface(SurfaceType type, const ExPolygon &expoly) : surface_type(type), expolygon(expoly) {}
    Surface(SurfaceType type, ExPolygon &&expoly) : surface_type(type), expolygon(std::move(expoly)) {}
    // Every property of `other`, with another polygon.
    Surface(const Surface &other, const ExPolygon &expoly)
        : surface_type(other.surface_type), expolygon(expoly), thickness(other.thickness), thickness_layers(other.thickness_layers),
          bridge_angle(other.bridge_angle), extra_perimeters(other.extra_perimeters)
    {}
    Surface(const Surface &other, ExPolygon &&expoly)
        : surface_type(other.surface_type), expolygon(std::move(expoly)), thickness(other.thickness), thickness_layers(other.thickness_layers),
          bridge_angle(other.bridge_angle), extra_perimeters(other.extra_perimeters)
    {}
    Surface(const Surface &) = default;
    Surface(Surface &&) noexcept = default;
    Surface &operator=(const Surface &) = default;
    Surface &operator=(Surface &&) noexcept = default;
};

using Surfaces    = std::vector<Surface>;
// Valid while the surfaces pointed into are not added to, removed or reordered.
using SurfacesPtr = std::vector<const Surface *>;

// The box of the contour (holes lie inside it).
BoundingBox get_extents(const Surface &surface);
// Contour boxes merged; an empty list gives the undefined box.
BoundingBox get_extents(const Surfaces &surfaces);
BoundingBox get_extents(const SurfacesPtr &surfaces);

// Debug colour of a surface type, e.g. "rgb(255,0,0)" for top; unknown values
// give "rgb(64,64,64)".
const char *surface_type_to_color_name(SurfaceType type);

// The ordered surfaces of one layer region (its slices or its fill surfaces).
// Every operation keeps the relative order of the surfaces that stay.
class SurfaceCollection
{
public:
    Surfaces surfaces;

    SurfaceCollection() = default;
    explicit SurfaceCollection(const Surfaces &surfaces) : surfaces(surfaces) {}
    explicit SurfaceCollection(Surfaces &&surfaces) : surfaces(std::move(surfaces)) {}

    SurfacesPtr filter_by_type(SurfaceType type) const;
    SurfacesPtr filter_by_types(std::initializer_list<SurfaceType> types) const { return filter_by_types(types.begin(), types.size()); }
    SurfacesPtr filter_by_types(const SurfaceType *types, size_t ntypes) const;
    // Appends contour then holes of every surface of that type.
    void filter_by_type(SurfaceType type, Polygons *polygons) const;
    // Groups surfaces of equal type, thickness, thickness layers and bridge
    // angle; groups already in `retval` take part in the matching.
    void group(std::vector<SurfacesPtr> *retval) const;

    void keep_type(SurfaceType type);
    void keep_types(std::initializer_list<SurfaceType> types) { keep_types(types.begin(), types.size()); }
    void keep_types(const SurfaceType *types, size_t ntypes);
    void remove_type(SurfaceType type);
    // Also appends a copy of each removed surface's polygon to `out`.
    void remove_type(SurfaceType type, ExPolygons *out);
    void remove_types(std::initializer_list<SurfaceType> types) { remove_types(types.begin(), types.size()); }
    void remove_types(const SurfaceType *types, size_t ntypes);
    // Replaces each surface by the simplified pieces of its polygon
    // (tolerance in scaled units); vanished surfaces leave the list.
    void simplify(double tolerance);
    // Debug picture of the surfaces in their type colours with a legend;
    // false when the file could not be written. Defined with the SVG writer.
    bool export_to_svg(const char *path, bool show_labels) const;

    void   clear() { surfaces.clear(); }
    bool   empty() const { return surfaces.empty(); }
    size_t size() const { return surfaces.size(); }
    bool   has(SurfaceType type) const;
    void   append(const Surfaces &src) { surfaces.insert(surfaces.end(), src.begin(), src.end()); }
    void   append(Surfaces &&src);
    void   set(const Surfaces &src) { surfaces = src; }
    void   set(Surfaces &&src) { surfaces = std::move(src); }

    Surfaces::const_iterator begin() const { return surfaces.cbegin(); }
    Surfaces::const_iterator end() const { return surfaces.cend(); }
};

} // namespace Kerfa
