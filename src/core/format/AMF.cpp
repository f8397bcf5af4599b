// AMF reading: a streaming parse that keeps one node kind per open element,
// collects vertices per object and triangles per volume, and turns the
// constellations into instances once the document is complete.
#include "AMF.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include <boost/log/trivial.hpp>

#include "XmlParser.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

namespace {

// Every constellation instance past the first copies its object; a few
// bytes of XML each must not turn into millions of objects.
constexpr size_t MAX_INSTANCES = 100000;
// Each such copy carries all volumes of its object.
constexpr size_t MAX_VOLUME_COPIES = 1000000;

bool iends_with(const std::string &s, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && iequals_ascii(std::string_view(s).substr(s.size() - n), suffix);
}

int to_int(const std::string &text)
{
    return int(std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), INT_MIN, INT_MAX));
}

} // namespace

class AMFParserContext : private XmlParser::Handler
{
public:
    enum AMFNodeType {
        NODE_TYPE_INVALID = 0,
        NODE_TYPE_UNKNOWN,
        NODE_TYPE_AMF,
        NODE_TYPE_MATERIAL,
        NODE_TYPE_OBJECT,
        NODE_TYPE_MESH,
        NODE_TYPE_VERTICES,
        NODE_TYPE_VERTEX,
        NODE_TYPE_COORDINATES,
        NODE_TYPE_COORDINATE_X,
        NODE_TYPE_COORDINATE_Y,
        NODE_TYPE_COORDINATE_Z,
        NODE_TYPE_VOLUME,
        NODE_TYPE_TRIANGLE,
        NODE_TYPE_VERTEX1,
        NODE_TYPE_VERTEX2,
        NODE_TYPE_VERTEX3,
        NODE_TYPE_CONSTELLATION,
        NODE_TYPE_INSTANCE,
        NODE_TYPE_DELTAX,
        NODE_TYPE_DELTAY,
        NODE_TYPE_DELTAZ,
        NODE_TYPE_RX,
        NODE_TYPE_RY,
        NODE_TYPE_RZ,
        NODE_TYPE_SCALE,
        NODE_TYPE_SCALEX,
        NODE_TYPE_SCALEY,
        NODE_TYPE_SCALEZ,
        NODE_TYPE_MIRRORX,
        NODE_TYPE_MIRRORY,
        NODE_TYPE_MIRRORZ,
        NODE_TYPE_PRINTABLE,
        NODE_TYPE_METADATA,
    };

    struct Instance
    {
        // delta x y z, rotation x y z, scale x y z, mirror x y z
        float values[12] = { 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1 };
        bool set[12] = {};
        bool printable = true;
        bool any_set() const { return std::any_of(std::begin(set), std::end(set), [](bool b) { return b; }); }
    };
    struct Object
    {
        int idx = -1;
        std::vector<Instance> instances;
    };

    explicit AMFParserContext(Model &model) : m_parser(*this), m_model(model) { m_path.reserve(12); }

    XmlParser &parser() { return m_parser; }
    bool error() const { return m_error; }
    // The reason of a failed parse: our own, or the library's.
    std::string reason() const
    {
        if (m_error)
            return m_error_message.empty() ? std::string("Parse AMF file failed") : m_error_message;
        return m_parser.error_string();
    }
    bool use_inches() const { return m_use_inches; }
    std::exception_ptr pending() const { return m_pending; }
    // False (with the reason) when the placements would copy too much.
    bool endDocument(std::string &reason);

private:
    void on_start(const char *name, const char **attributes) override;
    void on_end(const char *name) override;
    void on_text(const char *text, size_t length) override;
    void startElement(const char *name, const char **atts);
    void endElement();
    void stop(const std::string &message = std::string())
    {
        m_error = true;
        m_error_message = message;
        m_parser.stop();
    }
    AMFNodeType parent() const { return m_path.size() >= 2 ? m_path[m_path.size() - 2] : NODE_TYPE_INVALID; }
    void end_volume();

