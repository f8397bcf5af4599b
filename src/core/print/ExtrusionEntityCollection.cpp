#include "core/print/ExtrusionEntityCollection.hpp"

#include <algorithm>
#include <limits>

#include "core/Exception.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"

namespace Kerfa {

namespace {

bool is_empty_container(const ExtrusionEntity *e)
{
    if (const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(e))
        return c->entities.empty();
    if (const auto *l = dynamic_cast<const ExtrusionLoop *>(e))
        return l->paths.empty();
    if (const auto *m = dynamic_cast<const ExtrusionMultiPath *>(e))
        return m->paths.empty();
    return false;
}

} // namespace

ExtrusionEntityCollection::ExtrusionEntityCollection(const ExtrusionEntityCollection &other)
    : no_sort(other.no_sort), m_can_reverse(other.m_can_reverse)
{
    inset_idx = other.inset_idx;
    append(other.entities);
}

ExtrusionEntityCollection::ExtrusionEntityCollection(ExtrusionEntityCollection &&other) noexcept
    : entities(std::move(other.entities)), no_sort(other.no_sort), m_can_reverse(other.m_can_reverse)
{
    inset_idx = other.inset_idx;
    other.entities.clear();
}

ExtrusionEntityCollection &ExtrusionEntityCollection::operator=(const ExtrusionEntityCollection &other)
{
    if (this != &other) {
        ExtrusionEntitiesPtr copies;
        copies.reserve(other.entities.size());
        for (const ExtrusionEntity *e : other.entities)
            copies.push_back(e->clone());
        clear();
        entities = std::move(copies);
        no_sort = other.no_sort;
    }
    return *this;
}

ExtrusionEntityCollection &ExtrusionEntityCollection::operator=(ExtrusionEntityCollection &&other) noexcept
{
    if (this != &other) {
        clear();
        entities = std::move(other.entities);
        other.entities.clear();
        no_sort = other.no_sort;
    }
    return *this;
}

void ExtrusionEntityCollection::swap(ExtrusionEntityCollection &other)
{
    std::swap(entities, other.entities);
    std::swap(no_sort, other.no_sort);
}

void ExtrusionEntityCollection::clear()
{
    for (ExtrusionEntity *e : entities)
        delete e;
    entities.clear();
}

void ExtrusionEntityCollection::append(const ExtrusionEntitiesPtr &src)
{
    entities.reserve(entities.size() + src.size());
    for (const ExtrusionEntity *e : src)
        entities.push_back(e->clone());
}

void ExtrusionEntityCollection::append(const ExtrusionPaths &paths)
{
    entities.reserve(entities.size() + paths.size());
    for (const ExtrusionPath &p : paths)
        entities.push_back(p.clone());
}

void ExtrusionEntityCollection::replace(size_t i, const ExtrusionEntity &entity)
{
    ExtrusionEntity *copy = entity.clone();
    delete entities[i];
    entities[i] = copy;
}

void ExtrusionEntityCollection::remove(size_t i)
{
    delete entities[i];
    entities.erase(entities.begin() + std::ptrdiff_t(i));
}

ExtrusionRole ExtrusionEntityCollection::role() const
{
    ExtrusionRole out = ExtrusionRole::Undefined;
    for (const ExtrusionEntity *e : entities) {
        const ExtrusionRole r = e->role();
        if (out == ExtrusionRole::Undefined || out == r)
            out = r;
        else
            out = ExtrusionRole::Multiple;
    }
    return out;
}

void ExtrusionEntityCollection::reverse()
{
    for (ExtrusionEntity *e : entities)
        if (!e->is_loop())
            e->reverse();
    std::reverse(entities.begin(), entities.end());
}

void ExtrusionEntityCollection::polygons_covered_by_width(Polygons &out, float extra_offset) const
{
    for (const ExtrusionEntity *e : entities)
        e->polygons_covered_by_width(out, extra_offset);
}

void ExtrusionEntityCollection::polygons_covered_by_spacing(Polygons &out, float extra_offset) const
{
    for (const ExtrusionEntity *e : entities)
        e->polygons_covered_by_spacing(out, extra_offset);
}

double ExtrusionEntityCollection::min_mm3_per_mm() const
{
    double out = std::numeric_limits<double>::max();
    for (const ExtrusionEntity *e : entities)
        out = std::min(out, e->min_mm3_per_mm());
    return out;
}

Polyline ExtrusionEntityCollection::as_polyline() const
{
    throw RuntimeError("Calling as_polyline() on a ExtrusionEntityCollection");
}

double ExtrusionEntityCollection::length() const
{
    throw RuntimeError("Calling length() on a ExtrusionEntityCollection");
}

void ExtrusionEntityCollection::collect_polylines(Polylines &dst) const
{
    for (const ExtrusionEntity *e : entities)
        e->collect_polylines(dst);
}

void ExtrusionEntityCollection::collect_points(Points &dst) const
{
    for (const ExtrusionEntity *e : entities)
        e->collect_points(dst);
}

double ExtrusionEntityCollection::total_volume() const
{
    double v = 0.;
    for (const ExtrusionEntity *e : entities)
        v += e->total_volume();
    return v;
}

ExtrusionEntityCollection::operator ExtrusionPaths() const
{
    ExtrusionPaths out;
    for (const ExtrusionEntity *e : entities)
        if (const auto *path = dynamic_cast<const ExtrusionPath *>(e))
            out.push_back(ExtrusionPath(*path));
    return out;
}

size_t ExtrusionEntityCollection::items_count() const
{
    size_t n = 0;
    for (const ExtrusionEntity *e : entities)
        n += e->is_collection() ? static_cast<const ExtrusionEntityCollection *>(e)->items_count() : 1;
    return n;
}

void ExtrusionEntityCollection::flatten_into(ExtrusionEntityCollection &out, bool keep_ordered) const
{
    for (const ExtrusionEntity *e : entities) {
        if (e->is_collection()) {
            const auto *c = static_cast<const ExtrusionEntityCollection *>(e);
            if (keep_ordered && c->no_sort)
                out.entities.push_back(c->clone());
            else
                c->flatten_into(out, keep_ordered);
        } else
            out.entities.push_back(e->clone());
    }
}

ExtrusionEntityCollection ExtrusionEntityCollection::flatten(bool keep_ordered) const
{
    ExtrusionEntityCollection out;
    if (keep_ordered && no_sort)
        out.entities.push_back(clone());
    else
        flatten_into(out, keep_ordered);
    return out;
}

ExtrusionEntityCollection ExtrusionEntityCollection::chained_path_from(const ExtrusionEntitiesPtr &extrusion_entities,
                                                                       const Point &start_near, ExtrusionRole role)
{
    ExtrusionEntityCollection out;
    for (const ExtrusionEntity *e : filter_by_extrusion_role(extrusion_entities, role))
        if (!is_empty_container(e))
            out.entities.push_back(e->clone());
    chain_and_reorder_extrusion_entities(out.entities, &start_near);
    return out;
}

ExtrusionEntitiesPtr filter_by_extrusion_role(const ExtrusionEntitiesPtr &extrusion_entities, ExtrusionRole role)
{
    if (role == ExtrusionRole::Multiple)
        return extrusion_entities;
    ExtrusionEntitiesPtr out;
    for (ExtrusionEntity *e : extrusion_entities)
        if (e->role() == role)
            out.push_back(e);
    return out;
}

void filter_by_extrusion_role_in_place(ExtrusionEntitiesPtr &extrusion_entities, ExtrusionRole role)
{
    if (role != ExtrusionRole::Multiple)
        std::erase_if(extrusion_entities, [role](const ExtrusionEntity *e) { return e->role() != role; });
}


void chain_and_reorder_extrusion_entities(ExtrusionEntitiesPtr &entities, const Point *start_near)
{
    // Only pointers are moved: the dropped containers stay with their owner.
    chain_and_reorder_extrusion_entities(entities, start_near, [](ExtrusionEntity *e) { return is_empty_container(e); });
}

} // namespace Kerfa
