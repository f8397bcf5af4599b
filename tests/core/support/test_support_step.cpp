// The object's support step: the floating-parts warning with support off,
// and the clear refusal of generators that cannot run yet.

#include "SupportFixture.hpp"

#include "core/Exception.hpp"
#include "core/model/Model.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/TreeSupport.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using KerfaTest::square_mm;

namespace {

struct StepFixture : KerfaTest::SupportFixture
{
    Model model;
    std::vector<PrintBase::SlicingStatus> reports;

    explicit StepFixture(const std::string &name = "bracket")
    {
        ModelObject *mo = model.add_object();
        mo->name = name;
        object->m_model_object = mo;
        config().support_type.value = stTreeAuto;
        config().enable_support.value = false;
        print.set_status_callback([this](const PrintBase::SlicingStatus &s) { reports.push_back(s); });
    }

    // A 10 mm column, optionally with an island floating from layer 12 or a
    // slab reaching `reach` mm sideways on the top layers.
    void build(bool island, double reach = 0)
    {
        KerfaTest::SupportFixture::build(20, [=](int i) {
            ExPolygons out { square_mm(0, 0, i >= 15 ? 10 + reach : 10, 10) };
            if (island && i >= 12)
                out.push_back(square_mm(20, 20, 2));
            return out;
        });
    }

    std::vector<PrintStateBase::Warning> warnings() const
    {
        return object->step_state_with_warnings(PrintObjectStep::SupportMaterial).warnings;
    }
    bool done() const { return object->is_step_done(PrintObjectStep::SupportMaterial); }
    bool reported(int percent, const std::string &text) const
    {
        return std::any_of(reports.begin(), reports.end(),
                           [&](const PrintBase::SlicingStatus &s) { return s.percent == percent && s.text == text; });
    }
};

} // namespace

TEST(SupportStep, WarnsAboutFloatingPartsWithSupportOff)
{
    struct Case { bool island; double reach; const char *reason; };
    const Case cases[] = {
        { true, 0, "floating regions" },
        { false, 12, "floating cantilever" },
        { false, 4, nullptr },  // a short cantilever prints fine
        { false, 0, nullptr },
    };
    for (const Case &c : cases) {
        StepFixture f;
        f.build(c.island, c.reach);
        f.object->generate_support_material();
        SCOPED_TRACE(testing::Message() << c.island << " " << c.reach);
        EXPECT_TRUE(f.done());
        EXPECT_EQ(f.object->support_layer_count(), 0u);
        EXPECT_TRUE(f.reported(50, "Checking support necessity"));
        EXPECT_FALSE(f.reported(50, "Generating support"));
        const auto warnings = f.warnings();
        if (c.reason == nullptr) {
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].message, std::string("It seems object bracket has ") + c.reason +
                                           ". Please re-orient the object or enable support generation.");
        EXPECT_EQ(warnings[0].level, PrintStateBase::WarningLevel::Notice);
        EXPECT_EQ(warnings[0].message_id, int32_t(PrintStateBase::SlicingNotificationType::SupportNeeded));
    }
}

TEST(SupportStep, ObjectNameIsNeverTheFormat)
{
    StepFixture f("%s %1% %n");
    f.build(true);
    f.object->generate_support_material();
    const auto warnings = f.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "It seems object %s %1% %n has floating regions. Please re-orient the object or enable support generation.");
}

// The layer-based tree styles run: with support off and a raft, the
// necessity check runs first and the step completes.
TEST(SupportStep, LayerBasedTreesRun)
{
    StepFixture f;
    f.config().enable_support.value = false;
    f.config().raft_layers.value = 3;
    f.config().support_type.value = stTree;
    f.config().support_style.value = smsTreeSlim;
    f.build(true);
    EXPECT_NO_THROW(f.object->generate_support_material());
    EXPECT_TRUE(f.done());
    EXPECT_TRUE(f.reported(50, "Checking support necessity"));
    EXPECT_EQ(f.warnings().size(), 1u);
}

