#pragma once
// Clipping of tagged points: every point carries a signed 64-bit tag z beside
// its scaled plane coordinates x and y, and the tags come through a boolean
// operation onto the vertices of its result.
//
// A run computes the plain operation on x and y, then tags each output vertex:
//   - a vertex at exactly the coordinates of an input vertex takes that
//     vertex's tag (the clipping library never moves input vertices). Where
//     several input vertices share the coordinates, the one with an input
//     edge running along an output edge at that vertex wins (within a few
//     units, as the far end may be a rounded crossing); then subject paths
//     before clip paths, then the order of adding;
//   - any other vertex is a crossing that the run created. The fill callback
//     receives the two input edges crossing there (each as its end points in
//     its path's order, tags included) and the point with z = 0, and sets its
//     z. The callback is asked once per crossing position; every output
//     vertex at that position gets the same tag. Without a callback crossings
//     keep z = 0.
// Tags are the caller's; the run never interprets them.
//
// Units: scaled integers, the range the plain clipping library accepts.
// A `Clipper` is used by one thread at a time; separate objects are
// independent. The library itself is reached only from ClipperZ.cpp.

#include "core/geometry/clipping/ClipperTypes.hpp"
#include "core/geometry/primitives/Point.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace Kerfa::ClipperLib_Z {

using enum ClipperLib::ClipType;
using enum ClipperLib::PolyType;
using enum ClipperLib::PolyFillType;
using ClipperLib::ClipType;
using ClipperLib::PolyFillType;
using ClipperLib::PolyType;

// x, y: scaled coordinates; z: tag.
using ZPoint = Vec3i64;
using Path   = std::vector<ZPoint>;
using Paths  = std::vector<Path>;

// Called for each crossing: the end points of the two crossing input edges
// and the crossing point, whose z the callback sets.
using ZFillCallback =
    std::function<void(const ZPoint &e1bot, const ZPoint &e1top, const ZPoint &e2bot, const ZPoint &e2top, ZPoint &pt)>;

// Result trees: the plain polygon tree over tagged paths.
using PolyNode  = ClipperLib::PolyNodeT<Path>;
using PolyNodes = std::vector<PolyNode *>;
using PolyTree  = ClipperLib::PolyTreeT<Path>;

// Every contour of the tree, open pieces included, depth first.
void PolyTreeToPaths(const PolyTree &tree, Paths &paths);
void ClosedPathsFromPolyTree(const PolyTree &tree, Paths &paths);
void OpenPathsFromPolyTree(const PolyTree &tree, Paths &paths);

class Clipper
{
public:
    Clipper();
    ~Clipper();
    Clipper(const Clipper &) = delete;
    Clipper &operator=(const Clipper &) = delete;

    // Keep collinear vertices of the input and the output (off by default).
    void PreserveCollinear(bool value);
    bool PreserveCollinear() const;
    void StrictlySimple(bool value);
    void ReverseSolution(bool value);
    // Installed before executing; an empty function leaves crossings at z = 0.
    void ZFillFunction(ZFillCallback callback);

    // Returns whether the path contributes an edge. Open paths must be subjects.
    bool AddPath(const Path &path, PolyType type, bool closed);
    bool AddPaths(const Paths &paths, PolyType type, bool closed);
    // Forgets every path added.
    void Clear();

    // Flat result; open pieces of open subjects are appended as well (the
    // flat form then comes from the result tree).
    bool Execute(ClipType clip_type, Paths &solution, PolyFillType subj_fill = pftEvenOdd, PolyFillType clip_fill = pftEvenOdd);
    bool Execute(ClipType clip_type, PolyTree &solution, PolyFillType subj_fill = pftEvenOdd, PolyFillType clip_fill = pftEvenOdd);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Kerfa::ClipperLib_Z
