#pragma once
// STEP files into the model: one object whose volumes are the solids and
// shells of the file, meshed in parallel and named after their parts.
// OpenCASCADE stays inside STEP.cpp.

#include <functional>
#include <string>

namespace Kerfa {

class Model;

// (stage, current, total, cancel): stage 0 before reading, 1 while the parts
// are collected, 2 while the volumes are made; setting `cancel` stops.
using ImportStepProgressFn = std::function<void(int, int, int, bool &)>;
// Called with false when the part names of the file are not UTF-8.
using StepIsUtf8Fn = std::function<void(bool)>;

// Adds one object with a volume per meshed solid or shell; true when it has
// at least one. False (nothing added) when cancelled — `cancel` is then set —
// or when nothing yields triangles. Throws RuntimeError when the file cannot
// be opened and std::logic_error "Could not read '<path>'" when it is not
// STEP.
bool load_step(const char *path, Model *model, bool &cancel, ImportStepProgressFn progress = {},
               StepIsUtf8Fn is_utf8 = {});

class StepPreProcessor
{
public:
    // Every line of the file is UTF-8. Throws RuntimeError when the file
    // cannot be opened.
    static bool isUtf8File(const char *path);
    // Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
    static bool isUtf8(const std::string &text);
    static bool isGBK(const std::string &) { return true; }
    // Leading one bits of the byte, 0 to 8.
    static int preNum(unsigned char byte);
    // Copies a file whose names are in GBK into a fresh file of the private
    // temporary folder, converted to UTF-8, and sets `output_path` to it; a
    // UTF-8 file is not copied and `output_path` is the input path.
    bool preprocess(const char *path, std::string &output_path);

private:
    unsigned char m_encoding = 0; // 0 undecided, 1 GBK
};

} // namespace Kerfa
