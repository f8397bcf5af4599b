#pragma once
// JSON written and read by the settings-store tests, kept in a unit of its
// own so the JSON library is compiled once for them.

#include <string>
#include <vector>

namespace KerfaTest {

// A settings file whose presets hold these filaments and this machine.
std::string presets_json(const std::vector<std::string> &filaments, const std::string &machine);

struct SavedPresets
{
    std::vector<std::string> filaments;
    std::string machine;
};
// The presets of a saved settings file.
SavedPresets read_saved_presets(const std::string &text);

} // namespace KerfaTest
