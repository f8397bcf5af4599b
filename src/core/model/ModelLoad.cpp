// Turning a model file into a model, and the questions asked right after a
// load: several objects that are one, inches or metres, empty objects, and
// the names a model is exported under.
#include "Model.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <boost/log/trivial.hpp>

#include "core/Exception.hpp"
#include "core/config/Config.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/format/3mf.hpp"
#include "core/format/AMF.hpp"
#include "core/format/OBJ.hpp"
#include "core/format/STEP.hpp"
#include "core/format/SVG.hpp"
#include "core/format/STL.hpp"
#include "core/format/vds_3mf.hpp"
#include "core/platform/Platform.hpp"
#include "core/utils/I18N.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

namespace {

std::string upper(std::string s)
{
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool ends_with_ci(const std::string &name, const char *suffix)
{
    const std::string s = upper(suffix);
    return name.size() >= s.size() && upper(name.substr(name.size() - s.size())) == s;
}

// Removes a temporary file however the scope is left.
struct TempFileGuard
{
    std::string path;
    ~TempFileGuard()
    {
        if (!path.empty())
            delete_temp_file(path);
    }
};

const char *const modelio_suffixes[] = { ".usd", ".usda", ".usdc", ".usdz", ".abc", ".ply" };

} // namespace

Model Model::read_from_file(const std::string &input_file, DynamicPrintConfig *config,
                            ConfigSubstitutionContext *config_substitutions, LoadStrategy options,
                            const ObjImportColorFn &obj_color_fn)
{
    Model model;
    DynamicPrintConfig local_config;
    DynamicPrintConfig &load_config = config ? *config : local_config;
    ConfigSubstitutionContext local_substitutions{ ForwardCompatibilitySubstitutionRule::EnableSilent };
    ConfigSubstitutionContext &substitutions = config_substitutions ? *config_substitutions : local_substitutions;
    std::string message;
    bool result = false;

    const bool is_modelio = std::any_of(std::begin(modelio_suffixes), std::end(modelio_suffixes),
                                        [&](const char *s) { return ends_with_ci(input_file, s); });
    if (ends_with_ci(input_file, ".stl")) {
        result = load_stl(input_file.c_str(), &model, nullptr, {}, 80);
    } else if (ends_with_ci(input_file, ".oltp")) {
        result = load_stl(input_file.c_str(), &model, nullptr, {}, 256);
    } else if (ends_with_ci(input_file, ".obj")) {
        ObjInfo info;
        result = load_obj(input_file.c_str(), &model, info, message);
        if (result && obj_color_fn) {
            std::vector<unsigned char> ids;
            unsigned char first_extruder = 1;
            if (!info.vertex_rgba.empty()) {
                obj_color_fn(info.vertex_rgba, false, ids, first_extruder);
                if (!ids.empty())
                    result = obj_import_vertex_color_deal(ids, first_extruder, &model);
            } else if (!info.triangle_rgba.empty() && !info.uses_texture_map) {
                obj_color_fn(info.triangle_rgba, info.single_material, ids, first_extruder);
                if (!ids.empty())
                    result = obj_import_face_color_deal(ids, first_extruder, &model);
            }
        }
    } else if (ends_with_ci(input_file, ".amf")) {
        // ".zip.amf" too: the reader tells an archive by its first bytes.
        bool use_inches = false;
        result = load_amf(input_file.c_str(), &load_config, &substitutions, &model, &use_inches, &message);
    } else if (ends_with_ci(input_file, ".3mf")) {
        TarnoFileParser detector;
        if (!detector.check_3mf_from_tarno(input_file)) {
            ZipArchive archive;
            if (!archive.open_reader_file(input_file))
                throw RuntimeError(I18N::translate("Loading of a model file failed.") + "\n" + input_file + ": " +
                                   I18N::translate("The file is not a 3MF archive."));
            archive.close_reader();
            // A caller that asks for neither model nor settings wants the model.
            LoadStrategy strategy = options;
            if (!has_flag(options, LoadStrategy::LoadModel) && !has_flag(options, LoadStrategy::LoadConfig))
                strategy = strategy | LoadStrategy::LoadModel;
            std::vector<std::string> errors;
            result = load_vds_3mf(input_file.c_str(), &load_config, &substitutions, &model, nullptr, nullptr, nullptr,
                                  nullptr, {}, strategy, nullptr, 0, nullptr, &errors);
            if (!result) {
                message = I18N::translate("Loading of a model file failed.") + "\n" + input_file;
                for (size_t i = 0; i < errors.size(); ++i)
                    message += (i == 0 ? ": " : "; ") + errors[i];
            }
        } else {
            std::vector<std::string> errors;
            result = load_3mf(input_file.c_str(), load_config, substitutions, &model, true, &errors);
            if (!result) {
                message = I18N::translate("Loading of a model file failed.") + "\n" + input_file;
                for (size_t i = 0; i < errors.size(); ++i)
                    message += (i == 0 ? ": " : "; ") + errors[i];
            }
        }
    } else if (ends_with_ci(input_file, ".stp") || ends_with_ci(input_file, ".step")) {
        bool cancel = false;
        result = load_step(input_file.c_str(), &model, cancel);
        if (cancel)
            return Model();
    } else if (is_modelio) {
        std::string reason;
        TempFileGuard temp{ make_temp_stl_with_modelio(input_file, &reason) };
        if (temp.path.empty())
            throw RuntimeError(reason.empty() ? std::string("Failed to convert asset to STL via ModelIO.")
                                              : "Failed to convert asset to STL via ModelIO. " + reason);
        result = load_stl(temp.path.c_str(), &model, nullptr, {}, 80);
    } else if (ends_with_ci(input_file, ".svg")) {
        if (!load_svg(input_file.c_str(), &model, message))
            throw RuntimeError(message);
        result = true;
    } else {
        throw RuntimeError(I18N::translate("Unknown file format. Input file must have .stl, .obj, .amf(.xml) extension."));
    }

    if (!result)
        throw RuntimeError(message.empty() ? I18N::translate("Loading of a model file failed.") : message);
    if (model.objects.empty())
        throw RuntimeError(I18N::translate("The supplied file couldn't be read because it's empty"));

    for (auto &o : model.objects)
        o->input_file = input_file;
    if (has_flag(options, LoadStrategy::AddDefaultInstances))
        model.add_default_instances();
    for (auto &[plate, info] : model.custom_gcode_per_plate)
        CustomGCode::check_mode_for_custom_gcode_per_print_z(info);

    ConfigSubstitutions &subs = substitutions.substitutions;
    auto key = [](const ConfigSubstitution &s) { return s.opt_def ? s.opt_def->opt_key : std::string(); };
    std::sort(subs.begin(), subs.end(), [&key](const ConfigSubstitution &a, const ConfigSubstitution &b) {
        const std::string ka = key(a), kb = key(b);
        return ka < kb || (ka == kb && a.old_value < b.old_value);
    });
    subs.erase(std::unique(subs.begin(), subs.end(),
                           [](const ConfigSubstitution &a, const ConfigSubstitution &b) {
                               return a.opt_def == b.opt_def && a.old_value == b.old_value;
                           }),
               subs.end());
    return model;
}

// ---- several objects that are one ----------------------------------------------

bool Model::looks_like_multipart_object() const
{
    if (objects.size() < 2)
        return false;
    double zmin = std::numeric_limits<double>::max();
    for (const auto &o : objects) {
        if (o->volumes.size() > 1 || o->config.keys().size() > 1)
            return false;
        const double z = o->min_z();
        if (zmin == std::numeric_limits<double>::max())
            zmin = z;
        else if (std::abs(zmin - z) > 1e-4)
            return true;
    }
    return false;
}

namespace {

std::string path_stem(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    if (dot != std::string::npos && dot != 0)
        file.erase(dot);
    return file;
}

} // namespace

void Model::convert_multipart_object(unsigned int /*max_extruders*/)
{
    if (objects.size() < 2)
        return;
    std::unique_ptr<ModelObject> merged(new ModelObject(this));
    merged->input_file = objects.front()->input_file;
    merged->name = path_stem(merged->input_file);

    auto copy_volume = [&merged](const ModelObject &o, const ModelVolume &v, const Geometry::Transformation &t) {
        ModelVolume *copy = merged->add_volume(v);
        copy->set_transformation(t);
        copy->name = o.name;
        if (const auto *e = v.config.option<ConfigOptionInt>("extruder"))
            copy->config.set("extruder", e->value);
        else if (const auto *oe = o.config.option<ConfigOptionInt>("extruder"))
            copy->config.set("extruder", oe->value);
    };
    for (const auto &o : objects)
        for (const auto &v : o->volumes) {
            Geometry::Transformation t = v->get_transformation();
            t.set_offset(t.get_offset() - o->origin_translation);
            if (o->instances.empty())
                copy_volume(*o, *v, t);
            else
                for (const auto &i : o->instances)
                    copy_volume(*o, *v, i->get_transformation() * t);
        }
    clear_objects();
    objects.push_back(std::move(merged));
}

// ---- units ---------------------------------------------------------------------

bool Model::looks_like_imperial_units() const
{
    for (const auto &o : objects) {
        const float v = o->get_object_stl_stats().volume;
        if (!(v < 8.f))
            continue;
        // A small cut piece of a big object is no sign of inches.
        bool big_sibling = false;
        if (o->cut_id.valid())
            for (const auto &other : objects)
                if (other != o && other->cut_id == o->cut_id && other->get_object_stl_stats().volume >= 8.f) {
                    big_sibling = true;
                    break;
                }
        if (!big_sibling)
            return true;
    }
    return false;
}

namespace {

void convert_object(ModelObject &o, float mesh_factor, bool inches)
{
    for (auto &v : o.volumes) {
        v->scale_geometry_after_creation(mesh_factor);
        v->set_offset(v->get_offset() * double(mesh_factor));
    }
    o.invalidate_boxes();
    for (auto &v : o.volumes) {
        if (inches)
            v->source.is_converted_from_inches = true;
        else
            v->source.is_converted_from_meters = true;
    }
}

} // namespace

void Model::convert_from_imperial_units(bool only_small_volumes)
{
    for (auto &o : objects)
        if (!only_small_volumes || o->get_object_stl_stats().volume < 8.f)
            convert_object(*o, 25.4f, true);
}

bool Model::looks_like_saved_in_meters() const
{
    for (const auto &o : objects)
        if (double(o->get_object_stl_stats().volume) < 0.008)
            return true;
    return false;
}

void Model::convert_from_meters(bool only_small_volumes)
{
    for (auto &o : objects)
        if (!only_small_volumes || double(o->get_object_stl_stats().volume) < 0.008)
            convert_object(*o, 1000.f, false);
}

void ModelObject::scale_mesh_after_creation(float scale)
{
    for (auto &v : volumes) {
        v->scale_geometry_after_creation(scale);
        v->set_offset(v->get_offset() * double(scale));
    }
    invalidate_boxes();
}

int Model::removed_objects_with_zero_volume()
{
    int removed = 0;
    for (size_t i = objects.size(); i-- > 0;)
        if (objects[i]->get_object_stl_stats().volume < 1e-10) {
            objects.erase(objects.begin() + ptrdiff_t(i));
            ++removed;
        }
    return removed;
}

// ---- export names ----------------------------------------------------------------

namespace {

// An object name as one file-name component: separators and control
// characters replaced, so a name never leads out of the chosen folder.
std::string name_as_file_name(const std::string &name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out += (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) ? '_' : c;
    }
    if (out == "." || out == "..")
        out = std::string(out.size(), '_');
    return out;
}

} // namespace

std::string ModelObject::get_export_filename() const
{
    if (name.empty())
        return input_file;
    const std::string file = name_as_file_name(name);
    if (input_file.empty())
        return file;
    const size_t slash = input_file.find_last_of('/');
    if (slash == std::string::npos)
        return file;
    return input_file.substr(0, slash + 1) + file;
}

std::string Model::propose_export_file_name_and_path() const
{
    for (const auto &o : objects)
        for (const auto &i : o->instances)
            if (i->is_printable()) {
                std::string name = o->get_export_filename();
                if (!name.empty())
                    return name;
                break;
            }
    return {};
}

std::string Model::propose_export_file_name_and_path(const std::string &new_extension) const
{
    std::string path = propose_export_file_name_and_path();
    if (path.empty())
        return path;
    const size_t slash = path.find_last_of('/');
    const size_t file_start = slash == std::string::npos ? 0 : slash + 1;
    const std::string file = path.substr(file_start);
    const size_t dot = file.find_last_of('.');
    if (file != "." && file != ".." && dot != std::string::npos)
        path.erase(file_start + dot);
    if (!new_extension.empty())
        path += (new_extension.front() == '.' ? "" : ".") + new_extension;
    return path;
}

} // namespace Kerfa
