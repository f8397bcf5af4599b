#pragma once
// 3D honeycomb infill: a grid of zig-zag curves whose direction and depth
// follow the layer's height, so the layers stack into a 3D cell structure.

#include <vector>

#include "core/fill/FillBase.hpp"

namespace Kerfa {

class Fill3DHoneycomb : public Fill
{
public:
    Fill *clone() const override { return new Fill3DHoneycomb(*this); }

protected:
    // Uses the filler's own z, spacing and angle; the direction is not used.
    void _fill_surface_single(const FillParams &params, unsigned int thickness_layers, const InfillDirection &direction,
                              ExPolygon expolygon, Polylines &polylines_out) override;
};

// Positions along a curve of length n: 0, then u + b for every break b of
// every period u = 0, 2g, 4g, ... below n, then n.
std::vector<double> colinearPoints(double grid, const std::vector<double> &breaks, unsigned n);
// Offsets across the curve at the same positions as colinearPoints: base,
// base + sign × the clamped wave at each break, ..., base.
std::vector<double> perpendPoints(double z, double grid, const std::vector<double> &breaks, unsigned n,
                                  unsigned base, double side);
// Pairs (first[i], second[i]) for every index of `first`.
std::vector<Vec2d> zip(const std::vector<double> &first, const std::vector<double> &second);

} // namespace Kerfa