    XmlParser m_parser;
    Model &m_model;
    bool m_error = false;
    std::string m_error_message;
    std::exception_ptr m_pending;
    std::vector<AMFNodeType> m_path;
    std::map<std::string, Object> m_object_instances_map;
    ModelObject *m_object = nullptr;
    std::vector<Vec3f> m_object_vertices;
    ModelVolume *m_volume = nullptr;
    std::vector<Vec3i32> m_volume_facets;
    ModelMaterial *m_material = nullptr;
    Object *m_instance_owner = nullptr;   // the current instance is its last one
    size_t m_instances = 0;
    std::string m_value[3];
    bool m_use_inches = false;
};

void AMFParserContext::on_start(const char *name, const char **attributes)
{
    if (m_error || m_pending)
        return;
    try {
        startElement(name, attributes);
    } catch (...) {
        m_pending = std::current_exception();
        stop();
    }
}

void AMFParserContext::on_end(const char * /*name*/)
{
    if (m_error || m_pending)
        return;
    try {
        endElement();
    } catch (...) {
        m_pending = std::current_exception();
        stop();
    }
}

void AMFParserContext::startElement(const char *name, const char **atts)
{
    auto is = [name](const char *s) { return std::strcmp(name, s) == 0; };
    AMFNodeType node_type_new = NODE_TYPE_UNKNOWN;
    const AMFNodeType up = m_path.empty() ? NODE_TYPE_INVALID : m_path.back();
    switch (m_path.size()) {
    case 0:
        if (!is("amf")) {
            stop();
            return;
        }
        node_type_new = NODE_TYPE_AMF;
        if (const char *unit = XmlParser::attribute(atts, "unit"))
            m_use_inches = std::strcmp(unit, "inch") == 0;
        break;
    case 1:
        if (is("metadata")) {
            if (const char *type = XmlParser::attribute(atts, "type")) {
                m_value[0] = type;
                node_type_new = NODE_TYPE_METADATA;
            }
        } else if (is("material")) {
            const char *id = XmlParser::attribute(atts, "id");
            m_material = m_model.add_material(id == nullptr ? std::string("_") : std::string(id));
            node_type_new = NODE_TYPE_MATERIAL;
        } else if (is("object")) {
            const char *id = XmlParser::attribute(atts, "id");
            if (id == nullptr) {
                stop();
                return;
            }
            m_object = m_model.add_object();
            m_object_vertices.clear();
            m_object_instances_map[id].idx = int(m_model.objects.size()) - 1;
            node_type_new = NODE_TYPE_OBJECT;
        } else if (is("constellation")) {
            node_type_new = NODE_TYPE_CONSTELLATION;
        }
        break;
    case 2:
        if (is("metadata")) {
            // Without a type the text names nothing: ignored like one under
            // the root.
            if (up == NODE_TYPE_MATERIAL || up == NODE_TYPE_OBJECT)
                if (const char *type = XmlParser::attribute(atts, "type")) {
                    m_value[0] = type;
                    node_type_new = NODE_TYPE_METADATA;
                }
        } else if (is("mesh")) {
            if (up == NODE_TYPE_OBJECT)
                node_type_new = NODE_TYPE_MESH;
        } else if (is("instance")) {
            if (up != NODE_TYPE_CONSTELLATION) {
                stop();
                return;
            }
            const char *object_id = XmlParser::attribute(atts, "objectid");
            if (object_id == nullptr) {
                stop();
                return;
            }
            if (++m_instances > MAX_INSTANCES) {
                stop("Too many object instances");
                return;
            }
            m_instance_owner = &m_object_instances_map[object_id];
            m_instance_owner->instances.emplace_back();
            node_type_new = NODE_TYPE_INSTANCE;
        }
        break;
    case 3:
        if (up == NODE_TYPE_MESH) {
            if (is("vertices")) {
                node_type_new = NODE_TYPE_VERTICES;
            } else if (is("volume")) {
                m_volume = m_object->add_volume(TriangleMesh());
                m_volume_facets.clear();
                node_type_new = NODE_TYPE_VOLUME;
            }
        } else if (up == NODE_TYPE_INSTANCE) {
            static const std::pair<const char *, AMFNodeType> values[] = {
                { "deltax", NODE_TYPE_DELTAX },   { "deltay", NODE_TYPE_DELTAY },   { "deltaz", NODE_TYPE_DELTAZ },
                { "rx", NODE_TYPE_RX },           { "ry", NODE_TYPE_RY },           { "rz", NODE_TYPE_RZ },
                { "scale", NODE_TYPE_SCALE },     { "scalex", NODE_TYPE_SCALEX },   { "scaley", NODE_TYPE_SCALEY },
                { "scalez", NODE_TYPE_SCALEZ },   { "mirrorx", NODE_TYPE_MIRRORX }, { "mirrory", NODE_TYPE_MIRRORY },
                { "mirrorz", NODE_TYPE_MIRRORZ }, { "printable", NODE_TYPE_PRINTABLE },
            };
            for (const auto &[n, t] : values)
                if (is(n))
                    node_type_new = t;
        }
        break;
    case 4:
        if (is("vertex")) {
            if (up == NODE_TYPE_VERTICES)
                node_type_new = NODE_TYPE_VERTEX;
        } else if (up == NODE_TYPE_VOLUME) {
            if (is("metadata")) {
                const char *type = XmlParser::attribute(atts, "type");
                if (type == nullptr) {
                    stop();
                    return;
                }
                m_value[0] = type;
                node_type_new = NODE_TYPE_METADATA;
            } else if (is("triangle")) {
                node_type_new = NODE_TYPE_TRIANGLE;
            }
        }
        break;
    case 5:
        if (is("coordinates")) {
            if (up != NODE_TYPE_VERTEX) {
                stop();
                return;
            }
            node_type_new = NODE_TYPE_COORDINATES;
        } else if (is("v1") || is("v2") || is("v3")) {
            if (up != NODE_TYPE_TRIANGLE) {
                stop();
                return;
            }
            node_type_new = is("v1") ? NODE_TYPE_VERTEX1 : is("v2") ? NODE_TYPE_VERTEX2 : NODE_TYPE_VERTEX3;
        }
        break;
    case 6:
        if (is("x") || is("y") || is("z")) {
            if (up != NODE_TYPE_COORDINATES) {
                stop();
                return;
            }
            node_type_new = is("x") ? NODE_TYPE_COORDINATE_X : is("y") ? NODE_TYPE_COORDINATE_Y : NODE_TYPE_COORDINATE_Z;
        }
        break;
    default:
        break;
    }
    m_path.push_back(node_type_new);
}

