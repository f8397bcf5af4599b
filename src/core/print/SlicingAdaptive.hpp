#pragma once
// Layer heights chosen from the slope of an object's surface: thick where the
// surface is steep, thin where it is nearly flat, so stair-stepping stays
// small. Heights in millimetres measured from the object's bottom.
// One instance per profile, used on one thread.

#include "core/print/Slicing.hpp"

#include <vector>

namespace Kerfa {

class ModelObject;

class SlicingAdaptive
{
public:
    struct FaceZ
    {
        float z_low;
        float z_high;
        float normal_cos; // |n.z|: 1 horizontal, 0 vertical
        float normal_sin; // 0 horizontal, 1 vertical
    };

    void set_slicing_parameters(const SlicingParameters &params) { m_slicing_params = params; }
    // Snapshot of the object's model parts placed by its first instance.
    void prepare(const ModelObject &object);
    // Faces given directly, already placed; sorted here.
    void prepare(std::vector<FaceZ> faces);
    void clear() { m_faces.clear(); }

    // Height of the layer starting at print_z for quality 0 (finest) .. 1
    // (coarsest). `current_facet` only moves forward; start it at 0.
    float next_layer_height(float print_z, float quality_factor, size_t &current_facet) const;
    // Distance from z up to the next exactly horizontal face, capped by the
    // maximum layer height and the object's top.
    float horizontal_facet_distance(float z) const;

    const std::vector<FaceZ> &faces() const { return m_faces; }

private:
    SlicingParameters  m_slicing_params;
    std::vector<FaceZ> m_faces;
};

} // namespace Kerfa
