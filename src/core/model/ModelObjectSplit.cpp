// Splitting objects and volumes into their pieces, merging them back, and the
// cached piece and symmetry queries of volumes.

#include <algorithm>
#include <limits>
#include <set>

#include <boost/log/trivial.hpp>

#include "core/Exception.hpp"
#include "core/model/ModelSplit.hpp"

namespace Kerfa {

// ---- object split -----------------------------------------------------------------------

void split(ModelObject &object, std::vector<ModelObject *> *new_objects, const ExteriorFaceMarker &mark_exterior)
{
    const auto &volumes = object.volumes;
    Model *model = object.get_model();
    if (model == nullptr)
        throw InvalidArgument("ModelObject::split: object \"" + object.name + "\" belongs to no model");
    if (new_objects == nullptr)
        throw InvalidArgument("ModelObject::split: no list for the new objects");

    // Pieces first, objects after: a throwing split adds nothing to the model.
    std::vector<TriangleMesh> meshes;
    meshes.reserve(volumes.size() * 5);
    std::vector<Transform3d> trafos;
    trafos.reserve(volumes.size() * 5);
    std::vector<std::pair<size_t, size_t>> entries;
    for (size_t i = 0; i < volumes.size(); ++i) {
        const ModelVolume &volume = *volumes[i];
        if (!volume.is_model_part())
            continue;
        if (volumes.size() == 1) {
            size_t kept = 0;
            for (TriangleMesh &piece : volume.mesh().split())
                if (piece.facets_count() >= 3) {
                    meshes.emplace_back(std::move(piece));
                    trafos.emplace_back(volume.get_matrix());
                    ++kept;
                }
            entries.emplace_back(i, kept);
        } else {
            if (volume.mesh().facets_count() < 3)
                continue;
            meshes.emplace_back(volume.mesh());
            trafos.emplace_back(volume.get_matrix());
            entries.emplace_back(i, 1);
        }
    }

    if (!meshes.empty()) {
        if (mark_exterior)
            mark_exterior(meshes, trafos, 1.0);
        else
            BOOST_LOG_TRIVIAL(warning) << "Split of \"" << object.name
                                       << "\": exterior faces of the pieces are not marked (no exterior-face "
                                          "detector given)";
    }

    size_t next_mesh = 0;
    for (const auto &[volume_idx, count] : entries) {
        const ModelVolume &src = *volumes[volume_idx];
        int counter = 1;
        for (size_t j = 0; j < count; ++j) {
            TriangleMesh &mesh = meshes[next_mesh++];
            if (mesh.facets_count() < 3)
                continue;
            ModelObject *piece = model->add_object();
            piece->name = count == 1 ? src.name : object.name + "_" + std::to_string(counter++);
            piece->config.assign_config(object.config);
            piece->config.apply_only(src.config.get(), src.config.keys(), true);
            piece->config.touch();
            for (const auto &instance : object.instances)
                piece->add_instance(*instance);

            ModelVolume *volume = piece->add_volume(src, std::move(mesh));
            if (volumes.size() > 1) {
                volume->color_facets = src.color_facets;
                // Same painting and timestamp, an id of its own.
                volume->color_facets.assign_new_unique_ids_recursive();
            }
            volume->config.reset();

            // The volume's offset moves into the instances, so the piece stays
            // where it was and its object is centred on it.
            const Vec3d offset = volume->get_offset();
            for (auto &instance : piece->instances) {
                const Transform3d n = instance->get_matrix_no_offset();
                instance->set_offset(instance->get_offset() + n * offset);
                Transform3d t = Transform3d::Identity();
                t.linear() = n.linear();
                t.translation() = -offset;
                instance->assemble_transformation = Geometry::Transformation(
                    instance->assemble_transformation.get_matrix() * t.inverse() * n.inverse());
                instance->assemble_initialized = true;
                instance->offset_to_assembly = offset;
            }
            volume->set_offset(Vec3d::Zero());
            volume->source = ModelVolume::Source();
            piece->invalidate_boxes();
            new_objects->push_back(piece);
        }
    }
}

// ---- volume split -----------------------------------------------------------------------

size_t split(ModelVolume &volume, unsigned int /*max_extruders*/)
{
    std::vector<TriangleMesh> pieces = volume.mesh().split();
    if (pieces.size() < 2)
        return 1;
    ModelObject *object = volume.get_object();
    if (object == nullptr)
        throw InvalidArgument("ModelVolume::split: volume \"" + volume.name + "\" belongs to no object");
    auto &volumes = object->volumes;
    size_t idx = 0;
    while (idx < volumes.size() && volumes[idx].get() != &volume)
        ++idx;
    if (idx == volumes.size())
        throw InvalidArgument("ModelVolume::split: volume \"" + volume.name + "\" is not in its object");

    const std::string base_name = volume.name;
    const Vec3d offset = volume.get_offset();
    const int extruder = volume.extruder_id();

    ptrdiff_t n = 0;
    bool first = true;
    for (TriangleMesh &piece : pieces) {
        if (piece.empty())
            continue;
        ModelVolume *part = nullptr;
        if (first) {
            volume.set_mesh(std::move(piece));
            volume.assign_new_unique_ids_recursive();
            volume.source = ModelVolume::Source();
            volume.support_facets.reset();
            volume.seam_facets.reset();
            volume.color_facets.reset();
            volume.fourth_facets.reset();
            volume.set_offset(Vec3d::Zero());
            volume.center_geometry_after_creation(true);
            part = &volume;
            first = false;
        } else {
            // Added (and centred) at the end, then moved behind the previous piece.
            part = object->add_volume(volume, std::move(piece));
            ++idx;
            std::rotate(volumes.begin() + ptrdiff_t(idx), volumes.end() - 1, volumes.end());
            part->set_offset(part->source.mesh_offset);
        }
        part->set_offset(part->get_offset() + offset);
        ++n;
        part->name = base_name + "_" + std::to_string(n);
        part->config.set("extruder", extruder);
        part->splittable_state = 0;
    }

    // Pieces too small for a hull cannot be printed; `volume` may go with them.
    for (size_t i = 0; i < volumes.size();) {
        const TriangleMesh &hull = volumes[i]->get_convex_hull();
        if (hull.its.vertices.empty() || hull.its.indices.empty()) {
            object->delete_volume(i);
            --n;
        } else {
            ++i;
        }
    }
    object->invalidate_boxes();
    return size_t(std::max<ptrdiff_t>(n, 0));
}

// ---- merging ----------------------------------------------------------------------------

void merge(ModelObject &object)
{
    if (object.volumes.size() == 1)
        return;
    TriangleMesh mesh;
    for (const auto &v : object.volumes)
        if (!v->mesh().empty())
            mesh.merge(v->mesh());
    object.clear_volumes();
    object.invalidate_boxes();
    object.add_volume(mesh);
}

std::vector<std::unique_ptr<ModelObject>> merge_volumes(ModelObject &object, std::vector<int> &vol_indices)
{
    std::vector<std::unique_ptr<ModelObject>> result;
    const auto &volumes = object.volumes;
    if (volumes.size() == 1)
        return result;
    for (int idx : vol_indices)
        if (idx < 0 || size_t(idx) >= volumes.size())
            throw InvalidArgument("ModelObject::merge_volumes: object \"" + object.name + "\" has no volume " +
                                  std::to_string(idx));

    std::unique_ptr<ModelObject> copy = ModelObject::new_clone(object);
    copy->set_model(nullptr);
    copy->brim_points.clear();
    copy->clear_volumes();
    copy->invalidate_boxes();
    copy->input_file.clear();

    TriangleMesh merged;
    for (int idx : vol_indices) {
        ModelVolume &volume = *volumes[size_t(idx)];
        if (volume.mesh().empty())
            continue;
        TriangleMesh mesh(volume.mesh());
        mesh.transform(volume.get_matrix(), true);
        volume.reset_mesh();
        merged.merge(mesh);
    }
    ModelVolume *merged_volume = copy->add_volume(merged);

    const std::set<int> listed(vol_indices.begin(), vol_indices.end());
    for (size_t k = 0; k < volumes.size(); ++k) {
        if (listed.count(int(k)) == 0) {
            copy->add_volume(*volumes[k], ModelVolumeType::Invalid);
        } else {
            merged_volume->name = volumes[k]->name + "_merged";
            merged_volume->config.assign_config(volumes[k]->config);
        }
    }
    copy->invalidate_boxes();
    result.emplace_back(std::move(copy));
    return result;
}

// ---- cached queries ----------------------------------------------------------------------

bool is_splittable(ModelVolume &volume)
{
    if (volume.splittable_state == -1)
        volume.splittable_state = its_is_splittable(volume.mesh().its) ? 1 : 0;
    return volume.splittable_state == 1;
}

void check_symmetry(ModelVolume &volume)
{
    if (volume.symmetry_state != -1)
        return;
    volume.symmetry_state = 0;
    volume.symmetry_axes.clear();
    if (!volume.mesh_ptr() || volume.mesh().facets_count() < 3)
        return;

    const std::vector<stl_vertex> &vertices = volume.mesh().its.vertices;
    const BoundingBoxf3 box = volume.mesh().bounding_box();
    const Vec3d centre = box.center();
    const Vec3d size = box.size();
    const double tolerance = std::max(1e-4 * size.maxCoeff(), 1e-6);
    const size_t samples = std::min<size_t>(vertices.size(), 1000);

    for (int axis = 0; axis < 3; ++axis) {
        bool symmetric = true;
        for (size_t i = 0; i < samples && symmetric; ++i) {
            Vec3d p = vertices[i].cast<double>();
            p[axis] = 2. * centre[axis] - p[axis];
            // Any vertex within the tolerance settles the sample.
            symmetric = std::any_of(vertices.begin(), vertices.end(),
                                    [&](const stl_vertex &q) { return (q.cast<double>() - p).norm() <= tolerance; });
        }
        if (symmetric) {
            volume.symmetry_axes.push_back(axis);
            volume.symmetry_state = 1;
        }
    }
}

bool is_symmetric(ModelVolume &volume)
{
    if (volume.symmetry_state == -1)
        check_symmetry(volume);
    return volume.symmetry_state == 1;
}

const std::vector<int> &get_symmetry_axes(ModelVolume &volume)
{
    if (volume.symmetry_state == -1)
        check_symmetry(volume);
    return volume.symmetry_axes;
}

} // namespace Kerfa
