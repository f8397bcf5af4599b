// Per-object side entries: variable layer heights, settings of height ranges,
// brim ears and cut information. An object is named by its 1-based position in the model's
// object list; the reader keeps the values by that number until the objects
// are built.
#include "Vds3mf.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <boost/log/trivial.hpp>

#include "core/config/Config.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

using namespace vds3mf;

namespace {

constexpr const char *BRIM_VERSION_KEY = "brim_points_format_version=";

void append_fixed6(std::string &out, double value)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    if (ec != std::errc())
        out += "0.000000";
    else
        out.append(buffer, end);
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return out;
        start = at + 1;
    }
}

std::string_view skip_blanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// Lines of a small text entry: one trailing line feed dropped, empty lines kept.
bool read_lines(ZipArchive &archive, size_t index, std::vector<std::string> &lines)
{
    const ZipEntryStat *stat = archive.entry(index);
    std::string text;
    if (stat == nullptr || stat->uncomp_size > MAX_XML_ENTRY_SIZE || !archive.extract_to_string(index, text))
        return false;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    lines = split(text, '\n');
    return true;
}

// "<key>=<id>|<values>": the object number and the values' text, or an
// error message.
bool split_object_line(const std::string &line, int &id, std::string &values, std::string &error)
{
    const std::vector<std::string> parts = split(line, '|');
    if (parts.size() != 2) {
        error = "Error while reading object data";
        return false;
    }
    const std::vector<std::string> key = split(parts[0], '=');
    if (key.size() != 2) {
        error = "Error while reading object id";
        return false;
    }
    id = int_from_text(skip_blanks(key[1]));
    if (id <= 0) {
        error = "Found invalid object id";
        return false;
    }
    values = parts[1];
    return true;
}

