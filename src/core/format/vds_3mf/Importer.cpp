// Loading a project: relationships, the object entries (in parallel), the
// main model entry, then one walk over all entries; afterwards the objects
// are assembled from their component trees and the plates delivered.
#include "Vds3mf.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <boost/log/trivial.hpp>

#include "core/config/Config.hpp"
#include "core/config/Preset.hpp"
#include "core/model/ModelInfo.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/Parallel.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

using namespace vds3mf;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t LOAD_MODEL = 0x4;
constexpr uint32_t LOAD_CONFIG = 0x8;
constexpr uint32_t LOAD_AUX = 0x10;
constexpr uint32_t RESTORE = 0x1003c;

const char *const KNOWN_PRODUCERS[] = { "VindleStudio-", "VelmorZirevo-", "Corvane-", "Corvaner-" };


void set_config_from_text(ModelConfig &config, const std::string &key, const std::string &value,
                          ConfigSubstitutionContext &substitutions)
{
    DynamicPrintConfig data = config.get();
    try {
        data.set_deserialize(key, value, substitutions);
    } catch (const UnknownOptionException &) {
        BOOST_LOG_TRIVIAL(warning) << "project setting \"" << key << "\" is not known, dropped";
        return;
    }
    config.assign_config(std::move(data));
    config.touch();
}

} // namespace

bool _VDS_3MF_Importer::progress(int stage, int current, int total)
{
    if (!m_progress)
        return true;
    bool cancel = false;
    m_progress(stage, current, total, cancel);
    return !cancel;
}

bool _VDS_3MF_Importer::load_model_from_file(const std::string &path, Model &model, PlateDataPtrs &plate_data_list,
                                             std::vector<Preset *> &project_presets, DynamicPrintConfig &config,
                                             ConfigSubstitutionContext &config_substitutions, LoadStrategy strategy,
                                             bool &is_vds_3mf, Semver &file_version,
                                             const Import3mfProgressFn &progress_fn, VDLProject *project, int plate_id,
                                             std::string *file_path)
{
    clear_errors();
    m_strategy = uint32_t(strategy);
    m_load_model = (m_strategy & LOAD_MODEL) != 0;
    m_load_config = (m_strategy & LOAD_CONFIG) != 0;
    m_load_aux = (m_strategy & LOAD_AUX) != 0;
    m_restore = (m_strategy & RESTORE) == RESTORE;
    m_progress = progress_fn;
    m_path = path;
    m_presets = &project_presets;

    if (m_restore) {
        // A backup's archive is "<folder>/.3mf"; only folders under our own
        // backup root are restored from.
        m_backup_path = path.size() >= 5 ? path.substr(0, path.size() - 5) : path;
        if (!vds3mf::resolves_inside(m_backup_path, Model::backup_root())) {
            add_error("Not a backup folder of this program: " + m_backup_path);
            return false;
        }
        model.set_backup_path(m_backup_path);
    } else {
        m_backup_path = model.get_backup_path();
    }

    bool ok = _load_model_from_file(path, model, plate_data_list, config, config_substitutions);
    if (ok && plate_id > 0 && size_t(plate_id) <= plate_data_list.size()) {
        // Only the chosen plate's objects stay.
        const PlateData *plate = plate_data_list[size_t(plate_id - 1)];
        std::set<const ModelObject *> keep;
        for (const auto &[object_id, instance] : plate->obj_inst_map)
            if (auto it = m_object_indices.find(ObjectKey{ std::string(), object_id }); it != m_object_indices.end())
                keep.insert(model.objects[it->second].get());
        for (size_t i = model.objects.size(); i-- > 0;)
            if (keep.count(model.objects[i].get()) == 0)
                model.delete_object(i);
    }
    if (ok)
        // Objects whose component trees held no mesh have nothing to print
        // or show.
        for (size_t i = model.objects.size(); i-- > 0;)
            if (model.objects[i]->volumes.empty()) {
                BOOST_LOG_TRIVIAL(warning) << path << ": object " << model.objects[i]->name << " has no parts, dropped";
                model.delete_object(i);
            }
    is_vds_3mf = m_known_application;
    if (m_file_version)
        file_version = *m_file_version;
    if (file_path != nullptr)
        *file_path = m_application;
    if (ok && m_load_aux && !m_restore) {
        try {
            replace_file(fs::path(m_backup_path) / "origin.txt", path);
        } catch (const std::exception &e) {
            BOOST_LOG_TRIVIAL(warning) << "origin.txt of the backup folder not written: " << e.what();
        }
    }
    if (!ok && m_restore)
        model.set_backup_path("detach");
    if (ok)
        apply_metadata(model, project);
    return ok;
}

