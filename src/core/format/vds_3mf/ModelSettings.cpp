// "Metadata/model_settings.config": what the model entries do not carry:
// names, settings, part types and sources of objects and parts, mesh repair
// counts, the plates with their settings and placements, and the assembly
// placement of instances.
#include "Vds3mf.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>

#include <boost/log/trivial.hpp>

#include "core/format/XmlParser.hpp"
#include "core/format/svg/SvgShapes.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {
namespace vds3mf {

namespace {

constexpr int DIGITS = 17;

void metadata(std::string &out, const char *indent, const std::string &key, const std::string &value)
{
    out += indent;
    out += "<metadata key=\"" + key + "\" value=\"" + xml_escape(value) + "\"/>\n";
}

std::string file_name_of(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string matrix_text(const Transform3d &t)
{
    std::string s;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (!s.empty())
                s += ' ';
            append_number(s, t.matrix()(r, c), DIGITS);
        }
    return s;
}

void config_metadata(std::string &out, const char *indent, const ModelConfig &config)
{
    t_config_option_keys keys = config.keys();
    std::sort(keys.begin(), keys.end());
    for (const std::string &key : keys)
        metadata(out, indent, key, config.opt_serialize(key));
}

// Integer lists of a plate are written with single blanks between the numbers.
std::string plate_option_text(const DynamicPrintConfig &config, const std::string &key)
{
    if (const auto *ints = config.option<ConfigOptionInts>(key)) {
        std::string s;
        for (int v : ints->values) {
            if (!s.empty())
                s += ' ';
            s += std::to_string(v);
        }
        return s;
    }
    if (const auto *b = config.option<ConfigOptionBool>(key))
        return b->value ? "true" : "false";
    return config.opt_serialize(key);
}

// Only SVG drawings are taken from disk: the path may have come from a file.
std::shared_ptr<const std::string> svg_from_disk(const std::string &path)
{
    std::error_code ec;
    if (!iends_with(path, ".svg") || !std::filesystem::is_regular_file(path, ec))
        return nullptr;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > MAX_SVG_ENTRY_SIZE) {
        BOOST_LOG_TRIVIAL(error) << "SVG file " << path << " of a shape part is too large to store";
        return nullptr;
    }
    return read_from_disk(path);
}

// The entry a shape's SVG file goes to, "" for none. A name that would not
// stay inside the shape folder is replaced; two parts with the same file
// share one entry, different files under one name get numbered names.
std::string svg_entry_of(const EmbossShape &shape, std::vector<SvgEntry> &entries)
{
    if (!shape.svg_file || shape.svg_file->path_in_3mf.empty())
        return {};
    const EmbossShape::SvgFile &file = *shape.svg_file;
    std::string name = file.path_in_3mf;
    if (!is_safe_svg_entry_name(name)) {
        std::string stem = file_name_of(name);
        if (iends_with(stem, ".svg"))
            stem.resize(stem.size() - 4);
        name = "3D/Shapes/" + safe_name_component(stem) + ".svg";
        BOOST_LOG_TRIVIAL(warning) << "SVG file of a shape part stored as " << name << " instead of " << file.path_in_3mf;
    }
    std::shared_ptr<const std::string> data = file.file_data;
    if (!data && !file.path.empty())
        data = svg_from_disk(file.path);
    if (!data) {
        BOOST_LOG_TRIVIAL(error) << "Can't write svg file no filedata";
        return name;
    }
    const std::string base = name.substr(0, name.size() - 4);
    for (int n = 2;; ++n) {
        auto same = std::find_if(entries.begin(), entries.end(), [&](const SvgEntry &e) { return e.name == name; });
        if (same == entries.end()) {
            entries.push_back({ name, data });
            return name;
        }
        if (same->data == data || *same->data == *data)
            return name;
        name = base + "_" + std::to_string(n) + ".svg";
    }
}

} // namespace

