// Plain 3MF writing: content types, relationships, thumbnail, the streamed
// model entry (one 3MF object per instance, merged volume meshes, the
// build) and the side entries (layer heights, per-height settings, print
// settings, model configuration).
#include "3mf.hpp"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <boost/log/trivial.hpp>

#include "3mfNames.hpp"
#include "ThumbnailData.hpp"
#include "core/config/Config.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/PNG.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/Time.hpp"
#include "core/utils/Version.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

using namespace plain3mf;

namespace {

constexpr size_t MESH_BUFFER_FLUSH = size_t(1) << 20;
constexpr uint64_t ZIP64_SIZE_BOUND = uint64_t(1) << 34;
// Just under the bound at which the ZIP layer switches to ZIP64 headers.
constexpr uint64_t CLASSIC_SIZE_BOUND = ZIP_CLASSIC_LIMIT - 1;

const char *const RELATIONSHIP_TYPE_START_PART = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";
const char *const RELATIONSHIP_TYPE_THUMBNAIL = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";

void append_g9(std::string &out, double v)
{
    char buf[64];
    const int n = std::snprintf(buf, sizeof(buf), "%.9g", v);
    out.append(buf, size_t(n));
}

std::string g17(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.17g", v);
    return buf;
}

std::string stem_of(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

std::string file_name_of(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string attr(const std::string &text) { return xml_escape_double_quotes_attribute_value(text); }

} // namespace

class _3MF_Exporter
{
public:
    bool save_model_to_file(const std::string &path, Model &model, const DynamicPrintConfig *config,
                            bool fullpath_sources, const ThumbnailData *thumbnail, bool zip64)
    {
        m_errors.clear();
        m_fullpath_sources = fullpath_sources;
        m_zip64 = zip64;
        return _save_model_to_file(path, model, config, thumbnail);
    }
    const std::vector<std::string> &errors() const { return m_errors; }
    void log_errors() const
    {
        for (const std::string &e : m_errors)
            BOOST_LOG_TRIVIAL(error) << e;
    }

private:
    struct BuildItem
    {
        unsigned int id;
        Transform3d transform;
        bool printable;
    };
    struct Offsets
    {
        unsigned int first_vertex_id = 0;
        int first_triangle_id = -1;
        int last_triangle_id = -1;
    };
    struct ObjectData
    {
        ModelObject *object = nullptr;
        std::map<const ModelVolume *, Offsets> volumes_offsets;
    };
    using IdToObjectDataMap = std::map<int, ObjectData>;

    void add_error(const std::string &e) { m_errors.push_back(e); }

    bool _save_model_to_file(const std::string &path, Model &model, const DynamicPrintConfig *config,
                             const ThumbnailData *thumbnail);
    bool _add_content_types_file_to_archive(ZipArchive &archive);
    bool _add_thumbnail_file_to_archive(ZipArchive &archive, const ThumbnailData &thumbnail);
    bool _add_relationships_file_to_archive(ZipArchive &archive, bool with_thumbnail);
    bool _add_model_file_to_archive(const std::string &path, ZipArchive &archive, const Model &model,
                                    IdToObjectDataMap &objects_data);
    bool _add_object_to_model_stream(ZipArchive &archive, std::string &stream, unsigned int &object_id,
                                     ModelObject &object, std::vector<BuildItem> &build_items,
                                     std::map<const ModelVolume *, Offsets> &volumes_offsets);
    bool _add_mesh_to_object_stream(ZipArchive &archive, ModelObject &object,
                                    std::map<const ModelVolume *, Offsets> &volumes_offsets);
    void _add_build_to_model_stream(std::string &stream, const std::vector<BuildItem> &build_items);
    bool _add_layer_height_profile_file_to_archive(ZipArchive &archive, const Model &model);
    bool _add_layer_config_ranges_file_to_archive(ZipArchive &archive, const Model &model);
    bool _add_print_config_file_to_archive(ZipArchive &archive, const DynamicPrintConfig &config);
    bool _add_model_config_file_to_archive(ZipArchive &archive, const Model &model, const IdToObjectDataMap &objects_data);

    std::vector<std::string> m_errors;
    bool m_fullpath_sources = true;
    bool m_zip64 = true;
};

bool _3MF_Exporter::_save_model_to_file(const std::string &path, Model &model, const DynamicPrintConfig *config,
                                        const ThumbnailData *thumbnail)
{
    ZipArchive archive;
    if (!archive.open_writer_file(path)) {
        add_error("Unable to open the file");
        return false;
    }
    // The ZIP layer replaces the file only once the archive is finalized, so
    // a failure below leaves any earlier file at the path as it was.
    auto fail = [&archive]() {
        archive.close_writer();
        return false;
    };

    if (!_add_content_types_file_to_archive(archive))
        return fail();
    if (thumbnail != nullptr && thumbnail->is_valid() && !_add_thumbnail_file_to_archive(archive, *thumbnail))
        return fail();
    if (!_add_relationships_file_to_archive(archive, thumbnail != nullptr && thumbnail->is_valid()))
        return fail();
    IdToObjectDataMap objects_data;
    if (!_add_model_file_to_archive(path, archive, model, objects_data))
        return fail();
    if (!_add_layer_height_profile_file_to_archive(archive, model))
        return fail();
    if (!_add_layer_config_ranges_file_to_archive(archive, model))
        return fail();
    if (config != nullptr && !_add_print_config_file_to_archive(archive, *config))
        return fail();
    if (!_add_model_config_file_to_archive(archive, model, objects_data))
        return fail();
    if (!archive.finalize()) {
        add_error("Unable to finalize the archive");
        const mz_zip_error e = archive.last_error();
        if (e != MZ_ZIP_NO_ERROR)
            add_error(MZ_Archive::get_errorstr(e));
        return fail();
    }
    archive.close_writer();
    return true;
}

bool _3MF_Exporter::_add_content_types_file_to_archive(ZipArchive &archive)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
                      " <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
                      " <Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>\n"
                      " <Default Extension=\"png\" ContentType=\"image/png\"/>\n"
                      "</Types>";
    if (!archive.add_mem(CONTENT_TYPES_FILE, out)) {
        add_error("Unable to add content types file to archive");
        return false;
    }
    return true;
}

bool _3MF_Exporter::_add_thumbnail_file_to_archive(ZipArchive &archive, const ThumbnailData &thumbnail)
{
    std::string png_data;
    // Thumbnail rows run bottom-up; a PNG starts at the top.
    if (!png::encode_rgba_to_png(thumbnail.pixels.data(), thumbnail.width, thumbnail.height, png_data, true, 6) ||
        !archive.add_mem(THUMBNAIL_FILE, png_data)) {
        add_error("Unable to add thumbnail file to archive");
        return false;
    }
    return true;
}

bool _3MF_Exporter::_add_relationships_file_to_archive(ZipArchive &archive, bool with_thumbnail)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n";
    out += std::string(" <Relationship Target=\"/") + MODEL_FILE + "\" Id=\"rel-1\" Type=\"" + RELATIONSHIP_TYPE_START_PART + "\"/>\n";
    // A relationship to a part that is not there makes the package invalid
    // for readers that check their targets.
    if (with_thumbnail)
        out += std::string(" <Relationship Target=\"/") + THUMBNAIL_FILE + "\" Id=\"rel-2\" Type=\"" + RELATIONSHIP_TYPE_THUMBNAIL + "\"/>\n";
    out += "</Relationships>";
    if (!archive.add_mem(RELATIONSHIPS_FILE, out)) {
        add_error("Unable to add relationships file to archive");
        return false;
    }
    return true;
}

