#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/primitives/Polyline.hpp"

using namespace Kerfa;

namespace {
Polyline with_records(Points pts, std::vector<PathFittingData> recs)
{
    Polyline pl(std::move(pts));
    pl.fitting_result = std::move(recs);
    return pl;
}

// Seven points: a straight run 0-2, then a quarter circle of radius 1e6
// (centre (2e6, 1e6)) from point 2 to point 6.
Polyline straight_then_arc()
{
    const Point c(2000000, 1000000);
    Points pts{ Point(0, 0), Point(1000000, 0) };
    for (int i = 0; i <= 4; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 8;
        pts.emplace_back(double(c.x()) + 1e6 * std::cos(a), double(c.y()) + 1e6 * std::sin(a));
    }
    ArcSegment arc(c, 1e6, pts[2], pts[6], ArcOrientation::counter_clockwise);
    return with_records(pts, { PathFittingData(0, 2, EMovePathType::straight),
                               PathFittingData(2, 6, EMovePathType::arc_counter_clockwise, arc) });
}

void expect_chain(const Polyline &pl)
{
    if (pl.fitting_result.empty())
        return;
    EXPECT_EQ(pl.fitting_result.front().first_index, 0u);
    EXPECT_EQ(pl.fitting_result.back().last_index, pl.points.size() - 1);
    for (size_t i = 1; i < pl.fitting_result.size(); ++i)
        EXPECT_EQ(pl.fitting_result[i].first_index, pl.fitting_result[i - 1].last_index);
    for (const PathFittingData &d : pl.fitting_result)
        if (d.is_arc_move()) {
            EXPECT_EQ(d.arc.start_pt, pl.points[d.first_index]);
            EXPECT_EQ(d.arc.end_pt, pl.points[d.last_index]);
        }
}
} // namespace

TEST(Polyline, AppendKeepsRecords)
{
    Polyline pl = straight_then_arc();
    const Point last = pl.points.back();
    pl.append(last);
    EXPECT_EQ(pl.points.size(), 7u);
    EXPECT_EQ(pl.fitting_result.size(), 2u);
    pl.append(Point(4000000, 1000000));
    ASSERT_EQ(pl.fitting_result.size(), 3u);
    EXPECT_EQ(pl.fitting_result[2].kind, EMovePathType::straight);
    EXPECT_EQ(pl.fitting_result[2].first_index, 6u);
    EXPECT_EQ(pl.fitting_result[2].last_index, 7u);
    pl.append(Point(5000000, 1000000));
    ASSERT_EQ(pl.fitting_result.size(), 3u);
    EXPECT_EQ(pl.fitting_result[2].last_index, 8u);
    expect_chain(pl);

    Polyline other{ Point(5000000, 1000000), Point(6000000, 1000000) };
    pl.append(other);
    EXPECT_EQ(pl.points.size(), 10u);
    expect_chain(pl);
    Polyline empty;
    empty.append(straight_then_arc());
    EXPECT_EQ(empty.fitting_result.size(), 2u);
    Polyline plain{ Point(-1000000, 0), Point(0, 0) };
    plain.append(straight_then_arc());
    ASSERT_EQ(plain.fitting_result.size(), 3u);
    EXPECT_EQ(plain.fitting_result[0].last_index, 1u);
    expect_chain(plain);

    Polyline before{ Point(1, 1) };
    before.append_before(Point(0, 0));
    EXPECT_EQ(before.points, (Points{ Point(0, 0), Point(1, 1) }));
    Polyline rec = straight_then_arc();
    rec.append_before(Point(-1000000, 0));
    EXPECT_EQ(rec.fitting_result.front().last_index, 3u);
    expect_chain(rec);
}

TEST(Polyline, ReverseSwapsArcDirection)
{
    Polyline pl = straight_then_arc();
    pl.reverse();
    ASSERT_EQ(pl.fitting_result.size(), 2u);
    EXPECT_EQ(pl.fitting_result[0].kind, EMovePathType::arc_clockwise);
    EXPECT_EQ(pl.fitting_result[0].first_index, 0u);
    EXPECT_EQ(pl.fitting_result[0].last_index, 4u);
    EXPECT_EQ(pl.fitting_result[1].kind, EMovePathType::straight);
    EXPECT_EQ(pl.fitting_result[1].last_index, 6u);
    expect_chain(pl);
}

