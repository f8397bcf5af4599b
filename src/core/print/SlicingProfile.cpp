// Building, smoothing, editing and checking layer height profiles.

#include "core/config/Config.hpp"
#include "core/model/ModelConfig.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Slicing.hpp"
#include "core/print/SlicingAdaptive.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

constexpr double EPS = 0.0001;

double range_layer_height(const ModelConfig &config, double fallback)
{
    const auto *opt = config.option<ConfigOptionFloat>("layer_height");
    return opt != nullptr ? opt->value : fallback;
}

// Extends a run of equal heights instead of growing the profile.
void append_point(std::vector<double> &profile, double z, double h)
{
    const size_t n = profile.size();
    if (n >= 2 && std::abs(profile[n - 1] - h) < EPS) {
        if (std::abs(profile[n - 2] - z) < EPS)
            return;
        if (n >= 4 && std::abs(profile[n - 3] - h) < EPS) {
            profile[n - 2] = z;
            return;
        }
    }
    profile.push_back(z);
    profile.push_back(h);
}

// The object's own bottom band that editing and smoothing leave alone.
bool has_fixed_band(const SlicingParameters &params)
{
    return !(params.has_raft() && !params.object_first_layer_bridging);
}

// Height at z; at a step exactly at z the later point counts.
double profile_height_at(const std::vector<double> &profile, double z, double empty_height)
{
    if (profile.empty())
        return empty_height;
    const size_t n   = profile.size() / 2;
    size_t       idx = 0;
    while (idx < n && profile[2 * idx] <= z)
        ++idx;
    if (idx == 0)
        return profile[1];
    if (idx == n)
        return profile[2 * n - 1];
    const double z0 = profile[2 * idx - 2], h0 = profile[2 * idx - 1];
    const double z1 = profile[2 * idx], h1 = profile[2 * idx + 1];
    return h0 + (h1 - h0) * (z - z0) / (z1 - z0);
}

} // namespace

std::vector<double> layer_height_profile_from_ranges(const SlicingParameters &params,
                                                     const t_layer_config_ranges &ranges)
{
    struct Triple
    {
        double low, high, height;
    };
    // The profile lives in uncompensated heights, so ranges are cut there too.
    const double top = params.object_print_z_uncompensated_height();
    std::vector<Triple> triples;
    if (params.first_object_layer_height_fixed())
        triples.push_back({ 0., params.object_first_layer_height, params.object_first_layer_height });
    for (const auto &[range, config] : ranges) {
        const double high = std::min(range.second, top);
        double       low  = range.first;
        if (!triples.empty())
            low = std::max(low, triples.back().high);
        if (low + EPS < high)
            triples.push_back({ low, high, range_layer_height(config, params.layer_height) });
    }

    std::vector<double> profile;
    for (const Triple &t : triples) {
        const double last = profile.empty() ? 0. : profile[profile.size() - 2];
        if (t.low > last + EPS) {
            append_point(profile, last, params.layer_height);
            append_point(profile, t.low, params.layer_height);
        }
        append_point(profile, t.low, t.height);
        append_point(profile, t.high, t.height);
    }
    const double last = profile.empty() ? 0. : profile[profile.size() - 2];
    if (last < top) {
        append_point(profile, last, params.layer_height);
        append_point(profile, top, params.layer_height);
    }
    return profile;
}

std::vector<double> layer_height_profile_adaptive(const SlicingParameters &params, const ModelObject &object,
                                                  float quality_factor)
{
    SlicingAdaptive adaptive;
    adaptive.set_slicing_parameters(params);
    adaptive.prepare(object);

    const double top = params.object_print_z_uncompensated_height();
    std::vector<double> profile { 0., params.object_first_layer_height };
    if (params.first_object_layer_height_fixed()) {
        profile.push_back(params.object_first_layer_height);
        profile.push_back(params.object_first_layer_height);
    }
    double print_z = params.object_first_layer_height;
    size_t cursor  = 0;
    while (print_z + EPS < top) {
        double h = std::min(adaptive.next_layer_height(float(print_z), quality_factor, cursor),
                            float(params.max_layer_height));
        // Neighbouring layers differ by at most this much.
        constexpr double max_step = 0.04;
        const double     last_h   = profile.back();
        if (h > last_h + max_step)
            h = last_h + max_step;
        else if (h < last_h - max_step)
            h = last_h - max_step;
        for (const auto &[range, config] : object.layer_config_ranges)
            if (range.first <= print_z && print_z <= range.second) {
                h = range_layer_height(config, params.layer_height);
                break;
            }
        profile.push_back(print_z);
        profile.push_back(h);
        print_z += h;
    }
    const double rest = top - profile[profile.size() - 2];
    if (rest > 0.) {
        profile.push_back(top);
        profile.push_back(std::clamp(rest, params.min_layer_height, params.max_layer_height));
    }
    return profile;
}

