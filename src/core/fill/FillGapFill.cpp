// Gap fill's thick polylines as extrusions. Until the perimeter generator's
// variable-width conversion is available to this layer, each polyline is cut
// into runs of nearly equal width, each run one path at its mean width.
#include <cmath>

#include "core/fill/FillBase.hpp"
#include "core/print/Flow.hpp"

namespace Kerfa {

namespace {

// A run ends where a segment's width leaves this band around the run's first width.
constexpr double WIDTH_TOLERANCE = 0.1;

ExtrusionPath make_run(Points &&points, double width_scaled, ExtrusionRole role, const Flow &flow)
{
    const float width = float(width_scaled * SCALING_FACTOR);
    const float height = flow.height();
    // The rounded-rectangle cross-section of the run's width; very narrow runs
    // keep a positive area so that they are still printed.
    const double area = std::max(double(width - height * (1. - 0.25 * M_PI)) * double(height), 1e-6);
    ExtrusionPath path(role, area, width, height, true);
    path.polyline = Polyline(std::move(points));
    return path;
}

} // namespace

void gap_fill_extrusions_append(const ThickPolylines &polylines, ExtrusionRole role, const Flow &flow,
                                ExtrusionEntitiesPtr &out)
{
    for (const ThickPolyline &tp : polylines) {
        const size_t segments = tp.points.size() < 2 ? 0 : tp.points.size() - 1;
        if (segments == 0 || tp.widths.size() < 2 * segments)
            continue;
        ExtrusionPaths paths;
        size_t start = 0;
        while (start < segments) {
            const double w0 = 0.5 * (tp.widths[2 * start] + tp.widths[2 * start + 1]);
            double sum = w0 * (tp.points[start + 1] - tp.points[start]).cast<double>().norm();
            double len = (tp.points[start + 1] - tp.points[start]).cast<double>().norm();
            size_t end = start + 1;
            while (end < segments) {
                const double w = 0.5 * (tp.widths[2 * end] + tp.widths[2 * end + 1]);
                if (std::abs(w - w0) > WIDTH_TOLERANCE * w0)
                    break;
                const double l = (tp.points[end + 1] - tp.points[end]).cast<double>().norm();
                sum += w * l;
                len += l;
                ++end;
            }
            Points pts(tp.points.begin() + long(start), tp.points.begin() + long(end) + 1);
            paths.push_back(make_run(std::move(pts), len > 0. ? sum / len : w0, role, flow));
            start = end;
        }
        if (paths.size() == 1)
            out.push_back(new ExtrusionPath(std::move(paths.front())));
        else
            out.push_back(new ExtrusionMultiPath(std::move(paths)));
    }
}

} // namespace Kerfa
