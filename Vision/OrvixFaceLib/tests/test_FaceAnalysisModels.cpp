/*
 * Runs the start-up of the face analysis models against test doubles and checks which steps run,
 * in what order, and what is left behind when one fails, throws or is cancelled. The start-up
 * works on its own thread while the test waits on another, and the doubles meet both in a shared
 * step log that can hold a step until the test releases it. A test sets the data folder, the face
 * finder creator and the process-wide lip finder and mouth classifier first, then builds the
 * models, starts them and waits. Reports are caught by objects installed before the start.
 */
#include "FaceClassificationTestModels.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZProgressTracker.h"
#include "Utility/Core/ZUString.h"
#include "Utility/tests/UtilityTestSupport.h"
#include "Vision/OrvixFaceLib/Analysis/FaceAnalysisModels.h"
#include "Vision/OrvixFaceLib/Analysis/FaceClassifier.h"
#include "Vision/OrvixFaceLib/Analysis/InitFaceFinderThread.h"
#include "Vision/OrvixFaceLib/Analysis/MouthClosedClassifierBase.h"
#include "Vision/OrvixFaceLib/Analysis/VLipFinderBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderSessionBase.h"
#include "Vision/OrvixFaceLib/Mouth/MouthClosedClassifier.h"
#include "Vision/OrvixFaceLib/Mouth/VLipFinder.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

// What the start-up touched, in order, and gates that hold a step until the
// test releases it.
struct StartupLog {
    // Guards the three lists, which the start-up thread and the test thread both use. Tests fill
    // held without it, but do so before the start-up begins.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> steps;
    std::vector<std::string> held;
    // Names are not taken out again, so a step released before it is entered passes straight
    // through.
    std::vector<std::string> released;

    // Called by the doubles at the top of their init(). The step is recorded and announced before
    // any blocking, so wait_for() can see a step that is still held. While it blocks, the
    // condition variable gives up the mutex, which lets release() and inq_steps() in.
    void enter(const std::string& step)
    {
        std::unique_lock<std::mutex> lock(mutex);
        steps.push_back(step);
        changed.notify_all();
        if (std::find(held.begin(), held.end(), step) == held.end())
            return;
        changed.wait(lock, [&] { return std::find(released.begin(), released.end(), step) != released.end(); });
    }
    // Returns at once if the step has already been entered. There is no time limit, so ask only
    // for a step that the start-up will reach.
    void wait_for(const std::string& step)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return std::find(steps.begin(), steps.end(), step) != steps.end(); });
    }
    void release(const std::string& step)
    {
        std::lock_guard<std::mutex> lock(mutex);
        released.push_back(step);
        changed.notify_all();
    }
    // Returns a copy, so the caller can compare it without holding the mutex.
    std::vector<std::string> inq_steps()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }
};

// A face finder whose init() loads nothing and only sets the outcome: state 0 for success, 2 for
// failure. Before init() the tests expect state 1.
class TestFaceFinder : public VFaceFinderBase
{
public:
    TestFaceFinder(const ZUString& folder, StartupLog* log_in, bool fails_in)
        : VFaceFinderBase(folder), log(log_in), fails(fails_in)
    {
    }
    int init() override
    {
        log->enter("face finder");
        if (fails) {
            // The text is set before the state, so a thread that reads state 2 finds the text
            // already in place.
            error_text = ZUString("no face finder models here");
            state.store(2);
        } else {
            state.store(0);
        }
        return state.load();
    }
    std::shared_ptr<VFaceFinderSessionBase> create_session(std::shared_ptr<const VImage>) override { return nullptr; }

    StartupLog* log;
    bool fails;
};

// Records its step and the folder it was asked to load from, then answers with the outcome chosen
// by the test. The folder is stored after enter(), so it is still empty while the step is held.
class TestLipFinder : public VLipFinderBase
{
public:
    TestLipFinder(StartupLog* log_in, bool loads_in) : log(log_in), loads(loads_in) {}
    VPoint2DVec find_lips(const VImage&, const VPoint2DVec& points, bool) override { return points; }
    bool init(const VString& folder) override
    {
        log->enter("lip finder");
        asked_folder = folder.to_std_string();
        return loads;
    }
    StartupLog* log;
    bool loads;
    std::string asked_folder;
};

