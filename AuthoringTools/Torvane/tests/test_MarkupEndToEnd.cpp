// The markup walked through the real main window the way a user walks it (the walk of
// MarkupWalkTestSupport.h), then undo walks back through the markup and redo forward
// again, the markup is finished into the shape section, and the project saved and opened
// again holds the same people. Runs on any Qt platform; the build also runs it on an X
// server of its own (Xvfb). Also the help panel and the step buttons of the window.
#include "AuthoringTools/Torvane/tests/MarkupWalkTestSupport.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>
#include <QUndoStack>

#include <functional>
#include <iterator>
#include <string>

namespace {

using MarkupEndToEnd = MarkupWindowFixture;
// The window's help panel and step buttons over the workspace, without a document.
class MarkupHelpPanel : public MarkupWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MarkupWindowFixture::SetUp());
        window->setProperty("homeShown", false);
        workspace = item("help_panel");
        while (workspace != nullptr && !workspace->property("openSection").isValid())
            workspace = workspace->parent();
        ASSERT_NE(workspace, nullptr);
        open_markup();
    }
    // The help belongs to the markup: shown while its section is open.
    void open_markup() { workspace->setProperty("openSection", QStringLiteral("markup")); }
    QObject* workspace = nullptr;
};

} // namespace

TEST_F(MarkupEndToEnd, WalksEveryStageIntoTheShapeSectionAndTheSavedProjectKeepsThePeople)
{
    MarkupWalk walk;
    ASSERT_NO_FATAL_FAILURE(walk_markup_to_finish(walk));
    const auto& before_step = walk.before_step;
    TorvaneSession* session = main->inq_session();
    QUndoStack* stack = main->inq_undo_stack();
    BodySculpting::BodyModelProject* project = session->inq_project();
    QQuickItem* finish = item("finish_markup_dialog");

    // Undo walks back through the markup as far as the stack holds, each step to the
    // people as they were before it; redo comes forward to the same people.
    const MarkupState marked = MarkupState::of(*project);
    const int undoable = stack->index();
    ASSERT_GT(undoable, 0);
    window->requestActivate();
    for (int k = 1; k <= undoable; ++k) {
        SCOPED_TRACE(k);
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(stack->index(), undoable - k);
        const auto& [kind, before] = before_step[before_step.size() - static_cast<std::size_t>(k)];
        EXPECT_TRUE(MarkupState::of(*project).same_for(kind, before)) << static_cast<int>(kind);
        EXPECT_TRUE(mode_name().startsWith(QLatin1String("MARKUP_"))) << mode_name().toStdString();
    }
    EXPECT_FALSE(window->property("canUndo").toBool());
    grab_stage("e2e_6_undone");
    for (int k = 1; k <= undoable; ++k)
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(stack->index(), undoable);
    EXPECT_TRUE(MarkupState::of(*project).near(marked, 0.0, 0.0));

    // Back to the end of the markup as the markup section's stage list goes there.
    main->gotoCPPMarkupStage(5);
    ASSERT_TRUE(wait_for_mode("MARKUP_VIEW"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finish->isVisible(); }, 30000));
    EXPECT_TRUE(MarkupState::of(*project).near(marked, 0.0, 0.0));

    ASSERT_NO_FATAL_FAILURE(finish_markup_into_shape());
    // The shape section shows the photograph in its own colours, the markup washed out.
    EXPECT_LT(shown_colour_distance(dress_point, dress_colour), 24);

    // Saved and opened again: the same people.
    const MarkupState saved_markup = MarkupState::of(*project);
    ASSERT_NO_FATAL_FAILURE(save_and_reopen(folder.filePath(QStringLiteral("figure.kzb"))));
    // The file keeps coordinates in single precision: the same people up to that.
    EXPECT_TRUE(MarkupState::of(*session->inq_project()).near(saved_markup, 1e-4, 1e-3));
    grab_stage("e2e_8_reopened");

    EXPECT_EQ(messages->count(), 1);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Every stage's help for either gender: shown by name, with "her" or "his" where the