TEST(Polyline, ClipAndExtend)
{
    Polyline pl{ Point(0, 0), Point(100, 0), Point(100, 100) };
    pl.clip_end(30);
    EXPECT_EQ(pl.points, (Points{ Point(0, 0), Point(100, 0), Point(100, 70) }));
    pl.clip_start(150);
    EXPECT_EQ(pl.points, (Points{ Point(100, 50), Point(100, 70) }));
    pl.clip_end(1000);
    EXPECT_TRUE(pl.points.empty());

    Polyline arc = straight_then_arc();
    arc.clip_end(100000);
    ASSERT_EQ(arc.points.size(), 7u);
    expect_chain(arc);
    EXPECT_TRUE(arc.fitting_result.back().is_arc_move());
    // Clipping the whole arc away leaves only the straight record.
    Polyline arc2 = straight_then_arc();
    arc2.clip_end(arc2.length() - 1500000);
    expect_chain(arc2);
    EXPECT_EQ(arc2.fitting_result.size(), 1u);
    Polyline all = straight_then_arc();
    all.clip_end(1e12);
    EXPECT_TRUE(all.points.empty());
    EXPECT_TRUE(all.fitting_result.empty());

    Polyline e{ Point(0, 0), Point(10, 0) };
    e.extend_end(5);
    e.extend_start(5);
    EXPECT_EQ(e.points, (Points{ Point(-5, 0), Point(0, 0), Point(10, 0), Point(15, 0) }));
}

TEST(Polyline, Splits)
{
    const Polyline pl{ Point(0, 0), Point(10, 0), Point(20, 0) };
    Polyline p1, p2;
    EXPECT_TRUE(pl.split_at_index(0, &p1, &p2));
    EXPECT_EQ(p1.points, (Points{ Point(0, 0) }));
    EXPECT_EQ(p2.points, pl.points);
    EXPECT_FALSE(pl.split_at_index(3, &p1, &p2));
    EXPECT_TRUE(pl.split_at_index(1, &p1, &p2));
    EXPECT_EQ(p1.points, (Points{ Point(0, 0), Point(10, 0) }));
    EXPECT_EQ(p2.points, (Points{ Point(10, 0), Point(20, 0) }));

    Point off(5, 3);
    pl.split_at(off, &p1, &p2);
    EXPECT_EQ(p1.points, (Points{ Point(0, 0), Point(5, 3) }));
    EXPECT_EQ(p2.points, (Points{ Point(5, 3), Point(10, 0), Point(20, 0) }));
    Point on(10, 0);
    pl.split_at(on, &p1, &p2);
    EXPECT_EQ(p1.points.back(), Point(10, 0));

    const Polyline big{ Point(0, 0), Point(10000, 0), Point(20000, 0) };
    EXPECT_TRUE(big.split_at_length(15000, &p1, &p2));
    EXPECT_EQ(p1.points, (Points{ Point(0, 0), Point(10000, 0), Point(15000, 0) }));
    EXPECT_EQ(p2.points, (Points{ Point(15000, 0), Point(20000, 0) }));
    EXPECT_TRUE(big.split_at_length(10000, &p1, &p2));
    EXPECT_EQ(p1.points.back(), Point(10000, 0));
    EXPECT_EQ(p2.points.size(), 2u);
    EXPECT_FALSE(pl.split_at_length(21, &p1, &p2));
    EXPECT_FALSE(pl.split_at_length(-1, &p1, &p2));
    const Polyline longer{ Point(0, 0), Point(1000, 0) };
    EXPECT_TRUE(longer.split_at_length(99, &p1, &p2));
    EXPECT_EQ(p1.points.size(), 1u);
    EXPECT_EQ(p2.points, longer.points);
    EXPECT_TRUE(longer.split_at_length(901, &p1, &p2));
    EXPECT_EQ(p2.points.size(), 1u);

    // Inside an arc record both halves end on their clipped arcs.
    const Polyline arc = straight_then_arc();
    EXPECT_TRUE(arc.split_at_index(4, &p1, &p2));
    ASSERT_FALSE(p1.fitting_result.empty());
    EXPECT_TRUE(p1.fitting_result.back().is_arc_move());
    EXPECT_EQ(p1.fitting_result.back().arc.end_pt, p1.points.back());
    ASSERT_FALSE(p2.fitting_result.empty());
    EXPECT_EQ(p2.fitting_result.front().first_index, 0u);
    EXPECT_EQ(p2.fitting_result.front().arc.start_pt, p2.points.front());
    expect_chain(p1);
    expect_chain(p2);
}