std::vector<std::string> _VDS_3MF_Importer::restore_sources(const std::string &entry) const
{
    std::vector<std::string> out;
    fs::path file;
    // The entry name comes from the archive: it must name a file inside the
    // backup folder.
    if (ZipArchive::safe_entry_path(m_backup_path, entry, file) && vds3mf::resolves_inside(file, m_backup_path))
        out.push_back(file.string());
    return out;
}

bool _VDS_3MF_Importer::read_sub_models(const std::string &path)
{
    const std::vector<std::string> &subs = m_rels.sub_models;
    std::vector<ModelEntryContent> results(subs.size());
    std::vector<char> ok(subs.size(), 0);
    parallel_for(size_t(0), subs.size(), [&](size_t i) {
        CNumericLocalesSetter locale;
        ZipArchive archive;
        if (!archive.open_reader_file(path)) {
            add_error("Unable to open the zipfile " + path);
            return;
        }
        int index = find_entry(archive, subs[i]);
        // A full backup refers to object entries kept in its folder, one
        // archive each.
        if (index < 0 && m_restore) {
            for (const std::string &other : restore_sources(subs[i])) {
                archive.close_reader();
                if (archive.open_reader_file(other) && (index = find_entry(archive, subs[i])) >= 0)
                    break;
            }
        }
        if (index < 0) {
            add_error("Archive does not contain a valid model for " + subs[i]);
            return;
        }
        std::string error;
        if (!read_model_entry(archive, size_t(index), subs[i], false, m_rels.start_part, results[i], error)) {
            add_error(error);
            return;
        }
        ok[i] = 1;
    });
    if (std::find(ok.begin(), ok.end(), 0) != ok.end()) {
        BOOST_LOG_TRIVIAL(error) << m_path << ", loading sub-objects error";
        return false;
    }
    // Fixed merge order: for a key read twice, the first reading stays.
    for (ModelEntryContent &r : results) {
        for (auto &[key, object] : r.objects)
            m_objects.emplace(key, std::move(object));
        for (auto &[id, color] : r.color_groups)
            m_color_groups[id] = color;
    }
    return true;
}

void _VDS_3MF_Importer::extract_plate_file(ZipArchive &archive, size_t index, const std::string &name)
{
    const ZipEntryStat *stat = archive.entry(index);
    if (stat == nullptr || stat->uncomp_size == 0)
        return;
    fs::path target;
    // The name is resolved under the folder, whatever its dots, links or
    // absolute forms say; a name that would leave it is refused.
    if (!ZipArchive::safe_entry_path(m_backup_path, name, target) || !vds3mf::resolves_inside(target, m_backup_path)) {
        add_error("Refused to extract " + name + ": the name leads outside the project folder");
        return;
    }
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (!archive.extract_to_file(index, target.string()))
        add_error("Error while extract file to temp directory");
}

void _VDS_3MF_Importer::_extract_embossed_svg_shape_file(const std::string &name, ZipArchive &archive,
                                                         size_t index)
{
    const ZipEntryStat *stat = archive.entry(index);
    if (stat == nullptr || stat->uncomp_size > MAX_SVG_ENTRY_SIZE) {
        add_error("Error while reading svg shape for emboss");
        BOOST_LOG_TRIVIAL(error) << name << ": larger than " << MAX_SVG_ENTRY_SIZE << " bytes, not read";
        return;
    }
    auto data = std::make_shared<std::string>();
    data->reserve(size_t(stat->uncomp_size));
    const bool ok = archive.extract_to_callback(index, [&data](const char *bytes, size_t n) {
        if (data->size() + n > MAX_SVG_ENTRY_SIZE)
            return false;
        data->append(bytes, n);
        return true;
    });
    if (!ok) {
        add_error("Error while reading svg shape for emboss");
        return;
    }
    m_svg_files[name] = std::move(data);
}

