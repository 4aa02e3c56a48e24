// The warp tools mode's tool table on a main object with one person: sizes and strengths
// shared with partners and the signals that tell the interface, Shift and the right button
// handing over to the partner (and back when Shift was let go outside the canvas), the
// size and strength keys, and hold ticks of tools without a brush.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QUndoStack>

#include <cmath>

namespace {

using T = TorvaneModeEditTools;

class ToolsTableTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        QImage photo(500, 700, QImage::Format_RGB32);
        photo.fill(qRgb(120, 130, 140));
        ASSERT_TRUE(open_person_on(*session, photo, path("plain.png")));
        tools = qobject_cast<TorvaneModeEditTools*>(main->inq_mode_by_name(QStringLiteral("EDIT_TOOLS")));
        ASSERT_NE(tools, nullptr);
        // The interface answers from here on.
        tools->add_draws(nullptr);
    }

    void choose(int tool)
    {
        switch (tool) {
        case T::bulge_buster_tool: tools->set_bulge_buster_tool(); break;
        case T::drag_tool: tools->set_drag_tool(); break;
        case T::expand_tool: tools->set_expand_tool(); break;
        case T::edit_body_tool: tools->set_curves_tool(); break;
        case T::repair_tool: tools->set_repair_tool(); break;
        case T::drag_rigid_tool: tools->set_drag_rigid_tool(); break;
        case T::edit_body_local_tool: tools->set_curves_local_tool(); break;
        case T::contract_tool: tools->set_contract_tool(); break;
        case T::revert_tool: tools->set_revert_tool(); break;
        default: break;
        }
        ASSERT_EQ(tools->inq_current_tool(), tool);
    }
    void key(int k, bool press)
    {
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, k, Qt::NoModifier);
        if (press)
            tools->key_press_event(&event);
        else
            tools->key_release_event(&event);
    }

    TorvaneModeEditTools* tools = nullptr;
};

} // namespace

// A size slider value v sets the tool's relative size 10^v and that of its size partner,
// which the interface learns through setToolRadius; drag, drag rigid and the edit-body
// tools keep theirs to themselves.
TEST_F(ToolsTableTest, SizesAreSharedByExpandContractAndRepairRevert)
{
    struct Case {
        int tool;
        int partner; // -1: none shares the size
        const char* partner_name;
    };
    const Case cases[] = {{T::expand_tool, T::contract_tool, "contract"}, {T::contract_tool, T::expand_tool, "expand"},
                          {T::repair_tool, T::revert_tool, "revert"},     {T::revert_tool, T::repair_tool, "repair"},
                          {T::drag_tool, -1, ""},                         {T::drag_rigid_tool, -1, ""},
                          {T::edit_body_tool, -1, ""},                    {T::edit_body_local_tool, -1, ""},
                          {T::bulge_buster_tool, -1, ""}};
    double v = -0.6;
    for (const Case& c : cases) {
        SCOPED_TRACE(T::tool_identifier(c.tool).toStdString());
        choose(c.tool);
        std::vector<double> before;
        for (int t = 0; t < T::tool_count; ++t)
            before.push_back(tools->inq_tool_relative_radius(t));
        QSignalSpy radius(tools, &TorvaneModeEditTools::setToolRadius);
        v += 0.15;
        tools->set_brush_size_from_qml(v);
        for (int t = 0; t < T::tool_count; ++t) {
            if (t == c.tool || t == c.partner)
                EXPECT_DOUBLE_EQ(tools->inq_tool_relative_radius(t), std::pow(10.0, v)) << t;
            else
                EXPECT_EQ(tools->inq_tool_relative_radius(t), before[static_cast<std::size_t>(t)]) << t;
        }
        if (c.partner < 0) {
            EXPECT_TRUE(radius.isEmpty());
        } else {
            ASSERT_EQ(radius.count(), 1);
            EXPECT_EQ(radius.at(0).at(0).toString(), QString::fromLatin1(c.partner_name));
            EXPECT_DOUBLE_EQ(radius.at(0).at(1).toDouble(), v);
        }
    }
    EXPECT_DOUBLE_EQ(tools->inq_tool_relative_radius(99), 0.0);
    // The bulge buster's radius measures in the face width.
    const double w = session->inq_project()->inq_body_model(0)->inq_face()->inq_face_rect().width;
    EXPECT_DOUBLE_EQ(tools->inq_bulge_buster_radius(), (0.03 * tools->inq_tool_relative_radius(0) + 0.15) * w);
}

