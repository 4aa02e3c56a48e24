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
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Constraints/CommandConstraintParameter.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedRegionsModel.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterfaceConfig.h"
#include "AuthoringTools/Torvane/Constraints/ConstraintModeBrush.h"
#include "AuthoringTools/Torvane/Constraints/ConstraintPatchViewBase.h"
#include "AuthoringTools/Torvane/Constraints/DrawConstraintRegion.h"
#include "AuthoringTools/Torvane/Constraints/TorvaneConstrainedWarpingInterface.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraintsMarkup.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Shell/ZQCompoundUndoCommand.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/MarkupProjectTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUndoStack>

#include <cmath>
#include <functional>
#include <memory>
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
    // Gives the person a face outline and restarts the mode, which makes the face region.
    void give_face()
    {
        OrvixVisionLib::VPoint2DVec outline;
        for (int i = 0; i < 12; ++i)
            outline.append_point(VPoint2D(200 + 22 * std::cos(i * 0.5236), 75 + 28 * std::sin(i * 0.5236)));
        session->inq_project()->inq_body_model(0)->inq_face()->set_feature_points(outline);
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    }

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
    EXPECT_NEAR(cwi->inq_regions_model()->inq_row(0)->inq_strength(), 0.7, 1e-6);
    cwi->set_row_stickiness(0, 0.9);
    EXPECT_EQ(undo_stack()->count(), 2);
    EXPECT_NEAR(cwi->inq_regions_model()->inq_row(0)->inq_stickiness(), 0.9, 1e-6);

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
    give_face();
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

// A kind change that converts the face region into a new object keeps it the face
// region, through undo, redo and a restart of the mode.
TEST_F(ConstraintModeTest, FaceRegionStaysTheFaceWhenItsKindConvertsIt)
{
    give_face();
    ASSERT_EQ(rows(), std::vector<std::string>({"face:Translation"}));
    undo_stack()->clear();
    const RegionPtr linear = region(0);
    cwi->set_row_kind(0, QStringLiteral("Vector"));
    ASSERT_NE(region(0), linear);
    EXPECT_EQ(rows(), std::vector<std::string>({"face:Vector"}));
    cwi->select_row(0, false);
    EXPECT_FALSE(cwi->can_remove());
    undo_stack()->undo();
    EXPECT_EQ(rows(), std::vector<std::string>({"face:Translation"}));
    undo_stack()->redo();
    EXPECT_EQ(rows(), std::vector<std::string>({"face:Vector"}));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    EXPECT_EQ(rows(), std::vector<std::string>({"face:Vector"}));
    EXPECT_EQ(undo_stack()->count(), 1);
    undo_stack()->undo();
    EXPECT_EQ(rows(), std::vector<std::string>({"face:Translation"}));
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
    // Saved off, it opens off, the switch shown off before the section is visited.
    EXPECT_FALSE(mode->inq_section_on());
    ASSERT_GE(switched.count(), 1);
    EXPECT_EQ(switched.last().at(0).toString(), QStringLiteral("constraints"));
    EXPECT_FALSE(switched.last().at(1).toBool());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    EXPECT_FALSE(mode->inq_section_on());
    EXPECT_TRUE(regions()->inq_constraints_off());
    EXPECT_EQ(cwi->inq_regions_model()->inq_count(), 0);
    // Saved again while off and reopened: still off, still all there.
    ASSERT_TRUE(session->save_project(url("protected_again.kzb")));
    session->close();
    ASSERT_TRUE(session->open(url("protected_again.kzb")));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    EXPECT_FALSE(mode->inq_section_on());
    mode->set_section_on_from_qml(true);
    EXPECT_TRUE(mode->inq_section_on());
    EXPECT_FALSE(regions()->inq_constraints_off());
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

    // Saved on, it opens on.
    ASSERT_TRUE(session->save_project(url("protected_on.kzb")));
    session->close();
    ASSERT_TRUE(session->open(url("protected_on.kzb")));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    EXPECT_TRUE(mode->inq_section_on());
    EXPECT_EQ(rows(), std::vector<std::string>({"area 1:Affine"}));
}

