// Tutorials in the real window on a small tutorial data folder: the steps at the right
// edge, components found by their paths and framed while a step's link is hovered, the
// actions done with the mouse ticked off, sequenced steps going live in turn and the
// progress written when the session closes; the home page's tutorial groups, the question
// before a newcomer's own photograph, and a tutorial video played before its session.
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawTutorialInstructions.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Network/GAnalytics.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialGroup.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgress.h"
#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloadManager.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/Network/UpdateChecker.h"
#include "AuthoringTools/Torvane/tests/LocalHttpServer.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TutorialDataTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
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
        // The home page's pictures of the tutorials.
        for (const char* id : {"overview", "shape", "markup", "lite-mode"}) {
            QByteArray png;
            QBuffer png_buffer(&png);
            png_buffer.open(QIODevice::WriteOnly);
            random_blocks_picture(160, 96, 16, static_cast<quint32>(qHash(QByteArray(id)))).save(&png_buffer, "PNG");
            data.write(QString::fromLatin1(id) + QStringLiteral("/thumbnail.png"), png);
        }
        analytics = std::make_unique<TorvaneAnalytics>();
        GAnalytics::instance()->clear_queue();
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), analytics.get(), OrvixVisionLib::VString(), false,
                                             false);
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
        analytics.reset();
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
        ASSERT_TRUE(QTest::qWaitFor([button] { return button->isEnabled(); }, 30000));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    }
    // The window closed while a save of the open work to target is held in its writes (as by
    // a share that stopped answering): the question that tells of the save, left waiting, and
    // its text, which names the file.
    void close_during_held_save(HeldWrites& held, const QString& target, QString& text)
    {
        held.hold(target);
        main->inq_session()->set_modified(true);
        ASSERT_TRUE(main->inq_session()->start_save_project(QUrl::fromLocalFile(target).toString()));
        ASSERT_TRUE(held.wait_until_held(target));
        TorvaneTestAnswers::set_answer(QStringLiteral("leave_during_save"), QStringLiteral("wait"));
        window->close();
        QQuickItem* question = item("question_box");
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return question->isVisible(); }, 10000)) << "nothing told of the save";
        text = question->property("text").toString();
        EXPECT_TRUE(text.contains(target)) << text.toStdString();
    }
    // Yes to the question of close_during_held_save: the window closes at once.
    void close_now()
    {
        click_window_item(window, item("question_yes"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 10000));
        TorvaneTestAnswers::clear_answers();
    }
    void open_tutorial()
    {
        ASSERT_TRUE(main->inq_session()->open_tutorial(QStringLiteral("markup")));
        ASSERT_TRUE(wait_for_opening(main->inq_session()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return panel->isVisible() && panel->property("state") == "ON_SCREEN"; },
                                    30000));
        // The window's own work after the opening done, and nothing moving.
        ASSERT_TRUE(wait_for_window_work(main->inq_session()));
        ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
    }

    TestApplicationMember app;
    ReportCapture quiet;
    TutorialDataFolder data;
    // What the window reports of its use, kept in the analytics client's local queue.
    std::unique_ptr<TorvaneAnalytics> analytics;
    std::unique_ptr<TorvaneMain> main;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QQuickItem* highlighter = nullptr;
    QQuickItem* panel = nullptr;
    QStringList warnings;
};

// During a tutorial the window's title names the tutorial by its title, as the home page
// does, not by its id.
TEST_F(TutorialWindow, TheWindowTitleNamesTheTutorialByItsTitle)
{
    open_tutorial();
    EXPECT_EQ(window->title(), QStringLiteral("Torvane - Tutorial: Mark up"));
    main->inq_session()->close();
    EXPECT_EQ(window->title(), QStringLiteral("Torvane"));
}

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
    EXPECT_NE(component(QStringLiteral("SectionShape.SliderGroupTorso.SliderWaist")), nullptr);
    EXPECT_NE(component(QStringLiteral("SliderWaist")), nullptr);
    EXPECT_NE(component(QStringLiteral("SectionPicture.SliderContrast")), nullptr);
    EXPECT_NE(component(QStringLiteral("SectionTools.BrushGroup.SliderSize")), nullptr);
    EXPECT_NE(component(QStringLiteral("MaleFemaleDialog.ButtonFemale")), nullptr);
    EXPECT_EQ(component(QStringLiteral("SectionShape.NoSuchSlider")), nullptr);
}