void AMFParserContext::on_text(const char *s, size_t len)
{
    if (m_error || m_path.empty())
        return;
    switch (m_path.back()) {
    case NODE_TYPE_METADATA:
        m_value[1].append(s, len);
        break;
    case NODE_TYPE_COORDINATE_X:
    case NODE_TYPE_VERTEX1:
        m_value[0].append(s, len);
        break;
    case NODE_TYPE_COORDINATE_Y:
    case NODE_TYPE_VERTEX2:
        m_value[1].append(s, len);
        break;
    case NODE_TYPE_COORDINATE_Z:
    case NODE_TYPE_VERTEX3:
        m_value[2].append(s, len);
        break;
    case NODE_TYPE_DELTAX:
    case NODE_TYPE_DELTAY:
    case NODE_TYPE_DELTAZ:
    case NODE_TYPE_RX:
    case NODE_TYPE_RY:
    case NODE_TYPE_RZ:
    case NODE_TYPE_SCALE:
    case NODE_TYPE_SCALEX:
    case NODE_TYPE_SCALEY:
    case NODE_TYPE_SCALEZ:
    case NODE_TYPE_MIRRORX:
    case NODE_TYPE_MIRRORY:
    case NODE_TYPE_MIRRORZ:
    case NODE_TYPE_PRINTABLE:
        m_value[0].append(s, len);
        break;
    default:
        break;
    }
}

