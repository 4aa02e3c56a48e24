// The main object's markup navigation on an open project of one person whose arms cross
// the body, in a scene of the program's canvases: where each markup stage number and the
// Next and Prev buttons lead from every mode, what each switch tells the interface, and
// which progress flags each markup command sets on redo and on undo.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Modes/CommandChangeMode.h"
#include "AuthoringTools/Torvane/Modes/CommandMarkupFaceBox.h"
#include "AuthoringTools/Torvane/Modes/CommandMarkupFaceGender.h"
#include "AuthoringTools/Torvane/Modes/CommandMarkupFaceNew.h"
#include "AuthoringTools/Torvane/Modes/CommandMarkupOcclusionChoice.h"
#include "AuthoringTools/Torvane/Modes/CommandSkeletonMoveVertex.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionSingle.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupSkeleton.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/CanvasSceneTestSupport.h"
#include "AuthoringTools/Torvane/tests/MarkupProjectTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;

namespace {

// The hub's signals that say where the markup is, recorded in the order sent.
class HubRecorder
{
public:
    // Each connection names context as its receiver object, so Qt drops them when the recorder
    // goes out of scope. A test can therefore build a fresh recorder per case and no earlier one
    // keeps listening.
    explicit HubRecorder(TorvaneSignals* hub)
    {
        record(hub, &TorvaneSignals::gotoQMLMarkupStage, [](int s) { return "stage " + std::to_string(s); });
        record(hub, &TorvaneSignals::showMaleFemaleDialog,
               [](bool b) { return std::string("gender dialog ") + (b ? "on" : "off"); });
        // This signal carries three arguments, so it cannot go through record, whose lambda takes
        // one value. Just the panel name is kept; the two flags are dropped.
        QObject::connect(hub, &TorvaneSignals::setHelpPanel, &context, [this](const QString& name, bool, bool) {
            sent.push_back("help " + name.toStdString());
        });
        QObject::connect(hub, &TorvaneSignals::hideHelpPanel, &context, [this] { sent.push_back("help hidden"); });
        QObject::connect(hub, &TorvaneSignals::showFinishMarkupDialog, &context,
                         [this](bool b) { sent.push_back(std::string("finish dialog ") + (b ? "on" : "off")); });
        // Both places in the text are filled, so one string fixes both arrows: next shown and prev
        // hidden gives "arrows next -", the form the table for stage 3 expects.
        QObject::connect(hub, &TorvaneSignals::setNextPrevArrowsVisible, &context, [this](bool n, bool p) {
            sent.push_back(std::string("arrows ") + (n ? "next" : "-") + (p ? " prev" : " -"));
        });
    }
    // Compares whole strings, so an expected text must match the recorded one exactly, including
    // the dashes of a hidden arrow.
    bool has(const std::string& s) const { return std::find(sent.begin(), sent.end(), s) != sent.end(); }
    std::string all() const
    {
        std::string text;
        for (const std::string& s : sent)
            text += s + "; ";
        return text;
    }
    std::vector<std::string> sent;

private:
    // Signal is deduced from the member pointer and the value's type from the generic lambda, so
    // one helper serves both int and bool signals. The text function is captured by copy because
    // the parameter is gone once record returns.
    template <typename Signal, typename Text>
    void record(TorvaneSignals* hub, Signal signal, Text text)
    {
        QObject::connect(hub, signal, &context, [this, text](auto value) { sent.push_back(text(value)); });
    }
    // Declared after sent, so it is destroyed first: the connections end before the vector they
    // write to goes away.
    QObject context;
};

class MarkupStagesTest : public CanvasSceneFixture
{
protected:
    void SetUp() override
    {
        // A fatal failure inside load_scene returns from that helper alone. The macro makes SetUp
        // stop too, before main is used below.
        ASSERT_NO_FATAL_FAILURE(load_scene());

        QImage photo(420, 700, QImage::Format_RGB32);
        // The fixed seed gives the same number sequence in each run, so the photo is repeatable
        // noise and not a flat colour. bounded(40) yields 0 to 39, which keeps red at 90-129,
        // green at 110-149 and blue at 140-179.
        QRandomGenerator random(5);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb(90 + random.bounded(40), 110 + random.bounded(40), 140 + random.bounded(40)));
        const QString photo_path = folder.filePath(QStringLiteral("person.png"));
        ASSERT_TRUE(photo.save(photo_path));
        const QString project_path = folder.filePath(QStringLiteral("person.kzb"));
        ASSERT_TRUE(write_people_project(photo_path, {{folded_arms(), VPoint2D(0, 0)}}, project_path));
        session = main->inq_session();
        // open is given a URL string, so the local path is converted first. The project pointer is
        // fetched after this has succeeded, since a failed assertion leaves SetUp here.
        ASSERT_TRUE(session->open(QUrl::fromLocalFile(project_path).toString()));
        project = session->inq_project();
        ASSERT_EQ(project->inq_no_body_models(), 1);
        progress = session->inq_progress();
        // As after a fresh markup: the overlap stage not yet visited.
        progress->set_been_in_occlusion_mode(false);
        // Delivers events still queued from opening the project, so that they do not arrive in the
        // middle of a test's first step.
        QCoreApplication::processEvents();
    }

