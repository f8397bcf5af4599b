#pragma once
// Axis-aligned boxes in the plane and in space.
//
// The `defined` flag follows two rules:
//  1. built from a point list (or returned by `transformed`): defined only with
//     strictly positive extent on every axis; the corners are set regardless;
//  2. `merge` of a point into an undefined box: defined at once, zero extent.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <ostream>
#include <vector>

#include "core/Exception.hpp"
#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

class Polygon;

template<class PointType> class BoundingBoxBase
{
public:
    using PointsType = std::vector<PointType>;
    using Scalar = typename PointType::Scalar;

    PointType min;
    PointType max;
    bool defined = false;

    BoundingBoxBase() : min(PointType::Zero()), max(PointType::Zero()) {}
    // From explicit corners: defined when min <= max on every axis.
    BoundingBoxBase(const PointType &pmin, const PointType &pmax)
        : min(pmin), max(pmax), defined((pmin.array() <= pmax.array()).all()) {}
    // The default box for an empty list.
    template<std::input_iterator It> BoundingBoxBase(It begin, It end) : BoundingBoxBase()
    {
        if (begin == end)
            return;
        init(begin, end);
    }
    explicit BoundingBoxBase(const PointsType &points) : BoundingBoxBase(points.begin(), points.end()) {}

    void reset() { defined = false; min = PointType::Zero(); max = PointType::Zero(); }

    void merge(const PointType &point)
    {
        if (defined) {
            min = min.cwiseMin(point);
            max = max.cwiseMax(point);
        } else {
            min = max = point;
            defined = true;
        }
    }
    // Merges the list's own box (rule 1): a degenerate list changes nothing.
    void merge(const PointsType &points) { merge(BoundingBoxBase(points)); }
    void merge(const BoundingBoxBase &bb)
    {
        if (!bb.defined)
            return;
        if (defined) {
            min = min.cwiseMin(bb.min);
            max = max.cwiseMax(bb.max);
        } else {
            min = bb.min;
            max = bb.max;
            defined = true;
        }
    }

    // Both corners times factor; integer corners truncate toward zero.
    void scale(double factor)
    {
        if constexpr (std::is_integral_v<Scalar>) {
            for (int i = 0; i < min.size(); ++i) {
                min(i) = Scalar(double(min(i)) * factor);
                max(i) = Scalar(double(max(i)) * factor);
            }
        } else {
            min *= Scalar(factor);
            max *= Scalar(factor);
        }
    }
    PointType size() const { return max - min; }
    double radius() const { return 0.5 * (max - min).template cast<double>().norm(); }
    // Integer boxes round delta to nearest, halves away from zero.
    void offset(double delta)
    {
        Scalar d;
        if constexpr (std::is_integral_v<Scalar>)
            d = Scalar(std::llround(delta));
        else
            d = Scalar(delta);
        for (int i = 0; i < min.size(); ++i) {
            min(i) -= d;
            max(i) += d;
        }
    }
    // Integer boxes halve the coordinate sum truncating toward zero.
    PointType center() const
    {
        if constexpr (std::is_integral_v<Scalar>) {
            PointType c = min;
            for (int i = 0; i < min.size(); ++i)
                c(i) = (min(i) + max(i)) / 2;
            return c;
        } else {
            return (min + max) * Scalar(0.5);
        }
    }
    bool contains(const PointType &point) const
    {
        for (int i = 0; i < min.size(); ++i)
            if (point(i) < min(i) || point(i) > max(i))
                return false;
        return true;
    }
    bool overlap(const BoundingBoxBase &other) const
    {
        for (int i = 0; i < min.size(); ++i)
            if (max(i) < other.min(i) || min(i) > other.max(i))
                return false;
        return true;
    }
    bool operator==(const BoundingBoxBase &rhs) const { return min == rhs.min && max == rhs.max; }
    bool operator!=(const BoundingBoxBase &rhs) const { return !(*this == rhs); }

protected:
    static bool positive_extent(const PointType &pmin, const PointType &pmax)
    {
        for (int i = 0; i < pmin.size(); ++i)
            if (!(pmin(i) < pmax(i)))
                return false;
        return true;
    }
    template<class It> void init(It begin, It end)
    {
        PointType lo = *begin;
        PointType hi = *begin;
        for (It it = std::next(begin); it != end; ++it) {
            lo = lo.cwiseMin(PointType(*it));
            hi = hi.cwiseMax(PointType(*it));
        }
        min = lo;
        max = hi;
        defined = positive_extent(min, max);
    }
};