bool _VDS_3MF_Importer::_load_model_from_file(const std::string &path, Model &model, PlateDataPtrs &plate_data_list,
                                              DynamicPrintConfig &config, ConfigSubstitutionContext &substitutions)
{
    if (m_restore && !progress(0, 0, 1))
        return false;
    if (!progress(1, 0, 1))
        return false;
    ZipArchive archive;
    if (!archive.open_reader_file(path)) {
        add_error("Unable to open the file " + path);
        return false;
    }
    if (!progress(2, 0, 3))
        return false;

    std::string error;
    int index = find_entry(archive, RELATIONSHIPS_FILE);
    if (index < 0) {
        add_error(string_printf("File %s not found from archive", RELATIONSHIPS_FILE));
        return false;
    }
    if (!read_relationships(archive, size_t(index), m_rels, error)) {
        add_error(error);
        return false;
    }
    if (m_rels.start_part.empty()) {
        add_error("The archive names no model entry in " + std::string(RELATIONSHIPS_FILE));
        return false;
    }
    // "3D/3dmodel.model" -> "3D/_rels/3dmodel.model.rels"
    std::string model_rels = m_rels.start_part;
    const size_t slash = model_rels.find_last_of('/');
    model_rels.insert(slash == std::string::npos ? model_rels.size() : slash + 1, "_rels/");
    model_rels += ".rels";
    index = find_entry(archive, model_rels);
    if (index >= 0) {
        if (!read_relationships(archive, size_t(index), m_rels, error)) {
            add_error(error);
            return false;
        }
        if (!read_sub_models(path))
            return false;
        if (!progress(2, 2, 3))
            return false;
    }

    index = find_entry(archive, m_rels.start_part);
    if (index < 0) {
        add_error(string_printf("File %s not found from archive", m_rels.start_part.c_str()));
        add_error("Archive does not contain a valid model");
        return false;
    }
    if (!read_model_entry(archive, size_t(index), std::string(), true, m_rels.start_part, m_main, error)) {
        add_error(error);
        add_error("Archive does not contain a valid model");
        return false;
    }
    for (auto &[key, object] : m_main.objects)
        m_objects.emplace(key, std::move(object));
    m_main.objects.clear();
    for (auto &[id, color] : m_main.color_groups)
        m_color_groups[id] = color;
    if (auto it = m_main.metadata.find(VERSION_KEY); it != m_main.metadata.end())
        m_version = int_from_text(it->second);
    else if (auto legacy = m_main.metadata.find(LEGACY_VERSION_KEY); legacy != m_main.metadata.end())
        m_version = int_from_text(legacy->second);
    if (auto it = m_main.metadata.find("Application"); it != m_main.metadata.end()) {
        m_application = it->second;
        for (const char *prefix : KNOWN_PRODUCERS)
            if (m_application.rfind(prefix, 0) == 0) {
                m_known_application = true;
                m_file_version = Semver::parse(m_application.substr(std::strlen(prefix)));
                break;
            }
    }

    // One walk over every entry, in archive order.
    const size_t count = archive.num_entries();
    for (size_t i = 0; i < count; ++i) {
        const ZipEntryStat *stat = archive.entry(i);
        if (stat == nullptr)
            continue;
        if (!progress(3, int(i), int(count)))
            return false;
        const std::string name = entry_name(*stat);
        if (name.find("/../") != std::string::npos || name.rfind("../", 0) == 0) {
            BOOST_LOG_TRIVIAL(warning) << name << ", find file path including /../, not valid, skip it";
            continue;
        }
        if (iequals_ascii(name, LAYER_HEIGHTS_FILE)) {
            _extract_layer_heights_profile_config_from_archive(archive, i);
        } else if (iequals_ascii(name, LAYER_RANGES_FILE)) {
            _extract_layer_config_ranges_from_archive(archive, i, substitutions);
        } else if (iequals_ascii(name, BRIM_EARS_FILE)) {
            _extract_brim_ear_points_from_archive(archive, i);
        } else if (iequals_ascii(name, CUT_INFORMATION_FILE)) {
            _extract_cut_information_from_archive(archive, i);
        } else if (m_load_config && iequals_ascii(name, PROJECT_SETTINGS_FILE)) {
            _extract_project_config_from_archive(archive, i, config, substitutions);
        } else if (m_load_config && istarts_with(name, "Metadata/print_setting_")) {
            _extract_project_embedded_presets_from_archive(archive, i, *m_presets, 1, false);
        } else if (m_load_config && istarts_with(name, "Metadata/process_settings_")) {
            _extract_project_embedded_presets_from_archive(archive, i, *m_presets, 1, true);
        } else if (m_load_config && istarts_with(name, "Metadata/filament_settings_")) {
            _extract_project_embedded_presets_from_archive(archive, i, *m_presets, 3, true);
        } else if (m_load_config && istarts_with(name, "Metadata/machine_settings_")) {
            _extract_project_embedded_presets_from_archive(archive, i, *m_presets, 5, true);
        } else if (m_load_config && iequals_ascii(name, CUSTOM_GCODE_FILE)) {
            _extract_custom_gcode_per_print_z_from_archive(archive, i, model);
        } else if (iequals_ascii(name, MODEL_SETTINGS_FILE)) {
            const bool read = read_model_settings(archive, i, m_settings, error);
            for (const std::string &message : m_settings.messages)
                add_error(message);
            m_settings.messages.clear();
            if (!read) {
                add_error(error);
                add_error("Archive does not contain a valid model config");
                return false;
            }
        } else if (is_svg_shape_file(name)) {
            if (m_load_model)
                _extract_embossed_svg_shape_file(name, archive, i);
        } else if (m_load_config && iequals_ascii(name, SLICE_INFO_FILE)) {
            _extract_slice_info_from_archive(archive, i);
        } else if (m_load_config && istarts_with(name, METADATA_PREFIX) && iends_with(name, ".gcode.md5")) {
            _extract_gcode_md5_from_archive(archive, i, name);
        } else if (istarts_with(name, AUXILIARY_PREFIX)) {
            if (m_load_aux && !m_restore)
                _extract_auxiliary_file_from_archive(archive, i, name, model);
        } else if (m_load_config && istarts_with(name, METADATA_PREFIX) &&
                   (iends_with(name, ".gcode") || iends_with(name, ".png") || iends_with(name, ".json"))) {
            extract_plate_file(archive, i, name);
        } else {
            BOOST_LOG_TRIVIAL(info) << name << ", skipped, already parsed or a directory or not supported";
        }
    }
    archive.close_reader();

    const size_t first_object = model.objects.size();
    if (!build_objects(model, substitutions))
        return false;
    apply_object_side_data(model, first_object);
    if (!progress(5, 0, 1))
        return false;
    if (!deliver_plates(model, plate_data_list))
        return false;
    return progress(6, 0, 1);
}