// person is spoken of and never the other; a name without help hides the panel.
TEST_F(MarkupHelpPanel, ShowsEachStagesHelpForTheGenderAndHidesForOtherNames)
{
    QQuickItem* panel = item("help_panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    // Not over the home page.
    window->setProperty("homeShown", true);
    emit hub->setHelpPanel(QStringLiteral("markup_face"), true, true);
    EXPECT_FALSE(panel->isVisible());
    window->setProperty("homeShown", false);
    EXPECT_TRUE(panel->isVisible());
    const struct {
        const char* name;
        bool gendered;  // speaks of the person as "her" or "his"
    } helps[] = {{"markup_face", false},
                 {"markup_gender", false},
                 {"markup_skeleton", true},
                 {"markup_skeleton_check", true},
                 {"markup_curves", true},
                 {"markup_overlaps", true}};
    const QRegularExpression her(QStringLiteral("\\bher\\b"));
    const QRegularExpression his(QStringLiteral("\\bhis\\b"));
    for (const auto& h : helps) {
        for (const bool female : {true, false}) {
            SCOPED_TRACE(std::string(h.name) + (female ? " female" : " male"));
            emit hub->setHelpPanel(QLatin1String(h.name), female, true);
            EXPECT_TRUE(panel->isVisible());
            EXPECT_EQ(panel->property("panelName").toString(), QLatin1String(h.name));
            EXPECT_EQ(panel->property("pageIndex").toInt(), 0);
            const QVariantList pages = panel->property("pages").toList();
            ASSERT_FALSE(pages.isEmpty());
            QString all;
            for (const QVariant& page : pages) {
                const QVariantMap m = page.toMap();
                EXPECT_FALSE(m.value(QStringLiteral("title")).toString().isEmpty());
                EXPECT_GE(m.value(QStringLiteral("text")).toString().size(), 30);
                all += m.value(QStringLiteral("title")).toString() + QLatin1Char(' ') +
                       m.value(QStringLiteral("text")).toString() + QLatin1Char(' ');
            }
            EXPECT_EQ(all.contains(her), h.gendered && female) << all.toStdString();
            EXPECT_EQ(all.contains(his), h.gendered && !female) << all.toStdString();
            EXPECT_EQ(item("help_panel_title")->property("text").toString(),
                      pages.first().toMap().value(QStringLiteral("title")).toString());
        }
    }
    // What each stage asks of the user is named in its help.
    const struct {
        const char* name;
        const char* words;
    } asks[] = {{"markup_face", "Click the middle of the face"}, {"markup_gender", "Woman or Man"},
                {"markup_skeleton", "Right-click"},              {"markup_skeleton", "press H"},
                {"markup_skeleton", "press S"},
                {"markup_skeleton_check", "Drag any joint"},     {"markup_curves", "Drag the round handles"},
                {"markup_curves", "Next"},                       {"markup_curves", "Prev"},
                {"markup_overlaps", "Click the one that is in front"}};
    for (const auto& a : asks) {
        emit hub->setHelpPanel(QLatin1String(a.name), true, true);
        QString all;
        for (const QVariant& page : panel->property("pages").toList())
            all += page.toMap().value(QStringLiteral("text")).toString() + QLatin1Char(' ');
        EXPECT_TRUE(all.contains(QLatin1String(a.words))) << a.name << ": " << a.words;
    }

    for (const char* other : {"", "markup", "MARKUP_FACE", "edit_shape"}) {
        emit hub->setHelpPanel(QStringLiteral("markup_face"), true, true);
        ASSERT_TRUE(panel->isVisible());
        emit hub->setHelpPanel(QLatin1String(other), true, true);
        EXPECT_FALSE(panel->isVisible()) << other;
        EXPECT_TRUE(panel->property("panelName").toString().isEmpty()) << other;
    }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The pages are turned with the panel's arrows; the same help named again keeps the page
// unless it is to be reset. The program's hide, an editing section opening, the closing
// of the document and the panel's own close button each hide it.
TEST_F(MarkupHelpPanel, PagesTurnAndThePanelHidesWhenItsStageIsOver)
{
    QQuickItem* panel = item("help_panel");
    emit hub->setHelpPanel(QStringLiteral("markup_skeleton"), false, true);
    const int pages = panel->property("pageCount").toInt();
    ASSERT_GE(pages, 2);
    wait_for_window_at_rest(window, main.get());
    EXPECT_FALSE(item("help_panel_previous")->isEnabled());
    for (int i = 1; i < pages; ++i)
        click_item(item("help_panel_next"));
    EXPECT_EQ(panel->property("pageIndex").toInt(), pages - 1);
    EXPECT_FALSE(item("help_panel_next")->isEnabled());
    EXPECT_EQ(item("help_panel_text")->property("text").toString(),
              panel->property("pages").toList().at(pages - 1).toMap().value(QStringLiteral("text")).toString());
    grab_stage("help_panel_last_page");
    click_item(item("help_panel_previous"));
    EXPECT_EQ(panel->property("pageIndex").toInt(), pages - 2);
    emit hub->setHelpPanel(QStringLiteral("markup_skeleton"), false, false);
    EXPECT_EQ(panel->property("pageIndex").toInt(), pages - 2);
    emit hub->setHelpPanel(QStringLiteral("markup_skeleton"), false, true);
    EXPECT_EQ(panel->property("pageIndex").toInt(), 0);
    // A help of one page shows no arrows.
    emit hub->setHelpPanel(QStringLiteral("markup_gender"), false, false);
    EXPECT_EQ(panel->property("pageIndex").toInt(), 0);
    EXPECT_FALSE(item("help_panel_next")->isVisible());

    const std::function<void()> hiders[] = {
        [&] { emit hub->hideHelpPanel(); },
        [&] { emit hub->gotoQMLEditMode(QStringLiteral("EDIT_SHAPE")); },
        [&] { emit hub->projectOpenedOrClosed(); },
        [&] { click_item(item("help_panel_close")); },
    };
    for (std::size_t i = 0; i < std::size(hiders); ++i) {
        open_markup();
        emit hub->setHelpPanel(QStringLiteral("markup_curves"), true, true);
        ASSERT_TRUE(panel->isVisible());
        wait_for_window_at_rest(window, main.get());
        hiders[i]();
        // The close button slides the help out of the column before it goes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 5000)) << i;
    }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The step buttons follow the program's word on which to show, and press the main
// object's Next and Prev: Next in the skeleton stage goes on to the body curves, Prev at
// their first set back.
TEST_F(MarkupHelpPanel, NextAndPrevButtonsShowAsToldAndStepTheMarkup)
{
    QQuickItem* buttons = item("next_prev_buttons");
    QQuickItem* next = item("markup_next_button");
    QQuickItem* prev = item("markup_prev_button");
    ASSERT_NE(buttons, nullptr);
    EXPECT_FALSE(buttons->isVisible());
    const struct {
        bool next, prev;
    } shown[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    for (const auto& s : shown) {
        emit hub->setNextPrevArrowsVisible(s.next, s.prev);
        EXPECT_EQ(next->isVisible(), s.next);
        EXPECT_EQ(prev->isVisible(), s.prev);
        EXPECT_EQ(buttons->isVisible(), s.next || s.prev);
    }

    ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_SKELETON"), true));
    emit hub->setNextPrevArrowsVisible(true, true);
    wait_for_window_at_rest(window, main.get());
    testing::internal::CaptureStdout();
    click_item(next);
    const bool reached_curves = wait_for_mode("MARKUP_ADJUST_CURVE");
    // The skeleton stage hides the buttons as it ends; shown again for the curve stage,
    // and pressed once the window has laid them out again.
    emit hub->setNextPrevArrowsVisible(true, true);
    settle();
    click_item(prev);
    // Prev at the first curve set goes back to the skeleton stage.
    const bool back_at_skeleton = wait_for_mode("MARKUP_SKELETON");
    // The presses reach the program (the stages change) and a user's console stays clear
    // of their debug lines, which only developer mode prints.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(reached_curves) << mode_name().toStdString();
    EXPECT_TRUE(back_at_skeleton) << mode_name().toStdString();
    // An editing section hides them.
    emit hub->setNextPrevArrowsVisible(true, true);
    emit hub->gotoQMLEditMode(QStringLiteral("EDIT_SHAPE"));
    EXPECT_FALSE(buttons->isVisible());
}