    // A missing mode gives an empty string instead of a null dereference. That differs from
    // "NULL", which is the name of a real mode, so a missing mode fails the comparison.
    QString mode_name() const { return main->inq_main_mode() ? main->inq_main_mode()->inq_name() : QString(); }
    QString left_name() const { return main->inq_left_mode() ? main->inq_left_mode()->inq_name() : QString(); }

    ReportCapture quiet;
    TorvaneSession* session = nullptr;
    BodySculpting::BodyModelProject* project = nullptr;
    TorvaneModeProgress* progress = nullptr;
};

} // namespace

// Each markup stage number, from the markup view: the mode and its left companion, and
// what the interface is told; numbers outside 1-6 change nothing and tell nothing. No
// stage switch is an undo step.
TEST_F(MarkupStagesTest, StageNumbersSwitchModesAndTellTheInterface)
{
    // The cast gives null both when no mode has this name and when the mode is of another class;
    // the assertion covers both before face is used.
    auto* face = dynamic_cast<TorvaneModeMarkupFace*>(main->inq_mode_by_name(QStringLiteral("MARKUP_FACE")));
    ASSERT_NE(face, nullptr);
    // told and not_told are partial lists: a signal named in neither is accepted. The strict case
    // is a null mode, for which the recorder must stay empty.
    const struct {
        int stage;
        const char* mode;  // nullptr: the markup view stays
        const char* left;
        std::vector<std::string> told;  // among what is sent
        std::vector<std::string> not_told;
    } cases[] = {
        {-1, nullptr, "NULL", {}, {}},
        {0, nullptr, "NULL", {}, {}},
        {7, nullptr, "NULL", {}, {}},
        {1, "MARKUP_FACE", "NULL", {}, {"gender dialog on", "stage 2"}},
        {2, "MARKUP_FACE", "NULL", {"gender dialog on", "help markup_gender"}, {"stage 1"}},
        {3, "MARKUP_SKELETON", "NULL", {"stage 3", "help markup_skeleton_check", "arrows next -"}, {"gender dialog on"}},
        {4, "MARKUP_ADJUST_CURVE", "NULL", {"stage 4", "help markup_curves"}, {"gender dialog on", "stage 3"}},
        {5, "MARKUP_OCCLUSIONS_SINGLE", "MARKUP_OCCLUSIONS_SINGLE_LEFT", {"stage 5", "help markup_overlaps"},
         {"gender dialog on", "finish dialog on"}},
        {6, "MARKUP_VIEW", "NULL", {}, {"gender dialog on", "stage 5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        // Returning to the markup view makes each row independent of the one before. The recorder
        // is created after this switch and its queued events, so signals from the reset are not
        // counted as the stage's.
        ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_VIEW"), true));
        QCoreApplication::processEvents();
        HubRecorder hub(main->inq_signals());
        main->gotoCPPMarkupStage(c.stage);
        EXPECT_EQ(mode_name(), QLatin1String(c.mode ? c.mode : "MARKUP_VIEW"));
        EXPECT_EQ(left_name(), QLatin1String(c.left));
        // Applies to -1, 0 and 7. Stage 6 also ends in the markup view but names it explicitly, so
        // it may send signals.
        if (c.mode == nullptr) {
            EXPECT_TRUE(hub.sent.empty()) << hub.all();
        }
        for (const std::string& s : c.told)
            EXPECT_TRUE(hub.has(s)) << s << " in " << hub.all();
        for (const std::string& s : c.not_told)
            EXPECT_FALSE(hub.has(s)) << s << " in " << hub.all();
        // Stages 1 and 2 end in the same mode, so its name cannot tell them apart. The subject
        // choice does: on for 1, off for 2.
        if (c.stage == 1 || c.stage == 2) {
            EXPECT_EQ(face->inq_choose_subject(), c.stage == 1);
        }
        EXPECT_EQ(main->inq_undo_stack()->count(), 0);
    }
    EXPECT_EQ(project->inq_no_body_models(), 1);
}

// Next and Prev from every mode of the right canvas: Next leaves the skeleton stage for
// the curve stage and steps the curve stage to its next set, Prev steps it back; from any
// other mode both leave everything as it is. Each press prints its line in developer mode.
TEST_F(MarkupStagesTest, NextAndPrevFromEveryMode)
{
    QSettings().setValue(QStringLiteral("DeveloperMode"), true);
    auto* curves =
        dynamic_cast<TorvaneModeMarkupAdjustCurve*>(main->inq_mode_by_name(QStringLiteral("MARKUP_ADJUST_CURVE")));
    ASSERT_NE(curves, nullptr);
    // Holds just the modes that Next leaves for another one. A mode not found here is expected to
    // keep its name, including the curve stage, which steps its set without leaving.
    const std::map<std::string, std::string> next_goes_to = {{"MARKUP_SKELETON", "MARKUP_ADJUST_CURVE"}};
    int modes_tried = 0;
    for (TorvaneModeBase* mode : main->inq_modes()) {
        if (mode->inq_canvas_role() != TorvaneModeBase::right_role || mode->inq_name() == QLatin1String("NULL"))
            continue;
        // The fitting stage is started by the gender choice only.
        if (mode->inq_name() == QLatin1String("MARKUP_VIEW_MAYBE_ADJUST"))
            continue;
        const std::string name = mode->inq_name().toStdString();
        SCOPED_TRACE(name);
        ++modes_tried;
        ASSERT_TRUE(main->set_mode(mode->inq_name(), true));
        QCoreApplication::processEvents();
        ASSERT_EQ(mode_name().toStdString(), name);
        // Read once the mode has been entered, so a change of set caused by entering is not
        // mistaken for an effect of the button.
        const int set_before = curves->inq_curve_set();
        // gtest allows one stdout capture at a time, so each is closed by GetCapturedStdout before
        // the next begins. The exact comparison also rules out further output during the press.
        testing::internal::CaptureStdout();
        main->nextButtonPressed();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Next button pressed\n");
        const auto to = next_goes_to.find(name);
        EXPECT_EQ(mode_name().toStdString(), to == next_goes_to.end() ? name : to->second);
        // For the skeleton stage neither branch runs: Next has already moved on to the curve
        // stage, so a Prev press would act on that mode instead.
        if (name == "MARKUP_ADJUST_CURVE") {
            EXPECT_EQ(curves->inq_curve_set(), set_before + 1);
            testing::internal::CaptureStdout();
            main->prevButtonPressed();
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "Prev button pressed\n");
            EXPECT_EQ(curves->inq_curve_set(), set_before);
        } else if (to == next_goes_to.end()) {
            EXPECT_EQ(curves->inq_curve_set(), set_before);
            testing::internal::CaptureStdout();
            main->prevButtonPressed();
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "Prev button pressed\n");
            EXPECT_EQ(mode_name().toStdString(), name);
            EXPECT_EQ(curves->inq_curve_set(), set_before);
        }
        EXPECT_EQ(main->inq_undo_stack()->count(), 0);
    }
    // Guards against the filters above silently skipping modes. Adding or removing a mode on the
    // right canvas changes this count.
    EXPECT_EQ(modes_tried, 11);
    // A QSettings value outlives the object that wrote it, so the key is taken out again to keep
    // developer mode from reaching later tests.
    QSettings().remove(QStringLiteral("DeveloperMode"));
}

