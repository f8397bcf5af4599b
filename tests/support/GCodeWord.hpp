#pragma once
// The test's own reading of one G-code word, independent of the analyser the
// code under test uses.

#include <cstdlib>
#include <string>

namespace KerfaTest {

// Reads the word `letter` of a G-code line (at the start or after a space);
// false when absent or not a number.
inline bool word(const std::string &line, char letter, double &value)
{
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == letter && (i == 0 || line[i - 1] == ' ')) {
            char *end = nullptr;
            value = std::strtod(line.c_str() + i + 1, &end);
            return end != line.c_str() + i + 1;
        }
    return false;
}

} // namespace KerfaTest
