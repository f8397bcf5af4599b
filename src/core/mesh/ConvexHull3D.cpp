#include "core/mesh/ConvexHull3D.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <boost/log/trivial.hpp>

// The reentrant C interface: the library's C++ headers do not compile as C++20.
extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace Kerfa {

namespace {

// One hull computation; frees the library's state and the message sink on
// every path out.
class QhullRun
{
public:
    QhullRun()
    {
        // The library writes its diagnostics here; nothing is printed.
        m_err = open_memstream(&m_err_buf, &m_err_len);
        qh_zero(&m_qh, m_err);
    }
    ~QhullRun()
    {
        if (m_ran) {
            qh_freeqhull(&m_qh, !qh_ALL);
            int curlong = 0, totlong = 0;
            qh_memfreeshort(&m_qh, &curlong, &totlong);
        }
        if (m_err)
            std::fclose(m_err);
        std::free(m_err_buf);
    }
    QhullRun(const QhullRun &) = delete;
    QhullRun &operator=(const QhullRun &) = delete;

    bool run(std::vector<double> &coords)
    {
        if (m_err == nullptr)
            return false;
        m_ran = true;
        // "Qt": triangulated output, so every facet has three vertices.
        char options[] = "qhull Qt";
        return qh_new_qhull(&m_qh, 3, int(coords.size() / 3), coords.data(), False, options, nullptr, m_err) == 0;
    }
    qhT *qh() { return &m_qh; }

private:
    qhT m_qh;
    FILE *m_err = nullptr;
    char *m_err_buf = nullptr;
    size_t m_err_len = 0;
    bool m_ran = false;
};

} // namespace

indexed_triangle_set its_convex_hull(const std::vector<stl_vertex> &points)
{
    if (points.empty())
        return {};

    std::vector<double> coords;
    coords.reserve(points.size() * 3);
    for (const stl_vertex &p : points) {
        coords.push_back(double(p.x()));
        coords.push_back(double(p.y()));
        coords.push_back(double(p.z()));
    }

    QhullRun hull;
    if (!hull.run(coords)) {
        BOOST_LOG_TRIVIAL(error) << "its_convex_hull: Unable to create convex hull";
        return {};
    }
    qhT *qh = hull.qh();

    // Library vertex id -> our vertex index, -1 while unassigned; grown by
    // powers of two so ids from anywhere in the library's range fit.
    std::vector<int> map_dst_vertices(1024, -1);
    std::vector<stl_vertex> dst_vertices;
    std::vector<stl_triangle_vertex_indices> dst_facets;
    dst_vertices.reserve(size_t(qh->num_vertices));
    dst_facets.reserve(size_t(qh->num_facets));

    facetT *facet;
    FORALLfacets {
        if (facet->vertices == nullptr || qh_setsize(qh, facet->vertices) != 3)
            continue;
        stl_triangle_vertex_indices indices;
        int i = 0;
        vertexT *vertex, **vertexp;
        FOREACHvertex_(facet->vertices) {
            const size_t id = size_t(vertex->id);
            if (id >= map_dst_vertices.size()) {
                size_t size = map_dst_vertices.size();
                while (size <= id)
                    size *= 2;
                map_dst_vertices.resize(size, -1);
            }
            int &dst = map_dst_vertices[id];
            if (dst == -1) {
                dst = int(dst_vertices.size());
                dst_vertices.emplace_back(float(vertex->point[0]), float(vertex->point[1]), float(vertex->point[2]));
            }
            indices[i++] = dst;
        }
        // The vertex set's order says nothing about winding: turn the face so
        // that its normal agrees with the facet's outward normal.
        const stl_vertex &p0 = dst_vertices[size_t(indices[0])];
        const stl_vertex &p1 = dst_vertices[size_t(indices[1])];
        const stl_vertex &p2 = dst_vertices[size_t(indices[2])];
        const stl_vertex n = (p1 - p0).cross(p2 - p1);
        const double *outward = facet->normal;
        const double dot = double(n.x()) * outward[0] + double(n.y()) * outward[1] + double(n.z()) * outward[2];
        if (dot < 0.)
            std::swap(indices[1], indices[2]);
        dst_facets.push_back(indices);
    }

    return indexed_triangle_set(std::move(dst_facets), std::move(dst_vertices));
}

} // namespace Kerfa
