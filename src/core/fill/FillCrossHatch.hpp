#pragma once
// Cross-hatch infill: blocks of layers with straight parallel lines, turned by
// 90 degrees from one block to the next, and between them transition layers
// whose lines bend into a zig-zag that ties the two directions together. The
// pattern is anchored to a grid fixed in object coordinates, so it stacks
// from layer to layer.

#include "core/fill/FillBase.hpp"

namespace Kerfa {

class FillCrossHatch : public Fill
{
public:
    Fill *clone() const override { return new FillCrossHatch(*this); }

protected:
    // Uses the filler's own angle, spacing and z; the direction argument and
    // the layer count are not used.
    void _fill_surface_single(const FillParams &params, unsigned int thickness_layers, const InfillDirection &direction,
                              ExPolygon expolygon, Polylines &polylines_out) override;
};

} // namespace Kerfa