// Every component name the tutorials may use reaches a component, by the path of the item
// that declares it; the few the program has no control for reach nothing.
TEST_F(TutorialWindow, EveryComponentNameReachesItsComponent)
{
    const struct
    {
        const char* declaring;  // the path of the declaring item ("" for the window)
        const char* names;      // its names, separated by blanks
    } table[] = {
        {"", "MenuBar MainUI"},
        {"MenuBar", "MenuFile MenuEdit MenuView MenuHelp"},
        {"MenuFile", "MenuItemFileOpen MenuItemFileSave MenuItemFileSaveAs MenuFileExportImage MenuFileClose "
                     "MenuFilePrint"},
        {"MenuEdit", "MenuItemEditUndo MenuItemEditRedo"},
        {"MenuView", "MenuItemViewBeforeAfter MenuItemViewMarkupHelp MenuItemViewAnimate MenuItemViewHomepageTips"},
        {"MenuHelp", "MenuItemHelpContents MenuItemHelpQuickStart MenuItemHelpShortcuts MenuItemHelpUpdates "
                     "MenuItemHelpForums MenuItemHelpSupport MenuItemHelpAbout"},
        {"MainUI", "ControlColumn HelpPanel MaleFemaleDialog FinishMarkupDialog TorvaneSignals ButtonPrevCurveSet "
                   "ButtonNextCurveSet"},
        {"MainUI.HelpPanel", "TutorialSteps"},
        {"ControlColumn", "Toolbar SectionMarkup SectionShape SectionTools SectionSkin SectionFace SectionConstraints "
                          "SectionPicture"},
        {"Toolbar", "ButtonHome ButtonSave ButtonExport ButtonUndo ButtonRedo ButtonHelp"},
        {"SectionTools", "Header ButtonSectionToggle ButtonHelp BrushGroup CppMode"},
        {"SectionMarkup", "ModeFace ModeSkeleton ModeAdjustCurve"},
        {"SectionShape", "Header ButtonSectionToggle SliderBuilt SliderTall SliderGroupTorso SliderGroupArm "
                         "SliderGroupLegs SliderGroupSkeleton CppMode"},
        {"SliderGroupTorso", "SliderChest SliderWaist SliderHips SliderTummy SliderBottom"},
        {"SliderGroupArm", "SliderMasterArm SldierArmLeft SliderArmLeftUpper SliderArmLeftLower SliderArmRight "
                           "SliderArmRightUpper SliderArmRightLower"},
        {"SliderGroupLegs", "SliderMasterLegs SliderLegLeft SliderLegLeftUpper SliderLegLeftThigh SliderLegLeftLower "
                            "SliderLegRight SliderLegRightUpper SliderLegRightThigh SliderLegRightLower"},
        {"SliderGroupSkeleton", "SliderNeckStretch SliderFaceTranslate SliderShouldersWiden SliderElbowLeftExtrude "
                                "SliderElbowRightExtrude SliderHipsTilt SliderTorsoLength SliderHipsHeight "
                                "SliderLegsLength"},
        // (CppModeMarkup too, where the skin markup mode is published: the test window has none.)
        {"SectionSkin", "Header ButtonSectionToggle BrushGroup SliderSkinSelect SliderSkinSmooth SliderTuckBelly "
                        "ComboBoxBellyButton CppMode"},
        {"SectionFace", "Header ButtonSectionToggle SliderGroupShape SliderJawShape SliderForeheadShape "
                        "SliderWidenEyes SliderSmile SliderSmoothSkin SliderEyeTexture SliderLightingContrast "
                        "SliderModelingLight SliderSmokeyEyes CppMode"},
        {"SectionConstraints", "Header ButtonSectionToggle ModeSelect ButtonDelete ButtonGroup ButtonUngroup BrushGroup "
                               "CppMode CWI"},
        {"SectionPicture", "Header ButtonSectionToggle SliderGrayscale SliderSepia SliderAutoLevels SliderContrast "
                           "SliderExposure SliderTemperature SliderTint SliderVibrance SliderSaturation "
                           "SliderExposureRecovery SliderFillLight SliderBlacks CppMode"},
        {"SectionTools.BrushGroup", "SliderSize SliderStrength"},
        {"SectionSkin.BrushGroup", "SliderSize SliderStrength"},
        {"SectionConstraints.BrushGroup", "SliderSize SliderStrength Repeater.ButtonSelect"},
        {"MaleFemaleDialog", "ButtonMale ButtonFemale"},
        {"FinishMarkupDialog", "ButtonAcceptMarkup ButtonModifyMarkup"},
    };
    for (const auto& row : table) {
        for (const QString& name : QString::fromLatin1(row.names).split(QLatin1Char(' '))) {
            const QString path = row.declaring[0] == '\0' ? name : QLatin1String(row.declaring) + QLatin1Char('.') + name;
            EXPECT_NE(component(path), nullptr) << path.toStdString();
        }
    }
    // The program has no control of these: no toast, no plug-in installer, no help
    // button in the other sections' headers, no slim, curvy or lift slider, no master
    // slider of the torso, no lift, wrist, knee or ankle sliders.
    for (const char* absent :
         {"MainUI.ToastFlipToOriginal", "MenuHelp.MenuItemHelpInstallPlugin",
          "SectionShape.ButtonHelp", "SectionShape.SliderSlim", "SectionShape.SliderCurvy", "SectionShape.SliderLift",
          "SliderGroupTorso.SliderMasterTorso", "SliderGroupTorso.SliderLiftChest", "SliderGroupArm.SliderArmLeftLift",
          "SliderGroupArm.SliderArmRightWrist", "SliderGroupLegs.SliderLegLeftKnee", "SliderGroupLegs.SliderLegRightAnkle"})
        EXPECT_EQ(component(QLatin1String(absent)), nullptr) << absent;
    // A group's sliders are reached through the group: the group's row stands for it.
    QObject* arms = component(QStringLiteral("SectionShape.SliderGroupArm"));
    ASSERT_NE(arms, nullptr);
    EXPECT_EQ(component(QStringLiteral("MainUI.ControlColumn.SectionShape.SliderGroupArm.SliderMasterArm")),
              arms->property("sliderItem").value<QObject*>());
    EXPECT_EQ(component(QStringLiteral("SldierArmLeft")), component(QStringLiteral("SliderMasterArm")));
    EXPECT_EQ(component(QStringLiteral("SectionShape.SliderMasterArm")), nullptr);
}

// While a tutorial runs the markup help shows only the first page of each help, with the
// tutorial's own picture of it where the tutorial has one; otherwise every page shows, and
// no picture (the program carries no standard pictures of its own).
TEST_F(TutorialWindow, MarkupHelpTakesTheTutorialsOwnPicturesAndFirstPagesOnly)
{
    data.write("markup/gfx/markup_face_1.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"60\">"
               "<rect width=\"120\" height=\"60\" fill=\"#dc8416\"/></svg>");
    QQuickItem* help = item("help_panel");
    QQuickItem* picture = item("help_panel_graphic");
    ASSERT_NE(help, nullptr);
    ASSERT_NE(picture, nullptr);
    const auto show = [help](const char* name) {
        QVariant ignored;
        QMetaObject::invokeMethod(help, "show_panel", Q_RETURN_ARG(QVariant, ignored),
                                  Q_ARG(QVariant, QString::fromLatin1(name)), Q_ARG(QVariant, true),
                                  Q_ARG(QVariant, true));
    };
    show("markup_face");
    EXPECT_EQ(help->property("pageCount").toInt(), 2);
    EXPECT_EQ(help->property("pageGraphic").toString(), QString());

    open_tutorial();
    show("markup_face");
    EXPECT_EQ(help->property("pageCount").toInt(), 1);
    const QString graphic = help->property("pageGraphic").toString();
    EXPECT_TRUE(graphic.endsWith(QStringLiteral("/markup/gfx/markup_face_1.svg"))) << graphic.toStdString();
    EXPECT_TRUE(picture->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([picture] { return picture->property("status").toInt() != 2; }, 30000));
    EXPECT_EQ(picture->property("status").toInt(), 1) << "the picture is ready";
    EXPECT_GT(picture->height(), 0.0);
    save_test_picture(grab_window_picture(window), "tutorial_markup_help_own_picture");
    // A help without the tutorial's picture shows its text only.
    show("markup_skeleton");
    EXPECT_EQ(help->property("pageCount").toInt(), 1);
    EXPECT_EQ(help->property("pageGraphic").toString(), QString());
    EXPECT_FALSE(picture->isVisible());

    main->inq_session()->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return panel->property("state") == "INVISIBLE"; }, 30000));
    show("markup_skeleton");
    EXPECT_EQ(help->property("pageCount").toInt(), 3);
}

