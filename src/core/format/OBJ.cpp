#include "OBJ.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <boost/log/trivial.hpp>

#include "ObjParser.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/utils/I18N.hpp"
#include "core/utils/LocalesUtils.hpp"

namespace Kerfa {

namespace {

// Material libraries hold a few lines per material; anything larger is no
// library we should read whole.
constexpr std::uintmax_t max_mtl_size = 64u << 20;

namespace fs = std::filesystem;

// The library named in the file, looked up in the OBJ file's folder (never the
// working directory) and confined to it: an absolute name, a ".." step or a
// link leading elsewhere is refused, so a downloaded model cannot make us read
// files beside or above it. A regular file within the size cap, else empty.
std::string resolve_mtl(const std::string &obj_path, const std::string &name)
{
    const fs::path rel(name);
    if (rel.empty() || rel.has_root_path())
        return {};
    for (const fs::path &part : rel)
        if (part == "..")
            return {};
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::absolute(fs::path(obj_path).parent_path(), ec), ec);
    if (ec)
        return {};
    const fs::path p = fs::weakly_canonical(folder / rel, ec);
    if (ec)
        return {};
    const auto [end, unused] = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
    if (end != folder.end())
        return {};
    if (!fs::is_regular_file(p, ec))
        return {};
    const std::uintmax_t size = fs::file_size(p, ec);
    if (ec || size > max_mtl_size)
        return {};
    return p.string();
}

// Each run of corners up to an end marker (or the list's end) is one polygon.
template<typename Fn> void for_each_polygon(const std::vector<ObjParser::ObjVertex> &corners, Fn &&fn)
{
    size_t begin = 0;
    for (size_t i = 0; i <= corners.size(); ++i)
        if (i == corners.size() || corners[i].is_end_marker()) {
            if (i > begin && !fn(begin, i - begin))
                return;
            begin = i + 1;
        }
}

bool fail(const std::string &path, std::string &message, const char *reason)
{
    BOOST_LOG_TRIVIAL(error) << "load_obj: failed to parse " << path << ". " << reason;
    message = I18N::translate(reason);
    return false;
}

ObjRGBA material_colour(const ObjParser::ObjNewMtl &m)
{
    bool over = false;
    for (int c = 0; c < 3; ++c)
        over |= m.ambient[c] + m.diffuse[c] > 1.f;
    ObjRGBA rgba;
    for (int c = 0; c < 3; ++c)
        rgba[size_t(c)] = std::clamp(over ? m.diffuse[c] : m.ambient[c] + m.diffuse[c], 0.f, 1.f);
    rgba[3] = m.transparency;
    return rgba;
}

} // namespace