template<class PointType> class BoundingBox3Base : public BoundingBoxBase<PointType>
{
public:
    using Base = BoundingBoxBase<PointType>;
    using typename Base::PointsType;
    using Base::Base;

    BoundingBox3Base() = default;
    BoundingBox3Base(const Base &b) : Base(b) {}
    // Throws InvalidArgument on an empty list.
    template<std::input_iterator It> BoundingBox3Base(It begin, It end) : Base()
    {
        if (begin == end)
            throw InvalidArgument("Empty point set supplied to BoundingBox3Base constructor");
        this->init(begin, end);
    }
    explicit BoundingBox3Base(const PointsType &points) : BoundingBox3Base(points.begin(), points.end()) {}

    using Base::merge;
    // Throws InvalidArgument on an empty list.
    void merge(const PointsType &points) { Base::merge(static_cast<const Base &>(BoundingBox3Base(points))); }

    double max_size() const
    {
        const PointType s = this->size();
        return double(std::max({ s.x(), s.y(), s.z() }));
    }
    // Footprint in the xy plane as a CCW polygon of four corners; with
    // `scaled` the millimetre corners become scaled units (truncated).
    Polygon polygon(bool scaled = false) const;
};

// Scaled integer plane box.
class BoundingBox : public BoundingBoxBase<Point>
{
public:
    using BoundingBoxBase<Point>::BoundingBoxBase;
    BoundingBox() = default;
    BoundingBox(const BoundingBoxBase<Point> &b) : BoundingBoxBase<Point>(b) {}
    BoundingBox(const Point &pmin, const Point &pmax) : BoundingBoxBase<Point>(pmin, pmax) {}
    explicit BoundingBox(const Points &points) : BoundingBoxBase<Point>(points) {}

    // Box of the four corners rotated about the origin (rounded to nearest);
    // always defined.
    BoundingBox rotated(double angle) const;
    // Box of the four corners each rotated about center by Point::rotate.
    BoundingBox rotated(double angle, const Point &center) const;
    // Moves min down to a multiple of cell_size (> 0); max unchanged.
    void align_to_grid(coord_t cell_size);
    BoundingBox inflated(coord_t delta) const { BoundingBox b(*this); b.offset(double(delta)); return b; }
    // Four corners CCW from (min.x, min.y).
    Polygon polygon() const;
    void polygon(Polygon *polygon) const;
};
using BoundingBoxes = std::vector<BoundingBox>;

// Millimetre plane box.
class BoundingBoxf : public BoundingBoxBase<Vec2f64>
{
public:
    using BoundingBoxBase<Vec2f64>::BoundingBoxBase;
    BoundingBoxf() = default;
    BoundingBoxf(const BoundingBoxBase<Vec2f64> &b) : BoundingBoxBase<Vec2f64>(b) {}
    BoundingBoxf(const Vec2f64 &pmin, const Vec2f64 &pmax) : BoundingBoxBase<Vec2f64>(pmin, pmax) {}
    explicit BoundingBoxf(const std::vector<Vec2f64> &points) : BoundingBoxBase<Vec2f64>(points) {}
};

// Millimetre space box.
class BoundingBoxf3 : public BoundingBox3Base<Vec3f64>
{
public:
    using BoundingBox3Base<Vec3f64>::BoundingBox3Base;
    BoundingBoxf3() = default;
    BoundingBoxf3(const BoundingBoxBase<Vec3f64> &b) : BoundingBox3Base<Vec3f64>(b) {}
    BoundingBoxf3(const Vec3f64 &pmin, const Vec3f64 &pmax) : BoundingBox3Base<Vec3f64>(pmin, pmax) {}
    explicit BoundingBoxf3(const std::vector<Vec3f64> &points) : BoundingBox3Base<Vec3f64>(points) {}

    // Box of the eight mapped corners, defined by rule 1.
    BoundingBoxf3 transformed(const Affine3f64 &matrix) const;
};

// Scaled integer space box (of 3D polylines).
using BoundingBox3 = BoundingBox3Base<Vec3i64>;
using BoundingBoxf3f = BoundingBox3Base<Vec3f32>;

// "[w x h] from (min.x, min.y)" with the stream's number formatting.
std::ostream &operator<<(std::ostream &os, const BoundingBoxf &bbox);

// Box of a point list: defined only with positive extent on both axes
// (<false>), or whenever the list is not empty (<true>).
template<bool IncludeBoundary = false> BoundingBox get_extents(const Points &pts)
{
    BoundingBox bbox(pts);
    if constexpr (IncludeBoundary)
        bbox.defined = !pts.empty();
    return bbox;
}
template<bool IncludeBoundary = false> BoundingBox get_extents(const std::vector<Points> &pts)
{
    BoundingBox bbox;
    for (const Points &p : pts)
        bbox.merge(get_extents<IncludeBoundary>(p));
    return bbox;
}
BoundingBoxf get_extents(const std::vector<Vec2f64> &pts);

} // namespace Kerfa