// A lip finder whose loading throws, as a damaged model may make a reader do.
class ThrowingLipFinder : public TestLipFinder
{
public:
    explicit ThrowingLipFinder(StartupLog* log_in) : TestLipFinder(log_in, false) {}
    bool init(const VString& folder) override
    {
        // The base call puts the step in the log first; its result is dropped because the throw
        // follows. That lets a test see that the step was entered.
        TestLipFinder::init(folder);
        throw std::runtime_error("lip models damaged");
    }
};

// The counterpart of the lip finder double, with the same recording order and its own step name.
class TestMouthClassifier : public MouthClosedClassifierBase
{
public:
    TestMouthClassifier(StartupLog* log_in, bool loads_in) : log(log_in), loads(loads_in) {}
    bool is_mouth_closed(const VPoint2DVec&, const VImage&) override { return false; }
    bool init(const VString& folder) override
    {
        log->enter("mouth classifier");
        asked_folder = folder.to_std_string();
        return loads;
    }
    StartupLog* log;
    bool loads;
    std::string asked_folder;
};

// Collects program-error reports while it is installed.
class ProgramErrors : public UtilityTestSupport::InstalledErrorOutput
{
public:
    // May be called from the start-up thread, hence the lock. Message, file and line are joined
    // into one string, for example "Failed to initialize lip finder @InitFaceFinderThread:73", and
    // the tests compare it whole, so a changed line number fails them.
    bool report(const ZUString& message, const char* file, int line) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(message.to_qstring().toStdString() + " @" + file + ":" + std::to_string(line));
        return false;
    }
    std::vector<std::string> inq_reports()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }

private:
    std::mutex mutex;
    std::vector<std::string> reports;
};

// A data folder for the test (with or without the classification models),
// the test face finder installed, the process-wide lip finder and
// mouth-closed classifier as the case asks; everything restored afterwards.
class Startup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous_data = qgetenv("TORVANE_DATA_DIR");
        qputenv("TORVANE_DATA_DIR", data.path().toUtf8());
        // The lambda reads finder_fails when a finder is created, not when it is installed, so a
        // test can change the flag between two models.
        FaceAnalysisModels::install_face_finder_creator(
            [this](const ZUString& folder) { return std::make_shared<TestFaceFinder>(folder, &log, finder_fails); });
    }
    void TearDown() override
    {
        // The creator refers to the fixture and the installed doubles point to its log, so all of
        // them are taken out of the process-wide slots before the fixture goes.
        FaceAnalysisModels::install_face_finder_creator({});
        set_lip_finder(nullptr);
        set_mouth_classifier(nullptr);
        qputenv("TORVANE_DATA_DIR", previous_data);
    }
    void write_classification_models()
    {
        ReportCapture quiet;
        // Folder "c" is where the start-up looks for the classification models; the test without
        // them expects a report naming that path.
        ASSERT_TRUE(face_models::write_classification_folder(data.filePath("c")));
    }

    QTemporaryDir data;
    QByteArray previous_data;
    StartupLog log;
    bool finder_fails = false;
};

} // namespace

