#include "core/fill/FillLine.hpp"

#include <cmath>
#include <cstdlib>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"

namespace Kerfa {

namespace {

// Floor division for a positive divisor.
coord_t floor_div(coord_t a, coord_t b)
{
    coord_t q = a / b;
    if ((a % b != 0) && (a < 0))
        --q;
    return q;
}

} // namespace

void FillLine::_fill_surface_single(const FillParams &params, unsigned int /*thickness_layers*/,
                                    const InfillDirection &direction, ExPolygon expolygon, Polylines &polylines_out)
{
    if (!(params.density > 0.f) || !(this->spacing > 0.))
        return;
    expolygon.rotate(-double(direction.first));

    _min_spacing       = coord_t(this->spacing / SCALING_FACTOR);
    _line_spacing      = coord_t(double(_min_spacing) / double(params.density));
    _diagonal_distance = _line_spacing * 2;
    _line_oscillation  = _line_spacing - _min_spacing;
    BoundingBox bbox   = get_extents(expolygon.contour);
    if (!bbox.defined)
        return;

    if (params.full_infill() && !params.keep_spacing) {
        _line_spacing  = _adjust_solid_spacing(bbox.size().x(), _line_spacing);
        this->spacing  = double(_line_spacing) * SCALING_FACTOR;
    } else {
        // Lines sit on a grid through the reference point, the same for every area.
        const double a = -double(direction.first);
        const double c = std::cos(a), s = std::sin(a);
        const double rx = double(direction.second.x()), ry = double(direction.second.y());
        const Point ref(std::llround(rx * c - ry * s), std::llround(rx * s + ry * c));
        bbox.merge(Point(ref.x() + floor_div(bbox.min.x() - ref.x(), _line_spacing) * _line_spacing,
                         ref.y() + floor_div(bbox.min.y() - ref.y(), _line_spacing) * _line_spacing));
    }
    if (_line_spacing <= 0)
        return;

    Polylines lines;
    const coord_t x_max = bbox.max.x() + 100;
    size_t i = 0;
    for (coord_t x = bbox.min.x(); x <= x_max; x += _line_spacing, ++i) {
        const coord_t o = (i & 1) ? _line_oscillation : 0;
        lines.emplace_back(Point(x - o, bbox.min.y()), Point(x + o, bbox.max.y()));
    }

    Polylines pieces = intersection_pl(lines, offset(expolygon, float(0.02 / SCALING_FACTOR), ClipperLib::jtMiter, 3.));

    // Push both ends a little past the boundary so the lines bond to the walls.
    const auto extra = coord_t(std::floor(float(_min_spacing) * 0.3f + 0.5f));
    for (Polyline &piece : pieces) {
        Point &a = piece.points.front();
        Point &b = piece.points.back();
        if (a.y() <= b.y()) {
            a.y() -= extra;
            b.y() += extra;
        } else {
            b.y() -= extra;
            a.y() += extra;
        }
    }

    const size_t n_old = polylines_out.size();
    if (!pieces.empty()) {
        ExPolygons grown_list = offset_ex(expolygon, float(_min_spacing / 2), ClipperLib::jtMiter, 3.);
        const ExPolygon grown = grown_list.empty() ? ExPolygon() : std::move(grown_list.front());
        const bool join = params.anchor_length_max >= 0.05f;
        bool first = true;
        for (Polyline &piece : chain_polylines(std::move(pieces))) {
            if (!first) {
                Polyline &last = polylines_out.back();
                const Point &p = last.points.back();
                const Point &q = piece.points.front();
                const coord_t dx = std::abs(p.x() - q.x());
                const coord_t dy = std::abs(p.y() - q.y());
                if (join && dx >= _line_spacing - _line_oscillation - 1000 &&
                    dx <= _line_spacing + _line_oscillation + 1000 && dy <= _diagonal_distance &&
                    grown.contains(Line(p, q))) {
                    last.points.insert(last.points.end(), piece.points.begin(), piece.points.end());
                    continue;
                }
            }
            first = false;
            polylines_out.push_back(std::move(piece));
        }
    }

    for (size_t k = n_old; k < polylines_out.size(); ++k)
        polylines_out[k].rotate(double(direction.first));
}

} // namespace Kerfa