void AMFParserContext::end_volume()
{
    if (m_volume_facets.empty()) {
        stop("Found an empty triangle mesh");
        return;
    }
    const int n = int(std::min<size_t>(m_object_vertices.size(), size_t(INT_MAX)));
    int lo = INT_MAX;
    int hi = INT_MIN;
    for (const Vec3i32 &f : m_volume_facets)
        for (int c = 0; c < 3; ++c) {
            if (f[c] < 0 || f[c] >= n) {
                stop("Found a malformed triangle mesh");
                return;
            }
            lo = std::min(lo, f[c]);
            hi = std::max(hi, f[c]);
        }
    indexed_triangle_set its;
    its.vertices.assign(m_object_vertices.begin() + lo, m_object_vertices.begin() + hi + 1);
    its.indices = std::move(m_volume_facets);
    for (Vec3i32 &f : its.indices)
        f -= Vec3i32(lo, lo, lo);
    its_compactify_vertices(its, true);
    if (its_volume(its) < 0)
        its_flip_triangles(its);
    m_volume->set_mesh(TriangleMesh(std::move(its)));
    const bool no_source = m_volume->source.input_file.empty();
    if (no_source && m_volume->type() == ModelVolumeType::NormalPart) {
        m_volume->source.object_index = int(m_model.objects.size()) - 1;
        m_volume->source.volume_index = int(m_model.objects.back()->volumes.size()) - 1;
    }
    m_volume->center_geometry_after_creation(no_source);
    m_volume->calculate_convex_hull();
    m_volume_facets.clear();
    m_volume = nullptr;
}

void AMFParserContext::endElement()
{
    if (m_path.empty())
        return;
    auto instance_value = [this](int i) {
        Instance &instance = m_instance_owner->instances.back();
        const double v = std::atof(m_value[0].c_str());
        // A value that is no finite number places nothing.
        if (std::isfinite(v) && std::isfinite(float(v))) {
            instance.values[i] = float(v);
            instance.set[i] = true;
        }
        m_value[0].clear();
    };
    switch (m_path.back()) {
    case NODE_TYPE_MATERIAL:
        m_material = nullptr;
        break;
    case NODE_TYPE_OBJECT:
        m_object_vertices.clear();
        m_object = nullptr;
        break;
    case NODE_TYPE_VERTEX: {
        const Vec3f v(float(std::atof(m_value[0].c_str())), float(std::atof(m_value[1].c_str())),
                      float(std::atof(m_value[2].c_str())));
        for (std::string &s : m_value)
            s.clear();
        // NaN or infinite coordinates make no mesh anything downstream can use.
        if (!v.allFinite()) {
            stop("Found an invalid vertex coordinate");
            return;
        }
        m_object_vertices.push_back(v);
        break;
    }
    case NODE_TYPE_TRIANGLE:
        m_volume_facets.emplace_back(to_int(m_value[0]), to_int(m_value[1]), to_int(m_value[2]));
        for (std::string &s : m_value)
            s.clear();
        break;
    case NODE_TYPE_DELTAX: instance_value(0); break;
    case NODE_TYPE_DELTAY: instance_value(1); break;
    case NODE_TYPE_DELTAZ: instance_value(2); break;
    case NODE_TYPE_RX: instance_value(3); break;
    case NODE_TYPE_RY: instance_value(4); break;
    case NODE_TYPE_RZ: instance_value(5); break;
    case NODE_TYPE_SCALE: {
        const std::string text = m_value[0];
        instance_value(6);
        m_value[0] = text;
        instance_value(7);
        m_value[0] = text;
        instance_value(8);
        break;
    }
    case NODE_TYPE_SCALEX: instance_value(6); break;
    case NODE_TYPE_SCALEY: instance_value(7); break;
    case NODE_TYPE_SCALEZ: instance_value(8); break;
    case NODE_TYPE_MIRRORX: instance_value(9); break;
    case NODE_TYPE_MIRRORY: instance_value(10); break;
    case NODE_TYPE_MIRRORZ: instance_value(11); break;
    case NODE_TYPE_PRINTABLE:
        m_instance_owner->instances.back().printable = to_int(m_value[0]) != 0;
        m_value[0].clear();
        break;
    case NODE_TYPE_INSTANCE:
        m_instance_owner = nullptr;
        break;
    case NODE_TYPE_METADATA: {
        const AMFNodeType up = parent();
        if (up == NODE_TYPE_OBJECT && m_object != nullptr) {
            if (m_value[0] == "name")
                m_object->name = m_value[1];
        } else if (up == NODE_TYPE_VOLUME && m_volume != nullptr) {
            if (m_value[0] == "name")
                m_volume->name = m_value[1];
        } else if (up == NODE_TYPE_MATERIAL && m_material != nullptr) {
            m_material->attributes[m_value[0]] = m_value[1];
        }
        m_value[0].clear();
        m_value[1].clear();
        break;
    }
    case NODE_TYPE_VOLUME:
        end_volume();
        break;
    default:
        break;
    }
    m_path.pop_back();
}

