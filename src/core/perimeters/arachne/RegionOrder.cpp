#include "core/perimeters/arachne/RegionOrder.hpp"

#include <algorithm>

#include "core/perimeters/arachne/SparseGrid.hpp"

namespace Kerfa::Arachne {

namespace {

struct LineLoc
{
    ExtrusionJunction j;
    const ExtrusionLine *line;
};

struct LineLocLocator
{
    Point operator()(const LineLoc &loc) const { return loc.j.position; }
};

int64_t length2(const Point &v) { return v.x() * v.x() + v.y() * v.y(); }

} // namespace

LineOrderPairs getRegionOrder(const std::vector<const ExtrusionLine *> &input, bool outer_to_inner)
{
    LineOrderPairs order;
    coord_t max_width = 0;
    size_t junction_count = 0;
    for (const ExtrusionLine *line : input) {
        for (const ExtrusionJunction &junction : line->junctions)
            max_width = std::max(max_width, junction.width);
        junction_count += line->junctions.size();
    }
    if (max_width == 0)
        return order;

    // Junctions of touching walls lie within about one width of each other.
    const coord_t radius = coord_t(float(max_width) * 1.9f);
    SparsePointGrid<LineLoc, LineLocLocator> grid(radius, junction_count, 1.f);
    for (const ExtrusionLine *line : input)
        for (const ExtrusionJunction &junction : line->junctions)
            grid.insert(LineLoc{junction, line});

    grid.forEach([&](const LineLoc &here) {
        const ExtrusionLine *H = here.line;
        for (const LineLoc &nearby : grid.getNearby(here.j.position, radius)) {
            const ExtrusionLine *N = nearby.line;
            if (N == H || N->inset_index == H->inset_index)
                continue;
            if (N->inset_index > H->inset_index + 1 || H->inset_index > N->inset_index + 1)
                continue;
            const coord_t touch = coord_t(float((here.j.width + nearby.j.width) / 2) * 1.9f);
            if (length2(here.j.position - nearby.j.position) > touch * touch)
                continue;
            if (H->odd) {
                if (!N->odd && N->inset_index < H->inset_index)
                    order.insert({N, H});
            } else if (N->odd) {
                if (H->inset_index < N->inset_index)
                    order.insert({H, N});
            } else if ((N->inset_index < H->inset_index) == outer_to_inner) {
                order.insert({N, H});
            } else {
                order.insert({H, N});
            }
        }
    });
    return order;
}

} // namespace Kerfa::Arachne
