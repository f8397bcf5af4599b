#include "core/mesh/MeshPrimitives.hpp"

#include <cmath>
#include <cstdint>

namespace Kerfa {

namespace {

constexpr double PI = 3.14159265358979323846;

// Largest segment count we build from an angular step: a step so small that it
// asks for more would only exhaust memory (or overflow the count).
constexpr double MAX_SEGMENTS = 1e8;

using Face = stl_triangle_vertex_indices;

inline Face face(size_t a, size_t b, size_t c) { return Face(int(a), int(b), int(c)); }

// Cylinder and frustum share everything but the top radius.
indexed_triangle_set make_tube_like(double r, double h, double fa, float top_radius)
{
    indexed_triangle_set its;
    const double quotient = std::ceil(2. * PI / fa);
    uint64_t n = 0;
    if (quotient > 0.) {
        if (!(quotient <= MAX_SEGMENTS))
            return its;
        n = uint64_t(quotient);
    }
    const double step = 2. * PI / double(n);
    its.vertices.reserve(2 * n + 2);
    its.indices.reserve(4 * n);

    const float rf = float(r);
    const float hf = float(h);
    auto &v = its.vertices;
    auto &f = its.indices;
    v.emplace_back(0.f, 0.f, 0.f);
    v.emplace_back(0.f, 0.f, hf);
    // The first rim point is exactly (0, r); the others are (0, r) turned
    // counter-clockwise about z.
    v.emplace_back(0.f, rf, 0.f);
    v.emplace_back(0.f, top_radius, hf);
    for (uint64_t j = 1; j < n; ++j) {
        const float theta = float(double(j) * step);
        const float s = std::sin(theta);
        const float c = std::cos(theta);
        v.emplace_back(-rf * s, rf * c, 0.f);
        v.emplace_back(-top_radius * s, top_radius * c, hf);
        const size_t b = 2 + 2 * j, t = 3 + 2 * j;
        const size_t bp = b - 2, tp = t - 2;
        f.push_back(face(0, b, bp));
        f.push_back(face(t, 1, tp));
        f.push_back(face(t, tp, bp));
        f.push_back(face(t, bp, b));
    }
    const size_t last = n > 0 ? n - 1 : 0;
    const size_t b0 = 2, t0 = 3, bl = 2 + 2 * last, tl = 3 + 2 * last;
    f.push_back(face(0, b0, bl));
    f.push_back(face(t0, 1, tl));
    f.push_back(face(tl, b0, t0));
    f.push_back(face(tl, bl, b0));
    return its;
}

} // namespace

indexed_triangle_set its_make_cube(double xd, double yd, double zd)
{
    const float x = float(xd), y = float(yd), z = float(zd);
    indexed_triangle_set its;
    its.vertices = { { x, y, 0.f }, { x, 0.f, 0.f }, { 0.f, 0.f, 0.f }, { 0.f, y, 0.f },
                     { x, y, z },   { 0.f, y, z },   { 0.f, 0.f, z },   { x, 0.f, z } };
    its.indices = { { 0, 1, 2 }, { 0, 2, 3 }, { 4, 5, 6 }, { 4, 6, 7 }, { 0, 4, 7 }, { 0, 7, 1 },
                    { 1, 7, 6 }, { 1, 6, 2 }, { 2, 6, 5 }, { 2, 5, 3 }, { 4, 0, 3 }, { 4, 3, 5 } };
    return its;
}

indexed_triangle_set its_make_prism(float width, float length, float height)
{
    const float x = width / 2.f, y = length / 2.f;
    indexed_triangle_set its;
    its.vertices = { { -x, -y, 0.f }, { x, -y, 0.f }, { 0.f, -y, height },
                     { -x, y, 0.f },  { x, y, 0.f },  { 0.f, y, height } };
    its.indices = { { 0, 1, 2 }, { 4, 3, 5 }, { 1, 4, 2 }, { 2, 4, 5 },
                    { 0, 2, 5 }, { 0, 5, 3 }, { 3, 4, 1 }, { 3, 1, 0 } };
    return its;
}

indexed_triangle_set its_make_cylinder(double r, double h, double fa)
{
    return make_tube_like(r, h, fa, float(r));
}

indexed_triangle_set its_make_frustum(double r, double h, double fa)
{
    return make_tube_like(r, h, fa, float(r) / 2.f);
}

indexed_triangle_set its_make_cone(double r, double h, double fa)
{
    indexed_triangle_set its;
    // A non-positive step would never reach a full turn.
    if (!(fa > 0.) || !(2. * PI / fa <= MAX_SEGMENTS))
        return its;
    auto &v = its.vertices;
    auto &f = its.indices;
    v.reserve(2 * size_t(std::floor(2. * PI / fa)) + 3);
    v.emplace_back(0.f, 0.f, 0.f);
    v.emplace_back(0.f, 0.f, float(h));
    // The angle is accumulated, so the last gap may be shorter than the step.
    for (double angle = 0.; angle < 2. * PI; angle += fa) {
        v.emplace_back(float(r * std::cos(angle)), float(r * std::sin(angle)), 0.f);
        const size_t j = v.size() - 1;
        if (angle > 0.) {
            f.push_back(face(0, j, j - 1));
            f.push_back(face(1, j - 1, j));
        }
    }
    const size_t last = v.size() - 1;
    f.push_back(face(0, 2, last));
    f.push_back(face(1, last, 2));
    return its;
}

indexed_triangle_set its_make_pyramid(float base, float height)
{
    const float a = base / 2.f;
    indexed_triangle_set its;
    its.vertices = { { -a, -a, 0.f }, { a, -a, 0.f }, { a, a, 0.f }, { -a, a, 0.f }, { 0.f, 0.f, height } };
    its.indices = { { 0, 2, 1 }, { 0, 3, 2 }, { 0, 1, 4 }, { 1, 2, 4 }, { 2, 3, 4 }, { 3, 0, 4 } };
    return its;
}

indexed_triangle_set its_make_sphere(double radius, double fa)
{
    indexed_triangle_set its;
    if (!(fa > 0.) || !(2. * PI / fa <= MAX_SEGMENTS))
        return its;
    const int sectors = int(std::ceil(2. * PI / fa));
    const int stacks = int(std::ceil(PI / fa));
    const float stack_step = float(PI / stacks);
    const float sector_step = float(2. * PI / sectors);

    auto &v = its.vertices;
    auto &f = its.indices;
    v.reserve(size_t(stacks - 1) * size_t(sectors) + 2);
    f.reserve(2 * size_t(stacks - 1) * size_t(sectors));

    for (int i = 0; i <= stacks; ++i) {
        const double phi = PI / 2. - double(stack_step * float(i));
        const double xy = radius * std::cos(phi);
        const double z = radius * std::sin(phi);
        if (i == 0 || i == stacks) {
            v.emplace_back(float(xy), 0.f, float(z));
        } else {
            for (int j = 0; j < sectors; ++j) {
                const double theta = double(sector_step * float(j));
                v.emplace_back(float(xy * std::cos(theta)), float(xy * std::sin(theta)), float(z));
            }
        }
    }

    const size_t south = v.size() - 1;
    auto ring_start = [&](int i) -> size_t {
        if (i == 0)
            return 0;
        if (i == stacks)
            return south;
        return 1 + size_t(i - 1) * size_t(sectors);
    };
    auto is_pole = [&](int i) { return i == 0 || i == stacks; };
    for (int i = 0; i < stacks; ++i) {
        const size_t s1 = ring_start(i), s2 = ring_start(i + 1);
        size_t k1 = s1, k2 = s2;
        for (int j = 0; j < sectors; ++j) {
            const bool wrap = j + 1 == sectors;
            const size_t k1n = is_pole(i) ? k1 : (wrap ? s1 : k1 + 1);
            const size_t k2n = is_pole(i + 1) ? k2 : (wrap ? s2 : k2 + 1);
            if (i != 0)
                f.push_back(face(k1, k2, k1n));
            if (i != stacks - 1)
                f.push_back(face(k1n, k2, k2n));
            k1 = k1n;
            k2 = k2n;
        }
    }
    return its;
}

indexed_triangle_set its_make_frustum_dowel(double r, double h, int sectors)
{
    indexed_triangle_set its;
    const int n = sectors > 0 ? sectors : 0;
    auto &v = its.vertices;
    auto &f = its.indices;
    v.reserve(size_t(n) + 2);
    f.reserve(size_t(n));
    const float stack_step = float(-PI / 2.);
    const float sector_step = float(2. * PI / n);
    for (int i = 0; i <= 2; ++i) {
        const double phi = PI / 2. + double(float(i) * stack_step);
        if (i != 1) {
            v.emplace_back(float(r * std::cos(phi)), 0.f, float(h * std::sin(phi)));
        } else {
            const double ring_r = r * std::cos(phi);
            const float z = float(r * std::sin(phi));
            for (int j = 0; j < n; ++j) {
                const double theta = double(sector_step * float(j)) + PI / 4.;
                v.emplace_back(float(ring_r * std::cos(theta)), float(ring_r * std::sin(theta)), z);
            }
        }
    }
    const size_t bottom = size_t(n) + 1;
    for (int k = 1; k <= n; ++k)
        f.push_back(face(0, size_t(k), size_t(k == n ? 1 : k + 1)));
    for (int k = 1; k <= n; ++k)
        f.push_back(face(size_t(k), bottom, size_t(k == n ? 1 : k + 1)));
    return its;
}

indexed_triangle_set its_make_snap(double rd, double hd, float space_proportion, float bulge_proportion)
{
    const float r = float(rd), h = float(hd);
    const float gap = r * space_proportion;
    const float alpha = std::acos(gap / r);
    const float alpha_top = std::acos(gap / (r / 2.f));
    const float k = (r - (1.f + bulge_proportion) * r) / ((1.f + bulge_proportion) * r);
    const float bulge = 1.f / ((1.f - k) * (1.f - k)) - 1.f;

    indexed_triangle_set its;
    auto &v = its.vertices;
    auto &f = its.indices;
    v.reserve(130);
    f.reserve(252);

    auto add_profile = [&](float theta, float theta_top) {
        const float s = std::sin(theta), c = std::cos(theta);
        const float p = std::sqrt(r * r / (bulge * s * s + 1.f));
        const float st = std::sin(theta_top), ct = std::cos(theta_top);
        v.emplace_back(-r * s, r * c, 0.f);
        v.emplace_back(-p * s, p * c, h / 2.f);
        v.emplace_back(-(r / 2.f) * st, (r / 2.f) * ct, h);
    };

    // One arm sweeps its profile from centre - alpha to centre + alpha in ten
    // steps each side; its flat walls lie in the plane x = side.
    constexpr int steps = 20;
    auto add_arm = [&](size_t a, float side, float centre) {
        v.emplace_back(side, 0.f, 0.f);
        v.emplace_back(side, 0.f, h);
        float theta = centre - alpha;
        float theta_top = centre - alpha_top;
        add_profile(theta, theta_top);
        size_t n = v.size();
        f.push_back(face(a, n - 3, n - 2));
        f.push_back(face(a, n - 2, n - 1));
        f.push_back(face(a, n - 1, a + 1));
        // The step count bounds the sweep too, so a NaN angle cannot loop forever.
        for (int step = 0;; ++step) {
            if (std::abs(theta - (centre + alpha)) < 0.0001f || step == steps) {
                n = v.size();
                f.push_back(face(a, a + 1, n - 1));
                f.push_back(face(a, n - 1, n - 2));
                f.push_back(face(a, n - 2, n - 3));
                break;
            }
            theta += alpha / 10.f;
            theta_top += alpha_top / 10.f;
            add_profile(theta, theta_top);
            n = v.size();
            f.push_back(face(a, n - 3, n - 6));
            f.push_back(face(n - 3, n - 2, n - 6));
            f.push_back(face(n - 2, n - 5, n - 6));
            f.push_back(face(n - 5, n - 2, n - 1));
            f.push_back(face(n - 1, n - 4, n - 5));
            f.push_back(face(n - 1, a + 1, n - 4));
        }
    };
    add_arm(0, -gap, float(PI / 2.));
    add_arm(v.size(), gap, float(3. * PI / 2.));
    return its;
}

} // namespace Kerfa
