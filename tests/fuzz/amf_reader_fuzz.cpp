// libFuzzer target: any byte string read as an AMF file (plain, or zipped
// when it starts with the ZIP signature) is refused or gives volumes whose
// meshes index existing, finite vertices.
#include "FuzzInputFile.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/format/AMF.hpp"
#include "core/model/Model.hpp"
#include "support/Validity.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static KerfaFuzz::InputFile file("input.amf");
    Kerfa::Model model;
    Kerfa::DynamicPrintConfig config;
    Kerfa::ConfigSubstitutionContext ctx{ Kerfa::ForwardCompatibilitySubstitutionRule::Enable };
    bool inches = false;
    std::string message;
    if (!Kerfa::load_amf(file.write(data, size).c_str(), &config, &ctx, &model, &inches, &message))
        return 0;
    for (const auto &object : model.objects)
        for (const auto &volume : object->volumes) {
            const std::string fault = KerfaTest::mesh_fault(volume->mesh().its);
            if (!fault.empty()) {
                std::fprintf(stderr, "amf: %s\n", fault.c_str());
                __builtin_trap();
            }
        }
    return 0;
}