TEST_F(Startup, ModelsInitialiseInOrderAndEachKeepsItsOwnOutcome)
{
    write_classification_models();
    // A loads flag matters only when its installed flag is set. The reports are listed in the
    // order the steps run.
    struct Case {
        const char* name;
        bool lip_installed, lip_loads, mouth_installed, mouth_loads, finder_fails;
        std::vector<std::string> steps;
        std::vector<std::string> reports;
    };
    // Each failure stays local. With the lip folder missing, the lip finder's init() returns
    // false, one report is made, and the mouth classifier is still entered. A failing face finder
    // adds no program error; its text appears in the models' error string instead.
    const Case cases[] = {
        {"all load", true, true, true, true, false, {"face finder", "lip finder", "mouth classifier"}, {}},
        {"nothing installed", false, false, false, false, false, {"face finder"}, {}},
        {"lip folder missing",
         true,
         false,
         true,
         true,
         false,
         {"face finder", "lip finder", "mouth classifier"},
         {"Failed to initialize lip finder @InitFaceFinderThread:73"}},
        {"mouth folder missing",
         true,
         true,
         true,
         false,
         false,
         {"face finder", "lip finder", "mouth classifier"},
         {"Failed to initialize mouth closed classifier @InitFaceFinderThread:88"}},
        {"face finder fails", false, false, true, true, true, {"face finder", "mouth classifier"}, {}},
    };
    for (const Case& c : cases) {
        // The previous case's models were destroyed at the end of the inner block, so no start-up
        // is writing to the log here.
        log.steps.clear();
        finder_fails = c.finder_fails;
        // These local pointers keep the doubles alive after the start-up clears a failed instance,
        // so that asked_folder can still be read below.
        auto lips = std::make_shared<TestLipFinder>(&log, c.lip_loads);
        auto mouth = std::make_shared<TestMouthClassifier>(&log, c.mouth_loads);
        set_lip_finder(c.lip_installed ? lips : nullptr);
        set_mouth_classifier(c.mouth_installed ? mouth : nullptr);
        ProgramErrors errors;
        ReportCapture capture;
        {
            FaceAnalysisModels models(1);
            EXPECT_EQ(models.inq_error_string().to_qstring(), "No FDFaceFinder object created.") << c.name;
            models.start_initialisation();
            // Both objects are expected as soon as the start returns, before the wait; only their
            // loading is left to the start-up.
            ASSERT_TRUE(models.inq_face_finder()) << c.name;
            ASSERT_TRUE(models.inq_face_classifier()) << c.name;
            EXPECT_TRUE(models.wait_until_initialised()) << c.name;
            // Ready means that the start-up ran through all its steps, not that each model loaded:
            // it is expected even when the face finder ends in state 2.
            EXPECT_TRUE(models.is_ready()) << c.name;
            EXPECT_EQ(log.inq_steps(), c.steps) << c.name;
            EXPECT_EQ(errors.inq_reports(), c.reports) << c.name;
            EXPECT_EQ(models.inq_face_finder()->inq_state(), c.finder_fails ? 2 : 0) << c.name;
            EXPECT_EQ(models.inq_error_string().to_qstring(),
                      c.finder_fails ? QString("no face finder models here") : QString())
                << c.name;
            EXPECT_TRUE(models.inq_face_classifier()->is_gender_ready()) << c.name;
            EXPECT_TRUE(models.inq_face_classifier()->is_child_adult_ready()) << c.name;
            // A second wait after the start-up returns at once.
            EXPECT_TRUE(models.wait_until_initialised()) << c.name;
        }
        // A failed instance is cleared; a loaded one stays.
        EXPECT_EQ(inq_lip_finder() != nullptr, c.lip_installed && c.lip_loads) << c.name;
        EXPECT_EQ(inq_mouth_classifier() != nullptr, c.mouth_installed && c.mouth_loads) << c.name;
        // The folder is passed on even when loading then fails, so this is checked for each
        // installed finder. It ends in a slash.
        if (c.lip_installed) {
            EXPECT_EQ(lips->asked_folder, data.path().toStdString() + "/lf/") << c.name;
        }
        if (c.mouth_installed) {
            EXPECT_EQ(mouth->asked_folder, data.path().toStdString() + "/mcc/") << c.name;
        }
    }
}

// Unlike a cancel or a throw, missing models do not keep the start-up from becoming ready; only
// the two classifier flags stay down.
TEST_F(Startup, MissingClassificationModelsAreReportedOnceAndLeaveTheFlagsDown)
{
    ReportCapture capture;
    for (int run = 0; run < 2; ++run) {
        FaceAnalysisModels models(1);
        models.start_initialisation();
        models.wait_until_initialised();
        EXPECT_TRUE(models.is_ready());
        EXPECT_FALSE(models.inq_face_classifier()->is_gender_ready());
        EXPECT_FALSE(models.inq_face_classifier()->is_child_adult_ready());
    }
    const QString folder = data.path() + "/c/";
    // Two start-ups with the same folder must give one message between them. The text searched for
    // includes this test's own temporary folder.
    EXPECT_EQ(capture.inq_messages().filter("no usable face classification models in " + folder).size(), 1);
}

