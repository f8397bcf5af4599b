#include "core/geometry/primitives/Surface.hpp"

#include <algorithm>

namespace Kerfa {

BoundingBox get_extents(const Surface &surface)
{
    return get_extents(surface.expolygon.contour);
}

BoundingBox get_extents(const Surfaces &surfaces)
{
    BoundingBox bbox;
    if (!surfaces.empty()) {
        bbox = get_extents(surfaces.front());
        for (size_t i = 1; i < surfaces.size(); ++i)
            bbox.merge(get_extents(surfaces[i]));
    }
    return bbox;
}

BoundingBox get_extents(const SurfacesPtr &surfaces)
{
    BoundingBox bbox;
    if (!surfaces.empty()) {
        bbox = get_extents(*surfaces.front());
        for (size_t i = 1; i < surfaces.size(); ++i)
            bbox.merge(get_extents(*surfaces[i]));
    }
    return bbox;
}

const char *surface_type_to_color_name(SurfaceType type)
{
    switch (type) {
    case SurfaceType::Top:            return "rgb(255,0,0)";
    case SurfaceType::Bottom:         return "rgb(0,255,0)";
    case SurfaceType::BottomBridge:   return "rgb(0,0,255)";
    case SurfaceType::Internal:       return "rgb(255,255,128)";
    case SurfaceType::InternalSolid:  return "rgb(255,0,255)";
    case SurfaceType::InternalBridge: return "rgb(0,255,255)";
    case SurfaceType::InternalVoid:   return "rgb(128,128,128)";
    case SurfaceType::Perimeter:      return "rgb(128,0,0)";
    default:                          return "rgb(64,64,64)";
    }
}

namespace {
bool contains_type(const SurfaceType *types, size_t ntypes, SurfaceType type)
{
    return std::find(types, types + ntypes, type) != types + ntypes;
}

// Keeps the surfaces `keep` accepts, in order, moving them down over the
// removed ones; `removed` sees each surface that goes, before it goes.
template<typename Keep, typename Removed>
void keep_if(Surfaces &surfaces, Keep keep, Removed removed)
{
    size_t i = 0;
    for (size_t j = 0; j < surfaces.size(); ++j) {
        if (keep(surfaces[j])) {
            if (i < j)
                std::swap(surfaces[i], surfaces[j]);
            ++i;
        } else {
            removed(surfaces[j]);
        }
    }
    surfaces.erase(surfaces.begin() + std::ptrdiff_t(i), surfaces.end());
}

void ignore(const Surface &) {}
} // namespace

SurfacesPtr SurfaceCollection::filter_by_type(SurfaceType type) const
{
    SurfacesPtr out;
    for (const Surface &surface : surfaces)
        if (surface.surface_type == type)
            out.push_back(&surface);
    return out;
}

SurfacesPtr SurfaceCollection::filter_by_types(const SurfaceType *types, size_t ntypes) const
{
    SurfacesPtr out;
    for (const Surface &surface : surfaces)
        if (contains_type(types, ntypes, surface.surface_type))
            out.push_back(&surface);
    return out;
}

void SurfaceCollection::filter_by_type(SurfaceType type, Polygons *polygons) const
{
    for (const Surface &surface : surfaces)
        if (surface.surface_type == type) {
            polygons->push_back(surface.expolygon.contour);
            polygons->insert(polygons->end(), surface.expolygon.holes.begin(), surface.expolygon.holes.end());
        }
}

void SurfaceCollection::group(std::vector<SurfacesPtr> *retval) const
{
    for (const Surface &surface : surfaces) {
        SurfacesPtr *group = nullptr;
        for (SurfacesPtr &candidate : *retval) {
            if (candidate.empty())
                continue;
            const Surface *first = candidate.front();
            if (first->surface_type == surface.surface_type && first->thickness == surface.thickness &&
                first->thickness_layers == surface.thickness_layers && first->bridge_angle == surface.bridge_angle) {
                group = &candidate;
                break;
            }
        }
        if (group == nullptr)
            group = &retval->emplace_back();
        group->push_back(&surface);
    }
}

void SurfaceCollection::keep_type(SurfaceType type)
{
    keep_if(surfaces, [type](const Surface &s) { return s.surface_type == type; }, ignore);
}

void SurfaceCollection::keep_types(const SurfaceType *types, size_t ntypes)
{
    keep_if(surfaces, [=](const Surface &s) { return contains_type(types, ntypes, s.surface_type); }, ignore);
}

void SurfaceCollection::remove_type(SurfaceType type)
{
    keep_if(surfaces, [type](const Surface &s) { return s.surface_type != type; }, ignore);
}

void SurfaceCollection::remove_type(SurfaceType type, ExPolygons *out)
{
    keep_if(surfaces, [type](const Surface &s) { return s.surface_type != type; }, [out](const Surface &s) { out->push_back(s.expolygon); });
}

void SurfaceCollection::remove_types(const SurfaceType *types, size_t ntypes)
{
    keep_if(surfaces, [=](const Surface &s) { return !contains_type(types, ntypes, s.surface_type); }, ignore);
}

bool SurfaceCollection::has(SurfaceType type) const
{
    return std::any_of(surfaces.begin(), surfaces.end(), [type](const Surface &s) { return s.surface_type == type; });
}

void SurfaceCollection::append(Surfaces &&src)
{
    if (surfaces.empty())
        surfaces = std::move(src);
    else
        std::move(src.begin(), src.end(), std::back_inserter(surfaces));
}

} // namespace Kerfa