// A strength slider value v is stored as v + 0.001 for the tool and its partner (drag and
// drag rigid share one strength too), the partner's slider told through setToolStrength.
TEST_F(ToolsTableTest, StrengthsAreSharedByPartnersAndNeverZero)
{
    struct Case {
        int tool;
        int a, b;
        const char* told; // empty: nothing told
    };
    const Case cases[] = {{T::bulge_buster_tool, 0, 0, ""},          {T::expand_tool, 2, 7, "contract"},
                          {T::contract_tool, 2, 7, "expand"},        {T::repair_tool, 4, 8, "revert"},
                          {T::revert_tool, 4, 8, "repair"},          {T::drag_rigid_tool, 1, 5, "drag"},
                          {T::drag_tool, 1, 5, "drag rigid"},        {T::edit_body_tool, 1, 5, "drag rigid"},
                          {T::edit_body_local_tool, 1, 5, "drag rigid"}};
    double v = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(T::tool_identifier(c.tool).toStdString());
        choose(c.tool);
        QSignalSpy told(tools, &TorvaneModeEditTools::setToolStrength);
        tools->set_tool_strength_from_qml(v);
        EXPECT_DOUBLE_EQ(tools->inq_tool_strength(c.a), v + 0.001);
        EXPECT_DOUBLE_EQ(tools->inq_tool_strength(c.b), v + 0.001);
        if (c.tool == c.a || c.tool == c.b)
            EXPECT_DOUBLE_EQ(tools->inq_tool_strength(), v + 0.001);
        if (*c.told == '\0') {
            EXPECT_TRUE(told.isEmpty());
        } else {
            ASSERT_EQ(told.count(), 1);
            EXPECT_EQ(told.at(0).at(0).toString(), QString::fromLatin1(c.told));
            EXPECT_DOUBLE_EQ(told.at(0).at(1).toDouble(), v);
        }
        v += 0.1;
    }
    EXPECT_GT(tools->inq_tool_strength(T::bulge_buster_tool), 0.0) << "a slider at 0 stores 0.001";
    EXPECT_DOUBLE_EQ(tools->inq_tool_strength(T::bulge_buster_tool), 0.001);
}

// Shift held hands over to the partner and its release hands back, each announced to the
// interface; the bulge buster has no partner. The right button does the same for a stroke.
TEST_F(ToolsTableTest, ShiftAndRightButtonSwitchToThePartner)
{
    const int cases[][2] = {{T::repair_tool, T::revert_tool},       {T::revert_tool, T::repair_tool},
                            {T::expand_tool, T::contract_tool},     {T::contract_tool, T::expand_tool},
                            {T::drag_tool, T::drag_rigid_tool},     {T::drag_rigid_tool, T::drag_tool},
                            {T::edit_body_tool, T::edit_body_local_tool}, {T::edit_body_local_tool, T::edit_body_tool},
                            {T::bulge_buster_tool, T::bulge_buster_tool}};
    QSignalSpy announced(main->inq_signals(), &TorvaneSignals::setToolsModeTool);
    for (const auto& c : cases) {
        SCOPED_TRACE(T::tool_identifier(c[0]).toStdString());
        choose(c[0]);
        announced.clear();
        key(Qt::Key_Shift, true);
        EXPECT_EQ(tools->inq_current_tool(), c[1]);
        key(Qt::Key_Shift, false);
        EXPECT_EQ(tools->inq_current_tool(), c[0]);
        if (c[0] == c[1]) {
            EXPECT_TRUE(announced.isEmpty());
        } else {
            ASSERT_EQ(announced.count(), 2);
            EXPECT_EQ(announced.at(0).at(0).toString(), T::tool_identifier(c[1]));
            EXPECT_EQ(announced.at(1).at(0).toString(), T::tool_identifier(c[0]));
        }
    }

    // The right button: the partner for the stroke, the primary tool at the release.
    choose(T::repair_tool);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    tools->mouse_press_event(&press);
    EXPECT_EQ(tools->inq_current_tool(), T::revert_tool);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    tools->mouse_right_release_event(&release);
    EXPECT_EQ(tools->inq_current_tool(), T::repair_tool);
    // A right release without its press switches nothing.
    tools->mouse_right_release_event(&release);
    EXPECT_EQ(tools->inq_current_tool(), T::repair_tool);
}

