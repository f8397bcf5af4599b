// Reading a G-code archive (a project holding sliced plates) from a stream:
// its metadata, settings, plates with their slice summaries and pictures,
// never its geometry.
#include "Vds3mf.hpp"

#include <istream>

#include <boost/log/trivial.hpp>

#include "core/config/Config.hpp"
#include "core/model/ModelInfo.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/PNG.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

using namespace vds3mf;

namespace {

// Plate pictures are small; a larger entry is not a picture of ours.
constexpr uint64_t MAX_PICTURE_ENTRY_SIZE = uint64_t(64) << 20;

std::string without_leading_slash(std::string name)
{
    if (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    return name;
}

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// RGB or RGBA rows, bottom row first, as the plates keep their pictures.
bool decode_picture(const std::string &png, ThumbnailData &out)
{
    png::ImageColorscale image;
    const png::ReadBuf buf{ png.data(), png.size() };
    if (!png::decode_colored_png(buf, image) || image.rows == 0 || image.cols == 0)
        return false;
    const size_t bpp = size_t(image.bytes_per_pixel);
    if ((bpp != 3 && bpp != 4) || image.buf.size() != image.rows * image.cols * bpp)
        return false;
    out.width = unsigned(image.cols);
    out.height = unsigned(image.rows);
    out.pixels.assign(image.rows * image.cols * 4, 255);
    for (size_t i = 0; i < image.rows * image.cols; ++i)
        for (size_t c = 0; c < bpp; ++c)
            out.pixels[i * 4 + c] = image.buf[i * bpp + c];
    return true;
}

} // namespace

bool _VDS_3MF_Importer::load_gcode_3mf_from_stream(std::istream &stream, Model &model, PlateDataPtrs &plate_data_list,
                                                   DynamicPrintConfig &config, Semver &)
{
    clear_errors();
    m_backup_path = model.get_backup_path();
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (!stream || size < 0) {
        add_error("Unable to read the G-code archive from its stream");
        return false;
    }
    ZipArchive archive;
    const bool opened = archive.open_reader_callback(
        [&stream](uint64_t offset, void *buffer, size_t n) -> size_t {
            if (!stream)
                return 0;
            stream.seekg(std::streamoff(offset));
            stream.read(static_cast<char *>(buffer), std::streamsize(n));
            const std::streamsize got = stream.gcount();
            // A read that ends at the end of the data is not a broken stream.
            if (stream.eof() && !stream.bad())
                stream.clear();
            return got > 0 ? size_t(got) : 0;
        },
        uint64_t(size));
    if (!opened) {
        add_error("Unable to open the G-code archive");
        return false;
    }

    std::string error;
    int index = find_entry(archive, RELATIONSHIPS_FILE);
    if (index < 0 || !read_relationships(archive, size_t(index), m_rels, error) || m_rels.start_part.empty()) {
        add_error(error.empty() ? string_printf("File %s not found from archive", RELATIONSHIPS_FILE) : error);
        return false;
    }
    index = find_entry(archive, m_rels.start_part);
    if (index < 0 ||
        !read_model_entry(archive, size_t(index), std::string(), true, m_rels.start_part, m_main, error, true)) {
        if (!error.empty())
            add_error(error);
        add_error("Archive does not contain a valid model");
        return false;
    }
    apply_metadata(model, nullptr);
    const std::string middle = without_leading_slash(m_rels.cover_middle.empty() ? m_rels.thumbnail : m_rels.cover_middle);
    const std::string small = without_leading_slash(m_rels.cover_small.empty() ? m_rels.thumbnail : m_rels.cover_small);
    if (model.model_info) {
        auto &items = model.model_info->metadata_items;
        items["Thumbnail_Middle"] = middle;
        items["Thumbnail_Small"] = small;
        items["Thumbnail"] = middle;
        items["Poster"] = middle;
    }

    const size_t count = archive.num_entries();
    for (size_t i = 0; i < count; ++i) {
        const ZipEntryStat *stat = archive.entry(i);
        if (stat == nullptr)
            continue;
        const std::string name = entry_name(*stat);
        BOOST_LOG_TRIVIAL(info) << "extract " << i << "th file " << name << ", total=" << count;
        if (iequals_ascii(name, PROJECT_SETTINGS_FILE)) {
            ConfigSubstitutionContext substitutions{ ForwardCompatibilitySubstitutionRule::Enable };
            _extract_project_config_from_archive(archive, i, config, substitutions);
        } else if (iequals_ascii(name, MODEL_SETTINGS_FILE)) {
            if (!read_model_settings(archive, i, m_settings, error)) {
                add_error(error);
                add_error("Archive does not contain a valid model config");
                return false;
            }
        } else if (iequals_ascii(name, SLICE_INFO_FILE)) {
            _extract_slice_info_from_archive(archive, i);
        }
    }

    if (!take_plate_records(plate_data_list))
        return false;
    for (size_t k = 0; k < plate_data_list.size(); ++k) {
        const int  number = int(k) + 1;
        PlateData &plate  = *plate_data_list[k];
        apply_slice_info(number, plate);
        if (plate.thumbnail_file.empty() && !plate.gcode_file.empty()) {
            plate.thumbnail_file = plate.gcode_file;
            replace_all(plate.thumbnail_file, ".gcode", ".png");
        }
        if (plate.thumbnail_file.empty())
            continue;
        const int picture = find_entry(archive, plate.thumbnail_file);
        const ZipEntryStat *stat = picture < 0 ? nullptr : archive.entry(size_t(picture));
        std::string png;
        if (stat == nullptr || stat->uncomp_size > MAX_PICTURE_ENTRY_SIZE ||
            !archive.extract_to_string(size_t(picture), png) || !decode_picture(png, plate.plate_thumbnail)) {
            plate.plate_thumbnail.reset();
            BOOST_LOG_TRIVIAL(warning) << "plate " << number << ": picture " << plate.thumbnail_file << " not read";
        }
    }
    archive.close_reader();
    return errors().empty();
}

bool load_gcode_3mf_from_stream(std::istream &stream, DynamicPrintConfig *config, Model *model,
                                PlateDataPtrs *plate_data_list, Semver *file_version, std::vector<std::string> *errors)
{
    if (config == nullptr || model == nullptr || plate_data_list == nullptr || file_version == nullptr) {
        BOOST_LOG_TRIVIAL(error) << "load_gcode_3mf_from_stream: Invalid parameters";
        return false;
    }
    CNumericLocalesSetter locale;
    _VDS_3MF_Importer importer;
    const bool ok = importer.load_gcode_3mf_from_stream(stream, *model, *plate_data_list, *config, *file_version);
    importer.log_errors();
    if (errors != nullptr)
        *errors = importer.errors();
    return ok;
}

} // namespace Kerfa
