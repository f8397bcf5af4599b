// Custom G-code expansion: the macro variables follow the writer (position,
// E values, retraction state, extruded volumes), a snippet may move the tool
// or report a retraction by assigning them, and a failing snippet becomes an
// error report in the G-code plus a record that fails the export at its end.

#include "core/gcode/GCode.hpp"

#include "core/Exception.hpp"
#include "core/utils/I18N.hpp"

#include <cctype>
#include <cstdlib>

namespace Kerfa {

GCode::PlaceholderParserIntegration::PlaceholderParserIntegration()
{
    context.rng.seed(5489u);
}

void GCode::PlaceholderParserIntegration::reset()
{
    failed_snippets.clear();
    outputs.clear();
    out_position = nullptr;
    out_zhop = nullptr;
    out_e_position = nullptr;
    out_e_retracted = nullptr;
    out_e_restart_extra = nullptr;
    extruded_volume = nullptr;
    extruded_weight = nullptr;
    extruded_volume_total = nullptr;
    extruded_weight_total = nullptr;
    extruder_slots = 0;
    position_sent.clear();
    e_position_sent.clear();
    e_retracted_sent.clear();
    e_restart_extra_sent.clear();
}

void GCode::PlaceholderParserIntegration::init(const GCodeWriter &writer)
{
    reset();
    const std::vector<Extruder> &extruders = writer.extruders();
    if (!extruders.empty()) {
        extruder_slots = extruders.back().id() + 1;
        e_retracted_sent.assign(MaxExtruders, 0.);
        e_restart_extra_sent.assign(MaxExtruders, 0.);
        out_e_retracted = new ConfigOptionFloats(e_retracted_sent);
        out_e_restart_extra = new ConfigOptionFloats(e_restart_extra_sent);
        outputs.set_key_value("e_retracted", out_e_retracted);
        outputs.set_key_value("e_restart_extra", out_e_restart_extra);
        if (!writer.config.use_relative_e_distances.value) {
            e_position_sent.assign(MaxExtruders, 0.);
            out_e_position = new ConfigOptionFloats(e_position_sent);
            outputs.set_key_value("e_position", out_e_position);
        }
    }
    extruded_volume = new ConfigOptionFloats(extruder_slots, 0.);
    extruded_weight = new ConfigOptionFloats(extruder_slots, 0.);
    extruded_volume_total = new ConfigOptionFloat(0.);
    extruded_weight_total = new ConfigOptionFloat(0.);
    parser.set("extruded_volume", extruded_volume);
    parser.set("extruded_weight", extruded_weight);
    parser.set("extruded_volume_total", extruded_volume_total);
    parser.set("extruded_weight_total", extruded_weight_total);
    position_sent.assign(3, 0.);
    out_position = new ConfigOptionFloats(position_sent);
    outputs.set_key_value("position", out_position);
    out_zhop = new ConfigOptionFloat(writer.current_lift());
    parser.set("zhop", out_zhop);
}

void GCode::PlaceholderParserIntegration::update_from_gcodewriter(const GCodeWriter &writer)
{
    const Vec3d &pos = writer.get_position();
    position_sent = {pos.x(), pos.y(), pos.z()};
    if (out_position != nullptr)
        out_position->values = position_sent;
    if (out_zhop != nullptr)
        out_zhop->value = writer.current_lift();
    if (extruder_slots == 0)
        return;
    e_retracted_sent.assign(MaxExtruders, 0.);
    e_restart_extra_sent.assign(MaxExtruders, 0.);
    extruded_volume->values.assign(extruder_slots, 0.);
    extruded_weight->values.assign(extruder_slots, 0.);
    double volume_total = 0., weight_total = 0.;
    for (const Extruder &e : writer.extruders()) {
        // Extruders set after init have no slot.
        if (e.id() >= extruder_slots || e.id() >= MaxExtruders)
            continue;
        e_retracted_sent[e.id()] = e.retracted();
        e_restart_extra_sent[e.id()] = e.restart_extra();
        const double volume = e.extruded_volume();
        const double weight = volume * e.filament_density() * 0.001;
        extruded_volume->values[e.id()] = volume;
        extruded_weight->values[e.id()] = weight;
        volume_total += volume;
        weight_total += weight;
    }
    extruded_volume_total->value = volume_total;
    extruded_weight_total->value = weight_total;
    out_e_retracted->values = e_retracted_sent;
    out_e_restart_extra->values = e_restart_extra_sent;
    if (out_e_position != nullptr) {
        e_position_sent.assign(MaxExtruders, 0.);
        for (const Extruder &e : writer.extruders())
            if (e.id() < MaxExtruders)
                e_position_sent[e.id()] = e.E();
        out_e_position->values = e_position_sent;
    }
}

void GCode::PlaceholderParserIntegration::validate_output_vector_variables()
{
    if (out_position != nullptr && out_position->values.size() != 3)
        throw RuntimeError("\"position\" output variable must not be resized by the script.");
    if (extruder_slots == 0)
        return;
    if (out_e_position != nullptr && out_e_position->values.size() != MaxExtruders)
        throw RuntimeError("\"e_position\" output variable must not be resized by the script.");
    if (out_e_retracted != nullptr && out_e_retracted->values.size() != MaxExtruders)
        throw RuntimeError("\"e_retracted\" output variable must not be resized by the script.");
    if (out_e_restart_extra != nullptr && out_e_restart_extra->values.size() != MaxExtruders)
        throw RuntimeError("\"e_restart_extra\" output variable must not be resized by the script.");
}

std::string GCode::placeholder_parser_process(const std::string &name, const std::string &templ,
                                              unsigned int current_extruder_id, const DynamicConfig *config_override)
{
    PlaceholderParserIntegration &ppi = m_placeholders;
    try {
        ppi.update_from_gcodewriter(m_writer);
        std::string output = ppi.parser.process(templ, current_extruder_id, config_override, &ppi.outputs, &ppi.context);
        ppi.validate_output_vector_variables();

        if (ppi.out_position != nullptr && ppi.out_position->values != ppi.position_sent) {
            const std::vector<double> &pos = ppi.out_position->values;
            m_writer.set_position(Vec3d(pos[0], pos[1], pos[2]));
            m_last_position = gcode_to_point(Vec2d(pos[0], pos[1]));
            m_last_position_known = true;
        }
        for (Extruder &e : m_writer.extruders()) {
            const unsigned int id = e.id();
            if (id >= ppi.extruder_slots)
                continue;
            if (ppi.out_e_position != nullptr &&
                std::abs(ppi.out_e_position->values[id] - ppi.e_position_sent[id]) >= 0.0001)
                e.set_E(ppi.out_e_position->values[id]);
            const double retracted = ppi.out_e_retracted->values[id];
            const double restart_extra = ppi.out_e_restart_extra->values[id];
            if (std::abs(retracted - ppi.e_retracted_sent[id]) >= 0.0001 ||
                std::abs(restart_extra - ppi.e_restart_extra_sent[id]) >= 0.0001)
                e.set_retracted(retracted, restart_extra);
        }
        return output;
    } catch (const std::runtime_error &err) {
        ppi.failed_snippets.emplace(name, err.what());
        return std::string("\n!!!!! Failed to process the custom G-code template ") + name + "\n" + err.what() +
               "!!!!! End of an error report for the custom G-code template " + name + "\n\n";
    }
}

void GCode::check_placeholder_parser_failed() const
{
    if (m_placeholders.failed_snippets.empty())
        return;
    std::string msg = I18N::translate("Failed to generate gcode for invalid custom G-code.\n\n");
    for (const auto &[name, error] : m_placeholders.failed_snippets)
        msg += name + " " + error + "\n";
    msg += I18N::translate("Please check the custom G-code or use the default custom G-code.");
    throw PlaceholderParserError(msg);
}

namespace {
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

bool custom_gcode_changes_tool(const std::string &custom_gcode, const std::string &tcode, unsigned next_extruder)
{
    bool ok = false;
    if (tcode.empty())
        return false;
    size_t from_pos = 0;
    size_t pos = 0;
    while ((pos = custom_gcode.find(tcode, from_pos)) != std::string::npos) {
        if (pos + tcode.size() >= custom_gcode.size())
            break;
        from_pos = pos + 1;
        bool counts = true;
        for (size_t i = pos; i > 0; --i) {
            const char c = custom_gcode[i - 1];
            if (c == '\n')
                break;
            if (!is_space(c)) {
                counts = false;
                break;
            }
        }
        if (!counts)
            continue;
        size_t p = pos + tcode.size();
        while (p < custom_gcode.size() && is_space(custom_gcode[p]))
            ++p;
        if (p < custom_gcode.size() && std::isdigit(static_cast<unsigned char>(custom_gcode[p]))) {
            unsigned long num = 0;
            while (p < custom_gcode.size() && std::isdigit(static_cast<unsigned char>(custom_gcode[p]))) {
                num = num * 10 + unsigned(custom_gcode[p] - '0');
                if (num > 0xFFFFFFFFul)
                    break;
                ++p;
            }
            ok = num == next_extruder;
        }
    }
    return ok;
}

bool custom_gcode_sets_temperature(const std::string &gcode, const int mcode_set_temp_dont_wait,
                                   const int mcode_set_temp_and_wait, const bool include_g10, int &temp_out)
{
    temp_out = -1;
    if (gcode.empty())
        return false;
    const char *ptr = gcode.data();
    const char *const end = ptr + gcode.size();
    auto line_end = [](char c) { return c == '\n' || c == '\r'; };
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // Optional white space and sign, then digits; false without digits.
    auto read_int = [&end](const char *&p, long &out) {
        const char *q = p;
        while (q < end && (*q == ' ' || *q == '\t' || *q == '\v' || *q == '\f'))
            ++q;
        bool negative = false;
        if (q < end && (*q == '+' || *q == '-')) {
            negative = *q == '-';
            ++q;
        }
        if (q >= end || !std::isdigit(static_cast<unsigned char>(*q)))
            return false;
        long v = 0;
        while (q < end && std::isdigit(static_cast<unsigned char>(*q))) {
            if (v < 100000000)
                v = v * 10 + (*q - '0');
            ++q;
        }
        out = negative ? -v : v;
        p = q;
        return true;
    };
    bool result = false;
    while (ptr < end) {
        while (ptr < end && line_end(*ptr))
            ++ptr;
        while (ptr < end && blank(*ptr))
            ++ptr;
        if (ptr < end && (*ptr == 'M' || (include_g10 && *ptr == 'G'))) {
            const bool is_g = *ptr == 'G';
            const char *p = ptr + 1;
            long code = 0;
            if (read_int(p, code) && ((!is_g && (code == mcode_set_temp_dont_wait || code == mcode_set_temp_and_wait)) ||
                                      (is_g && code == 10))) {
                if (!is_g)
                    result = true;
                ptr = p;
                while (ptr < end && *ptr != ';' && !line_end(*ptr)) {
                    while (ptr < end && blank(*ptr))
                        ++ptr;
                    if (ptr < end && *ptr == 'S') {
                        const char *q = ptr + 1;
                        while (q < end && blank(*q))
                            ++q;
                        long value = 0;
                        if (q < end && std::isdigit(static_cast<unsigned char>(*q)) && read_int(q, value)) {
                            temp_out = int(value);
                            result = true;
                        }
                        ptr = q;
                    }
                    while (ptr < end && !blank(*ptr) && *ptr != ';' && !line_end(*ptr))
                        ++ptr;
                }
            }
        }
        while (ptr < end && !line_end(*ptr))
            ++ptr;
    }
    return result;
}

} // namespace Kerfa
