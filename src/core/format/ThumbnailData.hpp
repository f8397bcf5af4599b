#pragma once
// A rendered preview image: RGBA, one byte per channel, rows one after
// another with the bottom row of the image first (as a GL frame buffer reads).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kerfa {

struct ThumbnailData
{
    unsigned int width = 0;
    unsigned int height = 0;
    std::vector<unsigned char> pixels;

    // Sizes the buffer for w x h pixels, all zero.
    void set(unsigned int w, unsigned int h)
    {
        width = w;
        height = h;
        pixels.assign(size_t(w) * size_t(h) * 4, 0);
    }
    void reset() { set(0, 0); }
    bool is_valid() const { return width != 0 && height != 0 && pixels.size() == size_t(width) * size_t(height) * 4; }
};

} // namespace Kerfa
