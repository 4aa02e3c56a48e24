#include "AuthoringTools/Torvane/Network/UpdateChecker.h"
#include "AuthoringTools/Torvane/tests/LocalHttpServer.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>

#include <iterator>
#include <memory>
#include <optional>

namespace {

const QString time_key = QStringLiteral("LastUpdateCheckTime");
const QString result_key = QStringLiteral("LastUpdateResult");
const QString product_code = QStringLiteral("TV-L-en-3.5.1");
// The injected "now" of every checker here.
const QDateTime fixed_now(QDate(2026, 3, 14), QTime(9, 26, 53));

class UpdateCheckerTest : public ::testing::Test
{
protected:
    UpdateCheckerTest()
    {
        QSettings settings;
        for (const QString& key : {time_key, result_key}) {
            saved.emplace_back(key, settings.contains(key) ? std::optional<QVariant>(settings.value(key)) : std::nullopt);
            settings.remove(key);
        }
        server.answer = [this](const LocalHttpServer::Request&) { return answer; };
    }
    ~UpdateCheckerTest() override
    {
        QSettings settings;
        for (const auto& [key, value] : saved) {
            if (value)
                settings.setValue(key, *value);
            else
                settings.remove(key);
        }
    }
    std::unique_ptr<UpdateChecker> make_checker(const QString& address)
    {
        auto checker = std::make_unique<UpdateChecker>(nullptr, address, QStringLiteral("/updates/check/"),
                                                       QStringLiteral("Torvane"), QStringLiteral("Torvane"),
                                                       QStringLiteral("3.5.1"), product_code);
        checker->set_clock([] { return fixed_now; });
        return checker;
    }
    static void store(const QString& time, const QString& result)
    {
        QSettings settings;
        settings.setValue(time_key, time);
        settings.setValue(result_key, result);
    }

    TestApplicationMember app;
    LocalHttpServer server;
    QByteArray answer;
    std::vector<std::pair<QString, std::optional<QVariant>>> saved;
};

} // namespace

// A first run posts once the event loop runs, after its 200 ms pause: one multipart field
// "p" with the product code, written out here byte by byte.
TEST_F(UpdateCheckerTest, FirstRunPostsTheProductCodeAfterAPause)
{
    answer = "TV-L-en-3.5.1\r\n3.6\r\n";
    QElapsedTimer since_start;
    since_start.start();
    auto checker = make_checker(server.base_url());
    QSignalSpy completed(checker.get(), &UpdateChecker::update_check_complete);
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_GE(since_start.elapsed(), 190);
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return completed.size() == 1; }));

    const LocalHttpServer::Request& request = server.inq_requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/updates/check/");
    const QByteArray boundary = "------------------------------z82gs3db298298bznzu8w2h89f2398f434b34g";
    EXPECT_EQ(request.header("content-type"), "multipart/form-data; boundary=" + boundary);
    EXPECT_EQ(request.header("user-agent"), "Torvane 3.5.1");
    EXPECT_EQ(request.body, "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"p\"\r\n" + "\r\n" +
                                "TV-L-en-3.5.1\r\n" + "--" + boundary + "--\r\n");
    std::vector<FormPart> parts;
    ASSERT_TRUE(split_form(request.header("content-type"), request.body, parts));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].body, "TV-L-en-3.5.1");

    EXPECT_EQ(completed[0][0].toBool(), true);
    EXPECT_EQ(completed[0][1].toString(), QStringLiteral("3.6"));
    EXPECT_EQ(checker->inq_update_version(), QStringLiteral("3.6"));
    QSettings settings;
    EXPECT_EQ(settings.value(time_key).toString(), QStringLiteral("20260314 09:26:53"));
    EXPECT_EQ(settings.value(result_key).toString(), QStringLiteral("3.6"));
    // Asked once a run.
    ASSERT_TRUE(server.round_trip_sentinel());
    EXPECT_EQ(server.inq_requests().size(), 1u);
}