bool _3MF_Exporter::_add_model_file_to_archive(const std::string &path, ZipArchive &archive, const Model &model,
                                               IdToObjectDataMap &objects_data)
{
    if (!archive.entry_begin(MODEL_FILE, ZIP_DEFAULT_LEVEL, m_zip64 ? ZIP64_SIZE_BOUND : CLASSIC_SIZE_BOUND)) {
        add_error("Unable to add model file to archive");
        return false;
    }
    auto abandon = [&archive]() {
        archive.entry_end();
        return false;
    };

    const std::string title = xml_escape(stem_of(path));
    const std::string date = Utils::utc_timestamp(Utils::get_current_time_utc()).substr(0, 10);
    std::string stream = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    stream += std::string("<model unit=\"millimeter\" xml:lang=\"en-US\" xmlns=\"") + CORE_NAMESPACE +
              "\" xmlns:kerfate=\"" + FAMILY_NAMESPACE + "\">\n";
    auto metadata = [&stream](const char *name, const std::string &value) {
        stream += std::string(" <metadata name=\"") + name + "\">" + value + "</metadata>\n";
    };
    metadata(VERSION_KEY, std::to_string(VERSION_3MF));
    if (model.is_fdm_support_painted())
        metadata(SUPPORTS_PAINTING_VERSION_KEY, "1");
    if (model.is_seam_painted())
        metadata(SEAM_PAINTING_VERSION_KEY, "1");
    if (model.is_mm_painted())
        metadata(MM_PAINTING_VERSION_KEY, "1");
    metadata("Title", title);
    metadata("Designer", "");
    metadata("Description", title);
    metadata("Copyright", "");
    metadata("LicenseTerms", "");
    metadata("Rating", "");
    metadata("CreationDate", date);
    metadata("ModificationDate", date);
    metadata("Application", std::string(KERFA_APP_KEY) + "-" + app_version());
    stream += " <resources>\n";
    if (!archive.entry_write(stream.data(), stream.size())) {
        add_error("Unable to add model file to archive");
        return abandon();
    }
    stream.clear();

    std::vector<BuildItem> build_items;
    unsigned int object_id = 1;
    for (const auto &object : model.objects) {
        if (!object)
            continue;
        // An object without instances takes no 3MF id (it writes no 3MF
        // object), so it gets no record either: two records would share one id.
        if (object->instances.empty())
            continue;
        ObjectData &data = objects_data[int(object_id)];
        data.object = object.get();
        if (!_add_object_to_model_stream(archive, stream, object_id, *object, build_items, data.volumes_offsets)) {
            add_error("Unable to add object to archive");
            return abandon();
        }
    }

    stream += " </resources>\n";
    _add_build_to_model_stream(stream, build_items);
    stream += "</model>\n";
    if (!archive.entry_write(stream.data(), stream.size()) || !archive.entry_end()) {
        add_error("Unable to add model file to archive");
        return false;
    }
    return true;
}

