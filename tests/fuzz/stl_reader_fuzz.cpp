// libFuzzer target: any byte string read as an STL file (with repair) is
// refused or gives a mesh whose faces index existing, finite vertices.
#include "FuzzInputFile.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "support/Validity.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static KerfaFuzz::InputFile file("input.stl");
    Kerfa::TriangleMesh mesh;
    if (!mesh.ReadSTLFile(file.write(data, size).c_str(), true))
        return 0;
    if (const std::string fault = KerfaTest::mesh_fault(mesh.its); !fault.empty()) {
        std::fprintf(stderr, "stl: %s\n", fault.c_str());
        __builtin_trap();
    }
    return 0;
}
