#include "ModelObject.hpp"

#include <boost/log/trivial.hpp>

#include "core/mesh/MeshBoolean.hpp"

namespace Kerfa {

bool ModelObject::make_boolean(const ModelObject *cut_object, const std::string &boolean_opts)
{
    if (volumes.size() != 1 || cut_object == nullptr)
        return false;
    // Both meshes in this object's frame, so the results sit where the part
    // was under every instance.
    TriangleMesh own = raw_mesh();
    TriangleMesh other = cut_object->mesh();
    if (!instances.empty())
        other.transform(instances.front()->get_matrix().inverse(), false);
    std::vector<TriangleMesh> results;
    std::string error;
    if (!MeshBoolean::make_boolean(own, other, results, boolean_opts, &error)) {
        BOOST_LOG_TRIVIAL(error) << "Boolean of object " << name << " failed: " << error;
        return false;
    }
    // An empty result would leave the object without parts: keep it as it is.
    if (results.empty())
        return false;
    clear_volumes();
    for (size_t i = 0; i < results.size(); ++i) {
        ModelVolume *v = add_volume(std::move(results[i]));
        v->name = name + "_" + std::to_string(i + 1);
    }
    return true;
}

} // namespace Kerfa