bool AMFParserContext::endDocument(std::string &reason)
{
    size_t copies = 0;
    for (const auto &[id, object] : m_object_instances_map)
        if (object.idx >= 0 && object.instances.size() > 1)
            copies += (object.instances.size() - 1) * std::max<size_t>(1, m_model.objects[size_t(object.idx)]->volumes.size());
    if (copies > MAX_VOLUME_COPIES) {
        reason = "Too many object instances";
        return false;
    }

    auto add_instance = [](ModelObject &object, const Instance &i) {
        if (!i.any_set())
            return;
        ModelInstance *instance = object.add_instance();
        Geometry::Transformation t;
        t.set_offset(Vec3d(i.set[0] ? i.values[0] : 0., i.set[1] ? i.values[1] : 0., i.set[2] ? i.values[2] : 0.));
        t.set_rotation(Vec3d(i.set[3] ? i.values[3] : 0., i.set[4] ? i.values[4] : 0., i.set[5] ? i.values[5] : 0.));
        t.set_scaling_factor(Vec3d(i.set[6] ? i.values[6] : 1., i.set[7] ? i.values[7] : 1., i.set[8] ? i.values[8] : 1.));
        t.set_mirror(Vec3d(i.set[9] ? i.values[9] : 1., i.set[10] ? i.values[10] : 1., i.set[11] ? i.values[11] : 1.));
        instance->set_transformation(t);
        instance->printable = i.printable;
    };
    for (const auto &[id, object] : m_object_instances_map) {
        if (object.idx == -1) {
            BOOST_LOG_TRIVIAL(error) << "Undefined object " << id << " referenced in constellation";
            continue;
        }
        if (object.instances.empty())
            continue;
        add_instance(*m_model.objects[size_t(object.idx)], object.instances.front());
        for (size_t i = 1; i < object.instances.size(); ++i) {
            ModelObject *copy = m_model.add_object(*m_model.objects[size_t(object.idx)]);
            copy->clear_instances();
            add_instance(*copy, object.instances[i]);
        }
    }
    return true;
}

namespace {

void set_source_files(Model &model, const std::string &path)
{
    for (auto &object : model.objects)
        for (auto &volume : object->volumes)
            if (volume->source.input_file.empty() && volume->type() == ModelVolumeType::NormalPart)
                volume->source.input_file = path;
}

struct Failure
{
    std::string *message;
    std::string path;
    void operator()(const std::string &text) const
    {
        BOOST_LOG_TRIVIAL(error) << text;
        if (message != nullptr && message->empty())
            *message = path + ": " + text;
    }
};

bool load_amf_file(const char *path, Model *model, bool *use_inches, const Failure &fail)
{
    AMFParserContext ctx(*model);
    if (!ctx.parser().valid()) {
        fail("Couldn't allocate memory for parser");
        return false;
    }
    std::FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
        fail(std::string("Cannot open file ") + path);
        return false;
    }
    bool result = false;
    char buff[8192];
    for (;;) {
        const size_t len = std::fread(buff, 1, sizeof(buff), f);
        if (std::ferror(f)) {
            fail("AMF parser: Read error");
            break;
        }
        const bool done = std::feof(f) != 0;
        if (!ctx.parser().feed(buff, len, done) || ctx.error()) {
            if (ctx.pending()) {
                std::fclose(f);
                std::rethrow_exception(ctx.pending());
            }
            fail("AMF parser: Parse error at line " + std::to_string(ctx.parser().current_line()) + ": " + ctx.reason());
            break;
        }
        if (done) {
            result = true;
            break;
        }
    }
    std::fclose(f);
    std::string reason;
    if (result && !ctx.endDocument(reason)) {
        fail("AMF parser: " + reason);
        result = false;
    }
    if (use_inches != nullptr)
        *use_inches = ctx.use_inches();
    set_source_files(*model, path);
    return result;
}