// Leaves of a component tree, breadth first, each with its accumulated
// transform. The tree is bounded: a key met again on its own path is a cycle,
// and too deep or too wide trees are refused.
bool _VDS_3MF_Importer::flatten(const ObjectKey &root, std::vector<Component> &out)
{
    struct Node
    {
        ObjectKey key;
        Transform3d transform;
        std::vector<ObjectKey> ancestors;
    };
    std::vector<Node> queue{ { root, Transform3d::Identity(), {} } };
    for (size_t head = 0; head < queue.size(); ++head) {
        Node node = queue[head];
        auto it = m_objects.find(node.key);
        if (it == m_objects.end())
            continue;
        const CurrentObject &o = it->second;
        if (!o.components.empty()) {
            if (node.ancestors.size() >= MAX_COMPONENT_DEPTH) {
                add_error("Too many recursions: components of object " + std::to_string(root.second) + " nest too deep");
                return false;
            }
            node.ancestors.push_back(node.key);
            for (const Component &c : o.components) {
                const ObjectKey key{ c.path, c.object_id };
                if (std::find(node.ancestors.begin(), node.ancestors.end(), key) != node.ancestors.end()) {
                    add_error("Component cycle found in object " + std::to_string(root.second));
                    return false;
                }
                if (queue.size() >= MAX_FLATTENED_PARTS) {
                    add_error("Too many components in object " + std::to_string(root.second));
                    return false;
                }
                queue.push_back({ key, node.transform * c.transform, node.ancestors });
            }
        } else if (!o.geometry.vertices.empty() && !o.geometry.triangles.empty()) {
            out.push_back({ node.key.first, node.key.second, node.transform });
        }
    }
    return true;
}

