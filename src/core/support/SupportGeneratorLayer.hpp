#pragma once
// The intermediate layers of one support run and the storage that owns them.
// Stages pass plain pointers into the storage; layers never move once
// allocated and are freed together when the storage is destroyed. Heights in
// mm, polygons scaled.

#include "core/geometry/primitives/Polygon.hpp"

#include <oneapi/tbb/scalable_allocator.h>
#include <oneapi/tbb/spin_mutex.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

namespace Kerfa {

enum class SupporLayerType : int32_t {
    Unassigned      = 0, // default; also a layer merged into another
    RaftBase        = 1,
    RaftInterface   = 2,
    BottomContact   = 3, // stands on a top surface of the object
    BottomInterface = 4,
    Base            = 5,
    TopInterface    = 6,
    TopContact      = 7, // directly under an overhang
    Intermediate    = 8, // between contacts, later filled with base support
};

class SupportGeneratorLayer
{
public:
    static constexpr size_t NoIndex = std::numeric_limits<size_t>::max();

    SupportGeneratorLayer() = default;
    SupportGeneratorLayer(const SupportGeneratorLayer &) = delete;
    SupportGeneratorLayer &operator=(const SupportGeneratorLayer &) = delete;
    SupportGeneratorLayer(SupportGeneratorLayer &&) = default;
    // Copies the scalars, moves the polygons and the owned lists.
    SupportGeneratorLayer &operator=(SupportGeneratorLayer &&) = default;

    // Unites `other` into this layer (polygons and each owned list; an empty
    // or absent list of this layer takes the other's over), then resets
    // `other` to a default layer. Heights, type and indices stay.
    void merge(SupportGeneratorLayer &&other);

    SupporLayerType layer_type { SupporLayerType::Unassigned };
    double print_z { 0 };  // top of the slab
    double bottom_z { 0 }; // bottom of the slab
    double height { 0 };   // 0: undecided, a later stage sets it
    size_t object_layer_above { NoIndex }; // top contacts: object layer supported (without raft layers)
    size_t object_layer_below { NoIndex }; // bottom contacts: object layer stood on
    bool   printed_as_bridge { false };
    Polygons polygons;
    std::unique_ptr<Polygons> contact_areas;  // top contacts: on the grid, shrunk by 3 units
    std::unique_ptr<Polygons> overhang_areas; // top contacts: the raw overhang
    std::unique_ptr<Polygons> enforcer_areas; // top contacts: part from enforcers
};

using SupportGeneratorLayersPtr = std::vector<SupportGeneratorLayer *>;

// Thread-safe for allocate(); allocate_unguarded() only while its caller is
// the single allocator.
class SupportGeneratorLayerStorage
{
public:
    SupportGeneratorLayerStorage() = default;
    SupportGeneratorLayerStorage(const SupportGeneratorLayerStorage &) = delete;
    SupportGeneratorLayerStorage &operator=(const SupportGeneratorLayerStorage &) = delete;

    // A default layer of `type`; the reference stays valid as long as the storage.
    SupportGeneratorLayer &allocate(SupporLayerType type);
    SupportGeneratorLayer &allocate_unguarded(SupporLayerType type);
    size_t size() const { return m_layers.size(); }

private:
    std::deque<SupportGeneratorLayer, tbb::scalable_allocator<SupportGeneratorLayer>> m_layers;
    tbb::spin_mutex m_mutex;
};

} // namespace Kerfa