bool _3MF_Exporter::_add_object_to_model_stream(ZipArchive &archive, std::string &stream, unsigned int &object_id,
                                                ModelObject &object, std::vector<BuildItem> &build_items,
                                                std::map<const ModelVolume *, Offsets> &volumes_offsets)
{
    unsigned int id = 0;
    for (const auto &instance : object.instances) {
        if (!instance)
            continue;
        const unsigned int instance_id = object_id + id;
        stream += "  <object id=\"" + std::to_string(instance_id) + "\" type=\"model\">\n";
        if (id == 0) {
            if (!archive.entry_write(stream.data(), stream.size())) {
                add_error("Unable to add mesh to archive");
                return false;
            }
            stream.clear();
            if (!_add_mesh_to_object_stream(archive, object, volumes_offsets)) {
                add_error("Unable to add mesh to archive");
                return false;
            }
        } else {
            stream += "   <components>\n";
            stream += "    <component objectid=\"" + std::to_string(object_id) + "\"/>\n";
            stream += "   </components>\n";
        }
        build_items.push_back({ instance_id, instance->get_matrix(), instance->printable });
        stream += "  </object>\n";
        ++id;
    }
    object_id += id;
    if (!stream.empty()) {
        if (!archive.entry_write(stream.data(), stream.size()))
            return false;
        stream.clear();
    }
    return true;
}

bool _3MF_Exporter::_add_mesh_to_object_stream(ZipArchive &archive, ModelObject &object,
                                               std::map<const ModelVolume *, Offsets> &volumes_offsets)
{
    std::string out;
    out.reserve(MESH_BUFFER_FLUSH + 4096);
    bool failed = false;
    auto flush = [&](bool force) {
        if (failed || (!force && out.size() < MESH_BUFFER_FLUSH))
            return;
        if (!out.empty() && !archive.entry_write(out.data(), out.size())) {
            add_error("Error during writing or compression");
            failed = true;
        }
        out.clear();
    };

    out += "   <mesh>\n    <vertices>\n";
    unsigned int vertices_count = 0;
    for (const auto &volume : object.volumes) {
        if (!volume)
            continue;
        Offsets &offsets = volumes_offsets[volume.get()];
        offsets.first_vertex_id = vertices_count;
        const indexed_triangle_set &its = volume->mesh().its;
        if (its.vertices.empty()) {
            add_error("Found invalid mesh");
            return false;
        }
        const Transform3d &matrix = volume->get_matrix();
        for (const Vec3f &v : its.vertices) {
            const Vec3f p = (matrix * v.cast<double>()).cast<float>();
            out += "     <vertex x=\"";
            append_g9(out, double(p.x()));
            out += "\" y=\"";
            append_g9(out, double(p.y()));
            out += "\" z=\"";
            append_g9(out, double(p.z()));
            out += "\"/>\n";
            flush(false);
            if (failed)
                return false;
        }
        vertices_count += unsigned(its.vertices.size());
    }
    out += "    </vertices>\n    <triangles>\n";

    int triangles_count = 0;
    for (const auto &volume : object.volumes) {
        if (!volume)
            continue;
        Offsets &offsets = volumes_offsets[volume.get()];
        const indexed_triangle_set &its = volume->mesh().its;
        offsets.first_triangle_id = triangles_count;
        offsets.last_triangle_id = triangles_count + int(its.indices.size()) - 1;
        triangles_count += int(its.indices.size());
        // A mirroring placement turns the faces inside out once baked in.
        const bool flip = volume->get_matrix().linear().determinant() < 0;
        for (size_t i = 0; i < its.indices.size(); ++i) {
            const Vec3i32 &f = its.indices[i];
            const unsigned int a = offsets.first_vertex_id + unsigned(flip ? f[2] : f[0]);
            const unsigned int b = offsets.first_vertex_id + unsigned(f[1]);
            const unsigned int c = offsets.first_vertex_id + unsigned(flip ? f[0] : f[2]);
            out += "     <triangle v1=\"" + std::to_string(a) + "\" v2=\"" + std::to_string(b) + "\" v3=\"" +
                   std::to_string(c) + "\"";
            auto painting = [&](const char *name, const FacetsAnnotation &facets) {
                if (facets.empty())
                    return;
                const std::string text = facets.get_triangle_as_string(int(i));
                if (!text.empty())
                    out += std::string(" ") + name + "=\"" + text + "\"";
            };
            painting(CUSTOM_SUPPORTS_ATTR, volume->support_facets);
            painting(CUSTOM_SEAM_ATTR, volume->seam_facets);
            painting(MMU_SEGMENTATION_ATTR, volume->color_facets);
            out += "/>\n";
            flush(false);
            if (failed)
                return false;
        }
    }
    out += "    </triangles>\n   </mesh>\n";
    flush(true);
    return !failed;
}

