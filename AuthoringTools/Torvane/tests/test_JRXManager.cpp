/*
 * Checks how answers to named choices are picked, kept and uploaded. The first request for a name
 * picks among the candidates, stores the pick under ABTests in QSettings and queues an analytics
 * event; later requests read the stored pick. An upload sends the whole group as a form, and a
 * setting records that the service took it. QSettings and the analytics queue outlive a single
 * test, so the fixture clears what it uses and points the upload at a local server before each
 * one.
 */
#include "AuthoringTools/Torvane/Network/GAnalytics.h"
#include "AuthoringTools/Torvane/Network/JRXConfiguration.h"
#include "AuthoringTools/Torvane/Network/JRXManager.h"
#include "AuthoringTools/Torvane/Network/JRXUploader.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/tests/LocalHttpServer.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>

#include <optional>
#include <set>

namespace {

const QString consent_key = QStringLiteral("AnalyticsEnabled");
const QString uploaded_key = QStringLiteral("JRXsUploaded");
const QString address_key =
    TorvaneWebAddresses::group_name() + QLatin1Char('/') + QLatin1String(TorvaneWebAddresses::remote_configuration);

// Fixed answers that come back as form fields in the upload test; the final true is sent as "1" in
// the field "full".
class ProgramConfiguration : public JRXConfiguration
{
public:
    QString inq_application_handle() override { return QStringLiteral("torvane"); }
    JRXClientInfo inq_client_info() override
    {
        return {QStringLiteral("TV-L-de"), QStringLiteral("de"), QStringLiteral("3.5"), true};
    }
};

class JRXManagerTest : public ::testing::Test
{
protected:
    JRXManagerTest()
    {
        QSettings settings;
        // Saved before anything is changed; an empty optional marks a key that was absent, so the
        // destructor removes it instead of writing a value.
        for (const QString& key : {consent_key, uploaded_key, address_key})
            saved.emplace_back(key, settings.contains(key) ? std::optional<QVariant>(settings.value(key)) : std::nullopt);
        settings.remove(QStringLiteral("ABTests"));
        settings.remove(uploaded_key);
        // Opted in, so that the analytics client keeps the choices' events (no analytics
        // address: none leaves).
        settings.setValue(consent_key, true);
        settings.setValue(address_key, server.base_url());
        GAnalytics::instance()->clear_queue();
        manager = std::make_unique<JRXManager>(&configuration);
        manager->set_random(JRXRandom(12345));
    }
    ~JRXManagerTest() override
    {
        // The manager goes first, so nothing it does on its way out can touch the settings after
        // they are restored.
        manager.reset();
        QSettings settings;
        settings.remove(QStringLiteral("ABTests"));
        for (const auto& [key, value] : saved) {
            if (value)
                settings.setValue(key, *value);
            else
                settings.remove(key);
        }
        GAnalytics::instance()->clear_queue();
    }
    static QVariant stored(const QString& name) { return QSettings().value(QStringLiteral("ABTests/") + name); }
    // Flattens each queued hit to category, action and label, for example "JRX2 layout0 A".
    static QStringList events()
    {
        QStringList list;
        for (const GAnalytics::Hit& hit : GAnalytics::instance()->inq_queue())
            list += hit.category + QLatin1Char(' ') + hit.action + QLatin1Char(' ') + hit.label;
        return list;
    }

    TestApplicationMember app;
    LocalHttpServer server;
    ProgramConfiguration configuration;
    std::unique_ptr<JRXManager> manager;
    std::vector<std::pair<QString, std::optional<QVariant>>> saved;
};

} // namespace