std::string model_settings_document(const Model &model, const std::vector<ObjectData> &objects,
                                    const std::map<const ModelVolume *, SharedPart> &shared_parts,
                                    const PlateDataPtrs &plates, SaveStrategy strategy,
                                    std::vector<std::string> &gcode_names, std::vector<SvgEntry> &svg_entries)
{
    const bool skip_model = has_flag(strategy, SaveStrategy::SkipModel);
    const bool full_source = has_flag(strategy, SaveStrategy::FullSourcePath);
    const bool share = has_flag(strategy, SaveStrategy::ShareMesh);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n";

    if (!skip_model)
        for (const ObjectData &data : objects) {
            const ModelObject &object = *data.object;
            out += "  <object id=\"" + std::to_string(data.object_id) + "\">\n";
            if (!object.name.empty())
                metadata(out, "    ", "name", object.name);
            if (!object.second_name.empty())
                metadata(out, "    ", "module", object.second_name);
            config_metadata(out, "    ", object.config);
            for (const auto &v : object.volumes) {
                auto it = data.part_ids.find(v.get());
                if (it == data.part_ids.end())
                    continue;
                int id = it->second;
                if (id == 0 && share)
                    if (auto s = shared_parts.find(v.get()); s != shared_parts.end())
                        id = s->second.part_id;
                out += "    <part id=\"" + std::to_string(id) + "\" subtype=\"" + type_to_string(v->type()) + "\">\n";
                if (!v->name.empty())
                    metadata(out, "      ", "name", v->name);
                metadata(out, "      ", "matrix", matrix_text(v->get_matrix() * v->source.transform.get_matrix()));
                if (!v->source.input_file.empty()) {
                    metadata(out, "      ", "source_file",
                             full_source ? v->source.input_file : file_name_of(v->source.input_file));
                    metadata(out, "      ", "source_object_id", std::to_string(v->source.object_index));
                    metadata(out, "      ", "source_volume_id", std::to_string(v->source.volume_index));
                    metadata(out, "      ", "source_offset_x", number_text(v->source.mesh_offset.x(), DIGITS));
                    metadata(out, "      ", "source_offset_y", number_text(v->source.mesh_offset.y(), DIGITS));
                    metadata(out, "      ", "source_offset_z", number_text(v->source.mesh_offset.z(), DIGITS));
                }
                if (v->source.is_converted_from_inches)
                    metadata(out, "      ", "source_in_inches", "1");
                else if (v->source.is_converted_from_meters)
                    metadata(out, "      ", "source_in_meters", "1");
                config_metadata(out, "      ", v->config);
                if (v->emboss_shape)
                    out += shape_element(*v->emboss_shape, v->mesh(), svg_entry_of(*v->emboss_shape, svg_entries));
                if (v->text_configuration)
                    TextConfigurationSerialization::to_xml(out, *v->text_configuration);
                const RepairedMeshErrors &e = v->mesh().stats().repaired_errors;
                out += "      <mesh_stat edges_fixed=\"" + std::to_string(e.edges_fixed) + "\" degenerate_facets=\"" +
                       std::to_string(e.degenerate_facets) + "\" facets_removed=\"" + std::to_string(e.facets_removed) +
                       "\" facets_reversed=\"" + std::to_string(e.facets_reversed) + "\" backwards_edges=\"" +
                       std::to_string(e.backwards_edges) + "\"/>\n";
                out += "    </part>\n";
            }
            out += "  </object>\n";
        }

    std::map<const ModelObject *, int> object_ids;
    for (const ObjectData &data : objects)
        object_ids[data.object] = data.object_id;
    for (const PlateData *plate : plates) {
        if (plate == nullptr)
            continue;
        const std::string n = std::to_string(plate->plate_index + 1);
        out += "  <plate>\n";
        metadata(out, "    ", "plater_id", n);
        metadata(out, "    ", "plater_name", plate->plate_name);
        metadata(out, "    ", "locked", plate->locked ? "true" : "false");
        if (plate->config.has("curr_bed_type"))
            metadata(out, "    ", "bed_type", plate->config.opt_serialize("curr_bed_type"));
        for (const char *key : { "print_sequence", "first_layer_print_sequence", "other_layers_print_sequence",
                                 "other_layers_print_sequence_nums", "spiral_mode", "print_mode", "render_mode" })
            if (plate->config.has(key))
                metadata(out, "    ", key, plate_option_text(plate->config, key));
        if (has_flag(strategy, SaveStrategy::WithGcode)) {
            metadata(out, "    ", "gcode_file", plate->gcode_file);
            if (!plate->gcode_file.empty())
                gcode_names.push_back(plate->gcode_file);
        }
        metadata(out, "    ", "arrange_state", std::to_string(plate->arrange_state));
        metadata(out, "    ", "arrange_mode", std::to_string(plate->arrange_mode));
        metadata(out, "    ", "arrange_maximum", std::to_string(plate->arrange_maximum));
        metadata(out, "    ", "arrange_place_num", std::to_string(plate->arrange_place_num));
        std::error_code ec;
        if (plate->plate_thumbnail.is_valid() ||
            (!plate->thumbnail_file.empty() && std::filesystem::exists(plate->thumbnail_file, ec)))
            metadata(out, "    ", "thumbnail_file", "Metadata/plate_" + n + ".png");
        if (!plate->no_light_thumbnail_file.empty())
            metadata(out, "    ", "thumbnail_no_light_file", "Metadata/plate_no_light_" + n + ".png");
        if (!plate->top_file.empty())
            metadata(out, "    ", "top_file", "Metadata/top_" + n + ".png");
        if (!plate->pick_file.empty())
            metadata(out, "    ", "pick_file", "Metadata/pick_" + n + ".png");
        if (!plate->pattern_bbox_file.empty())
            metadata(out, "    ", "pattern_bbox_file", "Metadata/plate_" + n + ".json");
        if (!skip_model)
            for (const auto &[object_index, instance_index] : plate->objects_and_instances) {
                if (object_index < 0 || size_t(object_index) >= model.objects.size()) {
                    BOOST_LOG_TRIVIAL(error) << "invalid object id " << object_index;
                    continue;
                }
                const ModelObject &object = *model.objects[size_t(object_index)];
                auto id = object_ids.find(&object);
                if (id == object_ids.end())
                    continue;
                uint64_t identify_id = 0;
                if (instance_index < 0 || size_t(instance_index) >= object.instances.size()) {
                    BOOST_LOG_TRIVIAL(error) << "invalid instance id " << instance_index;
                } else {
                    const ModelInstance &instance = *object.instances[size_t(instance_index)];
                    identify_id = has_flag(strategy, SaveStrategy::UseLoadedId) && instance.loaded_id != 0
                                      ? instance.loaded_id
                                      : uint64_t(instance.id().id);
                }
                out += "    <model_instance>\n";
                metadata(out, "      ", "object_id", std::to_string(id->second));
                metadata(out, "      ", "instance_id", std::to_string(instance_index));
                metadata(out, "      ", "identify_id", std::to_string(identify_id));
                out += "    </model_instance>\n";
            }
        out += "  </plate>\n";
    }

    if (!skip_model) {
        out += "  <assemble>\n";
        for (const ObjectData &data : objects)
            for (size_t i = 0; i < data.object->instances.size(); ++i) {
                const ModelInstance &instance = *data.object->instances[i];
                if (!instance.assemble_initialized)
                    continue;
                const Vec3d &o = instance.offset_to_assembly;
                out += "   <assemble_item object_id=\"" + std::to_string(data.object_id) + "\" instance_id=\"" +
                       std::to_string(i) + "\" transform=\"" +
                       transform_text(instance.assemble_transformation.get_matrix(), DIGITS) + "\" offset=\"" +
                       number_text(o.x(), DIGITS) + " " + number_text(o.y(), DIGITS) + " " +
                       number_text(o.z(), DIGITS) + "\" />\n";
            }
        out += "  </assemble>\n";
    }
    out += "</config>\n";
    return out;
}

