// The constraint section: every change of the regions the tools and the list make is one
// undo step whose undo gives back every region's mask, kind and values exactly and whose
// redo gives the changed ones back exactly; the region list follows the regions; the
// section switch runs the warp without the regions and keeps them; the regions travel
// with the project; and in the real window a patch painted with the mouse on the left
// picture holds the background while the body is reshaped.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/Torvane/Constraints/CommandConstraintParameter.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedRegionsModel.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterfaceConfig.h"
#include "AuthoringTools/Torvane/Constraints/ConstraintModeBrush.h"
#include "AuthoringTools/Torvane/Constraints/DrawConstraintRegion.h"
#include "AuthoringTools/Torvane/Constraints/TorvaneConstrainedWarpingInterface.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraintsMarkup.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Shell/ZQCompoundUndoCommand.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/MarkupProjectTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using OrvixVisionLib::VCharCompressedArray;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using RegionPtr = std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>;

namespace {

constexpr int photo_width = 1200;
constexpr int photo_height = 700;

// Seeded blocks: the background and the person differ everywhere, so any move shows.
QImage block_photograph()
{
    QImage image(photo_width, photo_height, QImage::Format_RGB32);
    QRandomGenerator random(31);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, ((x / 16 + y / 16) % 2) ? qRgb(215, 170, 120) : qRgb(random.bounded(90), 70, 120));
    return image;
}

// The photograph-sized mask of a filled disc, as a painted stroke gives it.
VCharCompressedArray disc_mask(double cx, double cy, double r)
{
    VImage image(photo_height, photo_width);
    for (int y = 0; y < photo_height; ++y)
        for (int x = 0; x < photo_width; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                *image.inq_ptr(y, x) = 255;
    return VCharCompressedArray(image);
}

// Everything a region step may change, for every region in list order.
struct RegionsState
{
    std::vector<VCharCompressedArray> masks;
    std::vector<std::string> kinds;
    std::vector<double> strengths;
    std::vector<double> stickinesses;
    bool operator==(const RegionsState& o) const
    {
        return masks == o.masks && kinds == o.kinds && strengths == o.strengths && stickinesses == o.stickinesses;
    }
};

// A document with one person standing in the left part of the photograph, the
// constraint mode current.
class ConstraintModeTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(block_photograph().save(path("blocks.png")));
        ASSERT_TRUE(session->open(url("blocks.png")));
        BodySculpting::BodyModelProject* project = session->inq_project();
        project->inq_body_models()->add_body_model(fitted_model());
        project->reset_target_body_models(true);
        session->set_current_person(0);
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
        mode = qobject_cast<TorvaneModeEditConstraints*>(main->inq_mode_by_name(QStringLiteral("EDIT_CONSTRAINTS")));
        ASSERT_NE(mode, nullptr);
        cwi = mode->inq_constrained_warping_interface();
        ASSERT_NE(regions(), nullptr);
        main->inq_undo_stack()->clear();
    }

    BodySculpting::ImageWarpConstraintManagerInterface* regions() const { return cwi->inq_constraint_manager_interface(); }
    QUndoStack* undo_stack() const { return main->inq_undo_stack(); }

    RegionsState state() const
    {
        RegionsState s;
        for (const RegionPtr& r : regions()->inq_warp_constraint_manager()->inq_constraints()) {
            s.masks.push_back(*r->inq_mask());
            s.kinds.push_back(r->inq_transformation_type().c_str());
            s.strengths.push_back(r->inq_strength());
            s.stickinesses.push_back(r->inq_stickiness());
        }
        return s;
    }
    // The list's rows as "title:kind", in order.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (const DrawConstraintRegion* row : cwi->inq_regions_model()->inq_rows())
            out.push_back((row->inq_title() + ":" + row->inq_kind()).toStdString());
        return out;
    }
    RegionPtr region(int i) const { return regions()->inq_constraint(i); }

    TorvaneModeEditConstraints* mode = nullptr;
    TorvaneConstrainedWarpingInterface* cwi = nullptr;
};

} // namespace