void _3MF_Exporter::_add_build_to_model_stream(std::string &stream, const std::vector<BuildItem> &build_items)
{
    if (build_items.empty()) {
        add_error("No build item found");
        return;
    }
    stream += " <build>\n";
    for (const BuildItem &item : build_items) {
        stream += "  <item objectid=\"" + std::to_string(item.id) + "\" transform=\"";
        // Column-major 3x4: the three columns of the linear part, then the
        // translation.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r) {
                if (c != 0 || r != 0)
                    stream += ' ';
                append_g9(stream, item.transform.matrix()(r, c));
            }
        stream += std::string("\" printable=\"") + (item.printable ? "1" : "0") + "\"/>\n";
    }
    stream += " </build>\n";
}

bool _3MF_Exporter::_add_layer_height_profile_file_to_archive(ZipArchive &archive, const Model &model)
{
    std::string out;
    for (size_t i = 0; i < model.objects.size(); ++i) {
        if (!model.objects[i])
            continue;
        const std::vector<double> &profile = model.objects[i]->layer_height_profile.get();
        if (profile.size() < 4 || profile.size() % 2 != 0)
            continue;
        out += string_printf("object_id=%d|", int(i + 1));
        out += string_printf("%f", profile.front());
        for (size_t j = 1; j < profile.size(); ++j)
            out += string_printf(";%f", profile[j]);
        out += "\n";
    }
    if (out.empty())
        return true;
    if (!archive.add_mem(LAYER_HEIGHTS_PROFILE_FILE, out)) {
        add_error("Unable to add layer heights profile file to archive");
        return false;
    }
    return true;
}

bool _3MF_Exporter::_add_layer_config_ranges_file_to_archive(ZipArchive &archive, const Model &model)
{
    std::string out;
    for (size_t i = 0; i < model.objects.size(); ++i) {
        if (!model.objects[i] || model.objects[i]->layer_config_ranges.empty())
            continue;
        out += " <object id=\"" + std::to_string(i + 1) + "\">\n";
        for (const auto &[range, config] : model.objects[i]->layer_config_ranges) {
            out += "  <range min_z=\"" + g17(range.first) + "\" max_z=\"" + g17(range.second) + "\">\n";
            for (const std::string &key : config.keys())
                out += "   <option opt_key=\"" + attr(key) + "\">" + xml_escape(config.opt_serialize(key)) + "</option>\n";
            out += "  </range>\n";
        }
        out += " </object>\n";
    }
    if (out.empty())
        return true;
    out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<objects>\n" + out + "</objects>";
    if (!archive.add_mem(LAYER_CONFIG_RANGES_FILE, out)) {
        add_error("Unable to add layer config ranges file to archive");
        return false;
    }
    return true;
}