bool extract_model_from_archive(ZipArchive &archive, const ZipEntryStat &stat, Model *model, bool *use_inches,
                                const Failure &fail)
{
    if (stat.uncomp_size == 0) {
        fail("Found invalid size");
        archive.close_reader();
        return false;
    }
    AMFParserContext ctx(*model);
    if (!ctx.parser().valid()) {
        fail("Couldn't allocate memory for parser");
        archive.close_reader();
        return false;
    }
    bool parse_failed = false;
    bool extracted = archive.extract_to_callback(stat.index, [&](const char *data, size_t n) {
        if (!ctx.parser().feed(data, n, false) || ctx.error()) {
            parse_failed = true;
            return false;
        }
        return true;
    });
    if (extracted && !parse_failed && (!ctx.parser().feed(nullptr, 0, true) || ctx.error()))
        parse_failed = true;
    if (ctx.pending()) {
        archive.close_reader();
        try {
            std::rethrow_exception(ctx.pending());
        } catch (const std::exception &e) {
            throw FileIOError(e.what());
        }
    }
    if (parse_failed) {
        fail("Error reading AMF file: Parsing file " + stat.filename + " error at line " +
             std::to_string(ctx.parser().current_line()) + ": {" + ctx.reason() + "}");
        archive.close_reader();
        return false;
    }
    if (!extracted) {
        std::string text = "Error while extracting model data from zip archive";
        if (archive.last_error() != MZ_ZIP_NO_ERROR)
            text += ": " + MZ_Archive::get_errorstr(archive.last_error());
        fail(text);
        archive.close_reader();
        return false;
    }
    std::string reason;
    if (!ctx.endDocument(reason)) {
        fail("Error reading AMF file: " + reason);
        archive.close_reader();
        return false;
    }
    if (use_inches != nullptr)
        *use_inches = ctx.use_inches();
    return true;
}

bool load_amf_archive(const char *path, Model *model, bool *use_inches, const Failure &fail)
{
    ZipArchive archive;
    if (!archive.open_reader_file(path)) {
        fail("Unable to init zip reader");
        return false;
    }
    for (size_t i = 0; i < archive.num_entries(); ++i) {
        ZipEntryStat stat;
        if (!archive.stat(i, stat) || !iends_with(stat.filename, ".amf"))
            continue;
        if (!extract_model_from_archive(archive, stat, model, use_inches, fail)) {
            archive.close_reader();
            fail("Archive does not contain a valid model");
            return false;
        }
        archive.close_reader();
        set_source_files(*model, path);
        return true;
    }
    archive.close_reader();
    set_source_files(*model, path);
    return true;
}

} // namespace

bool load_amf(const char *path, DynamicPrintConfig * /*config*/, ConfigSubstitutionContext * /*config_substitutions*/,
              Model *model, bool *use_inches, std::string *message)
{
    if (path == nullptr || model == nullptr)
        return false;
    CNumericLocalesSetter locales_setter;
    if (!iends_with(path, ".amf"))
        return false;
    const Failure fail{ message, path };
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        fail(std::string("Cannot open file ") + path);
        return false;
    }
    char signature[2] = { 0, 0 };
    const size_t n = std::fread(signature, 1, 2, f);
    std::fclose(f);
    if (n == 2 && signature[0] == 'P' && signature[1] == 'K')
        return load_amf_archive(path, model, use_inches, fail);
    return load_amf_file(path, model, use_inches, fail);
}

} // namespace Kerfa
