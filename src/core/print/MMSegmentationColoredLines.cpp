// Colour segmentation: the unordered painted stretches of one layer turned
// into a complete colouring of every contour, overlaps resolved, small gaps
// closed and short colour slivers given the colour of their neighbours.

#include "core/print/MultiMaterialSegmentation.hpp"

#include "core/geometry/index/EdgeGrid.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace Kerfa {

namespace {

double length_of(const Line &l) { return (l.b - l.a).cast<double>().norm(); }
double dist(const Point &p, const Point &q) { return (q - p).cast<double>().norm(); }

// The stretches of one contour line after overlaps are resolved.
struct LineStretches
{
    size_t line_index;
    std::vector<ColoredLine> stretches;
};

double run_length(const ColoredLines &lines, const std::pair<size_t, size_t> &run)
{
    double len = 0.;
    for (size_t i = run.first;; i = (i + 1) % lines.size()) {
        len += length_of(lines[i].line);
        if (i == run.second)
            break;
    }
    return len;
}

void set_run_color(ColoredLines &lines, const std::pair<size_t, size_t> &run, int color)
{
    for (size_t i = run.first;; i = (i + 1) % lines.size()) {
        lines[i].color = color;
        if (i == run.second)
            break;
    }
}

// The coloured stretches covering one painted contour line from A to B.
ColoredLines color_contour_line(const Point &A, const Point &B, const std::vector<ColoredLine> &stretches, double G)
{
    const double sliver = 0.2 / SCALING_FACTOR;
    ColoredLines M;
    const ColoredLine &S1 = stretches.front();
    if (dist(A, S1.line.a) > G)
        M.push_back({ Line(A, S1.line.a), 0 });
    M.push_back(S1);
    for (size_t k = 1; k < stretches.size(); ++k) {
        const ColoredLine &Sk = stretches[k];
        ColoredLine &T = M.back();
        if (dist(T.line.b, Sk.line.a) > G) {
            const Point from = T.line.b;
            M.push_back({ Line(from, Sk.line.a), 0 });
            M.push_back(Sk);
        } else if (Sk.color == T.color) {
            T.line.b = Sk.line.b;
        } else {
            T.line.b = Sk.line.a;
            M.push_back(Sk);
        }
    }
    if (dist(M.back().line.b, B) > G) {
        const Point from = M.back().line.b;
        M.push_back({ Line(from, B), 0 });
    }
    if (M.size() >= 3)
        for (size_t i = 1; i + 1 < M.size(); ++i)
            if (M[i - 1].color == M[i + 1].color && M[i].color != M[i - 1].color && length_of(M[i].line) <= sliver)
                M[i].color = M[i - 1].color;
    ColoredLines merged;
    for (const ColoredLine &l : M) {
        if (!merged.empty() && merged.back().color == l.color)
            merged.back().line.b = l.line.b;
        else
            merged.push_back(l);
    }
    if (merged.size() >= 2 && merged[0].color != merged[1].color && length_of(merged[0].line) <= sliver) {
        merged[1].line.a = merged[0].line.a;
        merged.erase(merged.begin());
    }
    if (merged.size() >= 2 && merged.back().color != merged[merged.size() - 2].color && length_of(merged.back().line) <= sliver) {
        merged[merged.size() - 2].line.b = merged.back().line.b;
        merged.pop_back();
    }
    return merged;
}

void smooth_contour(ColoredLines &lines)
{
    const double short_len = 0.5 / SCALING_FACTOR;
    if (lines.size() >= 3)
        for (size_t i = 1; i + 1 < lines.size(); ++i) {
            const int c = lines[i - 1].color;
            if (c == lines[i + 1].color && c != 0 && lines[i].color != c && length_of(lines[i].line) <= short_len)
                lines[i].color = c;
        }
    if (lines.size() >= 4)
        for (size_t i = 0; i + 3 < lines.size(); ++i) {
            const int c = lines[i].color;
            if (c == lines[i + 3].color && c != 0 && (lines[i + 1].color != c || lines[i + 2].color != c) &&
                length_of(lines[i + 1].line) + length_of(lines[i + 2].line) <= short_len) {
                lines[i + 1].color = c;
                lines[i + 2].color = c;
            }
        }
}

void absorb_short_runs(ColoredLines &lines)
{
    const double min_len = 0.1 / SCALING_FACTOR, sliver = 0.2 / SCALING_FACTOR, short_len = 0.5 / SCALING_FACTOR;
    auto color_of = [&lines](const std::pair<size_t, size_t> &run) { return lines[run.first].color; };
    std::vector<std::pair<size_t, size_t>> runs = get_segments(lines);
    if (runs.size() >= 2)
        for (size_t k = 0; k < runs.size(); ++k) {
            const auto &next = runs[(k + 1) % runs.size()];
            if (color_of(runs[k]) != color_of(next) && run_length(lines, runs[k]) >= min_len && run_length(lines, next) <= sliver)
                set_run_color(lines, next, color_of(runs[k]));
        }
    runs = get_segments(lines);
    if (runs.size() >= 2)
        for (size_t k = 0; k < runs.size(); ++k) {
            const auto &next = runs[(k + 1) % runs.size()];
            const int c = color_of(runs[k]);
            if (c != 0 && c != color_of(next) && run_length(lines, next) <= sliver)
                set_run_color(lines, next, c);
        }
    runs = get_segments(lines);
    if (runs.size() >= 3)
        for (size_t k = 0; k < runs.size(); ++k) {
            const auto &next = runs[(k + 1) % runs.size()];
            const auto &after = runs[(k + 2) % runs.size()];
            const int c = color_of(runs[k]);
            if (c != 0 && color_of(after) == c && color_of(next) != c && run_length(lines, next) <= short_len)
                set_run_color(lines, next, c);
        }
}

} // namespace