// Every kind of step, undone and redone: undo gives every region's mask, kind, strength
// and stickiness back exactly as before the step, redo exactly as after it; the list
// shows the regions after each.
TEST_F(ConstraintModeTest, EveryStepUndoneAndRedoneRestoresTheRegionsExactly)
{
    // Two areas beside the person and a line further right, as the starting point of the
    // steps that need them.
    const auto two_areas_and_a_line = [this] {
        cwi->add_brush_mask(disc_mask(400, 200, 30));
        cwi->clear_selection();
        cwi->add_brush_mask(disc_mask(600, 400, 40));
        cwi->clear_selection();
        cwi->add_line(VPoint2D(800, 100), VPoint2D(800, 500), 12);
        cwi->clear_selection();
    };
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> step;
        int regions_after;
        std::vector<std::string> rows_after;
    };
    const Case cases[] = {
        {"brush: a new area", [] {}, [this] { cwi->add_brush_mask(disc_mask(400, 200, 30)); }, 1, {"area 1:Fixed"}},
        {"brush: paint added to the selected area",
         [this] { cwi->add_brush_mask(disc_mask(400, 200, 30)); },
         [this] { cwi->add_brush_mask(disc_mask(440, 210, 25)); }, 1, {"area 1:Fixed"}},
        {"line: a new area", [] {}, [this] { cwi->add_line(VPoint2D(700, 80), VPoint2D(1000, 120), 10); }, 1,
         {"area 1:Fixed"}},
        {"line: its end moved",
         [this] { cwi->add_line(VPoint2D(700, 80), VPoint2D(1000, 120), 10); },
         [this] {
             auto after = region(0)->inq_patch()->clone();
             after->inq_line_patch(0)->set_end_point(VPoint2D(1050, 300), true);
             after->inq_line_patch(0)->add_gap(100.0, 1e9, true);
             cwi->change_region_shape(region(0), std::move(after));
         },
         1, {"area 1:Fixed"}},
        {"subtract: part of an area",
         [this] { cwi->add_brush_mask(disc_mask(400, 200, 30)); },
         [this] { cwi->subtract_mask(disc_mask(420, 200, 15)); }, 1, {"area 1:Fixed"}},
        {"subtract: two areas at once, one wholly",
         two_areas_and_a_line,
         [this] {
             VCharCompressedArray both = disc_mask(400, 200, 40);
             both += disc_mask(620, 400, 20);
             cwi->subtract_mask(both);
         },
         2, {"area 1:Fixed", "area 2:Fixed"}},
        {"retype within the linear kinds", two_areas_and_a_line, [this] { cwi->set_row_kind(1, QStringLiteral("Rigid")); },
         3, {"area 1:Fixed", "area 2:Rigid", "area 3:Fixed"}},
        {"retype to a vector kind", two_areas_and_a_line, [this] { cwi->set_row_kind(0, QStringLiteral("Vector")); }, 3,
         {"area 1:Vector", "area 2:Fixed", "area 3:Fixed"}},
        {"merge", two_areas_and_a_line,
         [this] {
             cwi->select_row(0, false);
             cwi->select_row(2, true);
             cwi->merge_selected();
         },
         2, {"area 1:Fixed", "area 2:Fixed"}},
        {"split",
         [this] {
             cwi->add_brush_mask(disc_mask(400, 200, 30));
             cwi->add_brush_mask(disc_mask(400, 500, 30));
             cwi->add_line(VPoint2D(390, 180), VPoint2D(700, 180), 8);
         },
         [this] {
             cwi->select_row(0, false);
             cwi->split_selected();
         },
         2, {"area 1:Fixed", "area 2:Fixed"}},
        {"remove two selected", two_areas_and_a_line,
         [this] {
             cwi->select_row(0, false);
             cwi->select_row(1, true);
             cwi->remove_selected();
         },
         1, {"area 1:Fixed"}},
        {"strength and stickiness", two_areas_and_a_line,
         [this] {
             cwi->set_row_strength(1, 0.9);
             cwi->set_row_stickiness(1, 0.2);
         },
         3, {"area 1:Fixed", "area 2:Fixed", "area 3:Fixed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        regions()->reset();
        cwi->regions_edited();
        cwi->clear_selection();
        c.prepare();
        undo_stack()->clear();
        const RegionsState before = state();
        const std::vector<std::string> rows_before = rows();
        c.step();
        EXPECT_EQ(undo_stack()->count(), c.what == std::string("strength and stickiness") ? 2 : 1);
        const RegionsState after = state();
        EXPECT_FALSE(after == before);
        EXPECT_EQ(regions()->inq_constraint_count(), c.regions_after);
        EXPECT_EQ(rows(), c.rows_after);
        while (undo_stack()->canUndo())
            undo_stack()->undo();
        EXPECT_TRUE(state() == before);
        EXPECT_EQ(rows(), rows_before);
        while (undo_stack()->canRedo())
            undo_stack()->redo();
        EXPECT_TRUE(state() == after);
        EXPECT_EQ(rows(), c.rows_after);
    }
}

// The shapes the steps make, against masks worked out here: a new area is the painted
// disc (the photograph's outermost rows and columns cleared), paint added to it unites
// the discs, a subtraction takes the disc away, a merge holds both areas' pixels and the
// first area's kind, a split gives the touching groups in order.
TEST_F(ConstraintModeTest, StepsMakeTheShapesPainted)
{
    const auto painted = [this](int i, double x, double y) {
        return region(i)->inq_raster_mask().inq(static_cast<unsigned>(y), static_cast<unsigned>(x), 0);
    };
    cwi->add_brush_mask(disc_mask(400, 200, 30));
    ASSERT_EQ(regions()->inq_constraint_count(), 1);
    EXPECT_EQ(cwi->inq_selected_count(), 1);
    EXPECT_EQ(region(0)->inq_raster_mask().decompress_to_image() == disc_mask(400, 200, 30).decompress_to_image(), true);
    cwi->add_brush_mask(disc_mask(450, 200, 30));
    ASSERT_EQ(regions()->inq_constraint_count(), 1);
    EXPECT_EQ(painted(0, 400, 200), 255);
    EXPECT_EQ(painted(0, 475, 200), 255);
    cwi->subtract_mask(disc_mask(400, 200, 10));
    EXPECT_EQ(painted(0, 400, 200), 0);
    EXPECT_EQ(painted(0, 400, 222), 255);

    cwi->clear_selection();
    cwi->add_brush_mask(disc_mask(700, 500, 20));
    ASSERT_EQ(regions()->inq_constraint_count(), 2);
    cwi->set_row_kind(0, QStringLiteral("Similarity"));
    cwi->select_row(0, false);
    cwi->select_row(1, true);
    ASSERT_TRUE(cwi->can_merge());
    cwi->merge_selected();
    ASSERT_EQ(regions()->inq_constraint_count(), 1);
    EXPECT_EQ(region(0)->inq_transformation_type(), OrvixVisionLib::VString("Similarity"));
    EXPECT_EQ(painted(0, 475, 200), 255);
    EXPECT_EQ(painted(0, 700, 500), 255);
    EXPECT_EQ(painted(0, 600, 350), 0);
    ASSERT_TRUE(cwi->can_split());
    cwi->split_selected();
    ASSERT_EQ(regions()->inq_constraint_count(), 2);
    EXPECT_EQ(painted(0, 475, 200), 255);
    EXPECT_EQ(painted(0, 700, 500), 0);
    EXPECT_EQ(painted(1, 700, 500), 255);
    EXPECT_EQ(region(1)->inq_transformation_type(), OrvixVisionLib::VString("Similarity"));

    // Painting for a new area never covers another area.
    cwi->clear_selection();
    const VImage lock = cwi->inq_lock_mask(nullptr);
    EXPECT_NE(*lock.inq_ptr(500, 700), 0);
    EXPECT_EQ(*lock.inq_ptr(100, 100), 0);
    EXPECT_EQ(*cwi->inq_lock_mask(region(1)).inq_ptr(500, 700), 0);
}

// The steps of several regions are one compound step; an edit with the section off,
// a face region and nothing painted make none.
TEST_F(ConstraintModeTest, StepsTakeOnlyWhatMayBeChanged)
{
    cwi->add_brush_mask(disc_mask(400, 200, 30));
    cwi->clear_selection();
    cwi->add_brush_mask(disc_mask(600, 200, 30));
    cwi->select_row(0, false);
    cwi->select_row(1, true);
    undo_stack()->clear();
    cwi->remove_selected();
    ASSERT_EQ(undo_stack()->count(), 1);
    EXPECT_NE(dynamic_cast<const ZQCompoundUndoCommand*>(undo_stack()->command(0)), nullptr);
    EXPECT_EQ(regions()->inq_constraint_count(), 0);
    undo_stack()->undo();
    EXPECT_EQ(regions()->inq_constraint_count(), 2);

    undo_stack()->clear();
    cwi->add_brush_mask(VCharCompressedArray(VImage(photo_height, photo_width)));
    EXPECT_EQ(undo_stack()->count(), 0);

    // A slider drag's settings merge into one step.
    cwi->set_row_strength(0, 0.3);
    cwi->set_row_strength(0, 0.4);
    cwi->set_row_strength(0, 0.7);
    EXPECT_EQ(undo_stack()->count(), 1);
    EXPECT_NEAR(cwi->inq_regions_model()->inq_row(0)->inq_strength(), 0.7, 1e-9);
    cwi->set_row_stickiness(0, 0.9);
    EXPECT_EQ(undo_stack()->count(), 2);
    EXPECT_NEAR(cwi->inq_regions_model()->inq_row(0)->inq_stickiness(), 0.9, 1e-9);

    mode->set_section_on(false);
    EXPECT_FALSE(cwi->inq_editing_enabled());
    const int steps = undo_stack()->count();
    cwi->add_brush_mask(disc_mask(900, 300, 30));
    cwi->select_row(0, false);
    cwi->remove_selected();
    EXPECT_EQ(undo_stack()->count(), steps);
    mode->set_section_on(true);
    EXPECT_EQ(regions()->inq_constraint_count(), 2);
}

// A person whose face has outline points gets a face region when the mode starts: listed
// as "face", kept out of drawing, joining, splitting and removing, but its kind can change.
TEST_F(ConstraintModeTest, FaceRegionIsListedAndKept)
{
    OrvixVisionLib::VPoint2DVec outline;
    for (int i = 0; i < 12; ++i)
        outline.append_point(VPoint2D(200 + 22 * std::cos(i * 0.5236), 75 + 28 * std::sin(i * 0.5236)));
    session->inq_project()->inq_body_model(0)->inq_face()->set_feature_points(outline);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    ASSERT_EQ(rows(), std::vector<std::string>({"face:Translation"}));
    EXPECT_NE(region(0)->inq_raster_mask().inq(75, 200, 0), 0);
    undo_stack()->clear();
    cwi->select_row(0, false);
    EXPECT_FALSE(cwi->can_remove());
    cwi->remove_selected();
    cwi->split_selected();
    cwi->add_brush_mask(disc_mask(400, 200, 30));
    // The paint became an area of its own.
    EXPECT_EQ(rows(), std::vector<std::string>({"face:Translation", "area 1:Fixed"}));
    cwi->set_row_kind(0, QStringLiteral("Rigid"));
    EXPECT_EQ(rows(), std::vector<std::string>({"face:Rigid", "area 1:Fixed"}));
    // A second start finds the face region where it was.
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    EXPECT_EQ(rows(), std::vector<std::string>({"face:Rigid", "area 1:Fixed"}));
}

// The section switch: off runs the warp without the regions (the list empties and the
// interface is told), on brings them back; both are undo steps; the regions are written
// to the project while off and come back on reopening.
TEST_F(ConstraintModeTest, SectionSwitchKeepsTheRegionsAndTheyTravelWithTheProject)
{
    cwi->add_brush_mask(disc_mask(400, 200, 30));
    cwi->add_line(VPoint2D(700, 80), VPoint2D(1000, 120), 10);
    cwi->set_row_kind(0, QStringLiteral("Affine"));
    const RegionsState drawn = state();
    undo_stack()->clear();
    QSignalSpy switched(main->inq_signals(), &TorvaneSignals::setSectionOn);

    mode->set_section_on_from_qml(false);
    EXPECT_EQ(undo_stack()->count(), 1);
    EXPECT_FALSE(mode->inq_section_on());
    EXPECT_TRUE(regions()->inq_constraints_off());
    EXPECT_EQ(cwi->inq_regions_model()->inq_count(), 0);
    ASSERT_GE(switched.count(), 1);
    EXPECT_EQ(switched.last().at(0).toString(), QStringLiteral("constraints"));
    EXPECT_FALSE(switched.last().at(1).toBool());

    // Saved while off: the regions are in the file.
    ASSERT_TRUE(session->save_project(url("protected.kzb")));
    undo_stack()->undo();
    EXPECT_TRUE(mode->inq_section_on());
    EXPECT_TRUE(state() == drawn);
    EXPECT_EQ(cwi->inq_regions_model()->inq_count(), 1);

    session->close();
    EXPECT_EQ(cwi->inq_regions_model()->inq_count(), 0);
    ASSERT_TRUE(session->open(url("protected.kzb")));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    // The file keeps strength and stickiness as 32-bit floats.
    const RegionsState reopened = state();
    EXPECT_EQ(reopened.masks, drawn.masks);
    EXPECT_EQ(reopened.kinds, drawn.kinds);
    ASSERT_EQ(reopened.strengths.size(), drawn.strengths.size());
    for (std::size_t i = 0; i < drawn.strengths.size(); ++i) {
        EXPECT_FLOAT_EQ(reopened.strengths[i], drawn.strengths[i]);
        EXPECT_FLOAT_EQ(reopened.stickinesses[i], drawn.stickinesses[i]);
    }
    EXPECT_EQ(rows(), std::vector<std::string>({"area 1:Affine"}));
}

// The brush tool's painted area: the pixels whose coverage reaches half.
TEST(ConstraintModeBrush, PaintedMaskKeepsTheCoverageFromHalf)
{
    VImage coverage(1, 6);
    const unsigned char levels[6] = {0, 1, 127, 128, 200, 255};
    for (int x = 0; x < 6; ++x)
        *coverage.inq_ptr(0, x) = levels[x];
    const VCharCompressedArray painted =
        ConstraintModeBrush::painted_mask(VCharCompressedArray(coverage, OrvixVisionLib::VRect(6, 1), OrvixVisionLib::VRect(10, 5)));
    const unsigned char expected[6] = {0, 0, 0, 255, 255, 255};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(painted.inq(0, static_cast<unsigned>(x), 0), expected[x]) << x;
    EXPECT_EQ(painted.inq_original_box().width, 10);
}
