/*
 * Exercises the analytics client and its front, the clean-up report, the update checker, the
 * tutorial and video managers and the remote configuration manager without needing a server. Most
 * checks follow one path: a call queues hits in the process-wide analytics client, and the test
 * takes a copy of that queue and compares it hit by hit. Both the client and the stored settings
 * outlive a single test, so the fixture resets them around each one. The order of hits matters,
 * since the checks go by index.
 */
#include "AuthoringTools/Torvane/Network/GAnalytics.h"
#include "AuthoringTools/Torvane/Network/JRXConfiguration.h"
#include "AuthoringTools/Torvane/Network/JRXManager.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloadManager.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/Network/UpdateChecker.h"
#include "AuthoringTools/Torvane/Shell/TemporaryFileCleanup.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSettings>

#include <cmath>
#include <iterator>
#include <thread>

using OrvixVisionLib::VString;

namespace {

class NetworkServicesTest : public ::testing::Test
{
protected:
    NetworkServicesTest()
    {
        // Addresses are read from persistent settings, so one left by an interrupted run would
        // otherwise still be in force here.
        QSettings().remove(TorvaneWebAddresses::group_name());
        // Opted in, so that hits are kept; no address, so that none leaves.
        QSettings().setValue(QStringLiteral("AnalyticsEnabled"), true);
        // The client is a singleton: hits queued by an earlier test in the same process would
        // shift every index checked later.
        GAnalytics::instance()->clear_queue();
    }
    ~NetworkServicesTest() override
    {
        QSettings().remove(TorvaneWebAddresses::group_name());
        QSettings().remove(QStringLiteral("AnalyticsEnabled"));
    }
    // Stores an address below the group that the constructor and destructor remove as a whole, so
    // a test that calls this needs no clean-up of its own.
    static void set_address(const char* service, const QString& address)
    {
        QSettings settings;
        settings.beginGroup(TorvaneWebAddresses::group_name());
        settings.setValue(QLatin1String(service), address);
    }

    // As a member it is built before the constructor's body runs and destroyed after the
    // destructor's body, so the settings calls in both happen during its lifetime.
    TestApplicationMember app;
};

// Gives constant answers, so the request fields can be compared literally. The closing false of
// the client info is what comes out as "0" in the field "full".
class FixedConfiguration : public JRXConfiguration
{
public:
    QString inq_application_handle() override { return QStringLiteral("torvane"); }
    JRXClientInfo inq_client_info() override { return {QStringLiteral("TV-A-en"), QStringLiteral("en"), QStringLiteral("3.5"), false}; }
};

} // namespace

TEST_F(NetworkServicesTest, AnalyticsFrontQueuesWhatItReports)
{
    TorvaneAnalytics analytics;
    // The first front configures the client, which queues its custom dimensions.
    GAnalytics::instance()->clear_queue();
    analytics.rendering_method_used(QStringLiteral("cpu"));
    // The duration is scaled by 1000 and queued as a whole number: 1.25 becomes 1250.
    analytics.send_load_timing(VString("InitMode_EDIT_SHAPE"), 1.25);
    // A duration that is not a number still yields a hit, with value 0, so it counts among the six
    // expected below.
    analytics.send_load_timing(VString("Broken"), std::nan(""));
    // The queued screen name gets the prefix "Mode_", while the front remembers the bare mode
    // name.
    analytics.mode_entered(VString("EDIT_SHAPE"));
    analytics.start_session();
    GAnalytics::instance()->endSession();

    const std::vector<GAnalytics::Hit> queue = GAnalytics::instance()->inq_queue();
    // Has to be an ASSERT: the indexing below would read past the end of a shorter queue.
    ASSERT_EQ(queue.size(), 6u);
    EXPECT_EQ(queue[0].kind, GAnalytics::HitKind::event);
    EXPECT_EQ(queue[0].category, QStringLiteral("Settings"));
    EXPECT_EQ(queue[0].action, QStringLiteral("RenderingMethod"));
    EXPECT_EQ(queue[0].label, QStringLiteral("cpu"));
    EXPECT_FALSE(queue[0].value.isValid());
    EXPECT_EQ(queue[1].kind, GAnalytics::HitKind::timing);
    EXPECT_EQ(queue[1].category, QStringLiteral("LoadTimings"));
    EXPECT_EQ(queue[1].action, QStringLiteral("InitMode_EDIT_SHAPE"));
    EXPECT_EQ(queue[1].value.toLongLong(), 1250);
    EXPECT_EQ(queue[2].value.toLongLong(), 0);
    EXPECT_EQ(queue[3].kind, GAnalytics::HitKind::screen_view);
    EXPECT_EQ(queue[3].action, QStringLiteral("Mode_EDIT_SHAPE"));
    EXPECT_EQ(analytics.inq_current_mode().to_qstring(), QStringLiteral("EDIT_SHAPE"));
    EXPECT_EQ(queue[4].kind, GAnalytics::HitKind::session_start);
    EXPECT_EQ(queue[5].kind, GAnalytics::HitKind::session_end);
    // Each hit carries its local time in the client's own format.
    for (const GAnalytics::Hit& hit : queue) {
        // Note the doubled colon between minutes and seconds. Parsing with exactly this pattern
        // fails, and gives an invalid date, if the client's format drifts.
        const QDateTime stamp = QDateTime::fromString(hit.stamp, QStringLiteral("yyyy,MM,dd-hh:mm::ss:zzz"));
        ASSERT_TRUE(stamp.isValid()) << hit.stamp.toStdString();
        EXPECT_LE(std::llabs(stamp.secsTo(QDateTime::currentDateTime())), 60);
    }
}