std::vector<double> smooth_height_profile(const std::vector<double> &profile, const SlicingParameters &params,
                                          const HeightProfileSmoothingParams &smoothing)
{
    const size_t skip = has_fixed_band(params) ? 2 : 0;
    const size_t n    = profile.size() / 2;
    if (n <= skip || 2 * (n - skip) <= 5)
        return profile;

    const unsigned int  r     = std::max(smoothing.radius, 1u);
    const double        sigma = 0.3 * (double(r) - 1.) + 0.8;
    std::vector<double> kernel(2 * r + 1);
    for (size_t k = 0; k < kernel.size(); ++k) {
        const double x = double(k) - double(r);
        kernel[k]      = std::exp(-x * x / (2. * sigma * sigma)) / std::sqrt(2. * sigma * sigma * M_PI);
    }
    const double span  = params.max_layer_height - params.min_layer_height;
    const double scale = span != 0. ? 1. / span : 1.;

    std::vector<double> result = profile;
    for (int pass = 0; pass < 6; ++pass) {
        const std::vector<double> prev = result;
        for (size_t j = skip; j < n; ++j) {
            const double zj = prev[2 * j], hj = prev[2 * j + 1];
            const size_t k0 = std::max(skip, j >= r ? j - r : size_t(0));
            const size_t k1 = std::min(n - 1, j + r);
            double       weight_sum = 0., height_sum = 0.;
            for (size_t k = k0; k <= k1; ++k) {
                const double zk = prev[2 * k], hk = prev[2 * k + 1];
                if (params.layer_height * std::abs(zj - zk) > params.layer_height * double(r))
                    continue;
                // Thin layers pull harder; layers at the maximum not at all.
                const double w = kernel[r + k - j] * std::sqrt(scale * std::abs(params.max_layer_height - hk));
                weight_sum += w;
                height_sum += w * hk;
            }
            double h = weight_sum > 0. ? height_sum / weight_sum : hj;
            h        = std::clamp(h, params.min_layer_height, params.max_layer_height);
            if (smoothing.keep_min)
                h = std::min(hj, h);
            result[2 * j + 1] = h;
        }
    }
    return result;
}