// What the service answers: only the echoed product code and a version or "no updates"
// change anything; every other answer leaves the flag, the signal and the settings alone.
TEST_F(UpdateCheckerTest, AnswersAreCheckedBeforeAnythingChanges)
{
    const QByteArray too_long = "TV-L-en-3.5.1\n3.6\n" + QByteArray(5000, ' ');
    const struct
    {
        QByteArray answer;
        bool accepted;
        bool is_new;
        const char* announced;
        const char* saved_result;
    } cases[] = {
        {"TV-L-en-3.5.1\n3.6\n", true, true, "3.6", "3.6"},
        {"  TV-L-en-3.5.1  \r\n  3.10.2 \r\nignored\n", true, true, "3.10.2", "3.10.2"},
        {"TV-L-en-3.5.1\nno updates\n", true, false, "no updates", ""},
        // A version no newer than the running 3.5.1 is no update, for this run and the next.
        {"TV-L-en-3.5.1\n3.4\n", true, false, "no updates", ""},
        {"TV-L-en-3.5.1\n1.0\n", true, false, "no updates", ""},
        {"TV-L-en-3.5.1\n3.5.1\n", true, false, "no updates", ""},
        {"TV-L-en-3.5.1\n3.5\n", true, false, "no updates", ""},
        {"TV-L-en-3.5.1\n3.5.2\n", true, true, "3.5.2", "3.5.2"},
        {"TV-L-en-3.5.0\n3.6\n", false, false, "", nullptr},
        {"Torvane\n3.6\n", false, false, "", nullptr},
        {"\nTV-L-en-3.5.1\n3.6\n", false, false, "", nullptr},
        {"TV-L-en-3.5.1\n\n3.6\n", false, false, "", nullptr},
        {"TV-L-en-3.5.1", false, false, "", nullptr},
        {"TV-L-en-3.5.1\n<html>3.6</html>\n", false, false, "", nullptr},
        {"TV-L-en-3.5.1\n3..6\n", false, false, "", nullptr},
        {"", false, false, "", nullptr},
        {too_long, false, false, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.left(60).toStdString());
        store(QStringLiteral("20200101 00:00:00"), QStringLiteral("stale"));
        answer = c.answer;
        const std::size_t before = server.inq_requests().size();
        auto checker = make_checker(server.base_url());
        QSignalSpy completed(checker.get(), &UpdateChecker::update_check_complete);
        ASSERT_TRUE(server.wait_for_requests(before + 1));
        // The reply is in once the client has closed its side as well.
        ASSERT_TRUE(LocalHttpServer::wait_until(
            [&] { return completed.size() == 1 || checker->findChildren<QNetworkReply*>().isEmpty(); }));
        ASSERT_TRUE(server.round_trip_sentinel());
        QSettings settings;
        if (c.accepted) {
            ASSERT_EQ(completed.size(), 1);
            EXPECT_EQ(completed[0][0].toBool(), c.is_new);
            EXPECT_EQ(completed[0][1].toString(), QLatin1String(c.announced));
            EXPECT_EQ(checker->is_update_available(), c.is_new);
            EXPECT_EQ(settings.value(time_key).toString(), QStringLiteral("20260314 09:26:53"));
            EXPECT_EQ(settings.value(result_key).toString(), QLatin1String(c.saved_result));
        } else {
            EXPECT_EQ(completed.size(), 0);
            EXPECT_FALSE(checker->is_update_available());
            EXPECT_EQ(checker->inq_update_version(), QStringLiteral("no updates"));
            EXPECT_EQ(settings.value(time_key).toString(), QStringLiteral("20200101 00:00:00"));
            EXPECT_EQ(settings.value(result_key).toString(), QStringLiteral("stale"));
        }
    }
}

