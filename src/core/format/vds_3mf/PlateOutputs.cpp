// Outputs of sliced plates: the G-code files with their MD5 checksums and
// the slice summary. G-code files can be large: they are streamed in pieces,
// compressed in parallel into archives of their own and copied into the
// project without a second compression, in plate order.
#include "Vds3mf.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <boost/log/trivial.hpp>

#include "core/config/Config.hpp"
#include "core/utils/Files.hpp"
#include "core/utils/PNG.hpp"
#include "core/utils/Parallel.hpp"
#include "core/utils/Semver.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

using namespace vds3mf;
namespace fs = std::filesystem;

namespace {

constexpr size_t CHUNK = 65536;
constexpr uint64_t MAX_MD5_ENTRY_SIZE = 256;
constexpr const char *EMPTY_MD5 = "D41D8CD98F00B204E9800998ECF8427E";

bool sliced_with_file(const PlateData *plate)
{
    std::error_code ec;
    return plate != nullptr && plate->is_sliced_valid && !plate->gcode_file.empty() &&
           fs::is_regular_file(plate->gcode_file, ec);
}

std::string gcode_entry(const PlateData &plate) { return "Metadata/plate_" + std::to_string(plate.plate_index + 1) + ".gcode"; }

std::string fixed2(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.2f", value);
    return buffer;
}

// Slice summary values of one plate, kept by plate number until the plates
// are delivered.
class SliceInfoHandler : public XmlEntryHandler
{
public:
    std::map<int, PlateData> plates;

    void on_start(const char *name, const char **attributes) override
    {
        if (std::strcmp(name, "plate") == 0) {
            m_current = nullptr;
        } else if (std::strcmp(name, "metadata") == 0) {
            const std::string key = attribute_string(attributes, "key");
            const std::string value = attribute_string(attributes, "value");
            if (key == "index") {
                const int number = int_from_text(value);
                m_current = number >= 1 ? &plates[number] : nullptr;
                return;
            }
            if (m_current == nullptr)
                return;
            if (key == "prediction")
                m_current->gcode_prediction = value;
            else if (key == "weight")
                m_current->gcode_weight = value;
            else if (key == "outside")
                m_current->toolpath_outside = value == "true";
            else if (key == "support_used")
                m_current->is_support_used = value == "true";
            else if (key == "label_object_enabled")
                m_current->is_label_object_enabled = value == "true";
            else if (key == "printer_model_id")
                m_current->printer_model_id = value;
            else if (key == "nozzle_diameters")
                m_current->nozzle_diameters = value;
        } else if (std::strcmp(name, "filament") == 0 && m_current != nullptr) {
            FilamentInfo f;
            f.id = attribute_int(attributes, "id") - 1;
            f.type = attribute_string(attributes, "type");
            f.color = attribute_string(attributes, "color");
            f.used_m = float(attribute_double(attributes, "used_m"));
            f.used_g = float(attribute_double(attributes, "used_g"));
            f.filament_id = attribute_string(attributes, "tray_info_idx");
            m_current->slice_filaments_info.push_back(std::move(f));
        } else if (std::strcmp(name, "warning") == 0 && m_current != nullptr) {
            SliceWarning w;
            w.msg = attribute_string(attributes, "msg");
            w.level = attribute_int(attributes, "level");
            m_current->warnings.push_back(std::move(w));
        }
    }
    void on_end(const char *) override {}

private:
    PlateData *m_current = nullptr;
};

} // namespace

std::string convert_to_full_version(const std::string &version)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = version.find('.', start);
        parts.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() != 4)
        return {};
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '.';
        if (parts[i].size() < 2)
            out += std::string(2 - parts[i].size(), '0');
        out += parts[i];
    }
    return out;
}

// ---- writers -----------------------------------------------------------------------

