// libFuzzer target: any byte string must be read or refused with a message.
#include "core/platform/PlyReader.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Kerfa::PlyMesh mesh;
    std::string error;
    if (!Kerfa::read_ply_from_memory(std::string(reinterpret_cast<const char *>(data), size), mesh, error) && error.empty())
        __builtin_trap();
    for (const auto &t : mesh.triangles)
        for (uint32_t i : t)
            if (i >= mesh.vertices.size())
                __builtin_trap();
    return 0;
}