TEST(Polyline, EquallySpaced)
{
    struct Case { Points in; Points points; std::vector<Points> lines; };
    const Case cases[] = {
        { { Point(0, 0), Point(25, 0) }, { Point(0, 0), Point(10, 0), Point(20, 0) },
          { { Point(0, 0), Point(10, 0) }, { Point(10, 0), Point(25, 0) } } },
        { { Point(0, 0), Point(20, 0) }, { Point(0, 0), Point(10, 0), Point(20, 0) },
          { { Point(0, 0), Point(10, 0) }, { Point(10, 0), Point(20, 0) } } },
        { { Point(0, 0), Point(35, 0) }, { Point(0, 0), Point(10, 0), Point(20, 0), Point(30, 0) },
          { { Point(0, 0), Point(10, 0) }, { Point(10, 0), Point(20, 0) }, { Point(20, 0), Point(35, 0) } } },
        // Around a corner the points follow the path, while the pieces measure
        // straight from their start and skip the corner.
        { { Point(0, 0), Point(6, 0), Point(6, 8) }, { Point(0, 0), Point(6, 4) }, { { Point(0, 0), Point(6, 8) } } },
    };
    for (const Case &c : cases) {
        const Polyline pl(c.in);
        EXPECT_EQ(pl.equally_spaced_points(10.), c.points);
        const Polylines lines = pl.equally_spaced_lines(10.);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].points, c.lines[i]);
    }
}

TEST(Polyline, ListFunctions)
{
    Polylines list{ Polyline{ Point(0, 0), Point(5, 0) }, Polyline{ Point(-3, 2), Point(9, 9) } };
    EXPECT_EQ(leftmost_point(list), Point(-3, 2));
    try {
        leftmost_point(Polylines{});
        FAIL();
    } catch (const InvalidArgument &e) {
        EXPECT_STREQ(e.what(), "leftmost_point() called on empty PolylineCollection");
    }
    EXPECT_FALSE(get_extents(Polylines{ Polyline{ Point(0, 0), Point(5, 0) } }).defined);
    const BoundingBox bb = get_extents(Polylines{ Polyline{ Point(0, 0), Point(5, 5) }, Polyline{ Point(0, 0), Point(50, 0) } });
    EXPECT_EQ(bb.max, Point(5, 5));
    EXPECT_EQ(to_lines(list).size(), 2u);

    Polylines degenerate{ Polyline{ Point(1, 1) }, straight_then_arc(), Polyline() };
    EXPECT_TRUE(remove_degenerate(degenerate));
    ASSERT_EQ(degenerate.size(), 1u);
    EXPECT_EQ(degenerate.front().fitting_result.size(), 2u);

    Polylines same{ Polyline{ Point(0, 0), Point(0, 0), Point(1, 0) }, Polyline{ Point(2, 2), Point(2, 2) } };
    EXPECT_TRUE(remove_same_neighbor(same));
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same.front().points.size(), 2u);

    EXPECT_EQ(foot_pt(Points{ Point(1, 1) }, Point(5, 5)), std::make_pair(-1, Point(0, 0)));
    EXPECT_EQ(foot_pt(Points{ Point(0, 0), Point(10, 0), Point(10, 10) }, Point(12, 5)), std::make_pair(1, Point(10, 5)));
    EXPECT_TRUE((Polyline{ Point(0, 0), Point(5, 0), Point(10, 0) }).is_straight());
    EXPECT_FALSE((Polyline{ Point(0, 0), Point(5, 1), Point(10, 0) }).is_straight());
}

TEST(ThickPolyline, RotateReverseAndLines)
{
    const Point A(0, 0), B(10, 0), C(10, 10), D(0, 10);
    ThickPolyline tp;
    tp.points = { A, B, C, D, A };
    tp.widths = { 0, 1, 2, 3, 4, 5, 6, 0 };
    tp.start_at_index(2);
    EXPECT_EQ(tp.points, (Points{ C, D, A, B, C }));
    EXPECT_EQ(tp.widths, (std::vector<double>{ 4, 5, 6, 0, 0, 1, 2, 3 }));

    ThickPolyline open;
    open.points = { A, B, C };
    open.widths = { 1, 2, 3, 4 };
    open.end_flags = { true, false };
    open.reverse();
    EXPECT_EQ(open.points, (Points{ C, B, A }));
    EXPECT_EQ(open.widths, (std::vector<double>{ 4, 3, 2, 1 }));
    EXPECT_EQ(open.end_flags, std::make_pair(false, true));
    const ThickLines tl = open.thicklines();
    ASSERT_EQ(tl.size(), 2u);
    EXPECT_EQ(tl[1].a_width, 2.);
    EXPECT_EQ(tl[1].b_width, 1.);

    const ThickPolylines t = to_thick_polylines(Polylines{ Polyline{ A, B, C } }, 7.);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].widths, (std::vector<double>{ 7, 7, 7, 7 }));
}