// ---- reading -----------------------------------------------------------------------

namespace {

class ModelSettingsReader : public XmlEntryHandler
{
public:
    explicit ModelSettingsReader(ModelSettingsContent &out) : m_out(out) {}

    void on_start(const char *name, const char **a) override
    {
        if (std::strcmp(name, "object") == 0) {
            const int id = attribute_int(a, "id");
            if (m_out.objects.count(id) != 0) {
                stop("Duplicated object id: " + std::to_string(id) + " in model_settings.config");
                return;
            }
            m_out.objects[id];
            m_object = id;
            m_part = -1;
        } else if (std::strcmp(name, "part") == 0 || std::strcmp(name, "volume") == 0) {
            auto it = m_out.objects.find(m_object);
            if (it == m_out.objects.end()) {
                stop("can not find object for part, id " + std::to_string(m_object));
                return;
            }
            VolumeMetadata v;
            const int last = attribute_int(a, "lastid");
            if (last != 0) {
                v.first_triangle_id = attribute_int(a, "firstid");
                v.last_triangle_id = last;
            } else {
                v.part_id = attribute_int(a, "id");
                v.type = type_from_string(attribute_string(a, "subtype"));
            }
            it->second.volumes.push_back(std::move(v));
            m_part = int(it->second.volumes.size()) - 1;
        } else if (std::strcmp(name, "mesh_stat") == 0) {
            auto it = m_out.objects.find(m_object);
            if (it == m_out.objects.end()) {
                stop("can not find object for mesh_stats, id " + std::to_string(m_object));
                return;
            }
            if (m_part < 0) {
                stop("can not find part for mesh_stats");
                return;
            }
            RepairedMeshErrors &e = it->second.volumes[size_t(m_part)].repaired;
            e.edges_fixed = attribute_int(a, "edges_fixed");
            e.degenerate_facets = attribute_int(a, "degenerate_facets");
            e.facets_removed = attribute_int(a, "facets_removed");
            e.facets_reversed = attribute_int(a, "facets_reversed");
            e.backwards_edges = attribute_int(a, "backwards_edges");
        } else if (std::strcmp(name, "metadata") == 0) {
            start_metadata(attribute_string(a, "key"), attribute_string(a, "value"));
        } else if (std::strcmp(name, "kerfate:shape") == 0) {
            _handle_start_shape_configuration(a);
        } else if (std::strcmp(name, "kerfate:text") == 0) {
            _handle_start_text_configuration(a);
        } else if (std::strcmp(name, "text_info") == 0) {
            _handle_start_text_info_item();
        } else if (std::strcmp(name, "plate") == 0) {
            m_plate = std::make_unique<PlateData>();
            m_plate_number = 0;
        } else if (std::strcmp(name, "model_instance") == 0) {
            if (!m_plate) {
                stop("_handle_start_config_plater_instance: don't find plate created before");
                return;
            }
            m_instance_object = m_instance_id = -1;
            m_identify_id = 0;
            m_in_instance = true;
        } else if (std::strcmp(name, "assemble_item") == 0) {
            ModelSettingsContent::AssembleItem item;
            item.object_id = attribute_int(a, "object_id");
            item.instance_id = attribute_int(a, "instance_id");
            item.transform = transform_from_text(attribute_string(a, "transform"));
            const std::string offset = attribute_string(a, "offset");
            size_t pos = 0;
            for (int c = 0; c < 3 && pos <= offset.size(); ++c) {
                const size_t end = offset.find(' ', pos);
                item.offset[c] = double_from_text(std::string_view(offset).substr(pos, end == std::string::npos ? std::string::npos : end - pos));
                if (end == std::string::npos)
                    break;
                pos = end + 1;
            }
            m_out.assemble.push_back(item);
        }
    }

