#include "STL.hpp"

#include <cstring>

#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"

namespace Kerfa {

bool load_stl(const char *path, Model *model, const char *object_name, stl_progress_fn progress, int header_length)
{
    if (path == nullptr || model == nullptr)
        return false;
    TriangleMesh mesh;
    if (!mesh.ReadSTLFile(path, true, std::move(progress), header_length) || mesh.empty())
        return false;
    std::string name;
    if (object_name != nullptr) {
        name = object_name;
    } else {
        const char *slash = std::strrchr(path, '/');
        name = slash != nullptr ? slash + 1 : path;
    }
    model->add_object(name.c_str(), path, std::move(mesh));
    return true;
}

bool store_stl(const char *path, const TriangleMesh &mesh, bool binary)
{
    return binary ? mesh.write_binary(path) : mesh.write_ascii(path);
}

bool store_stl(const char *path, const ModelObject &object, bool binary)
{
    return store_stl(path, object.mesh(), binary);
}

bool store_stl(const char *path, const Model &model, bool binary)
{
    return store_stl(path, model.mesh(), binary);
}

} // namespace Kerfa
