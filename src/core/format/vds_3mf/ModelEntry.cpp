// The model entries of a project: the main entry (metadata, objects as
// assemblies of parts, the build) and, in split mode, one entry per object
// holding its parts' meshes. Writing streams the meshes in pieces; reading
// parses each entry as it is inflated.
#include "Vds3mf.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <cstring>
#include <filesystem>
#include <ctime>

#include "core/format/XmlParser.hpp"
#include "core/model/ModelInfo.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/Parallel.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/Version.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

using namespace vds3mf;
namespace fs = std::filesystem;

namespace {

constexpr size_t FLUSH_SIZE = 1048575;
constexpr int DIGITS = 9;

std::string today_utc()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    ::gmtime_r(&now, &utc);
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y-%m-%d", &utc);
    return buf;
}

void append_int(std::string &out, int64_t v)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf), v);
    out.append(buf, r.ptr);
}

std::string face_property_text(const FaceProperty &p)
{
    if (p.type < 1 || p.type > 3)
        return {};
    std::string s = std::to_string(p.type);
    if (p.area != 0.) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof(buf), p.area, std::chars_format::fixed, 6);
        s += ' ';
        s.append(buf, r.ptr);
    }
    return s;
}

std::string item_uuid_suffix(size_t instance)
{
    if (instance == 0)
        return ITEM_UUID_SUFFIX;
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%012llx", (0x835e5b724bb4ull + instance) & 0xffffffffffffull);
    return std::string("-b1ec-4553-aec9-") + buf;
}

} // namespace

// ---- writing ---------------------------------------------------------------------

void _VDS_3MF_Exporter::assign_ids(Model &model)
{
    m_objects.clear();
    m_shared_meshes.clear();
    m_shared_parts.clear();
    const bool share = has_flag(m_strategy, SaveStrategy::ShareMesh);
    int counter = 1;
    for (size_t i = 0; i < model.objects.size(); ++i) {
        ModelObject *object = model.objects[i].get();
        ObjectData data;
        data.object = object;
        data.object_index = i;
        data.backup_id = model.get_object_backup_id(*object);
        if (m_split_model)
            data.sub_path = "/" + std::string(OBJECTS_FOLDER) + safe_name_component(object->name) + "_" +
                            std::to_string(data.backup_id) + ".model";
        int n = 0;
        for (const auto &volume : object->volumes) {
            const TriangleMesh *mesh = volume->mesh_ptr().get();
            if (share) {
                auto it = m_shared_meshes.find(mesh);
                if (it != m_shared_meshes.end()) {
                    const ModelVolume *first = it->second.first;
                    if (first->support_facets.equals(volume->support_facets) &&
                        first->seam_facets.equals(volume->seam_facets) &&
                        first->color_facets.equals(volume->color_facets)) {
                        data.part_ids[volume.get()] = 0;
                        m_shared_parts[volume.get()] = it->second.second;
                        data.share_mesh = true;
                        continue;
                    }
                }
            }
            const int id = m_full_backup ? (data.backup_id | (++n << 16)) : counter++;
            data.part_ids[volume.get()] = id;
            if (share && m_shared_meshes.find(mesh) == m_shared_meshes.end())
                m_shared_meshes[mesh] = { volume.get(), SharedPart{ data.sub_path, id } };
        }
        data.object_id = m_full_backup ? data.backup_id : counter++;
        m_objects.push_back(std::move(data));
    }
}

