#pragma once
// A small G-code reader for tests, written apart from the code under test:
// splits text into lines, each into command word, letter words and comment.

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace KerfaTest {

struct GLine
{
    std::string raw;
    std::string command;
    std::map<char, double> words;
    std::string comment; // text after the first ';', without it
    bool has(char letter) const { return words.count(letter) != 0; }
    double operator[](char letter) const { return words.at(letter); }
};

inline GLine parse_gline(const std::string &raw)
{
    GLine line;
    line.raw = raw;
    const size_t semi = raw.find(';');
    const std::string code = raw.substr(0, semi);
    if (semi != std::string::npos)
        line.comment = raw.substr(semi + 1);
    std::istringstream in(code);
    in.imbue(std::locale::classic());
    std::string word;
    in >> line.command;
    while (in >> word) {
        if (word.size() >= 2 && std::isupper(static_cast<unsigned char>(word[0]))) {
            std::istringstream number(word.substr(1));
            number.imbue(std::locale::classic());
            double value = 0;
            if (number >> value)
                line.words[word[0]] = value;
        }
    }
    return line;
}

// Every line of a text; the text must end with "\n" unless empty.
inline std::vector<GLine> parse_glines(const std::string &text)
{
    std::vector<GLine> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(parse_gline(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

} // namespace KerfaTest
