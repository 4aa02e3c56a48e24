#include "AuthoringTools/Torvane/Modes/CommandChangeMode.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/TorvaneRecordingMode.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <memory>

namespace {

// A main object with its own modes: right-canvas "A", "B", "C" (each with a left
// companion "<name>_LEFT"), "EDIT_VIEW" only on the left canvas, "DUP" first on the left
// then twice on the right, and navigator modes "NULL" and "NAVIGATOR".
class ModeSwitchingTest : public ::testing::Test
{
protected:
    ModeSwitchingTest()
    {
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        auto add = [this](const char* name, int role, const char* companion = nullptr) {
            auto* mode = new RecordingMode(main.get(), QString::fromLatin1(name), role, &log,
                                           companion ? QString::fromLatin1(companion) : QString());
            list.push_back(mode);
            return mode;
        };
        add("A", TorvaneModeBase::right_role, "A_LEFT");
        add("B", TorvaneModeBase::right_role, "B_LEFT");
        add("C", TorvaneModeBase::right_role, "C_LEFT");
        add("EDIT_VIEW", TorvaneModeBase::left_role);
        add("DUP", TorvaneModeBase::left_role);
        dup_first_right = add("DUP", TorvaneModeBase::right_role);
        add("DUP", TorvaneModeBase::right_role);
        add("NULL", TorvaneModeBase::navigator_role);
        add("NAVIGATOR", TorvaneModeBase::navigator_role);
        main->set_modes(list);
    }

    static QString name_of(TorvaneModeBase* mode) { return mode ? mode->inq_name() : QStringLiteral("-"); }

    TestApplicationMember app;
    QStringList log;
    std::unique_ptr<TorvaneMain> main;
    std::vector<TorvaneModeBase*> list;
    TorvaneModeBase* dup_first_right = nullptr;
};

} // namespace

