#pragma once
// JSON forms of the geometry and extrusion paths kept in the sliced-data
// cache. Encoders write a fresh JSON value; decoders read into an existing
// value and throw the JSON library's errors (type_error for a member of the
// wrong type, out_of_range for a missing member) on input outside the form.
// Coordinates are scaled integers, lengths and angles doubles.

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace Kerfa {

class ArcSegment;
class BoundingBox;
class ExPolygon;
class ExtrusionEntity;
class ExtrusionEntityCollection;
class ExtrusionPath;
class Point;
class Polyline;
class Surface;
using Points = std::vector<Point>;

// A point list is one flat array x0, y0, x1, y1, ...; reading takes
// size / 2 pairs (an odd last element is ignored, a scalar is no points).
void to_json(nlohmann::json &j, const Points &points);
void from_json(const nlohmann::json &j, Points &points);
// [min x, min y, max x, max y]; written only.
void to_json(nlohmann::json &j, const BoundingBox &box);
void to_json(nlohmann::json &j, const ExPolygon &expolygon);
void from_json(const nlohmann::json &j, ExPolygon &expolygon);
void to_json(nlohmann::json &j, const ArcSegment &arc);
void from_json(const nlohmann::json &j, ArcSegment &arc);
// With its arc-fitting records.
void to_json(nlohmann::json &j, const Polyline &polyline);
void from_json(const nlohmann::json &j, Polyline &polyline);
// The path's reversibility is not part of the form: decoding keeps it.
void to_json(nlohmann::json &j, const ExtrusionPath &path);
void from_json(const nlohmann::json &j, ExtrusionPath &path);
void to_json(nlohmann::json &j, const Surface &surface);
void from_json(const nlohmann::json &j, Surface &surface);

// One extrusion entity as an object with "entity_type" "path", "multipath",
// "loop" or "collection" (derived kinds are written as their base kind).
// `scratch` (an empty array on entry) collects the paths or children and is
// moved into the object. A kind outside the four is logged and not encoded;
// inside a collection such a child is left out. Never throws on content.
bool convert_extrusion_to_json(nlohmann::json &entity_json, nlohmann::json &scratch, const ExtrusionEntity *entity);
// Decodes one entity object and appends it to `target`, which takes it. An
// unknown kind at any depth is logged and gives false with nothing appended;
// a member of the wrong type or a missing one throws the JSON library's error.
bool convert_extrusion_from_json(const nlohmann::json &entity_json, ExtrusionEntityCollection &target);

} // namespace Kerfa