bool _VDS_3MF_Importer::generate_volumes(ModelObject &object, const std::vector<Component> &components,
                                         const std::vector<VolumeMetadata> &volumes,
                                         ConfigSubstitutionContext &substitutions)
{
    if (!object.volumes.empty()) {
        add_error("object already built with parts");
        return false;
    }
    int unnamed = 0;
    for (size_t i = 0; i < components.size(); ++i) {
        const Component &c = components[i];
        auto it = m_objects.find(ObjectKey{ c.path, c.object_id });
        if (it == m_objects.end()) {
            add_error("sub_objects can not be found, id=" + std::to_string(c.object_id));
            return false;
        }
        const CurrentObject &element = it->second;
        static const VolumeMetadata none;
        const VolumeMetadata *meta = &none;
        if (i < volumes.size() && volumes[i].part_id == c.object_id)
            meta = &volumes[i];
        else
            for (const VolumeMetadata &v : volumes)
                if (v.part_id == c.object_id) {
                    meta = &v;
                    break;
                }
        Transform3d matrix = Transform3d::Identity();
        bool has_matrix = false;
        int mesh_shared = -1;
        for (const auto &[key, value] : meta->metadata) {
            if (key == "matrix") {
                matrix = Geometry::transform3d_from_string(value);
                has_matrix = !is_approx_identity(matrix);
            } else if (key == "mesh_shared") {
                mesh_shared = int_from_text(value);
            }
        }
        const ObjectKey share_key = mesh_shared != -1 ? ObjectKey{ "#mesh_shared", mesh_shared } : it->first;
        const ObjectGeometry &g = element.geometry;
        if (g.triangles.empty()) {
            add_error("found no trianges in the object " + std::to_string(element.id));
            return false;
        }
        ModelVolume *volume = nullptr;
        if (auto shared = m_shared_volumes.find(share_key); shared != m_shared_volumes.end()) {
            volume = object.add_volume_with_shared_mesh(*shared->second);
        } else {
            const int vertex_count = int(g.vertices.size());
            for (const Vec3i32 &f : g.triangles)
                for (int k = 0; k < 3; ++k)
                    if (f[k] < 0 || f[k] >= vertex_count) {
                        add_error("invalid vertex id in object " + std::to_string(element.id));
                        return false;
                    }
            indexed_triangle_set its;
            its.vertices = g.vertices;
            its.indices = g.triangles;
            its.properties.resize(g.triangles.size());
            for (const auto &[t, text] : g.face_properties) {
                const int kind = int_from_text(text);
                FaceProperty p;
                if (kind >= 1 && kind <= 3) {
                    p.type = kind;
                    const size_t blank = text.find(' ');
                    p.area = blank == std::string::npos ? 0. : double_from_text(std::string_view(text).substr(blank + 1));
                }
                its.properties[t] = p;
            }
            TriangleMesh mesh(std::move(its), meta->repaired);
            if (mesh.volume() < 0)
                mesh.flip_triangles();
            volume = object.add_volume(std::move(mesh));
            m_shared_volumes[share_key] = volume;
        }
        if (has_matrix)
            volume->source.transform = Geometry::Transformation(matrix);
        // A new part's offset holds the shift that centred its mesh; a part
        // sharing a mesh takes the same shift. Both sit inside the component
        // transform, so a rotated component turns the shift too.
        Transform3d local = volume->get_matrix();
        if (m_shared_volumes.at(share_key) != volume)
            local = Transform3d(Eigen::Translation3d(volume->mesh().origin_offset()));
        volume->set_transformation(Geometry::Transformation(c.transform * local));
        const int triangles = int(g.triangles.size());
        auto paint = [triangles](const std::vector<std::pair<uint32_t, std::string>> &list, FacetsAnnotation &facets) {
            for (const auto &[t, text] : list)
                if (int(t) < triangles)
                    facets.set_triangle_from_string(int(t), text);
        };
        paint(g.supports, volume->support_facets);
        paint(g.seams, volume->seam_facets);
        paint(g.colors, volume->color_facets);
        volume->set_type(meta->type);
        for (const auto &[key, value] : meta->metadata) {
            if (key == "name")
                volume->name = value;
            else if (key == "volume_type" || key == "part_type")
                volume->set_type(type_from_string(value));
            else if (key == "source_file")
                volume->source.input_file = value;
            else if (key == "source_object_id")
                volume->source.object_index = int_from_text(value);
            else if (key == "source_volume_id")
                volume->source.volume_index = int_from_text(value);
            else if (key == "source_offset_x")
                volume->source.mesh_offset.x() = double_from_text(value);
            else if (key == "source_offset_y")
                volume->source.mesh_offset.y() = double_from_text(value);
            else if (key == "source_offset_z")
                volume->source.mesh_offset.z() = double_from_text(value);
            else if (key == "source_in_inches")
                volume->source.is_converted_from_inches = value == "1";
            else if (key == "source_in_meters")
                volume->source.is_converted_from_meters = value == "1";
            else if (key != "matrix" && key != "mesh_shared")
                set_config_from_text(volume->config, key, value, substitutions);
        }
        volume->text_configuration = meta->text_configuration;
        volume->emboss_shape = meta->shape_configuration;
        if (volume->emboss_shape && volume->emboss_shape->svg_file) {
            EmbossShape::SvgFile &svg = *volume->emboss_shape->svg_file;
            if (!svg.path_in_3mf.empty() && !svg.file_data) {
                if (auto found = m_svg_files.find(svg.path_in_3mf); found != m_svg_files.end())
                    svg.file_data = found->second;
                else
                    BOOST_LOG_TRIVIAL(warning) << m_path << ": SVG file " << svg.path_in_3mf << " of a shape part"
                                               << " is not in the archive";
            }
        }
        if (volume->name.empty()) {
            volume->name = object.name;
            if (++unnamed > 1)
                volume->name += "_" + std::to_string(unnamed);
        }
    }
    return true;
}