// The video panel's reports, as QML calls them: "Videos" with the tutorial's id, the share
// played before a skip as a whole percentage.
TEST_F(NetworkServicesTest, VideoEventsCarryTheTutorialAndThePercentagePlayed)
{
    TorvaneAnalytics analytics;
    // Needed when this test runs alone: its front is then the first one, and the custom dimensions
    // it queues would come before the video events.
    GAnalytics::instance()->clear_queue();
    QVariant none;
    // Invoking by name fails if the method is not known to Qt's meta-object system with these
    // argument types, so this also checks that QML can reach it. Caller and object share a thread,
    // so the hit is queued on return.
    ASSERT_TRUE(QMetaObject::invokeMethod(&analytics, "video_started", Q_ARG(QString, QStringLiteral("overview"))));
    ASSERT_TRUE(QMetaObject::invokeMethod(&analytics, "video_ended", Q_ARG(QString, QStringLiteral("overview"))));
    // The percentage is cut, not rounded (0.999 gives 99), and kept within 0 to 100 (1.7 gives
    // 100, -0.2 gives 0). For a fraction that is not a number, the invalid QVariant stands for an
    // event sent without a value.
    const struct
    {
        double fraction;
        QVariant percent;
    } skips[] = {{0.5, 50}, {0.999, 99}, {1.0, 100}, {0.0, 0}, {1.7, 100}, {-0.2, 0}, {std::nan(""), none}};
    for (const auto& skip : skips)
        ASSERT_TRUE(QMetaObject::invokeMethod(&analytics, "video_skipped", Q_ARG(QString, QStringLiteral("lite-mode")),
                                              Q_ARG(double, skip.fraction)));

    const std::vector<GAnalytics::Hit> queue = GAnalytics::instance()->inq_queue();
    ASSERT_EQ(queue.size(), 2u + std::size(skips));
    for (const GAnalytics::Hit& hit : queue) {
        EXPECT_EQ(hit.kind, GAnalytics::HitKind::event);
        EXPECT_EQ(hit.category, QStringLiteral("Videos"));
        EXPECT_TRUE(hit.custom_values.isEmpty());
    }
    EXPECT_EQ(queue[0].action, QStringLiteral("Start"));
    EXPECT_EQ(queue[0].label, QStringLiteral("overview"));
    EXPECT_FALSE(queue[0].value.isValid());
    EXPECT_EQ(queue[1].action, QStringLiteral("End"));
    EXPECT_EQ(queue[1].label, QStringLiteral("overview"));
    EXPECT_FALSE(queue[1].value.isValid());
    for (std::size_t i = 0; i < std::size(skips); ++i) {
        const GAnalytics::Hit& hit = queue[2 + i];
        EXPECT_EQ(hit.action, QStringLiteral("Skip"));
        EXPECT_EQ(hit.label, QStringLiteral("lite-mode"));
        EXPECT_EQ(hit.value.isValid(), skips[i].percent.isValid()) << skips[i].fraction;
        if (skips[i].percent.isValid()) {
            // QVariant converts freely, so toInt alone would also accept a stored double; the type
            // check rules that out.
            EXPECT_EQ(hit.value.type(), QVariant::Int) << skips[i].fraction;
            EXPECT_EQ(hit.value.toInt(), skips[i].percent.toInt()) << skips[i].fraction;
        }
    }
    // Nothing leaves the computer: no address is set.
    EXPECT_FALSE(GAnalytics::instance()->inq_sending_allowed());
}

