#pragma once
// The stored form of painted facets: which facets carry a paint tree, the
// trees as one bit stream, and which paint states occur. Projects, undo
// snapshots and the model keep painting in this form; TriangleSelector
// writes and restores it.

#include <array>
#include <cstdint>
#include <vector>

namespace Kerfa {

// Paint state of one facet. Support and seam painting use NONE, ENFORCER and
// BLOCKER; colour painting uses 1..16 as extruder numbers.
enum class EnforcerBlockerType : int8_t {
    NONE = 0,
    ENFORCER = 1,
    BLOCKER = 2,
    ExtruderMax = 16,
};

// Number of paint states (0..16): the length of every table indexed by state.
inline constexpr size_t EnforcerBlockerStateCount = size_t(EnforcerBlockerType::ExtruderMax) + 1;

struct TriangleBitStreamMapping
{
    // Index of a mesh facet.
    int triangle_idx = -1;
    // First bit of that facet's records; they end where the next entry's begin.
    int bitstream_start_idx = -1;

    friend bool operator==(const TriangleBitStreamMapping &, const TriangleBitStreamMapping &) = default;
};

struct TriangleSplittingData
{
    // Sorted by facet index, one entry per split or painted facet.
    std::vector<TriangleBitStreamMapping> triangles_to_split;
    std::vector<bool> bitstream;
    // used_states[k]: some stored leaf has state k.
    std::array<bool, EnforcerBlockerStateCount> used_states{};

    // Sets used_states from the records that begin at bit `start`.
    void update_used_states(size_t start);

    friend bool operator==(const TriangleSplittingData &, const TriangleSplittingData &) = default;
};

} // namespace Kerfa