std::string _VDS_3MF_Exporter::model_header(const Model &model, const VDLProject *project, bool main_entry) const
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" xml:lang=\"en-US\" xmlns=\"";
    out += CORE_NAMESPACE;
    out += "\" xmlns:VindleStudio=\"";
    out += SCHEMA_BASE;
    out += "/package/2021\"";
    if (has_flag(m_strategy, SaveStrategy::ProductionExt)) {
        out += " xmlns:p=\"";
        out += PRODUCTION_NAMESPACE;
        out += "\" requiredextensions=\"p\"";
    }
    out += ">\n";

    std::map<std::string, std::string> meta;
    if (main_entry) {
        const ModelInfo *info = model.model_info.get();
        if (info != nullptr)
            for (const auto &[k, v] : info->metadata_items)
                meta[k] = v;
        const ModelDesignInfo *design = model.design_info.get();
        meta["Title"] = info ? xml_escape(info->model_name) : std::string();
        meta["Origin"] = info ? xml_escape(info->origin) : std::string();
        meta["Designer"] = design ? xml_escape(design->Designer) : std::string();
        meta["DesignerUserId"] = design ? design->DesignerUserId : std::string();
        meta["DesignerCover"] = info ? xml_escape(info->cover_file) : std::string();
        meta["Description"] = info ? xml_escape(info->description) : std::string();
        meta["Copyright"] = info ? xml_escape(info->copyright) : std::string();
        meta["License"] = info ? xml_escape(info->license) : std::string();
        if (project != nullptr && !project->project_model_id.empty()) {
            meta["model_id"] = project->project_model_id;
            meta["Region"] = project->project_region;
        }
        const std::string date = today_utc();
        meta["CreationDate"] = date;
        meta["ModificationDate"] = date;
        meta["Application"] = std::string(APPLICATION_PREFIX) + app_version();
    }
    meta[VERSION_KEY] = "1";
    if (!model.fl_name.empty())
        meta["Forgeloft"] = xml_escape(model.fl_name);
    if (!model.fl_version.empty())
        meta["ForgeloftVersion"] = xml_escape(model.fl_version);
    for (size_t i = 0; i < model.metadata_names.size() && i < model.metadata_values.size(); ++i)
        meta[model.metadata_names[i]] = xml_escape(model.metadata_values[i]);
    for (const auto &[k, v] : meta)
        out += " <metadata name=\"" + k + "\">" + xml_escape(v) + "</metadata>\n";
    return out;
}

bool _VDS_3MF_Exporter::_add_mesh_to_object_stream(const std::function<bool(std::string &, bool)> &flush,
                                                   const ObjectData &data)
{
    const bool production = has_flag(m_strategy, SaveStrategy::ProductionExt);
    std::string buf;
    const ModelObject &object = *data.object;
    for (size_t vi = 0; vi < object.volumes.size(); ++vi) {
        const ModelVolume &volume = *object.volumes[vi];
        auto it = data.part_ids.find(&volume);
        if (it == data.part_ids.end() || it->second == 0)
            continue;
        const indexed_triangle_set &its = volume.mesh().its;
        if (its.vertices.empty() || its.indices.empty()) {
            add_error("Found invalid mesh");
            add_error("Unable to add mesh to archive");
            return false;
        }
        buf += "  <object id=\"";
        append_int(buf, it->second);
        buf += '"';
        if (production)
            buf += " p:UUID=\"" + hex8(uint32_t(vi) + uint32_t(data.backup_id) * 65536u) + PART_UUID_SUFFIX + "\"";
        buf += " type=\"model\">\n   <mesh>\n    <vertices>\n";
        for (const stl_vertex &v : its.vertices) {
            buf += "     <vertex x=\"";
            append_number(buf, v.x(), DIGITS);
            buf += "\" y=\"";
            append_number(buf, v.y(), DIGITS);
            buf += "\" z=\"";
            append_number(buf, v.z(), DIGITS);
            buf += "\"/>\n";
            if (!flush(buf, false))
                return false;
        }
        buf += "    </vertices>\n    <triangles>\n";
        for (size_t t = 0; t < its.indices.size(); ++t) {
            const auto &f = its.indices[t];
            buf += "     <triangle v1=\"";
            append_int(buf, f[0]);
            buf += "\" v2=\"";
            append_int(buf, f[1]);
            buf += "\" v3=\"";
            append_int(buf, f[2]);
            buf += '"';
            const std::string s = volume.support_facets.get_triangle_as_string(int(t));
            if (!s.empty())
                buf += " paint_supports=\"" + s + "\"";
            const std::string m = volume.seam_facets.get_triangle_as_string(int(t));
            if (!m.empty())
                buf += " paint_seam=\"" + m + "\"";
            const std::string c = volume.color_facets.get_triangle_as_string(int(t));
            if (!c.empty())
                buf += " paint_color=\"" + c + "\"";
            if (t < its.properties.size()) {
                const std::string p = face_property_text(its.properties[t]);
                if (!p.empty())
                    buf += " face_property=\"" + p + "\"";
            }
            buf += "/>\n";
            if (!flush(buf, false))
                return false;
        }
        buf += "    </triangles>\n   </mesh>\n  </object>\n";
    }
    return flush(buf, true);
}

