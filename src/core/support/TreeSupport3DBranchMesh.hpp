#pragma once
// Organic branches as meshes: every branch of a tree becomes a closed tube
// (circles through its element positions, hemispherical caps at both ends),
// is sliced at the middle of every layer it spans, cut away from the object
// and clipped to the bed; the trees' slices then become bottom-contact and
// base support layers. Mesh vertices are in mm, element positions and
// polygons scaled.

#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/support/SupportGeneratorLayer.hpp"
#include "core/support/TreeSupport3DElements.hpp"
#include "core/support/TreeSupport3DSettings.hpp"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Kerfa {

struct MeshSlicingParams;
struct SlicingParameters;

namespace TreeSupport3D {

class TreeModelVolumes;

// A path of elements from the lowest upwards, each the parent of the one before.
struct Branch
{
    std::vector<SupportElement *> path;
    bool starts_at_root { false }; // the path starts at the tree's root element
    bool ends_at_tip { false };    // the last element has no parents
};

// Support area of one layer.
struct Slice
{
    Polygons polygons;
    Polygons bottom_contacts; // rests on the object
    // Contributions merged into the lists; below 2 they need no union.
    size_t branch_count { 0 };
};

struct Tree
{
    std::vector<Branch> branches;
    std::vector<Slice>  slices; // slices[i] is layer first_layer_index + i
    int32_t first_layer_index { -1 }; // -1 while empty
};

// Appends a circle of `radius` (mm) around `center` in the plane of `normal`,
// with chords at most `eps` inside the circle; returns the [first, end) range
// of the new vertices.
std::pair<int, int> discretize_circle(const Vec3f &center, const Vec3f &normal, float eps, float radius,
                                      std::vector<stl_vertex> &vertices);

// One triangle per edge of the closed ring [ibegin, iend) to vertex `ifan`;
// `flip` reverses their orientation.
template<bool flip>
void triangulate_fan(indexed_triangle_set &its, int ifan, int ibegin, int iend);

// Closes the band between two closed rings, one triangle per vertex of each.
void triangulate_strip(indexed_triangle_set &its, int ibegin1, int iend1, int ibegin2, int iend2);

// Print z (mm) of support layer `layer_idx`.
double layer_z(const SlicingParameters &slicing_params, const TreeSupportSettings &config, int32_t layer_idx);

// The closed tube of one branch, written into `mesh` (cleared first); returns
// the heights (mm) of its bottom and top poles. A path of fewer than two
// elements gives an empty mesh and heights 0.
std::pair<float, float> extrude_branch(const std::vector<SupportElement *> &path, const TreeSupportSettings &config,
                                       const SlicingParameters &slicing_params, indexed_triangle_set &mesh);

// Meshes, slices and clips every branch of every tree, filling the trees'
// slices. Runs in parallel over the trees; each task writes only its tree.
void slice_tree_branches(std::vector<Tree> &trees, const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                         const SlicingParameters &slicing_params, const MeshSlicingParams &mesh_slicing_params,
                         const std::function<void()> &throw_on_cancel);

// Unions the layers of each tree fed by two or more branches.
void union_tree_slices(std::vector<Tree> &trees, const std::function<void()> &throw_on_cancel);

// Turns the merged slices (index = layer) into bottom-contact and base layers
// allocated from `storage`, written to slot i of `bottom_contacts` and
// `intermediate_layers` (both sized by the caller). `top_contacts` is empty
// or has a slot, possibly null, for every layer processed.
void slices_to_support_layers(const SlicingParameters &slicing_params, const TreeSupportSettings &config,
                              std::vector<Slice> &slices, size_t num_layers,
                              const SupportGeneratorLayersPtr &top_contacts, SupportGeneratorLayersPtr &bottom_contacts,
                              SupportGeneratorLayersPtr &intermediate_layers, SupportGeneratorLayerStorage &storage,
                              const std::function<void()> &throw_on_cancel);

// The slicing set-up shared by every branch: every loop counter-clockwise.
MeshSlicingParams branch_mesh_slicing_params();

} // namespace TreeSupport3D
} // namespace Kerfa
