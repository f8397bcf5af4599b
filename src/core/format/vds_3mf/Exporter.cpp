// Storing a project: the entries in their fixed order into "<target>.tmp",
// then a rename over the target. A failed or cancelled store removes the
// temporary file and leaves the target as it was.
#include "Vds3mf.hpp"

#include <atomic>
#include <filesystem>
#include <system_error>

#include <boost/log/trivial.hpp>

#include "core/format/PlateBBoxData.hpp"
#include "core/model/ModelInfo.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

using namespace vds3mf;
namespace fs = std::filesystem;

_VDS_3MF_Exporter::_VDS_3MF_Exporter() = default;

bool _VDS_3MF_Exporter::progress(const Export3mfProgressFn &fn, int stage, int current, int total)
{
    if (!fn)
        return true;
    bool cancel = false;
    fn(stage, current, total, cancel);
    return !cancel;
}

bool _VDS_3MF_Exporter::_add_relationships_file_to_archive(ZipArchive &archive, const std::string &from,
                                                           const std::vector<std::string> &targets,
                                                           const std::vector<std::string> &types, int export_plate_idx)
{
    std::string document;
    if (!from.empty()) {
        if (targets.empty())
            return false;
        document = relationships_document(targets, types);
    } else {
        const std::string plate =
            export_plate_idx < 0 ? std::string() : "/Metadata/plate_" + std::to_string(export_plate_idx + 1);
        const std::string thumbnail = plate.empty() ? "/Metadata/plate_1.png" : plate + ".png";
        const std::string middle = plate.empty() ? "/Metadata/plate_1.png" : plate + ".png";
        const std::string small = plate.empty() ? "/Metadata/plate_1_small.png" : plate + "_small.png";
        document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"" +
                   std::string(RELATIONSHIPS_NAMESPACE) + "\">\n";
        document += " <Relationship Target=\"/" + std::string(MODEL_FILE) + "\" Id=\"rel-1\" Type=\"" + REL_TYPE_MODEL + "\"/>\n";
        // A relationship to an entry the archive lacks makes other readers
        // refuse the whole package: pictures are named only when written.
        auto picture = [&](const std::string &target, const char *id, const std::string &type) {
            if (m_entries_written.count(target.substr(1)) != 0)
                document += " <Relationship Target=\"" + target + "\" Id=\"" + id + "\" Type=\"" + type + "\"/>\n";
        };
        picture(thumbnail, "rel-2", REL_TYPE_THUMBNAIL);
        picture(middle, "rel-4", rel_type_cover_middle());
        picture(small, "rel-5", rel_type_cover_small());
        document += "</Relationships>";
    }
    if (!archive.add_mem(from.empty() ? RELATIONSHIPS_FILE : from, document, 6)) {
        add_error("Unable to add relationships file to archive");
        return false;
    }
    return true;
}

bool _VDS_3MF_Exporter::_add_model_config_file_to_archive(ZipArchive &archive, const Model &model,
                                                          const PlateDataPtrs &plates, int export_plate_idx)
{
    std::vector<std::string> gcodes;
    std::vector<SvgEntry> svgs;
    const std::string document =
        model_settings_document(model, m_objects, m_shared_parts, plates, m_strategy, gcodes, svgs);
    // A shape whose drawing cannot be stored keeps its part; only the
    // drawing is missing from the project.
    for (const SvgEntry &svg : svgs)
        if (!archive.add_mem(svg.name, *svg.data))
            BOOST_LOG_TRIVIAL(error) << "Can't write svg file defiden embossed shape into 3mf: " << svg.name;
    if (!archive.add_mem(MODEL_SETTINGS_FILE, document, 6)) {
        add_error("Unable to add model config file to archive");
        return false;
    }
    if (has_flag(m_strategy, SaveStrategy::WithGcode) && !gcodes.empty())
        _add_relationships_file_to_archive(archive, MODEL_SETTINGS_RELS_FILE, gcodes, { rel_type_gcode() },
                                           export_plate_idx);
    return true;
}

