#include "ModelInstance.hpp"

#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ModelObject.hpp"

namespace Kerfa {

ModelInstance::ModelInstance(ModelObject *object, const ModelInstance &other)
    : ObjectBase()
    , assemble_transformation(other.assemble_transformation)
    , offset_to_assembly(other.offset_to_assembly)
    , printable(other.printable)
    , m_transformation(other.m_transformation)
    , m_object(object)
{
}

bool ModelInstance::is_printable() const
{
    return m_object != nullptr && m_object->printable && printable &&
           print_volume_state == ModelInstanceEPrintVolumeState::Inside;
}

void ModelInstance::transform_mesh(TriangleMesh *mesh, bool dont_translate) const
{
    mesh->transform(dont_translate ? get_matrix_no_offset() : get_matrix(), false);
}

BoundingBoxf3 ModelInstance::transform_bounding_box(const BoundingBoxf3 &bbox, bool dont_translate) const
{
    return bbox.transformed(dont_translate ? get_matrix_no_offset() : get_matrix());
}

} // namespace Kerfa
