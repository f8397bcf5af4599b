#include "core/gcode/AdaptivePAProcessor.hpp"

#include <cmath>
#include <regex>
#include <stdexcept>
#include <string_view>

#include "core/gcode/GCodeWriter.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/NumberParse.hpp"

namespace Kerfa {

namespace {

constexpr std::string_view PREVIOUS_PA_TAG = ";_ADAPTIVE_PA_PREVIOUS:";
constexpr std::string_view PA_CHANGE = "; PA_CHANGE";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Standard conversion of the leading number; throws std::invalid_argument without one.
double leading_number(std::string_view text)
{
    double v = 0.;
    if (parse_number(text, v, NumberSyntax{true, true}) == 0)
        throw std::invalid_argument("Adaptive pressure advance: no number in \"" + std::string(text) + "\"");
    return v;
}

// The number after the first 'F' of a "G1 F" line, mm/s.
double feed_of(std::string_view line) { return leading_number(line.substr(line.find('F') + 1)) / 60.; }

std::string fixed6(double v) { return float_to_string_decimal_point(v, 6); }

const std::regex &marker_pattern()
{
    static const std::regex pattern(
        "; PA_CHANGE:T(\\d+) MM3MM:([0-9]*\\.[0-9]+) ACCEL:(\\d+) BR:(\\d+) RC:(\\d+) OV:(\\d+)",
        std::regex_constants::ECMAScript);
    return pattern;
}

} // namespace

std::string AdaptivePAProcessor::previous_pa_marker(double value)
{
    return std::string(PREVIOUS_PA_TAG) + float_to_string_decimal_point(value, 10) + "\n";
}

AdaptivePAProcessor::AdaptivePAProcessor(const PrintConfig &config, const GCodeWriter &writer,
                                         const std::vector<unsigned int> &tools)
    : m_config(config)
    , m_writer(writer)
{
    for (unsigned int tool : tools) {
        if (!(config.adaptive_pressure_advance.get_at(tool) && config.enable_pressure_advance.get_at(tool)))
            continue;
        auto model = std::make_unique<AdaptivePAInterpolator>();
        model->parseAndSetData(config.adaptive_pressure_advance_model.get_at(tool));
        m_models[tool] = std::move(model);
    }
}

AdaptivePAProcessor::~AdaptivePAProcessor() = default;

const AdaptivePAInterpolator *AdaptivePAProcessor::getInterpolator(unsigned int tool) const
{
    const auto it = m_models.find(tool);
    return it == m_models.end() ? nullptr : it->second.get();
}

double AdaptivePAProcessor::fixed_pa(unsigned int tool) const
{
    return m_config.enable_pressure_advance.get_at(tool) ? m_config.pressure_advance.get_at(tool) : 0.;
}

std::string AdaptivePAProcessor::process_layer(std::string &&gcode)
{
    std::vector<std::string_view> lines;
    {
        std::string_view rest(gcode);
        while (!rest.empty()) {
            const size_t eol = rest.find('\n');
            lines.push_back(rest.substr(0, eol));
            rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        }
    }
    const bool comments = m_config.gcode_comments.value;
    std::string out;
    out.reserve(gcode.size() + gcode.size() / 16);
    bool wipe = false;

    for (size_t idx = 0; idx < lines.size(); ++idx) {
        const std::string_view line = lines[idx];
        if (starts_with(line, PREVIOUS_PA_TAG)) {
            // The generator's tool change set this value just here.
            m_last_predicted_pa = leading_number(line.substr(PREVIOUS_PA_TAG.size()));
            continue;
        }
        if (contains(line, "WIPE_START"))
            wipe = true;
        if (starts_with(line, "G1 F") && !wipe)
            m_current_feedrate = feed_of(line);
        if (contains(line, "WIPE_END"))
            wipe = false;
        m_next_feedrate = 0.;
        if (!starts_with(line, PA_CHANGE)) {
            out += line;
            out += '\n';
            continue;
        }

        std::cmatch match;
        if (!std::regex_search(line.data(), line.data() + line.size(), match, marker_pattern()))
            continue;
        const unsigned int tool = unsigned(leading_number(match[1].str()));
        const double mm3mm = leading_number(match[2].str());
        const unsigned int accel = unsigned(leading_number(match[3].str()));
        const int bridge = int(leading_number(match[4].str()));
        const int overhang = int(leading_number(match[6].str()));
        const bool tool_changed = int(tool) != m_last_extruder_id;
        m_last_extruder_id = int(tool);

        // Look ahead over the coming feature for the speeds it prints at.
        double max_found = 0.;
        bool extrusion_seen = false;
        size_t count = 0;
        for (size_t j = idx + 1; j < lines.size(); ++j) {
            const std::string_view next = lines[j];
            ++count;
            if (!extrusion_seen && starts_with(next, "G1 ") && contains(next, "X") && contains(next, "Y") &&
                contains(next, "E")) {
                extrusion_seen = true;
                continue;
            }
            if (starts_with(next, "G1 ") && contains(next, "X") && contains(next, "Y") && !contains(next, "E") &&
                extrusion_seen)
                break;
            if (contains(next, "WIPE"))
                break;
            if (starts_with(next, PA_CHANGE)) {
                const size_t rc = next.rfind("RC:");
                if (rc != std::string_view::npos && int(leading_number(next.substr(rc + 3))) == 1)
                    break;
                if (rc == std::string_view::npos)
                    throw std::invalid_argument("Adaptive pressure advance: no role change flag in \"" +
                                                std::string(next) + "\"");
                continue;
            }
            if (starts_with(next, "G1 F")) {
                const double speed = feed_of(next);
                if (count == 1)
                    m_current_feedrate = speed;
                max_found = std::max(max_found, speed);
                if (m_next_feedrate < 1e-4)
                    m_next_feedrate = speed;
            }
        }
        m_max_next_feedrate = max_found > 0. ? max_found : m_current_feedrate;

        const AdaptivePAInterpolator *model = getInterpolator(tool);
        const double bridge_pa = m_config.adaptive_pressure_advance_bridges.get_at(tool);
        const bool bridge_override = bridge != 0 && bridge_pa > 1e-4;
        double pa = fixed_pa(tool);
        double speed_used = 0.;
        std::string notes;
        if (model == nullptr) {
            if (comments)
                notes += "; APA: Tool doesnt have APA enabled\n";
        } else if (!model->isInitialised() || !m_config.adaptive_pressure_advance.get_at(tool)) {
            if (comments)
                notes += "; APA: Interpolator setup failed, using default pressure advance\n";
        } else {
            if (overhang >= 1)
                speed_used = (m_current_feedrate == 0. || m_next_feedrate == 0.)
                                 ? std::max(m_current_feedrate, m_next_feedrate)
                                 : std::min(m_current_feedrate, m_next_feedrate);
            else
                speed_used = std::max(m_max_next_feedrate, m_current_feedrate);
            pa = (*model)(mm3mm * speed_used, double(accel));
            if (bridge_override)
                pa = bridge_pa;
            // Negative means no prediction; a model with a flow measured twice
            // must never reach the printer as NaN or infinity either.
            if (pa < 0. || !std::isfinite(pa)) {
                pa = fixed_pa(tool);
                if (comments)
                    notes += "; APA: Interpolation failed, using fallback pressure advance value\n";
            }
        }
        out += notes;
        if (comments) {
            out += line;
            out += '\n';
            if (bridge_override)
                out += "; APA Model Override (bridge)\n";
            out += "; APA Current Speed: " + fixed6(m_current_feedrate) + "\n";
            out += "; APA Next Speed: " + fixed6(m_next_feedrate) + "\n";
            out += "; APA Max Next Speed: " + fixed6(m_max_next_feedrate) + "\n";
            out += "; APA Speed Used: " + fixed6(speed_used) + "\n";
            out += "; APA Flow rate: " + fixed6(mm3mm * m_max_next_feedrate) + "\n";
            out += "; APA Prev PA: " + fixed6(m_last_predicted_pa) + " New PA: " + fixed6(pa) + "\n";
        }
        if (tool_changed || std::abs(pa - m_last_predicted_pa) > 1e-4) {
            out += m_writer.set_pressure_advance(pa);
            m_last_predicted_pa = pa;
        }
    }
    return out;
}

} // namespace Kerfa