bool _VDS_3MF_Exporter::_save_model_to_file(const std::string &filename, StoreParams &params)
{
    const Export3mfProgressFn &fn = params.progress_fn;
    if (!progress(fn, 0, 0, 1))
        return false;
    ZipArchive archive;
    if (!archive.open_writer_file(filename)) {
        add_error("Unable to open the file " + filename);
        return false;
    }
    // Any way out without finalizing abandons the archive; the ZIP layer then
    // leaves nothing at `filename`.
    auto fail = [&archive]() {
        archive.close_writer();
        return false;
    };
    if (!progress(fn, 1, 0, 1))
        return fail();
    if (!archive.add_mem(CONTENT_TYPES_FILE, content_types_document(), 6)) {
        add_error("Unable to add content types file to archive");
        return fail();
    }
    if (!has_flag(m_strategy, SaveStrategy::SkipStatic) && !_add_plate_pictures_to_archive(archive, params))
        return fail();
    if (!has_flag(m_strategy, SaveStrategy::SkipStatic))
        for (size_t i = 0; i < params.id_bboxes.size(); ++i) {
            const PlateBBoxData *descriptor = params.id_bboxes[i];
            if (descriptor == nullptr || !descriptor->is_valid())
                continue;
            if (!_add_bbox_file_to_archive(archive, *descriptor, int(i)))
                return fail();
            // The plate's settings name the descriptor written for it.
            for (PlateData *plate : params.plate_data_list)
                if (plate != nullptr && plate->plate_index == int(i) && plate->pattern_bbox_file.empty())
                    plate->pattern_bbox_file = "Metadata/plate_" + std::to_string(i + 1) + ".json";
        }
    if (!progress(fn, 4, 0, 1))
        return fail();
    if (!_add_model_file_to_archive(archive, *params.model, fn, params.project))
        return fail();
    if (!_add_layer_height_profile_file_to_archive(archive, *params.model) ||
        !_add_layer_config_ranges_file_to_archive(archive, *params.model) ||
        !_add_brim_ear_points_file_to_archive(archive, *params.model))
        return fail();
    if (!progress(fn, 7, 0, 1))
        return fail();
    if (!_add_custom_gcode_per_print_z_file_to_archive(archive, *params.model, params.config))
        return fail();
    if (!progress(fn, 8, 0, 1))
        return fail();
    if (params.config != nullptr && !_add_project_config_file_to_archive(archive, *params.config, *params.model))
        return fail();
    if (!progress(fn, 10, 0, 1))
        return fail();
    // A preset that cannot be embedded fails the store: the project would
    // otherwise open without the settings it was made with.
    if (!params.project_presets.empty()) {
        if (!_add_project_embedded_presets_to_archive(archive, *params.model, params.project_presets))
            return fail();
        if (!progress(fn, 9, 0, 1))
            return fail();
    }
    if (has_flag(m_strategy, SaveStrategy::WithGcode)) {
        if (!has_flag(m_strategy, SaveStrategy::SkipStatic) &&
            !_add_gcode_md5_files_to_archive(archive, params.plate_data_list))
            return fail();
        if (!_add_gcode_file_to_archive(archive, params.plate_data_list, fn))
            return fail();
    }
    if (!_add_model_config_file_to_archive(archive, *params.model, params.plate_data_list, params.export_plate_idx))
        return fail();
    if (!_add_cut_information_file_to_archive(archive, *params.model))
        return fail();
    if (!progress(fn, 11, 0, 1))
        return fail();
    if (!_add_slice_info_config_file_to_archive(archive, *params.model, params.plate_data_list, params.config))
        return fail();
    if (!progress(fn, 13, 0, 1))
        return fail();
    if (!has_flag(m_strategy, SaveStrategy::SkipStatic) && !has_flag(m_strategy, SaveStrategy::SkipAuxiliary) &&
        !_add_auxiliary_dir_to_archive(archive, params.model->get_auxiliary_file_temp_path()))
        return fail();
    if (!progress(fn, 3, 0, 1))
        return fail();
    if (!_add_relationships_file_to_archive(archive, {}, {}, {}, params.export_plate_idx))
        return fail();
    if (!archive.finalize()) {
        add_error("Unable to finalize the archive");
        if (archive.last_error() != MZ_ZIP_NO_ERROR)
            add_error(MZ_Archive::get_errorstr(archive.last_error()));
        return fail();
    }
    archive.close_writer();
    return progress(fn, 14, 0, 1);
}

