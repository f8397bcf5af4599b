#pragma once
// STL files into and out of the model: reading goes through the mesh STL
// library with repair; writing through the mesh's own writers.

#include <string>

#include "core/mesh/stl/stl.hpp"

namespace Kerfa {

class Model;
class ModelObject;
class TriangleMesh;

// Reads the STL file with repair (`header_length` 80, or 256 for the .oltp
// variant). When the mesh has facets, adds one object named `object_name`,
// or else the file name after the last '/', with `path` as its input file,
// and returns true; false otherwise.
bool load_stl(const char *path, Model *model, const char *object_name = nullptr, stl_progress_fn progress = {},
              int header_length = 80);

// Writes the mesh, the object's mesh (all instances) or the whole model's.
bool store_stl(const char *path, const TriangleMesh &mesh, bool binary);
bool store_stl(const char *path, const ModelObject &object, bool binary);
bool store_stl(const char *path, const Model &model, bool binary);

} // namespace Kerfa
