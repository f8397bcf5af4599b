#pragma once
// Finds extrusions of different objects (or of an object and the purge tower)
// that cross at the same height. The layers of every source are swept by
// height; each height band is tested on a 1 mm grid, bands in parallel.

#include "core/gcode/ConflictResult.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/print/ExtrusionEntity.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Kerfa {

class ExtrusionEntityCollection;
class Layer;
class LayerRegion;
class PrintObject;
class SupportLayer;
struct FakeWipeTower;

enum class ExtrusionLayersType : int32_t { ObjectLayers = 1, SupportLayers = 2, WipeTowerLayers = 3 };

struct ExtrusionLayer
{
    ExtrusionPaths paths;
    const Layer *layer = nullptr;
    float bottom_z = 0.f;
    float height = 0.f;
};

struct ExtrusionLayers : std::vector<ExtrusionLayer>
{
    ExtrusionLayersType kind = ExtrusionLayersType::ObjectLayers;
};

struct ObjectExtrusions
{
    ExtrusionLayers perimeters;
    ExtrusionLayers support;
    ObjectExtrusions()
    {
        perimeters.kind = ExtrusionLayersType::ObjectLayers;
        support.kind = ExtrusionLayersType::SupportLayers;
    }
};

struct LineWithID
{
    Line line;
    const void *id = nullptr;
    ExtrusionRole role = ExtrusionRole::Undefined;
};
using LinesWithID = std::vector<LineWithID>;

struct LinesBucket
{
    float cur_height = 0.f;
    uint32_t cur_pile_idx = 0;
    ExtrusionLayers piles;
    const void *id = nullptr;
    Point offset;

    bool valid() const { return cur_pile_idx < piles.size(); }
    // Number of piles from the current one that share its bottom height (at least 1).
    size_t current_run() const;
    LinesWithID curLines() const;
    void advance();
};

class LinesBucketQueue
{
public:
    void emplace_back_bucket(ExtrusionLayers &&layers, const void *id, const Point &offset);
    bool empty() const { return m_heap.empty(); }
    LinesWithID getCurLines() const;
    float getCurrBottomZ();

private:
    void push(size_t idx);
    size_t pop();
    std::vector<LinesBucket> m_buckets;
    std::vector<size_t> m_heap; // indices into m_buckets, lowest cur_height on top
};

struct ConflictComputeResult
{
    const void *obj1 = nullptr;
    const void *obj2 = nullptr;
};

namespace RasterizationImpl {
std::vector<std::pair<int64_t, int64_t>> line_rasterization(const Line &line, int64_t xdist, int64_t ydist);
}

void getExtrusionPathsFromEntity(const ExtrusionEntityCollection *collection, ExtrusionPaths &paths);
ExtrusionLayers getExtrusionPathsFromLayer(const std::vector<LayerRegion *> &regions);
ExtrusionLayer getExtrusionPathsFromSupportLayer(const SupportLayer *support_layer);
ObjectExtrusions getAllLayersExtrusionPathsFromObject(const PrintObject *object);
// One list of paths per tower layer.
std::vector<ExtrusionPaths> getFakeExtrusionPathsFromWipeTower(const FakeWipeTower &tower);

class ConflictChecker
{
public:
    // The lowest height at which two sources cross; none when nothing crosses.
    static std::optional<ConflictResult> find_inter_of_lines_in_diff_objs(std::vector<PrintObject *> objects,
                                                                          const FakeWipeTower *wipe_tower);
    static std::optional<ConflictComputeResult> find_inter_of_lines(const LinesWithID &lines);
    static std::optional<ConflictComputeResult> line_intersect(const LineWithID &l1, const LineWithID &l2);
};

} // namespace Kerfa