// The warp settings are undo steps: a slider drag is one step, undo and redo give the
// values back exactly; a border released and held again by undo keeps its strength.
TEST_F(ConstraintModeTest, WarpSettingsAreUndoSteps)
{
    const double exponent = mode->inq_mls_weight_parameter();
    const double max_weight = mode->inq_mls_max_weight();
    QSignalSpy changed(mode, &TorvaneModeEditConstraints::warpSettingsChanged);
    mode->set_mls_weight_parameter(2.0);
    mode->set_mls_weight_parameter(2.5);
    mode->set_mls_max_weight(20.0);
    mode->set_mls_max_weight(0.0);
    mode->set_mls_weight_parameter(-1.0);
    EXPECT_EQ(undo_stack()->count(), 2);
    EXPECT_EQ(mode->inq_mls_weight_parameter(), 2.5);
    EXPECT_EQ(mode->inq_mls_max_weight(), 20.0);
    EXPECT_GE(changed.count(), 3);
    undo_stack()->undo();
    EXPECT_EQ(mode->inq_mls_max_weight(), max_weight);
    undo_stack()->undo();
    EXPECT_EQ(mode->inq_mls_weight_parameter(), exponent);
    undo_stack()->redo();
    EXPECT_EQ(mode->inq_mls_weight_parameter(), 2.5);
    undo_stack()->clear();

    const auto borders = [&] { return regions()->inq_warp_constraint_manager()->inq_borders_index(); };
    ASSERT_FALSE(mode->inq_fix_borders());
    mode->set_fix_borders(true);
    ASSERT_TRUE(mode->inq_fix_borders());
    ASSERT_GE(borders(), 0);
    cwi->set_border_strength(0.8);
    const double strength = region(borders())->inq_strength();
    mode->set_fix_borders(false);
    EXPECT_FALSE(mode->inq_fix_borders());
    EXPECT_LT(borders(), 0);
    EXPECT_EQ(undo_stack()->count(), 3);
    undo_stack()->undo();
    ASSERT_GE(borders(), 0);
    EXPECT_EQ(region(borders())->inq_strength(), strength);
    undo_stack()->undo();
    undo_stack()->undo();
    EXPECT_FALSE(mode->inq_fix_borders());
    undo_stack()->redo();
    EXPECT_TRUE(mode->inq_fix_borders());

    // While the section is off the border is left alone.
    mode->set_section_on_from_qml(false);
    const int steps = undo_stack()->count();
    mode->set_fix_borders(false);
    EXPECT_EQ(undo_stack()->count(), steps);
}

// A warp setting change marks the document changed and is held at what the file keeps; a
// border strength set with no border held, and the controls, start afresh with the next
// document.
TEST_F(ConstraintModeTest, WarpSettingsMarkTheDocumentAndStartAfreshWithTheNext)
{
    session->set_modified(false);
    mode->set_mls_weight_parameter(2.1);
    EXPECT_TRUE(session->inq_modified());
    EXPECT_EQ(mode->inq_mls_weight_parameter(), static_cast<double>(2.1f));
    undo_stack()->undo();
    undo_stack()->redo();
    EXPECT_EQ(mode->inq_mls_weight_parameter(), static_cast<double>(2.1f));

    ASSERT_FALSE(mode->inq_fix_borders());
    cwi->set_border_strength(0.4);
    const double chosen = regions()->inq_settings().inq_border_strength();
    ASSERT_TRUE(session->save_project(url("settings.kzb")));
    QSignalSpy changed(mode, &TorvaneModeEditConstraints::warpSettingsChanged);
    session->close();
    EXPECT_GE(changed.count(), 1);
    // The border strength belongs to the document: the same document opened again has
    // the one saved with it.
    ASSERT_TRUE(session->open(url("settings.kzb")));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    BodySculpting::ImageWarpConstraintManagerInterface* reopened = cwi->inq_constraint_manager_interface();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->inq_settings().inq_border_strength(), static_cast<double>(static_cast<float>(chosen)));
    session->close();
    ASSERT_TRUE(session->open(url("blocks.png")));
    changed.clear();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    EXPECT_GE(changed.count(), 1);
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