    void on_end(const char *name) override
    {
        if (std::strcmp(name, "object") == 0) {
            m_object = -1;
            m_part = -1;
        } else if (std::strcmp(name, "part") == 0 || std::strcmp(name, "volume") == 0) {
            m_part = -1;
        } else if (std::strcmp(name, "plate") == 0) {
            if (!m_plate) {
                stop("_handle_end_config_plater: don't find plate created before");
                return;
            }
            // A later plate of the same number is dropped.
            if (m_out.plates.count(m_plate_number) == 0)
                m_out.plates[m_plate_number] = std::move(m_plate);
            m_plate.reset();
        } else if (std::strcmp(name, "model_instance") == 0) {
            if (!m_plate) {
                stop("_handle_end_config_plater_instance: don't find plate created before");
                return;
            }
            if (m_instance_object != -1 && m_instance_id != -1 && m_plate->obj_inst_map.count(m_instance_object) == 0)
                m_plate->obj_inst_map[m_instance_object] = { m_instance_id, m_identify_id };
            m_instance_object = m_instance_id = -1;
            m_identify_id = 0;
            m_in_instance = false;
        }
    }

private:
    // The part a text or shape element belongs to: the object's last one.
    VolumeMetadata *last_part()
    {
        auto it = m_out.objects.find(m_object);
        if (it == m_out.objects.end()) {
            stop("Can not assign volume mesh to a valid object");
            return nullptr;
        }
        if (it->second.volumes.empty()) {
            stop("Can not assign mesh to a valid volume");
            return nullptr;
        }
        return &it->second.volumes.back();
    }

    void _handle_start_text_configuration(const char **a)
    {
        VolumeMetadata *part = last_part();
        if (part == nullptr)
            return;
        part->text_configuration = TextConfigurationSerialization::read(a, 0);
        // Older files kept the projection on the text element.
        if (!part->shape_configuration)
            part->shape_configuration = TextConfigurationSerialization::read_old(a, 0);
    }

    void _handle_start_shape_configuration(const char **a)
    {
        VolumeMetadata *part = last_part();
        if (part == nullptr)
            return;
        EmbossShape shape = read_shape_element(a);
        std::string &entry = shape.svg_file->path_in_3mf;
        // The entry name is data of the file: one that would leave the shape
        // folder is never kept, so no later save or extraction can follow it.
        if (!entry.empty() && !is_safe_svg_entry_name(entry)) {
            m_out.messages.push_back("SVG file of a shape part in object " + std::to_string(m_object) +
                                     " refused: \"" + entry + "\" is not a file of the archive's 3D folder");
            entry.clear();
        }
        part->shape_configuration = std::move(shape);
    }

