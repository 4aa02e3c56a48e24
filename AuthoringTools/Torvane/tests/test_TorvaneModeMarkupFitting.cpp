// The markup's fitting stage and the markup view, on a real main object with a session
// that opened a photograph: without the fitting's data files (or with a broken network
// file) the fitting says so once and the markup goes on at the skeleton stage; the
// markup view's transition ends in the editing mode it was given, offering the session
// statistics on a quarter of the moves; the finish-markup question in the real window.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelEstimator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupView.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupViewMaybeAdjust.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeLine>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// The statistics settings that decide whether a send is due, and the day it records.
const QString consent_key = QStringLiteral("AnalyticsEnabled");
const QString runs_key = QStringLiteral("no_times_run");
const QString sent_day_key = QStringLiteral("session_info_date");

class MarkupFittingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        data_home_env.emplace("XDG_DATA_HOME", folder.filePath(QStringLiteral("home")).toUtf8());
        // A seeded picture with a lighter block where the face is marked.
        cv::Mat photo(400, 300, CV_8UC3);
        cv::randu(photo, cv::Scalar(40, 60, 80), cv::Scalar(90, 140, 200));
        photo(cv::Rect(125, 50, 50, 60)).setTo(cv::Scalar(120, 170, 230));
        photo_path = folder.filePath(QStringLiteral("person.jpg"));
        ASSERT_TRUE(cv::imwrite(photo_path.toStdString(), photo));
    }

    void TearDown() override
    {
        engine.reset();
        main.reset();
        data_home_env.reset();
    }

    // A main object made under the data folder in force.
    void make_main()
    {
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        hub = main->inq_signals();
        messages.emplace(hub, &TorvaneSignals::showMessageDialog);
        stages.emplace(hub, &TorvaneSignals::gotoQMLMarkupStage);
        finish_questions.emplace(hub, &TorvaneSignals::showFinishMarkupDialog);
        gender_choices.emplace(hub, &TorvaneSignals::showMaleFemaleDialog);
        session = main->inq_session();
    }

    // The photograph opened and a person added for a face box at the block.
    void open_with_person()
    {
        if (!main)
            make_main();
        ASSERT_TRUE(session->open(QUrl::fromLocalFile(photo_path).toString()));
        project = session->inq_project();
        ASSERT_NE(project, nullptr);
        OrvixFaceLib::VFaceDetection face;
        face.rect = VRect(VPoint2D(150.0, 80.0), 50.0, 60.0, 0.0);
        ASSERT_TRUE(project->add_body_model_for_face(face));
        session->set_current_person(0);
    }

    std::vector<VPoint2D> joints() const
    {
        std::vector<VPoint2D> points;
        for (const BodySculpting::SkeletonVertex* vertex : project->inq_body_model(0)->inq_skeleton().inq_vertices())
            points.push_back(vertex->inq_position());
        return points;
    }

    QString main_mode_name() const { return main->inq_main_mode() ? main->inq_main_mode()->inq_name() : QString(); }

    // Starts the fitting stage the way the gender choice does, and lets the queued step
    // that follows it run.
    void start_fitting()
    {
        EXPECT_TRUE(main->set_mode(QStringLiteral("MARKUP_VIEW_MAYBE_ADJUST"), true));
        static_cast<void>(QTest::qWaitFor(
            [this] { return main_mode_name() != QLatin1String("MARKUP_VIEW_MAYBE_ADJUST"); }, 5000));
    }

    int fitting_reports() const
    {
        int n = 0;
        for (const QString& m : quiet.inq_messages())
            n += m.contains(QLatin1String("the body model is not fitted")) ? 1 : 0;
        return n;
    }

    // Goes through the markup view to the editing mode with the given draw for the
    // statistics; the transition is driven to its end rather than waited for.
    void return_to_edit(double draw)
    {
        auto* view = dynamic_cast<TorvaneModeMarkupView*>(main->inq_mode_by_name(QStringLiteral("MARKUP_VIEW")));
        ASSERT_NE(view, nullptr);
        view->set_uniform_draw([draw] { return draw; });
        main->returnToEdit(QStringLiteral("EDIT_SHAPE"));
        ASSERT_EQ(main_mode_name(), QStringLiteral("MARKUP_VIEW"));
        ASSERT_EQ(view->inq_transition()->state(), QTimeLine::Running);
        view->inq_transition()->setCurrentTime(view->inq_transition_duration());
        // The modes are prepared beside the window first; then the editing mode starts.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !main->inq_session()->inq_prepare_job()->is_running(); }, 60000));
    }

    QQuickWindow* load_window()
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        return load_main_window(*engine, main.get(), qml_warnings);
    }

    static void click_item(QQuickWindow* window, QQuickItem* item)
    {
        const QPoint at = item->mapToScene(QPointF(item->width() / 2.0, item->height() / 2.0)).toPoint();
        QTest::mouseMove(window, at);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    }


    TestApplicationMember application;
    ReportCapture quiet;
    QTemporaryDir folder;
    std::optional<UtilityTestSupport::ScopedEnv> data_home_env;
    QString photo_path;
    std::unique_ptr<TorvaneMain> main;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QStringList qml_warnings;
    TorvaneSignals* hub = nullptr;
    TorvaneSession* session = nullptr;
    BodySculpting::BodyModelProject* project = nullptr;
    std::optional<QSignalSpy> messages;
    std::optional<QSignalSpy> stages;
    std::optional<QSignalSpy> finish_questions;
    std::optional<QSignalSpy> gender_choices;
};

} // namespace

