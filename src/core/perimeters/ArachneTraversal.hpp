#pragma once
// Ordered variable-width wall lines to extrusion entities: roles and flows,
// fuzzy skin, the split against the layer below into carried and bridging
// paths (keeping the varying width along the cut), overhang degrees and the
// steep-overhang flags. Scaled units; junction widths scaled, path widths mm.

#include <vector>

#include "core/geometry/clipping/ClipperZ.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

namespace Kerfa {

class PerimeterGenerator;
namespace Arachne { class ExtrusionLine; }

// One wall line in print order.
struct PerimeterGeneratorArachneExtrusion
{
    // Not owned: the island's per-inset line lists outlive the traversal.
    Arachne::ExtrusionLine *extrusion = nullptr;
    // The line's is_contour() when it was put in order.
    bool is_contour = false;
};
using PerimeterGeneratorArachneExtrusions = std::vector<PerimeterGeneratorArachneExtrusion>;

// The lines, in their order, as entities: a closed line one counter-clockwise
// loop, an open line one or more reversible multi-paths. Fuzzy skin rewrites
// the lines' junctions in place. `steep` only ever gains flags.
ExtrusionEntityCollection traverse_extrusions(const PerimeterGenerator &generator,
                                              PerimeterGeneratorArachneExtrusions &lines, SteepOverhangFlags &steep);

// The pieces of an open path whose z is the extrusion width (scaled) inside
// (intersection) or outside (difference) the closed clip paths (non-zero
// rule). New crossing points get the width interpolated along the subject.
ClipperLib_Z::Paths clip_extrusion(const ClipperLib_Z::Path &subject, const ClipperLib_Z::Paths &clip,
                                   ClipperLib_Z::ClipType clip_type);

} // namespace Kerfa
