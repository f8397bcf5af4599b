// Object-wide data of the adaptive cubic, support cubic and lightning infill
// patterns: the two octrees and the lightning tree generator.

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
#include "core/print/PrintRegion.hpp"

namespace Kerfa {

namespace {

void delete_octree(FillAdaptive::Octree *octree) { FillAdaptive::OctreeDeleter {}(octree); }
void delete_generator(FillLightning::Generator *generator) { FillLightning::GeneratorDeleter {}(generator); }

} // namespace

std::pair<PrintObject::OwnedByDeleter<FillAdaptive::Octree>, PrintObject::OwnedByDeleter<FillAdaptive::Octree>>
PrintObject::prepare_adaptive_infill_data(const std::vector<std::pair<const Surface *, float>> &surfaces_w_bottom_z) const
{
    using OctreeOwned = OwnedByDeleter<FillAdaptive::Octree>;
    std::pair<OctreeOwned, OctreeOwned> result { OctreeOwned(nullptr, &delete_octree),
                                                 OctreeOwned(nullptr, &delete_octree) };
    const auto [adaptive_spacing, support_spacing] = FillAdaptive::adaptive_fill_line_spacing(*this);
    if ((adaptive_spacing == 0. && support_spacing == 0.) || m_layers.empty() || m_model_object == nullptr)
        return result;

    indexed_triangle_set mesh = m_model_object->raw_indexed_triangle_set();
    const Eigen::Matrix3d rotation = FillAdaptive::transform_to_octree().toRotationMatrix();
    Transform3d trafo = m_trafo;
    trafo.translation().x() -= double(m_center_offset.x()) * SCALING_FACTOR;
    trafo.translation().y() -= double(m_center_offset.y()) * SCALING_FACTOR;
    const Eigen::Matrix3d linear = rotation * trafo.linear();
    const Vec3d translation = rotation * Vec3d(trafo.translation());
    for (stl_vertex &v : mesh.vertices)
        v = (linear * v.cast<double>() + translation).cast<float>();
    if (linear.determinant() < 0.)
        for (stl_triangle_vertex_indices &face : mesh.indices)
            std::swap(face[0], face[1]);

    std::vector<std::vector<Vec3d>> overhangs(std::max<size_t>(1, surfaces_w_bottom_z.size()));
    if (!surfaces_w_bottom_z.empty())
        tbb::parallel_for(tbb::blocked_range<size_t>(0, surfaces_w_bottom_z.size(), 1),
                          [&](const tbb::blocked_range<size_t> &range) {
                              for (size_t i = range.begin(); i < range.end(); ++i) {
                                  m_print->throw_if_canceled();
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
        result.first = OctreeOwned(
            FillAdaptive::build_octree(mesh, overhangs.front(), adaptive_spacing, false).release(), &delete_octree);
    if (support_spacing != 0.)
        result.second = OctreeOwned(
            FillAdaptive::build_octree(mesh, overhangs.front(), support_spacing, true).release(), &delete_octree);
    return result;
}

PrintObject::OwnedByDeleter<FillLightning::Generator> PrintObject::prepare_lightning_infill_data()
{
    for (const PrintRegion *region : m_all_regions)
        if (region->config().sparse_infill_density.value > 0 &&
            region->config().sparse_infill_pattern.value == ipLightning) {
            const Print *print = m_print;
            return OwnedByDeleter<FillLightning::Generator>(
                FillLightning::build_generator(*this, [print]() { print->throw_if_canceled(); }).release(),
                &delete_generator);
        }
    return OwnedByDeleter<FillLightning::Generator>(nullptr, &delete_generator);
}

} // namespace Kerfa