bool _VDS_3MF_Exporter::save_model_to_file(StoreParams &params)
{
    clear_errors();
    m_strategy = params.strategy;
    m_split_model = has_flag(m_strategy, SaveStrategy::SplitModel | SaveStrategy::ProductionExt);
    m_full_backup = has_flag(m_strategy, SaveStrategy(0x11074));
    if (const ModelInfo *info = params.model->model_info.get()) {
        if (auto it = info->metadata_items.find("Thumbnail_Small"); it != info->metadata_items.end())
            m_cover_small = it->second;
        if (auto it = info->metadata_items.find("Thumbnail_Middle"); it != info->metadata_items.end())
            m_cover_middle = it->second;
    }
    const std::string target = params.path;
    const std::string temp = target + ".tmp";
    std::error_code ec;
    fs::remove(temp, ec);
    if (!_save_model_to_file(temp, params)) {
        fs::remove(temp, ec);
        return false;
    }
    if (!fs::exists(temp, ec)) {
        add_error("Unable to open the file " + temp);
        return false;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        add_error("Failed to rename file: " + ec.message());
        fs::remove(temp, ec);
        return false;
    }
    if (!fs::exists(target, ec))
        return false;
    if (!has_flag(m_strategy, SaveStrategy::Backup)) {
        try {
            replace_file(fs::path(params.model->get_backup_path()) / "origin.txt", target);
        } catch (const std::exception &e) {
            // The project itself is saved; only the backup's note of it is stale.
            BOOST_LOG_TRIVIAL(warning) << "origin.txt of the backup folder not updated: " << e.what();
        }
    }
    return true;
}

bool _VDS_3MF_Exporter::save_object_mesh(const std::string &path, ModelObject &object, int backup_id)
{
    clear_errors();
    m_strategy = SaveStrategy(0x11074);
    m_split_model = true;
    m_full_backup = true;
    return write_object_mesh_file(path, object, backup_id);
}

bool _VDS_3MF_Exporter::write_object_mesh_file(const std::string &path, ModelObject &object, int backup_id)
{
    static std::atomic<uint64_t> temp_counter{ 0 };
    ObjectData data;
    data.object = &object;
    data.backup_id = backup_id;
    data.sub_path = "/" + std::string(OBJECTS_FOLDER) + safe_name_component(object.name) + "_" +
                    std::to_string(backup_id) + ".model";
    int n = 0;
    for (const auto &volume : object.volumes)
        data.part_ids[volume.get()] = backup_id | (++n << 16);
    data.object_id = backup_id;

    const std::string target = path + data.sub_path;
    // The backup thread and a full backup may write one object at once:
    // each writer has its own temporary file.
    const std::string temp = target + ".tmp" + std::to_string(++temp_counter);
    std::error_code ec;
    fs::create_directories(fs::path(target).parent_path(), ec);
    ZipArchive archive;
    if (!archive.open_writer_file(temp)) {
        add_error("Unable to open the file " + temp);
        return false;
    }
    // The header reads only the model's own metadata; a blank model keeps the
    // writer away from the owner's object list, which its thread may change.
    const Model header_model;
    if (!_add_object_entry(archive, header_model, data, data.sub_path.substr(1)) || !archive.finalize()) {
        archive.close_writer();
        fs::remove(temp, ec);
        return false;
    }
    archive.close_writer();
    fs::rename(temp, target, ec);
    if (ec) {
        BOOST_LOG_TRIVIAL(error) << "save_object_mesh: Failed to rename file from " << temp << " to " << target
                                 << ", error: " << ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

bool store_vds_3mf(StoreParams &params, std::vector<std::string> *errors)
{
    CNumericLocalesSetter locale;
    if (params.path == nullptr || params.model == nullptr)
        return false;
    _VDS_3MF_Exporter exporter;
    const bool ok = exporter.save_model_to_file(params);
    if (!ok)
        exporter.log_errors();
    if (errors != nullptr)
        *errors = exporter.errors();
    return ok;
}

void release_PlateData_list(PlateDataPtrs &plate_data_list)
{
    for (PlateData *p : plate_data_list)
        delete p;
    plate_data_list.clear();
}

} // namespace Kerfa