bool _VDS_3MF_Importer::build_objects(Model &model, ConfigSubstitutionContext &substitutions)
{
    if (!m_load_model)
        return true;
    // Build items make objects: one per placed object, or, for archives of
    // other producers, one per placement.
    std::vector<ObjectKey> keys;   // per model object created here
    std::vector<std::vector<Transform3d>> transforms;
    for (const BuildItemRecord &item : m_main.build) {
        const ObjectKey key{ item.path, item.object_id };
        if (m_objects.find(key) == m_objects.end()) {
            add_error("can not find object id " + std::to_string(item.object_id) + " to builditem");
            return false;
        }
        ModelObject *object = nullptr;
        auto known = m_object_indices.find(key);
        if (known != m_object_indices.end() && m_known_application) {
            object = model.objects[known->second].get();
            transforms[known->second - (model.objects.size() - keys.size())].push_back(item.transform);
        } else {
            object = model.add_object();
            if (known == m_object_indices.end())
                m_object_indices[key] = model.objects.size() - 1;
            keys.push_back(key);
            transforms.push_back({ item.transform });
            const CurrentObject &element = m_objects.at(key);
            if (m_known_application) {
                const size_t uuid_len = std::strlen(BACKUP_UUID_SUFFIX);
                const std::string &u = element.uuid;
                if (u.size() >= uuid_len && u.compare(u.size() - uuid_len, uuid_len, BACKUP_UUID_SUFFIX) == 0)
                    model.set_object_backup_id(*object, int(std::strtol(u.substr(0, 8).c_str(), nullptr, 16)));
            }
        }
        ModelInstance *instance = object->add_instance();
        instance->printable = item.printable;
    }
    if (!m_known_application && !keys.empty())
        BOOST_LOG_TRIVIAL(info) << m_path << ", found 3mf from other vendor, split as instance";

    // Colour groups become extruder numbers, distinct colours numbered from 1.
    std::map<int, int> group_extruders;
    std::map<std::string, int> colors;
    for (const auto &[group, color] : m_color_groups) {
        if (color.empty())
            continue;
        auto [it, added] = colors.emplace(color, int(colors.size()) + 1);
        group_extruders[group] = it->second;
    }

    const size_t first = model.objects.size() - keys.size();
    for (size_t k = 0; k < keys.size(); ++k) {
        const size_t index = first + k;
        ModelObject &object = *model.objects[index];
        const ObjectKey &key = keys[k];
        std::vector<Component> components;
        if (!flatten(key, components))
            return false;
        std::vector<VolumeMetadata> defaults;
        const std::vector<VolumeMetadata> *volumes = &defaults;
        auto meta = key.first.empty() ? m_settings.objects.find(key.second) : m_settings.objects.end();
        if (meta != m_settings.objects.end()) {
            for (const auto &[name, value] : meta->second.metadata) {
                if (name == "name")
                    object.name = value;
                else if (name == "module")
                    object.second_name = value;
                else
                    set_config_from_text(object.config, name, value, substitutions);
            }
            volumes = &meta->second.volumes;
        } else {
            const CurrentObject &element = m_objects.at(key);
            object.name = element.name.empty() ? "Object_" + std::to_string(index + 1) : element.name;
            if (auto g = group_extruders.find(element.pid); g != group_extruders.end())
                object.config.set("extruder", g->second);
        }
        if (!generate_volumes(object, components, *volumes, substitutions))
            return false;
        // Build transforms, unless one would flatten the object.
        for (size_t i = 0; i < object.instances.size() && i < transforms[k].size(); ++i) {
            const Geometry::Transformation t(transforms[k][i]);
            const Vec3d s = t.get_scaling_factor();
            if (s.x() != 0. && s.y() != 0. && s.z() != 0.)
                object.instances[i]->set_transformation(t);
        }
    }

    for (const auto &object : model.objects) {
        // A single part's placement is carried by the instances.
        if (object->volumes.size() == 1 && !object->instances.empty()) {
            ModelVolume &v = *object->volumes.front();
            const Transform3d first_world = object->instances.front()->get_matrix() * v.get_matrix();
            const Vec3d a = first_world.translation();
            const Vec3d b = object->instances.front()->get_offset();
            if ((a - b).squaredNorm() > 1e-24 * std::min(a.squaredNorm(), b.squaredNorm())) {
                for (auto &instance : object->instances) {
                    Geometry::Transformation t = instance->get_transformation();
                    t.set_offset((instance->get_matrix() * v.get_matrix()).translation());
                    instance->set_transformation(t);
                }
                v.set_offset(Vec3d::Zero());
            }
        }
    }
    for (size_t o = 0; o < model.objects.size(); ++o)
        for (size_t v = 0; v < model.objects[o]->volumes.size(); ++v) {
            ModelVolume &volume = *model.objects[o]->volumes[v];
            if (!volume.is_model_part() || !volume.source.input_file.empty())
                continue;
            volume.source.input_file = m_path;
            if (volume.source.volume_index == -1)
                volume.source.volume_index = int(v);
            if (volume.source.object_index == -1)
                volume.source.object_index = int(o);
        }

    for (const ModelSettingsContent::AssembleItem &item : m_settings.assemble) {
        auto it = m_object_indices.find(ObjectKey{ std::string(), item.object_id });
        if (it == m_object_indices.end()) {
            add_error("can not find object for assemble item, id= " + std::to_string(item.object_id));
            return false;
        }
        ModelObject &object = *model.objects[it->second];
        if (item.instance_id < 0 || size_t(item.instance_id) >= object.instances.size())
            continue;
        ModelInstance &instance = *object.instances[size_t(item.instance_id)];
        instance.assemble_transformation = Geometry::Transformation(item.transform);
        instance.offset_to_assembly = item.offset;
        instance.assemble_initialized = true;
    }
    return true;
}

