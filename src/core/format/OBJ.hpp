#pragma once
// OBJ files into and out of the model. Import triangulates the faces and
// collects colours (per vertex or, through the materials, per triangle) for
// the caller to map onto filaments; export writes positions and triangles.

#include <array>
#include <string>
#include <vector>

namespace Kerfa {

class Model;
class ModelObject;
class TriangleMesh;

using ObjRGBA = std::array<float, 4>; // red, green, blue, alpha in 0..1

struct ObjInfo
{
    // One per mesh vertex when the vertex lines carry colours; empty otherwise.
    std::vector<ObjRGBA> vertex_rgba;
    // One per triangle that has a defined material, in triangle order.
    std::vector<ObjRGBA> triangle_rgba;
    // A library was named, one material-use line, one material defined.
    bool single_material = false;
    // Some triangle's material names a diffuse texture map.
    bool uses_texture_map = false;
};

// Reads the file into `mesh` (false when absent). On failure `message` gets
// a translated reason and the mesh stays unchanged (except for an empty file,
// which leaves the empty mesh). Material libraries are looked up beside the
// OBJ file; only regular files up to a size cap are read.
bool load_obj(const char *path, TriangleMesh *mesh, ObjInfo &info, std::string &message);
// Adds one object (named `object_name`, or the file name after the last '/')
// holding the file's mesh; the model is unchanged on failure.
bool load_obj(const char *path, Model *model, ObjInfo &info, std::string &message,
              const char *object_name = nullptr);

// "v x y z" and 1-based "f a b c" lines, whatever the locale.
bool store_obj(const char *path, const TriangleMesh &mesh);
bool store_obj(const char *path, const ModelObject &object);
bool store_obj(const char *path, const Model &model);

} // namespace Kerfa
