#pragma once
// AMF files, plain XML or a ZIP archive holding one: objects with their
// vertices, volumes cut out of them, materials and the constellations that
// place objects. No configuration is read; the file's unit is only reported.
//
// Runs under the "C" numeric locale on the caller's thread.

#include <string>

namespace Kerfa {

class DynamicPrintConfig;
class Model;
struct ConfigSubstitutionContext;

// `path` must end in ".amf" (".zip.amf" included); the first two bytes tell
// a ZIP archive from plain XML. False on a bad file, the reason logged and,
// when `message` is given, stored there naming the file. `use_inches` gets
// whether the root says unit="inch". `config` and the context stay untouched.
bool load_amf(const char *path, DynamicPrintConfig *config, ConfigSubstitutionContext *config_substitutions,
              Model *model, bool *use_inches, std::string *message = nullptr);

} // namespace Kerfa