bool _3MF_Exporter::_add_print_config_file_to_archive(ZipArchive &archive, const DynamicPrintConfig &config)
{
    std::string out = "; " + header_kerfa_generated() + "\n\n";
    for (const std::string &key : config.keys())
        if (key != "compatible_printers")
            out += "; " + key + " = " + config.opt_serialize(key) + "\n";
    if (!archive.add_mem(PRINT_CONFIG_FILE, out)) {
        add_error("Unable to add print config file to archive");
        return false;
    }
    return true;
}

bool _3MF_Exporter::_add_model_config_file_to_archive(ZipArchive &archive, const Model & /*model*/,
                                                      const IdToObjectDataMap &objects_data)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n";
    auto metadata = [&out](const char *indent, const char *type, const std::string &key, const std::string &value) {
        out += std::string(indent) + "<metadata type=\"" + type + "\" key=\"" + attr(key) + "\" value=\"" + attr(value) + "\"/>\n";
    };
    for (const auto &[id, data] : objects_data) {
        const ModelObject *object = data.object;
        if (object == nullptr)
            continue;
        out += " <object id=\"" + std::to_string(id) + "\" instances_count=\"" + std::to_string(object->instances.size()) + "\">\n";
        if (!object->name.empty())
            metadata("  ", "object", "name", object->name);
        for (const std::string &key : object->config.keys())
            metadata("  ", "object", key, object->config.opt_serialize(key));

        for (const auto &volume : object->volumes) {
            if (!volume)
                continue;
            const auto offsets = data.volumes_offsets.find(volume.get());
            if (offsets == data.volumes_offsets.end())
                continue;
            out += "  <volume firstid=\"" + std::to_string(offsets->second.first_triangle_id) + "\" lastid=\"" +
                   std::to_string(offsets->second.last_triangle_id) + "\">\n";
            if (!volume->name.empty())
                metadata("   ", "volume", "name", volume->name);
            if (volume->is_modifier())
                metadata("   ", "volume", "modifier", "1");
            metadata("   ", "volume", "volume_type", type_to_string(volume->type()));

            const Transform3d matrix = volume->get_matrix() * volume->source.transform.get_matrix();
            std::string m;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    if (r != 0 || c != 0)
                        m += ' ';
                    m += r == 3 ? (c == 3 ? "1" : "0") : g17(matrix.matrix()(r, c));
                }
            metadata("   ", "volume", "matrix", m);

            if (!volume->source.input_file.empty()) {
                metadata("   ", "volume", "source_file",
                         m_fullpath_sources ? volume->source.input_file : file_name_of(volume->source.input_file));
                metadata("   ", "volume", "source_object_id", std::to_string(volume->source.object_index));
                metadata("   ", "volume", "source_volume_id", std::to_string(volume->source.volume_index));
                metadata("   ", "volume", "source_offset_x", g17(volume->source.mesh_offset.x()));
                metadata("   ", "volume", "source_offset_y", g17(volume->source.mesh_offset.y()));
                metadata("   ", "volume", "source_offset_z", g17(volume->source.mesh_offset.z()));
            }
            if (volume->source.is_converted_from_inches)
                metadata("   ", "volume", "source_in_inches", "1");
            else if (volume->source.is_converted_from_meters)
                metadata("   ", "volume", "source_in_meters", "1");
            for (const std::string &key : volume->config.keys())
                metadata("   ", "volume", key, volume->config.opt_serialize(key));

            const RepairedMeshErrors &stats = volume->mesh().stats().repaired_errors;
            out += "   <mesh edges_fixed=\"" + std::to_string(stats.edges_fixed) + "\" degenerate_facets=\"" +
                   std::to_string(stats.degenerate_facets) + "\" facets_removed=\"" + std::to_string(stats.facets_removed) +
                   "\" facets_reversed=\"" + std::to_string(stats.facets_reversed) + "\" backwards_edges=\"" +
                   std::to_string(stats.backwards_edges) + "\"/>\n";
            out += "  </volume>\n";
        }
        out += " </object>\n";
    }
    out += "</config>\n";
    if (!archive.add_mem(MODEL_CONFIG_FILE, out)) {
        add_error("Unable to add model config file to archive");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

bool store_3mf(const char *path, Model *model, const DynamicPrintConfig *config, bool fullpath_sources,
               const ThumbnailData *thumbnail, bool zip64, std::vector<std::string> *errors)
{
    if (path == nullptr || model == nullptr)
        return false;
    CNumericLocalesSetter locales_setter;
    _3MF_Exporter exporter;
    const bool result = exporter.save_model_to_file(path, *model, config, fullpath_sources, thumbnail, zip64);
    if (!result)
        exporter.log_errors();
    if (errors != nullptr)
        *errors = exporter.errors();
    return result;
}

} // namespace Kerfa
