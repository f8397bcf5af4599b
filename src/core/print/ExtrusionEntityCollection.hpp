#pragma once
// An ordered, possibly nested container that owns its extrusion entities.

#include <vector>

#include "core/print/ExtrusionEntity.hpp"

namespace Kerfa {

class ExtrusionEntityCollection : public ExtrusionEntity
{
public:
    // Owned members in print order.
    ExtrusionEntitiesPtr entities;
    // The members must be printed as stored: neither reordered nor reversed.
    bool no_sort = false;

    ExtrusionEntityCollection() = default;
    explicit ExtrusionEntityCollection(const ExtrusionPaths &paths) { append(paths); }
    ExtrusionEntityCollection(const ExtrusionEntityCollection &other);
    ExtrusionEntityCollection(ExtrusionEntityCollection &&other) noexcept;
    // Takes the members and no_sort of `other`, keeps this collection's reversible flag.
    ExtrusionEntityCollection &operator=(const ExtrusionEntityCollection &other);
    ExtrusionEntityCollection &operator=(ExtrusionEntityCollection &&other) noexcept;
    ~ExtrusionEntityCollection() override { clear(); }

    ExtrusionRole role() const override;
    bool is_collection() const override { return true; }
    bool can_reverse() const override { return !no_sort && m_can_reverse; }
    bool can_sort() const override { return !no_sort; }
    void set_reverse() override { m_can_reverse = false; }
    ExtrusionEntity *clone() const override { return new ExtrusionEntityCollection(*this); }
    ExtrusionEntity *clone_move() override { return new ExtrusionEntityCollection(std::move(*this)); }
    // Reverses every member but loops, then the member order.
    void reverse() override;
    const Point &first_point() const override { return entities.front()->first_point(); }
    const Point &last_point() const override { return entities.back()->last_point(); }
    void polygons_covered_by_width(Polygons &out, float extra_offset) const override;
    void polygons_covered_by_spacing(Polygons &out, float extra_offset) const override;
    using ExtrusionEntity::polygons_covered_by_spacing;
    using ExtrusionEntity::polygons_covered_by_width;
    double min_mm3_per_mm() const override;
    // Throws RuntimeError: a collection has no single polyline.
    Polyline as_polyline() const override;
    void collect_polylines(Polylines &dst) const override;
    void collect_points(Points &dst) const override;
    // Throws RuntimeError: ask the members.
    double length() const override;
    double total_volume() const override;

    bool empty() const { return entities.empty(); }
    void swap(ExtrusionEntityCollection &other);
    void clear();
    void append(const ExtrusionEntity &entity) { entities.push_back(entity.clone()); }
    void append(const ExtrusionEntitiesPtr &src);
    void append(const ExtrusionPaths &paths);
    void replace(size_t i, const ExtrusionEntity &entity);
    void remove(size_t i);
    // Copies of the path members (derived kinds as plain paths); others skipped.
    explicit operator ExtrusionPaths() const;

    // Clones of the members of that role (Multiple: all), chained from start_near.
    static ExtrusionEntityCollection chained_path_from(const ExtrusionEntitiesPtr &extrusion_entities,
                                                       const Point &start_near,
                                                       ExtrusionRole role = ExtrusionRole::Multiple);
    ExtrusionEntityCollection chained_path_from(const Point &start_near, ExtrusionRole role = ExtrusionRole::Multiple) const
    {
        return no_sort ? *this : chained_path_from(entities, start_near, role);
    }
    // Leaf members, nested collections counted through.
    size_t items_count() const;
    // The leaves in depth-first order; with keep_ordered a no_sort collection stays whole.
    ExtrusionEntityCollection flatten(bool keep_ordered = false) const;

private:
    void flatten_into(ExtrusionEntityCollection &out, bool keep_ordered) const;

    bool m_can_reverse = true;
};

// Which wall loops of a layer region hang out far enough to be printed the
// other way round: the wall traversals only ever set these, and the
// reorientation of a region's walls reads them.
struct SteepOverhangFlags
{
    bool contour = false;
    bool hole = false;
};

// The same pointers whose role matches (Multiple: all of them).
ExtrusionEntitiesPtr filter_by_extrusion_role(const ExtrusionEntitiesPtr &extrusion_entities, ExtrusionRole role);
void filter_by_extrusion_role_in_place(ExtrusionEntitiesPtr &extrusion_entities, ExtrusionRole role);

// Drops empty containers, then chains and reorders (reversing members entered backwards).
void chain_and_reorder_extrusion_entities(ExtrusionEntitiesPtr &entities, const Point *start_near = nullptr);

} // namespace Kerfa
