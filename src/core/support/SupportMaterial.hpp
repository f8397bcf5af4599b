#pragma once
// Normal (grid) support of one print object. The generator runs its stages in
// a fixed order: overhang detection and top contacts, bottom contacts with
// the per-layer support areas projected down on the support grid,
// intermediate layers, base layers, and trimming by the object and by the
// bottom contacts. Every intermediate layer lives in one storage per run;
// stages exchange lists of pointers into it, sorted by height.
//
// Geometry is scaled, heights in mm. Stages run on the slicing thread and
// spread their per-layer work over the parallel pool; results do not depend
// on the number of threads.

#include "core/config/PrintConfig.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/print/Slicing.hpp"
#include "core/support/SupportGeneratorLayer.hpp"
#include "core/support/SupportGridPattern.hpp"
#include "core/support/SupportParameters.hpp"

#include <utility>
#include <vector>

namespace Kerfa {

class ExtrusionLoop;
class Layer;
class PrintObject;
enum class SurfaceType : int32_t;

// z tolerance of support generation: two heights closer than this are one.
inline constexpr double SUPPORT_EPSILON = 1e-4;

// Enforcer and blocker areas per object layer, and the build-plate coverage.
struct SupportAnnotations
{
    SupportAnnotations(const PrintObject &object, const std::vector<Polygons> &buildplate_covered);

    std::vector<Polygons> enforcers_layers; // one per object layer, or empty
    std::vector<Polygons> blockers_layers;  // grown by 0.1 mm; one per layer, or empty
    const std::vector<Polygons> &buildplate_covered;
};

// The support areas of one run, before interfaces, raft and toolpaths.
struct SupportAreas
{
    SupportGeneratorLayersPtr top_contacts;
    SupportGeneratorLayersPtr bottom_contacts;
    SupportGeneratorLayersPtr intermediate_layers; // base layers once generated
    std::vector<Polygons>     layer_support_areas; // one per object layer
};

class PrintObjectSupportMaterial
{
public:
    PrintObjectSupportMaterial(const PrintObject *object, const SlicingParameters &slicing_params);

    const SupportParameters &support_parameters() const { return m_support_parameters; }

    // The whole run: support areas, interfaces, raft, the object's support
    // layers and their extrusions. Returns early, without support layers,
    // when nothing needs support or the print was cancelled.
    void generate(PrintObject &object);

    // The stages up to and including the trimming of top contacts by bottom
    // contacts, into `storage`. Returns with empty lists when nothing needs
    // support or the print was cancelled.
    SupportAreas generate_support_areas(PrintObject &object, SupportGeneratorLayerStorage &storage) const;

    // One Polygons per object layer (the union of all lower layers grown by
    // 0.01 mm) with support on the build plate only, else empty.
    std::vector<Polygons> buildplate_covered(const PrintObject &object) const;

    // Overhang detection and top contacts, sorted by print_z. Clears the
    // layers' sharp tails and cantilevers first, so a rerun yields the same.
    SupportGeneratorLayersPtr top_contact_layers(PrintObject &object, const std::vector<Polygons> &buildplate_covered,
                                                 SupportGeneratorLayerStorage &layer_storage) const;
    // The same with annotations built by the caller.
    SupportGeneratorLayersPtr top_contact_layers(PrintObject &object, const SupportAnnotations &annotations,
                                                 SupportGeneratorLayerStorage &layer_storage) const;
    // The per-layer overhangs (one entry per object layer; entries outside
    // the examined range stay empty) and the layer annotations. Empty when the
    // print was cancelled.
    std::vector<ExPolygons> detect_overhangs(PrintObject &object, const SupportAnnotations &annotations) const;

    SupportGeneratorLayersPtr bottom_contact_layers_and_layer_support_areas(const PrintObject &object,
                                                                            const SupportGeneratorLayersPtr &top_contacts,
                                                                            std::vector<Polygons> &buildplate_covered,
                                                                            SupportGeneratorLayerStorage &layer_storage,
                                                                            std::vector<Polygons> &layer_support_areas) const;

    SupportGeneratorLayersPtr raft_and_intermediate_support_layers(const PrintObject &object,
                                                                   const SupportGeneratorLayersPtr &bottom_contacts,
                                                                   const SupportGeneratorLayersPtr &top_contacts,
                                                                   SupportGeneratorLayerStorage &layer_storage) const;
    void generate_base_layers(const PrintObject &object, const SupportGeneratorLayersPtr &bottom_contacts,
                              const SupportGeneratorLayersPtr &top_contacts, SupportGeneratorLayersPtr &intermediate_layers,
                              const std::vector<Polygons> &layer_support_areas) const;
    // gap_extra_below: the top z gap (support under the object); gap_extra_above:
    // the bottom z gap (support over the object); gap_xy in mm.
    void trim_support_layers_by_object(const PrintObject &object, SupportGeneratorLayersPtr &support_layers,
                                       double gap_extra_below, double gap_extra_above, double gap_xy) const;
    void trim_top_contacts_by_bottom_contacts(const PrintObject &object, const SupportGeneratorLayersPtr &bottom_contacts,
                                              SupportGeneratorLayersPtr &top_contacts) const;

    SupportGridParams grid_params() const;

    // Sorts by print_z and merges contacts closer than min_support_layer_height.
    static void merge_contact_layers(const SlicingParameters &slicing_params, double min_support_layer_height,
                                     SupportGeneratorLayersPtr &layers);
    // The object layer whose top is the best match for a support surface one
    // gap below (`top`) or above `layer`.
    static const Layer *sync_gap_with_object_layer(const Layer &layer, double gap, bool top);

private:
    const PrintObject       *m_print_object;
    const PrintConfig       *m_print_cfg;
    const PrintObjectConfig *m_object_cfg;
    SlicingParameters        m_slicing_parameters;
    SupportParameters        m_support_parameters;
};

// The slices of every region of `layer` of type `type` (contours and holes).
Polygons collect_region_slices_by_type(const Layer &layer, SurfaceType type);

// (support area of the layer, projection for the layer below). `trimming`,
// when given, is taken over and left empty.
std::pair<Polygons, Polygons> project_support_to_grid(const Layer &layer, const SupportGridParams &grid_params,
                                                      const Polygons &overhangs, Polygons *trimming);

namespace SupportMaterialInternal {
// Rings around the overhang-wall paths of `loop`, grown by `expansion`
// (scaled) plus half the path width, appended to `out`.
void collect_bridging_perimeter_areas(const ExtrusionLoop &loop, float expansion, Polygons &out);
} // namespace SupportMaterialInternal

} // namespace Kerfa