bool strict_double(const char *text, double &out)
{
    const char *end = text + std::strlen(text);
    if (*text == '+')
        ++text;
    auto [ptr, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && ptr == end && ptr != text && std::isfinite(out);
}

class LayerRangesHandler : public XmlEntryHandler
{
public:
    LayerRangesHandler(ConfigSubstitutionContext &substitutions, std::vector<std::string> &messages)
        : m_substitutions(substitutions), m_messages(messages)
    {}
    std::map<int, t_layer_config_ranges> objects;

    void on_start(const char *name, const char **attributes) override
    {
        ++m_depth;
        if (m_depth == 1) {
            if (std::strcmp(name, "objects") != 0)
                stop("The layer config ranges document has no \"objects\" element");
            return;
        }
        if (m_depth == 2) {
            // Every child counts as an object, whatever its name.
            m_skip_object = false;
            m_ranges.clear();
            const std::string text = attribute_string(attributes, "id");
            int id = -1;
            if (!text.empty()) {
                auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
                if (ec != std::errc() || ptr != text.data() + text.size())
                    id = -1;
            }
            m_id = id;
            if (id <= 0) {
                m_messages.push_back("Found invalid object id");
                m_skip_object = true;
            } else if (objects.count(id) != 0) {
                m_messages.push_back("Found duplicated layer config range");
                m_skip_object = true;
            }
            return;
        }
        if (m_skip_object)
            return;
        if (m_depth == 3 && std::strcmp(name, "range") == 0) {
            const char *min_z = find(attributes, "min_z");
            const char *max_z = find(attributes, "max_z");
            if (min_z == nullptr || max_z == nullptr || !strict_double(min_z, m_range.first) ||
                !strict_double(max_z, m_range.second))
                return stop("A height range without valid \"min_z\" and \"max_z\"");
            m_in_range = true;
            m_config = DynamicPrintConfig();
        } else if (m_depth == 4 && m_in_range && std::strcmp(name, "option") == 0) {
            const char *key = find(attributes, "opt_key");
            if (key == nullptr)
                return stop("An option of a height range without \"opt_key\"");
            m_key = key;
            m_text.clear();
            m_in_option = true;
        }
    }

    void on_text(const char *text, size_t length) override
    {
        if (m_in_option)
            m_text.append(text, length);
    }

    void on_end(const char *name) override
    {
        if (m_depth == 4 && m_in_option) {
            m_in_option = false;
            try {
                m_config.set_deserialize(m_key, m_text, m_substitutions);
            } catch (const std::exception &e) {
                stop("Bad option \"" + m_key + "\" in a height range: " + e.what());
            }
        } else if (m_depth == 3 && m_in_range && std::strcmp(name, "range") == 0) {
            m_in_range = false;
            m_ranges[m_range].assign_config(std::move(m_config));
        } else if (m_depth == 2 && !m_skip_object && !m_ranges.empty()) {
            objects[m_id] = std::move(m_ranges);
            m_ranges.clear();
        }
        --m_depth;
    }

private:
    static const char *find(const char **attributes, const char *name)
    {
        for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
            if (std::strcmp(attributes[i], name) == 0)
                return attributes[i + 1];
        return nullptr;
    }

    ConfigSubstitutionContext &m_substitutions;
    std::vector<std::string> &m_messages;
    int m_depth = 0;
    int m_id = -1;
    bool m_skip_object = false;
    bool m_in_range = false;
    bool m_in_option = false;
    t_layer_height_range m_range;
    t_layer_config_ranges m_ranges;
    DynamicPrintConfig m_config;
    std::string m_key;
    std::string m_text;
};

// "Metadata/cut_information.xml": per object number its cut identity and
// the parts that are cut connectors.
class CutInformationHandler : public XmlEntryHandler
{
public:
    std::map<int, CutRecord> objects;
    std::vector<std::string> messages;

    void on_start(const char *name, const char **attributes) override
    {
        ++m_depth;
        if (m_depth == 2 && std::strcmp(name, "object") == 0) {
            m_current = nullptr;
            int id = -1;
            if (!strict_int(attribute_string(attributes, "id"), id) || id <= 0) {
                messages.push_back("Found invalid object id");
                return;
            }
            if (objects.count(id) != 0) {
                messages.push_back("Found duplicated cut_object_id");
                return;
            }
            m_current = &objects[id];
        } else if (m_current == nullptr) {
            return;
        } else if (m_depth == 3 && std::strcmp(name, "cut_id") == 0) {
            m_current->id = unsigned_attribute(attributes, "id");
            m_current->check_sum = unsigned_attribute(attributes, "check_sum");
            m_current->connectors_cnt = unsigned_attribute(attributes, "connectors_cnt");
        } else if (m_depth == 4 && std::strcmp(name, "connector") == 0) {
            CutConnectorRecord c;
            c.volume_id = size_t(unsigned_attribute(attributes, "volume_id"));
            c.type = attribute_int(attributes, "type");
            c.r_tolerance = float(attribute_double(attributes, "r_tolerance"));
            c.h_tolerance = float(attribute_double(attributes, "h_tolerance"));
            m_current->connectors.push_back(c);
        }
    }
    void on_end(const char *) override
    {
        if (m_depth == 2)
            m_current = nullptr;
        --m_depth;
    }

private:
    static bool strict_int(const std::string &text, int &value)
    {
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
    }
    static uint64_t unsigned_attribute(const char **attributes, const char *name)
    {
        const std::string text = attribute_string(attributes, name);
        uint64_t value = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        return ec == std::errc() ? value : 0;
    }

    int m_depth = 0;
    CutRecord *m_current = nullptr;
};

// One text entry; a failure is recorded as the store's error.
bool add_side_entry(_VDS_3MF_Base &store, ZipArchive &archive, const std::string &name, const std::string &text,
                    const char *what)
{
    if (archive.add_mem(name, text, 6))
        return true;
    const std::string message = std::string("Unable to add ") + what + " file to archive";
    store.add_error(message);
    BOOST_LOG_TRIVIAL(error) << message;
    return false;
}

} // namespace

// ---- writers -----------------------------------------------------------------------

bool _VDS_3MF_Exporter::_add_layer_height_profile_file_to_archive(ZipArchive &archive, const Model &model)
{
    std::string out;
    for (size_t i = 0; i < model.objects.size(); ++i) {
        const std::vector<double> &profile = model.objects[i]->layer_height_profile.get();
        if (profile.size() < 4 || profile.size() % 2 != 0)
            continue;
        out += "object_id=" + std::to_string(i + 1) + "|";
        for (size_t v = 0; v < profile.size(); ++v) {
            if (v)
                out += ';';
            append_fixed6(out, profile[v]);
        }
        out += '\n';
    }
    if (out.empty())
        return true;
    return add_side_entry(*this, archive, LAYER_HEIGHTS_FILE, out, "layer heights profile");
}

bool _VDS_3MF_Exporter::_add_layer_config_ranges_file_to_archive(ZipArchive &archive, const Model &model)
{
    std::string body;
    for (size_t i = 0; i < model.objects.size(); ++i) {
        const t_layer_config_ranges &ranges = model.objects[i]->layer_config_ranges;
        if (ranges.empty())
            continue;
        body += "\n <object id=\"" + std::to_string(i + 1) + "\">";
        for (const auto &[range, config] : ranges) {
            body += "\n  <range min_z=\"" + number_text(range.first, 17) + "\" max_z=\"" +
                    number_text(range.second, 17) + "\">";
            std::vector<std::string> keys = config.keys();
            std::sort(keys.begin(), keys.end());
            for (const std::string &key : keys) {
                const std::string value = config.opt_serialize(key);
                body += "\n   <option opt_key=\"" + xml_escape_double_quotes_attribute_value(key) + "\"";
                body += value.empty() ? "/>" : ">" + xml_escape(value) + "</option>";
            }
            body += "\n  </range>";
        }
        body += "\n </object>";
    }
    if (body.empty())
        return true;
    const std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<objects>" + body + "\n</objects>";
    return add_side_entry(*this, archive, LAYER_RANGES_FILE, out, "layer config ranges");
}

