// A question over the window takes its keys wherever the pointer rests. With the pointer
// over the picture (where a user's pointer usually is, and where the canvas takes the
// keyboard for the picture's mode) Return gives the question's accented answer and Escape
// goes back, as they do with the pointer on the tool bar: the fold question that Ctrl+E
// and Ctrl+P ask on a folded picture (Return: No, nothing exported or printed) and "Save
// changes?" that Ctrl+W asks after an edit (Return: Yes, saved and closed). The canvas
// under the pointer takes no keyboard while a question shows, and the keyboard comes back
// to the window's workspace when the question closes.
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <string>

namespace {

class QuestionKeysWindow : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        open_tools_window_on_picture();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(activate_window());
        question = find_window_item(window, QStringLiteral("question_box"));
        ASSERT_NE(question, nullptr);
        canvas = find_window_item(window, QStringLiteral("right_canvas"));
        ASSERT_NE(canvas, nullptr);
    }
    // The pointer moved onto the middle of the picture, as a user's rests there.
    void point_at_picture()
    {
        ASSERT_TRUE(wait_for_laid_out(window));
        QTest::mouseMove(window, over_picture());
        settle();
    }
    // Whether the item with the keyboard lies in the question box.
    bool keyboard_in_question() const
    {
        for (const QQuickItem* item = window->activeFocusItem(); item != nullptr; item = item->parentItem())
            if (item == question)
                return true;
        return false;
    }

    QQuickItem* question = nullptr;
    QQuickItem* canvas = nullptr;
};

} // namespace

TEST_F(QuestionKeysWindow, ReturnAndEscapeAnswerWithThePointerOverThePicture)
{
    UtilityTestSupport::ScopedEnv answers{"TORVANE_TEST_ANSWERS", QByteArray("1")};
    TorvaneTestAnswers::clear_answers();
    for (const char* key : {"export_folded", "print_folded", "save_changes"})
        TorvaneTestAnswers::set_answer(QLatin1String(key), QStringLiteral("wait"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), path(QStringLiteral("exported.png")));
    TorvaneTestAnswers::set_answer(QStringLiteral("print"), QStringLiteral("accept"));
    TorvaneTestAnswers::set_answer(QStringLiteral("print_file"), path(QStringLiteral("printed.pdf")));

    // A project with a name, then an edit (a stroke of the drag tool over the picture) and
    // a fold in the middle of the picture.
    ASSERT_TRUE(session->save_project(url(QStringLiteral("keys.kzb"))));
    ASSERT_FALSE(session->inq_modified());
    const OrvixVisionLib::VRect photo = session->inq_project()->inq_image()->inq_image_size();
    const OrvixVisionLib::VPoint2D middle(photo.width / 2, photo.height / 2);
    tools->set_drag_tool();
    drag_on_right_canvas(window, *main, middle, OrvixVisionLib::VPoint2D(middle.x + photo.width / 20, middle.y));
    settle();
    ASSERT_TRUE(session->inq_modified()) << "the stroke is an edit";
    const double cell = std::min(photo.width, photo.height) / BodySculpting::ImageMeshes::inq_grid_density();
    push_mesh_around(middle, 1.5 * cell, OrvixVisionLib::VPoint2D(-3 * cell, 3 * cell));
    ASSERT_TRUE(session->inq_folds_visibly());
    QSignalSpy saved(session, &TorvaneSession::projectSaved);

    struct Case
    {
        const char* what;
        Qt::Key shortcut;
        const char* question;
        Qt::Key answer;
        // The answer goes on: the project saved and closed (only "Save changes?" goes on
        // with Return, its accented Yes).
        bool goes_on;
    };
    const Case cases[] = {
        {"Ctrl+E, Return", Qt::Key_E, "export_folded", Qt::Key_Return, false},
        {"Ctrl+E, Escape", Qt::Key_E, "export_folded", Qt::Key_Escape, false},
        {"Ctrl+P, Return", Qt::Key_P, "print_folded", Qt::Key_Return, false},
        {"Ctrl+P, Escape", Qt::Key_P, "print_folded", Qt::Key_Escape, false},
        {"Ctrl+W, Escape", Qt::Key_W, "save_changes", Qt::Key_Escape, false},
        {"Ctrl+W, Return", Qt::Key_W, "save_changes", Qt::Key_Return, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(point_at_picture());
        const int asked = TorvaneTestAnswers::inq_times_asked(QLatin1String(c.question));
        QTest::keyClick(window, c.shortcut, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([this] { return question->isVisible(); }, 10000));
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QLatin1String(c.question)), asked + 1);
        // A move of the pointer over the picture while the question shows gives the canvas
        // no keyboard.
        ASSERT_NO_FATAL_FAILURE(point_at_picture());
        EXPECT_TRUE(keyboard_in_question());
        EXPECT_FALSE(canvas->hasActiveFocus());
        const std::string picture_name =
            std::string("question_keys_") + c.question + (c.answer == Qt::Key_Return ? "_return" : "_escape");
        save_test_picture(grab_window_picture(window), picture_name.c_str());

        QTest::keyClick(window, c.answer);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !question->isVisible(); }, 5000)) << "the key answered";
        ASSERT_TRUE(wait_for_window_work(session));
        EXPECT_FALSE(keyboard_in_question()) << "the keyboard is back with the window";
        EXPECT_NE(window->activeFocusItem(), nullptr);
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")), 0) << "nothing exported";
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("print")), 0) << "nothing printed";
        if (c.goes_on) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return !session->inq_file_is_open(); }, 30000)) << "closed";
            ASSERT_EQ(saved.count(), 1);
            EXPECT_TRUE(saved[0][0].toBool()) << "saved first";
        } else {
            EXPECT_TRUE(session->inq_file_is_open());
            EXPECT_TRUE(session->inq_modified());
            EXPECT_EQ(saved.count(), 0);
        }
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("exported.png"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("printed.pdf"))));
    TorvaneTestAnswers::clear_answers();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
