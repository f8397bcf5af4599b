#pragma once
// Plane-filling curve infill: one long curve (Archimedean chords spiral,
// Hilbert curve, octagram spiral) generated on a lattice whose unit is the
// line distance, clipped to the area and connected. Sparse infill lays the
// curve over the whole object so that it lines up between layers and islands.

#include <cstdint>

#include "core/fill/FillBase.hpp"

namespace Kerfa {

// Receives the generated curve in lattice units and stores it scaled.
class InfillPolylineOutput
{
public:
    explicit InfillPolylineOutput(double scale) : m_scale(scale) {}
    virtual ~InfillPolylineOutput() = default;

    // Whether add_point drops points far outside a box (see the clipper).
    virtual bool clips() const { return false; }
    // Rounds half up, also for negative values.
    void add_point(double x, double y) { m_points.push_back(scaled(x, y)); }

    Points &points() { return m_points; }
    Points &&result() { return std::move(m_points); }

protected:
    Point scaled(double x, double y) const
    {
        return Point(coord_t(std::floor(x * m_scale + 0.5)), coord_t(std::floor(y * m_scale + 0.5)));
    }
    Points m_points;
    double m_scale;
};

// Keeps the stored curve close to the size of a box: of a run of points
// beyond one side of the box only its first and last point stay, while
// segments crossing the box or cutting one of its corners are kept whole.
class InfillPolylineClipper : public InfillPolylineOutput
{
public:
    InfillPolylineClipper(const BoundingBox &bbox, double scale) : InfillPolylineOutput(scale), m_bbox(bbox) {}

    bool clips() const override { return true; }
    void add_point(double x, double y);

private:
    int side(const Point &p) const
    {
        return (p.x() < m_bbox.min.x() ? 1 : 0) | (p.x() > m_bbox.max.x() ? 2 : 0) |
               (p.y() < m_bbox.min.y() ? 8 : 0) | (p.y() > m_bbox.max.y() ? 4 : 0);
    }
    BoundingBox m_bbox;
    int m_sides_prev { 0 };
    int m_sides_this { 0 };
};

class FillPlanePath : public Fill
{
public:
    // The same curve on every layer.
    float _layer_angle(size_t /*idx*/) const override { return 0.f; }

    // Whether the curve starts at the frame's centre (else its min corner).
    virtual bool centered() const = 0;
    // Emits the curve over the lattice box [min, max] (lattice units) at the
    // given resolution (lattice units).
    virtual void generate(coord_t min_x, coord_t min_y, coord_t max_x, coord_t max_y, double resolution,
                          InfillPolylineOutput &output) = 0;

protected:
    void _fill_surface_single(const FillParams &params, unsigned int thickness_layers, const InfillDirection &direction,
                              ExPolygon expolygon, Polylines &polylines_out) override;
};

class FillArchimedeanChords : public FillPlanePath
{
public:
    Fill *clone() const override { return new FillArchimedeanChords(*this); }
    bool centered() const override { return true; }
    void generate(coord_t min_x, coord_t min_y, coord_t max_x, coord_t max_y, double resolution,
                  InfillPolylineOutput &output) override;
};

class FillHilbertCurve : public FillPlanePath
{
public:
    Fill *clone() const override { return new FillHilbertCurve(*this); }
    bool centered() const override { return false; }
    void generate(coord_t min_x, coord_t min_y, coord_t max_x, coord_t max_y, double resolution,
                  InfillPolylineOutput &output) override;
};

class FillOctagramSpiral : public FillPlanePath
{
public:
    Fill *clone() const override { return new FillOctagramSpiral(*this); }
    bool centered() const override { return true; }
    void generate(coord_t min_x, coord_t min_y, coord_t max_x, coord_t max_y, double resolution,
                  InfillPolylineOutput &output) override;
};

} // namespace Kerfa
