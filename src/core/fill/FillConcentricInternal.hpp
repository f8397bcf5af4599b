#pragma once
// Narrow solid areas filled with variable-width concentric walls from the wall
// generator, handed back as finished extrusions. Works on the filler's
// no-overlap areas, not on the surface it is given.

#include "core/fill/FillBase.hpp"

namespace Kerfa {

class FillConcentricInternal : public Fill
{
public:
    Fill *clone() const override { return new FillConcentricInternal(*this); }
    // The walls are printed in the order computed here.
    bool no_sort() const override { return true; }
    void fill_surface_extrusion(const Surface *surface, const FillParams &params, ExtrusionEntitiesPtr &out) override;
};

} // namespace Kerfa
