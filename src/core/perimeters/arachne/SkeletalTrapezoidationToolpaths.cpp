// The wall generation on a built skeleton, step by step: central part and
// bead counts, transitions between counts, then beadings, junctions and lines.

#include "core/perimeters/arachne/SkeletalTrapezoidation.hpp"

namespace Kerfa::Arachne {

void SkeletalTrapezoidation::generateToolpaths(std::vector<VariableWidthLines> &generated_toolpaths,
                                               bool filter_outermost_central_edges)
{
    output = &generated_toolpaths;

    updateIsCentral();
    if (filter_outermost_central_edges)
        filterOuterCentral();
    updateBeadCount();
    filterNoncentralRegions();
    generateTransitioningRibs();
    generateExtraRibs();
    generateSegments();
}

} // namespace Kerfa::Arachne