bool _VDS_3MF_Exporter::_add_brim_ear_points_file_to_archive(ZipArchive &archive, const Model &model)
{
    std::string out;
    for (size_t i = 0; i < model.objects.size(); ++i) {
        const std::vector<BrimPoint> &points = model.objects[i]->brim_points;
        if (points.empty())
            continue;
        out += "object_id=" + std::to_string(i + 1) + "|";
        for (size_t p = 0; p < points.size(); ++p) {
            for (int c = 0; c < 4; ++c) {
                if (p != 0 || c != 0)
                    out += ' ';
                append_fixed6(out, c < 3 ? double(points[p].pos[c]) : double(points[p].head_front_radius));
            }
        }
        out += '\n';
    }
    if (out.empty())
        return true;
    out = std::string(BRIM_VERSION_KEY) + "0\n" + out;
    return add_side_entry(*this, archive, BRIM_EARS_FILE, out, "brim ear points");
}

bool _VDS_3MF_Exporter::_add_cut_information_file_to_archive(ZipArchive &archive, const Model &model)
{
    std::string body;
    for (size_t i = 0; i < model.objects.size(); ++i) {
        const ModelObject &object = *model.objects[i];
        if (!object.cut_id.valid())
            continue;
        body += "\n <object id=\"" + std::to_string(i + 1) + "\">";
        body += "\n  <cut_id id=\"" + std::to_string(object.cut_id.id().id) + "\" check_sum=\"" +
                std::to_string(object.cut_id.check_sum()) + "\" connectors_cnt=\"" +
                std::to_string(object.cut_id.connectors_cnt()) + "\"/>";
        std::string connectors;
        for (size_t v = 0; v < object.volumes.size(); ++v) {
            const ModelVolume::CutInfo &info = object.volumes[v]->cut_info;
            if (!info.is_connector || !info.is_processed)
                continue;
            connectors += "\n   <connector volume_id=\"" + std::to_string(v) + "\" type=\"" +
                          std::to_string(info.connector_type) + "\" r_tolerance=\"" +
                          number_text(info.radius_tolerance, 9) + "\" h_tolerance=\"" +
                          number_text(info.height_tolerance, 9) + "\"/>";
        }
        if (!connectors.empty())
            body += "\n  <connectors>" + connectors + "\n  </connectors>";
        body += "\n </object>";
    }
    if (body.empty())
        return true;
    const std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<objects>" + body + "\n</objects>\n";
    return add_side_entry(*this, archive, CUT_INFORMATION_FILE, out, "cut information");
}

// ---- readers -----------------------------------------------------------------------

void _VDS_3MF_Importer::_extract_cut_information_from_archive(ZipArchive &archive, size_t index)
{
    const ZipEntryStat *stat = archive.entry(index);
    if (stat == nullptr || stat->uncomp_size == 0)
        return;
    CutInformationHandler handler;
    std::string error;
    const bool ok = parse_xml_entry(archive, index, handler, MAX_XML_ENTRY_SIZE, error);
    for (const std::string &m : handler.messages)
        add_error(m);
    if (!ok) {
        add_error("Error while reading cut information data to buffer: " + error);
        return;
    }
    for (auto &[id, record] : handler.objects)
        m_cut_infos.emplace(id, std::move(record));
}

void _VDS_3MF_Importer::_extract_layer_heights_profile_config_from_archive(ZipArchive &archive, size_t index)
{
    const ZipEntryStat *stat = archive.entry(index);
    if (stat == nullptr || stat->uncomp_size == 0)
        return;
    std::vector<std::string> lines;
    if (!read_lines(archive, index, lines)) {
        add_error("Error while reading layer heights profile data to buffer");
        return;
    }
    for (const std::string &line : lines) {
        int id = 0;
        std::string values, error;
        if (!split_object_line(line, id, values, error)) {
            add_error(error);
            continue;
        }
        if (m_layer_heights.count(id) != 0) {
            add_error("Found duplicated layer heights profile");
            continue;
        }
        const std::vector<std::string> pieces = split(values, ';');
        // Pairs of (height, layer height); the writer stores profiles of two
        // pairs and more, so those are read back too.
        if (pieces.size() < 4 || pieces.size() % 2 != 0) {
            add_error("Found invalid layer heights profile");
            continue;
        }
        std::vector<double> profile;
        profile.reserve(pieces.size());
        for (const std::string &piece : pieces)
            profile.push_back(double_from_text(skip_blanks(piece)));
        m_layer_heights.emplace(id, std::move(profile));
    }
}