TEST_F(TutorialWindow, StepsShowAtTheRightEdgeAndLinksFrameTheirComponents)
{
    EXPECT_EQ(panel->property("state").toString(), QStringLiteral("INVISIBLE"));
    open_tutorial();
    EXPECT_EQ(item("tutorial_title")->property("text").toString(), QStringLiteral("Mark up"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return step_panel(2) && step_panel(2)->property("state") == "ON_SCREEN"; },
                                30000));
    // The panel takes the right edge: the workspace ends where it begins.
    const QRectF panel_rect = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::abs(panel->mapRectToScene(QRectF(0, 0, panel->width(), 1)).right() - window->width()) < 1.0;
    }, 30000));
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
    }, 30000));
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
    EXPECT_TRUE(QTest::qWaitFor([this] { return !frame()->property("shown").toBool(); }, 30000));
}

TEST_F(TutorialWindow, ClosedStepsComeBackWithTheToolBarsTutorialButton)
{
    QQuickItem* button = item("ButtonHelp");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible());
    open_tutorial();
    ASSERT_TRUE(button->isVisible());
    QQuickItem* close = item("tutorial_panel_close");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([this] { return panel->property("state") == "OFF_SCREEN"; }, 30000));
    // Beyond the right edge: the workspace has the whole width again.
    ASSERT_TRUE(QTest::qWaitFor([this] { return panel->x() >= window->width() - 0.5; }, 30000));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([this] { return panel->property("state") == "ON_SCREEN"; }, 30000));
    // The steps slide in again, one after another.
    EXPECT_EQ(step_panel(0)->property("state").toString(), QStringLiteral("ON_SCREEN"));
    EXPECT_EQ(step_panel(2)->property("state").toString(), QStringLiteral("OFF_SCREEN"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return step_panel(2)->property("state") == "ON_SCREEN"; }, 30000));
    main->inq_session()->close();
    EXPECT_TRUE(QTest::qWaitFor([button] { return !button->isVisible(); }, 30000));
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

TEST_F(TutorialWindow, AComponentInAClosedSectionAndSliderGroupIsShownAndFramed)
{
    open_tutorial();
    QObject* workspace = component(QStringLiteral("MainUI"));
    ASSERT_NE(workspace, nullptr);
    workspace->setProperty("openSection", QString());
    // The jaw slider lies in the face section under the closed "shape" group.
    QQuickItem* face = item("section_face");
    QQuickItem* jaw = item("face_slider_jaw");
    ASSERT_NE(face, nullptr);
    ASSERT_NE(jaw, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([face] { return face->height() == face->property("headerHeight").toReal(); }, 30000));
    EXPECT_FALSE(face->property("open").toBool());
    EXPECT_FALSE(jaw->isVisible());

    call(highlighter, "highlight_component", QStringLiteral("SectionFace.SliderJawShape"));
    ASSERT_TRUE(frame()->property("shown").toBool());
    EXPECT_TRUE(face->property("open").toBool());
    EXPECT_TRUE(jaw->isVisible());
    // Once the section has opened, the frame sits around the slider.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QRectF j = jaw->mapRectToScene(QRectF(0, 0, jaw->width(), jaw->height()));
        const QRectF f = frame()->mapRectToScene(QRectF(0, 0, frame()->width(), frame()->height()));
        return !face->property("resizing").toBool() && frame()->opacity() > 0.99 && j.height() > 4 &&
               f.contains(j) && f.width() < j.width() + 30 && f.height() < j.height() + 30;
    }, 30000));
    save_test_picture(grab_window_picture(window), "tutorial_jaw_slider_framed");

    // Clearing closes the group and the section again.
    call(highlighter, "clear_highlight");
    EXPECT_FALSE(frame()->property("shown").toBool());
    EXPECT_FALSE(face->property("open").toBool());
    EXPECT_TRUE(QTest::qWaitFor([jaw] { return !jaw->isVisible(); }, 30000));
    // What stays hidden when its containers open is not framed, and they close again.
    call(highlighter, "highlight_component", QStringLiteral("MaleFemaleDialog.ButtonFemale"));
    EXPECT_FALSE(frame()->property("shown").toBool());
    EXPECT_FALSE(face->property("open").toBool());
}

// A slider named through its group opens the shape section and the group it folds under,
// and is framed; clearing closes both again.
TEST_F(TutorialWindow, ASliderOfAClosedShapeGroupIsShownAndFramed)
{
    open_tutorial();
    QObject* workspace = component(QStringLiteral("MainUI"));
    ASSERT_NE(workspace, nullptr);
    workspace->setProperty("openSection", QString());
    QQuickItem* shape = item("section_shape");
    QQuickItem* upper = item("shape_slider_upper_arms");
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(component(QStringLiteral("SliderGroupArm.SliderArmLeftUpper")), upper);
    ASSERT_TRUE(QTest::qWaitFor([shape] { return shape->height() == shape->property("headerHeight").toReal(); }, 30000));
    EXPECT_FALSE(upper->isVisible());

    call(highlighter, "highlight_component", QStringLiteral("SliderGroupArm.SliderArmLeftUpper"));
    ASSERT_TRUE(frame()->property("shown").toBool());
    EXPECT_TRUE(shape->property("open").toBool());
    EXPECT_TRUE(upper->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QRectF u = upper->mapRectToScene(QRectF(0, 0, upper->width(), upper->height()));
        const QRectF f = frame()->mapRectToScene(QRectF(0, 0, frame()->width(), frame()->height()));
        return !shape->property("resizing").toBool() && frame()->opacity() > 0.99 && u.height() > 4 &&
               f.contains(u) && f.width() < u.width() + 30 && f.height() < u.height() + 30;
    }, 30000));
    save_test_picture(grab_window_picture(window), "tutorial_upper_arms_slider_framed");

    call(highlighter, "clear_highlight");
    EXPECT_FALSE(shape->property("open").toBool());
    EXPECT_TRUE(QTest::qWaitFor([upper] { return !upper->isVisible(); }, 30000));
}

