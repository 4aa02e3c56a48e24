// A tutorial run in the real window on a small tutorial data folder: the steps at the right
// edge, components found by their paths and framed while a step's link is hovered, and
// the actions done with the mouse ticked off, sequenced steps going live in turn, and the
// progress written when the session closes.
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgress.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TutorialDataTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace {

// The photograph tutorial "markup" with three sequenced steps that wait for clicks on the
// tool bar's home button (the second also for the home page to be shown).
QJsonObject clicking_tutorial()
{
    const auto click = [](const char* id) {
        return QJsonObject{{"id", id}, {"componentPath", 0}, {"signalName", "clicked"}};
    };
    const QJsonObject step1{{"text", "Click the <0>home button</0> once."},
                            {"componentPaths", QJsonArray{"Toolbar.ButtonHome"}},
                            {"actions", QJsonArray{click("home1")}}};
    const QJsonObject step2{{"text", "Click <0>it</0> again: the <1>skin header</1> stays where it is."},
                            {"componentPaths", QJsonArray{"ButtonHome", "SectionSkin.Header"}},
                            {"actions", QJsonArray{click("home2")}},
                            {"sequenced", true}};
    const QJsonObject step3{{"text", "And once more."},
                            {"componentPaths", QJsonArray{"MainUI.ControlColumn.Toolbar.ButtonHome"}},
                            {"actions", QJsonArray{click("home3")}},
                            {"sequenced", true}};
    QJsonObject tutorial = tutorial_test_markup_tutorial();
    tutorial.insert("steps", QJsonArray{step1, step2, step3});
    return tutorial;
}

class TutorialWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        clear_tutorial_progress_files();
        QByteArray photograph;
        QBuffer buffer(&photograph);
        buffer.open(QIODevice::WriteOnly);
        random_blocks_picture(480, 400, 16, 3).save(&buffer, "JPEG", 92);
        data.write("markup/session.jpg", photograph);
        data.write("markup/Tutorial.json", tutorial_json(clicking_tutorial()));
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), warnings);
        ASSERT_NE(window, nullptr) << warnings.join('\n').toStdString();
        highlighter = find_window_item(window, QStringLiteral("highlight_panel"));
        panel = find_window_item(window, QStringLiteral("tutorial_help_panel"));
        ASSERT_NE(highlighter, nullptr);
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override
    {
        engine.reset();
        main.reset();
    }

    QQuickItem* item(const char* name) const { return find_window_item(window, QLatin1String(name)); }
    QVariant call(QObject* object, const char* method, const QVariant& argument = QVariant()) const
    {
        QVariant result;
        if (argument.isValid())
            QMetaObject::invokeMethod(object, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, argument));
        else
            QMetaObject::invokeMethod(object, method, Q_RETURN_ARG(QVariant, result));
        return result;
    }
    // The component a path reaches, or null.
    QObject* component(const QString& path) const
    {
        return call(highlighter, "inq_component", path).value<QObject*>();
    }
    QQuickItem* frame() const { return highlighter->findChild<QQuickItem*>(QStringLiteral("highlight_frame")); }
    QQuickItem* step_panel(int index) const
    {
        QQuickItem* steps = item("tutorial_steps");
        return steps ? call(steps, "step_panel", index).value<QQuickItem*>() : nullptr;
    }
    QVariantList dots(int step) const
    {
        QQuickItem* p = step_panel(step);
        return p ? p->property("action_states").toList() : QVariantList();
    }
    void click_home_button()
    {
        QQuickItem* button = item("ButtonHome");
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    }
    void open_tutorial()
    {
        ASSERT_TRUE(main->inq_session()->open_tutorial(QStringLiteral("markup")));
        ASSERT_TRUE(wait_for_opening(main->inq_session()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return panel->isVisible() && panel->property("state") == "ON_SCREEN"; },
                                    5000));
    }

    TestApplicationMember app;
    ReportCapture quiet;
    TutorialDataFolder data;
    std::unique_ptr<TorvaneMain> main;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QQuickItem* highlighter = nullptr;
    QQuickItem* panel = nullptr;
    QStringList warnings;
};

