#pragma once
// Marks the faces of a group of meshes that can be seen from outside the
// group along the coordinate axes, as exterior faces (FaceProperty type 3) in
// each mesh's own per-face property list. The object split runs it over the
// pieces it is about to turn into objects, so the marks travel with them.

#include "core/geometry/primitives/Point.hpp"

#include <vector>

namespace Kerfa {

class TriangleMesh;

class FaceDetector
{
public:
    // Property type of a face that a ray from outside the group reaches first.
    static constexpr int EXTERIOR_FACE = 3;

    // The lists are the caller's and must outlive the detector; each mesh is
    // placed in the common frame by the transformation at its index.
    FaceDetector(std::vector<TriangleMesh> &meshes, const std::vector<Transform3d> &transforms,
                 double sample_interval)
        : m_meshes(meshes), m_transforms(transforms), m_sample_interval(sample_interval)
    {}

    // Casts rays parallel to the three axes, from both sides, on a grid of the
    // sample interval (mm) over the group's box grown by 2 mm, and marks every
    // face hit first. Marks are only added; a mesh whose property list is not
    // one entry per face gets a fresh default list before its first mark.
    // Geometry is left alone. Results do not depend on the thread count.
    // Throws InvalidArgument when a mesh has no transformation or the interval
    // is not a positive number.
    void detect_exterior_face();

    std::vector<TriangleMesh> &m_meshes;
    const std::vector<Transform3d> &m_transforms;
    double m_sample_interval;
};

} // namespace Kerfa