TEST_F(NetworkServicesTest, AnalyticsQueueIsBoundedAndSafeAcrossThreads)
{
    std::vector<std::thread> threads;
    // Four threads send 400 hits each, 1600 in all, which is enough to overflow the queue. The
    // action names the thread and the value is its running number, so each survivor can be traced
    // to its place.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 400; ++i)
                GAnalytics::instance()->sendEvent(QStringLiteral("T"), QString::number(t), QString(), i);
        });
    // Only after all threads are joined is the queue final; destroying a thread that is still
    // joinable would also end the program.
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<GAnalytics::Hit> queue = GAnalytics::instance()->inq_queue();
    EXPECT_EQ(int(queue.size()), GAnalytics::queue_limit);
    // The oldest are dropped: what is kept of each thread is the end of its own run, in
    // its order (a thread that finished early may have nothing left).
    int total = 0;
    for (int t = 0; t < 4; ++t) {
        std::vector<int> kept;
        for (const GAnalytics::Hit& hit : queue)
            if (hit.action == QString::number(t))
                kept.push_back(hit.value.toInt());
        // If 100 hits of a thread are left, they must be 300 to 399: the first is 400 - 100 + 0 =
        // 300. A gap or a swapped pair breaks the run.
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i], 400 - int(kept.size()) + int(i)) << t;
        total += int(kept.size());
    }
    // Together the four threads account for the whole queue, so no hit was lost from the count or
    // mangled into another action.
    EXPECT_EQ(total, GAnalytics::queue_limit);
}

// Nothing may leave without both the user's opt-in and a configured address.
TEST_F(NetworkServicesTest, SendingNeedsOptInAndAnAddress)
{
    // An address made only of blanks counts as none. The last row is the only one with both
    // conditions met.
    const struct {
        const char* enabled;  // nullptr: not set
        const char* address;
        bool allowed;
    } cases[] = {
        {nullptr, nullptr, false},
        {"true", nullptr, false},
        {"true", "   ", false},
        {"false", "http://127.0.0.1:1/collect", false},
        {nullptr, "http://127.0.0.1:1/collect", false},
        {"true", "http://127.0.0.1:1/collect", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.enabled ? c.enabled : "-") + " " + (c.address ? c.address : "-"));
        // The fixture has already opted in and the previous row may have set an address, so both
        // go first; otherwise the "not set" rows would inherit them.
        QSettings().remove(TorvaneWebAddresses::group_name());
        QSettings().remove(QStringLiteral("AnalyticsEnabled"));
        if (c.enabled)
            QSettings().setValue(QStringLiteral("AnalyticsEnabled"), QString::fromLatin1(c.enabled));
        if (c.address)
            set_address(TorvaneWebAddresses::analytics, QString::fromLatin1(c.address));
        EXPECT_EQ(GAnalytics::instance()->inq_sending_allowed(), c.allowed);
    }
}

