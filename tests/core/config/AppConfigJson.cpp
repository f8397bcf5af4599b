#include "AppConfigJson.hpp"

#include <nlohmann/json.hpp>

namespace KerfaTest {

std::string presets_json(const std::vector<std::string> &filaments, const std::string &machine)
{
    const nlohmann::json j = {{"presets", {{"filaments", filaments}, {"machine", machine}}}};
    return j.dump();
}

SavedPresets read_saved_presets(const std::string &text)
{
    const auto saved = nlohmann::json::parse(text);
    return {saved["presets"]["filaments"].get<std::vector<std::string>>(), saved["presets"]["machine"].get<std::string>()};
}

} // namespace KerfaTest