TEST_F(TutorialWindow, AComponentBelowTheControlColumnsViewIsScrolledIntoItAndFramed)
{
    open_tutorial();
    QObject* workspace = component(QStringLiteral("MainUI"));
    ASSERT_NE(workspace, nullptr);
    workspace->setProperty("openSection", QString());
    // The last slider of the last section, which opens below the column's view.
    QQuickItem* picture = item("section_picture");
    ASSERT_NE(picture, nullptr);
    QQuickItem* column = picture->parentItem();
    while (column != nullptr && !column->inherits("QQuickFlickable"))
        column = column->parentItem();
    ASSERT_NE(column, nullptr);
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    QObject* blacks = component(QStringLiteral("SectionPicture.SliderBlacks"));
    ASSERT_NE(blacks, nullptr);
    auto* slider = qobject_cast<QQuickItem*>(blacks);
    ASSERT_NE(slider, nullptr);
    const auto scene_rect = [](QQuickItem* it) { return it->mapRectToScene(QRectF(0, 0, it->width(), it->height())); };

    call(highlighter, "highlight_component", QStringLiteral("SectionPicture.SliderBlacks"));
    ASSERT_TRUE(frame()->property("shown").toBool());
    EXPECT_TRUE(picture->property("open").toBool());
    // Opened, it lies below what the column shows; then the column scrolls to it and the
    // frame follows.
    EXPECT_GT(scene_rect(slider).bottom(), scene_rect(column).bottom());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QRectF f = scene_rect(frame());
        return frame()->opacity() > 0.99 && scene_rect(column).contains(scene_rect(slider)) &&
               f.contains(scene_rect(slider)) && f.height() < slider->height() + 30;
    }, 30000)) << scene_rect(slider).y() << " " << scene_rect(column).bottom();
    save_test_picture(grab_window_picture(window), "tutorial_blacks_slider_framed");
}

// A tutorial's work not yet saved under a name of the user's own is not autosaved: a close
// asked while its first save's file is held says that closing now loses the changes not yet
// saved, not that the autosave keeps them. Yes closes the window, and no autosave is written.
TEST_F(TutorialWindow, CloseDuringAHeldSaveSaysTheTutorialsChangesAreLost)
{
    open_tutorial();
    TorvaneSession* session = main->inq_session();
    const QString own = session->inq_autosave_path(true);
    QTemporaryDir share;
    ASSERT_TRUE(share.isValid());
    const QString target = share.filePath(QStringLiteral("tutorial on the share.kzb"));
    HeldWrites held;
    QString text;
    ASSERT_NO_FATAL_FAILURE(close_during_held_save(held, target, text));
    EXPECT_TRUE(text.contains(QStringLiteral("Tutorial work is not autosaved"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("kept in the autosave"))) << text.toStdString();
    save_test_picture(grab_window_picture(window), "tutorial_close_during_held_save");
    ASSERT_NO_FATAL_FAILURE(close_now());
    EXPECT_FALSE(QFile::exists(own));
}

// Tutorial work saved under a name of the user's own is the user's project: a close asked
// while its next save's file is held says that the autosave keeps the changes, and Yes
// writes them there and closes the window.
TEST_F(TutorialWindow, CloseDuringAHeldSaveOfTutorialWorkSavedAsTheUsersKeepsItInTheAutosave)
{
    open_tutorial();
    TorvaneSession* session = main->inq_session();
    const QString own = session->inq_autosave_path(true);
    QTemporaryDir share;
    ASSERT_TRUE(share.isValid());
    const QString target = share.filePath(QStringLiteral("tutorial of mine.kzb"));
    session->set_modified(true);
    ASSERT_TRUE(session->save_project(QUrl::fromLocalFile(target).toString()));
    ASSERT_TRUE(session->using_tutorial());
    HeldWrites held;
    QString text;
    ASSERT_NO_FATAL_FAILURE(close_during_held_save(held, target, text));
    EXPECT_TRUE(text.contains(QStringLiteral("Your changes are kept in the autosave"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Tutorial work is not autosaved"))) << text.toStdString();
    save_test_picture(grab_window_picture(window), "tutorial_saved_as_own_close_during_held_save");
    ASSERT_NO_FATAL_FAILURE(close_now());
    EXPECT_TRUE(QFile::exists(own)) << "the changes were not put in the autosave";
    // Left there, it would be offered when the next test's window starts.
    QFile::remove(own);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->inq_action_completed(QStringLiteral("home1")); }, 30000))
        << warnings.join('\n').toStdString();
    EXPECT_EQ(dots(0), QVariantList{true});
    // The same click does not count for the step that went live on it.
    EXPECT_FALSE(progress->inq_action_completed(QStringLiteral("home2")));
    EXPECT_TRUE(step_panel(1)->property("live").toBool());
    EXPECT_FALSE(step_panel(2)->property("live").toBool());
    grab_window_picture(window);

    // Back from the home page, then the second click.
    click_home_button();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->inq_action_completed(QStringLiteral("home2")); }, 30000));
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
    }, 30000)) << dot_colour(0).name().toStdString() << " " << dot_colour(1).name().toStdString();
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