bool _VDS_3MF_Exporter::_add_gcode_md5_files_to_archive(ZipArchive &archive, const PlateDataPtrs &plates)
{
    for (PlateData *plate : plates) {
        if (!sliced_with_file(plate))
            continue;
        std::string md5;
        try {
            if (!vdl_calc_md5(plate->gcode_file, md5))
                md5.clear();
        } catch (const std::exception &) {
            md5.clear();
        }
        if (md5.empty()) {
            add_error("Unable to read the G-code file " + plate->gcode_file);
            return false;
        }
        plate->gcode_file_md5 = md5;
        const std::string entry = gcode_entry(*plate) + ".md5";
        if (!archive.add_mem(entry, md5, 6)) {
            BOOST_LOG_TRIVIAL(error) << ", store  gcode md5 to 3mf's " << entry << ",  length " << md5.size()
                                     << ", failed";
            add_error("Unable to add " + entry + " to archive");
            return false;
        }
    }
    return true;
}

bool _VDS_3MF_Exporter::_add_gcode_file_to_archive(ZipArchive &archive, const PlateDataPtrs &plates,
                                                   const Export3mfProgressFn &progress_fn)
{
    std::vector<PlateData *> selected;
    for (size_t i = 0; i < plates.size(); ++i) {
        if (!progress(progress_fn, 12, int(i), int(plates.size())))
            return false;
        if (sliced_with_file(plates[i]))
            selected.push_back(plates[i]);
    }
    const uint64_t size_bound =
        has_flag(m_strategy, SaveStrategy::Zip64) ? (uint64_t(16) << 30) : (uint64_t(4) << 30) - 1;
    std::vector<std::string> packed(selected.size());
    std::atomic<bool> ok{ true };
    parallel_for(size_t(0), selected.size(), [&](size_t i) {
        PlateData &plate = *selected[i];
        const std::string path = plate.gcode_file;
        const std::string entry = gcode_entry(plate);
        std::ifstream in(path, std::ios::binary);
        ZipArchive heap;
        if (!in || !heap.open_writer_heap() || !heap.entry_begin(entry, 6, size_bound)) {
            add_error("Unable to pack the G-code file " + path);
            ok = false;
            return;
        }
        std::vector<char> buffer(CHUNK);
        while (in) {
            in.read(buffer.data(), std::streamsize(buffer.size()));
            const std::streamsize got = in.gcount();
            if (got > 0 && !heap.entry_write(buffer.data(), size_t(got))) {
                ok = false;
                break;
            }
        }
        if (!ok || in.bad() || !heap.entry_end() || !heap.finalize_heap(packed[i])) {
            add_error("Unable to pack the G-code file " + path);
            ok = false;
            return;
        }
        plate.gcode_file = entry;
    });
    if (!ok)
        return false;
    // Plate order, whatever order the workers finished in.
    for (size_t i = 0; i < packed.size(); ++i) {
        ZipArchive reader;
        if (!reader.open_reader_mem(std::move(packed[i])) || reader.num_entries() != 1 ||
            !archive.add_from_reader(reader, 0)) {
            add_error("Unable to add " + gcode_entry(*selected[i]) + " to archive");
            return false;
        }
    }
    return true;
}

