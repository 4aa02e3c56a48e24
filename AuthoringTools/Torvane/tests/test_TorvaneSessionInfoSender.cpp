#include "AuthoringTools/Torvane/Network/TorvaneSessionInfoSender.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/tests/LocalHttpServer.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <random>

namespace {

const QString origin_key = TorvaneWebAddresses::group_name() + QLatin1Char('/') +
                           QLatin1String(TorvaneWebAddresses::session_statistics_origin);
const QString address_key = TorvaneWebAddresses::group_name() + QLatin1Char('/') +
                            QLatin1String(TorvaneWebAddresses::session_statistics);
const QString consent_key = QStringLiteral("AnalyticsEnabled");
const QString origin = QStringLiteral("Kq7#pLm2!vX9@rT4zW8$");

class TorvaneSessionInfoSenderTest : public ::testing::Test
{
protected:
    TorvaneSessionInfoSenderTest()
    {
        QSettings settings;
        for (const QString& key : {origin_key, address_key, consent_key})
            saved.emplace_back(key, settings.contains(key) ? std::optional<QVariant>(settings.value(key)) : std::nullopt);
        saved_version = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(QStringLiteral("3.5.1.0"));
        settings.setValue(origin_key, origin);
        settings.setValue(address_key, server.base_url());
        settings.setValue(consent_key, true);
        server.answer = [this](const LocalHttpServer::Request& request) {
            return request.method == "GET" && request.path == "/config/sessiondatasender/" ? configuration : QByteArray();
        };
    }
    ~TorvaneSessionInfoSenderTest() override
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

    QByteArray endpoint_configuration(bool enabled) const
    {
        return "{\"endpoint\": \"" + server.base_url().toUtf8() + "/upload\", \"enabled\": " +
               (enabled ? "true" : "false") + "}";
    }
    // Every reply the sender made has finished (its finished slot has run with it).
    static bool replies_finished(const TorvaneSessionInfoSender& sender)
    {
        const QList<QNetworkReply*> replies = sender.findChildren<QNetworkReply*>();
        return std::all_of(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isFinished(); });
    }
    static std::vector<FormPart> parts_of(const LocalHttpServer::Request& request)
    {
        std::vector<FormPart> parts;
        EXPECT_TRUE(split_form(request.header("content-type"), request.body, parts));
        return parts;
    }

    TestApplicationMember app;
    LocalHttpServer server;
    QByteArray configuration;
    std::vector<std::pair<QString, std::optional<QVariant>>> saved;
    QString saved_version;
};

} // namespace

// The configuration names an endpoint on the same server and enables the upload; data
// handed over before it arrived is dropped, data afterwards is posted with its hash and
// the version, and nothing more leaves once the user withdraws the opt-in.
TEST_F(TorvaneSessionInfoSenderTest, PostsDataHashAndVersionToTheConfiguredEndpoint)
{
    ASSERT_TRUE(server.is_listening());
    configuration = endpoint_configuration(true);
    TorvaneSessionInfoSender sender(nullptr);
    sender.send_data("too early");
    ASSERT_TRUE(server.wait_for_requests(1));
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return replies_finished(sender); }));
    EXPECT_EQ(server.inq_requests()[0].method, "GET");
    ASSERT_TRUE(sender.is_enabled());
    EXPECT_EQ(sender.inq_endpoint(), server.base_url() + QStringLiteral("/upload"));

    std::mt19937 random(11);
    QByteArray data(1000, '\0');
    for (char& b : data)
        b = char(random() & 0xff);
    // One post at a time: two posts in flight may reach the server in either order.
    sender.send_data(data);
    ASSERT_TRUE(server.wait_for_requests(2));
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return replies_finished(sender); }));
    sender.send_data(QByteArray());
    ASSERT_TRUE(server.wait_for_requests(3));
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return replies_finished(sender); }));

    const struct
    {
        QByteArray data;
        QByteArray hash;
    } expected[] = {
        {data, QCryptographicHash::hash(data + origin.toLatin1(), QCryptographicHash::Md5).toHex()},
        // MD5 of the origin text alone, worked out apart from the program.
        {QByteArray(), "187a98f919e6abce0dd1195650155dc0"},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const LocalHttpServer::Request& post = server.inq_requests()[std::size_t(i + 1)];
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.path, "/upload");
        EXPECT_FALSE(post.body.contains(origin.toLatin1()));
        const std::vector<FormPart> parts = parts_of(post);
        ASSERT_EQ(parts.size(), 3u);
        const QByteArray names[] = {"data", "hash", "version"};
        const QByteArray bodies[] = {expected[i].data, expected[i].hash, "3.5.1.0"};
        for (int p = 0; p < 3; ++p) {
            ASSERT_EQ(parts[p].headers.size(), 1u);
            EXPECT_EQ(parts[p].headers[0].second, "form-data; name=\"" + names[p] + "\"");
            EXPECT_EQ(parts[p].body, bodies[p]);
        }
    }

    // The network layer may open a connection per post or keep one alive: only the
    // connections made after the opt-out count.
    const int connections = server.inq_connection_count();
    QSettings().setValue(consent_key, false);
    EXPECT_FALSE(sender.is_enabled());
    sender.send_data("after the opt-out");
    ASSERT_TRUE(server.round_trip_sentinel());
    EXPECT_EQ(server.inq_requests().size(), 3u);
    EXPECT_EQ(server.inq_connection_count(), connections);
}