bool _VDS_3MF_Importer::take_plate_records(PlateDataPtrs &plate_data_list)
{
    plate_data_list.clear();
    const size_t n = m_settings.plates.size();
    for (size_t i = 0; i < n; ++i)
        plate_data_list.push_back(new PlateData());
    for (auto &[number, record] : m_settings.plates) {
        if (number < 1 || size_t(number) > n) {
            add_error("invalid plate index");
            return false;
        }
        PlateData &p = *plate_data_list[size_t(number - 1)];
        p = std::move(*record);
        p.plate_index = number - 1;
    }
    return true;
}

bool _VDS_3MF_Importer::deliver_plates(Model &model, PlateDataPtrs &plate_data_list)
{
    if (!take_plate_records(plate_data_list))
        return false;
    for (size_t k = 0; k < plate_data_list.size(); ++k) {
        const int  number = int(k) + 1;
        PlateData &p      = *plate_data_list[k];
        apply_plate_outputs(number, p);
        if (!m_restore)
            for (std::string *name : { &p.gcode_file, &p.thumbnail_file, &p.no_light_thumbnail_file, &p.top_file,
                                       &p.pick_file, &p.pattern_bbox_file })
                if (!name->empty())
                    *name = m_backup_path + "/" + *name;
        for (const auto &[object_id, ids] : p.obj_inst_map) {
            auto it = m_object_indices.find(ObjectKey{ std::string(), object_id });
            if (it == m_object_indices.end()) {
                BOOST_LOG_TRIVIAL(warning) << ", can not find object from plate's obj_map, id=" << object_id
                                           << ", skip this object";
                continue;
            }
            ModelObject &object = *model.objects[it->second];
            if (ids.first < 0 || size_t(ids.first) >= object.instances.size()) {
                BOOST_LOG_TRIVIAL(warning) << "invalid instance id " << ids.first;
                continue;
            }
            object.instances[size_t(ids.first)]->loaded_id = uint64_t(uint32_t(ids.second));
        }
    }
    return true;
}