bool load_obj(const char *path, TriangleMesh *meshptr, ObjInfo &info, std::string &message)
{
    if (meshptr == nullptr || path == nullptr)
        return false;
    ObjParser::ObjData data;
    if (!ObjParser::objparse(path, data)) {
        BOOST_LOG_TRIVIAL(error) << "load_obj: failed to parse " << path;
        message = I18N::translate("load_obj: failed to parse");
        return false;
    }

    ObjParser::MtlData mtl;
    bool named_library = false;
    for (const std::string &name : data.material_libraries) {
        if (name.empty())
            continue;
        named_library = true;
        const std::string mtl_path = resolve_mtl(path, name);
        if (mtl_path.empty()) {
            BOOST_LOG_TRIVIAL(error) << "load_obj: failed to load mtl_path:" << name;
            continue;
        }
        if (!ObjParser::mtlparse(mtl_path.c_str(), mtl)) {
            BOOST_LOG_TRIVIAL(error) << "load_obj:load_mtl: failed to parse " << mtl_path;
            message = I18N::translate("load mtl in obj: failed to parse");
            return false;
        }
    }

    size_t num_triangles = 0;
    const char *bad = nullptr;
    for_each_polygon(data.face_corners, [&](size_t, size_t n) {
        if (n >= 5)
            bad = "The file contains polygons with more than 4 vertices.";
        else if (n <= 2)
            bad = "The file contains polygons with less than 2 vertices.";
        else
            num_triangles += n == 3 ? 1 : 2;
        return bad == nullptr;
    });
    if (bad != nullptr)
        return fail(path, message, bad);

    if (named_library) {
        info.single_material = data.material_uses.size() == 1 && mtl.materials.size() == 1;
        info.triangle_rgba.reserve(num_triangles);
    }

    const size_t num_vertices = data.positions.size() / 7;
    indexed_triangle_set its;
    its.vertices.reserve(num_vertices);
    its.indices.reserve(num_triangles);
    if (data.has_colors)
        info.vertex_rgba.reserve(num_vertices);
    for (size_t k = 0; k < num_vertices; ++k) {
        const float *v = &data.positions[7 * k];
        // Infinite or NaN coordinates (also numbers past the float range)
        // would poison every box and slice made from the mesh.
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
            return fail(path, message, "The file contains a vertex coordinate that is not a finite number.");
        its.vertices.emplace_back(v[0], v[1], v[2]);
        if (data.has_colors)
            info.vertex_rgba.push_back({ std::clamp(v[3], 0.f, 1.f), std::clamp(v[4], 0.f, 1.f),
                                         std::clamp(v[5], 0.f, 1.f), std::clamp(v[6], 0.f, 1.f) });
    }

    // Ranges of material uses ascend, so one cursor finds each triangle's use.
    size_t use_cursor = 0;
    auto colour_triangle = [&](int t) {
        const ObjParser::ObjUseMtl *use = nullptr;
        if (data.material_uses.size() == 1) {
            use = &data.material_uses.front();
        } else {
            while (use_cursor < data.material_uses.size() && data.material_uses[use_cursor].last_triangle < t)
                ++use_cursor;
            if (use_cursor < data.material_uses.size() && data.material_uses[use_cursor].first_triangle <= t)
                use = &data.material_uses[use_cursor];
        }
        if (use == nullptr)
            return;
        auto it = mtl.materials.find(use->material_name);
        if (it == mtl.materials.end())
            return;
        if (!it->second->diffuse_map.empty())
            info.uses_texture_map = true;
        info.triangle_rgba.push_back(material_colour(*it->second));
    };

    bool index_ok = true;
    for_each_polygon(data.face_corners, [&](size_t begin, size_t n) {
        const ObjParser::ObjVertex *c = &data.face_corners[begin];
        for (size_t i = 0; i < n; ++i)
            if (c[i].position_index < 0 || size_t(c[i].position_index) >= num_vertices)
                return index_ok = false;
        its.indices.emplace_back(c[0].position_index, c[1].position_index, c[2].position_index);
        if (named_library)
            colour_triangle(int(its.indices.size()) - 1);
        if (n == 4) {
            its.indices.emplace_back(c[0].position_index, c[2].position_index, c[3].position_index);
            if (named_library)
                colour_triangle(int(its.indices.size()) - 1);
        }
        return true;
    });
    if (!index_ok)
        return fail(path, message, "The file contains invalid vertex index.");

    TriangleMesh mesh(std::move(its));
    if (mesh.its.indices.empty()) {
        *meshptr = std::move(mesh);
        BOOST_LOG_TRIVIAL(error) << "load_obj: This OBJ file couldn't be read because it's empty. " << path;
        message = I18N::translate("This OBJ file couldn't be read because it's empty.");
        return false;
    }
    if (mesh.volume() < 0.f)
        mesh.flip_triangles();
    *meshptr = std::move(mesh);
    return true;
}

bool load_obj(const char *path, Model *model, ObjInfo &info, std::string &message, const char *object_name)
{
    if (model == nullptr || path == nullptr)
        return false;
    TriangleMesh mesh;
    if (!load_obj(path, &mesh, info, message))
        return false;
    std::string name;
    if (object_name != nullptr) {
        name = object_name;
    } else {
        const std::string p(path);
        const size_t slash = p.find_last_of('/');
        name = slash == std::string::npos ? p : p.substr(slash + 1);
    }
    model->add_object(name.c_str(), path, std::move(mesh));
    return true;
}

bool store_obj(const char *path, const TriangleMesh &mesh)
{
    const CNumericLocalesSetter locale_guard;
    return mesh.WriteOBJFile(path);
}

bool store_obj(const char *path, const ModelObject &object) { return store_obj(path, object.mesh()); }

bool store_obj(const char *path, const Model &model) { return store_obj(path, model.mesh()); }

} // namespace Kerfa