void adjust_layer_height_profile(const ModelObject &object, const SlicingParameters &params,
                                 std::vector<double> &profile, double z, double delta, double band_width,
                                 LayerHeightEditActionType action)
{
    const double lower = has_fixed_band(params) ? params.object_first_layer_height : 0.;
    const double upper = params.object_print_z_uncompensated_height();
    if (z < lower || z > upper)
        return;

    const double current = profile_height_at(profile, z, params.layer_height);
    for (const auto &range : object.layer_config_ranges)
        if (range.first.first - current <= z && z <= range.first.second + current)
            return;

    if (action == LayerHeightEditActionType::TowardBaseHeight || action == LayerHeightEditActionType::SmoothHeights) {
        delta = std::min(std::abs(delta), std::abs(params.layer_height - current));
        if (delta < EPS)
            return;
    } else if (action == LayerHeightEditActionType::RaiseHeight || action == LayerHeightEditActionType::LowerHeight) {
        if (action == LayerHeightEditActionType::LowerHeight)
            delta = -delta;
        if ((delta > 0. && current >= params.max_layer_height - EPS) ||
            (delta <= 0. && current <= params.min_layer_height + EPS))
            return;
        delta = delta > 0. ? std::min(delta, params.max_layer_height - current)
                           : std::max(delta, params.min_layer_height - current);
    }

    const size_t n = profile.size() / 2;
    // Height at s inside the band; at a step exactly at s the earlier point.
    auto old_height_at = [&profile, n](double s) {
        size_t idx = 0;
        while (idx < n && profile[2 * idx] < s)
            ++idx;
        if (idx == 0)
            return profile[1];
        if (idx == n)
            return profile[2 * n - 1];
        const double z0 = profile[2 * idx - 2], h0 = profile[2 * idx - 1];
        const double z1 = profile[2 * idx], h1 = profile[2 * idx + 1];
        return z1 > z0 ? h0 + (h1 - h0) * (s - z0) / (z1 - z0) : h0;
    };

    const double half = band_width / 2.;
    const double s0   = std::max(lower, z - half);
    std::vector<double> out;
    size_t idx = 0;
    for (; idx < n && profile[2 * idx] < s0; ++idx) {
        out.push_back(profile[2 * idx]);
        out.push_back(profile[2 * idx + 1]);
    }
    const size_t band_begin = out.size() / 2;
    bool         reached_top = false;
    double       s           = s0;
    while (s < z + half) {
        double h = profile.empty() ? params.layer_height : old_height_at(s);
        const double w = std::abs(s - z) < half ? 0.5 + 0.5 * std::cos(2. * M_PI * (s - z) / band_width) : 0.;
        switch (action) {
        case LayerHeightEditActionType::RaiseHeight:
        case LayerHeightEditActionType::LowerHeight: h += w * delta; break;
        case LayerHeightEditActionType::TowardBaseHeight: {
            const double e = h - params.layer_height;
            if (std::abs(e) <= w * delta)
                h = params.layer_height;
            else
                h -= e > 0. ? w * delta : -w * delta;
            break;
        }
        default: break;
        }
        h = std::clamp(h, params.min_layer_height, params.max_layer_height);
        if (s == upper) {
            if (!out.empty() && out[out.size() - 2] + EPS > s)
                out.resize(out.size() - 2);
            out.push_back(s);
            out.push_back(h);
            reached_top = true;
            break;
        }
        if (out.empty() || s > out[out.size() - 2] + EPS) {
            out.push_back(s);
            out.push_back(h);
        }
        s = std::min(s + 0.1, upper);
        while (idx < n && profile[2 * idx] < s)
            ++idx;
    }
    const size_t band_end = out.size() / 2;
    if (!reached_top) {
        if (idx < n)
            out.insert(out.end(), profile.begin() + std::ptrdiff_t(2 * idx), profile.end());
        else if (n > 0 && (out.empty() || out[out.size() - 2] + 0.00005 < upper)) {
            out.push_back(profile[2 * n - 2]);
            out.push_back(profile[2 * n - 1]);
        }
    }

    if (action == LayerHeightEditActionType::SmoothHeights) {
        const size_t m    = out.size() / 2;
        size_t       last = band_end;
        // The profile's last point stays out of the smoothing.
        if (last == m)
            --last;
        for (int pass = 0; pass < 6; ++pass) {
            const std::vector<double> prev = out;
            for (size_t k = band_begin; k < last && k + 1 < m; ++k) {
                const double zk = prev[2 * k];
                const double w  = std::abs(zk - z) < half ? 0.25 + 0.25 * std::cos(2. * M_PI * (zk - z) / band_width) : 0.;
                const double hk = prev[2 * k + 1];
                const double neighbours = k == 0 ? prev[3] : (prev[2 * k - 1] + prev[2 * k + 3]) / 2.;
                out[2 * k + 1] = (1. - w) * hk + w * neighbours;
            }
        }
    }
    profile = std::move(out);
}

bool check_object_layers_fixed(const SlicingParameters &params, const std::vector<double> &profile)
{
    const size_t n = profile.size() / 2;
    if (profile.size() % 2 != 0 || !(n == 2 || (n == 4 && profile[2] == profile[4])))
        return false;
    if (std::abs(profile[1] - profile[3]) >= EPS)
        return false;
    if (n == 4 && std::abs(profile[5] - profile[7]) >= EPS)
        return false;
    if (profile[2] < params.object_first_layer_height / 2. + EPS ||
        std::abs(profile[1] - params.object_first_layer_height) >= EPS)
        return false;
    const double c = params.object_first_layer_height + params.layer_height / 2.;
    if (profile[2 * n - 2] < c)
        return true;
    if (profile[2 * n - 4] + EPS > c)
        return false;
    return std::abs(profile[2 * n - 1] - params.layer_height) < EPS;
}

} // namespace Kerfa
