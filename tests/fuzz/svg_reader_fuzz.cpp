// libFuzzer target: any byte string must either parse or raise our error.
#include "core/Exception.hpp"
#include "core/format/svg/SvgReader.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        Kerfa::read_svg(std::string_view(reinterpret_cast<const char *>(data), size), "mm", 96.f);
    } catch (const Kerfa::Exception &) {
    }
    return 0;
}
