#pragma once
// The support stages shared by normal and tree supports: interface and
// base-interface layers, the raft, the object's support layers at their print
// heights, and the extrusions of every support layer. Geometry scaled,
// heights in mm.

#include "core/fill/FillBase.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/Flow.hpp"
#include "core/print/Slicing.hpp"
#include "core/support/SupportGeneratorLayer.hpp"
#include "core/support/SupportParameters.hpp"

#include <memory>
#include <utility>
#include <vector>

namespace Kerfa {

class PrintObject;
class PrintObjectConfig;
class SupportLayer;

// (interface layers, base-interface layers), each sorted by print_z.
// Cuts the projected contact areas out of the intermediate layers.
std::pair<SupportGeneratorLayersPtr, SupportGeneratorLayersPtr> generate_interface_layers(
    const PrintObjectConfig &config, const SupportParameters &support_params, const SupportGeneratorLayersPtr &bottom_contacts,
    const SupportGeneratorLayersPtr &top_contacts, SupportGeneratorLayersPtr &top_interface_layers,
    SupportGeneratorLayersPtr &top_base_interface_layers, SupportGeneratorLayersPtr &intermediate_layers,
    SupportGeneratorLayerStorage &layer_storage);

// The raft layers below the raft contact layer, bottom to top; without a raft
// prepares the first support layer to stand on the bed instead.
SupportGeneratorLayersPtr generate_raft_base(const PrintObject &object, const SupportParameters &support_params,
                                             const SlicingParameters &slicing_params, const SupportGeneratorLayersPtr &top_contacts,
                                             const SupportGeneratorLayersPtr &interface_layers,
                                             const SupportGeneratorLayersPtr &base_interface_layers,
                                             const SupportGeneratorLayersPtr &base_layers, SupportGeneratorLayerStorage &layer_storage);

// Appends one support layer per distinct print height to `object`; returns
// all generator layers sorted, with their print_z set to the common height.
SupportGeneratorLayersPtr generate_support_layers(PrintObject &object, const SupportGeneratorLayersPtr &raft_layers,
                                                  const SupportGeneratorLayersPtr &bottom_contacts,
                                                  const SupportGeneratorLayersPtr &top_contacts,
                                                  const SupportGeneratorLayersPtr &intermediate_layers,
                                                  const SupportGeneratorLayersPtr &interface_layers,
                                                  const SupportGeneratorLayersPtr &base_interface_layers);

// Fills every support layer with its raft, contact, interface and base extrusions.
void generate_support_toolpaths(std::vector<SupportLayer *> &support_layers, const PrintObjectConfig &config,
                                const SupportParameters &support_params, const SlicingParameters &slicing_params,
                                const SupportGeneratorLayersPtr &raft_layers, const SupportGeneratorLayersPtr &bottom_contacts,
                                const SupportGeneratorLayersPtr &top_contacts, const SupportGeneratorLayersPtr &intermediate_layers,
                                const SupportGeneratorLayersPtr &interface_layers,
                                const SupportGeneratorLayersPtr &base_interface_layers);

// One generator layer and the extrusions made for it at one support layer.
struct SupportGeneratorLayerExtruded
{
    SupportGeneratorLayerExtruded() = default;
    SupportGeneratorLayerExtruded(const SupportGeneratorLayerExtruded &) = delete;
    SupportGeneratorLayerExtruded &operator=(const SupportGeneratorLayerExtruded &) = delete;
    SupportGeneratorLayerExtruded(SupportGeneratorLayerExtruded &&other) noexcept { *this = std::move(other); }
    SupportGeneratorLayerExtruded &operator=(SupportGeneratorLayerExtruded &&other) noexcept;
    ~SupportGeneratorLayerExtruded();

    bool empty() const { return layer == nullptr || layer->polygons.empty(); }
    const Polygons &polygons_to_extrude() const { return m_polygons_to_extrude ? *m_polygons_to_extrude : layer->polygons; }
    void set_polygons_to_extrude(Polygons &&polygons);
    bool could_merge(const SupportGeneratorLayerExtruded &other) const;
    // Only where could_merge() holds; `other` is left empty.
    void merge(SupportGeneratorLayerExtruded &&other);

    SupportGeneratorLayer *layer { nullptr };
    ExtrusionEntitiesPtr   extrusions; // owned until handed to the support layer

private:
    std::unique_ptr<Polygons> m_polygons_to_extrude;
};

// Loops along the outline of top contact areas where it lies under the
// overhang, broken by small hexagonal gaps at regular distances, printed
// before the rest of the contact area is filled.
class LoopInterfaceProcessor
{
public:
    // `circle_radius` in scaled units: the radius of the gaps.
    explicit LoopInterfaceProcessor(double circle_radius);

    // Appends the loops to the slot's extrusions, leaves the rest of the
    // area as its polygons to extrude and moves the layer's overhang
    // polygons out. Nothing happens with no loops asked or an empty slot.
    void generate(SupportGeneratorLayerExtruded &top_contact_layer, const Flow &interface_flow) const;

    int     n_contact_loops = 0; // 0: off
    double  circle_radius;
    double  circle_distance;     // least distance between gap centres
    Polygon circle;              // the gap around the origin
};

// Support areas drawn as anchored walls along every ring of every island;
// islands larger than the parameters' double-wall threshold get a second,
// inner wall, grouped with the outer one in an unsorted collection.
void tree_supports_generate_paths(ExtrusionEntitiesPtr &dst, const Polygons &polygons, const Flow &flow,
                                  const SupportParameters &support_params);

// The flow with another layer height, spacing recomputed.
Flow flow_with_height(const Flow &flow, double height);

// One reversible support path per fill polyline; a failing fill leaves its
// region empty.
void fill_expolygons_generate_paths(ExtrusionEntitiesPtr &dst, ExPolygons &&expolygons, Fill *filler,
                                    const FillParams &fill_params, ExtrusionRole role, const Flow &flow);
// Tidies `polygons` and fills them, each island optionally inside a sheath.
void fill_expolygons_with_sheath_generate_paths(ExtrusionEntitiesPtr &dst, const Polygons &polygons, Fill *filler,
                                                float density, ExtrusionRole role, const Flow &flow,
                                                const SupportParameters &support_params, bool with_sheath, bool no_sort);
// The contour and holes as closed rings running one way, shortened at the end.
Polylines draw_perimeters(const ExPolygon &expolygon, double clip_length);

// Extrusions of a layer rewritten so that the parts over thinner overlapping
// contact layers are printed with the remaining height. Lists holding other
// than plain paths are left as they are.
void modulate_extrusion_by_overlapping_layers(ExtrusionEntitiesPtr &extrusions, const SupportGeneratorLayer &this_layer,
                                              const SupportGeneratorLayersPtr &overlapping_layers);

} // namespace Kerfa
