#pragma once
// Plain 3MF: the single-model 3MF package of the ancestor family (its own
// "kerfate" namespace and "Metadata/Kerfa_TE" side entries). Reading builds
// objects, volumes, painting and instances; writing stores a model with its
// settings and layer data. Projects are a different reader (project file).
//
// Both entry points run under the "C" numeric locale and on the caller's
// thread; every call has its own reader or writer.

#include <string>
#include <vector>

#include "core/Exception.hpp"

namespace Kerfa {

class DynamicPrintConfig;
class Model;
struct ConfigSubstitutionContext;
struct ThumbnailData;

// A file written by a newer program than this one understands.
class version_error : public FileIOError { using FileIOError::FileIOError; };

// Reads a plain 3MF into `model` (expected empty). False, with the reasons
// logged and, when `errors` is given, copied there oldest first, when the
// file is bad; a newer format or painting version throws version_error's
// message as FileIOError. `config` is only completed ("brim_object_gap"
// from an old "elefant_foot_compensation").
bool load_3mf(const char *path, DynamicPrintConfig &config, ConfigSubstitutionContext &config_substitutions,
              Model *model, bool check_version, std::vector<std::string> *errors = nullptr);

// Writes `model` as a plain 3MF. The file at `path` is replaced only when the
// whole archive was written; on failure the old file stays and the reasons
// are logged (and copied into `errors` when given). `config` and `thumbnail`
// may be null. With `fullpath_sources` false, source files are stored by name.
// `zip64` bounds the streamed model entry at 16 GiB, else at 4 GiB - 1.
bool store_3mf(const char *path, Model *model, const DynamicPrintConfig *config, bool fullpath_sources,
               const ThumbnailData *thumbnail = nullptr, bool zip64 = true, std::vector<std::string> *errors = nullptr);

// Tells a 3MF of the ancestor product (read by load_3mf) from a project:
// no model-part relationships entry and an "Application" metadata naming
// the product. Any failure answers false.
class TarnoFileParser
{
public:
    bool check_3mf_from_tarno(const std::string &path);

private:
    bool m_result = false;
    bool m_armed = false;
    friend class TarnoScan;
};

} // namespace Kerfa
