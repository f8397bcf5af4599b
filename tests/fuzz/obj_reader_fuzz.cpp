// libFuzzer target: any byte string read as an OBJ file (a material library
// beside it named by the input) is refused or gives a mesh whose faces index
// existing vertices, with colour lists that fit the mesh.
#include "FuzzInputFile.hpp"
#include "core/format/OBJ.hpp"
#include "core/format/ObjParser.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "support/Validity.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static KerfaFuzz::InputFile file("input.obj");
    // The same bytes as a material library, so the MTL reader is fuzzed too.
    ObjParser::MtlData mtl;
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    ObjParser::mtlparse(in, mtl);

    Kerfa::TriangleMesh mesh;
    Kerfa::ObjInfo info;
    std::string message;
    if (!Kerfa::load_obj(file.write(data, size).c_str(), &mesh, info, message))
        return 0;
    const size_t vertices = mesh.its.vertices.size();
    std::string fault = KerfaTest::mesh_fault(mesh.its);
    if (fault.empty() && !info.vertex_rgba.empty() && info.vertex_rgba.size() != vertices)
        fault = "vertex colours do not fit the vertices";
    if (fault.empty() && info.triangle_rgba.size() > mesh.its.indices.size())
        fault = "more triangle colours than triangles";
    if (!fault.empty()) {
        std::fprintf(stderr, "obj: %s\n", fault.c_str());
        __builtin_trap();
    }
    return 0;
}