TEST_F(TutorialWindow, PathsReachTheWindowsComponentsAndAmbiguousTailsReachNone)
{
    EXPECT_EQ(component(QStringLiteral("MainUI.ControlColumn.Toolbar.ButtonHome")), item("ButtonHome"));
    EXPECT_EQ(component(QStringLiteral("Toolbar.ButtonHome")), item("ButtonHome"));
    EXPECT_EQ(component(QStringLiteral("ButtonHome")), item("ButtonHome"));
    EXPECT_EQ(component(QStringLiteral("MainUI.TorvaneSignals")), main->inq_signals());
    // Every editing section has a header: the short path names none of them.
    EXPECT_EQ(component(QStringLiteral("Header")), nullptr);
    QObject* skin_header = component(QStringLiteral("SectionSkin.Header"));
    ASSERT_NE(skin_header, nullptr);
    EXPECT_EQ(skin_header->objectName(), QStringLiteral("section_header"));
    EXPECT_NE(component(QStringLiteral("SectionShape.SliderWaist")), nullptr);
    EXPECT_NE(component(QStringLiteral("SectionPicture.SliderContrast")), nullptr);
    EXPECT_NE(component(QStringLiteral("SectionTools.BrushGroup.SliderSize")), nullptr);
    EXPECT_NE(component(QStringLiteral("MaleFemaleDialog.ButtonFemale")), nullptr);
    EXPECT_EQ(component(QStringLiteral("SectionShape.NoSuchSlider")), nullptr);
}

TEST_F(TutorialWindow, StepsShowAtTheRightEdgeAndLinksFrameTheirComponents)
{
    EXPECT_EQ(panel->property("state").toString(), QStringLiteral("INVISIBLE"));
    open_tutorial();
    EXPECT_EQ(item("tutorial_title")->property("text").toString(), QStringLiteral("Mark up"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return step_panel(2) && step_panel(2)->property("state") == "ON_SCREEN"; },
                                5000));
    // The panel takes the right edge: the workspace ends where it begins.
    const QRectF panel_rect = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::abs(panel->mapRectToScene(QRectF(0, 0, panel->width(), 1)).right() - window->width()) < 1.0;
    }, 5000));
    EXPECT_GT(panel_rect.width(), 100);

    // Hovering the first step's link frames the home button.
    QQuickItem* text = step_panel(0)->findChild<QQuickItem*>(QStringLiteral("tutorial_step_text"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->property("text").toString().contains(QStringLiteral("<a href=\"0\">home button</a>")));
    const QString link = QStringLiteral("0");
    bool moved = false;
    for (int x = 2; x < text->width() && !moved; x += 4) {
        const QPoint at = text->mapToScene(QPointF(x, text->height() / 2)).toPoint();
        QTest::mouseMove(window, at);
        moved = frame()->property("shown").toBool();
    }
    ASSERT_TRUE(moved) << "no link under the text's middle line";
    QQuickItem* home = item("ButtonHome");
    const QRectF home_rect = home->mapRectToScene(QRectF(0, 0, home->width(), home->height()));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QRectF f = frame()->mapRectToScene(QRectF(0, 0, frame()->width(), frame()->height()));
        return frame()->opacity() > 0.99 && f.contains(home_rect);
    }, 5000));
    const QImage picture = grab_window_picture(window);
    save_test_picture(picture, "tutorial_home_button_framed");
    // The frame's colour shows just outside the button.
    int orange = 0;
    for (int x = int(home_rect.left()) - 6; x <= int(home_rect.right()) + 6; ++x)
        for (int y = int(home_rect.top()) - 6; y <= int(home_rect.bottom()) + 6; ++y)
            if (picture.rect().contains(x, y)) {
                const QColor c = picture.pixelColor(x, y);
                orange += std::abs(c.red() - 0xE3) < 40 && std::abs(c.green() - 0x9D) < 40 && c.blue() < 0x80 ? 1 : 0;
            }
    EXPECT_GT(orange, 40);

    // Leaving the link takes the frame away.
    QTest::mouseMove(window, panel_rect.center().toPoint() + QPoint(0, int(panel_rect.height() / 3)));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !frame()->property("shown").toBool(); }, 5000));
}