TEST_F(Startup, CancellingStopsBeforeTheNextStepAndEndsTheWait)
{
    struct Case {
        const char* name;
        // The step the cancel comes in ("" cancels before the start).
        std::string during;
        std::vector<std::string> steps;
    };
    // The step that is running when the cancel comes is completed and stays in the list; the next
    // one is not entered. A cancel during the lip finder therefore leaves two steps, without the
    // mouth classifier.
    const Case cases[] = {
        {"before the first step", "", {}},
        {"during the face finder", "face finder", {"face finder"}},
        {"during the lip finder", "lip finder", {"face finder", "lip finder"}},
    };
    for (const Case& c : cases) {
        StartupLog case_log;
        // Replaces the fixture's creator so that the finder writes to this case's log, which
        // starts empty and is declared before the models that use it.
        FaceAnalysisModels::install_face_finder_creator(
            [&case_log](const ZUString& folder) { return std::make_shared<TestFaceFinder>(folder, &case_log, false); });
        set_lip_finder(std::make_shared<TestLipFinder>(&case_log, true));
        set_mouth_classifier(std::make_shared<TestMouthClassifier>(&case_log, true));
        if (!c.during.empty())
            case_log.held.push_back(c.during);
        FaceAnalysisModels models(1);
        if (c.during.empty())
            models.inq_thread().cancel();
        models.start_initialisation();
        if (!c.during.empty()) {
            // The order matters: the step must be running before the cancel, and the cancel must
            // be set before the release. Released first, the start-up could enter the next step
            // before it saw the cancel.
            case_log.wait_for(c.during);
            models.inq_thread().cancel();
            case_log.release(c.during);
        }
        // The wait ends although the models never become ready.
        EXPECT_TRUE(models.wait_until_initialised()) << c.name;
        EXPECT_FALSE(models.is_ready()) << c.name;
        // Waits for the thread itself, so that the step list is final when it is compared.
        EXPECT_TRUE(models.inq_thread().wait(10000)) << c.name;
        EXPECT_EQ(case_log.inq_steps(), c.steps) << c.name;
        if (c.during.empty()) {
            // The finder exists but its init() was not called, so it still has its initial state.
            EXPECT_EQ(models.inq_face_finder()->inq_state(), 1) << c.name;
        }
        EXPECT_FALSE(models.inq_face_classifier()->is_gender_ready()) << c.name;
    }
}

TEST_F(Startup, AStepThatThrowsIsReportedAndEndsTheWait)
{
    ReportCapture capture;
    set_lip_finder(std::make_shared<ThrowingLipFinder>(&log));
    // Installed so that its absence from the steps shows the skip, rather than there being nothing
    // to run.
    set_mouth_classifier(std::make_shared<TestMouthClassifier>(&log, true));
    FaceAnalysisModels models(1);
    models.start_initialisation();
    // The wait ends although the models never become ready; the steps after the throw
    // are skipped.
    EXPECT_TRUE(models.wait_until_initialised());
    EXPECT_FALSE(models.is_ready());
    EXPECT_TRUE(models.inq_thread().wait(10000));
    EXPECT_EQ(log.inq_steps(), (std::vector<std::string>{"face finder", "lip finder"}));
    EXPECT_EQ(capture.inq_messages()
                  .filter("InitFaceFinderThread -- the face analysis models could not be started: lip models damaged")
                  .size(),
              1);
}