std::vector<std::pair<size_t, size_t>> get_segments(const ColoredLines &contour)
{
    std::vector<std::pair<size_t, size_t>> runs;
    const size_t n = contour.size();
    if (n == 0)
        return runs;
    size_t k = 0;
    while (k + 1 < n && contour[k].color == contour[k + 1].color)
        ++k;
    if (k + 1 == n) {
        runs.emplace_back(0, n - 1);
        return runs;
    }
    const size_t s = k + 1;
    size_t start = s;
    for (size_t t = 1; t < n; ++t) {
        const size_t idx = (s + t) % n, prev = (s + t - 1) % n;
        if (contour[idx].color != contour[prev].color) {
            runs.emplace_back(start, prev);
            start = idx;
        }
    }
    runs.emplace_back(start, (s + n - 1) % n);
    return runs;
}

BoundingBox get_extents(const std::vector<ColoredLines> &colored_contours)
{
    BoundingBox bbox;
    for (const ColoredLines &contour : colored_contours)
        for (const ColoredLine &l : contour) {
            bbox.merge(l.line.a);
            bbox.merge(l.line.b);
        }
    return bbox;
}

std::vector<ColoredLines> post_process_painted_lines(const std::vector<EdgeGrid::Contour> &contours, PaintedLines &&painted_lines)
{
    const double G = double(coord_t(double(0.1f) / SCALING_FACTOR));
    // The Part's four keys, then the rest of the record: the order, and so the
    // colour that wins an overlap, must not depend on how the lines arrived.
    auto start_of = [&contours](const PaintedLine &pl) { return contours[pl.contour_index].segment_start(pl.line_index); };
    auto key = [&start_of](const PaintedLine &pl) {
        const Point A = start_of(pl);
        return std::make_tuple(pl.contour_index, pl.line_index, (pl.painted_stretch.a - A).cast<double>().squaredNorm(),
                               (pl.painted_stretch.b - pl.painted_stretch.a).cast<double>().squaredNorm(), pl.color,
                               pl.painted_stretch.a.x(), pl.painted_stretch.a.y(), pl.painted_stretch.b.x(), pl.painted_stretch.b.y());
    };
    std::sort(painted_lines.begin(), painted_lines.end(), [&key](const PaintedLine &l, const PaintedLine &r) { return key(l) < key(r); });

    // Cleaned stretches per contour, in line order.
    std::vector<std::vector<LineStretches>> cleaned(contours.size());
    for (size_t begin = 0; begin < painted_lines.size();) {
        size_t end = begin + 1;
        while (end < painted_lines.size() && painted_lines[end].contour_index == painted_lines[begin].contour_index &&
               painted_lines[end].line_index == painted_lines[begin].line_index)
            ++end;
        const EdgeGrid::Contour &contour = contours[painted_lines[begin].contour_index];
        const Point &A = contour.segment_start(painted_lines[begin].line_index);
        const Point &B = contour.segment_end(painted_lines[begin].line_index);
        std::vector<ColoredLine> K{ { painted_lines[begin].painted_stretch, painted_lines[begin].color } };
        for (size_t i = begin + 1; i < end; ++i) {
            const PaintedLine &C = painted_lines[i];
            ColoredLine &L = K.back();
            if (L.line.b == B)
                break;
            const double L_len = length_of(L.line);
            const double gap = dist(L.line.a, C.painted_stretch.a) - L_len;
            if (gap >= 0.) {
                if (C.color == L.color && gap <= G)
                    L.line.b = C.painted_stretch.b;
                else
                    K.push_back({ C.painted_stretch, C.color });
            } else if (dist(L.line.a, C.painted_stretch.b) <= L_len) {
                // inside L
            } else if (C.color == L.color) {
                L.line.b = C.painted_stretch.b;
            } else {
                const Point from = L.line.b;
                K.push_back({ Line(from, C.painted_stretch.b), C.color });
            }
        }
        if (dist(K.front().line.a, A) <= G)
            K.front().line.a = A;
        if (dist(K.back().line.b, B) <= G)
            K.back().line.b = B;
        cleaned[painted_lines[begin].contour_index].push_back({ painted_lines[begin].line_index, std::move(K) });
        begin = end;
    }

    std::vector<ColoredLines> out(contours.size());
    for (size_t ci = 0; ci < contours.size(); ++ci) {
        const EdgeGrid::Contour &contour = contours[ci];
        ColoredLines &lines = out[ci];
        if (cleaned[ci].empty()) {
            for (const Line &l : contour.get_segments())
                lines.push_back({ l, 0 });
            continue;
        }
        size_t next_painted = 0;
        for (size_t j = 0; j < contour.num_segments(); ++j) {
            const Point &A = contour.segment_start(j), &B = contour.segment_end(j);
            if (next_painted < cleaned[ci].size() && cleaned[ci][next_painted].line_index == j) {
                ColoredLines M = color_contour_line(A, B, cleaned[ci][next_painted].stretches, G);
                lines.insert(lines.end(), M.begin(), M.end());
                ++next_painted;
            } else {
                lines.push_back({ Line(A, B), 0 });
            }
        }
        smooth_contour(lines);
        absorb_short_runs(lines);
    }
    return out;
}

} // namespace Kerfa
