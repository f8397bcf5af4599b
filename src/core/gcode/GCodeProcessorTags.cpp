// The program's own comment tags and the maker's option lines, applied to the
// analyser's state; and two scanners of G-code text for the generator.
#include "core/gcode/GCodeProcessor.hpp"

#include <boost/log/trivial.hpp>

#include <charconv>
#include <cstdlib>
#include <regex>

#include "core/utils/NumberParse.hpp"
#include "core/utils/StringEscape.hpp"

namespace Kerfa {

namespace {

constexpr float NotYetKnown = std::numeric_limits<float>::max();

const std::vector<std::string> &default_colors()
{
    static const std::vector<std::string> colors = { "#0B2C7A", "#1C8891", "#AAF200", "#F5CE0A", "#D16830", "#942616" };
    return colors;
}

bool is_valid_color(std::string_view c)
{
    if (c.size() != 7 || c[0] != '#')
        return false;
    for (size_t i = 1; i < 7; ++i)
        if (!std::isxdigit((unsigned char)c[i]))
            return false;
    return true;
}

// The whole text must be the number; an empty text gives 0 and succeeds.
bool parse_whole_number(std::string_view text, float &out)
{
    float value = 0.f;
    const size_t used = parse_number(text, value);
    out = used == 0 ? 0.f : value;
    return used == text.size();
}

// A decimal integer (leading white space skipped) at the start of `text`.
std::optional<int> leading_int(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace((unsigned char)text[i]))
        ++i;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace((unsigned char)s.front()))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace((unsigned char)s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

void GCodeProcessor::process_tags(std::string_view comment, bool producers_enabled)
{
    using GCodeTags::ETags;
    using GCodeTags::reserved_tag;

    if (process_corvaner_tags(comment))
        return;

    if (comment.starts_with(reserved_tag(ETags::Role))) {
        const ExtrusionRole role = ExtrusionEntity::string_to_role(comment.substr(reserved_tag(ETags::Role).size()));
        m_used_filaments.process_role_cache(*this);
        m_extrusion_role = role;
        if (role == ExtrusionRole::Custom)
            m_processing_start_custom_gcode = m_g1_line_id == 0;
        else if (role == ExtrusionRole::OuterWall && !m_seam_detection_active) {
            m_seam_detection_active = true;
            m_seam_has_first_vertex = false;
            m_processing_start_custom_gcode = false;
        } else
            m_processing_start_custom_gcode = false;
        return;
    }
    if (comment.starts_with(reserved_tag(ETags::Wipe_Start))) {
        m_wiping = true;
        return;
    }
    if (comment.starts_with(reserved_tag(ETags::Wipe_End))) {
        m_wiping = false;
        return;
    }
    if (comment.starts_with(reserved_tag(ETags::Wipe_Tower_Start)))
        return;
    if (comment.starts_with(reserved_tag(ETags::Wipe_Tower_End))) {
        m_used_filaments.process_wipe_tower_cache(*this);
        return;
    }
    if (comment.starts_with(Flush_Start_Tag)) {
        m_flushing = true;
        return;
    }
    if (comment.starts_with(Flush_End_Tag)) {
        m_flushing = false;
        return;
    }
    if (comment.starts_with(External_Purge_Tag)) {
        static const std::regex number(R"(\d+\.\d+)");
        const std::string text(comment);
        std::smatch match;
        if (std::regex_search(text, match, number)) {
            float length = 0.f;
            parse_number(match.str(), length);
            const std::vector<float> &d = m_result.filament_diameters;
            const float diameter = d.empty() ? 1.75f : (m_extruder_id < d.size() ? d[m_extruder_id] : d.back());
            const float volume = (diameter * 0.5f) * (diameter * 0.5f) * 3.1415927f * length;
            m_used_filaments.update_flush_per_filament(m_extruder_id, volume);
        }
        return;
    }

    if (!producers_enabled || m_producer == EProducer::Native) {
        if (comment.starts_with(reserved_tag(ETags::Height))) {
            if (!parse_whole_number(comment.substr(reserved_tag(ETags::Height).size()), m_forced_height))
                BOOST_LOG_TRIVIAL(error) << "GCodeProcessor encountered an invalid value for Height (" << comment << ").";
            return;
        }
        if (comment.starts_with(reserved_tag(ETags::Width))) {
            if (!parse_whole_number(comment.substr(reserved_tag(ETags::Width).size()), m_forced_width))
                BOOST_LOG_TRIVIAL(error) << "GCodeProcessor encountered an invalid value for Width (" << comment << ").";
            return;
        }
        if (m_manual_filament_change && comment.starts_with(reserved_tag(ETags::Manual_Tool_Change))) {
            const std::string_view rest = comment.substr(reserved_tag(ETags::Manual_Tool_Change).size());
            if (rest.starts_with("T"))
                process_T(rest);
        }
    }

    if (comment.starts_with(reserved_tag(ETags::Color_Change))) {
        process_color_change(comment);
        return;
    }
    if (comment == reserved_tag(ETags::Pause_Print) || comment == reserved_tag(ETags::Custom_Code)) {
        const bool pause = comment == reserved_tag(ETags::Pause_Print);
        store_move_vertex(pause ? EMoveType::Pause_Print : EMoveType::Custom_GCode);
        m_result.custom_gcode_per_print_z.push_back(
            { m_end_position[Z], pause ? CustomGCode::PausePrint : CustomGCode::Custom, m_extruder_id + 1, "", "" });
        m_options_z_corrector.set();
        if (pause)
            process_custom_gcode_time(CustomGCode::PausePrint);
        return;
    }
    if (comment == reserved_tag(ETags::Layer_Change)) {
        ++m_layer_id;
        if (m_detect_layer_based_on_tag) {
            auto &layers = m_result.spiral_vase_layers;
            if (!m_result.moves.empty() && !layers.empty()) {
                const size_t move_id = m_result.moves.size() - 1 - m_seams_count;
                layers.back().second.second = move_id;
                layers.push_back({ NotYetKnown, { move_id, move_id } });
            } else
                layers.push_back({ NotYetKnown, { 0, 0 } });
        }
    }
}

void GCodeProcessor::process_color_change(std::string_view comment)
{
    std::vector<std::string_view> tokens;
    size_t start = 0;
    for (;;) {
        const size_t comma = comment.find(',', start);
        tokens.push_back(comment.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }

    int extruder = 0;
    if (tokens.size() >= 2 && tokens[1].starts_with("T")) {
        const std::string_view number = tokens[1].substr(1);
        int value = -1;
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (number.empty() || ec != std::errc() || ptr != number.data() + number.size() || value < 0 || value > 255) {
            BOOST_LOG_TRIVIAL(error) << "GCodeProcessor encountered an invalid value for Color_Change (" << comment << ").";
            return;
        }
        extruder = value;
    }

    std::string color;
    if (tokens.size() > 2)
        color = is_valid_color(tokens[2]) ? std::string(tokens[2]) : default_colors().front();
    else {
        color = default_colors()[m_default_color_index];
        m_default_color_index = (m_default_color_index + 1) % default_colors().size();
    }

    if (size_t(extruder) < m_extruder_colors.size())
        m_extruder_colors[size_t(extruder)] = uint8_t(m_extruder_offsets.size() + m_cp_color.counter);
    m_cp_color.counter = m_cp_color.counter >= 254 ? 0 : uint8_t(m_cp_color.counter + 1);

    if (extruder == m_extruder_id) {
        if (size_t(extruder) < m_extruder_colors.size())
            m_cp_color.current = m_extruder_colors[size_t(extruder)];
        store_move_vertex(EMoveType::Color_change);
        m_result.custom_gcode_per_print_z.push_back(
            { m_end_position[Z], CustomGCode::ColorChange, extruder + 1, color, "" });
        m_options_z_corrector.set();
        process_custom_gcode_time(CustomGCode::ColorChange);
        process_filaments(CustomGCode::ColorChange);
    }
}

bool GCodeProcessor::process_corvaner_tags(std::string_view comment)
{
    auto rest_after = [comment](std::string_view prefix) -> std::optional<std::string_view> {
        if (comment.starts_with(prefix))
            return comment.substr(prefix.size());
        return std::nullopt;
    };

    if (auto rest = rest_after(" printer_model = ")) {
        m_result.printer_model = std::string(*rest);
        return true;
    }
    if (auto rest = rest_after(" idex_mode = ")) {
        m_result.idex_mode = *rest == "Mirror" ? 2 : *rest == "Copy" ? 1 : 0;
        return true;
    }
    if (auto rest = rest_after(" hot_bed_divide = ")) {
        m_result.hot_bed_divide = *rest == "Four_Areas" ? 1 : 0;
        return false;
    }
    if (auto rest = rest_after(" print_mode = ")) {
        if (auto value = leading_int(*rest))
            m_result.print_mode = *value;
        else
            BOOST_LOG_TRIVIAL(error) << "GCodeProcessor skipped a print_mode line that holds no number (" << comment << ").";
        return false;
    }
    if (auto rest = rest_after(" render_mode = ")) {
        if (auto value = leading_int(*rest))
            m_result.render_mode = *value;
        else
            BOOST_LOG_TRIVIAL(error) << "GCodeProcessor skipped a render_mode line that holds no number (" << comment << ").";
        return false;
    }
    if (auto rest = rest_after(" printable_area = ")) {
        std::vector<Vec2d> points;
        std::string_view items = *rest;
        bool valid = true;
        while (valid) {
            const size_t comma = items.find(',');
            const std::string_view item = items.substr(0, comma);
            const size_t x = item.find('x');
            if (x == std::string_view::npos || x == 0 || x + 1 == item.size())
                break;
            double a = 0., b = 0.;
            const NumberSyntax syntax{ true, false };
            if (parse_number(item.substr(0, x), a, syntax) == 0 || parse_number(item.substr(x + 1), b, syntax) == 0) {
                BOOST_LOG_TRIVIAL(error) << "GCodeProcessor skipped a printable_area line with a value that is no number ("
                                         << comment << ").";
                valid = false;
                break;
            }
            points.emplace_back(a, b);
            if (comma == std::string_view::npos)
                break;
            items = items.substr(comma + 1);
        }
        if (valid)
            m_result.printable_area = std::move(points);
        return false;
    }
    if (comment.starts_with(" idle nozzle"))
        return false; // the idle-nozzle position carries nothing the analysis keeps
    if (auto rest = rest_after(" filament_colour = ")) {
        std::vector<std::string> colors;
        const std::string text(*rest);
        if (!unescape_strings_cstyle(text, colors) || colors.empty()) {
            colors.clear();
            size_t start = 0;
            for (;;) {
                const size_t sep = text.find(';', start);
                colors.push_back(text.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
                if (sep == std::string::npos)
                    break;
                start = sep + 1;
            }
        }
        for (std::string &c : colors) {
            c = std::string(trim(c));
            if (c.empty())
                c = "#FF8000";
        }
        if (!colors.empty()) {
            m_result.filament_colors = std::move(colors);
            m_extruder_colors.resize(m_result.filament_colors.size());
            for (size_t i = 0; i < m_extruder_colors.size(); ++i)
                m_extruder_colors[i] = uint8_t(i);
        }
        return true;
    }
    return false;
}

namespace {

// Calls `fn(line)` for every non-empty line that ends in a line feed.
template<class Fn>
void for_each_terminated_line(const std::string &gcode, Fn &&fn)
{
    size_t start = 0;
    for (;;) {
        const size_t lf = gcode.find('\n', start);
        if (lf == std::string::npos)
            return;
        if (lf > start)
            fn(std::string_view(gcode).substr(start, lf - start));
        start = lf + 1;
    }
}

} // namespace

int GCodeProcessor::get_gcode_last_filament(const std::string &gcode)
{
    int result = -1;
    for_each_terminated_line(gcode, [&](std::string_view line) {
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        while (!line.empty() && line.back() == ' ')
            line.remove_suffix(1);
        if (!line.starts_with("T"))
            return;
        const std::string_view rest = line.substr(1);
        int value = 0;
        const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (rest.empty() || ec != std::errc() || ptr != rest.data() + rest.size() || value < 0)
            return;
        if (value < 255)
            result = value;
    });
    return result;
}

bool GCodeProcessor::get_last_z_from_gcode(const std::string &gcode, double &z)
{
    bool found = false;
    for_each_terminated_line(gcode, [&](std::string_view line) {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && line.back() == ';')
            line.remove_suffix(1);
        while (!line.empty() && line.back() == ' ')
            line.remove_suffix(1);
        if (line.size() <= 5 || line[0] != 'G' || line[1] < '0' || line[1] > '3' || line[2] != ' ')
            return;
        const size_t pos = line.find(" Z");
        if (pos == std::string_view::npos)
            return;
        const std::string_view rest = line.substr(pos + 2);
        double value = 0.;
        const size_t used = parse_number(rest, value);
        if (used == 0)
            return;
        const char next = used < rest.size() ? rest[used] : '\0';
        if (next == '\0' || next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == ';') {
            z = value;
            found = true;
        }
    });
    return found;
}

} // namespace Kerfa