// A stored answer is returned without being checked against the candidates: "Z" is neither "A" nor
// "B". check_jrx tells whether the answer equals the first candidate, here no.
TEST_F(JRXManagerTest, StoredAnswersStandWhateverIsOffered)
{
    QSettings().setValue(QStringLiteral("ABTests/layout"), QStringLiteral("Z"));
    QSettings().setValue(QStringLiteral("ABTests/count"), QStringLiteral("x7"));
    EXPECT_EQ(manager->inq_jrx(QStringLiteral("layout"), QStringLiteral("A"), QStringLiteral("B")), QStringLiteral("Z"));
    EXPECT_FALSE(manager->check_jrx(QStringLiteral("layout"), QStringLiteral("A"), QStringLiteral("B")));
    // A stored text that is no number answers 0.
    EXPECT_EQ(manager->inq_jrx(QStringLiteral("count"), 5, 1, 9), 0);
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(JRXManagerTest, WithRandomChoiceOffTheDefaultAnswersAndNothingIsKept)
{
    manager->set_random_choice(false);
    // Twenty rounds, because a single one could give the default by chance even if a random pick
    // were made.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(manager->inq_jrx("layout", "A", "B"), QStringLiteral("A"));
        EXPECT_EQ(manager->inq_jrx(QStringLiteral("steps"), 4, 1, 9), 4);
    }
    EXPECT_TRUE(manager->check_jrx("layout", "A", "B", "C"));
    EXPECT_FALSE(stored(QStringLiteral("layout")).isValid());
    EXPECT_FALSE(stored(QStringLiteral("steps")).isValid());
    EXPECT_TRUE(events().isEmpty());

    // Switched on: the choice is made once, kept and reported.
    manager->set_random_choice(true);
    // Forty fresh names give both candidates ample chance to appear; one name would show only one,
    // since its pick is kept.
    std::set<QString> answers;
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("layout%1").arg(i);
        const QString answer = manager->inq_jrx(name, QStringLiteral("A"), QStringLiteral("B"));
        answers.insert(answer);
        EXPECT_EQ(stored(name).toString(), answer);
        for (int again = 0; again < 3; ++again)
            EXPECT_EQ(manager->inq_jrx(name, QStringLiteral("A"), QStringLiteral("B")), answer);
        // One event per name: the repeated requests above are answered from the store and add
        // nothing.
        EXPECT_EQ(events().size(), i + 1);
        EXPECT_EQ(events().last(), QStringLiteral("JRX2 ") + name + QLatin1Char(' ') + answer);
    }
    EXPECT_EQ(answers, (std::set<QString>{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST_F(JRXManagerTest, EmptyCandidatesNeverAnswer)
{
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("only%1").arg(i);
        EXPECT_EQ(manager->inq_jrx(name, QString(), QStringLiteral("B")), QStringLiteral("B"));
        // check_jrx compares with the first candidate even when that is empty, so the answer "B"
        // gives false.
        EXPECT_FALSE(manager->check_jrx(name, QString(), QStringLiteral("B")));
        // The result must be "C" or "D", both one character long; an empty answer would have size
        // 0.
        EXPECT_EQ(manager->inq_jrx(QStringLiteral("list%1").arg(i), QStringList{"", "C", "", "D", ""}).size(), 1);
    }
    // No candidate at all: the first offered answers and nothing is kept or reported.
    GAnalytics::instance()->clear_queue();
    EXPECT_EQ(manager->inq_jrx(QStringLiteral("none"), QStringList{"", ""}), QString());
    EXPECT_EQ(manager->inq_jrx(QStringLiteral("none"), QStringList{}), QString());
    EXPECT_EQ(manager->inq_jrx("none", "", ""), QString());
    EXPECT_FALSE(stored(QStringLiteral("none")).isValid());
    EXPECT_TRUE(events().isEmpty());
}

// The integer arguments are default, minimum and maximum, and both ends can be picked: 2, 1, 3 may
// answer 1, 2 or 3.
TEST_F(JRXManagerTest, IntegerRanges)
{
    std::set<int> answers;
    for (int i = 0; i < 60; ++i) {
        const QString name = QStringLiteral("range%1").arg(i);
        const int answer = manager->inq_jrx(name, 2, 1, 3);
        ASSERT_GE(answer, 1);
        ASSERT_LE(answer, 3);
        answers.insert(answer);
        EXPECT_EQ(stored(name).toString(), QString::number(answer));
        EXPECT_EQ(manager->inq_jrx(name, 2, 1, 3), answer);
        EXPECT_EQ(manager->check_jrx(name, 2, 1, 3), answer == 2);
    }
    EXPECT_EQ(answers, (std::set<int>{1, 2, 3}));
    // The whole int range and a single value.
    const int wide = manager->inq_jrx(QStringLiteral("wide"), 0, INT_MIN, INT_MAX);
    // From INT_MIN to INT_MAX there are 4294967296 values, more than an int can count, so the size
    // of the range needs a wider type.
    EXPECT_EQ(stored(QStringLiteral("wide")).toString(), QString::number(wide));
    EXPECT_EQ(manager->inq_jrx(QStringLiteral("single"), 0, -4, -4), -4);
    // A maximum below the minimum: the minimum, nothing kept.
    GAnalytics::instance()->clear_queue();
    EXPECT_EQ(manager->inq_jrx(QStringLiteral("empty"), 5, 9, 1), 9);
    EXPECT_FALSE(stored(QStringLiteral("empty")).isValid());
    EXPECT_TRUE(events().isEmpty());
}

// The upload: its fields in order, the kept choices as one JSON object, and no second
// upload once the service has taken one.
TEST_F(JRXManagerTest, UploadSendsTheChoicesOnce)
{
    // Stored as b, then a: QJsonObject sorts its keys, so the expected text has a first. The
    // quotation marks and the é exercise escaping and encoding.
    QSettings().setValue(QStringLiteral("ABTests/b"), QStringLiteral("2"));
    QSettings().setValue(QStringLiteral("ABTests/a"), QStringLiteral("x \"y\" é"));
    server.answer = [](const LocalHttpServer::Request&) { return QByteArray("stored"); };
    // The request being answered is already counted, so the first upload sees a count of 1 and
    // gets 500, and the second gets 200.
    server.status = [this](const LocalHttpServer::Request&) {
        return server.inq_requests().size() == 1 ? QByteArray("500 Internal Server Error") : QByteArray("200 OK");
    };
    ASSERT_TRUE(manager->upload());
    // A true from upload() only means that an attempt has begun; the outcome comes with the
    // signal, as a success flag and the answer text. The same spy later counts the second attempt,
    // so both uploads must go through one uploader.
    QSignalSpy attempts(manager->inq_uploader(), &JRXUploader::upload_attempted);
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return attempts.size() == 1; }));
    EXPECT_FALSE(attempts[0][0].toBool());
    // The failed attempt leaves the mark unset, which is what lets the next upload() start.
    EXPECT_FALSE(QSettings().value(uploaded_key, false).toBool());

    ASSERT_TRUE(manager->upload());
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return attempts.size() == 2; }));
    EXPECT_TRUE(attempts[1][0].toBool());
    EXPECT_EQ(attempts[1][1].toString(), QStringLiteral("stored"));
    EXPECT_TRUE(QSettings().value(uploaded_key, false).toBool());
    EXPECT_FALSE(manager->upload());
    ASSERT_TRUE(server.round_trip_sentinel());
    ASSERT_EQ(server.inq_requests().size(), 2u);

    const LocalHttpServer::Request& request = server.inq_requests()[1];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/jrx.php");
    std::vector<FormPart> parts;
    ASSERT_TRUE(split_form(request.header("content-type"), request.body, parts));
    const char* names[] = {"apiVersion", "applicationHandle", "productCodePrefix", "languageCode",
                           "productVersion", "full", "settings"};
    // One value fewer than names: the last field, settings, is compared as JSON after the loop.
    const QByteArray values[] = {"1", "torvane", "TV-L-de", "de", "3.5", "1"};
    ASSERT_EQ(parts.size(), std::size(names));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_FALSE(parts[i].headers.empty());
        EXPECT_EQ(parts[i].headers[0].second, QByteArray("form-data; name=\"") + names[i] + "\"");
        if (i < std::size(values)) {
            EXPECT_EQ(parts[i].body, values[i]);
        }
    }
    QJsonObject expected;
    expected.insert(QStringLiteral("a"), QStringLiteral("x \"y\" é"));
    expected.insert(QStringLiteral("b"), QStringLiteral("2"));
    EXPECT_EQ(parts.back().body, QJsonDocument(expected).toJson(QJsonDocument::Indented));
    EXPECT_TRUE(parts.back().body.startsWith("{\n    \"a\": "));
}