// With no model files in the data folder: the fitting fits nothing, tells the user once
// (not again on the next visit, nor in the markup of the next photograph opened), asks
// nothing, leaves the person as it was placed and goes on to the skeleton stage, in C++ and
// in the interface.
TEST_F(MarkupFittingTest, WithoutModelFilesSaysSoOnceAndGoesToTheSkeletonStage)
{
    QTemporaryDir empty_data;
    ASSERT_TRUE(empty_data.isValid());
    UtilityTestSupport::ScopedEnv data_env("TORVANE_DATA_DIR", empty_data.path().toUtf8());
    open_with_person();
    ASSERT_FALSE(session->inq_use_estimator());
    const std::vector<VPoint2D> placed = joints();

    for (int visit = 1; visit <= 2; ++visit) {
        start_fitting();
        EXPECT_EQ(main_mode_name(), QStringLiteral("MARKUP_SKELETON")) << visit;
        EXPECT_EQ(messages->count(), 1) << visit;
        EXPECT_EQ(fitting_reports(), 1) << visit;
        ASSERT_FALSE(stages->isEmpty());
        EXPECT_EQ(stages->back().at(0).toInt(), 3);
        for (const QList<QVariant>& shown : *finish_questions)
            EXPECT_FALSE(shown.at(0).toBool());
        ASSERT_FALSE(gender_choices->isEmpty());
        EXPECT_FALSE(gender_choices->back().at(0).toBool());
    }
    const std::vector<VPoint2D> after = joints();
    ASSERT_EQ(after.size(), placed.size());
    for (size_t j = 0; j < placed.size(); ++j) {
        EXPECT_EQ(after[j].x, placed[j].x) << j;
        EXPECT_EQ(after[j].y, placed[j].y) << j;
    }

    // The next photograph's markup.
    open_with_person();
    start_fitting();
    EXPECT_EQ(main_mode_name(), QStringLiteral("MARKUP_SKELETON"));
    EXPECT_EQ(messages->count(), 1);
    EXPECT_EQ(fitting_reports(), 1);
}

// A network file that is not a network (with the skeleton file beside it): the program
// starts, the loader's failure is reported once, and the fitting goes on by hand.
TEST_F(MarkupFittingTest, BrokenNetworkFileIsReportedOnceAndTheMarkupGoesOnByHand)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    for (const char* name : {"pe.zsd", "skeletons.bin"}) {
        QFile file(QDir(data.path()).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no model file\x01\x02\x03", 24);
    }
    UtilityTestSupport::ScopedEnv data_env("TORVANE_DATA_DIR", data.path().toUtf8());
    open_with_person();
    EXPECT_FALSE(session->inq_use_estimator());
    int estimator_reports = 0;
    for (const QString& m : quiet.inq_messages())
        estimator_reports += m.contains(QLatin1String("BodyModelEstimator::create_for_data_folder")) ? 1 : 0;
    EXPECT_EQ(estimator_reports, 1) << quiet.inq_messages().join(QLatin1Char('\n')).toStdString();

    start_fitting();
    EXPECT_EQ(main_mode_name(), QStringLiteral("MARKUP_SKELETON"));
    EXPECT_EQ(messages->count(), 1);
    EXPECT_EQ(fitting_reports(), 1);
}

// An estimator without its pose network: the photograph is prepared around the face on
// the worker, the estimate gives nothing, and the markup goes on by hand, said once.
TEST_F(MarkupFittingTest, EstimatorWithoutNetworkGoesOnByHand)
{
    open_with_person();
    auto* mode = dynamic_cast<TorvaneModeMarkupViewMaybeAdjust*>(
        main->inq_mode_by_name(QStringLiteral("MARKUP_VIEW_MAYBE_ADJUST")));
    ASSERT_NE(mode, nullptr);
    mode->set_estimator(std::make_shared<BodySculpting::BodyModelEstimator>(
        std::shared_ptr<BodySculpting::HeatMapComputer>(), OrvixVisionLib::VString(folder.path() + QLatin1Char('/')),
        true, 8, 48.0));

    start_fitting();
    EXPECT_EQ(main_mode_name(), QStringLiteral("MARKUP_SKELETON"));
    EXPECT_EQ(mode->inq_fitting_failure(), QStringLiteral("the estimator gave no model"));
    EXPECT_EQ(messages->count(), 1);
    EXPECT_EQ(fitting_reports(), 1);
    EXPECT_TRUE(quiet.inq_messages().join(QLatin1Char('\n')).contains(QLatin1String("no pose network")));
}

