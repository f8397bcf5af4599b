#pragma once
// Slicing the plate of a headless run: the loaded models with the merged
// settings, through the print pipeline, into one G-code file.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "core/gcode/PostProcessor.hpp"

namespace Kerfa {

class DynamicPrintConfig;
class Model;

struct SliceResult
{
    std::filesystem::path gcode_path; // inside the output folder
    size_t layer_count = 0;
    double print_time_s = 0.;         // estimated, normal mode
};

// Receives stage texts with a percentage; -1 marks a warning.
using SliceProgressFn = std::function<void(int percent, const std::string &text)>;

// Slices every object of `model` with `config`; the objects keep their
// relative placement and are centred on the bed as a group. The G-code is
// written under the name the output file template gives, directly inside
// `output_dir`: it is exported into a private folder there and renamed into
// place only once complete, so a failed run leaves no partial file and keeps
// an older file of the same name. Throws RuntimeError, SlicingError or
// ExportError with a message naming the problem.
//
// The settings' post-processing scripts then run on the file before it takes
// its name, when `scripts` says the user trusts where they came from (else
// the run fails naming them), and its lines are numbered when the settings
// ask for it. A script may choose the final name (".output_name" file).
SliceResult slice_plate(const Model &model, const DynamicPrintConfig &config, const std::filesystem::path &output_dir,
                        const SliceProgressFn &progress, ScriptTrust scripts = ScriptTrust::Untrusted);

} // namespace Kerfa
