#pragma once
// Wavefront OBJ and MTL text read line by line into plain records; no mesh is
// built here (format/OBJ turns the records into a mesh and colours).

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ObjParser {

// One face corner; indices 0-based, -1 when not given. A corner with all
// three at -1 ends a face.
struct ObjVertex
{
    int32_t position_index = -1;
    int32_t uv_index = -1;
    int32_t normal_index = -1;
    bool is_end_marker() const { return position_index == -1 && uv_index == -1 && normal_index == -1; }
};

struct ObjUseMtl
{
    int32_t first_corner = 0;
    int32_t end_corner = -1;
    // Inclusive range of triangle numbers under this material (a quad counts
    // two); empty (last = first - 1) until a face closes under it.
    int32_t first_triangle = 0;
    int32_t last_triangle = -1;
    std::string material_name;
};

struct ObjObject
{
    int32_t first_corner = 0;
    std::string name;
};

struct ObjGroup
{
    int32_t first_corner = 0;
    std::string name;
};

struct ObjSmoothingGroup
{
    int32_t first_corner = 0;
    int32_t group_id = 0;
};

struct ObjData
{
    uint32_t version = 1;
    // x, y, z, red, green, blue, alpha per vertex line.
    std::vector<float> positions;
    // Set once any vertex line carries more than three numbers.
    bool has_colors = false;
    std::vector<float> uv_values;     // u, v
    std::vector<float> normal_values; // x, y, z
    std::vector<float> param_values;  // u, v, w
    std::vector<std::string> material_libraries;
    std::vector<ObjUseMtl> material_uses;
    std::vector<ObjObject> object_marks;
    std::vector<ObjGroup> group_marks;
    std::vector<ObjSmoothingGroup> smoothing_marks;
    // Corners of all faces in file order, each completed face followed by an
    // end marker.
    std::vector<ObjVertex> face_corners;
};

struct ObjNewMtl
{
    float shininess = 0.f;
    float optical_density = 0.f;
    float dissolve = 0.f;
    float illumination = 0.f;
    float transparency = 1.f;
    float transmission_filter[3] = { 0.f, 0.f, 0.f };
    float ambient[3] = { 0.f, 0.f, 0.f };
    float diffuse[3] = { 0.f, 0.f, 0.f };
    float specular[3] = { 0.f, 0.f, 0.f };
    float emissive[3] = { 0.f, 0.f, 0.f };
    std::string diffuse_map;
};

struct MtlData
{
    std::unordered_map<std::string, std::shared_ptr<ObjNewMtl>> materials;
};

// Appends the file's contents to `data` (never clears it). False when the file
// cannot be opened, a line exceeds 65,536 bytes or memory runs out; lines
// parsed before a failure stay in the record. A last line without a line end
// is parsed. Numbers are read with '.' whatever the locale.
bool objparse(const char *path, ObjData &data);
bool objparse(std::istream &stream, ObjData &data);
// Adds to and replaces in `data.materials`; same failures as objparse.
bool mtlparse(const char *path, MtlData &data);
bool mtlparse(std::istream &stream, MtlData &data);

// Binary cache of a record (little-endian, version 1). Load gives false on an
// unopenable file, a wrong version or a short read.
bool objbinsave(const char *path, const ObjData &data);
bool objbinload(const char *path, ObjData &data);
// Equal positions, uv, normals, params, libraries, material uses (first
// corner and name), object and group marks and face corners.
bool objequal(const ObjData &a, const ObjData &b);

} // namespace ObjParser
