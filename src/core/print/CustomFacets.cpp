// Painted facets of an object's model parts as polygons per layer: support
// paint through the slab slicer, seam paint by cutting each painted triangle
// into the pieces between consecutive slice heights.

#include "core/print/CustomFacets.hpp"

#include "core/mesh/SlabSlicer.hpp"
#include "core/model/FacetsAnnotation.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/VolumeSlices.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

struct TriangleProjections
{
    size_t first_layer_index { 0 };
    std::vector<Points> layer_pieces;
};

Point to_scaled(const Vec3f &p)
{
    return Point(coord_t(p.x() / float(SCALING_FACTOR)), coord_t(p.y() / float(SCALING_FACTOR)));
}

void project_triangles_to_slabs(const std::vector<Layer *> &layers, const indexed_triangle_set &facets, const Transform3f &trafo,
                                std::vector<Polygons> &out)
{
    const size_t num_layers = layers.size();
    std::vector<float> zs;
    zs.reserve(num_layers);
    for (const Layer *l : layers)
        zs.push_back(float(l->slice_z));
    std::vector<TriangleProjections> projections(facets.indices.size());

    parallel_for_chunks(size_t(0), facets.indices.size(), [&](size_t begin, size_t end) {
        for (size_t j = begin; j < end; ++j) {
            TriangleProjections &proj = projections[j];
            Vec3f v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = trafo * facets.vertices[size_t(facets.indices[j][k])];
            const float cross = (v[1].x() - v[0].x()) * (v[2].y() - v[0].y()) - (v[1].y() - v[0].y()) * (v[2].x() - v[0].x());
            if (cross == 0.f)
                v[0].x() += 1e-4f; // a vertical triangle still covers a sliver
            std::sort(std::begin(v), std::end(v), [](const Vec3f &a, const Vec3f &b) { return a.z() < b.z(); });
            const Vec3f &low = v[0], &mid = v[1], &top = v[2];

            const float key = float(double(low.z()) + 1e-4);
            const size_t g = size_t(std::lower_bound(zs.begin(), zs.end(), key) - zs.begin());
            size_t h = g;
            if (g < num_layers) {
                h = num_layers - 1;
                for (size_t k = g; k + 1 < num_layers; ++k)
                    if (top.z() < zs[k]) {
                        h = k;
                        break;
                    }
            }
            proj.first_layer_index = g;
            if (g == h) {
                const Points whole = { to_scaled(low), to_scaled(mid), to_scaled(top) };
                if (top.z() - low.z() < 2e-4f && g != 0 && g <= num_layers && double(zs[g - 1]) > double(low.z()) - 1e-4) {
                    proj.layer_pieces = { whole, whole };
                    proj.first_layer_index = g - 1;
                } else
                    proj.layer_pieces = { whole };
                continue;
            }
            proj.layer_pieces.reserve(h - g + 1);
            Points piece;
            piece.reserve(5);
            piece.push_back(to_scaled(low));
            const Vec3f long_slope = (top - low) / (top.z() - low.z());
            Vec3f short_start = low;
            Vec3f short_slope = (mid - low) / (mid.z() - low.z());
            bool mid_passed = false;
            for (size_t k = g;; ++k) {
                const float hz = zs[k];
                if (!mid_passed && mid.z() < hz) {
                    piece.push_back(to_scaled(mid));
                    short_start = mid;
                    short_slope = (top - mid) / (top.z() - mid.z());
                    mid_passed = true;
                    if (top.z() < hz) {
                        piece.push_back(to_scaled(top));
                        break;
                    }
                } else if (top.z() < hz) {
                    piece.push_back(to_scaled(top));
                    break;
                }
                if (k + 1 >= num_layers) {
                    piece.push_back(to_scaled(top));
                    break;
                }
                const Vec3f short_pt = short_start + short_slope * (hz - short_start.z());
                const Vec3f long_pt  = low + long_slope * (hz - low.z());
                piece.push_back(to_scaled(short_pt));
                piece.push_back(to_scaled(long_pt));
                proj.layer_pieces.push_back(std::move(piece));
                piece = Points();
                piece.reserve(5);
                piece.push_back(to_scaled(long_pt));
                piece.push_back(to_scaled(short_pt));
            }
            proj.layer_pieces.push_back(std::move(piece));
        }
    });

    out.resize(num_layers);
    for (const TriangleProjections &proj : projections)
        for (size_t i = 0; i < proj.layer_pieces.size(); ++i) {
            const size_t idx = proj.first_layer_index + i;
            if (idx >= out.size())
                break;
            out[idx].emplace_back(proj.layer_pieces[i]);
        }
}

} // namespace

void project_and_append_custom_facets(const PrintObject &object, bool seam, EnforcerBlockerType type, std::vector<Polygons> &out,
                                      std::vector<std::pair<Vec3f, Vec3f>> *vertical_points)
{
    const ModelObject *model_object = object.model_object();
    if (!model_object)
        return;
    for (const auto &volume : model_object->volumes) {
        if (volume->type() != ModelVolumeType::NormalPart)
            continue;
        const indexed_triangle_set facets =
            seam ? volume->seam_facets.get_facets_strict(*volume, type) : volume->support_facets.get_facets_strict(*volume, type);
        if (facets.indices.empty())
            continue;
        const Transform3d trafo = object.trafo_centered() * volume->get_matrix();
        if (!seam) {
            std::vector<Polygons> projected;
            const size_t points_before = vertical_points != nullptr ? vertical_points->size() : 0;
            slice_mesh_slabs(facets, zs_from_layers(object.layers()), trafo, nullptr, &projected, vertical_points, [] {});
            // A mirrored part reverses the facets' winding, so the slicer's
            // normals point into the part: turn them back outwards.
            if (vertical_points != nullptr && trafo.linear().determinant() < 0.)
                for (size_t k = points_before; k < vertical_points->size(); ++k)
                    (*vertical_points)[k].second = -(*vertical_points)[k].second;
            if (out.empty())
                out = std::move(projected);
            else
                for (size_t i = 0; i < out.size() && i < projected.size(); ++i) {
                    if (out[i].empty())
                        out[i] = std::move(projected[i]);
                    else
                        out[i].insert(out[i].end(), projected[i].begin(), projected[i].end());
                }
        } else
            project_triangles_to_slabs(object.layers(), facets, trafo.cast<float>(), out);
    }
}

} // namespace Kerfa
