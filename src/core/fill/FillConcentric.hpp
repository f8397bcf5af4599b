#pragma once
// Concentric fill: closed loops following the outline from the outside in,
// made by repeated inward offsets (fixed width). Loops are handed out opened
// at their seam, in print order.

#include "core/fill/FillBase.hpp"

namespace Kerfa {

namespace Arachne { class ExtrusionLine; }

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
    // Variable width: sparse fills get the fixed-width loops at one width;
    // solid fills get variable-width walls, reordered with the whole output.
    void _fill_surface_single(const FillParams &params, unsigned int thickness_layers, const InfillDirection &direction,
                              ExPolygon expolygon, ThickPolylines &thick_polylines_out) override;
};

// Reorders thick polylines in place by chaining their first points.
void reorder_by_shortest_traverse(ThickPolylines &polylines);
// A wall line as a thick polyline: junction positions, two widths per
// segment; a closed line repeats its first junction at the end.
ThickPolyline to_thick_polyline(const Arachne::ExtrusionLine &line);
// Shortens the end and drops the widths of segments clipped away.
void clip_thick_end(ThickPolyline &polyline, double distance);

} // namespace Kerfa
