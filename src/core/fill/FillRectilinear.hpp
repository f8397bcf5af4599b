#pragma once
// The rectilinear family: parallel lines joined into zig-zags along the
// boundary (one sweep), or several independent sweeps of straight lines
// joined or chained afterwards (grid, triangles, cubic ...).

#include <initializer_list>

#include "core/fill/FillBase.hpp"

namespace Kerfa {

class ExPolygonWithOffset;

class FillRectilinear : public Fill
{
public:
    Fill *clone() const override { return new FillRectilinear(*this); }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;

    // One sweep of the multi-line path: angle added to the infill direction
    // (radians) and a shift of its line grid across the lines (mm).
    struct SweepParams
    {
        float angle_base;
        float shift;
    };

    // Zig-zag (or, with params.monotonic, monotonic) lines over one surface;
    // appends to polylines_out. Throws InfillFailedException for a region that
    // cannot be sliced consistently.
    bool fill_surface_by_lines(const Surface *surface, const FillParams &params, float angle_offset,
                               float line_shift, Polylines &polylines_out);
    // Independent straight sweeps, joined along the boundary or chained.
    bool fill_surface_by_multilines(const Surface *surface, FillParams params,
                                    const std::initializer_list<SweepParams> &sweep_params,
                                    Polylines &polylines_out);
};

class FillAlignedRectilinear : public FillRectilinear
{
public:
    Fill *clone() const override { return new FillAlignedRectilinear(*this); }
    float _layer_angle(size_t) const override { return 0.f; }
};

class FillCrossZag : public FillRectilinear
{
public:
    Fill *clone() const override { return new FillCrossZag(*this); }
    bool has_consistent_pattern() const override { return true; }
};

class FillMonotonic : public FillRectilinear
{
public:
    Fill *clone() const override { return new FillMonotonic(*this); }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
    bool no_sort() const override { return true; }
};

class FillMonotonicLines : public FillRectilinear
{
public:
    Fill *clone() const override { return new FillMonotonicLines(*this); }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
    bool no_sort() const override { return true; }
};

// Same as FillMonotonicLines; no pattern value creates it.
class FillMonotonicLine : public FillRectilinear
{
public:
    Fill *clone() const override { return new FillMonotonicLine(*this); }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
    bool no_sort() const override { return true; }
};

class FillGrid : public FillRectilinear
{
public:
    Fill *clone() const override { return new FillGrid(*this); }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
    float _layer_angle(size_t) const override { return 0.f; }
};

class Fill2DLattice : public FillRectilinear
{
public:
    Fill *clone() const override { return new Fill2DLattice(*this); }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
    float _layer_angle(size_t) const override { return 0.f; }
};

class FillTriangles : public FillRectilinear
{
public:
    Fill *clone() const override { return new FillTriangles(*this); }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
    float _layer_angle(size_t) const override { return 0.f; }
};

class FillStars : public FillRectilinear
{
public:
    Fill *clone() const override { return new FillStars(*this); }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
    float _layer_angle(size_t) const override { return 0.f; }
};

class FillCubic : public FillRectilinear
{
public:
    Fill *clone() const override { return new FillCubic(*this); }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
    float _layer_angle(size_t) const override { return 0.f; }
};

class FillQuarterCubic : public FillRectilinear
{
public:
    Fill *clone() const override { return new FillQuarterCubic(*this); }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
    float _layer_angle(size_t) const override { return 0.f; }
};

class FillSupportBase : public FillRectilinear
{
public:
    Fill *clone() const override { return new FillSupportBase(*this); }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
    float _layer_angle(size_t) const override { return 0.f; }
};

// One two-point polyline per inside piece of each scan line of `region` (lines
// kept at least x_margin from the region's x extent), rotated by +angle.
void make_fill_lines(const ExPolygonWithOffset &region, Point refpt, double angle, coord_t x_margin,
                     coord_t line_spacing, coord_t pan, Polylines &lines_out);

// Grid points of pitch `spacing` strictly inside the regions, laid out over
// the global box's columns.
Points sample_grid_pattern(const ExPolygon &expolygon, coord_t spacing, const BoundingBox &global_bounding_box);
Points sample_grid_pattern(const ExPolygons &expolygons, coord_t spacing, const BoundingBox &global_bounding_box);
Points sample_grid_pattern(const Polygons &polygons, coord_t spacing, const BoundingBox &global_bounding_box);

} // namespace Kerfa
