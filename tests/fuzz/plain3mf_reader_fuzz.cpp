// libFuzzer target: the plain 3MF reader and the ancestor detection. An input
// starting with the ZIP signature is the archive itself; any other input is
// the model entry, followed after two NUL bytes by the model configuration
// entry, packed into an archive here. The reader refuses the file (a false
// result, or a newer version or a bad setting as an exception) or gives
// volumes whose meshes index existing, finite vertices.
#include "FuzzInputFile.hpp"
#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/format/3mf.hpp"
#include "core/model/Model.hpp"
#include "core/utils/ZipArchive.hpp"
#include "support/Validity.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static KerfaFuzz::InputFile file("input.3mf");
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::string path;
    if (input.compare(0, 2, "PK") == 0) {
        path = file.write(data, size);
    } else {
        const size_t split = input.find(std::string("\0\0", 2));
        path = file.write(nullptr, 0);
        Kerfa::ZipArchive zip;
        if (!zip.open_writer_file(path) || !zip.add_mem("3D/3dmodel.model", input.substr(0, split), 0) ||
            (split != std::string::npos &&
             !zip.add_mem("Metadata/Kerfa_TE_model.config", input.substr(split + 2), 0)) ||
            !zip.finalize())
            std::abort();
    }

    Kerfa::TarnoFileParser().check_3mf_from_tarno(path);

    Kerfa::Model model;
    Kerfa::DynamicPrintConfig config;
    Kerfa::ConfigSubstitutionContext ctx{ Kerfa::ForwardCompatibilitySubstitutionRule::Enable };
    bool ok = false;
    try {
        ok = Kerfa::load_3mf(path.c_str(), config, ctx, &model, true);
    } catch (const Kerfa::FileIOError &) {
        return 0;
    } catch (const Kerfa::ConfigurationError &) {
        return 0;
    }
    if (!ok)
        return 0;
    for (const auto &object : model.objects)
        for (const auto &volume : object->volumes) {
            const std::string fault = KerfaTest::mesh_fault(volume->mesh().its);
            if (!fault.empty()) {
                std::fprintf(stderr, "plain3mf: %s\n", fault.c_str());
                __builtin_trap();
            }
        }
    return 0;
}
