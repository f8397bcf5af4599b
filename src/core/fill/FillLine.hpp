#pragma once
// Line infill: parallel lines where every second line leans sideways by the
// gap between lines, so that neighbouring ends meet the boundary close enough
// to be joined into one continuous path.

#include "core/fill/FillBase.hpp"

namespace Kerfa {

class FillLine : public Fill
{
public:
    Fill *clone() const override { return new FillLine(*this); }

protected:
    void _fill_surface_single(const FillParams &params, unsigned int thickness_layers, const InfillDirection &direction,
                              ExPolygon expolygon, Polylines &polylines_out) override;

    // Scratch of one call, all scaled: line width, distance between lines,
    // largest vertical gap that may be joined, sideways lean of odd lines.
    coord_t _min_spacing { 0 };
    coord_t _line_spacing { 0 };
    coord_t _diagonal_distance { 0 };
    coord_t _line_oscillation { 0 };
};

} // namespace Kerfa