// Every markup command marks the document modified and sets its own change flag, and no
// other, on redo and again on undo; the visit flags stay as they were.
TEST_F(MarkupStagesTest, EachMarkupCommandSetsItsOwnChangeFlagOnRedoAndUndo)
{
    // The values index the flags array below, so both must keep the same order: gender is 1, and
    // flags[1] asks for the gender change. The checking loop also relies on face being first and
    // occlusions last.
    enum Flag { face, gender, vertices, curves, occlusions };
    const std::function<bool()> flags[] = {
        [&] { return progress->inq_face_changed(); },     [&] { return progress->inq_gender_changed(); },
        [&] { return progress->inq_vertices_changed(); }, [&] { return progress->inq_curves_changed(); },
        [&] { return progress->inq_occlusions_changed(); },
    };
    // Returns the five visit flags by value, so a snapshot taken before a command can be compared
    // whole with the state after it.
    const auto visits = [&] {
        return std::vector<bool>{progress->inq_been_in_editing_mode(), progress->inq_been_in_gender_mode(),
                                 progress->inq_been_in_curve_mode(), progress->inq_been_in_skeleton_mode(),
                                 progress->inq_been_in_occlusion_mode()};
    };
    OrvixFaceLib::VFaceDetection second_face;
    second_face.rect = OrvixVisionLib::VRect(VPoint2D(330, 80), 40, 40, 0.0);
    struct Case
    {
        const char* name;
        const char* stage_mode;  // the mode the command is made in
        // Returns false when the command cannot be made. gtest's fatal assertions need a function
        // returning void, so the lambda reports the failure and the caller asserts on it.
        std::function<bool()> push;
        Flag flag;
        int id;
    };
    QUndoStack* stack = main->inq_undo_stack();
    const Case cases[] = {
        {"new face", "MARKUP_FACE",
         [&] {
             // push takes ownership of the command and calls its redo at once, which is why
             // pushing serves as the redo half of the check.
             stack->push(new CommandMarkupFaceNew(main.get(), second_face));
             return true;
         },
         face, CommandMarkupFaceNew::command_id},
        {"face box", "MARKUP_FACE",
         [&] {
             stack->push(new CommandMarkupFaceBox(main.get(), 0, OrvixVisionLib::VRect(VPoint2D(205, 70), 44, 44, 0.1)));
             return true;
         },
         face, CommandMarkupFaceBox::command_id},
        {"gender", "MARKUP_FACE",
         [&] {
             stack->push(new CommandMarkupFaceGender(main.get(), 0, false));
             return true;
         },
         gender, CommandMarkupFaceGender::command_id},
        {"joint drag", "MARKUP_SKELETON",
         [&] {
             auto* stage = dynamic_cast<TorvaneModeMarkupSkeleton*>(main->inq_main_mode());
             if (stage == nullptr)
                 return false;
             // Read when the command is made, not when the table is built, so the target is 9
             // right and 4 up in image coordinates from wherever the joint then stands.
             const VPoint2D elbow = project->inq_body_model(0)->inq_skeleton().inq_vertex_position(4);
             stack->push(new CommandSkeletonMoveVertex(stage, 4, elbow + VPoint2D(9, -4), true));
             return true;
         },
         vertices, CommandSkeletonMoveVertex::command_id},
        {"overlap", "MARKUP_OCCLUSIONS_SINGLE",
         [&] {
             auto* stage = dynamic_cast<TorvaneModeMarkupOcclusionSingle*>(main->inq_main_mode());
             // The command is not pushed here but by choose, as the index and id checks below
             // confirm. It needs an overlap being asked about, which the person's crossed arms
             // supply; without one the case fails.
             return stage != nullptr && stage->inq_asked() >= 0 && stage->choose(true);
         },
         occlusions, CommandMarkupOcclusionChoice::command_id},
    };
    std::vector<int> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(main->set_mode(QLatin1String(c.stage_mode), true));
        QCoreApplication::processEvents();
        ASSERT_EQ(mode_name(), QLatin1String(c.stage_mode));
        // Taken after the mode switch, so the steps counted from here belong to the command alone.
        // From an empty stack, the joint drag starts at 2, goes to 3 on push and back to 2 on
        // undo.
        const int index = stack->index();
        for (const bool undo : {false, true}) {
            SCOPED_TRACE(undo ? "undo" : "redo");
            // Cleared before both halves. Otherwise the flag left by redo would hide an undo that
            // fails to set it; the same holds for the modified mark.
            progress->reset_changed_flags();
            session->set_modified(false);
            const std::vector<bool> visited = visits();
            if (undo) {
                stack->undo();
                EXPECT_EQ(stack->index(), index);
            } else {
                ASSERT_TRUE(c.push());
                ASSERT_EQ(stack->index(), index + 1);
                // The index before the push is the position of the command just added, so this
                // looks at that command itself.
                EXPECT_EQ(stack->command(index)->id(), c.id);
            }
            EXPECT_TRUE(session->inq_modified());
            // Checks the four other flags as well as the expected one. For the gender case, flag 1
            // must be set and 0, 2, 3 and 4 clear.
            for (int f = face; f <= occlusions; ++f)
                EXPECT_EQ(flags[f](), f == c.flag) << "flag " << f;
            EXPECT_EQ(visits(), visited);
        }
        ids.push_back(c.id);
        // The loop ends with the command undone. Redoing it keeps it in the stack, as the next
        // push would delete it, and lets later cases run on the changed project.
        stack->redo();
        QCoreApplication::processEvents();
    }
    // Each command kind its own id, none the section switch's.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), CommandChangeMode::command_id), 0);
}