TEST_F(TutorialWindow, TheTutorialsInstructionPictureLiesOverThePhotographDuringTheMarkup)
{
    // A picture of the photograph's shape: a translucent band over its top third.
    data.write("markup/instructions_en.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"400\">"
               "<rect x=\"0\" y=\"0\" width=\"480\" height=\"133\" fill=\"#ff00ff\"/></svg>");
    open_tutorial();
    auto* face = qobject_cast<TorvaneModeMarkupFace*>(main->inq_mode(TorvaneModeId::markup_face));
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([face] { return face->inq_instructions_draw() != nullptr; }, 10000));
    TorvaneDrawTutorialInstructions* draw = face->inq_instructions_draw();
    EXPECT_EQ(draw->inq_placement().width, 480.0);
    EXPECT_EQ(draw->inq_placement().height, 400.0);
    VQCanvas* canvas = main->inq_right_canvas()->inq_canvas();
    const auto& draws = canvas->inq_draws();
    EXPECT_NE(std::find(draws.begin(), draws.end(), draw), draws.end());
    // The picture shows over the photograph's top and never takes the clicks meant for it.
    EXPECT_EQ(draw->inq_pick_distance(QPointF(240, 60)), -1.0);
    QImage picture;
    const QQuickItem* right = item("right_canvas");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        picture = right_canvas_picture(window);
        int magenta = 0;
        for (int y = 0; y < picture.height(); y += 4)
            for (int x = 0; x < picture.width(); x += 4) {
                const QColor c = picture.pixelColor(x, y);
                magenta += c.red() > 200 && c.green() < 60 && c.blue() > 200 ? 1 : 0;
            }
        return magenta > 50;
    }, 10000)) << right->width();
    save_test_picture(picture, "tutorial_instructions_over_photograph");
    // Without a tutorial session the mode shows no such picture.
    main->inq_session()->close();
    EXPECT_EQ(face->inq_instructions_draw(), nullptr);
}

// ---- the home page ---------------------------------------------------------------------

// A short video of the tutorial in the video folder, written with OpenCV's FFmpeg writer
// in the tutorial videos' format (Windows Media video in an ASF file): moving colour bars.
bool write_tutorial_video(const QString& tutorial_id, int frames)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    const std::string path = (folder + QLatin1Char('/') + tutorial_id + QStringLiteral(".wmv")).toStdString();
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('W', 'M', 'V', '2'), 10.0, cv::Size(160, 96));
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < frames; ++i) {
        cv::Mat frame(96, 160, CV_8UC3, cv::Scalar(40, 40, 40));
        cv::rectangle(frame, cv::Rect((i * 8) % 160, 0, 24, 96), cv::Scalar(60, 160, 230), cv::FILLED);
        writer.write(frame);
    }
    writer.release();
    return QFileInfo(QString::fromStdString(path)).size() > 0;
}

class TutorialHomePage : public TutorialWindow
{
protected:
    void SetUp() override
    {
        TorvaneTestAnswers::clear_answers();
        // Each window counts a run: this is the first.
        QSettings().setValue(QStringLiteral("no_times_run"), 0);
        // Opted in, so that the client keeps the video panel's reports; no address is set, so
        // none leaves.
        QSettings().setValue(QStringLiteral("AnalyticsEnabled"), true);
        // Questions are answered and file dialogs cancelled without a window.
        qputenv("TORVANE_TEST_ANSWERS", QByteArray(answers.path().toUtf8()) + "/none");
        TutorialWindow::SetUp();
        // The groups read their tutorials once the items are made.
        QQuickItem* started = item("HomePageGettingStarted");
        ASSERT_NE(started, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([started] { return started->isVisible(); }, 30000))
            << "home page shown " << item("home_page")->isVisible() << "; " << warnings.join('\n').toStdString();
    }
    void TearDown() override
    {
        TutorialWindow::TearDown();
        QSettings().remove(QStringLiteral("AnalyticsEnabled"));
        qunsetenv("TORVANE_TEST_ANSWERS");
        TorvaneTestAnswers::clear_answers();
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/markup.wmv"));
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                      QStringLiteral("/lite-mode.wmv"));
    }
    QQuickItem* tutorial_item(const char* id) const
    {
        return item(QByteArray("tutorial_item_").append(id).constData());
    }
    QTemporaryDir answers;
    // The video panel's reports in the analytics client's queue: "action label" with the
    // value after it when there is one.
    static QStringList video_events()
    {
        QStringList events;
        for (const GAnalytics::Hit& hit : GAnalytics::instance()->inq_queue())
            if (hit.category == QLatin1String("Videos"))
                events += hit.action + QLatin1Char(' ') + hit.label +
                          (hit.value.isValid() ? QLatin1Char(' ') + hit.value.toString() : QString());
        return events;
    }
    void click_item(QQuickItem* it)
    {
        ASSERT_NE(it, nullptr);
        ASSERT_TRUE(wait_for_laid_out(window));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          it->mapToScene(QPointF(it->width() / 2, it->height() / 3)).toPoint());
    }
};

TEST_F(TutorialHomePage, GroupsShowTheirTutorialsAndSequencedItemsWaitForTheSessionBefore)
{
    QQuickItem* started = item("HomePageGettingStarted");
    QQuickItem* more = item("HomePageLearnMore");
    ASSERT_NE(started, nullptr);
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(started->isVisible());
    EXPECT_EQ(find_window_item(window, QStringLiteral("tutorial_group_title"), started)->property("text").toString(),
              QStringLiteral("Getting started"));
    // The first run: the second group waits.
    EXPECT_FALSE(more->isVisible());
    // The video-only overview has no video on disk and none can be fetched: not offered.
    EXPECT_FALSE(tutorial_item("overview")->isVisible());
    EXPECT_TRUE(tutorial_item("shape")->isVisible());
    EXPECT_TRUE(tutorial_item("markup")->isVisible());
    EXPECT_EQ(find_window_item(window, QStringLiteral("tutorial_caption"), tutorial_item("markup"))->property("text"),
              QStringLiteral("Mark up"));
    // Items 0 and 1 always; item 2 once the session of item 1 was opened.
    EXPECT_TRUE(tutorial_item("shape")->property("activated").toBool());
    EXPECT_FALSE(tutorial_item("markup")->property("activated").toBool());
    main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("shape"))->inq_progress()->set_session_opened();
    emit main->inq_signals()->projectOpenedOrClosed();
    EXPECT_TRUE(tutorial_item("markup")->property("activated").toBool());
    EXPECT_DOUBLE_EQ(find_window_item(window, QStringLiteral("tutorial_group_circle"), started)->property("fraction").toDouble(),
                     main->inq_tutorial_manager()->inq_tutorial_group(0)->inq_fraction_completed());
    save_test_picture(grab_window_picture(window), "tutorial_home_page");
}