TEST_F(NetworkServicesTest, CleanupReportsSixEventsEvenWithNothingFound)
{
    QTemporaryDir temp;
    {
        // Points the temporary directory at a fresh, empty one, so the zeros expected below do not
        // depend on what the machine has lying around.
        const UtilityTestSupport::ScopedEnv tmpdir("TMPDIR", temp.path().toUtf8());
        // A timestamp from an earlier run could make the first call return nothing, just as the
        // second one does here.
        QSettings().remove(QStringLiteral("CleanupTimestamp"));
        ASSERT_TRUE(cleanup_temp_files(QStringLiteral("QZB-"), true).has_value());
        // Within the week: nothing, and nothing sent.
        ASSERT_FALSE(cleanup_temp_files(QStringLiteral("QZB-"), true).has_value());
    }

    const std::vector<GAnalytics::Hit> queue = GAnalytics::instance()->inq_queue();
    const char* labels[] = {"Count", "TotalSize", "AverageSize", "MaxSize", "ProblemCount", "SkipCount"};
    // Six hits after two calls also show that the second call reported nothing. With no files
    // found, the average size must come out as 0 too.
    ASSERT_EQ(queue.size(), std::size(labels));
    for (std::size_t i = 0; i < queue.size(); ++i) {
        EXPECT_EQ(queue[i].category, QStringLiteral("Cleanup"));
        EXPECT_EQ(queue[i].action, QStringLiteral("TempFiles"));
        EXPECT_EQ(queue[i].label, QLatin1String(labels[i]));
        EXPECT_EQ(queue[i].value.toLongLong(), 0);
    }
}

TEST_F(NetworkServicesTest, ServicesWithoutAddressesDoNothing)
{
    EXPECT_EQ(UpdateChecker::instance(), UpdateChecker::instance());
    EXPECT_EQ(UpdateChecker::instance()->inq_update_version(), QStringLiteral("no updates"));
    EXPECT_TRUE(UpdateChecker::instance()->inq_url().isEmpty());

    TorvaneTutorialManager* tutorials = create_tutorial_manager();
    EXPECT_EQ(tutorials->parent(), QCoreApplication::instance());
    // An id no tutorial has gives the empty placeholder, never null.
    ASSERT_NE(tutorials->inq_tutorial(QStringLiteral("markup1")), nullptr);
    EXPECT_TRUE(tutorials->inq_tutorial(QStringLiteral("markup1"))->inq_tutorial_id().isEmpty());
    EXPECT_FALSE(tutorials->is_tutorial_session(QStringLiteral("markup1"), QStringLiteral("/tmp/session.kzb")));

    TorvaneVideoDownloadManager videos(tutorials);
    EXPECT_EQ(videos.inq_tutorial_manager(), tutorials);
    videos.start_downloads();
    EXPECT_FALSE(videos.inq_all_videos_present());
    set_address(TorvaneWebAddresses::videos, QStringLiteral("http://127.0.0.1:1/videos/"));
    videos.start_downloads();
    // The test runs no event loop after the call, so the answer is already expected when
    // start_downloads returns.
    EXPECT_TRUE(videos.inq_all_videos_present());
    delete tutorials;
}

TEST_F(NetworkServicesTest, RemoteConfigurationManagerKeepsItsClient)
{
    // The manager hands back the very pointers it was given, so both configurations must outlive
    // its use of them; the release further down comes before they go out of scope.
    FixedConfiguration first;
    FixedConfiguration second;
    JRXManager::create_instance(&first);
    // Held weakly, so that the test itself does not keep the first manager alive and its
    // replacement can be seen to destroy it.
    std::weak_ptr<JRXManager> earlier = JRXManager::instance();
    ASSERT_NE(earlier.lock(), nullptr);
    EXPECT_EQ(earlier.lock()->inq_configuration(), &first);

    JRXManager::create_instance(&second);
    EXPECT_TRUE(earlier.expired());
    EXPECT_EQ(JRXManager::instance()->inq_configuration(), &second);
    EXPECT_FALSE(JRXManager::instance()->inq_quitting());
    // The application says it is about to quit (the signal is private: emitted by name).
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_TRUE(JRXManager::instance()->inq_quitting());
    JRXManager::release_instance();
    EXPECT_EQ(JRXManager::instance(), nullptr);

    const JRXClientInfo info = second.inq_client_info();
    const QList<QPair<QString, QString>> fields = info.inq_request_fields();
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0], qMakePair(QStringLiteral("productCodePrefix"), QStringLiteral("TV-A-en")));
    EXPECT_EQ(fields[1], qMakePair(QStringLiteral("languageCode"), QStringLiteral("en")));
    EXPECT_EQ(fields[2], qMakePair(QStringLiteral("productVersion"), QStringLiteral("3.5")));
    EXPECT_EQ(fields[3], qMakePair(QStringLiteral("full"), QStringLiteral("0")));
}
