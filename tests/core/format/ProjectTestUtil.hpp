#pragma once
// Shared by the project archive tests: a generated scene, load and store
// calls that keep the messages, and entry access.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/config/Preset.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/format/vds_3mf.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/utils/ZipArchive.hpp"

namespace KerfaTest {

// Three objects: a box with a second part (a moved, mirrored knob), a
// modifier with its own setting and painting on the body, placed twice (one
// placement not printable, one rotated); a pyramid whose part shares the
// box body's mesh and painting, plus a negative part; and an object with a
// face property. The box carries settings; parts carry names and sources.
inline Kerfa::Model make_project_model()
{
    using namespace Kerfa;
    Model model;
    ModelObject *box = model.add_object("box \"A\" & <b>", "/models/box.stl", TriangleMesh(its_make_cube(10, 20, 30)));
    ModelVolume *body = box->volumes[0].get();
    body->name = "body";
    body->source.input_file = "/models/box.stl";
    body->source.object_index = 0;
    body->source.volume_index = 0;
    body->support_facets.set_triangle_from_string(1, "4");
    body->seam_facets.set_triangle_from_string(2, "8");
    body->color_facets.set_triangle_from_string(3, "C");
    ModelVolume *knob = box->add_volume(TriangleMesh(its_make_cube(2, 3, 4)));
    knob->name = "knob";
    knob->set_offset(Vec3d(5, 6, 31));
    knob->set_mirror(Vec3d(-1, 1, 1));
    knob->source.is_converted_from_meters = true;
    ModelVolume *modifier = box->add_volume(TriangleMesh(its_make_cylinder(3, 8, 0.5)));
    modifier->set_type(ModelVolumeType::ModifierPart);
    modifier->name = "denser";
    modifier->config.set("wall_loops", 5);
    box->config.set("extruder", 2);
    box->config.set("layer_height", 0.12);
    box->second_name = "module-x";
    ModelInstance *i1 = box->add_instance();
    i1->set_offset(Vec3d(10, 0, 0));
    ModelInstance *i2 = box->add_instance();
    Geometry::Transformation t2;
    t2.set_rotation(Vec3d(0, 0, M_PI / 3));
    t2.set_offset(Vec3d(50, 50, 0));
    i2->set_transformation(t2);
    i2->printable = false;
    i2->assemble_transformation = t2;
    i2->offset_to_assembly = Vec3d(1.5, -2, 0.25);
    i2->assemble_initialized = true;

    ModelObject *pyr = model.add_object();
    pyr->name = "pyramid";
    ModelVolume *shared = pyr->add_volume_with_shared_mesh(*body);
    shared->support_facets.set_triangle_from_string(1, "4");
    shared->seam_facets.set_triangle_from_string(2, "8");
    shared->color_facets.set_triangle_from_string(3, "C");
    shared->set_offset(Vec3d(0, 0, 15));
    shared->name = "same as body";
    ModelVolume *hole = pyr->add_volume(TriangleMesh(its_make_pyramid(8, 5)));
    hole->set_type(ModelVolumeType::NegativePart);
    hole->name = "hole";
    Geometry::Transformation t3;
    t3.set_scaling_factor(Vec3d(2, 1, 1));
    t3.set_offset(Vec3d(-20, 5, 0));
    pyr->add_instance()->set_transformation(t3);

    indexed_triangle_set its = its_make_cube(4, 4, 4);
    its.properties.assign(its.indices.size(), FaceProperty());
    its.properties[0] = FaceProperty{ 2, 0.5 };
    its.properties[1] = FaceProperty{ 3, 0. };
    ModelObject *faces = model.add_object("faces", "", TriangleMesh(std::move(its)));
    faces->volumes[0]->name = "faces";
    faces->add_instance()->set_offset(Vec3d(0, -40, 0));
    return model;
}

struct StoreResult
{
    bool ok = false;
    std::vector<std::string> errors;
    std::string all() const
    {
        std::string s;
        for (const std::string &e : errors)
            s += e + "\n";
        return s;
    }
};

inline StoreResult store(Kerfa::Model &model, const std::string &path, Kerfa::SaveStrategy strategy,
                         Kerfa::PlateDataPtrs plates = {})
{
    Kerfa::StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.strategy = strategy;
    params.plate_data_list = std::move(plates);
    StoreResult r;
    r.ok = Kerfa::store_vds_3mf(params, &r.errors);
    return r;
}

struct Loaded
{
    bool ok = false;
    Kerfa::Model model;
    Kerfa::PlateDataPtrs plates;
    std::vector<std::string> errors;
    bool ours = false;
    Kerfa::Semver version;
    ~Loaded() { Kerfa::release_PlateData_list(plates); }
    std::string all() const
    {
        std::string s;
        for (const std::string &e : errors)
            s += e + "\n";
        return s;
    }
    bool has_error(const std::string &part) const
    {
        for (const std::string &e : errors)
            if (e.find(part) != std::string::npos)
                return true;
        return false;
    }
};

inline void load(const std::string &path, Loaded &out,
                 Kerfa::LoadStrategy strategy = Kerfa::LoadStrategy::LoadModel | Kerfa::LoadStrategy::LoadConfig)
{
    Kerfa::DynamicPrintConfig config;
    Kerfa::ConfigSubstitutionContext ctx{ Kerfa::ForwardCompatibilitySubstitutionRule::Enable };
    std::vector<Kerfa::Preset *> presets;
    out.ok = Kerfa::load_vds_3mf(path.c_str(), &config, &ctx, &out.model, &out.plates, &presets, &out.ours,
                                 &out.version, {}, strategy, nullptr, 0, nullptr, &out.errors);
    for (Kerfa::Preset *p : presets)
        delete p;
}

inline std::vector<std::string> entry_names(const std::string &path)
{
    Kerfa::ZipArchive zip;
    std::vector<std::string> names;
    if (!zip.open_reader_file(path))
        return names;
    for (size_t i = 0; i < zip.num_entries(); ++i)
        names.push_back(zip.entry(i)->filename);
    return names;
}

inline std::string entry_text(const std::string &path, const std::string &name)
{
    Kerfa::ZipArchive zip;
    if (!zip.open_reader_file(path))
        return "<no archive>";
    const int i = zip.locate_file(name, true);
    std::string out;
    if (i < 0 || !zip.extract_to_string(size_t(i), out))
        return "<no entry>";
    return out;
}

// Copies every entry of `from` into `to` (those named in `drop` left out),
// then adds the `extra` entries.
inline void rewrite_with(const std::string &from, const std::string &to,
                  const std::vector<std::pair<std::string, std::string>> &extra,
                  const std::vector<std::string> &drop = {})
{
    Kerfa::ZipArchive in;
    ASSERT_TRUE(in.open_reader_file(from));
    Kerfa::ZipArchive out;
    ASSERT_TRUE(out.open_writer_file(to));
    for (size_t i = 0; i < in.num_entries(); ++i) {
        const std::string name = in.entry(i)->filename;
        if (std::find(drop.begin(), drop.end(), name) == drop.end()) {
            ASSERT_TRUE(out.add_from_reader(in, i));
        }
    }
    for (const auto &[name, data] : extra)
        ASSERT_TRUE(out.add_mem(name, data));
    ASSERT_TRUE(out.finalize());
    out.close_writer();
}

} // namespace KerfaTest
