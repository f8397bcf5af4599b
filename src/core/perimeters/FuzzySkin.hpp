#pragma once
// Fuzzy skin: walls resampled at randomised spacing, every new point pushed
// sideways by a noise value times a thickness. Displacements are in scaled
// units; noise is sampled at millimetre positions and the layer's slice height.
//
// Random draws come from one generator per thread (fuzzy skin is random by
// design); coherent noise (Perlin, Billow, ridged, Voronoi) is a fixed function
// of position. Everything else of the wall generator is deterministic.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/config/PrintConfigEnums.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

class PrintRegionConfig;
namespace Arachne { struct ExtrusionJunction; }

// The fuzzy-skin settings of one print region.
struct FuzzySkinConfig
{
    FuzzySkinType type = fstNone;
    coord_t thickness = 0;       // scaled: largest sideways displacement
    coord_t point_distance = 0;  // scaled: mean distance between new points
    bool first_layer = false;    // fuzz layer index 0 too
    NoiseType noise_type = fntClassic;
    double noise_scale = 1.;     // mm: feature size of coherent noise
    int noise_octaves = 4;
    double noise_persistence = .5;

    bool operator==(const FuzzySkinConfig &rhs) const = default;

    static FuzzySkinConfig from_region(const PrintRegionConfig &config);
    // Does this configuration fuzz a wall of this kind on this layer?
    bool applies(bool is_contour, int wall_index, int layer_id) const;
};

struct FuzzySkinConfigHash
{
    size_t operator()(const FuzzySkinConfig &c) const;
};

// One entry per distinct configuration of a region group, with the area that
// carries it (empty when the group has a single configuration).
using FuzzyRegions = std::unordered_map<FuzzySkinConfig, ExPolygons, FuzzySkinConfigHash>;

// A value in [0, 1) from the calling thread's generator.
double random_value();
// Reseeds the calling thread's generator so that tests can repeat a run.
void fuzzy_skin_seed_for_tests(uint64_t seed);

// Replaces `points` (a closed loop when `closed`) by displaced samples; an
// input of fewer than 2 points, or one that would leave fewer than 3, stays.
void fuzzy_polyline(Points &points, bool closed, double slice_z, const FuzzySkinConfig &config);
// The same for a variable-width line; junctions carry their widths along.
void fuzzy_extrusion_line(std::vector<Arachne::ExtrusionJunction> &junctions, double slice_z,
                          const FuzzySkinConfig &config);

// Fuzzes one classic wall loop given by its points: whole when a single
// configuration applies, else only the stretches inside each applying
// configuration's area. Returns false when nothing applied (points untouched).
bool fuzzy_skin_wall(Points &points, bool is_contour, int wall_index, int layer_id, double slice_z,
                     const FuzzyRegions &regions);

// The same for a variable-width line's junctions (an open line for splitting).
bool fuzzy_skin_wall(std::vector<Arachne::ExtrusionJunction> &junctions, bool is_contour, int wall_index, int layer_id,
                     double slice_z, const FuzzyRegions &regions);

namespace FuzzyNoise {
// One sample of the configured noise at (x, y, z) mm, in [-1, 1] (the uniform
// kind ignores the position). Built per call of the fuzzing functions.
class Source
{
public:
    explicit Source(const FuzzySkinConfig &config);
    ~Source();
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;
    double value(double x, double y, double z) const;

private:
    struct Impl;
    Impl *m_impl;
};
} // namespace FuzzyNoise

} // namespace Kerfa