TEST_F(ModeSwitchingTest, SetModeTable)
{
    struct Case
    {
        const char* before;  // right-canvas mode made current first (nullptr: none)
        const char* name;
        bool result;
        const char* main_after;
        const char* left_after;
        QStringList log;  // what the switch itself did
    };
    const Case cases[] = {
        {nullptr, "A", true, "A", "A_LEFT", {"start A(A)", "start A_LEFT()"}},
        {"A", "B", true, "B", "B_LEFT", {"end A>B", "end A_LEFT>B", "start B(B)", "start B_LEFT()"}},
        {"A", "A", true, "A", "A_LEFT", {"end A>A", "end A_LEFT>A", "start A(A)", "start A_LEFT()"}},
        // Exists only on the left canvas: the previous mode is ended all the same.
        {"A", "EDIT_VIEW", false, "-", "-", {"end A>EDIT_VIEW", "end A_LEFT>EDIT_VIEW"}},
        {"B", "MISSING", false, "-", "-", {"end B>MISSING", "end B_LEFT>MISSING"}},
        {nullptr, "NULL", false, "-", "-", {}},
        {nullptr, "DUP", true, "DUP", "-", {"start DUP(DUP)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main->set_modes(list);
        if (c.before) {
            ASSERT_TRUE(main->set_mode(QString::fromLatin1(c.before), true));
        }
        log.clear();
        EXPECT_EQ(main->set_mode(QString::fromLatin1(c.name), true), c.result);
        EXPECT_EQ(name_of(main->inq_main_mode()), QString::fromLatin1(c.main_after));
        EXPECT_EQ(name_of(main->inq_left_mode()), QString::fromLatin1(c.left_after));
        EXPECT_EQ(log, c.log);
    }
    // The first mode of the list with the identifier and role 2.
    EXPECT_EQ(main->inq_main_mode(), dup_first_right);
    EXPECT_FALSE(main->inq_main_mode()->inq_active());
}

TEST_F(ModeSwitchingTest, SetLeftModeTable)
{
    struct Case
    {
        const char* name;
        bool result;
        const char* left_after;
        QStringList log;
    };
    // Each case starts with "A" current on the right, so "A_LEFT" on the left.
    const Case cases[] = {
        // Already current: refused before anything is ended.
        {"A_LEFT", false, "A_LEFT", {}},
        {"EDIT_VIEW", true, "EDIT_VIEW", {"end A_LEFT>EDIT_VIEW", "start EDIT_VIEW()"}},
        {"DUP", true, "DUP", {"end A_LEFT>DUP", "start DUP()"}},
        // Only on the right canvas, or nowhere: the left mode is ended and none follows.
        {"B", false, "-", {"end A_LEFT>B"}},
        {"MISSING", false, "-", {"end A_LEFT>MISSING"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main->set_modes(list);
        ASSERT_TRUE(main->set_mode(QStringLiteral("A"), true));
        log.clear();
        EXPECT_EQ(main->set_left_mode(QString::fromLatin1(c.name)), c.result);
        EXPECT_EQ(name_of(main->inq_left_mode()), QString::fromLatin1(c.left_after));
        EXPECT_EQ(name_of(main->inq_main_mode()), QStringLiteral("A"));
        EXPECT_EQ(log, c.log);
    }
    // The first mode with the identifier and role 1.
    main->set_modes(list);
    ASSERT_TRUE(main->set_left_mode(QStringLiteral("DUP")));
    EXPECT_EQ(main->inq_left_mode(), list[4]);
}

TEST_F(ModeSwitchingTest, SetNavigatorModeTable)
{
    EXPECT_TRUE(main->set_navigator_mode(QStringLiteral("NULL")));
    EXPECT_EQ(name_of(main->inq_navigator_mode()), QStringLiteral("NULL"));
    EXPECT_TRUE(main->inq_navigator_mode()->inq_active());
    EXPECT_EQ(log, QStringList({"start NULL()"}));

    log.clear();
    TorvaneModeBase* null_mode = main->inq_navigator_mode();
    EXPECT_TRUE(main->set_navigator_mode(QStringLiteral("NAVIGATOR")));
    EXPECT_FALSE(null_mode->inq_active());
    EXPECT_TRUE(main->inq_navigator_mode()->inq_active());
    EXPECT_EQ(log, QStringList({"end NULL>NAVIGATOR", "start NAVIGATOR()"}));

    // A right-canvas identifier is no navigator mode: the previous one is ended first.
    log.clear();
    TorvaneModeBase* navigator = main->inq_navigator_mode();
    EXPECT_FALSE(main->set_navigator_mode(QStringLiteral("A")));
    EXPECT_EQ(main->inq_navigator_mode(), nullptr);
    EXPECT_FALSE(navigator->inq_active());
    EXPECT_EQ(log, QStringList({"end NAVIGATOR>A"}));
}

TEST_F(ModeSwitchingTest, InitModesForProject)
{
    TorvaneModeProgress* progress = main->inq_session()->inq_progress();
    int processing = 0;
    QObject::connect(progress, &TorvaneModeProgress::processing_changed, [&processing] { ++processing; });
    QUndoStack* stack = main->inq_undo_stack();
    auto push_switch = [&] {
        ASSERT_TRUE(main->set_mode(QStringLiteral("A"), true));
        stack->push(new CommandChangeMode(main->inq_main_mode(), QStringLiteral("B")));
        ASSERT_EQ(stack->count(), 1);
    };

    // Editing modes not visited: every mode is prepared afresh, in list order.
    push_switch();
    log.clear();
    main->init_modes_for_project();
    QStringList expected;
    for (TorvaneModeBase* mode : list)
        expected << QStringLiteral("init %1").arg(mode->inq_name());
    EXPECT_EQ(log, expected);
    EXPECT_EQ(stack->count(), 0);
    EXPECT_EQ(processing, 2);
    EXPECT_FALSE(progress->inq_processing());

    // Editing modes visited: the five change flags in their fixed order.
    progress->set_been_in_editing_mode(true);
    progress->set_face_changed(true);
    progress->set_vertices_changed(true);
    progress->set_curves_changed(true);
    push_switch();
    log.clear();
    main->init_modes_for_project();
    expected.clear();
    for (TorvaneModeBase* mode : list)
        expected << QStringLiteral("update %1 10110").arg(mode->inq_name());
    EXPECT_EQ(log, expected);
    EXPECT_EQ(stack->count(), 0);
}

TEST_F(ModeSwitchingTest, ResetAfterCloseResetsEveryModeThenTellsQml)
{
    QObject::connect(main->inq_signals(), &TorvaneSignals::resetQMLAfterProjectClose,
                     [this] { log.append(QStringLiteral("qml")); });
    main->reset_modes_after_close();
    QStringList expected;
    for (TorvaneModeBase* mode : list)
        expected << QStringLiteral("reset %1").arg(mode->inq_name());
    expected << QStringLiteral("qml");
    EXPECT_EQ(log, expected);
}

TEST_F(ModeSwitchingTest, ConsecutiveSwitchesAreOneUndoStep)
{
    QUndoStack* stack = main->inq_undo_stack();
    ASSERT_TRUE(main->set_mode(QStringLiteral("A"), true));
    stack->push(new CommandChangeMode(main->inq_main_mode(), QStringLiteral("B")));
    EXPECT_EQ(name_of(main->inq_main_mode()), QStringLiteral("B"));
    stack->push(new CommandChangeMode(main->inq_main_mode(), QStringLiteral("C")));
    EXPECT_EQ(name_of(main->inq_main_mode()), QStringLiteral("C"));
    ASSERT_EQ(stack->count(), 1);
    const auto* command = static_cast<const CommandChangeMode*>(stack->command(0));
    EXPECT_EQ(command->inq_from_mode_name(), QStringLiteral("A"));
    EXPECT_EQ(command->inq_to_mode_name(), QStringLiteral("C"));
    EXPECT_EQ(command->id(), 27);

    stack->undo();
    EXPECT_EQ(name_of(main->inq_main_mode()), QStringLiteral("A"));
    EXPECT_EQ(name_of(main->inq_left_mode()), QStringLiteral("A_LEFT"));
    stack->redo();
    EXPECT_EQ(name_of(main->inq_main_mode()), QStringLiteral("C"));

    // A switch to a mode that does not exist leaves no right-canvas mode; undo restores.
    stack->push(new CommandChangeMode(main->inq_main_mode(), QStringLiteral("MISSING")));
    EXPECT_EQ(main->inq_main_mode(), nullptr);
    stack->undo();
    EXPECT_EQ(name_of(main->inq_main_mode()), QStringLiteral("A"));
}

TEST_F(ModeSwitchingTest, RedoMovesToTheViewTheModeRestores)
{
    // A mode never ended before shows its default view.
    static_cast<RecordingMode*>(list[1])->default_view = OrvixVisionLib::VRect(OrvixVisionLib::VPoint2D(40, 30), 80, 60, 0);
    ASSERT_TRUE(main->set_mode(QStringLiteral("A"), true));
    auto* command = new CommandChangeMode(main->inq_main_mode(), QStringLiteral("B"));
    main->inq_undo_stack()->push(command);
    EXPECT_TRUE(command->inq_to_view_rect() == list[1]->inq_view_rect_to_restore());
    EXPECT_DOUBLE_EQ(command->inq_to_view_rect().width, 80.0);
    EXPECT_DOUBLE_EQ(command->inq_to_view_rect().centre.y, 30.0);
}

TEST_F(ModeSwitchingTest, UndoLimitKeepsTheLastTenSteps)
{
    // A plain edit between switches keeps them from merging.
    class Edit : public QUndoCommand
    {
    };
    QUndoStack* stack = main->inq_undo_stack();
    ASSERT_EQ(stack->undoLimit(), 10);
    ASSERT_TRUE(main->set_mode(QStringLiteral("A"), true));
    const char* names[] = {"B", "C", "A"};
    for (int i = 0; i < 6; ++i) {
        stack->push(new CommandChangeMode(main->inq_main_mode(), QString::fromLatin1(names[i % 3])));
        stack->push(new Edit);
    }
    EXPECT_EQ(stack->count(), 10);
    // Undoing everything left reaches the mode of the oldest switch still kept (the
    // second switch, from "B").
    while (stack->canUndo())
        stack->undo();
    EXPECT_EQ(name_of(main->inq_main_mode()), QStringLiteral("B"));
}

// A switch asked for from within a mode's start (as a queued call run while a threaded
// start waits could ask) is refused: the mode being started stays, the other is never
// started, and an undo asked for meanwhile does nothing. Once the switch is over, both
// work again.
TEST_F(ModeSwitchingTest, SwitchOrUndoAskedForDuringASwitchIsRefused)
{
    ASSERT_TRUE(main->set_mode(QStringLiteral("A"), true));
    ASSERT_TRUE(main->set_mode(QStringLiteral("C"), true));
    struct CountingCommand : QUndoCommand
    {
        explicit CountingCommand(int* undone_in) : undone(undone_in) {}
        void undo() override { ++*undone; }
        void redo() override {}
        int* undone;
    };
    int undone = 0;
    main->inq_undo_stack()->push(new CountingCommand(&undone));
    auto* b = static_cast<RecordingMode*>(list[1]);
    bool nested_result = true;
    bool switching_seen = false;
    const int undo_index = main->inq_undo_stack()->index();
    b->on_start = [&] {
        switching_seen = main->inq_switching_mode();
        nested_result = main->set_mode(QStringLiteral("A"), true);
        main->undo();
    };
    log.clear();
    EXPECT_TRUE(main->set_mode(QStringLiteral("B"), true));
    EXPECT_TRUE(switching_seen);
    EXPECT_FALSE(nested_result);
    EXPECT_EQ(main->inq_undo_stack()->index(), undo_index);
    EXPECT_EQ(undone, 0);
    EXPECT_EQ(name_of(main->inq_main_mode()), QStringLiteral("B"));
    EXPECT_EQ(name_of(main->inq_left_mode()), QStringLiteral("B_LEFT"));
    EXPECT_EQ(log, (QStringList{"end C>B", "end C_LEFT>B", "start B(B)", "start B_LEFT()"}));
    EXPECT_FALSE(main->inq_switching_mode());

    b->on_start = nullptr;
    EXPECT_TRUE(main->set_mode(QStringLiteral("A"), true));
    EXPECT_EQ(name_of(main->inq_main_mode()), QStringLiteral("A"));
    main->undo();
    EXPECT_EQ(undone, 1);
}