TEST_F(TorvaneSessionInfoSenderTest, ConfigurationDecidesEndpointAndUpload)
{
    const QByteArray endpoint = server.base_url().toUtf8() + "/upload";
    QByteArray other_host = endpoint;
    other_host.replace("127.0.0.1", "localhost");
    QByteArray other_scheme = endpoint;
    other_scheme.replace("http:", "https:");
    const struct
    {
        QByteArray document;
        bool enabled;
        bool endpoint_kept;
    } cases[] = {
        {"{\"endpoint\": \"" + endpoint + "\", \"enabled\": true}", true, true},
        {"{\"endpoint\": \"" + endpoint + "\", \"enabled\": false}", false, true},
        {"{\"endpoint\": \"" + endpoint + "\"}", false, true},
        {"{\"endpoint\": \"" + endpoint + "\", \"enabled\": \"true\"}", false, true},
        {"{\"endpoint\": \"" + endpoint + "\", \"enabled\": 1}", false, true},
        {"{\"enabled\": true}", false, false},
        {"{\"endpoint\": 7, \"enabled\": true}", false, false},
        {"{\"endpoint\": \"file:///tmp/upload\", \"enabled\": true}", false, false},
        // Another host or scheme than the configured service's is refused.
        {"{\"endpoint\": \"" + other_host + "\", \"enabled\": true}", false, false},
        {"{\"endpoint\": \"" + other_scheme + "\", \"enabled\": true}", false, false},
        {"{\"endpoint\": \"http://127.0.0.1.example/upload\", \"enabled\": true}", false, false},
        {"[\"" + endpoint + "\", true]", false, false},
        {"{\"endpoint\": \"" + endpoint + "\", \"enabled\": tr", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document.toStdString());
        configuration = c.document;
        const std::size_t before = server.inq_requests().size();
        TorvaneSessionInfoSender sender(nullptr);
        ASSERT_TRUE(server.wait_for_requests(before + 1));
        ASSERT_TRUE(LocalHttpServer::wait_until([&] { return replies_finished(sender); }));
        EXPECT_EQ(sender.is_enabled(), c.enabled);
        EXPECT_EQ(sender.inq_endpoint(), c.endpoint_kept ? QString::fromUtf8(endpoint) : QString());
    }
}

// Without the opt-in, the address or a usable origin text the sender makes no connection,
// neither for its configuration nor for data.
TEST_F(TorvaneSessionInfoSenderTest, NoConnectionWithoutOptInAddressAndOrigin)
{
    configuration = endpoint_configuration(true);
    const struct
    {
        const char* name;
        QVariant consent;  // invalid: not set
        QVariant address;
        QVariant origin_text;
    } cases[] = {
        {"no opt-in", QVariant(), QVariant(server.base_url()), QVariant(origin)},
        {"opt-out", QVariant(false), QVariant(server.base_url()), QVariant(origin)},
        {"no address", QVariant(true), QVariant(), QVariant(origin)},
        {"blank address", QVariant(true), QVariant(QStringLiteral("  ")), QVariant(origin)},
        {"no origin", QVariant(true), QVariant(server.base_url()), QVariant()},
        {"short origin", QVariant(true), QVariant(server.base_url()), QVariant(origin.left(19))},
        {"long origin", QVariant(true), QVariant(server.base_url()), QVariant(origin + QLatin1Char('x'))},
        {"origin with a control character", QVariant(true), QVariant(server.base_url()),
         QVariant(origin.left(19) + QLatin1Char('\t'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings settings;
        const std::pair<QString, QVariant> values[] = {
            {consent_key, c.consent}, {address_key, c.address}, {origin_key, c.origin_text}};
        for (const auto& [key, value] : values) {
            if (value.isValid())
                settings.setValue(key, value);
            else
                settings.remove(key);
        }
        TorvaneSessionInfoSender sender(nullptr);
        sender.send_data("statistics");
        EXPECT_FALSE(sender.is_enabled());
        ASSERT_TRUE(server.round_trip_sentinel());
        EXPECT_TRUE(sender.findChildren<QNetworkReply*>().isEmpty());
    }
    EXPECT_EQ(server.inq_connection_count(), 0);
    EXPECT_TRUE(server.inq_requests().empty());
}

// A configuration answer without end is cut off as it arrives and one that never comes is
// given up after the timeout; the upload stays off.
TEST_F(TorvaneSessionInfoSenderTest, EndlessOrSilentConfigurationIsGivenUp)
{
    for (const UnansweredCase& c : unanswered_cases) {
        SCOPED_TRACE(c.what);
        ScopedNetworkTimeout timeout(c.timeout_ms);
        server.behaviour = [&](const LocalHttpServer::Request&) { return c.behaviour; };
        const int held_before = server.inq_held_count();
        {
            TorvaneSessionInfoSender sender(nullptr);
            int ended = 0;
            QObject::connect(sender.findChild<QNetworkAccessManager*>(), &QNetworkAccessManager::finished, &sender,
                             [&ended] { ++ended; });
            // The request ends (cut off, or given up whether or not the server had read it).
            ASSERT_TRUE(LocalHttpServer::wait_until([&] { return ended > 0 && replies_finished(sender); }));
            EXPECT_FALSE(sender.is_enabled());
        }
        // With the client gone no connection of it is left held open. (Qt may keep a cut
        // connection open a while after the reply ended on a busy machine.)
        ASSERT_TRUE(LocalHttpServer::wait_until([&] { return server.inq_held_count() == held_before; }));
    }
}