// An answer without end or none at all fails the upload, as it comes or after the
// timeout, and leaves it to be tried again.
TEST_F(JRXManagerTest, EndlessOrSilentUploadFails)
{
    for (const UnansweredCase& c : unanswered_cases) {
        SCOPED_TRACE(c.what);
        ScopedNetworkTimeout timeout(c.timeout_ms);
        server.behaviour = [&](const LocalHttpServer::Request&) { return c.behaviour; };
        ASSERT_TRUE(manager->upload());
        // A new spy for each case, so the count starts from 0; the mark staying unset lets the
        // next case's upload() start.
        QSignalSpy attempts(manager->inq_uploader(), &JRXUploader::upload_attempted);
        ASSERT_TRUE(LocalHttpServer::wait_until([&] { return attempts.size() == 1; }));
        EXPECT_FALSE(attempts[0][0].toBool());
        EXPECT_FALSE(QSettings().value(uploaded_key, false).toBool());
    }
}

TEST_F(JRXManagerTest, UploadNeedsConsentAndAnAddress)
{
    QSettings().setValue(consent_key, false);
    EXPECT_FALSE(manager->upload());
    QSettings().setValue(consent_key, true);
    // An empty address, a scheme other than HTTP and a text without a scheme are all refused
    // before a connection is opened.
    for (const QString& address : {QString(), QStringLiteral("ftp://127.0.0.1/"), QStringLiteral("nohost")}) {
        QSettings().setValue(address_key, address);
        EXPECT_FALSE(manager->upload()) << address.toStdString();
    }
    ASSERT_TRUE(server.round_trip_sentinel());
    EXPECT_EQ(server.inq_connection_count(), 0);

    // With both, an empty group goes as an empty object.
    QSettings().setValue(address_key, server.base_url());
    ASSERT_TRUE(manager->upload());
    ASSERT_TRUE(server.wait_for_requests(1));
    std::vector<FormPart> parts;
    ASSERT_TRUE(split_form(server.inq_requests()[0].header("content-type"), server.inq_requests()[0].body, parts));
    ASSERT_EQ(parts.size(), 7u);
    const QJsonDocument settings = QJsonDocument::fromJson(parts.back().body);
    // A body that is not valid JSON would give a null document, for which isObject() is false;
    // without this check it would pass as an empty object.
    EXPECT_TRUE(settings.isObject());
    EXPECT_TRUE(settings.object().isEmpty());

    // After the quit nothing more is asked or sent.
    manager->handle_about_to_quit();
    EXPECT_EQ(manager->inq_uploader(), nullptr);
    // With the mark still set, the refusal below could come from the earlier upload instead of the
    // quit.
    QSettings().remove(uploaded_key);
    EXPECT_FALSE(manager->upload());
}

// The generator is the C library's 15-bit one: its first outputs for seed 1.
TEST(JRXRandomTest, FifteenBitGenerator)
{
    JRXRandom random(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(random.next(), value);
    // Millisecond 98 drops 1 value (98 % 97) before the answer.
    JRXRandom skipping(1);
    // The first value, 41, is dropped; the next, 18467, is reduced to 467.
    EXPECT_EQ(skipping.inq_random(1000, 98), 18467 % 1000);
    // A bound of 0 needs its own answer, because a remainder by 0 is undefined.
    EXPECT_EQ(JRXRandom(1).inq_random(0, 0), 0);
}