// ---- the real window -------------------------------------------------------------------------

namespace {

class ConstraintWindowTest : public ConstraintModeTest
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = load_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        emit main->inq_signals()->initialisationCompleted();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ConstraintModeTest::SetUp();
        show_hips();
    }
    void TearDown() override { engine.reset(); }

    // The hips and the background beside them, large enough to see single pixels move. The
    // view's offsets lie off half pixels, so that the last bits of the view's arithmetic
    // never tip a pixel's rounding.
    void show_hips()
    {
        main->inq_view_manager()->set_view_rect(BOUNDS_FROM_OTHER,
                                                OrvixVisionLib::VRect(VPoint2D(300.3, 400.3), 320, 400, 0.0));
        settle();
    }
    // Until the section has opened, the canvases have changed their layout, the views have
    // settled and a waiting redraw has run and painted.
    void settle() { wait_for_window_at_rest(window, main.get()); }

    QQuickItem* find_item(const QString& name) const { return find_window_item(window, name); }
    QQuickItem* canvas_item(bool left) const
    {
        return find_item(left ? QStringLiteral("left_canvas") : QStringLiteral("right_canvas"));
    }
    TorvaneCanvas* canvas(bool left) const { return left ? main->inq_left_canvas() : main->inq_right_canvas(); }

    // A canvas as the window shows it.
    QImage canvas_picture(bool left)
    {
        const QQuickItem* item = canvas_item(left);
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return grab_window_picture(window).copy(r.toAlignedRect());
    }
    // The canvas pixels over an image rectangle.
    QRect canvas_rect_of(bool left, const QRectF& image_rect) const
    {
        const QTransform t = canvas(left)->inq_canvas()->inq_transform();
        const QQuickItem* item = canvas_item(left);
        return t.mapRect(image_rect).toAlignedRect().intersected(QRect(0, 0, int(item->width()), int(item->height())));
    }
    QPoint window_point_of(bool left, const VPoint2D& p) const
    {
        const QPointF local = canvas(left)->inq_canvas()->inq_transform().map(QPointF(p.x, p.y));
        return canvas_item(left)->mapToScene(local).toPoint();
    }
    void click_item(const char* name)
    {
        QQuickItem* item = find_item(QLatin1String(name));
        ASSERT_NE(item, nullptr) << name;
        ASSERT_TRUE(item->isVisible()) << name;
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    // The largest channel difference over the rectangle.
    static int max_difference(const QImage& a, const QImage& b, const QRect& r)
    {
        return max_channel_difference(a.copy(r), b.copy(r));
    }
    // Paints over the image rectangle with the left button in horizontal strokes.
    void paint_over(const QRectF& area, double step)
    {
        for (double y = area.top(); y <= area.bottom(); y += step) {
            const QPoint from = window_point_of(true, VPoint2D(area.left(), y));
            QTest::mouseMove(window, from);
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
            for (int i = 1; i <= 6; ++i)
                QTest::mouseMove(window, window_point_of(true, VPoint2D(area.left() + area.width() * i / 6, y)));
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier,
                                window_point_of(true, VPoint2D(area.right(), y)));
        }
    }

    // Sets the shape section's waist and hips, then comes back: the canvases are laid out
    // as after every visit of the shape section.
    void reshape_body(double amount)
    {
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
        ASSERT_NE(shape, nullptr);
        shape->move_slider(QStringLiteral("waist"), amount);
        shape->move_slider(QStringLiteral("hips"), amount);
        shape->update_targets_now();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
        // The congratulation on the first markup, which the shape section shows once.
        if (QQuickItem* box = find_item(QStringLiteral("message_box")); box != nullptr && box->isVisible())
            box->setVisible(false);
        show_hips();
    }
    QTransform right_view() const { return canvas(false)->inq_canvas()->inq_transform(); }
    // The same view to well within a pixel (the view is set from rectangles through
    // floating-point steps).
    static bool same_view(const QTransform& a, const QTransform& b)
    {
        return std::fabs(a.m11() - b.m11()) < 1e-6 && std::fabs(a.m22() - b.m22()) < 1e-6 &&
               std::fabs(a.m12()) + std::fabs(b.m12()) < 1e-9 && std::fabs(a.dx() - b.dx()) < 1e-3 &&
               std::fabs(a.dy() - b.dy()) < 1e-3;
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};

} // namespace

