// Object-wide data of the adaptive cubic, support cubic and lightning infill
// patterns: the two octrees and the lightning tree generator.

#include <algorithm>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/Exception.hpp"
#include "core/fill/FillAdaptive.hpp"
#include "core/fill/FillLightning.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/mesh/Tesselate.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintObjectInfillData.hpp"
#include "core/print/PrintRegion.hpp"

namespace Kerfa {

std::pair<FillAdaptive::OctreePtr, FillAdaptive::OctreePtr>
prepare_adaptive_infill_data(const PrintObject &object,
                             const std::vector<std::pair<const Surface *, float>> &surfaces_w_bottom_z)
{
    std::pair<FillAdaptive::OctreePtr, FillAdaptive::OctreePtr> result;
    const auto [adaptive_spacing, support_spacing] = FillAdaptive::adaptive_fill_line_spacing(object);
    if ((adaptive_spacing == 0. && support_spacing == 0.) || object.layers().empty() ||
        object.model_object() == nullptr)
        return result;

    indexed_triangle_set mesh = object.model_object()->raw_indexed_triangle_set();
    const Eigen::Matrix3d rotation = FillAdaptive::transform_to_octree().toRotationMatrix();
    Transform3d trafo = object.trafo();
    trafo.translation().x() -= double(object.center_offset().x()) * SCALING_FACTOR;
    trafo.translation().y() -= double(object.center_offset().y()) * SCALING_FACTOR;
    const Eigen::Matrix3d linear = rotation * trafo.linear();
    const Vec3d translation = rotation * Vec3d(trafo.translation());
    for (stl_vertex &v : mesh.vertices)
        v = (linear * v.cast<double>() + translation).cast<float>();
    if (linear.determinant() < 0.)
        for (stl_triangle_vertex_indices &face : mesh.indices)
            std::swap(face[0], face[1]);

    const Print *print = object.print();
    std::vector<std::vector<Vec3d>> overhangs(std::max<size_t>(1, surfaces_w_bottom_z.size()));
    if (!surfaces_w_bottom_z.empty())
        tbb::parallel_for(tbb::blocked_range<size_t>(0, surfaces_w_bottom_z.size(), 1),
                          [&](const tbb::blocked_range<size_t> &range) {
                              for (size_t i = range.begin(); i < range.end(); ++i) {
                                  print->throw_if_canceled();
                                  const auto &[surface, bottom_z] = surfaces_w_bottom_z[i];
                                  std::vector<Vec3d> triangles =
                                      triangulate_expolygon_3d(surface->expolygon, double(bottom_z));
                                  for (Vec3d &p : triangles)
                                      p = rotation * p;
                                  overhangs[i] = std::move(triangles);
                              }
                          });
    for (size_t i = 1; i < overhangs.size(); ++i)
        overhangs.front().insert(overhangs.front().end(), overhangs[i].begin(), overhangs[i].end());

    if (adaptive_spacing != 0.)
        result.first = FillAdaptive::build_octree(mesh, overhangs.front(), adaptive_spacing, false);
    if (support_spacing != 0.)
        result.second = FillAdaptive::build_octree(mesh, overhangs.front(), support_spacing, true);
    return result;
}

FillLightning::GeneratorPtr prepare_lightning_infill_data(const PrintObject &object)
{
    for (const PrintRegion *region : object.all_regions())
        if (region->config().sparse_infill_density.value > 0 &&
            region->config().sparse_infill_pattern.value == ipLightning) {
            const Print *print = object.print();
            return FillLightning::build_generator(object, [print]() { print->throw_if_canceled(); });
        }
    return nullptr;
}

} // namespace Kerfa