TEST_F(TutorialHomePage, WithoutAVideoTheSessionOpensAtOnce)
{
    main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("shape"))->inq_progress()->set_session_opened();
    emit main->inq_signals()->projectOpenedOrClosed();
    QQuickItem* markup = tutorial_item("markup");
    ASSERT_TRUE(QTest::qWaitFor([markup] { return markup->property("activated").toBool(); }, 30000));
    click_item(markup);
    ASSERT_TRUE(QTest::qWaitFor([this] { return main->inq_session()->inq_tutorial_id() == QStringLiteral("markup"); },
                                10000));
    ASSERT_TRUE(wait_for_opening(main->inq_session()));
    EXPECT_FALSE(item("video_panel")->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([this] { return panel->property("state") == "ON_SCREEN"; }, 30000));
    EXPECT_FALSE(item("home_page")->isVisible());
}

TEST_F(TutorialHomePage, OwnPhotographAsksOncePerRunBeforeTheFirstGroupIsDone)
{
    TorvaneTestAnswers::set_answer(QStringLiteral("tutorials_first"), QStringLiteral("no"));
    QQuickItem* open = item("home_open_photograph_button");
    ASSERT_NE(open, nullptr);
    click_item(open);
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("tutorials_first")), 1);
    click_item(open);
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("tutorials_first")), 1);
}

TEST_F(TutorialHomePage, AVideoOnDiskPlaysAfterTheTitleScreenAndThenTheSessionOpens)
{
    if (!write_tutorial_video(QStringLiteral("markup"), 12))
        GTEST_SKIP() << "OpenCV cannot write Windows Media video here";
    main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("shape"))->inq_progress()->set_session_opened();
    emit main->inq_signals()->projectOpenedOrClosed();
    QQuickItem* markup = tutorial_item("markup");
    TorvaneTutorialProgress* progress =
        main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("markup"))->inq_progress();
    ASSERT_TRUE(QTest::qWaitFor([markup] { return markup->property("activated").toBool(); }, 30000));
    EXPECT_FALSE(progress->inq_video_watched());
    click_item(markup);
    // Marked watched at the click; the title screen shows the video's name first.
    EXPECT_TRUE(progress->inq_video_watched());
    QQuickItem* video = item("video_panel");
    ASSERT_TRUE(QTest::qWaitFor([video] { return video->isVisible(); }, 30000));
    QQuickItem* title = item("video_title_screen");
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(item("video_title_name")->property("text").toString(), QStringLiteral("Marking up"));
    QQuickItem* output = item("video_output");
    ASSERT_TRUE(QTest::qWaitFor([output] { return output->isVisible(); }, 30000)) << "the video never played";
    QObject* player = video->findChild<QObject*>(QStringLiteral("video_player"));
    ASSERT_NE(player, nullptr);
    int played_to = 0;
    QTest::qWaitFor([&] {
        played_to = std::max(played_to, player->property("position").toInt());
        return played_to > 300;
    }, 5000);
    save_test_picture(grab_window_picture(window), "tutorial_video_playing");
    // After the video (and the text after it) the session opens.
    QString error;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        played_to = std::max(played_to, player->property("position").toInt());
        if (error.isEmpty())
            error = player->property("errorString").toString();
        return main->inq_session()->inq_tutorial_id() == QStringLiteral("markup");
    }, 20000))
        << "player status " << player->property("status").toInt() << ", state "
        << player->property("playbackState").toInt() << ", error "
        << player->property("errorString").toString().toStdString() << ", duration "
        << player->property("duration").toInt() << ", position " << player->property("position").toInt();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_GT(played_to, 0);
    // Reported when set to play and when played to its end; no skip.
    EXPECT_EQ(video_events(), (QStringList{QStringLiteral("Start markup"), QStringLiteral("End markup")}));
}

// A video not on disk comes from the configured video service: the panel shows the
// download's progress, then plays the fetched file.
TEST_F(TutorialHomePage, AVideoFromTheServerShowsItsProgressThenPlays)
{
    if (!write_tutorial_video(QStringLiteral("markup"), 12))
        GTEST_SKIP() << "OpenCV cannot write Windows Media video here";
    const QString path = TorvaneVideoDownloadManager::inq_video_folder() + QStringLiteral("markup.wmv");
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    written.close();
    ASSERT_TRUE(QFile::remove(path));
    LocalHttpServer server;
    server.answer = [&](const LocalHttpServer::Request& request) {
        return request.path == "/config/?id=markup.wmv&r=1&v=3.5.1.0" ? bytes : QByteArray();
    };
    server.status = [](const LocalHttpServer::Request& request) {
        return request.path == "/config/?id=markup.wmv&r=1&v=3.5.1.0" ? QByteArray("200 OK")
                                                                      : QByteArray("404 Not Found");
    };
    const QString address_key =
        TorvaneWebAddresses::group_name() + QLatin1Char('/') + QLatin1String(TorvaneWebAddresses::videos);
    QSettings().setValue(address_key, server.base_url());
    struct Forget
    {
        QString key;
        ~Forget() { QSettings().remove(key); }
    } forget{address_key};

    TorvaneVideoDownloadManager* videos = main->inq_video_download_manager();
    QSignalSpy progress(videos, &TorvaneVideoDownloadManager::setPercentDownloaded);
    QSignalSpy fetched(videos, &TorvaneVideoDownloadManager::fileDownloaded);
    main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("shape"))->inq_progress()->set_session_opened();
    emit main->inq_signals()->projectOpenedOrClosed();
    QQuickItem* markup = tutorial_item("markup");
    ASSERT_TRUE(QTest::qWaitFor([markup] { return markup->property("activated").toBool(); }, 30000));
    click_item(markup);
    QQuickItem* video = item("video_panel");
    ASSERT_TRUE(QTest::qWaitFor([video] { return video->isVisible(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched.size() == 1; }, 10000));
    ASSERT_GE(server.inq_requests().size(), 1u);
    EXPECT_EQ(server.inq_requests()[0].path, "/config/?id=markup.wmv&r=1&v=3.5.1.0");
    const QString name = QUrl::fromLocalFile(path).toString();
    EXPECT_EQ(fetched[0][0].toString(), name);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last()[0].toString(), name);
    // Whole KiB over whole KiB: a file under one KiB reports 0.
    const double whole = bytes.size() >= 1024 ? 100.0 : 0.0;
    EXPECT_EQ(progress.last()[1].toDouble(), whole);
    EXPECT_EQ(video->property("percentDownloaded").toDouble(), whole);
    QFile fetched_file(path);
    ASSERT_TRUE(fetched_file.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched_file.readAll(), bytes);
    QQuickItem* output = item("video_output");
    ASSERT_TRUE(QTest::qWaitFor([output] { return output->isVisible(); }, 30000)) << "the video never played";
    QObject* player = video->findChild<QObject*>(QStringLiteral("video_player"));
    ASSERT_NE(player, nullptr);
    int played_to = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        played_to = std::max(played_to, player->property("position").toInt());
        return played_to > 300;
    }, 10000)) << player->property("errorString").toString().toStdString();
    save_test_picture(grab_window_picture(window), "tutorial_video_fetched_playing");
}