// A last check dated after now (a wrong clock, a settings file edited by hand) or stored as
// something that is no time counts as none: the start asks, and stores the real time.
TEST_F(UpdateCheckerTest, LastCheckInTheFutureOrNoTimeDoesNotHoldChecksBack)
{
    answer = "TV-L-en-3.5.1\r\n3.6\r\n";
    for (const QVariant& stored : {QVariant(QStringLiteral("20991231 00:00:00")),
                                   QVariant(QStringLiteral("20260314 09:26:54")),
                                   QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")})}) {
        SCOPED_TRACE(stored.toString().toStdString());
        QSettings().setValue(time_key, stored);
        QSettings().remove(result_key);
        const std::size_t before = server.inq_requests().size();
        auto checker = make_checker(server.base_url());
        QSignalSpy completed(checker.get(), &UpdateChecker::update_check_complete);
        ASSERT_TRUE(server.wait_for_requests(before + 1));
        ASSERT_TRUE(LocalHttpServer::wait_until([&] { return completed.size() == 1; }));
        EXPECT_EQ(QSettings().value(time_key).toString(), QStringLiteral("20260314 09:26:53"));
    }
}

// An answer without end is cut off as it arrives, and a service that never answers is given
// up after the timeout; neither announces or stores anything.
TEST_F(UpdateCheckerTest, EndlessOrSilentServiceIsGivenUp)
{
    for (const UnansweredCase& c : unanswered_cases) {
        SCOPED_TRACE(c.what);
        ScopedNetworkTimeout timeout(c.timeout_ms);
        server.behaviour = [&](const LocalHttpServer::Request&) { return c.behaviour; };
        store(QStringLiteral("20200101 00:00:00"), QStringLiteral("stale"));
        const int held_before = server.inq_held_count();
        auto checker = make_checker(server.base_url());
        QSignalSpy completed(checker.get(), &UpdateChecker::update_check_complete);
        // The check's request was made and has ended (cut off, or given up whether or not
        // the server had read it).
        ASSERT_TRUE(LocalHttpServer::wait_until([&] {
            return checker->findChild<QNetworkAccessManager*>() != nullptr &&
                   checker->findChildren<QNetworkReply*>().isEmpty();
        }));
        EXPECT_EQ(completed.size(), 0);
        EXPECT_FALSE(checker->is_update_available());
        QSettings settings;
        EXPECT_EQ(settings.value(time_key).toString(), QStringLiteral("20200101 00:00:00"));
        EXPECT_EQ(settings.value(result_key).toString(), QStringLiteral("stale"));
        // With the client gone no connection of it is left held open. (Qt may keep a cut
        // connection open a while after the reply ended on a busy machine.)
        checker.reset();
        ASSERT_TRUE(LocalHttpServer::wait_until([&] { return server.inq_held_count() == held_before; }));
    }
}

// A saved offer is weighed against the running version at the next start, and a newer one
// is announced without asking again the same day.
TEST_F(UpdateCheckerTest, SavedOfferIsAnnouncedAtTheNextStart)
{
    const struct
    {
        const char* saved;
        bool available;
        const char* version;
    } cases[] = {
        {"3.6", true, "3.6"},   {"3.5.2", true, "3.5.2"}, {"3.5.1", false, "no updates"},
        {"3.5", false, "no updates"}, {"3.4", false, "no updates"}, {"", false, "no updates"},
        {"no updates", false, "no updates"}, {"99x", false, "no updates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        // Checked this morning: no request today.
        store(QStringLiteral("20260314 07:00:00"), QString::fromLatin1(c.saved));
        auto checker = make_checker(server.base_url());
        EXPECT_EQ(checker->is_update_available(), c.available);
        EXPECT_EQ(checker->inq_update_version(), QLatin1String(c.version));
        QSignalSpy completed(checker.get(), &UpdateChecker::update_check_complete);
        checker->check_for_updates();
        ASSERT_EQ(completed.size(), c.available ? 1 : 0);
        if (c.available) {
            EXPECT_TRUE(completed[0][0].toBool());
            EXPECT_EQ(completed[0][1].toString(), QLatin1String(c.version));
        }
    }
    ASSERT_TRUE(server.round_trip_sentinel());
    EXPECT_TRUE(server.inq_requests().empty());
}

// Without a usable address the checker is off: no request, no saved offer.
TEST_F(UpdateCheckerTest, WithoutAnAddressNothingIsAsked)
{
    store(QStringLiteral("20200101 00:00:00"), QStringLiteral("9.0"));
    for (const QString& address : {QString(), QStringLiteral("   "), QStringLiteral("ftp://127.0.0.1/"),
                                  QStringLiteral("file:///tmp/x"), QStringLiteral("127.0.0.1")}) {
        SCOPED_TRACE(address.toStdString());
        auto checker = make_checker(address);
        EXPECT_TRUE(checker->inq_url().isEmpty());
        EXPECT_EQ(checker->inq_update_version(), QStringLiteral("no updates"));
        QSignalSpy completed(checker.get(), &UpdateChecker::update_check_complete);
        checker->check_for_updates();
        checker->begin_http_request();
        EXPECT_EQ(completed.size(), 0);
        EXPECT_TRUE(checker->findChildren<QNetworkAccessManager*>().isEmpty());
    }
    EXPECT_EQ(QSettings().value(time_key).toString(), QStringLiteral("20200101 00:00:00"));
}

TEST(UpdateCheckerVersions, CompareVersions)
{
    const struct
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"3.10", "3.9", 1},      {"3.9", "3.10", -1},    {"3.5", "3.5.1", 0},     {"3.5.1", "3.5", 0},
        {"3.5.1", "3.5.1", 0},   {"3.6", "3.5.1", 1},    {"3.5.2", "3.5.1", 1},   {"4", "3.99.99", 1},
        {"no updates", "3.5.1", -1}, {"", "3.5.1", -1},  {"3.5.1", "", 1},        {"", "", 0},
        {"03.5", "3.5", 0},      {"3.5.1.0", "3.5.1", 0}, {"2.x", "2.1", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateChecker::compare_versions(QLatin1String(c.a), QLatin1String(c.b)), c.expected)
            << c.a << " " << c.b;
}

// Days are midnights passed: a check late yesterday allows one just after midnight.
TEST(UpdateCheckerVersions, ChecksAreDueByMidnightsPassed)
{
    const auto at = [](int day, int h, int m, int s) { return QDateTime(QDate(2026, 3, day), QTime(h, m, s)); };
    const struct
    {
        QDateTime last;
        QDateTime now;
        int days;
        bool due;
    } cases[] = {
        {QDateTime(), at(14, 9, 0, 0), 1, true},
        {at(13, 23, 59, 59), at(14, 0, 0, 1), 1, true},
        {at(14, 0, 0, 0), at(14, 23, 59, 59), 1, false},
        {at(14, 9, 0, 0), at(14, 9, 0, 0), 1, false},
        {at(13, 0, 0, 0), at(14, 23, 0, 0), 1, true},
        {at(8, 12, 0, 0), at(14, 12, 0, 0), 7, false},
        {at(7, 23, 0, 0), at(14, 0, 30, 0), 7, true},
        // A check dated after now (a clock that was wrong, a settings file edited by hand)
        // counts as none: it must not hold checks back until that date.
        {at(20, 9, 0, 0), at(14, 9, 0, 0), 1, true},
        {at(14, 9, 0, 1), at(14, 9, 0, 0), 7, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateChecker::is_check_due(c.last, c.now, c.days), c.due)
            << c.last.toString().toStdString() << " -> " << c.now.toString().toStdString();
}
