// Plain 3MF reading: the model entries (objects, meshes, components, build
// items), the model configuration entry that cuts each object's triangles
// into volumes, the assembly of the model, and the ancestor detection.
#include "3mf.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/log/trivial.hpp>

#include "3mfNames.hpp"
#include "XmlParser.hpp"
#include "core/config/Config.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/geometry/primitives/Transformation.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/utils/I18N.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/NumberParse.hpp"
#include "core/utils/Semver.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/Version.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

using namespace plain3mf;

namespace {

// The configuration entry is small beside the model; it is parsed as it is
// inflated, but no legitimate one comes near this.
constexpr uint64_t MAX_CONFIG_ENTRY_SIZE = uint64_t(256) << 20;
// Build items expand through components into instances; nested components
// can multiply a few lines of XML into billions of instances.
constexpr size_t MAX_INSTANCES = 100000;
// Volume ranges may overlap and every placement of an unversioned file cuts
// its volumes again: the triangles made are counted, not trusted.
constexpr size_t MAX_GENERATED_TRIANGLES = 100000000;
// Giving each placement an object of its own copies the object's volumes.
constexpr size_t MAX_VOLUME_COPIES = 1000000;

const char *const ACCEPTED_CONFIG_KEYS[] = { "name", "volume_type", "matrix", "source_file", "source_object_id",
                                             "source_volume_id", "source_offset_x", "source_offset_y",
                                             "source_offset_z", "extruder", "modifier" };

std::string normalized_entry_name(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

bool istarts_with(const std::string &s, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    return s.size() >= n && iequals_ascii(std::string_view(s).substr(0, n), prefix);
}

bool iends_with(const std::string &s, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && iequals_ascii(std::string_view(s).substr(s.size() - n), suffix);
}

// Optional sign and decimal digits; stops at the first other character.
// Values beyond int saturate.
int get_attribute_value_int(const char **attributes, const char *name)
{
    const char *s = XmlParser::attribute(attributes, name);
    if (s == nullptr)
        return 0;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        v = std::min<int64_t>(v * 10 + (*s - '0'), int64_t(INT_MAX) + 1);
    if (negative)
        v = -v;
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

float get_attribute_value_float(const char **attributes, const char *name)
{
    const char *s = XmlParser::attribute(attributes, name);
    if (s == nullptr)
        return 0.f;
    // A leading '-' but no '+' and no blanks; text after the number is ignored.
    float v = 0.f;
    return parse_number(std::string_view(s), v) != 0 ? v : 0.f;
}

std::string get_attribute_value_string(const char **attributes, const char *name)
{
    const char *s = XmlParser::attribute(attributes, name);
    return s != nullptr ? std::string(s) : std::string();
}

bool get_attribute_value_bool(const char **attributes, const char *name)
{
    const char *s = XmlParser::attribute(attributes, name);
    return s == nullptr || std::atoi(s) != 0;
}

// atoi without its undefined overflow.
long long atoll_saturated(const std::string &text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Twelve numbers of the 3MF row-vector form; anything else (or a number
// that is not finite) gives the identity.
Transform3d get_transform_from_3mf_specs_string(const std::string &text)
{
    Transform3d t = Transform3d::Identity();
    if (text.empty())
        return t;
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t space = text.find(' ', start);
        pieces.push_back(text.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    if (pieces.size() != 12)
        return t;
    double m[12];
    for (size_t i = 0; i < 12; ++i) {
        m[i] = std::atof(pieces[i].c_str());
        if (!std::isfinite(m[i]))
            return Transform3d::Identity();
    }
    // m00 m01 m02 m10 m11 m12 m20 m21 m22 m30 m31 m32: row i of the 3MF
    // matrix is column i of ours.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            t.matrix()(r, c) = m[c * 3 + r];
    return t;
}

float get_unit_factor(const std::string &unit)
{
    if (unit == "micron")
        return 0.001f;
    if (unit == "centimeter")
        return 10.f;
    if (unit == "inch")
        return 25.4f;
    if (unit == "foot")
        return 304.8f;
    if (unit == "meter")
        return 1000.f;
    return 1.f;
}

bool is_valid_object_type(const std::string &type) { return type.empty() || type == "model"; }

std::string file_stem(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

ModelVolumeType volume_type_from_string(const std::string &s)
{
    if (s == "ModelPart")
        return ModelVolumeType::NormalPart;
    if (s == "NegativeVolume")
        return ModelVolumeType::NegativePart;
    if (s == "ParameterModifier" || s == "1")
        return ModelVolumeType::ModifierPart;
    if (s == "SupportBlocker")
        return ModelVolumeType::SupportBlocker;
    if (s == "SupportEnforcer")
        return ModelVolumeType::SupportEnforcer;
    return ModelVolumeType::NormalPart;
}

// Approximately equal at relative precision 1e-10 (squared Frobenius norms).
bool is_approx_identity(const Transform3d &m)
{
    const Eigen::Matrix4d id = Eigen::Matrix4d::Identity();
    const double diff = (m.matrix() - id).squaredNorm();
    return diff <= 1e-20 * std::min(m.matrix().squaredNorm(), id.squaredNorm());
}

// Sets one option of an object's or volume's settings from its text form;
// keys that are no options are dropped, bad values throw.
void set_config_from_text(ModelConfigObject &config, const std::string &key, const std::string &value,
                          ConfigSubstitutionContext &substitutions)
{
    DynamicPrintConfig data = config.get();
    try {
        data.set_deserialize(key, value, substitutions);
    } catch (const UnknownOptionException &) {
        return;
    }
    config.assign_config(std::move(data));
    config.touch();
}

} // namespace

// ---------------------------------------------------------------------------

class _3MF_Base
{
public:
    void add_error(const std::string &error) { m_errors.push_back(error); }
    void clear_errors() { m_errors.clear(); }
    const std::vector<std::string> &errors() const { return m_errors; }
    void log_errors() const
    {
        for (const std::string &e : m_errors)
            BOOST_LOG_TRIVIAL(error) << e;
    }

protected:
    std::vector<std::string> m_errors;
};

class _3MF_Importer : public _3MF_Base, private XmlParser::Handler
{
public:
    bool load_model_from_file(const std::string &path, Model &model, DynamicPrintConfig &config,
                              ConfigSubstitutionContext &substitutions, bool check_version);

private:
    struct Geometry
    {
        std::vector<Vec3f> vertices;
        std::vector<Vec3i32> triangles;
        // Painting as (triangle, text), only for painted triangles.
        std::vector<std::pair<uint32_t, std::string>> custom_supports;
        std::vector<std::pair<uint32_t, std::string>> custom_seam;
        std::vector<std::pair<uint32_t, std::string>> mmu_segmentation;

        bool empty() const { return vertices.empty() || triangles.empty(); }
        void reset() { *this = Geometry(); }
    };
    struct Component
    {
        int object_id = -1;
        Transform3d transform = Transform3d::Identity();
    };
    using ComponentsList = std::vector<Component>;
    struct Instance
    {
        ModelInstance *instance = nullptr;
        Transform3d transform = Transform3d::Identity();
    };
    struct Metadata
    {
        std::string key;
        std::string value;
    };
    struct ObjectMetadata
    {
        struct VolumeMetadata
        {
            unsigned int first_triangle_id = 0;
            unsigned int last_triangle_id = 0;
            std::vector<Metadata> metadata;
            RepairedMeshErrors mesh_stats;
        };
        std::vector<Metadata> metadata;
        std::vector<VolumeMetadata> volumes;
    };
    struct CurrentObject
    {
        int id = -1;
        int model_object_idx = -1;
        ModelObject *object = nullptr;
        Geometry geometry;
        ComponentsList components;
        void reset() { *this = CurrentObject(); }
    };
    enum class Pass { Model, Config };

    // ---- one entry ----
    bool _extract_model_from_archive(ZipArchive &archive, const ZipEntryStat &stat);
    bool _extract_model_config_from_archive(ZipArchive &archive, const ZipEntryStat &stat);
    bool _load_model_from_file(const std::string &path, Model &model, DynamicPrintConfig &config,
                               ConfigSubstitutionContext &substitutions);

    // ---- XML handler ----
    void on_start(const char *name, const char **attributes) override;
    void on_end(const char *name) override;
    void on_text(const char *text, size_t length) override;
    void guarded(const std::function<bool()> &fn);
    void _stop_xml_parser(const std::string &message = std::string());

    // ---- model entry ----
    bool _handle_start_model(const char **attributes);
    bool _handle_end_model();
    bool _handle_start_object(const char **attributes);
    bool _handle_end_object();
    bool _finish_object(CurrentObject &object);
    bool _handle_start_vertex(const char **attributes);
    bool _handle_start_triangle(const char **attributes);
    bool _handle_start_component(const char **attributes);
    bool _handle_start_item(const char **attributes);
    void _handle_start_metadata(const char **attributes);
    void _handle_end_metadata();
    bool _create_object_instance(int object_id, const Transform3d &transform, bool printable, unsigned int recur_counter);
    void _apply_transform(ModelInstance &instance, const Transform3d &transform);

    // ---- configuration entry ----
    bool _handle_start_config_element(const char *name, const char **attributes);

    // ---- assembly ----
    bool _generate_volumes(ModelObject &object, const Geometry &geometry,
                           const std::vector<ObjectMetadata::VolumeMetadata> &volumes,
                           ConfigSubstitutionContext &substitutions);

    // State of one load.
    Model *m_model = nullptr;
    std::string m_name;   // file stem
    float m_unit_factor = 1.f;
    unsigned int m_version = 0;
    bool m_check_version = false;
    unsigned int m_fdm_supports_painting_version = 0;
    unsigned int m_fdm_seam_painting_version = 0;
    unsigned int m_mm_painting_version = 0;
    std::optional<Semver> m_generator_version;
    CurrentObject m_curr_object;
    std::map<int, int> m_objects;                   // 3MF id -> model object position
    std::map<int, ComponentsList> m_objects_aliases; // 3MF id -> components
    std::map<int, Geometry> m_geometries;
    std::vector<Instance> m_instances;
    size_t m_created_instances = 0;
    size_t m_generated_triangles = 0;
    std::map<int, ObjectMetadata> m_objects_metadata;
    int m_curr_config_object_id = -1;
    int m_curr_config_volume_idx = -1;
    std::string m_curr_metadata_name;
    std::string m_curr_characters;
    int m_metadata_depth = 0;
    // The parser of the entry being read.
    XmlParser *m_parser = nullptr;
    Pass m_pass = Pass::Model;
    bool m_parse_error = false;
    std::string m_parse_error_message;
    // An exception met inside a handler, raised again once the parser is out
    // of the way (nothing is thrown through the XML or ZIP library).
    std::exception_ptr m_pending;
};

void _3MF_Importer::_stop_xml_parser(const std::string &message)
{
    m_parse_error = true;
    m_parse_error_message = message;
    if (m_parser != nullptr)
        m_parser->stop();
}

void _3MF_Importer::guarded(const std::function<bool()> &fn)
{
    if (m_parser == nullptr || m_parse_error || m_pending)
        return;
    try {
        if (!fn())
            _stop_xml_parser();
    } catch (...) {
        m_pending = std::current_exception();
        _stop_xml_parser();
    }
}

void _3MF_Importer::on_start(const char *name, const char **attributes)
{
    guarded([&]() -> bool {
        if (m_pass == Pass::Config)
            return _handle_start_config_element(name, attributes);
        if (std::strcmp(name, "model") == 0)
            return _handle_start_model(attributes);
        if (std::strcmp(name, "object") == 0)
            return _handle_start_object(attributes);
        if (std::strcmp(name, "mesh") == 0) {
            m_curr_object.geometry.reset();
            return true;
        }
        if (std::strcmp(name, "vertices") == 0) {
            m_curr_object.geometry.vertices.clear();
            return true;
        }
        if (std::strcmp(name, "vertex") == 0)
            return _handle_start_vertex(attributes);
        if (std::strcmp(name, "triangles") == 0) {
            m_curr_object.geometry.triangles.clear();
            return true;
        }
        if (std::strcmp(name, "triangle") == 0)
            return _handle_start_triangle(attributes);
        if (std::strcmp(name, "components") == 0) {
            m_curr_object.components.clear();
            return true;
        }
        if (std::strcmp(name, "component") == 0)
            return _handle_start_component(attributes);
        if (std::strcmp(name, "item") == 0)
            return _handle_start_item(attributes);
        if (std::strcmp(name, "metadata") == 0) {
            ++m_metadata_depth;
            _handle_start_metadata(attributes);
        }
        return true;
    });
}

void _3MF_Importer::on_end(const char *name)
{
    if (m_pass == Pass::Config)
        return;
    guarded([&]() -> bool {
        if (std::strcmp(name, "object") == 0)
            return _handle_end_object();
        if (std::strcmp(name, "model") == 0)
            return _handle_end_model();
        if (std::strcmp(name, "metadata") == 0) {
            m_metadata_depth = std::max(0, m_metadata_depth - 1);
            _handle_end_metadata();
        }
        return true;
    });
}

void _3MF_Importer::on_text(const char *text, size_t length)
{
    // Only metadata reads its text; the blanks between the lines of a large
    // mesh are not kept.
    if (m_pass == Pass::Model && m_parser != nullptr && m_metadata_depth > 0)
        m_curr_characters.append(text, length);
}

// ---- model entry --------------------------------------------------------------

bool _3MF_Importer::_handle_start_model(const char **attributes)
{
    m_unit_factor = get_unit_factor(get_attribute_value_string(attributes, "unit"));
    return true;
}

bool _3MF_Importer::_handle_start_object(const char **attributes)
{
    m_curr_object.reset();
    if (!is_valid_object_type(get_attribute_value_string(attributes, "type")))
        return true;
    m_curr_object.model_object_idx = int(m_model->objects.size());
    m_curr_object.object = m_model->add_object();
    if (m_curr_object.object == nullptr) {
        add_error("Unable to create object");
        return false;
    }
    std::string name = get_attribute_value_string(attributes, "name");
    if (name.empty())
        name = m_name + "_" + std::to_string(m_model->objects.size());
    m_curr_object.object->name = std::move(name);
    m_curr_object.id = get_attribute_value_int(attributes, "id");
    return true;
}

bool _3MF_Importer::_handle_end_object()
{
    if (m_curr_object.object == nullptr)
        return true;
    // Handled once: the end of an enclosing object element finds nothing.
    CurrentObject object = std::move(m_curr_object);
    m_curr_object.reset();
    return _finish_object(object);
}

bool _3MF_Importer::_finish_object(CurrentObject &object)
{
    if (object.geometry.empty()) {
        // Components only, or nothing: no model object of its own. An empty
        // object leaves the records of an earlier object of its id alone, so
        // that object keeps its geometry.
        m_model->delete_object(object.object);
        if (!object.components.empty())
            m_objects_aliases.insert({ object.id, std::move(object.components) });
        return true;
    }
    m_geometries.insert({ object.id, std::move(object.geometry) });
    if (m_objects.count(object.id) != 0) {
        add_error("Found object with duplicate id");
        return false;
    }
    m_objects.insert({ object.id, object.model_object_idx });
    m_objects_aliases.insert({ object.id, { Component{ object.id, Transform3d::Identity() } } });
    return true;
}

bool _3MF_Importer::_handle_start_vertex(const char **attributes)
{
    const Vec3f v(m_unit_factor * get_attribute_value_float(attributes, "x"),
                  m_unit_factor * get_attribute_value_float(attributes, "y"),
                  m_unit_factor * get_attribute_value_float(attributes, "z"));
    // An infinite or NaN vertex makes no mesh anything downstream can use.
    if (!v.allFinite()) {
        add_error("Found invalid vertex coordinate");
        return false;
    }
    m_curr_object.geometry.vertices.push_back(v);
    return true;
}

bool _3MF_Importer::_handle_start_triangle(const char **attributes)
{
    Geometry &g = m_curr_object.geometry;
    const auto idx = uint32_t(g.triangles.size());
    g.triangles.emplace_back(get_attribute_value_int(attributes, "v1"), get_attribute_value_int(attributes, "v2"),
                             get_attribute_value_int(attributes, "v3"));
    auto painting = [&](const char *attr, std::vector<std::pair<uint32_t, std::string>> &list) {
        const char *s = XmlParser::attribute(attributes, attr);
        if (s != nullptr && *s != 0)
            list.emplace_back(idx, s);
    };
    painting(CUSTOM_SUPPORTS_ATTR, g.custom_supports);
    painting(CUSTOM_SEAM_ATTR, g.custom_seam);
    painting(MMU_SEGMENTATION_ATTR, g.mmu_segmentation);
    return true;
}

bool _3MF_Importer::_handle_start_component(const char **attributes)
{
    const int object_id = get_attribute_value_int(attributes, "objectid");
    const Transform3d transform = get_transform_from_3mf_specs_string(get_attribute_value_string(attributes, "transform"));
    if (m_objects.count(object_id) == 0 && m_objects_aliases.count(object_id) == 0) {
        add_error("Found component with invalid object id");
        return false;
    }
    m_curr_object.components.push_back({ object_id, transform });
    return true;
}

bool _3MF_Importer::_handle_start_item(const char **attributes)
{
    const int object_id = get_attribute_value_int(attributes, "objectid");
    const Transform3d transform = get_transform_from_3mf_specs_string(get_attribute_value_string(attributes, "transform"));
    const bool printable = get_attribute_value_bool(attributes, "printable");
    return _create_object_instance(object_id, transform, printable, 1);
}

bool _3MF_Importer::_create_object_instance(int object_id, const Transform3d &transform, bool printable,
                                            unsigned int recur_counter)
{
    static const unsigned int MAX_RECURSIONS = 10;
    if (recur_counter > MAX_RECURSIONS) {
        add_error("Too many recursions");
        return false;
    }
    const auto alias = m_objects_aliases.find(object_id);
    if (alias == m_objects_aliases.end()) {
        add_error("Found item with invalid object id");
        return false;
    }
    const ComponentsList &components = alias->second;
    if (components.size() != 1 || components.front().object_id != object_id) {
        // Copied: the recursion may not change the map, but the list is
        // walked while instances are made.
        const ComponentsList list = components;
        for (const Component &c : list)
            if (!_create_object_instance(c.object_id, transform * c.transform, printable, recur_counter + 1))
                return false;
        return true;
    }
    const auto object = m_objects.find(object_id);
    if (object == m_objects.end() || object->second < 0 || size_t(object->second) >= m_model->objects.size()) {
        add_error("Found invalid object");
        return false;
    }
    if (++m_created_instances > MAX_INSTANCES) {
        add_error("Too many object instances");
        return false;
    }
    ModelInstance *instance = m_model->objects[size_t(object->second)]->add_instance();
    if (instance == nullptr) {
        add_error("Unable to add object instance");
        return false;
    }
    instance->printable = printable;
    m_instances.push_back({ instance, transform });
    return true;
}

void _3MF_Importer::_apply_transform(ModelInstance &instance, const Transform3d &transform)
{
    const Vec3d scale = Kerfa::Geometry::Transformation(transform).get_scaling_factor();
    if (scale.x() == 0. || scale.y() == 0. || scale.z() == 0.)
        return;
    instance.set_transformation(Kerfa::Geometry::Transformation(transform));
}

bool _3MF_Importer::_handle_end_model()
{
    // Objects that no build item placed go; the positions of the objects
    // behind them follow, so the records keep naming the right objects.
    const size_t count = m_model->objects.size();
    // An object no record names (left by an object element inside another)
    // has no geometry to give it volumes: it goes too.
    std::vector<bool> remove(count, true);
    for (const auto &[id, position] : m_objects) {
        if (position < 0 || size_t(position) >= count) {
            add_error("Unable to find object");
            return false;
        }
        if (!m_model->objects[size_t(position)]->instances.empty())
            remove[size_t(position)] = false;
    }
    std::vector<int> new_position(count, -1);
    int next = 0;
    for (size_t i = 0; i < count; ++i)
        if (!remove[i])
            new_position[i] = next++;
    for (size_t i = count; i-- > 0;)
        if (remove[i])
            m_model->delete_object(i);
    for (auto it = m_objects.begin(); it != m_objects.end();) {
        const int p = new_position[size_t(it->second)];
        if (p < 0) {
            it = m_objects.erase(it);
        } else {
            it->second = p;
            ++it;
        }
    }

    if (m_version == 0 && m_model->objects.size() == 1)
        m_model->objects.front()->name = m_name;

    for (const Instance &i : m_instances)
        if (i.instance != nullptr && i.instance->get_object() != nullptr)
            _apply_transform(*i.instance, i.transform);
    return true;
}

void _3MF_Importer::_handle_start_metadata(const char **attributes)
{
    m_curr_characters.clear();
    std::string name = get_attribute_value_string(attributes, "name");
    if (!name.empty())
        m_curr_metadata_name = std::move(name);
}

void _3MF_Importer::_handle_end_metadata()
{
    const std::string &name = m_curr_metadata_name;
    auto as_unsigned = [this]() { return static_cast<unsigned int>(atoll_saturated(m_curr_characters)); };
    if (name == VERSION_KEY) {
        const long long v = atoll_saturated(m_curr_characters);
        m_version = static_cast<unsigned int>(v);
        if (m_check_version && (v < 0 || m_version > NEWEST_READABLE_VERSION_3MF)) {
            std::string text =
                I18N::translate("The selected 3mf file has been saved with a newer version of %1% and is not compatible.");
            const size_t at = text.find("%1%");
            if (at != std::string::npos)
                text.replace(at, 3, KERFA_APP_NAME);
            throw version_error(text);
        }
    } else if (name == "Application") {
        const std::string prefix = std::string(ANCESTOR_PRODUCT) + "-";
        if (m_curr_characters.compare(0, prefix.size(), prefix) == 0)
            m_generator_version = Semver::parse(m_curr_characters.substr(prefix.size()));
    } else if (name == SUPPORTS_PAINTING_VERSION_KEY) {
        m_fdm_supports_painting_version = as_unsigned();
        if (m_fdm_supports_painting_version > 1)
            throw version_error(I18N::translate("The selected 3MF contains FDM supports painted object using a newer "
                                                "version of TarnoZirevo and is not compatible."));
    } else if (name == SEAM_PAINTING_VERSION_KEY) {
        m_fdm_seam_painting_version = as_unsigned();
        if (m_fdm_seam_painting_version > 1)
            throw version_error(I18N::translate("The selected 3MF contains seam painted object using a newer version "
                                                "of TarnoZirevo and is not compatible."));
    } else if (name == MM_PAINTING_VERSION_KEY) {
        m_mm_painting_version = as_unsigned();
        if (m_mm_painting_version > 1)
            throw version_error(I18N::translate("The selected 3MF contains multi-material painted object using a "
                                                "newer version of TarnoZirevo and is not compatible."));
    }
}

bool _3MF_Importer::_extract_model_from_archive(ZipArchive &archive, const ZipEntryStat &stat)
{
    if (stat.uncomp_size == 0) {
        add_error("Found invalid size");
        return false;
    }
    XmlParser parser(*this);
    if (!parser.valid()) {
        add_error("Unable to create parser");
        return false;
    }
    m_parser = &parser;
    m_pass = Pass::Model;
    m_metadata_depth = 0;
    m_parse_error = false;
    m_parse_error_message.clear();
    m_pending = nullptr;
    const std::string name = normalized_entry_name(stat.filename);

    bool parse_failed = false;
    auto fail_text = [&]() {
        std::string what = parser.error_string();
        if (m_parse_error)
            what = m_parse_error_message.empty() ? std::string("Invalid 3MF format") : m_parse_error_message;
        return string_printf("Error (%s) while parsing '%s' at line %lu", what.c_str(), name.c_str(), parser.current_line());
    };
    const bool extracted = archive.extract_to_callback(stat.index, [&](const char *data, size_t n) {
        if (!parser.feed(data, n, false)) {
            parse_failed = true;
            return false;
        }
        return true;
    });
    if (extracted && !parse_failed && !parser.feed(nullptr, 0, true))
        parse_failed = true;
    m_parser = nullptr;

    if (m_pending) {
        std::exception_ptr e = m_pending;
        m_pending = nullptr;
        try {
            std::rethrow_exception(e);
        } catch (const version_error &ve) {
            throw FileIOError(ve.what());
        }
    }
    if (parse_failed) {
        add_error(fail_text());
        return false;
    }
    if (!extracted) {
        add_error("Error while extracting model data from zip archive");
        if (archive.last_error() != MZ_ZIP_NO_ERROR)
            add_error(MZ_Archive::get_errorstr(archive.last_error()));
        return false;
    }
    return true;
}

// ---- configuration entry --------------------------------------------------------

bool _3MF_Importer::_handle_start_config_element(const char *name, const char **attributes)
{
    if (std::strcmp(name, "object") == 0) {
        const int id = get_attribute_value_int(attributes, "id");
        if (m_objects_metadata.count(id) != 0) {
            add_error("Found duplicated object id");
            return false;
        }
        m_objects_metadata.insert({ id, ObjectMetadata() });
        m_curr_config_object_id = id;
        return true;
    }
    if (std::strcmp(name, "volume") == 0) {
        const auto object = m_objects_metadata.find(m_curr_config_object_id);
        if (object == m_objects_metadata.end()) {
            add_error("Cannot assign volume to a valid object");
            return false;
        }
        m_curr_config_volume_idx = int(object->second.volumes.size());
        ObjectMetadata::VolumeMetadata volume;
        volume.first_triangle_id = unsigned(get_attribute_value_int(attributes, "firstid"));
        volume.last_triangle_id = unsigned(get_attribute_value_int(attributes, "lastid"));
        object->second.volumes.push_back(std::move(volume));
        return true;
    }
    if (std::strcmp(name, "mesh") == 0) {
        const auto object = m_objects_metadata.find(m_curr_config_object_id);
        if (object == m_objects_metadata.end()) {
            add_error("Cannot assign volume mesh to a valid object");
            return false;
        }
        if (object->second.volumes.empty()) {
            add_error("Cannot assign mesh to a valid olume");
            return false;
        }
        RepairedMeshErrors &stats = object->second.volumes.back().mesh_stats;
        stats.edges_fixed = get_attribute_value_int(attributes, "edges_fixed");
        stats.degenerate_facets = get_attribute_value_int(attributes, "degenerate_facets");
        stats.facets_removed = get_attribute_value_int(attributes, "facets_removed");
        stats.facets_reversed = get_attribute_value_int(attributes, "facets_reversed");
        stats.backwards_edges = get_attribute_value_int(attributes, "backwards_edges");
        return true;
    }
    if (std::strcmp(name, "metadata") == 0) {
        const auto object = m_objects_metadata.find(m_curr_config_object_id);
        if (object == m_objects_metadata.end()) {
            add_error("Cannot assign metadata to valid object id");
            return false;
        }
        const std::string type = get_attribute_value_string(attributes, "type");
        std::string key = get_attribute_value_string(attributes, "key");
        std::string value = get_attribute_value_string(attributes, "value");
        if (std::find(std::begin(ACCEPTED_CONFIG_KEYS), std::end(ACCEPTED_CONFIG_KEYS), key) == std::end(ACCEPTED_CONFIG_KEYS))
            return true;
        if (type == "object") {
            object->second.metadata.push_back({ std::move(key), std::move(value) });
        } else if (type == "volume") {
            if (m_curr_config_volume_idx >= 0 && size_t(m_curr_config_volume_idx) < object->second.volumes.size())
                object->second.volumes[size_t(m_curr_config_volume_idx)].metadata.push_back({ std::move(key), std::move(value) });
        } else {
            add_error("Found invalid metadata type");
            return false;
        }
        return true;
    }
    return true;
}

bool _3MF_Importer::_extract_model_config_from_archive(ZipArchive &archive, const ZipEntryStat &stat)
{
    if (stat.uncomp_size == 0) {
        add_error("Found invalid size");
        return false;
    }
    XmlParser parser(*this, false);
    if (!parser.valid()) {
        add_error("Unable to create parser");
        return false;
    }
    m_parser = &parser;
    m_pass = Pass::Config;
    m_parse_error = false;
    m_pending = nullptr;

    const uint64_t saved_cap = archive.max_entry_size();
    archive.set_max_entry_size(std::min(saved_cap, MAX_CONFIG_ENTRY_SIZE));
    bool parse_failed = false;
    const bool extracted = archive.extract_to_callback(stat.index, [&](const char *data, size_t n) {
        if (!parser.feed(data, n, false)) {
            parse_failed = true;
            return false;
        }
        return true;
    });
    archive.set_max_entry_size(saved_cap);
    if (extracted && !parse_failed && !parser.feed(nullptr, 0, true))
        parse_failed = true;
    m_parser = nullptr;
    m_pass = Pass::Model;

    if (m_pending) {
        std::exception_ptr e = m_pending;
        m_pending = nullptr;
        std::rethrow_exception(e);
    }
    if (parse_failed) {
        add_error(string_printf("Error (%s) while parsing xml file at line %lu", parser.error_string().c_str(),
                                parser.current_line()));
        return false;
    }
    if (!extracted) {
        add_error("Error while reading config data to buffer");
        if (archive.last_error() != MZ_ZIP_NO_ERROR)
            add_error(MZ_Archive::get_errorstr(archive.last_error()));
        return false;
    }
    return true;
}

// ---- assembly --------------------------------------------------------------------

bool _3MF_Importer::_generate_volumes(ModelObject &object, const Geometry &geometry,
                                      const std::vector<ObjectMetadata::VolumeMetadata> &volumes,
                                      ConfigSubstitutionContext &substitutions)
{
    if (!object.volumes.empty()) {
        add_error("Found invalid volumes count");
        return false;
    }
    const auto triangles_count = unsigned(geometry.triangles.size());
    unsigned int renamed_volumes_count = 0;
    // Painting is sorted by triangle, so each volume takes a contiguous run.
    auto painted_from = [](const std::vector<std::pair<uint32_t, std::string>> &list, unsigned first) {
        return std::lower_bound(list.begin(), list.end(), first,
                                [](const std::pair<uint32_t, std::string> &p, unsigned v) { return p.first < v; });
    };

    for (const ObjectMetadata::VolumeMetadata &volume_data : volumes) {
        if (volume_data.first_triangle_id >= triangles_count || volume_data.last_triangle_id >= triangles_count ||
            volume_data.last_triangle_id < volume_data.first_triangle_id) {
            add_error("Found invalid triangle id");
            return false;
        }

        m_generated_triangles += size_t(volume_data.last_triangle_id - volume_data.first_triangle_id) + 1;
        if (m_generated_triangles > MAX_GENERATED_TRIANGLES) {
            add_error("Too many triangles");
            return false;
        }

        Transform3d volume_matrix_to_object = Transform3d::Identity();
        bool has_transform = false;
        for (const Metadata &m : volume_data.metadata)
            if (m.key == "matrix") {
                volume_matrix_to_object = Kerfa::Geometry::transform3d_from_string(m.value);
                has_transform = !is_approx_identity(volume_matrix_to_object);
                break;
            }

        indexed_triangle_set its;
        const unsigned first = volume_data.first_triangle_id;
        const unsigned last = volume_data.last_triangle_id;
        its.indices.assign(geometry.triangles.begin() + first, geometry.triangles.begin() + last + 1);
        if (its.indices.empty()) {
            add_error("An empty triangle mesh found");
            return false;
        }
        int min_id = INT_MAX;
        int max_id = INT_MIN;
        for (const Vec3i32 &face : its.indices)
            for (int c = 0; c < 3; ++c) {
                if (face[c] < 0 || size_t(face[c]) >= geometry.vertices.size()) {
                    add_error("Found invalid vertex id");
                    return false;
                }
                min_id = std::min(min_id, face[c]);
                max_id = std::max(max_id, face[c]);
            }
        its.vertices.assign(geometry.vertices.begin() + min_id, geometry.vertices.begin() + max_id + 1);
        for (Vec3i32 &face : its.indices)
            face -= Vec3i32(min_id, min_id, min_id);

        static const std::optional<Semver> alpha1 = Semver::parse("2.4.0-alpha1");
        static const std::optional<Semver> alpha3 = Semver::parse("2.4.0-alpha3");
        if (m_generator_version && alpha1 && alpha3 && *alpha1 <= *m_generator_version && *m_generator_version < *alpha3)
            its_compactify_vertices(its, true);

        TriangleMesh triangle_mesh(std::move(its), volume_data.mesh_stats);
        if (m_version == 0 && object.instances.size() == 1) {
            // Old files placed the only instance by moving the mesh itself.
            triangle_mesh.transform(object.instances.front()->get_matrix(), false);
            object.instances.front()->set_transformation(Kerfa::Geometry::Transformation());
        }
        if (triangle_mesh.volume() < 0)
            triangle_mesh.flip_triangles();

        ModelVolume *volume = object.add_volume(std::move(triangle_mesh));
        if (has_transform)
            volume->source.transform = Kerfa::Geometry::Transformation(volume_matrix_to_object);

        auto paint = [&](const std::vector<std::pair<uint32_t, std::string>> &list, FacetsAnnotation &facets) {
            for (auto it = painted_from(list, first); it != list.end() && it->first <= last; ++it)
                facets.set_triangle_from_string(int(it->first - first), it->second);
        };
        paint(geometry.custom_supports, volume->support_facets);
        paint(geometry.custom_seam, volume->seam_facets);
        paint(geometry.mmu_segmentation, volume->color_facets);

        for (const Metadata &m : volume_data.metadata) {
            if (m.key == "name")
                volume->name = m.value;
            else if (m.key == "modifier" && m.value == "1")
                volume->set_type(ModelVolumeType::ModifierPart);
            else if (m.key == "volume_type")
                volume->set_type(volume_type_from_string(m.value));
            else if (m.key == "source_file")
                volume->source.input_file = m.value;
            else if (m.key == "source_object_id")
                volume->source.object_index = int(std::clamp<long long>(atoll_saturated(m.value), INT_MIN, INT_MAX));
            else if (m.key == "source_volume_id")
                volume->source.volume_index = int(std::clamp<long long>(atoll_saturated(m.value), INT_MIN, INT_MAX));
            else if (m.key == "source_offset_x")
                volume->source.mesh_offset.x() = std::atof(m.value.c_str());
            else if (m.key == "source_offset_y")
                volume->source.mesh_offset.y() = std::atof(m.value.c_str());
            else if (m.key == "source_offset_z")
                volume->source.mesh_offset.z() = std::atof(m.value.c_str());
            else
                set_config_from_text(volume->config, m.key, m.value, substitutions);
        }

        if (volume->name.empty()) {
            volume->name = object.name;
            if (renamed_volumes_count > 0)
                volume->name += "_" + std::to_string(renamed_volumes_count + 1);
            ++renamed_volumes_count;
        }
    }
    return true;
}

bool _3MF_Importer::_load_model_from_file(const std::string &path, Model &model, DynamicPrintConfig & /*config*/,
                                          ConfigSubstitutionContext &substitutions)
{
    ZipArchive archive;
    if (!archive.open_reader_file(path)) {
        add_error("Unable to open the file");
        return false;
    }
    m_name = file_stem(path);

    // First pass: model entries.
    for (size_t i = 0; i < archive.num_entries(); ++i) {
        ZipEntryStat stat;
        if (!archive.stat(i, stat))
            continue;
        const std::string name = normalized_entry_name(stat.filename);
        if (!istarts_with(name, "3D/") || !iends_with(name, ".model"))
            continue;
        bool ok = false;
        try {
            ok = _extract_model_from_archive(archive, stat);
        } catch (const std::exception &e) {
            archive.close_reader();
            throw FileIOError(e.what());
        }
        if (!ok) {
            archive.close_reader();
            add_error("Archive does not contain a valid model");
            return false;
        }
    }

    // Second pass: the model configuration.
    for (size_t i = 0; i < archive.num_entries(); ++i) {
        ZipEntryStat stat;
        if (!archive.stat(i, stat))
            continue;
        if (!iequals_ascii(normalized_entry_name(stat.filename), MODEL_CONFIG_FILE))
            continue;
        if (!_extract_model_config_from_archive(archive, stat)) {
            archive.close_reader();
            add_error("Archive does not contain a valid model config");
            return false;
        }
    }
    archive.close_reader();

    auto whole_object = [](const Geometry &g) {
        ObjectMetadata::VolumeMetadata v;
        v.first_triangle_id = 0;
        v.last_triangle_id = unsigned(g.triangles.size()) - 1;
        return std::vector<ObjectMetadata::VolumeMetadata>{ v };
    };

    // Files without a format version: one object per instance, each with the
    // instance baked into its mesh.
    if (m_version == 0) {
        const size_t count = model.objects.size();
        for (size_t i = 0; i < count; ++i) {
            ModelObject *object = model.objects[i].get();
            if (object->instances.size() <= 1)
                continue;
            const auto entry = std::find_if(m_objects.begin(), m_objects.end(),
                                            [i](const auto &o) { return o.second == int(i); });
            const auto geometry = entry == m_objects.end() ? m_geometries.end() : m_geometries.find(entry->first);
            if (geometry == m_geometries.end()) {
                add_error("Unable to find object geometry");
                return false;
            }
            const auto volumes = whole_object(geometry->second);
            while (object->instances.size() > 1) {
                ModelObject *copy = model.add_object(*object);
                copy->clear_instances();
                copy->add_instance(*object->instances.back());
                object->delete_last_instance();
                if (!_generate_volumes(*copy, geometry->second, volumes, substitutions))
                    return false;
            }
        }
    }

    for (const auto &[id, position] : m_objects) {
        if (position < 0 || size_t(position) >= model.objects.size()) {
            add_error("Unable to find object");
            return false;
        }
        const auto geometry = m_geometries.find(id);
        if (geometry == m_geometries.end()) {
            add_error("Unable to find object geometry");
            return false;
        }
        ModelObject &object = *model.objects[size_t(position)];
        std::vector<ObjectMetadata::VolumeMetadata> volumes;
        const auto metadata = m_objects_metadata.find(id);
        if (metadata != m_objects_metadata.end()) {
            for (const Metadata &m : metadata->second.metadata) {
                if (m.key == "name")
                    object.name = m.value;
                else
                    set_config_from_text(object.config, m.key, m.value, substitutions);
            }
            volumes = metadata->second.volumes;
        } else {
            volumes = whole_object(geometry->second);
        }
        if (!_generate_volumes(object, geometry->second, volumes, substitutions))
            return false;
    }

    for (size_t p = 0; p < model.objects.size(); ++p) {
        ModelObject &object = *model.objects[p];
        for (size_t v = 0; v < object.volumes.size(); ++v) {
            ModelVolume &volume = *object.volumes[v];
            if (!volume.source.input_file.empty() || !volume.is_model_part())
                continue;
            volume.source.input_file = path;
            if (volume.source.volume_index == -1)
                volume.source.volume_index = int(v);
            if (volume.source.object_index == -1)
                volume.source.object_index = int(p);
        }
    }

    // One instance per object.
    size_t copies = 0;
    for (const auto &object : model.objects)
        if (object->instances.size() > 1)
            copies += (object->instances.size() - 1) * std::max<size_t>(1, object->volumes.size());
    if (copies > MAX_VOLUME_COPIES) {
        add_error("Too many object instances");
        return false;
    }
    const size_t count = model.objects.size();
    for (size_t i = 0; i < count; ++i) {
        ModelObject *object = model.objects[i].get();
        while (object->instances.size() > 1) {
            ModelObject *copy = model.add_object(*object);
            copy->clear_instances();
            copy->add_instance(*object->instances.back());
            object->delete_last_instance();
        }
    }
    return true;
}

bool _3MF_Importer::load_model_from_file(const std::string &path, Model &model, DynamicPrintConfig &config,
                                         ConfigSubstitutionContext &substitutions, bool check_version)
{
    m_version = 0;
    m_fdm_supports_painting_version = 0;
    m_fdm_seam_painting_version = 0;
    m_mm_painting_version = 0;
    m_generator_version.reset();
    m_check_version = check_version;
    m_model = &model;
    m_unit_factor = 1.f;
    m_curr_object.reset();
    m_objects.clear();
    m_objects_aliases.clear();
    m_instances.clear();
    m_created_instances = 0;
    m_generated_triangles = 0;
    m_geometries.clear();
    m_objects_metadata.clear();
    m_curr_config_object_id = -1;
    m_curr_config_volume_idx = -1;
    m_curr_metadata_name.clear();
    m_curr_characters.clear();
    clear_errors();
    return _load_model_from_file(path, model, config, substitutions);
}

// ---------------------------------------------------------------------------

bool load_3mf(const char *path, DynamicPrintConfig &config, ConfigSubstitutionContext &config_substitutions,
              Model *model, bool check_version, std::vector<std::string> *errors)
{
    if (path == nullptr || model == nullptr)
        return false;
    CNumericLocalesSetter locales_setter;
    _3MF_Importer importer;
    bool result = false;
    try {
        result = importer.load_model_from_file(path, *model, config, config_substitutions, check_version);
    } catch (...) {
        if (errors != nullptr)
            *errors = importer.errors();
        throw;
    }
    importer.log_errors();
    if (errors != nullptr)
        *errors = importer.errors();

    if (!config.has("brim_object_gap")) {
        if (const auto *efc = config.option<ConfigOptionFloat>("elefant_foot_compensation"))
            config.set_key_value("brim_object_gap", new ConfigOptionFloat(efc->value));
    }
    return result;
}

// ---- ancestor detection ----------------------------------------------------------

class TarnoScan : public XmlParser::Handler
{
public:
    explicit TarnoScan(TarnoFileParser &owner) : m_owner(owner) {}
    XmlParser *parser = nullptr;

    void on_start(const char *name, const char **attributes) override
    {
        clear_text();
        if (std::strcmp(name, "metadata") == 0) {
            const char *n = XmlParser::attribute(attributes, "name");
            if (n != nullptr && std::strstr(n, "Application") != nullptr)
                m_owner.m_armed = true;
        }
    }
    void on_end(const char * /*name*/) override { clear_text(); }
    // Runs of text are joined until the next tag, so a name split where one
    // piece of the inflated entry ends is still seen; only a tail as long as
    // the name is kept between runs.
    void on_text(const char *text, size_t length) override
    {
        if (!m_owner.m_armed || m_owner.m_result)
            return;
        m_text.append(text, length);
        if (m_text.find(ANCESTOR_PRODUCT) != std::string::npos) {
            found();
            return;
        }
        const size_t keep = std::strlen(ANCESTOR_PRODUCT) - 1;
        if (m_text.size() > keep)
            m_text.erase(0, m_text.size() - keep);
    }
    void clear_text() { m_text.clear(); }
    void found()
    {
        m_owner.m_result = true;
        if (parser != nullptr)
            parser->stop();
    }

private:
    TarnoFileParser &m_owner;
    std::string m_text;
};

bool TarnoFileParser::check_3mf_from_tarno(const std::string &path)
{
    ZipArchive archive;
    if (!archive.open_reader_file(path))
        return false;
    if (archive.locate_file(MODEL_RELS_FILE) >= 0) {
        archive.close_reader();
        return false;
    }
    const int index = archive.locate_file(MODEL_FILE);
    if (index >= 0) {
        TarnoScan scan(*this);
        XmlParser parser(scan);
        if (parser.valid()) {
            scan.parser = &parser;
            const bool extracted = archive.extract_to_callback(size_t(index), [&](const char *data, size_t n) {
                return parser.feed(data, n, false);
            });
            if (extracted)
                parser.feed(nullptr, 0, true);
            scan.clear_text();
        }
    }
    archive.close_reader();
    return m_result;
}

} // namespace Kerfa