TEST_F(Startup, DestroyingTheModelsMidwayLetsTheStepFinishAndSkipsTheRest)
{
    auto lips = std::make_shared<TestLipFinder>(&log, true);
    set_lip_finder(lips);
    set_mouth_classifier(std::make_shared<TestMouthClassifier>(&log, true));
    log.held.push_back("lip finder");
    auto models = std::make_unique<FaceAnalysisModels>(1);
    models->start_initialisation();
    log.wait_for("lip finder");
    // Taken before the reset, because the unique pointer is already null while the destructor
    // runs. The thread object stays valid while the helper polls it, since the destructor cannot
    // finish until the lip finder is released.
    InitFaceFinderThread* thread = &models->inq_thread();
    // The destructor cancels, then waits for the lip finder, which this
    // helper releases once it sees the cancel.
    std::thread releaser([&] {
        while (!thread->is_cancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The helper's last action; it must not touch the thread object after this, as the
        // destructor is then free to finish.
        log.release("lip finder");
    });
    // Blocks until the lip finder returns, so the helper must already be running or this would
    // never end.
    models.reset();
    releaser.join();
    EXPECT_EQ(log.inq_steps(), (std::vector<std::string> {"face finder", "lip finder"}));
    // The lip finder finished loading and stays installed.
    EXPECT_EQ(inq_lip_finder(), lips);
}

namespace {

// Releases a held step after a number of progress reports, and keeps them.
class ReleasingListener : public ZProgressTracker::IProgressListener
{
public:
    ReleasingListener(StartupLog* log_in, std::string step_in, int after_in)
        : log(log_in), step(std::move(step_in)), after(after_in)
    {
    }
    void on_progress(double value) override
    {
        values.push_back(value);
        // Equality makes the release happen once, at the report numbered after. With after at 0 it
        // never happens, because the list already holds one value when it is tested.
        if (static_cast<int>(values.size()) == after)
            log->release(step);
    }
    void on_completed(double value) override { completed.push_back(value); }

    StartupLog* log;
    std::string step;
    int after;
    std::vector<double> values;
    std::vector<double> completed;
};

} // namespace

TEST_F(Startup, WaitingReportsRisingProgressUntilReadyAndNoneAfterwards)
{
    log.held.push_back("face finder");
    FaceAnalysisModels models(1);
    models.start_initialisation();
    log.wait_for("face finder");
    // The tracker's first report (0) comes with it; the wait's reports follow, and
    // the held face finder is let go after the fourth.
    ReleasingListener listener(&log, "face finder", 5);
    {
        // The wait is given no tracker; its reports reach the listener through this enclosing
        // range.
        ZProgressTracker outer(1.0, &listener);
        EXPECT_TRUE(models.wait_until_initialised());
    }
    EXPECT_TRUE(models.is_ready());
    // One report from the tracker and four from the wait are needed before the face finder is let
    // go; more may arrive before the start-up is ready.
    ASSERT_GE(listener.values.size(), 5u);
    // Starts at the second value, as each is compared with the one before. Progress must rise
    // strictly and stay below 1.
    for (std::size_t k = 1; k < listener.values.size(); ++k) {
        EXPECT_GT(listener.values[k], listener.values[k - 1]) << k;
        EXPECT_LT(listener.values[k], 1.0) << k;
    }

    // After the start-up: at once, without a progress range.
    ReleasingListener after(&log, "", 0);
    ZProgressTracker outer(1.0, &after);
    // Counted after the tracker is built, so that its own first report is not taken for one from
    // the wait.
    const std::size_t reports = after.values.size();
    EXPECT_TRUE(models.wait_until_initialised());
    EXPECT_EQ(after.values.size(), reports);
    EXPECT_TRUE(after.completed.empty());
}

TEST_F(Startup, TheProcessWideLipFinderAndMouthClassifierWithoutTheirFoldersAreReportedOnceAndCleared)
{
    create_lip_finder_instance();
    create_mouth_closed_classifier_instance();
    // The casts show that the real classes were created, not the doubles. Holding the old lip
    // finder also keeps its address in use, so the later comparison cannot match a new object
    // placed at the same address.
    const auto lips = std::dynamic_pointer_cast<VLipFinder>(inq_lip_finder());
    const auto mouth = std::dynamic_pointer_cast<MouthClosedClassifier>(inq_mouth_classifier());
    ASSERT_TRUE(lips);
    ASSERT_TRUE(mouth);
    // A second creation replaces the instance.
    create_lip_finder_instance();
    EXPECT_NE(inq_lip_finder(), lips);

    ProgramErrors errors;
    ReportCapture capture;
    // The first run reports and clears both instances; the second finds neither installed and adds
    // no report.
    for (int run = 0; run < 2; ++run) {
        FaceAnalysisModels models(1);
        models.start_initialisation();
        models.wait_until_initialised();
        EXPECT_TRUE(models.is_ready());
    }
    // The data folder has neither "lf" nor "mcc": each is said once, the
    // instance cleared, and the next start-up skips both.
    EXPECT_EQ(errors.inq_reports(),
              (std::vector<std::string> {"Failed to initialize lip finder @InitFaceFinderThread:73",
                                         "Failed to initialize mouth closed classifier @InitFaceFinderThread:88"}));
    EXPECT_FALSE(inq_lip_finder());
    EXPECT_FALSE(inq_mouth_classifier());
}
