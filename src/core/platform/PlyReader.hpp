#pragma once
// A small PLY reader (ASCII, binary little and big endian) for the model
// conversion glue: it keeps vertex positions and triangulated faces only.
// It reports a bad file by false and a message; the conversion step that
// calls it throws, naming the file and that message (see ZipArchive.hpp for
// the rule shared by the ZIP, STL and PLY readers).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Kerfa {

struct PlyMesh
{
    std::vector<std::array<float, 3>> vertices;
    // Faces with more than three corners are split into a fan.
    std::vector<std::array<uint32_t, 3>> triangles;
};

// Reads a PLY file. On failure returns false and sets `error` to a message
// naming the problem (never reads past the data, never trusts counts).
bool read_ply(const std::string &path, PlyMesh &mesh, std::string &error);
bool read_ply_from_memory(const std::string &data, PlyMesh &mesh, std::string &error);

// Writes the mesh as a binary STL file created exclusively at `path` with
// mode 0600. On failure returns false, removes what it wrote and sets `error`.
bool write_binary_stl(const std::string &path, const PlyMesh &mesh, std::string &error);

} // namespace Kerfa
