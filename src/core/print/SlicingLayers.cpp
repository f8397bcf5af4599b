// Turning a layer height profile into object layers and into the layer
// editor's texture.

#include "core/print/Slicing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace Kerfa {

namespace {

constexpr double EPS = 0.0001;

} // namespace

std::vector<double> generate_object_layers(const SlicingParameters &params, const std::vector<double> &profile,
                                           bool is_precise_z_height)
{
    const double height = params.object_print_z_height();
    const double shrink = params.shrinkage_compensation_z;
    const size_t n      = profile.size() / 2;

    std::vector<double> layers;
    double print_z = 0.;
    if (params.first_object_layer_height_fixed()) {
        layers.push_back(0.);
        layers.push_back(params.object_first_layer_height);
        print_z = params.object_first_layer_height;
    }
    size_t idx = 0; // first profile point above the last query; only moves up
    while (print_z + params.min_layer_height / 2. < height) {
        const double z = print_z + params.min_layer_height / 2.;
        double       h = params.min_layer_height;
        if (n > 0) {
            while (idx < n && profile[2 * idx] * shrink <= z)
                ++idx;
            if (idx == 0)
                h = profile[1];
            else if (idx == n)
                h = profile[2 * n - 1];
            else {
                const double z0 = profile[2 * idx - 2] * shrink, h0 = profile[2 * idx - 1];
                const double z1 = profile[2 * idx] * shrink, h1 = profile[2 * idx + 1];
                h = h0 + (h1 - h0) * (z - z0) / (z1 - z0);
            }
        }
        // A layer whose middle is above the top is not printed.
        if (print_z + h / 2. >= height || h <= 0.)
            break;
        layers.push_back(print_z);
        layers.push_back(print_z + h);
        print_z += h;
    }
    if (is_precise_z_height)
        adjust_layer_series_to_align_object_height(params, layers);
    return layers;
}

bool adjust_layer_series_to_align_object_height(const SlicingParameters &params, std::vector<double> &layers)
{
    const double height = params.object_print_z_height();
    if (layers.empty())
        return false;
    if (std::abs(layers.back() - height) < EPS)
        return true;
    const size_t count = layers.size() / 2;
    if (count < 6)
        return false;

    constexpr size_t adjusted = 5;
    const size_t     first    = count - adjusted;
    std::array<double, adjusted> thickness;
    std::array<bool, adjusted>   adjustable;
    for (size_t i = 0; i < adjusted; ++i) {
        thickness[i]  = layers[2 * (first + i) + 1] - layers[2 * (first + i)];
        adjustable[i] = true;
    }
    const bool grow  = layers.back() < height;
    const double limit = grow ? params.max_layer_height : params.min_layer_height;
    double error = std::abs(layers.back() - height);
    while (error > 0.) {
        const size_t n = size_t(std::count(adjustable.begin(), adjustable.end(), true));
        if (n == 0)
            return false;
        const double share  = error / double(n);
        double       passed = 0.;
        for (size_t i = 0; i < adjusted; ++i) {
            if (!adjustable[i])
                continue;
            if (std::abs(thickness[i] - limit) < EPS) {
                passed += share;
                adjustable[i] = false;
                continue;
            }
            const double wanted = grow ? thickness[i] + share : thickness[i] - share;
            if (grow ? wanted > limit : wanted < limit) {
                passed += std::abs(wanted - limit);
                thickness[i]  = limit;
                adjustable[i] = false;
            } else
                thickness[i] = wanted;
        }
        error = passed;
        if (std::abs(error) < EPS)
            break;
    }
    double bottom = layers[2 * first];
    for (size_t i = 0; i < adjusted; ++i) {
        layers[2 * (first + i)]     = bottom;
        layers[2 * (first + i) + 1] = bottom + thickness[i];
        bottom += thickness[i];
    }
    return true;
}