// Beside the hips the background moves when the body is reshaped; a patch painted there
// with the mouse on the left picture holds those pixels within one level. Undo takes the
// patch away and the pixels move again, redo brings it back; the section switch lets them
// move and holds them again; a saved and reopened project has the same regions and the
// same picture.
TEST_F(ConstraintWindowTest, PaintedPatchHoldsTheBackgroundWhileTheBodyIsReshaped)
{
    ASSERT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    reshape_body(0.0);
    const QImage unshaped = canvas_picture(false);
    const QTransform view = right_view();
    reshape_body(0.9);
    const QImage reshaped = canvas_picture(false);
    ASSERT_EQ(reshaped.size(), unshaped.size());
    ASSERT_TRUE(same_view(right_view(), view));

    // Background beside the right hip, clear of the body.
    const QRectF area(262, 360, 40, 50);
    const QRect held = canvas_rect_of(false, area);
    ASSERT_GT(held.width() * held.height(), 300);
    EXPECT_GT(changed_fraction(unshaped, reshaped, held), 0.1);

    cwi->inq_config()->set_brush_size(0.3);
    paint_over(area.adjusted(-12, -12, 12, 12), 10);
    settle();
    EXPECT_EQ(undo_stack()->count(), 2 + 1 + static_cast<int>((area.height() + 24) / 10));
    ASSERT_EQ(cwi->inq_regions_model()->inq_count(), 1);
    const QImage protected_picture = canvas_picture(false);
    save_test_picture(grab_window_picture(window), "constraints_window");
    save_test_picture(canvas_picture(true), "constraints_left");
    save_test_picture(protected_picture, "constraints_right");
    ASSERT_TRUE(same_view(right_view(), view));
    EXPECT_LE(max_difference(unshaped, protected_picture, held), 1);
    // The painted patch shows green on the left picture.
    const QImage left = canvas_picture(true);
    const QRect painted = canvas_rect_of(true, area);
    const QRgb inside = left.pixel(painted.center());
    EXPECT_GT(qGreen(inside), qRed(inside) + 40);

    // Undo every stroke: the patch goes, the pixels move as without it.
    const int strokes = undo_stack()->count() - 2;
    for (int i = 0; i < strokes; ++i)
        main->undo();
    settle();
    EXPECT_EQ(cwi->inq_regions_model()->inq_count(), 0);
    EXPECT_EQ(max_channel_difference(canvas_picture(false), reshaped), 0);
    for (int i = 0; i < strokes; ++i)
        main->redo();
    settle();
    EXPECT_EQ(max_channel_difference(canvas_picture(false), protected_picture), 0);

    // The section switch: the warp without the patch, and with it again.
    click_item("section_switch_constraints");
    settle();
    EXPECT_FALSE(mode->inq_section_on());
    // Off: the picture is the one never painted, pixel for pixel.
    EXPECT_EQ(max_channel_difference(canvas_picture(false), reshaped), 0);
    EXPECT_EQ(cwi->inq_regions_model()->inq_count(), 0);
    save_test_picture(grab_window_picture(window), "constraints_off");
    click_item("section_switch_constraints");
    settle();
    EXPECT_TRUE(mode->inq_section_on());
    EXPECT_EQ(max_channel_difference(canvas_picture(false), protected_picture), 0);

    // Saved and reopened: the same regions and the same picture.
    const RegionsState drawn = state();
    ASSERT_TRUE(session->save_project(url("protected.kzb")));
    session->close();
    ASSERT_TRUE(session->open(url("protected.kzb")));
    reshape_body(0.9);
    ASSERT_TRUE(same_view(right_view(), view));
    EXPECT_EQ(state().masks, drawn.masks);
    // The held pixels exactly; elsewhere the body comes back from the shape section's
    // slider values, recomputed on opening: a few pixels where the warp folds may differ.
    const QImage reopened = canvas_picture(false);
    EXPECT_LE(max_difference(reopened, protected_picture, held), 1);
    EXPECT_LT(changed_fraction(reopened, protected_picture, reopened.rect()), 0.01);

    // The list with the area selected: its kind and sliders.
    cwi->select_row(0, false);
    settle();
    QQuickItem* flick = find_item(QStringLiteral("constraint_region_0"));
    while (flick != nullptr && !flick->inherits("QQuickFlickable"))
        flick = flick->parentItem();
    ASSERT_NE(flick, nullptr);
    flick->setProperty("contentY", flick->property("contentHeight").toDouble() - flick->height());
    settle();
    save_test_picture(grab_window_picture(window), "constraints_list");
    EXPECT_TRUE(find_item(QStringLiteral("constraint_kind_0"))->isVisible());
    // The area's sliders show their values as the other sections' sliders do.
    for (const QString name : {QStringLiteral("strength"), QStringLiteral("stickiness")}) {
        QQuickItem* area_slider = find_item(QStringLiteral("constraint_%1_0").arg(name));
        QQuickItem* value = find_item(QStringLiteral("constraint_%1_value_0").arg(name));
        ASSERT_TRUE(area_slider != nullptr && value != nullptr) << name.toStdString();
        EXPECT_TRUE(value->isVisible());
        EXPECT_EQ(value->property("text").toString(),
                  QStringLiteral("%1 %").arg(qRound(area_slider->property("value").toDouble() * 100.0)));
    }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The first line drawn in the section shows on the left picture as soon as the button is
// let go, with no other stroke after it.
TEST_F(ConstraintWindowTest, TheFirstLineShowsAtItsRelease)
{
    click_item("ButtonLine");
    settle();
    ASSERT_EQ(regions()->inq_constraint_count(), 0);
    const QImage before = canvas_picture(true);
    const QRect middle = canvas_rect_of(true, QRectF(275, 265, 10, 10));
    ASSERT_GT(middle.width() * middle.height(), 20);
    QTest::mouseMove(window, window_point_of(true, VPoint2D(200, 240)));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, window_point_of(true, VPoint2D(200, 240)));
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(window, window_point_of(true, VPoint2D(200 + 40 * i, 240 + 15 * i)));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, window_point_of(true, VPoint2D(360, 300)));
    ASSERT_EQ(regions()->inq_constraint_count(), 1);
    // Only the picture is waited for: no further input, no other redraw asked for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed_fraction(before, canvas_picture(true), middle) > 0.5; }, 30000));
    save_test_picture(grab_window_picture(window), "constraints_first_line");
}