// The markup view's transition, driven to its end, leaves the markup for the editing
// mode it was given; the statistics are offered (the send records the day) exactly when
// the draw is below a quarter.
TEST_F(MarkupFittingTest, TransitionEndGoesToTheEditingModeAndSendsOnAQuarterOfTheMoves)
{
    open_with_person();
    main->inq_session_info()->set_date_source([] { return QDate(2026, 3, 17); });
    const struct
    {
        double draw;
        bool sent;
    } cases[] = {{0.0, true}, {0.2499, true}, {0.25, false}, {0.9, false}};
    for (const auto& c : cases) {
        {
            QSettings settings;
            settings.setValue(consent_key, true);
            settings.setValue(runs_key, 5);
            settings.remove(sent_day_key);
        }
        return_to_edit(c.draw);
        EXPECT_EQ(main_mode_name(), QStringLiteral("EDIT_SHAPE")) << c.draw;
        QSettings settings;
        EXPECT_EQ(settings.contains(sent_day_key), c.sent) << c.draw;
        if (c.sent) {
            EXPECT_EQ(settings.value(sent_day_key).toInt(), 17);
        }
    }
    QSettings settings;
    for (const QString& key : {consent_key, runs_key, sent_day_key})
        settings.remove(key);
}

// Leaving the markup view while its transition runs cancels the return: nothing moves on
// to the editing mode afterwards.
TEST_F(MarkupFittingTest, LeavingTheViewDuringTheTransitionCancelsTheReturn)
{
    open_with_person();
    auto* view = dynamic_cast<TorvaneModeMarkupView*>(main->inq_mode_by_name(QStringLiteral("MARKUP_VIEW")));
    ASSERT_NE(view, nullptr);
    main->returnToEdit(QStringLiteral("EDIT_SHAPE"));
    EXPECT_EQ(view->inq_transition_duration(), 1100);
    EXPECT_EQ(view->inq_return_mode_name(), QStringLiteral("EDIT_SHAPE"));
    ASSERT_EQ(view->inq_transition()->state(), QTimeLine::Running);

    main->gotoSkeletonMode();
    EXPECT_EQ(view->inq_transition()->state(), QTimeLine::NotRunning);
    EXPECT_FALSE(view->inq_return_to_edit());
    view->move_to_edit();
    QCoreApplication::processEvents();
    EXPECT_EQ(main_mode_name(), QStringLiteral("MARKUP_SKELETON"));
}

// The finish-markup question in the real window: the hub's signal shows it; "Finish"
// goes through the markup view towards the shape editing, "Adjust" to the skeleton stage
// of the markup section.
TEST_F(MarkupFittingTest, FinishMarkupQuestionInTheWindow)
{
    make_main();
    QQuickWindow* window = load_window();
    ASSERT_NE(window, nullptr);
    emit hub->initialisationCompleted();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    open_with_person();
    auto* dialog = window->findChild<QQuickItem*>(QStringLiteral("finish_markup_dialog"));
    auto* finish = window->findChild<QQuickItem*>(QStringLiteral("finish_markup_finish"));
    auto* adjust = window->findChild<QQuickItem*>(QStringLiteral("finish_markup_adjust"));
    auto* markup = window->findChild<QQuickItem*>(QStringLiteral("markup_section"));
    ASSERT_TRUE(dialog && finish && adjust && markup);
    EXPECT_FALSE(dialog->isVisible());

    emit hub->showFinishMarkupDialog(true);
    ASSERT_TRUE(dialog->isVisible());
    const QImage shown = grab_window_picture(window);
    save_test_picture(shown, "finish_markup_question");
    // The box's accented "Finish" button shows in the interface's accent colour.
    const QPoint centre = finish->mapToScene(QPointF(finish->width() / 2.0, 4.0)).toPoint();
    EXPECT_EQ(QColor(shown.pixel(centre)).name(), QStringLiteral("#e39d45"));

    click_item(window, finish);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(main_mode_name(), QStringLiteral("MARKUP_VIEW"));
    auto* view = dynamic_cast<TorvaneModeMarkupView*>(main->inq_mode_by_name(QStringLiteral("MARKUP_VIEW")));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->inq_return_to_edit());
    EXPECT_EQ(view->inq_return_mode_name(), QStringLiteral("EDIT_SHAPE"));

    emit hub->showFinishMarkupDialog(true);
    ASSERT_TRUE(dialog->isVisible());
    click_item(window, adjust);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(main_mode_name(), QStringLiteral("MARKUP_SKELETON"));
    EXPECT_EQ(markup->property("stage").toInt(), 3);
    EXPECT_FALSE(view->inq_return_to_edit());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
