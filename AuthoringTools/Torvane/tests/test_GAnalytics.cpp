/*
 * Checks the usage statistics client by letting it post to a web server inside the test and
 * reading back the form bodies that arrive. A hit goes from a send call into the client's queue,
 * leaves on a later tick as a post, and comes back through the server's request list, where it is
 * split into pairs and compared in order. Consent, address and client id pass through QSettings,
 * which tests and client share, so a test writes them before the step that has to see them. Clock,
 * language and tick interval are set by the fixture, which makes the expected bodies exact. The
 * last two tests use the program-wide client instead.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneSliderModel.h"
#include "AuthoringTools/Torvane/Network/GAnalytics.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/Shell/TorvaneResources.h"
#include "AuthoringTools/Torvane/tests/LocalHttpServer.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRegularExpression>
#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QSettings>
#include <QUuid>

#include <memory>
#include <optional>

using OrvixVisionLib::VString;

namespace {

using Items = std::vector<std::pair<QString, QString>>;

// Tests change this while a client is alive and expect it to follow: a later send call and later
// ticks go by the new value, not by the one found at construction.
const QString consent_key = QStringLiteral("AnalyticsEnabled");
const QString client_id_key = QStringLiteral("GAnalytics-cid");
// QSettings takes the slash as the border between group and key, so the full path can be used
// without opening the group first.
const QString address_key =
    TorvaneWebAddresses::group_name() + QLatin1Char('/') + QLatin1String(TorvaneWebAddresses::analytics);

// A form body read as a form server reads it: pairs split at "&" and the first "=", "+"
// as a blank, then percent-decoded UTF-8.
Items form_items(const QByteArray& body)
{
    Items items;
    // An empty body still yields one item, with empty key and value, because split() returns a
    // single empty piece when the separator is not found.
    for (const QByteArray& pair : body.split('&')) {
        const int equals = pair.indexOf('=');
        const auto decode = [](QByteArray text) {
            // The blanks have to be restored before the percent-decoding: "a%2Bb+c" becomes "a%2Bb
            // c" and then "a+b c". The other way round, the "+" that came from %2B would be turned
            // into a blank too. The parameter is a copy because replace() edits in place.
            text.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
        };
        // Cutting at the first "=" leaves any further "=" inside the value.
        items.emplace_back(decode(pair.left(equals)), equals < 0 ? QString() : decode(pair.mid(equals + 1)));
    }
    return items;
}

// Joins the pairs in their order, as in "ec=Cat | ea=Act | ", so that one string comparison covers
// keys, values and order, and a failure prints both lists readably.
std::string text_of(const Items& items)
{
    std::string text;
    for (const auto& [key, value] : items)
        text += key.toStdString() + "=" + value.toStdString() + " | ";
    return text;
}

// Gives each test a local server, a clock that moves only by hand and known settings. The stored
// settings and the application version are process-wide or longer-lived state, so they are saved
// on construction and put back on destruction.
class GAnalyticsTest : public ::testing::Test
{
protected:
    // The members are already built when this body runs, so the server can be asked for its
    // address here. The old values must be read before the test's own are written over them.
    GAnalyticsTest()
    {
        QSettings settings;
        // A key that was not there is remembered as nullopt, which differs from a key stored with
        // an empty value: the first is removed again at the end, the second written back.
        for (const QString& key : {consent_key, client_id_key, address_key})
            saved.emplace_back(key, settings.contains(key) ? std::optional<QVariant>(settings.value(key)) : std::nullopt);
        // Consent is on by default here; the tests about refusal switch it off themselves.
        settings.setValue(consent_key, true);
        settings.setValue(address_key, server.base_url());
        saved_version = QCoreApplication::applicationVersion();
        // The version appears in the "av" field and in the user agent, so it is fixed to a text
        // the expectations can spell out.
        QCoreApplication::setApplicationVersion(QStringLiteral("3.5.1.0"));
    }
    // Runs after the test body has returned, when the clients held there are gone, so none of them
    // sees the restored consent or address.
    ~GAnalyticsTest() override
    {
        QSettings settings;
        for (const auto& [key, value] : saved) {
            if (value)
                settings.setValue(key, *value);
            else
                settings.remove(key);
        }
        QCoreApplication::setApplicationVersion(saved_version);
    }
    // Settings that a test wants in place from the client's first moment must be written before
    // this call. The client must not outlive the fixture, since its clock reads the fixture's
    // members.
    std::unique_ptr<GAnalytics> make_client()
    {
        auto client = std::make_unique<GAnalytics>(GAnalyticsConfig(QStringLiteral("UA-12345678-9"), true, false));
        // Read at each call rather than copied, so assigning clock_ms ages the hits already
        // waiting. Without an assignment time stands still and a hit's age is 0.
        client->set_clock([this] { return start.addMSecs(clock_ms); });
        client->set_language(QStringLiteral("en-gb"));
        // A tick every 20 ms keeps the waits short. Ticks need a running event loop, so several
        // sends in a row are all queued before the first post.
        client->set_send_interval(20);
        return client;
    }
    // The fields every hit begins with.
    Items head(const GAnalytics& client, const char* type) const
    {
        // The order matters, since the comparison is made on the joined text. The client id is
        // asked of the client because it differs from one settings store to another.
        Items items = {{"v", "1"}, {"tid", "UA-12345678-9"}, {"cid", client.inq_client_id()}, {"t", type}, {"ul", "en-gb"}};
        // The screen size, written like "1920x1080", is expected only where there is a primary
        // screen; without one the field is absent.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            items.emplace_back("sr", QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height()));
        return items;
    }
    // The first list is taken by value and extended, so the caller's list can be used again for
    // the next expectation.
    static Items joined(Items a, const Items& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // Declared first so that it is built before the server and destroyed after it; the order of
    // these members is part of the fixture's working.
    TestApplicationMember app;
    LocalHttpServer server;
    // An arbitrary fixed moment: the tests look only at differences from it, which clock_ms gives
    // in milliseconds.
    const QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(9, 0, 0));
    qint64 clock_ms = 0;
    std::vector<std::pair<QString, std::optional<QVariant>>> saved;
    QString saved_version;
};

} // namespace

// Each kind of hit, posted one at a time in the order queued: its fields in the protocol's
// order, the custom values in key order, the queue time as "qt", and "keep-alive" while
// more hits wait.
TEST_F(GAnalyticsTest, HitsCarryTheirFieldsInOrder)
{
    auto client = make_client();
    const Items app_items = {{"an", QCoreApplication::applicationName()}, {"av", "3.5.1.0"}};
    // The label holds the characters a form must escape ("+", "&", "=", "%", a blank and a
    // non-ASCII letter). The value 0 must still be sent as "ev", unlike in the next call, which
    // passes no value and gets no "ev".
    client->sendEvent(QStringLiteral("Cat"), QStringLiteral("Act"), QStringLiteral("a+b c&d=é%"), 0);
    client->sendEvent(QStringLiteral("Cat"), QStringLiteral("Act"));
    client->sendScreenView(QStringLiteral("Mode_EDIT"));
    // Set for the exception alone and cleared right after it. No event loop runs in between, so
    // finding "vp" in that one hit shows that the field is taken when a hit is queued, not when it
    // is posted.
    client->set_viewport_size(QStringLiteral("800x600"));
    client->sendException(QStringLiteral("Crash"));
    client->set_viewport_size(QString());
    client->sendTiming(QStringLiteral("LoadTimings"), QStringLiteral("Open"), 2345, QStringLiteral("big"));
    // Dimensions travel as an event of their own, with "cd1" and "cd2" numbered by their place in
    // the list and the category "CustomDimSetter".
    client->sendCustomDimensions({QStringLiteral("A"), QStringLiteral("B")});
    // The empty action and label and the invalid value leave no fields behind. The custom values
    // are given as cd2, cd10 and expected as cd10, cd2, because their keys are sorted as text.
    client->sendEvent(QStringLiteral("C"), QString(), QString(), QVariant(),
                      {{QStringLiteral("cd2"), QStringLiteral("two")}, {QStringLiteral("cd10"), 10}});
    client->startSession();
    client->endSession();

    Items with_viewport = head(*client, "exception");
    // Position 5 is just behind v, tid, cid, t and ul, so the viewport comes before the screen
    // size where there is one.
    with_viewport.insert(with_viewport.begin() + 5, {QStringLiteral("vp"), QStringLiteral("800x600")});
    // The clock stands still in this test, so the hits are 0 ms old when posted.
    const Items qt = {{"qt", "0"}};
    // The application's name and version are expected with ordinary events and screen views, and
    // not with exceptions, timings or the session's start and end.
    const std::vector<Items> expected = {
        joined(joined(head(*client, "event"), app_items), {{"ec", "Cat"}, {"ea", "Act"}, {"el", "a+b c&d=é%"}, {"ev", "0"}, qt[0]}),
        joined(joined(head(*client, "event"), app_items), {{"ec", "Cat"}, {"ea", "Act"}, qt[0]}),
        joined(joined(joined(head(*client, "screenview"), {{"cd", "Mode_EDIT"}}), app_items), qt),
        joined(with_viewport, {{"exd", "Crash"}, {"exf", "1"}, qt[0]}),
        joined(head(*client, "timing"), {{"utc", "LoadTimings"}, {"utv", "Open"}, {"utt", "2345"}, {"utl", "big"}, qt[0]}),
        joined(joined(head(*client, "event"), app_items),
               {{"ec", "CustomDimSetter"}, {"ea", "dummy"}, {"el", "dummy"}, {"ev", "0"}, {"cd1", "A"}, {"cd2", "B"}, {"ni", "1"}, qt[0]}),
        joined(joined(head(*client, "event"), app_items), {{"ec", "C"}, {"cd10", "10"}, {"cd2", "two"}, qt[0]}),
        joined(head(*client, "event"), {{"sc", "start"}, qt[0]}),
        joined(head(*client, "event"), {{"sc", "end"}, qt[0]}),
    };
    ASSERT_TRUE(server.wait_for_requests(expected.size()));
    // A request reaches the server before the client has dealt with the answer, so the client's
    // own state is awaited as well before the requests are counted.
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return client->inq_queue().empty() && !client->is_sending(); }));
    ASSERT_TRUE(server.round_trip_sentinel());
    ASSERT_EQ(server.inq_requests().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const LocalHttpServer::Request& request = server.inq_requests()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/collect");
        EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
        // All nine hits are queued before the first post, so the first eight have another one
        // behind them and ask to keep the connection; the ninth closes it.
        EXPECT_EQ(request.header("connection"), i + 1 < expected.size() ? "keep-alive" : "close");
        EXPECT_EQ(request.header("user-agent"), client->inq_user_agent().toUtf8());
        EXPECT_EQ(text_of(form_items(request.body)), text_of(expected[i]));
    }
    // The platform's name is part of the expected text, so this check holds on Linux.
    EXPECT_TRUE(client->inq_user_agent().startsWith(QCoreApplication::applicationName() +
                                                    QStringLiteral("/3.5.1.0 (Linux; ")));
    EXPECT_TRUE(client->inq_user_agent().endsWith(QStringLiteral(") GAnalytics/1.0 (Qt/") + QLatin1String(qVersion()) +
                                                  QLatin1Char(')')));
}

// A refused post keeps the hit at the head; the next tick posts it again with its grown
// age as the one "qt".
TEST_F(GAnalyticsTest, FailedPostIsRetriedWithALargerQueueTime)
{
    // The request being answered is already in the list when this is called: a size of 1 means the
    // first post, which is refused, and later ones are accepted.
    server.status = [this](const LocalHttpServer::Request&) {
        return server.inq_requests().size() == 1 ? QByteArray("500 Internal Server Error") : QByteArray("200 OK");
    };
    auto client = make_client();
    client->sendEvent(QStringLiteral("Cat"), QStringLiteral("Act"));
    ASSERT_TRUE(server.wait_for_requests(1));
    // Moved only after the first post has arrived, so that one carries age 0 and the repeat 1234.
    clock_ms = 1234;
    ASSERT_TRUE(server.wait_for_requests(2));
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return client->inq_queue().empty(); }));
    const Items first = form_items(server.inq_requests()[0].body);
    const Items second = form_items(server.inq_requests()[1].body);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(first.back(), std::make_pair(QStringLiteral("qt"), QStringLiteral("0")));
    EXPECT_EQ(second.back(), std::make_pair(QStringLiteral("qt"), QStringLiteral("1234")));
    // Apart from the age at the end, the repeated hit must be the same as the first, and the count
    // below shows that the old "qt" was replaced rather than joined by a second one.
    EXPECT_EQ(Items(first.begin(), first.end() - 1), Items(second.begin(), second.end() - 1));
    EXPECT_EQ(std::count_if(second.begin(), second.end(), [](const auto& item) { return item.first == "qt"; }), 1);
    ASSERT_TRUE(server.round_trip_sentinel());
    EXPECT_EQ(server.inq_requests().size(), 2u);
}

// A post the server never answers is given up after the timeout like a refused one: the
// hit is posted again at a later tick and the hits behind it follow.
TEST_F(GAnalyticsTest, HungPostDoesNotHoldUpLaterPosts)
{
    // Shortens the wait for an unanswered post to 200 ms for this test; it has to be in force
    // before the first post goes out.
    ScopedNetworkTimeout timeout(200);
    server.behaviour = [this](const LocalHttpServer::Request&) {
        return server.inq_requests().size() == 1 ? LocalHttpServer::Behaviour::hang : LocalHttpServer::Behaviour::answer;
    };
    auto client = make_client();
    client->sendEvent(QStringLiteral("First"), QStringLiteral("Act"));
    ASSERT_TRUE(server.wait_for_requests(1));
    // Queued while the first post hangs, so this hit has to wait behind it.
    client->sendEvent(QStringLiteral("Second"), QStringLiteral("Act"));
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return client->inq_queue().empty(); }));
    EXPECT_EQ(server.inq_abandoned_count(), 1);
    ASSERT_TRUE(server.round_trip_sentinel());
    // Three requests for two hits: "First" left unanswered, "First" again after the timeout, then
    // "Second". The order of the queue is kept.
    ASSERT_EQ(server.inq_requests().size(), 3u);
    const char* categories[] = {"First", "First", "Second"};
    for (std::size_t i = 0; i < 3; ++i) {
        const Items items = form_items(server.inq_requests()[i].body);
        EXPECT_NE(std::find(items.begin(), items.end(), std::make_pair(QStringLiteral("ec"), QString(categories[i]))),
                  items.end())
            << i << ": " << text_of(items);
    }
}

// Four hours to the millisecond is still sent; one millisecond more and the hit goes unsent.
TEST_F(GAnalyticsTest, HitsOlderThanFourHoursAreDropped)
{
    auto client = make_client();
    client->sendEvent(QStringLiteral("Old"), QStringLiteral("Act"));
    clock_ms = 1;
    client->sendEvent(QStringLiteral("Young"), QStringLiteral("Act"));
    // Both hits are still queued, as no event loop has run yet. "Old" is now 14400001 ms old, one
    // past the limit, and "Young", queued at 1 ms, exactly 14400000, which is still allowed.
    clock_ms = GAnalytics::longest_age_ms + 1;
    ASSERT_TRUE(server.wait_for_requests(1));
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return client->inq_queue().empty(); }));
    ASSERT_TRUE(server.round_trip_sentinel());
    ASSERT_EQ(server.inq_requests().size(), 1u);
    const Items items = form_items(server.inq_requests()[0].body);
    EXPECT_NE(std::find(items.begin(), items.end(), std::make_pair(QStringLiteral("ec"), QStringLiteral("Young"))),
              items.end());
    EXPECT_EQ(items.back(), std::make_pair(QStringLiteral("qt"), QStringLiteral("14400000")));
}

// Without the user's opt-in nothing is kept and no connection is made, however long the
// client ticks; withdrawing it drops what waits and stops the posts.
TEST_F(GAnalyticsTest, NothingLeavesWithoutConsent)
{
    QSettings().setValue(consent_key, false);
    auto client = make_client();
    client->sendEvent(QStringLiteral("Cat"), QStringLiteral("Act"));
    client->startSession();
    EXPECT_TRUE(client->inq_queue().empty());
    // Three ticks give the client repeated chances to post, so the missing connection means more
    // than that too little time has passed.
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return client->inq_tick_count() >= 3; }));
    ASSERT_TRUE(server.round_trip_sentinel());
    EXPECT_EQ(server.inq_connection_count(), 0);

    // Opted in, the server refusing: the hit waits at the head.
    QSettings().setValue(consent_key, true);
    // A refused hit stays queued, which provides something to be dropped when the consent is
    // withdrawn.
    server.status = [](const LocalHttpServer::Request&) { return QByteArray("503 Service Unavailable"); };
    client->sendEvent(QStringLiteral("Cat"), QStringLiteral("Act"));
    ASSERT_TRUE(server.wait_for_requests(1));
    // The post under way must end first; otherwise the withdrawal would meet a request in flight,
    // and the counts below would depend on timing.
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return !client->is_sending(); }));
    QSettings().setValue(consent_key, false);
    // Ticks are counted from the withdrawal on, since those before it say nothing about how the
    // client behaves afterwards.
    const int ticks = client->inq_tick_count();
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return client->inq_tick_count() >= ticks + 3; }));
    EXPECT_TRUE(client->inq_queue().empty());
    ASSERT_TRUE(server.round_trip_sentinel());
    // The single request is the one made while consent was given.
    EXPECT_EQ(server.inq_requests().size(), 1u);
}

// Without an address (or with one that is not http or https) hits wait and no socket opens.
TEST_F(GAnalyticsTest, NothingIsPostedWithoutAnAddress)
{
    for (const QString& address : {QString(), QStringLiteral("  "), QStringLiteral("ftp://127.0.0.1/")}) {
        SCOPED_TRACE(address.toStdString());
        QSettings().setValue(address_key, address);
        auto client = make_client();
        client->sendEvent(QStringLiteral("Cat"), QStringLiteral("Act"));
        EXPECT_TRUE(client->inq_endpoint().isEmpty());
        EXPECT_FALSE(client->inq_sending_allowed());
        ASSERT_TRUE(LocalHttpServer::wait_until([&] { return client->inq_tick_count() >= 3; }));
        // Unlike missing consent, a missing address does not drop the hit; it stays queued over
        // the ticks.
        EXPECT_EQ(client->inq_queue().size(), 1u);
        // The client has no child objects at all, so nothing for the network has been created
        // under it.
        EXPECT_TRUE(client->findChildren<QObject*>().isEmpty());
    }
    ASSERT_TRUE(server.round_trip_sentinel());
    EXPECT_EQ(server.inq_connection_count(), 0);
}

// The client's Qt interface: each property reads back what was written, a new value emits
// its own change signal once and the same value again emits nothing; the send operations
// are slots that queue their hits.
TEST_F(GAnalyticsTest, PropertiesSignalOnlyOnChangeAndSendsAreSlots)
{
    auto client = make_client();
    // Each value must differ from what a new client of this fixture holds, as the loop checks
    // first; the interval, for example, goes from 20 to 45000. A property added here needs its own
    // change signal.
    const struct
    {
        const char* property;
        QVariant value;
        const char* signal;
    } rows[] = {
        {"logLevel", int(GAnalytics::Info), SIGNAL(logLevelChanged())},
        {"viewportSize", QStringLiteral("800x600"), SIGNAL(viewportSizeChanged())},
        {"language", QStringLiteral("de-de"), SIGNAL(languageChanged())},
        {"trackingID", QStringLiteral("UA-1-2"), SIGNAL(trackingIDChanged())},
        {"sendInterval", 45000, SIGNAL(sendIntervalChanged())},
    };
    // Held by pointer because a QSignalSpy is a QObject and can be neither copied nor moved into a
    // vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto& row : rows)
        spies.push_back(std::make_unique<QSignalSpy>(client.get(), row.signal));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].property);
        // Numbers (the log level an enum) compared as numbers, texts as texts.
        const auto read = [&] {
            const QVariant value = client->property(rows[i].property);
            return rows[i].value.type() == QVariant::Int ? QVariant(value.toInt()) : QVariant(value.toString());
        };
        EXPECT_NE(read(), rows[i].value);
        ASSERT_TRUE(client->setProperty(rows[i].property, rows[i].value));
        EXPECT_EQ(read(), rows[i].value);
        // The second write of the same value must stay silent. The counts are then checked over
        // all the rows: after the third row they read 1, 1, 1, 0, 0, so a setter that emits a
        // neighbour's signal is noticed as well.
        ASSERT_TRUE(client->setProperty(rows[i].property, rows[i].value));
        // Only this row's signal, once.
        for (std::size_t j = 0; j < std::size(rows); ++j)
            EXPECT_EQ(spies[j]->count(), j <= i ? 1 : 0) << rows[j].property;
    }
    EXPECT_EQ(client->inq_log_level(), GAnalytics::Info);
    EXPECT_EQ(client->inq_send_interval(), 45000);
    // isSending is read-only.
    EXPECT_FALSE(client->setProperty("isSending", true));
    EXPECT_FALSE(client->property("isSending").toBool());

    client->clear_queue();
    // Calling by name works only for what the meta-object knows, which is what QML needs. The
    // arguments left out rely on the defaults, and the type names given must match the slot's
    // exactly.
    ASSERT_TRUE(QMetaObject::invokeMethod(client.get(), "sendEvent", Q_ARG(QString, QStringLiteral("Cat")),
                                          Q_ARG(QString, QStringLiteral("Act"))));
    ASSERT_TRUE(QMetaObject::invokeMethod(client.get(), "sendTiming", Q_ARG(QString, QStringLiteral("T")),
                                          Q_ARG(QString, QStringLiteral("V")), Q_ARG(qint64, 12)));
    ASSERT_TRUE(QMetaObject::invokeMethod(client.get(), "sendScreenView", Q_ARG(QString, QStringLiteral("S"))));
    ASSERT_TRUE(QMetaObject::invokeMethod(client.get(), "sendException", Q_ARG(QString, QStringLiteral("E"))));
    ASSERT_TRUE(QMetaObject::invokeMethod(client.get(), "startSession"));
    ASSERT_TRUE(QMetaObject::invokeMethod(client.get(), "endSession"));
    // No event loop has run since the sends and the interval is now 45 seconds, so all six hits
    // are still here to be looked at.
    const std::vector<GAnalytics::Hit> queue = client->inq_queue();
    ASSERT_EQ(queue.size(), 6u);
    // Later hits carry the properties' new values.
    EXPECT_EQ(queue[0].query.queryItemValue(QStringLiteral("tid")), QStringLiteral("UA-1-2"));
    EXPECT_EQ(queue[0].query.queryItemValue(QStringLiteral("ul")), QStringLiteral("de-de"));
    EXPECT_EQ(queue[0].query.queryItemValue(QStringLiteral("vp")), QStringLiteral("800x600"));
}

// Nothing about a user who never agreed is stored: the client id is made by the first hit
// after the user agreed, stored, and posted with it.
TEST_F(GAnalyticsTest, ClientIdIsMadeWhenTheUserFirstAgrees)
{
    QSettings().remove(client_id_key);
    QSettings().setValue(consent_key, false);
    auto client = make_client();
    client->sendEvent(QStringLiteral("Cat"), QStringLiteral("Act"));
    // Asking for the id without consent must not create one either.
    EXPECT_TRUE(client->inq_client_id().isEmpty());
    EXPECT_FALSE(QSettings().contains(client_id_key));
    EXPECT_TRUE(client->inq_queue().empty());

    QSettings().setValue(consent_key, true);
    // The same client picks up the new consent, and the id is already stored when this call
    // returns, before anything is posted.
    client->sendEvent(QStringLiteral("Cat"), QStringLiteral("Act"));
    const QString id = QSettings().value(client_id_key).toString();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(client->inq_client_id(), id);
    ASSERT_TRUE(server.wait_for_requests(1));
    // The id is the third pair of a hit, after "v" and "tid".
    EXPECT_EQ(form_items(server.inq_requests()[0].body)[2], std::make_pair(QStringLiteral("cid"), id));
}

// The client id is made once, stored, and used by every later run.
TEST_F(GAnalyticsTest, ClientIdIsKeptAcrossRuns)
{
    QSettings().remove(client_id_key);
    QString first_id;
    {
        auto first = make_client();
        // With consent given, asking for the id is enough to make and store it; no hit is needed.
        // The block then ends this client, so the next one can have the id only from the settings.
        first_id = first->inq_client_id();
    }
    // The form QUuid writes: braces around lower-case hexadecimal groups of 8, 4, 4, 4 and 12
    // digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"))
                    .match(first_id)
                    .hasMatch())
        << first_id.toStdString();
    EXPECT_EQ(QSettings().value(client_id_key).toString(), first_id);
    auto second = make_client();
    EXPECT_EQ(second->inq_client_id(), first_id);
    second->sendEvent(QStringLiteral("Cat"), QStringLiteral("Act"));
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_EQ(form_items(server.inq_requests()[0].body)[2], std::make_pair(QStringLiteral("cid"), first_id));
}

// A client id edited by hand is outside input that would go into every hit: only a UUID's
// text is taken; anything else (a line break that would cut the form, a list, a long text)
// is replaced by a new id once the user agrees, and none is posted meanwhile.
TEST_F(GAnalyticsTest, StoredClientIdThatIsNoIdIsReplaced)
{
    const QVariant stored[] = {QStringLiteral("abc\r\nx=1"), QStringList{QStringLiteral("a"), QStringLiteral("b")},
                               QString(500, QLatin1Char('7')), QStringLiteral("not an id")};
    for (const QVariant& value : stored) {
        SCOPED_TRACE(value.toString().toStdString());
        QSettings().setValue(client_id_key, value);
        auto client = make_client();
        const QString id = client->inq_client_id();
        // fromString() gives the null UUID for text it cannot read, so this fails if the stored
        // value was passed on. The next check makes sure the settings hold the new id too.
        EXPECT_FALSE(QUuid::fromString(id).isNull()) << id.toStdString();
        EXPECT_EQ(QSettings().value(client_id_key).toString(), id);
    }
}

// The program's usage events, read back from what the program-wide client posts.
TEST_F(GAnalyticsTest, UsageEventsAsPosted)
{
    TorvaneAnalytics analytics;
    // A second configuration changes nothing and sends no second custom-dimension event.
    GAnalytics* client = GAnalytics::instance();
    // Drops what setting up has queued, so that the requests counted later begin with the first
    // call below.
    client->clear_queue();
    GAnalytics::initialise(GAnalyticsConfig(QStringLiteral("UA-other"), true, false));
    EXPECT_TRUE(client->inq_queue().empty());

    // No mode has been entered yet, so this event is expected without an action.
    analytics.slider_used(QStringLiteral("before"));
    analytics.mode_entered(VString("EDIT_SHAPE"));
    analytics.slider_used(QStringLiteral("A"));
    // Repeats of the same slider are one run and reported once. Entering a mode does not end the
    // run: the move of "A" after EDIT_FACE is not reported either. Using a tool does end it, so
    // the last "A" is reported again, now under EDIT_FACE. With the second "T" dropped as well, 18
    // calls make 15 hits.
    analytics.slider_used(QStringLiteral("A"));
    analytics.mode_entered(VString("EDIT_FACE"));
    analytics.slider_used(QStringLiteral("A"));
    analytics.tool_used(QStringLiteral("T"));
    analytics.tool_used(QStringLiteral("T"));
    analytics.slider_used(QStringLiteral("A"));
    analytics.moving_help_shown(QStringLiteral("h"), QStringLiteral("x"), 3);
    // The share watched is sent as a whole percentage, cut and not rounded: 0.999 gives 99, and
    // only 1.0 gives 100.
    analytics.video_skipped(QStringLiteral("v"), 0.999);
    analytics.video_skipped(QStringLiteral("v"), 1.0);
    // Seconds become whole milliseconds, the rest cut off: 2.3456 is sent as 2345.
    analytics.send_load_timing(VString("InitModesFromFile"), 2.3456);
    analytics.send_general_event(QStringLiteral("Only"));
    analytics.send_event(QStringLiteral("K"), QStringLiteral("A"), QStringLiteral("L"), 7);
    analytics.rendering_method_used(QStringLiteral("opengl"));
    analytics.start_session();
    analytics.end_session();

    const struct
    {
        const char* type;
        Items items;  // the items after the common head, "an" and "av" left out
    } expected[] = {
        {"event", {{"ec", "Slider"}, {"el", "before"}}},
        {"screenview", {{"cd", "Mode_EDIT_SHAPE"}}},
        {"event", {{"ec", "Slider"}, {"ea", "EDIT_SHAPE"}, {"el", "A"}}},
        {"screenview", {{"cd", "Mode_EDIT_FACE"}}},
        {"event", {{"ec", "Tools"}, {"ea", "EDIT_FACE"}, {"el", "T"}}},
        {"event", {{"ec", "Slider"}, {"ea", "EDIT_FACE"}, {"el", "A"}}},
        {"event", {{"ec", "MovingHelp"}, {"ea", "h"}, {"el", "3:x"}}},
        {"event", {{"ec", "Videos"}, {"ea", "Skip"}, {"el", "v"}, {"ev", "99"}}},
        {"event", {{"ec", "Videos"}, {"ea", "Skip"}, {"el", "v"}, {"ev", "100"}}},
        {"timing", {{"utc", "LoadTimings"}, {"utv", "InitModesFromFile"}, {"utt", "2345"}}},
        {"event", {{"ec", "General"}, {"ea", "Only"}}},
        {"event", {{"ec", "K"}, {"ea", "A"}, {"el", "L"}, {"ev", "7"}}},
        {"event", {{"ec", "Settings"}, {"ea", "RenderingMethod"}, {"el", "opengl"}}},
        {"event", {{"sc", "start"}}},
        {"event", {{"sc", "end"}}},
    };
    const std::size_t count = std::size(expected);
    client->set_send_interval(20);
    const bool all_in = server.wait_for_requests(count);
    // Put back before the assertion, which may leave the test: the client is shared by the program
    // and would otherwise go on ticking quickly in later tests.
    client->set_send_interval(30000);
    ASSERT_TRUE(all_in);
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return !client->is_sending(); }));
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        Items items = form_items(server.inq_requests()[i].body);
        ASSERT_GE(items.size(), 6u);
        EXPECT_EQ(items[3], std::make_pair(QStringLiteral("t"), QString::fromLatin1(expected[i].type)));
        // Drop the common head (up to the screen size) and "an", "av" and "qt".
        Items rest;
        // Starts behind the five leading fields v, tid, cid, t and ul. The viewport and screen
        // size are filtered by name because they may be absent, which would shift fixed positions.
        for (std::size_t k = 5; k < items.size(); ++k)
            if (items[k].first != "vp" && items[k].first != "sr" && items[k].first != "an" && items[k].first != "av" &&
                items[k].first != "qt")
                rest.push_back(items[k]);
        EXPECT_EQ(text_of(rest), text_of(expected[i].items));
    }
    EXPECT_EQ(form_items(server.inq_requests()[0].body)[1].second.left(3), QStringLiteral("UA-"));
}

// The sections' sliders and the moving help report their use through the interface's
// "analytics": a run of moves of one slider once, each help item shown with its place
// counted from 1; read back from what the program-wide client posts.
TEST_F(GAnalyticsTest, SlidersAndMovingHelpReportTheirUse)
{
    // The QML below imports from qrc paths, so the resources have to be registered before the
    // component is loaded.
    register_torvane_resources();
    TorvaneAnalytics analytics;
    GAnalytics* client = GAnalytics::instance();
    // The model's two functions refer to this variable, so it is declared before the model and
    // outlives it.
    double value = 0.0;
    TorvaneSliderRow row;
    row.name = QStringLiteral("waist width");
    row.from = -1.0;
    TorvaneSliderModel model("Sliders", {row},
                             {[&](int) { return value; }, [&](int, double moved) { value = moved; }, {}});
    // Declared after the analytics object and the model, and so destroyed before them: the context
    // holds plain pointers to both and does not own them.
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("analytics"), &analytics);
    engine.rootContext()->setContextProperty(QStringLiteral("test_model"), &model);
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\n"
                      "import \"qrc:/Qml/Controls\"\n"
                      "import \"qrc:/Qml/Edit\"\n"
                      "import \"qrc:/Qml/Main\"\n"
                      "Item {\n"
                      "    ApplicationProperties { id: properties }\n"
                      "    SectionSliders { sliderModel: test_model; prefix: \"test\" }\n"
                      "    SectionToolsMovingHelp {}\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/analytics_test.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    // The repeater's rows are found in the item tree.
    auto* root_item = qobject_cast<QQuickItem*>(root.get());
    ASSERT_NE(root_item, nullptr);
    // The name is built from the prefix "test" and the row's name, with the blank in "waist width"
    // turned into an underscore.
    QObject* slider = find_window_item(nullptr, QStringLiteral("test_slider_waist_width"), root_item);
    ASSERT_NE(slider, nullptr);
    QObject* help = find_window_item(nullptr, QStringLiteral("section_shape_tools"), root_item);
    ASSERT_NE(help, nullptr);
    // Comes after the items are created, so that anything queued during loading is not taken for a
    // reported use.
    client->clear_queue();
    // Emits the slider's signal as a drag would. The two moves form one run and are expected as
    // one event.
    ASSERT_TRUE(QMetaObject::invokeMethod(slider, "moved"));
    ASSERT_TRUE(QMetaObject::invokeMethod(slider, "moved"));
    // The index counts from 0 and the report from 1, so 2 is posted as "3:drag_curve_local".
    ASSERT_TRUE(QMetaObject::invokeMethod(help, "show", Q_ARG(QVariant, 2)));

    // The slider event has no action, as no mode was entered on this analytics object.
    const Items expected[] = {
        {{"ec", "Slider"}, {"el", "waist width"}},
        {{"ec", "MovingHelp"}, {"ea", "section_shape_tools"}, {"el", "3:drag_curve_local"}},
    };
    client->set_send_interval(20);
    const bool all_in = server.wait_for_requests(std::size(expected));
    client->set_send_interval(30000);
    ASSERT_TRUE(all_in);
    ASSERT_TRUE(server.round_trip_sentinel());
    ASSERT_EQ(server.inq_requests().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Keeps category, action and label; the remaining fields are not looked at here.
        Items rest;
        for (const auto& item : form_items(server.inq_requests()[i].body))
            if (item.first == "ec" || item.first == "ea" || item.first == "el")
                rest.push_back(item);
        EXPECT_EQ(text_of(rest), text_of(expected[i])) << i;
    }
}