    void _handle_start_text_info_item()
    {
        auto it = m_out.objects.find(m_object);
        if (it == m_out.objects.end()) {
            stop("can not find object for text_info, id " + std::to_string(m_object));
            return;
        }
        if (m_part < 0) {
            stop("can not find part for text_info");
            return;
        }
        if (it->second.volumes[size_t(m_part)].text_configuration)
            m_out.messages.push_back("Both text_info and text_configuration found, ignore legacy text_info");
    }

    void start_metadata(const std::string &key, const std::string &value)
    {
        if (m_plate) {
            if (m_in_instance) {
                if (key == "object_id")
                    m_instance_object = int_from_text(value);
                else if (key == "instance_id")
                    m_instance_id = int_from_text(value);
                else if (key == "identify_id")
                    m_identify_id = int_from_text(value);
                return;
            }
            plate_key(key, value);
            return;
        }
        auto it = m_out.objects.find(m_object);
        if (it == m_out.objects.end()) {
            stop("Cannot find object for metadata, id " + std::to_string(m_object));
            return;
        }
        if (m_part >= 0)
            it->second.volumes[size_t(m_part)].metadata.emplace_back(key, value);
        else
            it->second.metadata.emplace_back(key, value);
    }

    void plate_key(const std::string &key, const std::string &value)
    {
        PlateData &p = *m_plate;
        if (key == "plater_id")
            m_plate_number = int_from_text(value);
        else if (key == "plater_name")
            p.plate_name = value;
        else if (key == "locked")
            p.locked = value == "true" || value == "1";
        else if (key == "gcode_file")
            p.gcode_file = value;
        else if (key == "thumbnail_file")
            p.thumbnail_file = value;
        else if (key == "thumbnail_no_light_file")
            p.no_light_thumbnail_file = value;
        else if (key == "top_file")
            p.top_file = value;
        else if (key == "pick_file")
            p.pick_file = value;
        else if (key == "pattern_bbox_file")
            p.pattern_bbox_file = value;
        else if (key == "arrange_state")
            p.arrange_state = int_from_text(value);
        else if (key == "arrange_mode")
            p.arrange_mode = int_from_text(value);
        else if (key == "arrange_maximum")
            p.arrange_maximum = int_from_text(value);
        else if (key == "arrange_place_num")
            p.arrange_place_num = int_from_text(value);
        else if (key == "first_layer_print_sequence" || key == "other_layers_print_sequence") {
            std::vector<int> values;
            std::string_view rest(value);
            while (!rest.empty()) {
                const size_t space = rest.find(' ');
                const std::string_view piece = rest.substr(0, space);
                int v = 0;
                auto r = std::from_chars(piece.data(), piece.data() + piece.size(), v);
                if (r.ec != std::errc() || piece.empty())
                    break;
                values.push_back(v);
                if (space == std::string_view::npos)
                    break;
                rest.remove_prefix(space + 1);
            }
            p.config.set_key_value(key, new ConfigOptionInts(values));
        } else if (key == "other_layers_print_sequence_nums" || key == "print_mode" || key == "render_mode") {
            p.config.set_key_value(key, new ConfigOptionInt(int_from_text(value)));
        } else if (key == "spiral_mode") {
            p.config.set_key_value(key, new ConfigOptionBool(value == "true" || value == "1"));
        } else if (key == "print_sequence" || key == "bed_type") {
            const std::string option = key == "bed_type" ? "curr_bed_type" : key;
            ConfigSubstitutionContext substitutions{ ForwardCompatibilitySubstitutionRule::EnableSilent };
            try {
                p.config.set_deserialize(option, value, substitutions);
            } catch (const std::exception &e) {
                BOOST_LOG_TRIVIAL(warning) << "plate " << m_plate_number << ": " << key << " \"" << value
                                           << "\" not taken: " << e.what();
            }
        }
    }

    ModelSettingsContent &m_out;
    int m_object = -1;
    int m_part = -1;
    std::unique_ptr<PlateData> m_plate;
    int m_plate_number = 0;
    bool m_in_instance = false;
    int m_instance_object = -1;
    int m_instance_id = -1;
    int m_identify_id = 0;
};

} // namespace

bool read_model_settings(ZipArchive &archive, size_t index, ModelSettingsContent &out, std::string &error)
{
    ModelSettingsReader reader(out);
    return parse_xml_entry(archive, index, reader, MAX_XML_ENTRY_SIZE, error);
}

} // namespace vds3mf
} // namespace Kerfa
