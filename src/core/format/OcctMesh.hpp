#pragma once
// Meshing of OpenCASCADE shapes for the readers built on it. Only forward
// declarations here, so the library's headers stay inside the readers.

class TopoDS_Shape;
struct stl_file;

namespace Kerfa {

// Meshes one shape into an STL record (faces outward, as the shape orients
// them); the record stays empty when the shape yields no triangle.
void tessellate_shape(const TopoDS_Shape &shape, stl_file &stl, double linear_deflection, double angular_deflection);

} // namespace Kerfa
