#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>

#include "core/mesh/ConvexHull3D.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Kerfa;

namespace {

// Counts error records logged while it is alive.
class ErrorCounter
{
    struct Backend : boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
    {
        int *count;
        explicit Backend(int *c) : count(c) {}
        void consume(const boost::log::record_view &rec)
        {
            auto sev = rec[boost::log::trivial::severity];
            if (sev && *sev == boost::log::trivial::error)
                ++*count;
        }
    };
    using Sink = boost::log::sinks::synchronous_sink<Backend>;

public:
    ErrorCounter() : m_sink(boost::make_shared<Sink>(boost::make_shared<Backend>(&m_count)))
    {
        boost::log::core::get()->add_sink(m_sink);
    }
    ~ErrorCounter() { boost::log::core::get()->remove_sink(m_sink); }
    int count() const { return m_count; }

private:
    int m_count = 0;
    boost::shared_ptr<Sink> m_sink;
};

std::vector<stl_vertex> cube_corners()
{
    std::vector<stl_vertex> pts;
    for (int i = 0; i < 8; ++i)
        pts.emplace_back(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
    return pts;
}

void expect_closed_hull(const indexed_triangle_set &hull, size_t vertices, size_t faces, float volume)
{
    EXPECT_EQ(hull.vertices.size(), vertices);
    EXPECT_EQ(hull.indices.size(), faces);
    EXPECT_EQ(its_num_open_edges(hull), 0u);
    EXPECT_NEAR(its_volume(hull), volume, 1e-5f);
}

} // namespace

TEST(ConvexHull3D, CubeCornersWithCentreAndDuplicates)
{
    std::vector<stl_vertex> pts = cube_corners();
    pts.emplace_back(0.5f, 0.5f, 0.5f);
    const indexed_triangle_set hull = its_convex_hull(pts);
    expect_closed_hull(hull, 8, 12, 1.f);
    for (const stl_vertex &v : hull.vertices)
        EXPECT_NE(v, stl_vertex(0.5f, 0.5f, 0.5f));

    std::vector<stl_vertex> twice = cube_corners();
    const std::vector<stl_vertex> corners = cube_corners();
    twice.insert(twice.end(), corners.begin(), corners.end());
    expect_closed_hull(its_convex_hull(twice), 8, 12, 1.f);
}

TEST(ConvexHull3D, TetrahedronFacesPointOutward)
{
    const std::vector<stl_vertex> pts = { { 0.f, 0.f, 0.f }, { 2.f, 0.f, 0.f }, { 0.f, 3.f, 0.f }, { 0.f, 0.f, 4.f } };
    const indexed_triangle_set hull = its_convex_hull(pts);
    expect_closed_hull(hull, 4, 4, 4.f);
    // Every face normal points away from the centroid.
    const stl_vertex centre(0.5f, 0.75f, 1.f);
    for (const auto &f : hull.indices) {
        const stl_vertex &a = hull.vertices[size_t(f[0])], &b = hull.vertices[size_t(f[1])], &c = hull.vertices[size_t(f[2])];
        EXPECT_GT((b - a).cross(c - b).dot(a - centre), 0.f);
    }
}

TEST(ConvexHull3D, RandomCloudContainsEveryPoint)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-10.f, 10.f);
    std::vector<stl_vertex> pts;
    for (int i = 0; i < 500; ++i)
        pts.emplace_back(d(rng), d(rng), d(rng));
    const indexed_triangle_set hull = its_convex_hull(pts);
    ASSERT_FALSE(hull.indices.empty());
    EXPECT_EQ(its_num_open_edges(hull), 0u);
    EXPECT_GT(its_volume(hull), 0.f);
    for (const stl_vertex &p : pts)
        for (const auto &f : hull.indices) {
            const Eigen::Vector3d a = hull.vertices[size_t(f[0])].cast<double>(), b = hull.vertices[size_t(f[1])].cast<double>(),
                                  c = hull.vertices[size_t(f[2])].cast<double>();
            const Eigen::Vector3d n = (b - a).cross(c - b).normalized();
            ASSERT_LE(n.dot(p.cast<double>() - a), 1e-3);
        }
}

TEST(ConvexHull3D, DegenerateInputGivesEmptyMesh)
{
    struct Case
    {
        const char *name;
        std::vector<stl_vertex> points;
        int errors;
    };
    const Case cases[] = {
        { "empty", {}, 0 },
        { "three points", { { 0.f, 0.f, 0.f }, { 1.f, 0.f, 0.f }, { 0.f, 1.f, 0.f } }, 1 },
        { "coplanar", { { 0.f, 0.f, 1.f }, { 1.f, 0.f, 1.f }, { 1.f, 1.f, 1.f }, { 0.f, 1.f, 1.f }, { 0.5f, 0.3f, 1.f } }, 1 },
    };
    for (const Case &c : cases) {
        ErrorCounter errors;
        const indexed_triangle_set hull = its_convex_hull(c.points);
        EXPECT_TRUE(hull.vertices.empty()) << c.name;
        EXPECT_TRUE(hull.indices.empty()) << c.name;
        EXPECT_EQ(errors.count(), c.errors) << c.name;
    }
}
