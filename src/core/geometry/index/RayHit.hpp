#pragma once
// The record of one ray hit on a triangle mesh, shared by every ray cast in the
// core (bounding-box tree, mesh queries, seam visibility).

namespace Kerfa {

struct RayHit
{
    int id = -1;     // face index
    int gid = -1;    // group id; always -1 for our meshes
    float u = 0.f;   // barycentric weight of the face's second vertex
    float v = 0.f;   // barycentric weight of the face's third vertex
    float t = 0.f;   // ray parameter: the hit point is origin + t * dir
};

} // namespace Kerfa