// The tools in the window: a line drawn with the line tool, its end dragged with the
// selection tool, the eraser taking part of a painted patch away; each one undo step that
// undo and redo take back and forth exactly; a press on the right picture shows the hint.
TEST_F(ConstraintWindowTest, ToolsDrawDragAndEraseWithTheMouse)
{
    click_item("ButtonLine");
    EXPECT_EQ(cwi->inq_current_tool(), QStringLiteral("line"));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, window_point_of(true, VPoint2D(200, 240)));
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(window, window_point_of(true, VPoint2D(200 + 40 * i, 240 + 15 * i)));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, window_point_of(true, VPoint2D(360, 300)));
    settle();
    ASSERT_EQ(regions()->inq_constraint_count(), 1);
    const OrvixVisionLib::ConstraintLinePatch* line = region(0)->inq_patch()->inq_line_patch(0);
    const double tolerance = 2.0 / canvas(true)->inq_canvas()->inq_view().scale + 1.0;
    EXPECT_NEAR(line->inq_start_point().x, 200, tolerance);
    EXPECT_NEAR(line->inq_end_point().y, 300, tolerance);
    const RegionsState drawn_line = state();

    // The selection shows on the left picture: the views drawn anew as selected.
    auto* markup = qobject_cast<TorvaneModeEditConstraintsMarkup*>(mode->inq_companion());
    ASSERT_NE(markup, nullptr);
    cwi->clear_selection();
    settle();
    ASSERT_EQ(markup->inq_views().size(), 1u);
    EXPECT_FALSE(markup->inq_views().front()->is_selected());
    cwi->select_row(0, false);
    settle();
    ASSERT_EQ(markup->inq_views().size(), 1u);
    EXPECT_TRUE(markup->inq_views().front()->is_selected());

    click_item("ButtonSelect");
    const VPoint2D end = line->inq_end_point();
    QTest::mouseMove(window, window_point_of(true, end));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, window_point_of(true, end));
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(window, window_point_of(true, VPoint2D(end.x, end.y + 25 * i)));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, window_point_of(true, VPoint2D(end.x, end.y + 100)));
    settle();
    EXPECT_NEAR(region(0)->inq_patch()->inq_line_patch(0)->inq_end_point().y, end.y + 100, tolerance);
    const RegionsState dragged = state();
    save_test_picture(grab_window_picture(window), "constraints_line");

    click_item("ButtonBrush");
    click_item("constraints_new_area");
    paint_over(QRectF(250, 480, 80, 40), 12);
    ASSERT_EQ(regions()->inq_constraint_count(), 2);
    click_item("ButtonSubtract");
    paint_over(QRectF(250, 480, 30, 40), 12);
    settle();
    EXPECT_EQ(region(1)->inq_raster_mask().inq(500, 255, 0), 0);
    EXPECT_NE(region(1)->inq_raster_mask().inq(500, 325, 0), 0);
    save_test_picture(grab_window_picture(window), "constraints_erased");

    while (undo_stack()->canUndo())
        main->undo();
    EXPECT_EQ(regions()->inq_constraint_count(), 0);
    main->redo();
    EXPECT_TRUE(state() == drawn_line);
    main->redo();
    EXPECT_TRUE(state() == dragged);

    QSignalSpy hint(main->inq_signals(), &TorvaneSignals::showWarpFixerRightCanvasDialog);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, window_point_of(false, VPoint2D(300, 300)));
    settle();
    EXPECT_EQ(hint.count(), 1);
    QQuickItem* shown = find_item(QStringLiteral("constraints_right_canvas_hint"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Every editing section's header, open and switched off: the title stays on one line and
// ends before the section switch and the state text, whatever the title's length.
TEST_F(ConstraintWindowTest, SectionTitlesStayClearOfTheHeaderSwitch)
{
    const std::vector<std::pair<QString, QString>> sections = {{"shape", "EDIT_SHAPE"},
                                                               {"shape_tools", "EDIT_TOOLS"},
                                                               {"constraints", "EDIT_CONSTRAINTS"},
                                                               {"face", "EDIT_FACE"},
                                                               {"picture", "EDIT_PICTURE"}};
    const auto check_header = [&](const QString& handle) {
        QQuickItem* section = find_item(QStringLiteral("section_") + handle);
        ASSERT_NE(section, nullptr) << handle.toStdString();
        QQuickItem* title = find_window_item(window, QStringLiteral("section_title_text"), section);
        QQuickItem* state = find_window_item(window, QStringLiteral("section_state_text"), section);
        ASSERT_NE(title, nullptr);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(title->property("lineCount").toInt(), 1) << handle.toStdString();
        // The painted text, not the box: an elided title paints less than its box.
        const QRectF title_rect = title->mapRectToScene(
            QRectF(0, 0, std::min(title->width(), title->property("contentWidth").toDouble()), title->height()));
        EXPECT_GT(title_rect.width(), 20) << handle.toStdString();
        if (!state->property("text").toString().isEmpty()) {
            EXPECT_LT(title_rect.right(), state->mapRectToScene(QRectF(0, 0, state->width(), state->height())).left())
                << handle.toStdString();
        }
        QQuickItem* sw = find_item(QStringLiteral("section_switch_") + handle);
        if (sw != nullptr && sw->isVisible()) {
            EXPECT_LT(title_rect.right(), sw->mapRectToScene(QRectF(0, 0, sw->width(), sw->height())).left())
                << handle.toStdString();
        }
    };
    int switches_seen = 0;
    for (const auto& [handle, mode_name] : sections) {
        ASSERT_TRUE(main->set_mode(mode_name, true)) << mode_name.toStdString();
        settle();
        QQuickItem* sw = find_item(QStringLiteral("section_switch_") + handle);
        switches_seen += sw != nullptr && sw->isVisible();
        check_header(handle);
        save_test_picture(grab_window_picture(window), ("section_header_" + handle).toStdString().c_str());
    }
    EXPECT_GE(switches_seen, 3);
    // Switched off and closed: the switch stays on the header beside the title.
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    settle();
    click_item("section_switch_constraints");
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    settle();
    EXPECT_FALSE(mode->inq_section_on());
    ASSERT_TRUE(find_item(QStringLiteral("section_switch_constraints"))->isVisible());
    check_header(QStringLiteral("constraints"));
    save_test_picture(grab_window_picture(window), "section_header_constraints_off");
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Each tool keeps its own size and hardness in the tool group; choosing a tool hands
// them to the strokes, so strokes draw at what the sliders show.
TEST_F(ConstraintWindowTest, ChosenToolDrawsAtItsOwnSliderValues)
{
    QQuickItem* group = find_item(QStringLiteral("constraints_brush_group"));
    ASSERT_NE(group, nullptr);
    const auto call = [&](const char* function, const QVariant& a, const QVariant& b = QVariant()) {
        if (b.isValid())
            QMetaObject::invokeMethod(group, function, Q_ARG(QVariant, a), Q_ARG(QVariant, b));
        else
            QMetaObject::invokeMethod(group, function, Q_ARG(QVariant, a));
    };
    call("set_selected_brush_from_outside", QStringLiteral("brush"));
    call("store_brush_size", QStringLiteral("brush"), 0.25);
    call("store_brush_strength", QStringLiteral("brush"), 0.375);
    call("store_brush_size", QStringLiteral("line"), -0.5);
    ConstrainedWarpingInterfaceConfig* config = cwi->inq_config();
    call("set_selected_brush_from_outside", QStringLiteral("line"));
    settle();
    EXPECT_EQ(config->inq_brush_size(), -0.5);
    EXPECT_EQ(config->inq_brush_size(), group->property("sizeValue").toDouble());
    call("set_selected_brush_from_outside", QStringLiteral("brush"));
    settle();
    EXPECT_EQ(config->inq_brush_size(), 0.25);
    EXPECT_EQ(config->inq_brush_hardness(), 0.375);
    EXPECT_EQ(config->inq_brush_hardness(), group->property("strengthValue").toDouble());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The warp settings in the section: the border box clicked holds the border as one step,
// undo lets it go and the box follows; a weight slider follows undo too.
TEST_F(ConstraintWindowTest, WarpSettingsFromTheSection)
{
    QQuickItem* box = find_item(QStringLiteral("constraints_fix_borders"));
    ASSERT_NE(box, nullptr);
    QQuickItem* flick = box;
    while (flick != nullptr && !flick->inherits("QQuickFlickable"))
        flick = flick->parentItem();
    ASSERT_NE(flick, nullptr);
    flick->setProperty("contentY", flick->property("contentHeight").toDouble() - flick->height());
    settle();
    click_item("constraints_fix_borders");
    settle();
    EXPECT_TRUE(mode->inq_fix_borders());
    EXPECT_TRUE(box->property("checked").toBool());
    EXPECT_EQ(undo_stack()->count(), 1);
    mode->set_mls_max_weight(25.0);
    settle();
    QQuickItem* slider = find_item(QStringLiteral("constraints_max_weight"));
    ASSERT_NE(slider, nullptr);
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 25.0);
    EXPECT_EQ(find_item(QStringLiteral("constraints_max_weight_value"))->property("text").toString(), QStringLiteral("25"));
    // The picture border's strength follows its on/off box and shows its value.
    QQuickItem* border = find_item(QStringLiteral("constraints_border_strength"));
    QQuickItem* border_value = find_item(QStringLiteral("constraints_border_strength_value"));
    ASSERT_TRUE(border != nullptr && border_value != nullptr);
    EXPECT_GT(border->mapToScene(QPointF(0, 0)).y(), box->mapToScene(QPointF(0, box->height())).y());
    EXPECT_EQ(border_value->property("text").toString(),
              QStringLiteral("%1 %").arg(qRound(border->property("value").toDouble() * 100.0)));
    save_test_picture(grab_window_picture(window), "constraints_settings");
    main->undo();
    main->undo();
    settle();
    EXPECT_FALSE(mode->inq_fix_borders());
    EXPECT_FALSE(box->property("checked").toBool());
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), mode->inq_mls_max_weight());
    EXPECT_NE(slider->property("value").toDouble(), 25.0);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The recent-projects thumbnail shows the reshaped picture: the exported picture's square,
// scaled down, and not the photograph as it came.
TEST_F(ConstraintWindowTest, ThumbnailShowsTheReshapedPicture)
{
    reshape_body(0.9);
    settle();
    ASSERT_TRUE(session->export_image_as(url("result.png")));
    const QImage result = QImage(path("result.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(result.isNull());
    session->save_thumbnail("edited.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_thumbnail_job()->is_running(); }, 30000));
    const QImage thumbnail =
        QImage(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/edited.png")
            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(thumbnail.size(), QSize(256, 256));
    BodySculpting::BodyModelProjectImage* image = session->inq_project()->inq_image();
    const OrvixVisionLib::VRect square = image->inq_thumbnail_square(session->inq_lite_mode());
    const QRect cut = QRectF(square.inq_leftmost(), square.inq_topmost(), square.width, square.height).toAlignedRect();
    ASSERT_TRUE(result.rect().contains(cut)) << cut.x() << " " << cut.y() << " " << cut.width();
    const QImage oracle = result.copy(cut).scaled(256, 256, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const std::unique_ptr<ZGeneralPixelMap> plain_map = image->make_thumbnail(session->inq_lite_mode());
    ASSERT_NE(plain_map, nullptr);
    plain_map->flip_vertical();
    const QImage plain = QImage(plain_map->data, plain_map->width, plain_map->height, plain_map->stride,
                                QImage::Format_RGB32).copy();
    // The share of pixels on the other side of the checks' middle grey, at the best of a
    // few small shifts: the two scalings place pixel centres a little apart and blur
    // the squares' edges differently; the squares themselves must agree.
    const auto mismatch = [](const QImage& a, const QImage& b) {
        double best = 1.0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                int n = 0;
                int total = 0;
                for (int y = 2; y < a.height() - 2; ++y)
                    for (int x = 2; x < a.width() - 2; ++x, ++total)
                        n += (qGray(a.pixel(x, y)) > 128) != (qGray(b.pixel(x + dx, y + dy)) > 128) ? 1 : 0;
                best = std::min(best, static_cast<double>(n) / total);
            }
        return best;
    };
    save_test_picture(thumbnail, "thumbnail_edited");
    save_test_picture(oracle, "thumbnail_oracle");
    save_test_picture(plain, "thumbnail_unedited");
    const double edited_error = mismatch(thumbnail, oracle);
    const double plain_error = mismatch(plain, oracle);
    EXPECT_LT(edited_error, 0.1) << plain_error;
    EXPECT_GT(plain_error, 3.0 * edited_error) << edited_error;
}