// A run's tree data stays with the object for the preview, unhooked from the
// generator that filled it; the next run's overhang detection and the
// necessity check start without it.
TEST(SupportStep, TreeDataStaysWithTheObjectUntilTheNextDetection)
{
    StepFixture f;
    f.config().enable_support.value = true;
    f.config().support_style.value = smsTreeSlim;
    f.build(false, 12);
    EXPECT_FALSE(f.object->has_tree_support_preview_cache());
    auto support_zs = [&f]() {
        std::vector<std::pair<double, int>> out;
        for (const SupportLayer *l : f.object->support_layers())
            out.emplace_back(l->print_z, l->support_type);
        return out;
    };

    std::weak_ptr<TreeSupportData> first;
    {
        TreeSupport generator(*f.object, f.object->slicing_parameters());
        generator.generate();
        first = generator.m_tree_data;
        ASSERT_NE(generator.m_tree_data, nullptr);
        EXPECT_EQ(f.object->alloc_tree_support_preview_cache(), generator.m_tree_data);
        EXPECT_GT(generator.m_tree_data->node_count(), 0u);
        EXPECT_FALSE(generator.m_tree_data->layer_heights.empty());
    }
    ASSERT_FALSE(first.expired());
    EXPECT_EQ(first.lock()->profiler, nullptr) << "the generator and its profiler are gone";
    const auto first_layers = support_zs();
    ASSERT_FALSE(first_layers.empty());
    for (const auto &[z, kind] : first_layers)
        EXPECT_EQ(kind, 1) << z;

    // The step runs the generator again on new data, with the same result.
    f.object->generate_support_material();
    EXPECT_TRUE(f.done());
    EXPECT_TRUE(first.expired());
    ASSERT_TRUE(f.object->has_tree_support_preview_cache());
    EXPECT_EQ(support_zs(), first_layers);

    EXPECT_EQ(f.object->is_support_necessary(), SupportNecessaryType::Cantilever);
    EXPECT_FALSE(f.object->has_tree_support_preview_cache());
    EXPECT_EQ(f.object->support_layer_count(), 0u);
}

TEST(SupportStep, SingleLayerObjectNeedsNoGenerator)
{
    StepFixture f;
    f.config().enable_support.value = true;
    f.KerfaTest::SupportFixture::build(1, [](int) { return ExPolygons { square_mm(0, 0, 10) }; });
    f.object->generate_support_material();
    EXPECT_TRUE(f.done());
    EXPECT_EQ(f.object->support_layer_count(), 0u);
    EXPECT_FALSE(f.reported(50, "Checking support necessity"));
}

// ---- Contacts under walls that bridge by themselves --------------------------------

#include "core/print/ExtrusionEntity.hpp"
#include "core/print/LayerRegion.hpp"

TEST(SupportStep, BridgingWallsTakeTheirStripOutOfTheContacts)
{
    struct Case
    {
        const char *what;
        bool  both_ends;      // the lower layer carries both ends
        bool  straight;
        double max_bridge;    // mm
        bool  break_bridge;
        bool  removed;        // the contact under the wall is gone
    };
    const Case cases[] = {
        { "anchored straight wall", true, true, 30, false, true },
        { "one end in the air", false, true, 30, false, false },
        { "curved wall", true, false, 30, false, false },
        { "too long, kept whole", true, true, 6, false, false },
        { "too long, cut into pieces", true, true, 6, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KerfaTest::SupportFixture f;
        // Two 5 mm pillars 10 mm apart; the layer above spans them.
        f.build(2, [&](int i) {
            if (i == 1)
                return ExPolygons { square_mm(0, 0, 20, 5) };
            ExPolygons pillars { square_mm(0, 0, 5) };
            if (c.both_ends)
                pillars.push_back(square_mm(15, 0, 5));
            return pillars;
        });
        Layer *upper = f.object->layers()[1];
        ExtrusionPath wall(ExtrusionRole::OuterWall, 0.01, 0.45f, 0.2f);
        wall.polyline.points = { Point::new_scale(2, 2.5), Point::new_scale(18, 2.5) };
        if (!c.straight)
            wall.polyline.points.insert(wall.polyline.points.begin() + 1, Point::new_scale(10, 4));
        upper->get_region(0)->perimeters.append(wall);

        ExPolygons contacts { square_mm(5, 0, 10, 5) };
        PrintObject::remove_bridges_from_contacts(f.object->layers()[0], upper, float(scale_(0.45)), &contacts,
                                                  float(scale_(c.max_bridge)), c.break_bridge);
        auto covered = [&](double x, double y) {
            return std::any_of(contacts.begin(), contacts.end(),
                               [&](const ExPolygon &e) { return e.contains(Point::new_scale(x, y), true); });
        };
        EXPECT_EQ(!covered(7.5, 2.5), c.removed);
        EXPECT_TRUE(covered(10, 0.5)) << "contacts beside the wall stay";
        if (c.break_bridge)
            EXPECT_TRUE(covered(10, 2.5)) << "the cut leaves a supported gap between the pieces";

        Polygons as_polygons = to_polygons(ExPolygons { square_mm(5, 0, 10, 5) });
        PrintObject::remove_bridges_from_contacts(f.object->layers()[0], upper, float(scale_(0.45)), &as_polygons,
                                                  float(scale_(c.max_bridge)), c.break_bridge);
        EXPECT_NEAR(KerfaTest::area_mm2(as_polygons), KerfaTest::area_mm2(contacts), 0.01) << "both forms agree";
    }
}