void _VDS_3MF_Exporter::_add_object_components_to_stream(std::string &out, const ObjectData &data) const
{
    const bool production = has_flag(m_strategy, SaveStrategy::ProductionExt);
    out += "  <object id=\"" + std::to_string(data.object_id) + "\"";
    if (production)
        out += " p:UUID=\"" + hex8(uint32_t(data.backup_id)) + (data.share_mesh ? SHARED_UUID_SUFFIX : BACKUP_UUID_SUFFIX) +
               "\"";
    out += " type=\"model\">\n   <components>\n";
    const ModelObject &object = *data.object;
    for (size_t vi = 0; vi < object.volumes.size(); ++vi) {
        const ModelVolume *volume = object.volumes[vi].get();
        auto it = data.part_ids.find(volume);
        if (it == data.part_ids.end())
            continue;
        std::string path = data.sub_path;
        int id = it->second;
        if (id == 0) {
            const SharedPart &shared = m_shared_parts.at(volume);
            path = shared.sub_path;
            id = shared.part_id;
        }
        out += "    <component";
        if (!path.empty())
            out += " p:path=\"" + xml_escape(path) + "\"";
        out += " objectid=\"" + std::to_string(id) + "\"";
        if (production)
            out += " p:UUID=\"" + hex8(uint32_t(vi) + uint32_t(data.backup_id) * 65536u) + COMPONENT_UUID_SUFFIX + "\"";
        out += " transform=\"" + transform_text(volume->get_matrix(), DIGITS) + "\"/>\n";
    }
    out += "   </components>\n  </object>\n";
}

bool _VDS_3MF_Exporter::_add_object_entry(ZipArchive &archive, const Model &model, const ObjectData &data,
                                          const std::string &entry)
{
    const uint64_t bound = has_flag(m_strategy, SaveStrategy::Zip64) ? (uint64_t(1) << 34) : 4294967295ull;
    if (!archive.entry_begin(entry, 6, bound)) {
        add_error("Unable to add model file to archive");
        return false;
    }
    std::string head = model_header(model, nullptr, false) + " <resources>\n";
    bool ok = archive.entry_write(head.data(), head.size());
    auto flush = [&](std::string &buf, bool force) {
        if ((force && !buf.empty()) || buf.size() > FLUSH_SIZE) {
            if (!archive.entry_write(buf.data(), buf.size())) {
                add_error("Error during writing or compression");
                return false;
            }
            buf.clear();
        }
        return true;
    };
    ok = ok && _add_mesh_to_object_stream(flush, data);
    if (!ok)
        add_error("Unable to add object " + data.object->name + " to archive");
    const std::string tail = " </resources>\n <build/>\n</model>\n";
    ok = ok && archive.entry_write(tail.data(), tail.size());
    if (!archive.entry_end() || !ok) {
        add_error("Unable to add model file to archive");
        return false;
    }
    return true;
}

