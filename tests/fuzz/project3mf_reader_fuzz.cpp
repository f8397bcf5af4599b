// libFuzzer target: the project reader. An input starting with the ZIP
// signature is the archive itself; any other input is the main model entry,
// followed after two NUL bytes by the model settings entry and after two more
// by one object entry, packed here with the relationships that name them.
// The reader refuses the file (a false result) or gives volumes whose meshes
// index existing, finite vertices; it never writes outside its folder.
#include "FuzzInputFile.hpp"
#include "core/Exception.hpp"
#include "core/config/Preset.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/format/vds_3mf.hpp"
#include "core/model/Model.hpp"
#include "core/utils/ZipArchive.hpp"
#include "support/Validity.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char *const root_rels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel-1\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>";
const char *const model_rels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Target=\"/3D/Objects/a_1.model\" Id=\"rel-1\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>";

std::string piece(const std::string &input, size_t &pos)
{
    if (pos == std::string::npos)
        return {};
    const size_t split = input.find(std::string("\0\0", 2), pos);
    std::string out = input.substr(pos, split == std::string::npos ? std::string::npos : split - pos);
    pos = split == std::string::npos ? std::string::npos : split + 2;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static KerfaFuzz::InputFile file("input.3mf");
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::string path;
    if (input.compare(0, 2, "PK") == 0) {
        path = file.write(data, size);
    } else {
        size_t pos = 0;
        const std::string model = piece(input, pos);
        const std::string settings = piece(input, pos);
        const std::string object = piece(input, pos);
        path = file.write(nullptr, 0);
        Kerfa::ZipArchive zip;
        bool ok = zip.open_writer_file(path) && zip.add_mem("_rels/.rels", std::string(root_rels), 0) &&
                  zip.add_mem("3D/3dmodel.model", model, 0);
        if (ok && !settings.empty())
            ok = zip.add_mem("Metadata/model_settings.config", settings, 0);
        if (ok && !object.empty())
            ok = zip.add_mem("3D/_rels/3dmodel.model.rels", std::string(model_rels), 0) &&
                 zip.add_mem("3D/Objects/a_1.model", object, 0);
        if (!ok || !zip.finalize())
            std::abort();
    }

    Kerfa::Model model;
    Kerfa::DynamicPrintConfig config;
    Kerfa::ConfigSubstitutionContext ctx{ Kerfa::ForwardCompatibilitySubstitutionRule::Enable };
    Kerfa::PlateDataPtrs plates;
    std::vector<Kerfa::Preset *> presets;
    bool ours = false;
    Kerfa::Semver version;
    bool ok = false;
    try {
        ok = Kerfa::load_vds_3mf(path.c_str(), &config, &ctx, &model, &plates, &presets, &ours, &version, {},
                                 Kerfa::LoadStrategy::LoadModel | Kerfa::LoadStrategy::LoadConfig);
    } catch (const Kerfa::ConfigurationError &) {
        Kerfa::release_PlateData_list(plates);
        for (Kerfa::Preset *p : presets)
            delete p;
        return 0;
    }
    Kerfa::release_PlateData_list(plates);
    for (Kerfa::Preset *p : presets)
        delete p;
    if (!ok)
        return 0;
    for (const auto &object : model.objects)
        for (const auto &volume : object->volumes) {
            const std::string fault = KerfaTest::mesh_fault(volume->mesh().its);
            if (!fault.empty()) {
                std::fprintf(stderr, "project3mf: %s\n", fault.c_str());
                __builtin_trap();
            }
        }
    return 0;
}
