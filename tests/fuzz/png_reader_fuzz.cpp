// libFuzzer target: both decoders return false or a buffer of the size they report.
#include "core/utils/PNG.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Kerfa::png::ReadBuf buf{data, size};
    Kerfa::png::ImageGreyscale grey;
    if (Kerfa::png::decode_png(buf, grey) && grey.buf.size() != grey.rows * grey.cols)
        __builtin_trap();
    Kerfa::png::ImageColorscale colour;
    if (Kerfa::png::decode_colored_png(buf, colour) && colour.buf.size() < colour.rows * colour.cols * size_t(colour.bytes_per_pixel))
        __builtin_trap();
    return 0;
}