// The update check's offer: hidden while there is none, shown with the version once the
// service names a newer one.
TEST_F(TutorialHomePage, UpdateOfferShowsWhenTheServiceNamesANewerVersion)
{
    QQuickItem* offer = item("home_update_offer");
    ASSERT_NE(offer, nullptr);
    EXPECT_FALSE(offer->isVisible());
    QSettings settings;
    settings.remove(QStringLiteral("LastUpdateCheckTime"));
    settings.remove(QStringLiteral("LastUpdateResult"));
    LocalHttpServer server;
    server.answer = [](const LocalHttpServer::Request&) { return QByteArray("TV-L-en-3.5.1\n3.6\n"); };
    {
        UpdateChecker checker(nullptr, server.base_url(), QStringLiteral("/updates/check/"), QStringLiteral("Torvane"),
                              QStringLiteral("Torvane"), QStringLiteral("3.5.1"), QStringLiteral("TV-L-en-3.5.1"));
        engine->rootContext()->setContextProperty(QStringLiteral("update_checker"), &checker);
        EXPECT_FALSE(offer->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([offer] { return offer->isVisible(); }, 10000));
        EXPECT_TRUE(offer->property("text").toString().endsWith(QStringLiteral(": 3.6")))
            << offer->property("text").toString().toStdString();
        ASSERT_EQ(server.inq_requests().size(), 1u);
        EXPECT_EQ(server.inq_requests()[0].path, "/updates/check/");
        save_test_picture(grab_window_picture(window), "home_page_update_offer");
        engine->rootContext()->setContextProperty(QStringLiteral("update_checker"), static_cast<QObject*>(nullptr));
    }
    EXPECT_FALSE(offer->isVisible());
    settings.remove(QStringLiteral("LastUpdateCheckTime"));
    settings.remove(QStringLiteral("LastUpdateResult"));
}

TEST_F(TutorialHomePage, SkippingAVideoReportsTheShareSeenAndOpensTheSession)
{
    // Long enough to be skipped while it plays, however slowly a busy machine gets from
    // its first second to the click: 600 frames at 10 a second.
    if (!write_tutorial_video(QStringLiteral("markup"), 600))
        GTEST_SKIP() << "OpenCV cannot write Windows Media video here";
    main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("shape"))->inq_progress()->set_session_opened();
    emit main->inq_signals()->projectOpenedOrClosed();
    QQuickItem* markup = tutorial_item("markup");
    ASSERT_TRUE(QTest::qWaitFor([markup] { return markup->property("activated").toBool(); }, 30000));
    click_item(markup);
    QQuickItem* video = item("video_panel");
    ASSERT_TRUE(QTest::qWaitFor([video] { return video->isVisible(); }, 30000));
    EXPECT_EQ(video_events(), QStringList{QStringLiteral("Start markup")});
    QObject* player = video->findChild<QObject*>(QStringLiteral("video_player"));
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([player] { return player->property("position").toInt() > 1000; }, 60000))
        << "the video never played: " << player->property("errorString").toString().toStdString();
    QQuickItem* skip = item("video_skip");
    ASSERT_TRUE(skip->isVisible());
    save_test_picture(grab_window_picture(window), "tutorial_video_before_skip");
    const qreal duration = player->property("duration").toReal();
    click_item(skip);
    ASSERT_TRUE(QTest::qWaitFor([this] { return main->inq_session()->inq_tutorial_id() == QStringLiteral("markup"); },
                                10000));
    const QStringList events = video_events();
    ASSERT_EQ(events.size(), 2) << events.join(QLatin1String(", ")).toStdString();
    const QStringList skipped = events[1].split(QLatin1Char(' '));
    ASSERT_EQ(skipped.size(), 3) << events[1].toStdString();
    EXPECT_EQ(skipped[0], QStringLiteral("Skip"));
    EXPECT_EQ(skipped[1], QStringLiteral("markup"));
    // At least the second seen, and short of the end.
    EXPECT_GE(skipped[2].toInt(), static_cast<int>(1000 * 100 / duration)) << duration;
    EXPECT_LT(skipped[2].toInt(), 100);
}


// A photograph in the answers' folder for the lite-mode dialog to choose.
QString lite_photograph(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("lite.jpg"));
    random_blocks_picture(480, 400, 16, 11).save(path, "JPEG", 92);
    return path;
}