// Leaving the canvas with Shift held and coming back after letting it go outside gives the
// primary tool back on entry.
TEST_F(ToolsTableTest, ShiftLetGoOutsideSwitchesBackOnEntry)
{
    choose(T::expand_tool);
    tools->enter_event();
    key(Qt::Key_Shift, true);
    ASSERT_EQ(tools->inq_current_tool(), T::contract_tool);
    tools->leave_event();
    EXPECT_EQ(tools->inq_current_tool(), T::contract_tool);
    tools->enter_event();
    EXPECT_EQ(tools->inq_current_tool(), T::expand_tool);
    // The release that arrives later is not held against it twice.
    tools->enter_event();
    EXPECT_EQ(tools->inq_current_tool(), T::expand_tool);
}

// The strength keys step by 0.05 within [0, 1]; the size keys step the slider value by
// 0.1 from log10 of the current size; Tab asks for the next tool. The mode only asks: the
// interface answers with the slider callbacks.
TEST_F(ToolsTableTest, KeysAskForSizeStrengthAndTheNextTool)
{
    choose(T::expand_tool);
    QSignalSpy radius(tools, &TorvaneModeEditTools::setCurrentToolRadius);
    QSignalSpy strength(tools, &TorvaneModeEditTools::setCurrentToolStrength);
    QSignalSpy next(tools, &TorvaneModeEditTools::nextTool);
    const struct {
        int key;
        QSignalSpy* spy;
        double value;
    } cases[] = {{Qt::Key_BracketLeft, &radius, std::log10(0.5) - 0.1}, {Qt::Key_BraceLeft, &radius, std::log10(0.5) - 0.1},
                 {Qt::Key_BracketRight, &radius, std::log10(0.5) + 0.1}, {Qt::Key_BraceRight, &radius, std::log10(0.5) + 0.1},
                 {Qt::Key_ParenLeft, &strength, 0.45},  {Qt::Key_9, &strength, 0.45},
                 {Qt::Key_ParenRight, &strength, 0.55}, {Qt::Key_0, &strength, 0.55}};
    for (const auto& c : cases) {
        c.spy->clear();
        key(c.key, true);
        ASSERT_EQ(c.spy->count(), 1) << c.key;
        EXPECT_NEAR(c.spy->at(0).at(0).toDouble(), c.value, 1e-12) << c.key;
    }
    EXPECT_NEAR(std::log10(0.5) - 0.1, -0.401, 0.001);
    EXPECT_DOUBLE_EQ(tools->inq_tool_relative_radius(), 0.5) << "the mode never sets its own size";
    key(Qt::Key_Tab, true);
    EXPECT_EQ(next.count(), 1);

    // Clamped to [0, 1].
    tools->set_tool_strength_from_qml(0.999);
    strength.clear();
    key(Qt::Key_0, true);
    EXPECT_DOUBLE_EQ(strength.at(0).at(0).toDouble(), 1.0);
    tools->set_tool_strength_from_qml(0.0);
    strength.clear();
    key(Qt::Key_9, true);
    EXPECT_DOUBLE_EQ(strength.at(0).at(0).toDouble(), 0.0);
}

// Ticks of the hold time line that arrive for a tool without a brush push nothing.
TEST_F(ToolsTableTest, HoldTicksWithoutABrushChangeNothing)
{
    for (int tool : {T::edit_body_tool, T::edit_body_local_tool, T::bulge_buster_tool}) {
        choose(tool);
        tools->mouse_pressed_update(0.5);
        EXPECT_EQ(main->inq_undo_stack()->count(), 0) << tool;
    }
}

// Choosing the bulge buster reports nothing: bulge detection is there.
TEST_F(ToolsTableTest, BulgeBusterChosenReportsNothing)
{
    choose(T::bulge_buster_tool);
    choose(T::drag_tool);
    choose(T::bulge_buster_tool);
    EXPECT_TRUE(quiet.inq_messages().filter(QStringLiteral("bulge detection")).isEmpty());
    EXPECT_TRUE(quiet.inq_messages().filter(QStringLiteral("BulgeEstimator")).isEmpty());
}
