#pragma once
// Small generated meshes and models shared by the model tests.

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"

namespace Kerfa::ModelTest {

// Axis-aligned box from (0, 0, 0) to (x, y, z), shifted by `at`.
inline TriangleMesh box(double x, double y, double z, const Vec3f &at = Vec3f::Zero())
{
    TriangleMesh m(its_make_cube(x, y, z));
    if (at != Vec3f::Zero())
        m.translate(at);
    return m;
}

// One triangle (one facet).
inline TriangleMesh triangle()
{
    indexed_triangle_set its;
    its.vertices = { Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0) };
    its.indices = { Vec3i(0, 1, 2) };
    return TriangleMesh(its);
}

// A model with one object holding a box part and one instance.
inline ModelObject *add_box_object(Model &model, double x, double y, double z, const char *name = "box")
{
    ModelObject *o = model.add_object(name, "/models/box.stl", box(x, y, z));
    o->add_instance();
    return o;
}

} // namespace Kerfa::ModelTest
