#pragma once
// Concentric fill: closed loops following the outline from the outside in,
// made by repeated inward offsets (fixed width). Loops are handed out opened
// at their seam, in print order.

#include "core/fill/FillBase.hpp"

namespace Kerfa {

class FillConcentric : public Fill
{
public:
    Fill *clone() const override { return new FillConcentric(*this); }
    // The loops are printed in the order given.
    bool no_sort() const override { return true; }

protected:
    // Fixed-width loops; on solid fills (density above 0.9999, spacing not
    // kept) the spacing is adjusted to fit whole loops and `spacing` changes.
    void _fill_surface_single(const FillParams &params, unsigned int thickness_layers, const InfillDirection &direction,
                              ExPolygon expolygon, Polylines &polylines_out) override;
    // Variable width: sparse fills get the fixed-width loops at one width.
    // Solid fills need the variable-width wall generator, which this build
    // lacks: they throw InvalidArgument instead of filling differently.
    void _fill_surface_single(const FillParams &params, unsigned int thickness_layers, const InfillDirection &direction,
                              ExPolygon expolygon, ThickPolylines &thick_polylines_out) override;
};

// Reorders thick polylines in place by chaining their first points.
void reorder_by_shortest_traverse(ThickPolylines &polylines);

} // namespace Kerfa