bool _VDS_3MF_Exporter::_add_slice_info_config_file_to_archive(ZipArchive &archive, const Model &model,
                                                               const PlateDataPtrs &plates,
                                                               const DynamicPrintConfig *config)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n  <header>\n";
    out += "    <header_item key=\"X-VDL-Client-Type\" value=\"zirevo\"/>\n";
    out += "    <header_item key=\"X-VDL-Client-Version\" value=\"" +
           xml_escape(convert_to_full_version(SEMVER.to_string())) + "\"/>\n  </header>\n";
    int timelapse = 0;
    if (config != nullptr)
        if (const ConfigOption *opt = config->option("timelapse_type")) {
            try {
                timelapse = opt->getInt();
            } catch (const std::exception &) {
                timelapse = 0;
            }
        }
    auto meta = [&out](const char *key, const std::string &value) {
        out += "    <metadata key=\"" + std::string(key) + "\" value=\"" + xml_escape(value) + "\"/>\n";
    };
    auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
    for (const PlateData *plate : plates) {
        if (plate == nullptr || !plate->is_sliced_valid)
            continue;
        out += "  <plate>\n";
        meta("index", std::to_string(plate->plate_index + 1));
        meta("printer_model_id", plate->printer_model_id);
        meta("nozzle_diameters", plate->nozzle_diameters);
        bool no_timelapse = false;
        for (const SliceWarning &w : plate->warnings)
            no_timelapse = no_timelapse || w.msg == "not_generate_timelapse";
        meta("timelapse_type", std::to_string(no_timelapse ? -1 : timelapse));
        meta("prediction", plate->gcode_prediction);
        meta("weight", plate->gcode_weight);
        meta("outside", boolean(plate->toolpath_outside));
        meta("support_used", boolean(plate->is_support_used));
        meta("label_object_enabled", boolean(plate->is_label_object_enabled));
        for (const auto &[object_index, instance_index] : plate->objects_and_instances) {
            if (object_index < 0 || size_t(object_index) >= model.objects.size()) {
                BOOST_LOG_TRIVIAL(info) << "invalid object id " << object_index;
                continue;
            }
            const ModelObject &object = *model.objects[size_t(object_index)];
            if (instance_index < 0 || size_t(instance_index) >= object.instances.size()) {
                BOOST_LOG_TRIVIAL(info) << "invalid instance id " << instance_index;
                continue;
            }
            const ModelInstance &instance = *object.instances[size_t(instance_index)];
            const uint64_t identify_id = has_flag(m_strategy, SaveStrategy::UseLoadedId) && instance.loaded_id != 0
                                             ? instance.loaded_id
                                             : uint64_t(instance.id().id);
            const bool skipped = std::find(plate->skipped_objects.begin(), plate->skipped_objects.end(),
                                           identify_id) != plate->skipped_objects.end();
            out += "    <object identify_id=\"" + std::to_string(identify_id) + "\" name=\"" + xml_escape(object.name) +
                   "\" skipped=\"" + boolean(skipped) + "\" />\n";
        }
        for (const FilamentInfo &f : plate->slice_filaments_info)
            out += "    <filament id=\"" + std::to_string(f.id + 1) + "\" tray_info_idx=\"" + xml_escape(f.filament_id) +
                   "\" type=\"" + xml_escape(f.type) + "\" color=\"" + xml_escape(f.color) + "\" used_m=\"" +
                   fixed2(f.used_m) + "\" used_g=\"" + fixed2(f.used_g) + "\" />\n";
        for (const SliceWarning &w : plate->warnings)
            out += "    <warning msg=\"" + xml_escape(w.msg) + "\" level=\"" + std::to_string(w.level) +
                   "\" error_code =\"" + xml_escape(w.error_code) + "\"  />\n";
        out += "  </plate>\n";
    }
    out += "</config>\n";
    if (!archive.add_mem(SLICE_INFO_FILE, out, 6)) {
        BOOST_LOG_TRIVIAL(error) << ", store  slice-info to 3mf,  length " << out.size() << ", failed";
        add_error("Unable to add slice info file to archive");
        return false;
    }
    return true;
}

// ---- readers -----------------------------------------------------------------------