bool _VDS_3MF_Exporter::_add_model_file_to_archive(ZipArchive &archive, Model &model,
                                                   const Export3mfProgressFn &progress_fn, const VDLProject *project)
{
    const bool skip_model = has_flag(m_strategy, SaveStrategy::SkipModel);
    const bool production = has_flag(m_strategy, SaveStrategy::ProductionExt);
    const uint64_t bound = has_flag(m_strategy, SaveStrategy::Zip64) ? (uint64_t(1) << 34) : 4294967295ull;
    assign_ids(model);

    if (!archive.entry_begin(MODEL_FILE, 6, bound)) {
        add_error("Unable to add model file to archive");
        return false;
    }
    bool ok = true;
    auto write = [&](const std::string &text) {
        if (ok && !archive.entry_write(text.data(), text.size())) {
            add_error("Error during writing or compression");
            ok = false;
        }
        return ok;
    };
    auto flush = [&](std::string &buf, bool force) {
        if ((force && !buf.empty()) || buf.size() > FLUSH_SIZE) {
            if (!write(buf))
                return false;
            buf.clear();
        }
        return true;
    };
    write(model_header(model, project, true) + " <resources>\n");

    struct Item
    {
        int id;
        size_t instance;
        Transform3d transform;
        bool printable;
    };
    std::vector<Item> items;
    for (size_t i = 0; ok && i < m_objects.size(); ++i) {
        if (!progress(progress_fn, 4, int(i), int(m_objects.size()))) {
            ok = false;
            break;
        }
        const ObjectData &data = m_objects[i];
        if (!m_split_model && !skip_model && !_add_mesh_to_object_stream(flush, data)) {
            add_error("Unable to add object to archive");
            ok = false;
            break;
        }
        if (!skip_model)
            for (const auto &instance : data.object->instances)
                items.push_back({ data.object_id, size_t(&instance - data.object->instances.data()),
                                  instance->get_matrix(), instance->printable });
    }
    if (ok && !skip_model) {
        std::string components;
        for (const ObjectData &data : m_objects)
            _add_object_components_to_stream(components, data);
        write(components);
    }
    std::string tail = " </resources>\n";
    if (items.empty()) {
        tail += " <build/>\n";
    } else {
        tail += " <build";
        if (production)
            tail += std::string(" p:UUID=\"") + BUILD_UUID + "\"";
        tail += ">\n";
        for (const Item &item : items) {
            tail += "  <item objectid=\"" + std::to_string(item.id) + "\"";
            // UUIDs must be unique in a package: later placements of an
            // object count up in the last group.
            if (production)
                tail += " p:UUID=\"" + hex8(uint32_t(item.id)) + item_uuid_suffix(item.instance) + "\"";
            tail += " transform=\"" + transform_text(item.transform, DIGITS) + "\" printable=\"" +
                    (item.printable ? "1" : "0") + "\"/>\n";
        }
        tail += " </build>\n";
    }
    tail += "</model>\n";
    write(tail);
    if (!archive.entry_end() || !ok) {
        add_error("Unable to add model file to archive");
        return false;
    }

    if (!m_split_model || skip_model)
        return true;
    std::vector<std::string> targets;
    for (const ObjectData &data : m_objects)
        targets.push_back(data.sub_path.substr(1));
    if (!targets.empty())
        _add_relationships_file_to_archive(archive, MODEL_RELS_FILE, targets, { REL_TYPE_MODEL }, -1);
    if (m_full_backup) {
        // The entries are the backup folder's object files. Files cleared
        // since (a save empties the folder) are written again here, so the
        // backup never names a mesh it lacks.
        const std::string folder = model.get_backup_path();
        for (const ObjectData &data : m_objects) {
            std::error_code ec;
            if (!fs::exists(folder + data.sub_path, ec) &&
                !write_object_mesh_file(folder, *data.object, data.backup_id)) {
                add_error("Unable to back up object " + data.object->name);
                return false;
            }
        }
        return true;
    }

    // Each object's entry is compressed into an archive of its own, in
    // parallel; the entries are then copied in model order, so the result
    // does not depend on the number of threads.
    std::vector<std::string> packed(m_objects.size());
    std::vector<char> done(m_objects.size(), 0);
    parallel_for(size_t(0), m_objects.size(), [&](size_t i) {
        CNumericLocalesSetter locale;
        const ObjectData &data = m_objects[i];
        if (object_entry_hook && !object_entry_hook(*data.object)) {
            add_error("Unable to add object " + data.object->name + " to archive");
            return;
        }
        ZipArchive heap;
        if (!heap.open_writer_heap()) {
            add_error("Unable to create an archive in memory");
            return;
        }
        if (_add_object_entry(heap, model, data, data.sub_path.substr(1)) && heap.finalize_heap(packed[i]))
            done[i] = 1;
        else
            heap.close_writer();
    });
    for (size_t i = 0; i < m_objects.size(); ++i) {
        if (!done[i]) {
            add_error("Unable to write the model entry of object " + m_objects[i].object->name);
            return false;
        }
        ZipArchive reader;
        if (!reader.open_reader_mem(std::move(packed[i])) || reader.num_entries() != 1 ||
            !archive.add_from_reader(reader, 0)) {
            add_error("Unable to add the model entry of object " + m_objects[i].object->name + " to archive");
            return false;
        }
    }
    return true;
}