int generate_layer_height_texture(const SlicingParameters &params, const std::vector<double> &layers, void *data,
                                  int rows, int cols, bool level_of_detail_2nd_level)
{
    static constexpr std::array<std::array<int, 3>, 8> palette { { { 26, 152, 80 },
                                                                   { 102, 189, 99 },
                                                                   { 166, 217, 106 },
                                                                   { 217, 241, 235 },
                                                                   { 254, 230, 235 },
                                                                   { 253, 174, 97 },
                                                                   { 244, 109, 67 },
                                                                   { 215, 48, 39 } } };
    const double height = params.object_print_z_height();
    if (rows < 2 || cols < 4 || height <= 0. || params.min_layer_height <= 0.)
        return 0;
    const int cells = int(std::min<double>(std::ceil(16. * height / params.min_layer_height), double(rows) * (cols - 1)));

    double span = 2. * std::max(params.max_layer_height - params.layer_height,
                                params.layer_height - params.min_layer_height);
    if (span == 0.)
        span = params.layer_height;

    auto *pixels = static_cast<uint8_t *>(data);
    auto put = [](uint8_t *level, int pixel, const std::array<double, 3> &rgb, double intensity) {
        uint8_t *p = level + 4 * size_t(pixel);
        for (int c = 0; c < 3; ++c)
            p[c] = uint8_t(std::clamp(std::floor(rgb[size_t(c)] * intensity + 0.5), 0., 255.));
        p[3] = 255;
    };
    // Each row holds cols - 1 cells; its last pixel repeats the next row's first.
    auto paint_cell = [&put](uint8_t *level, int c, int per_row, const std::array<double, 3> &rgb, double intensity) {
        const int pixel = c + c / per_row;
        put(level, pixel, rgb, intensity);
        if (c != 0 && c % per_row == 0)
            put(level, pixel - 1, rgb, intensity);
    };

    // The second level holds (rows / 2) x (cols / 2 - 1) cells at most.
    const int cells2 = level_of_detail_2nd_level ? std::min(cells / 2, (rows / 2) * (cols / 2 - 1)) : 0;
    uint8_t  *level2 = pixels + size_t(rows) * size_t(cols) * 4;

    for (size_t i = 0; i + 1 < layers.size(); i += 2) {
        const double bottom = layers[i], top = layers[i + 1];
        const double thickness = top - bottom;
        if (thickness <= 0.)
            continue;
        const double pos = ((thickness - params.layer_height) + span / 2.) * 7. / span;
        const int    ci  = std::clamp(int(std::floor(pos)), 0, 7);
        const int    cj  = std::min(ci + 1, 7);
        const double f   = pos - double(ci);
        std::array<double, 3> rgb;
        for (size_t c = 0; c < 3; ++c)
            rgb[c] = (1. - f) * palette[size_t(ci)][c] + f * palette[size_t(cj)][c];

        const double scale = double(cells - 1) / height;
        const int    c0    = std::clamp(int(std::ceil(bottom * scale)), 0, cells - 1);
        const int    c1    = std::clamp(int(std::floor(std::min(top, height) * scale)), 0, cells - 1);
        for (int c = c0; c <= c1; ++c) {
            const double zc = cells > 1 ? double(c) * height / double(cells - 1) : 0.;
            // Brightest at the layer's middle.
            const double intensity = std::cos(((bottom + top) / 2. - zc) * 0.7 * M_PI / thickness);
            paint_cell(pixels, c, cols - 1, rgb, intensity);
        }
        if (cells2 > 0) {
            const double scale2 = double(cells2 - 1) / height;
            const int    d0     = std::clamp(int(std::ceil(bottom * scale2)), 0, cells2 - 1);
            const int    d1     = std::clamp(int(std::floor(std::min(top, height) * scale2)), 0, cells2 - 1);
            for (int c = d0; c <= d1; ++c)
                paint_cell(level2, c, cols / 2 - 1, rgb, 1.);
        }
    }
    return cells;
}

} // namespace Kerfa
