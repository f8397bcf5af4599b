#pragma once
// A wall loop prepared for a sloped seam: a ramp rising from a start ratio to
// full height, the body, and a closing pass over the ramp's stretch with the
// complementary flow. Virtual operations act on the body alone.

#include <vector>

#include "core/print/ExtrusionEntity.hpp"

namespace Kerfa {

class ExtrusionLoopSloped : public ExtrusionLoop
{
public:
    std::vector<ExtrusionPathSloped> ramp_paths;
    std::vector<ExtrusionPathSloped> closing_paths;

    // seam_gap and max_segment_length in scaled units, slope_length in mm,
    // start_ratio a fraction of the layer height.
    ExtrusionLoopSloped(const ExtrusionPaths &source_paths, double seam_gap, double slope_length,
                        double max_segment_length, double start_ratio, ExtrusionLoopRole loop_role = elrDefault);
    ~ExtrusionLoopSloped() override = default;

    // Ramp, body, then closing paths.
    std::vector<const ExtrusionPath *> get_all_paths() const;
    // Total length of the ramp in millimetres.
    double slope_path_length() const;
    void clip_end(double distance);
    void clip_front(double distance);
    void clip_slope(double gap)
    {
        clip_end(gap);
        clip_front(2 * gap);
    }
};

} // namespace Kerfa