TEST_F(TutorialWindow, HiddenAndMarkupForbiddenComponentsAreNotFramed)
{
    open_tutorial();
    // The female/male choice is hidden: nothing is framed.
    call(highlighter, "highlight_component", QStringLiteral("MaleFemaleDialog.ButtonFemale"));
    EXPECT_FALSE(frame()->property("shown").toBool());
    // An editing section's header is framed, but not while the markup is open (a
    // photograph opens in the markup).
    QObject* workspace = component(QStringLiteral("MainUI"));
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->property("openSection").toString(), QStringLiteral("markup"));
    call(highlighter, "highlight_component", QStringLiteral("SectionSkin.Header"));
    EXPECT_FALSE(frame()->property("shown").toBool());
    workspace->setProperty("openSection", QString());
    call(highlighter, "highlight_component", QStringLiteral("SectionSkin.Header"));
    EXPECT_TRUE(frame()->property("shown").toBool());
    call(highlighter, "clear_highlight");
    EXPECT_FALSE(frame()->property("shown").toBool());
    workspace->setProperty("openSection", QStringLiteral("markup"));
    call(highlighter, "highlight_component", QStringLiteral("SectionSkin.Header"));
    EXPECT_FALSE(frame()->property("shown").toBool());
}

TEST_F(TutorialWindow, ClicksCompleteStepsInTurnAndClosingWritesTheProgress)
{
    open_tutorial();
    TorvaneTutorialProgress* progress =
        main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("markup"))->inq_progress();
    EXPECT_EQ(dots(0), QVariantList{false});
    EXPECT_TRUE(step_panel(0)->property("live").toBool());
    EXPECT_FALSE(step_panel(1)->property("live").toBool());
    EXPECT_FALSE(step_panel(2)->property("live").toBool());

    click_home_button();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->inq_action_completed(QStringLiteral("home1")); }, 5000));
    EXPECT_EQ(dots(0), QVariantList{true});
    // The same click does not count for the step that went live on it.
    EXPECT_FALSE(progress->inq_action_completed(QStringLiteral("home2")));
    EXPECT_TRUE(step_panel(1)->property("live").toBool());
    EXPECT_FALSE(step_panel(2)->property("live").toBool());
    grab_window_picture(window);

    // Back from the home page, then the second click.
    click_home_button();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->inq_action_completed(QStringLiteral("home2")); }, 5000));
    EXPECT_EQ(dots(1), QVariantList{true});
    EXPECT_TRUE(step_panel(2)->property("live").toBool());
    // The dots of the two steps done fill; the third stays open.
    const auto dot_colour = [this](int step) {
        QQuickItem* dot = find_window_item(window, QStringLiteral("action_dot"), step_panel(step));
        return dot ? dot->property("color").value<QColor>() : QColor();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return dot_colour(0) == QColor("#d3842d") && dot_colour(1) == QColor("#d3842d") &&
               step_panel(2)->property("state") == "ON_SCREEN" &&
               find_window_item(window, QStringLiteral("tutorial_step_text"), step_panel(2))->parentItem()->opacity() > 0.99;
    }, 5000)) << dot_colour(0).name().toStdString() << " " << dot_colour(1).name().toStdString();
    EXPECT_EQ(dot_colour(2), QColor("#666666"));
    save_test_picture(grab_window_picture(window), "tutorial_second_step_done");

    main->inq_session()->close();
    EXPECT_EQ(panel->property("state").toString(), QStringLiteral("INVISIBLE"));
    QFile file(tutorial_progress_file_path(QStringLiteral("markup")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_TRUE(written.value("sessionOpened").toBool());
    const QString text = QJsonDocument(written).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(text.contains(QStringLiteral("home1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("home2"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("home3"))) << text.toStdString();
}

} // namespace