void _VDS_3MF_Importer::apply_metadata(Model &model, VDLProject *project)
{
    const auto &meta = m_main.metadata;
    auto get = [&meta](const char *key) {
        auto it = meta.find(key);
        return it == meta.end() ? std::string() : it->second;
    };
    if (!get("Designer").empty()) {
        auto design = std::make_shared<ModelDesignInfo>();
        design->Designer = get("Designer");
        design->DesignerUserId = get("DesignerUserId");
        model.design_info = design;
    }
    auto profile = std::make_shared<ModelProfileInfo>();
    profile->ProfileTile = get("ProfileTitle");
    profile->ProfileCover = get("ProfileCover");
    profile->ProfileDescription = get("ProfileDescription");
    profile->ProfileUserId = get("ProfileUserId");
    profile->ProfileUserName = get("ProfileUserName");
    model.profile_info = profile;
    ModelInfo info;
    info.model_name = get("Title");
    info.origin = get("Origin");
    info.cover_file = get("DesignerCover");
    info.license = get("License");
    info.description = get("Description");
    info.copyright = meta.count("CopyRight") ? get("CopyRight") : get("Copyright");
    info.metadata_items = meta;
    if (!m_rels.cover_small.empty())
        info.metadata_items.emplace("Thumbnail_Small", m_rels.cover_small);
    if (!m_rels.cover_middle.empty())
        info.metadata_items.emplace("Thumbnail_Middle", m_rels.cover_middle);
    auto shared = std::make_shared<ModelInfo>();
    shared->load(info);
    model.model_info = shared;
    if (project != nullptr) {
        project->project_model_id = get("model_id");
        project->project_region = get("Region");
    }
}

bool _VDS_3MF_Importer::get_thumbnail(const std::string &path, std::string &out)
{
    ZipArchive archive;
    if (!archive.open_reader_file(path)) {
        add_error("Unable to open the file " + path);
        return false;
    }
    const int rels = find_entry(archive, RELATIONSHIPS_FILE);
    std::string error;
    if (rels < 0) {
        add_error(string_printf("File %s not found from archive", RELATIONSHIPS_FILE));
        return false;
    }
    if (!read_relationships(archive, size_t(rels), m_rels, error)) {
        add_error(error);
        return false;
    }
    std::string picture = m_rels.cover_middle.empty() ? m_rels.thumbnail : m_rels.cover_middle;
    if (picture.empty())
        picture = "Metadata/plate_1.png";
    const int index = find_entry(archive, picture);
    if (index < 0) {
        add_error(string_printf("File %s not found from archive", picture.c_str()));
        return false;
    }
    archive.set_max_entry_size(MAX_XML_ENTRY_SIZE);
    return archive.extract_to_string(size_t(index), out);
}

// ---- entry points ------------------------------------------------------------------

bool load_vds_3mf(const char *path, DynamicPrintConfig *config, ConfigSubstitutionContext *config_substitutions,
                  Model *model, PlateDataPtrs *plate_data_list, std::vector<Preset *> *project_presets,
                  bool *is_vds_3mf, Semver *file_version, Import3mfProgressFn progress_fn, LoadStrategy strategy,
                  VDLProject *project, int plate_id, std::string *file_path, std::vector<std::string> *errors)
{
    if (path == nullptr || config == nullptr || model == nullptr) {
        BOOST_LOG_TRIVIAL(error) << __func__ << ":" << __LINE__ << ": Invalid parameters - path="
                                 << (path ? "valid" : "nullptr") << ", config=" << (config ? "valid" : "nullptr")
                                 << ", model=" << (model ? "valid" : "nullptr");
        return false;
    }
    CNumericLocalesSetter locale;
    ConfigSubstitutionContext local_substitutions{ ForwardCompatibilitySubstitutionRule::EnableSilent };
    PlateDataPtrs local_plates;
    std::vector<Preset *> local_presets;
    bool local_flag = false;
    Semver local_version;
    _VDS_3MF_Importer importer;
    const bool ok = importer.load_model_from_file(
        path, *model, plate_data_list ? *plate_data_list : local_plates, project_presets ? *project_presets : local_presets,
        *config, config_substitutions ? *config_substitutions : local_substitutions, strategy,
        is_vds_3mf ? *is_vds_3mf : local_flag, file_version ? *file_version : local_version, progress_fn, project,
        plate_id, file_path);
    release_PlateData_list(local_plates);
    for (Preset *preset : local_presets)
        delete preset;
    importer.log_errors();
    if (errors != nullptr)
        *errors = importer.errors();
    return ok;
}

std::string vds_3mf_get_thumbnail(const char *path)
{
    std::string out;
    _VDS_3MF_Importer importer;
    if (path == nullptr || !importer.get_thumbnail(path, out)) {
        importer.log_errors();
        return {};
    }
    return out;
}

} // namespace Kerfa
