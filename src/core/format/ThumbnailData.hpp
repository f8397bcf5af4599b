#pragma once
// A rendered preview image: RGBA, one byte per channel, rows one after
// another with the bottom row of the image first (as a GL frame buffer reads).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry/primitives/Point.hpp"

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

// One thumbnail request: the images to render and how to draw them (the
// renderer that answers gives the flags their meaning).
struct ThumbnailsParams
{
    // Width and height in pixels, one image each.
    std::vector<Vec2d> sizes;
    bool printable_only = false;
    bool parts_only = false;
    bool show_bed = false;
    bool transparent_background = false;
    bool mirror = false;
    bool topfront_view = false;
    bool global_render = false;
    int plate_id = -1;
};

// The image of one unit of a copy or mirror print mode.
struct UnitThumbnailData
{
    int number = 0;
    std::string name;
    ThumbnailData data;
};

} // namespace Kerfa