// ---- reading ---------------------------------------------------------------------

namespace {

std::string normalize_path(std::string path, const std::string &main_path)
{
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (iequals_ascii(path, main_path))
        path.clear();
    return path;
}

class ModelEntryReader : public XmlEntryHandler
{
public:
    ModelEntryReader(ModelEntryContent &out, std::string entry_path, bool is_main, std::string main_path,
                     bool metadata_only)
        : m_out(out), m_entry_path(std::move(entry_path)), m_is_main(is_main), m_main_path(std::move(main_path)),
          m_metadata_only(metadata_only)
    {}

    void on_start(const char *name, const char **a) override
    {
        ++m_depth;
        if (m_metadata_only) {
            // Only the model's own metadata, nothing of its objects.
            if (m_depth == 2 && std::strcmp(name, "metadata") == 0) {
                m_metadata_name = attribute_string(a, "name");
                m_text.clear();
                m_in_metadata = true;
            }
            return;
        }
        if (std::strcmp(name, "model") == 0) {
            m_unit = unit_factor(attribute_string(a, "unit"));
        } else if (std::strcmp(name, "object") == 0) {
            m_current.reset();
            CurrentObject o;
            const std::string type = attribute_string(a, "type");
            o.supported_type = type.empty() || type == "model" || type == "other";
            o.id = XmlParser::attribute(a, "id") ? attribute_int(a, "id") : -1;
            o.name = attribute_string(a, "name");
            o.uuid = attribute_string(a, "p:UUID");
            if (o.uuid.empty())
                o.uuid = attribute_string(a, "p:uuid");
            o.pid = attribute_int(a, "pid");
            m_current = std::move(o);
        } else if (std::strcmp(name, "m:colorgroup") == 0) {
            m_color_group = attribute_int(a, "id");
        } else if (std::strcmp(name, "m:color") == 0) {
            m_out.color_groups[m_color_group] = attribute_string(a, "color");
        } else if (!m_current) {
            if (std::strcmp(name, "item") == 0 && m_is_main)
                start_item(a);
            else if (std::strcmp(name, "metadata") == 0) {
                m_metadata_name = attribute_string(a, "name");
                m_text.clear();
                m_in_metadata = true;
            }
        } else if (std::strcmp(name, "mesh") == 0) {
            m_current->geometry = ObjectGeometry();
        } else if (std::strcmp(name, "vertex") == 0) {
            m_current->geometry.vertices.emplace_back(float(attribute_double(a, "x") * m_unit),
                                                      float(attribute_double(a, "y") * m_unit),
                                                      float(attribute_double(a, "z") * m_unit));
        } else if (std::strcmp(name, "triangle") == 0) {
            ObjectGeometry &g = m_current->geometry;
            const auto t = uint32_t(g.triangles.size());
            g.triangles.emplace_back(attribute_int(a, "v1"), attribute_int(a, "v2"), attribute_int(a, "v3"));
            auto keep = [&](const char *attr, std::vector<std::pair<uint32_t, std::string>> &list) {
                const char *v = XmlParser::attribute(a, attr);
                if (v != nullptr && *v != '\0')
                    list.emplace_back(t, v);
            };
            keep("paint_supports", g.supports);
            keep("paint_seam", g.seams);
            keep("paint_color", g.colors);
            keep("face_property", g.face_properties);
        } else if (std::strcmp(name, "components") == 0) {
            m_current->components.clear();
        } else if (std::strcmp(name, "component") == 0) {
            Component c;
            const std::string path = xml_unescape(attribute_string(a, "p:path"));
            c.path = m_is_main && !path.empty() ? normalize_path(path, m_main_path) : m_entry_path;
            c.object_id = attribute_int(a, "objectid");
            c.transform = transform_from_text(attribute_string(a, "transform"));
            m_current->components.push_back(std::move(c));
        }
    }

