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

    // Sizes the buffer for w x h pixels, all opaque white, so producers that
    // write only some channels get a sound rest. A zero side, or the present
    // size, changes nothing (a drawn image of the same size is kept).
    void set(unsigned int w, unsigned int h)
    {
        if (w == 0 || h == 0 || (w == width && h == height))
            return;
        width = w;
        height = h;
        pixels.assign(size_t(w) * size_t(h) * 4, 255);
    }
    void reset()
    {
        width = 0;
        height = 0;
        pixels.clear();
    }
    bool is_valid() const { return width != 0 && height != 0 && pixels.size() == size_t(width) * size_t(height) * 4; }
};

} // namespace Kerfa