void _VDS_3MF_Importer::_extract_layer_config_ranges_from_archive(ZipArchive &archive, size_t index,
                                                                  ConfigSubstitutionContext &substitutions)
{
    const ZipEntryStat *stat = archive.entry(index);
    if (stat == nullptr || stat->uncomp_size == 0)
        return;
    std::vector<std::string> messages;
    LayerRangesHandler handler(substitutions, messages);
    std::string error;
    const bool ok = parse_xml_entry(archive, index, handler, MAX_XML_ENTRY_SIZE, error);
    for (const std::string &m : messages)
        add_error(m);
    if (!ok) {
        add_error("Error while reading layer config ranges: " + error);
        return;
    }
    for (auto &[id, ranges] : handler.objects)
        m_layer_ranges.emplace(id, std::move(ranges));
}

void _VDS_3MF_Importer::_extract_brim_ear_points_from_archive(ZipArchive &archive, size_t index)
{
    const ZipEntryStat *stat = archive.entry(index);
    if (stat == nullptr || stat->uncomp_size == 0)
        return;
    std::vector<std::string> lines;
    if (!read_lines(archive, index, lines)) {
        add_error("Error while reading brim ear points data to buffer");
        return;
    }
    int version = 0;
    if (!lines.empty() && lines.front().find(BRIM_VERSION_KEY) != std::string::npos) {
        const std::string rest = lines.front().size() > std::strlen(BRIM_VERSION_KEY)
                                     ? lines.front().substr(std::strlen(BRIM_VERSION_KEY))
                                     : std::string();
        std::string_view digits = skip_blanks(rest);
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
        if (ec != std::errc() || ptr == digits.data()) {
            add_error("Error while reading brim ear points: bad format version \"" + rest + "\"");
            return;
        }
        lines.erase(lines.begin());
    }
    for (const std::string &line : lines) {
        int id = 0;
        std::string values, error;
        if (!split_object_line(line, id, values, error)) {
            add_error(error);
            continue;
        }
        if (m_brim_points.count(id) != 0) {
            add_error("Found duplicated brim ear points");
            continue;
        }
        if (version != 0)
            continue;
        const std::vector<std::string> pieces = split(values, ' ');
        std::vector<BrimPoint> points;
        // An incomplete last group is not a point.
        for (size_t i = 0; i + 4 <= pieces.size(); i += 4) {
            BrimPoint p;
            for (int c = 0; c < 3; ++c)
                p.pos[c] = float(double_from_text(skip_blanks(pieces[i + c])));
            p.head_front_radius = float(double_from_text(skip_blanks(pieces[i + 3])));
            points.push_back(p);
        }
        if (!points.empty())
            m_brim_points.emplace(id, std::move(points));
    }
}

void _VDS_3MF_Importer::apply_object_side_data(Model &model, size_t first_object)
{
    auto object_at = [&](int id) -> ModelObject * {
        const size_t index = first_object + size_t(id) - 1;
        return index < model.objects.size() ? model.objects[index].get() : nullptr;
    };
    for (auto &[id, profile] : m_layer_heights)
        if (ModelObject *object = object_at(id); object != nullptr && object->layer_height_profile.get() != profile)
            object->layer_height_profile.set(std::move(profile));
    for (auto &[id, ranges] : m_layer_ranges)
        if (ModelObject *object = object_at(id))
            object->layer_config_ranges = std::move(ranges);
    for (auto &[id, points] : m_brim_points)
        if (ModelObject *object = object_at(id))
            object->brim_points = std::move(points);
    for (const auto &[id, cut] : m_cut_infos) {
        ModelObject *object = object_at(id);
        if (object == nullptr)
            continue;
        object->cut_id.init(ObjectID(cut.id), cut.check_sum, cut.connectors_cnt);
        for (const CutConnectorRecord &c : cut.connectors) {
            if (c.volume_id >= object->volumes.size()) {
                add_error("Invalid connector is found");
                continue;
            }
            ModelVolume::CutInfo &info = object->volumes[c.volume_id]->cut_info;
            info.is_from_upper = true;
            info.is_connector = true;
            info.is_processed = true;
            info.connector_type = c.type;
            info.radius_tolerance = c.r_tolerance;
            info.height_tolerance = c.h_tolerance;
        }
    }
}

} // namespace Kerfa