    void on_end(const char *name) override
    {
        --m_depth;
        if (std::strcmp(name, "object") == 0 && !m_metadata_only) {
            if (!m_current)
                return;
            CurrentObject o = std::move(*m_current);
            m_current.reset();
            if (!o.supported_type || o.id == -1) {
                stop(m_is_main ? "Found invalid object" : "Found invalid object for " + m_entry_path);
                return;
            }
            ObjectKey key{ m_entry_path, o.id };
            if (m_out.objects.count(key) != 0) {
                stop(m_is_main ? "Found object with duplicate id" : "Found object with duplicate id for " + m_entry_path);
                return;
            }
            m_out.objects.emplace(std::move(key), std::move(o));
        } else if (std::strcmp(name, "metadata") == 0 && m_in_metadata) {
            m_in_metadata = false;
            if (m_metadata_name.empty())
                return;
            const std::string value = xml_unescape(m_text);
            if (m_metadata_name == VERSION_KEY || m_metadata_name == LEGACY_VERSION_KEY)
                m_out.own_producer = true;
            m_out.metadata[m_metadata_name] = value;
        }
    }

    void on_text(const char *text, size_t length) override
    {
        if (m_in_metadata)
            m_text.append(text, length);
    }

private:
    static double unit_factor(const std::string &unit)
    {
        if (unit == "micron")
            return 0.001;
        if (unit == "centimeter")
            return 10.;
        if (unit == "inch")
            return 25.4;
        if (unit == "foot")
            return 304.8;
        if (unit == "meter")
            return 1000.;
        return 1.;
    }

    void start_item(const char **a)
    {
        if (m_out.build.size() >= MAX_BUILD_ITEMS) {
            stop("Too many build items");
            return;
        }
        BuildItemRecord item;
        item.object_id = attribute_int(a, "objectid");
        item.path = normalize_path(xml_unescape(attribute_string(a, "p:path")), m_main_path);
        item.transform = transform_from_text(attribute_string(a, "transform"));
        const char *printable = XmlParser::attribute(a, "printable");
        item.printable = printable == nullptr || int_from_text(printable) != 0;
        m_out.build.push_back(std::move(item));
    }

    ModelEntryContent &m_out;
    std::string m_entry_path;
    bool m_is_main;
    std::string m_main_path;
    bool m_metadata_only = false;
    int m_depth = 0;
    double m_unit = 1.;
    std::optional<CurrentObject> m_current;
    int m_color_group = 0;
    bool m_in_metadata = false;
    std::string m_metadata_name;
    std::string m_text;
};

} // namespace

bool vds3mf::read_model_entry(ZipArchive &archive, size_t index, const std::string &entry_path, bool is_main,
                              const std::string &main_path, ModelEntryContent &out, std::string &error,
                              bool metadata_only)
{
    ModelEntryReader reader(out, entry_path, is_main, main_path, metadata_only);
    return parse_xml_entry(archive, index, reader, MAX_MODEL_ENTRY_SIZE, error);
}

} // namespace Kerfa