void _VDS_3MF_Importer::_extract_gcode_md5_from_archive(ZipArchive &archive, size_t index, const std::string &name)
{
    const ZipEntryStat *stat = archive.entry(index);
    std::string text;
    if (stat == nullptr || stat->uncomp_size > MAX_MD5_ENTRY_SIZE || !archive.extract_to_string(index, text)) {
        add_error("Error while reading the checksum " + name);
        return;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // Keyed by the G-code entry the checksum belongs to.
    m_gcode_md5[name.substr(0, name.size() - 4)] = text;
}

void _VDS_3MF_Importer::_extract_slice_info_from_archive(ZipArchive &archive, size_t index)
{
    SliceInfoHandler handler;
    std::string error;
    if (!parse_xml_entry(archive, index, handler, MAX_XML_ENTRY_SIZE, error)) {
        add_error("Error while reading the slice information: " + error);
        return;
    }
    m_slice_info = std::move(handler.plates);
}

void _VDS_3MF_Importer::apply_slice_info(int number, PlateData &plate)
{
    if (auto it = m_slice_info.find(number); it != m_slice_info.end()) {
        PlateData &s = it->second;
        plate.gcode_prediction = s.gcode_prediction;
        plate.gcode_weight = s.gcode_weight;
        plate.toolpath_outside = s.toolpath_outside;
        plate.is_support_used = s.is_support_used;
        plate.is_label_object_enabled = s.is_label_object_enabled;
        plate.printer_model_id = s.printer_model_id;
        plate.nozzle_diameters = s.nozzle_diameters;
        plate.slice_filaments_info = std::move(s.slice_filaments_info);
        plate.warnings = std::move(s.warnings);
    }
}

void _VDS_3MF_Importer::apply_plate_outputs(int number, PlateData &plate)
{
    apply_slice_info(number, plate);
    if (plate.gcode_file.empty())
        return;
    // `gcode_file` still names the entry here.
    auto it = std::find_if(m_gcode_md5.begin(), m_gcode_md5.end(),
                           [&](const auto &kv) { return iequals_ascii(kv.first, plate.gcode_file); });
    if (it == m_gcode_md5.end())
        return;
    // The name comes from the archive: it must stay inside the folder.
    fs::path extracted;
    if (!ZipArchive::safe_entry_path(m_backup_path, plate.gcode_file, extracted)) {
        add_error("Refused the G-code name " + plate.gcode_file + ": it leads outside the project folder");
        plate.gcode_file.clear();
        plate.is_sliced_valid = false;
        return;
    }
    std::error_code ec;
    // Empty entries are not unpacked; an empty G-code is still the plate's.
    if (iequals_ascii(it->second, EMPTY_MD5) && !fs::exists(extracted, ec) && fs::is_directory(extracted.parent_path(), ec))
        std::ofstream(extracted, std::ios::binary).close();
    std::string actual;
    try {
        if (!vdl_calc_md5(extracted.string(), actual))
            actual.clear();
    } catch (const std::exception &) {
        actual.clear();
    }
    if (actual.empty() || !iequals_ascii(actual, it->second)) {
        // A G-code that is not what was sliced must not reach a printer.
        add_error("The G-code of plate " + std::to_string(number) + " (" + plate.gcode_file +
                  ") does not match its checksum; it is dropped");
        fs::remove(extracted, ec);
        plate.gcode_file.clear();
        plate.gcode_file_md5.clear();
        plate.is_sliced_valid = false;
        return;
    }
    plate.gcode_file_md5 = it->second;
}

// ---- plate pictures ----------------------------------------------------------------

bool _VDS_3MF_Exporter::_add_thumbnail_file_to_archive(ZipArchive &archive, const ThumbnailData &thumbnail,
                                                       const char *prefix, int index, bool with_small)
{
    const std::string name = std::string(prefix) + "_" + std::to_string(index + 1);
    std::string png;
    // The buffer holds its rows bottom first; the image is written top first.
    if (!png::encode_rgba_to_png(thumbnail.pixels.data(), thumbnail.width, thumbnail.height, png, true, 9) ||
        !archive.add_mem(name + ".png", png, 0)) {
        add_error("Unable to add thumbnail file to archive");
        return false;
    }
    m_entries_written.insert(name + ".png");
    if (!with_small || !thumbnail.is_valid())
        return true;
    constexpr unsigned SMALL = 128;
    std::vector<unsigned char> small(size_t(SMALL) * SMALL * 4, 0);
    const unsigned bw = thumbnail.width / SMALL, bh = thumbnail.height / SMALL;
    if (bw > 0 && bh > 0)
        for (unsigned r = 0; r < SMALL; ++r)
            for (unsigned c = 0; c < SMALL; ++c)
                for (unsigned ch = 0; ch < 4; ++ch) {
                    uint64_t sum = 0;
                    for (unsigned y = r * bh; y < (r + 1) * bh; ++y)
                        for (unsigned x = c * bw; x < (c + 1) * bw; ++x)
                            sum += thumbnail.pixels[(size_t(y) * thumbnail.width + x) * 4 + ch];
                    small[(size_t(r) * SMALL + c) * 4 + ch] = static_cast<unsigned char>(sum / bw / bh);
                }
    png.clear();
    if (!png::encode_rgba_to_png(small.data(), SMALL, SMALL, png, true, 9) ||
        !archive.add_mem(name + "_small.png", png, 0)) {
        add_error("Unable to add small thumbnail file to archive");
        return false;
    }
    m_entries_written.insert(name + "_small.png");
    return true;
}

bool _VDS_3MF_Exporter::_add_plate_pictures_to_archive(ZipArchive &archive, const StoreParams &params)
{
    const size_t plates = params.plate_data_list.size();
    if (params.thumbnail_data.size() > plates || params.no_light_thumbnail_data.size() > plates ||
        params.top_thumbnail_data.size() > plates || params.pick_thumbnail_data.size() > plates ||
        params.top_thumbnail_data.size() != params.pick_thumbnail_data.size()) {
        add_error("More plate pictures than plates");
        return false;
    }
    if (!progress(params.progress_fn, 2, 0, int(plates)))
        return false;
    // Per plate: plate, no-light, top, pick picture written.
    std::vector<std::array<bool, 4>> noted(plates, { false, false, false, false });
    auto valid = [](const ThumbnailData *t) { return t != nullptr && t->is_valid(); };
    for (size_t i = 0; i < params.thumbnail_data.size(); ++i)
        if (valid(params.thumbnail_data[i])) {
            if (!_add_thumbnail_file_to_archive(archive, *params.thumbnail_data[i], "Metadata/plate", int(i), true))
                return false;
            noted[i][0] = true;
        }
    for (size_t i = 0; i < params.no_light_thumbnail_data.size(); ++i)
        if (valid(params.no_light_thumbnail_data[i])) {
            if (!_add_thumbnail_file_to_archive(archive, *params.no_light_thumbnail_data[i], "Metadata/plate_no_light",
                                                int(i), false))
                return false;
            noted[i][1] = true;
        }
    for (size_t i = 0; i < params.top_thumbnail_data.size(); ++i) {
        if (valid(params.top_thumbnail_data[i])) {
            if (!_add_thumbnail_file_to_archive(archive, *params.top_thumbnail_data[i], "Metadata/top", int(i), false))
                return false;
            noted[i][2] = true;
        }
        if (valid(params.pick_thumbnail_data[i])) {
            if (!_add_thumbnail_file_to_archive(archive, *params.pick_thumbnail_data[i], "Metadata/pick", int(i), false))
                return false;
            noted[i][3] = true;
        }
    }
    // Pictures the plates keep as files, for plates not rendered now.
    static const char *const prefixes[4] = { "Metadata/plate_", "Metadata/plate_no_light_", "Metadata/top_",
                                             "Metadata/pick_" };
    for (size_t i = 0; i < plates; ++i) {
        const PlateData *plate = params.plate_data_list[i];
        if (plate == nullptr)
            continue;
        const std::string *files[4] = { &plate->thumbnail_file, &plate->no_light_thumbnail_file, &plate->top_file,
                                         &plate->pick_file };
        for (int k = 0; k < 4; ++k) {
            std::error_code ec;
            if (noted[i][size_t(k)] || files[k]->empty() || !fs::is_regular_file(*files[k], ec))
                continue;
            const std::string entry = prefixes[k] + std::to_string(i + 1) + ".png";
            if (!archive.add_file(entry, *files[k], 0)) {
                add_error("Unable to add file " + *files[k] + " to archive");
                return false;
            }
            m_entries_written.insert(entry);
        }
    }
    return progress(params.progress_fn, 2, int(plates), int(plates));
}

} // namespace Kerfa
