// OBJ colours, once mapped to filament ids, turned into colour painting of
// the loaded object's single volume.
#include "Model.hpp"

#include <cmath>

#include "core/model/ModelVolume.hpp"

namespace Kerfa {

namespace {

// Per-triangle string of an unsplit triangle painted with filament `id`;
// empty for 0 and for ids past the table.
const std::string &state_code(unsigned char id)
{
    static const std::string codes[17] = { "",   "4",  "8",  "0C", "1C", "2C", "3C", "4C", "5C",
                                           "6C", "7C", "8C", "9C", "AC", "BC", "CC", "DC" };
    static const std::string none;
    return id < 17 ? codes[id] : none;
}

// Sets "extruder" on the single object and its single volume; the volume, or
// nullptr when the model is not of that shape.
ModelVolume *prepare(unsigned char first_extruder_id, Model *model)
{
    if (model == nullptr || model->objects.size() != 1)
        return nullptr;
    ModelObject &object = *model->objects.front();
    object.config.set("extruder", int(first_extruder_id));
    if (object.volumes.size() != 1)
        return nullptr;
    ModelVolume &volume = *object.volumes.front();
    volume.config.set("extruder", int(first_extruder_id));
    return &volume;
}

void paint(ModelVolume &volume, int face, const std::string &code)
{
    // An empty code leaves the face unpainted rather than storing a split
    // with no states.
    if (!code.empty())
        volume.color_facets.set_triangle_from_string(face, code);
}

Vec3f unit_or_raw(const Vec3f &v)
{
    const float n = v.norm();
    return n > 0.f ? Vec3f(v / n) : v;
}

// Position (0, 1, 2) of the corner with the largest angle; the lower wins ties.
int largest_angle_corner(const indexed_triangle_set &its, const Vec3i &f)
{
    const Vec3f &p0 = its.vertices[size_t(f[0])];
    const Vec3f &p1 = its.vertices[size_t(f[1])];
    const Vec3f &p2 = its.vertices[size_t(f[2])];
    const Vec3f u01 = unit_or_raw(p1 - p0), u02 = unit_or_raw(p2 - p0), u12 = unit_or_raw(p2 - p1);
    const float a0 = std::acos(u01.dot(u02));
    const float a1 = std::acos(-u01.dot(u12));
    const float a2 = float(M_PI - double(a0) - double(a1));
    int k = a1 > a0 ? 1 : 0;
    if (a2 > a0 && a2 > a1)
        k = 2;
    return k;
}

} // namespace

bool Model::obj_import_face_color_deal(const std::vector<unsigned char> &face_filament_ids,
                                       unsigned char first_extruder_id, Model *model)
{
    if (face_filament_ids.empty())
        return false;
    ModelVolume *volume = prepare(first_extruder_id, model);
    if (volume == nullptr)
        return false;
    const indexed_triangle_set &its = volume->mesh().its;
    if (face_filament_ids.size() != its.indices.size())
        return false;
    for (size_t i = 0; i < face_filament_ids.size(); ++i)
        if (face_filament_ids[i] > 1)
            paint(*volume, int(i), state_code(face_filament_ids[i]));
    return true;
}

bool Model::obj_import_vertex_color_deal(const std::vector<unsigned char> &vertex_filament_ids,
                                         unsigned char first_extruder_id, Model *model)
{
    if (vertex_filament_ids.empty())
        return false;
    ModelVolume *volume = prepare(first_extruder_id, model);
    if (volume == nullptr)
        return false;
    const indexed_triangle_set &its = volume->mesh().its;
    if (vertex_filament_ids.size() != its.vertices.size())
        return false;
    for (size_t i = 0; i < its.indices.size(); ++i) {
        const Vec3i &f = its.indices[i];
        const unsigned char a = vertex_filament_ids[size_t(f[0])];
        const unsigned char b = vertex_filament_ids[size_t(f[1])];
        const unsigned char c = vertex_filament_ids[size_t(f[2])];
        if (a <= 1 && b <= 1 && c <= 1)
            continue;
        std::string code;
        if (a == b && b == c) {
            code = state_code(a);
        } else if (a == b || b == c || a == c) {
            // Children's codes, then the two-side split with the odd corner special.
            const int k = b == c ? 0 : a == c ? 1 : 2;
            const unsigned char odd = k == 0 ? a : k == 1 ? b : c;
            const unsigned char same = k == 0 ? b : a;
            code = state_code(odd) + state_code(same) + state_code(same) + "26A"[k];
        } else {
            const int k = largest_angle_corner(its, f);
            code = state_code(a) + state_code(b) + state_code(c);
            if (k == 0)
                code += state_code(b) + state_code(c) + "5";
            else if (k == 1)
                code += state_code(a) + state_code(c) + "9";
            else
                code += state_code(b) + state_code(a) + "1";
            code += "3";
        }
        paint(*volume, int(i), code);
    }
    return true;
}

} // namespace Kerfa
