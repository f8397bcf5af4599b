#pragma once
// Gyroid infill: smooth waves that are the layer's cross-section of a
// gyroid-like periodic surface, so consecutive layers stack into a 3D
// lattice repeating every period in x, y and z. Anchored to a grid fixed in
// object coordinates, so every island of a layer shows the same lattice.

#include "core/fill/FillBase.hpp"

namespace Kerfa {

class FillGyroid : public Fill
{
public:
    Fill *clone() const override { return new FillGyroid(*this); }
    bool use_bridge_flow() const override { return false; }

    // Widening of the line distance so the wavy lines cover like straight ones.
    static constexpr double DENSITY_ADJUST = 2.44;
    // Upper bound of the sampling tolerance, mm.
    static constexpr double PATTERN_TOLERANCE = 0.2;

protected:
    // The orientation comes from the filler's own angle; the direction
    // argument and the layer count are not used.
    void _fill_surface_single(const FillParams &params, unsigned int thickness_layers, const InfillDirection &direction,
                              ExPolygon expolygon, Polylines &polylines_out) override;
};

} // namespace Kerfa