TEST_F(TutorialHomePage, TheLiteModeItemOpensItsDialogAtOnceWhenItsVideoCannotPlay)
{
    // The lite-mode tutorial's video is not on disk and cannot be fetched.
    TorvaneTestAnswers::set_answer(QStringLiteral("open_file"), lite_photograph(answers));
    QQuickItem* lite = item("home_lite_mode_button");
    ASSERT_NE(lite, nullptr);
    ASSERT_TRUE(lite->isVisible());
    // Beside the project button, both texts whole within their buttons.
    for (QQuickItem* button : {lite, item("home_open_project_button")}) {
        ASSERT_NE(button, nullptr);
        EXPECT_LE(button->implicitWidth(), button->width() + 0.5) << button->objectName().toStdString();
    }
    save_test_picture(grab_window_picture(window), "tutorial_home_lite_mode_item");
    click_item(lite);
    // The dialog opens once its folder has been looked at.
    EXPECT_TRUE(QTest::qWaitFor([] { return TorvaneTestAnswers::inq_times_asked(QStringLiteral("open_file")) == 1; },
                                30000));
    EXPECT_FALSE(item("video_panel")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([this] { return main->inq_session()->inq_file_is_open(); }, 10000));
    EXPECT_TRUE(main->inq_session()->inq_lite_mode());
    EXPECT_FALSE(main->inq_session()->using_tutorial());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !item("home_page")->isVisible(); }, 30000));
    EXPECT_FALSE(main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("lite-mode"))->inq_progress()->inq_video_watched());
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    save_test_picture(grab_window_picture(window), "tutorial_lite_mode_opened");
    // Nothing went wrong: the error output says nothing of the video not played.
    EXPECT_FALSE(quiet.inq_messages().join('\n').contains(QLatin1String("lite mode tutorial")))
        << quiet.inq_messages().join('\n').toStdString();
}

TEST_F(TutorialHomePage, TheLiteModeItemPlaysItsVideoTheFirstTimeThenOpensItsDialog)
{
    if (!write_tutorial_video(QStringLiteral("lite-mode"), 6))
        GTEST_SKIP() << "OpenCV cannot write Windows Media video here";
    emit main->inq_signals()->projectOpenedOrClosed();
    TorvaneTestAnswers::set_answer(QStringLiteral("open_file"), lite_photograph(answers));
    TorvaneTutorialProgress* progress =
        main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("lite-mode"))->inq_progress();
    QQuickItem* lite = item("home_lite_mode_button");
    click_item(lite);
    // The video first (its item is in the second group, folded away on a first run).
    QQuickItem* video = item("video_panel");
    ASSERT_TRUE(QTest::qWaitFor([video] { return video->isVisible(); }, 30000));
    EXPECT_TRUE(progress->inq_video_watched());
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("open_file")), 0);
    // Played to its end, the text after it, then the dialog, once.
    ASSERT_TRUE(QTest::qWaitFor([this] { return main->inq_session()->inq_file_is_open(); }, 20000))
        << video_events().join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("open_file")), 1);
    EXPECT_TRUE(main->inq_session()->inq_lite_mode());
    EXPECT_EQ(video_events(), (QStringList{QStringLiteral("Start lite-mode"), QStringLiteral("End lite-mode")}));
    ASSERT_TRUE(QTest::qWaitFor([video] { return !video->isVisible(); }, 30000));

    // Back on the home page, the item opens the dialog at once.
    main->inq_session()->close();
    window->setProperty("homeShown", true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return item("home_page")->isVisible(); }, 30000));
    click_item(lite);
    EXPECT_TRUE(QTest::qWaitFor([] { return TorvaneTestAnswers::inq_times_asked(QStringLiteral("open_file")) == 2; },
                                30000));
    EXPECT_FALSE(video->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([this] { return main->inq_session()->inq_file_is_open(); }, 10000));
    EXPECT_TRUE(main->inq_session()->inq_lite_mode());
    EXPECT_EQ(video_events().size(), 2);
}
} // namespace

// The second group's area folded away by the stored choice, and opened and folded again
// with its button.
class TutorialHomePageFolded : public TutorialHomePage
{
protected:
    void SetUp() override
    {
        QSettings().setValue(QStringLiteral("showHomePageLearnMore"), false);
        TutorialHomePage::SetUp();
    }
    void TearDown() override
    {
        TutorialHomePage::TearDown();
        QSettings().remove(QStringLiteral("showHomePageLearnMore"));
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                      QStringLiteral("/lite-mode.wmv"));
    }
};

TEST_F(TutorialHomePageFolded, TheSecondGroupFoldsAndOpensAsTheStoredChoiceSays)
{
    // The second group's only tutorial is offered once its video is on disk; from the
    // third run on the area shows.
    if (!write_tutorial_video(QStringLiteral("lite-mode"), 4))
        GTEST_SKIP() << "OpenCV cannot write Windows Media video here";
    QSettings().setValue(QStringLiteral("no_times_run"), 5);
    emit main->inq_signals()->projectOpenedOrClosed();
    QQuickItem* more = item("HomePageLearnMore");
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([more] { return more->isVisible(); }, 30000));
    QQuickItem* lite = tutorial_item("lite-mode");
    QQuickItem* button = find_window_item(window, QStringLiteral("tutorial_group_expand"), more);
    QQuickItem* title = find_window_item(window, QStringLiteral("tutorial_group_title"), more);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(title, nullptr);
    // Folded: the title row only, the tutorial out of reach.
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(lite->isVisible());
    const qreal folded = more->height();
    EXPECT_LT(folded, title->mapRectToItem(more, QRectF(0, 0, 1, title->height())).bottom() + 60);
    // The first group has no such button.
    EXPECT_FALSE(find_window_item(window, QStringLiteral("tutorial_group_expand"), item("HomePageGettingStarted"))
                     ->isVisible());
    const auto click_button = [&] {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    };

    click_button();
    // The area grows over half a second to take in the tutorial.
    EXPECT_LT(more->height(), folded + 20);
    // The choice is stored (the settings write a moment later).
    EXPECT_TRUE(QTest::qWaitFor([] { return QSettings().value(QStringLiteral("showHomePageLearnMore")).toBool(); },
                                30000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return more->property("openness").toReal() == 1.0 && lite->isVisible() &&
               lite->mapRectToItem(more, QRectF(0, 0, lite->width(), lite->height())).bottom() < more->height();
    }, 30000));
    EXPECT_GT(more->height(), folded + lite->height());
    save_test_picture(grab_window_picture(window), "tutorial_learn_more_open");

    click_button();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QSettings().value(QStringLiteral("showHomePageLearnMore")).toBool(); },
                                30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lite->isVisible() && more->height() == folded; }, 30000));
    save_test_picture(grab_window_picture(window), "tutorial_learn_more_folded");
}
