#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloadManager.h"
#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloader.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialGroup.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialSteps.h"
#include "AuthoringTools/Torvane/tests/LocalHttpServer.h"
#include "AuthoringTools/Torvane/tests/TorvaneLanguageTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

namespace {

// One answer of the video server.
struct Answer
{
    QByteArray status = "200 OK";
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Sent in pieces of this size, one every interval (0: all at once).
    int chunk = 0;
    int interval_ms = 0;
    // The Content-Length announced when it differs from the body's (a connection dropped
    // part way).
    qint64 announced = -1;
};

// An HTTP/1.1 server on 127.0.0.1 for GET and HEAD: records each request line and answers
// as `answer` says, a slow answer piece by piece; it closes each connection after its answer.
class VideoServer
{
public:
    std::function<Answer(const QByteArray& method, const QByteArray& path)> answer;

    VideoServer()
    {
        server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                socket->setParent(&server);
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const int end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
                    buffer->clear();
                    respond(socket, first.value(0), first.value(1));
                });
            }
        });
    }
    QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    const std::vector<QByteArray>& inq_requests() const { return requests; }
    int inq_connection_count() const { return connections; }

private:
    void respond(QTcpSocket* socket, const QByteArray& method, const QByteArray& path)
    {
        requests.push_back(method + ' ' + path);
        const Answer a = answer ? answer(method, path) : Answer();
        QByteArray head = "HTTP/1.1 " + a.status + "\r\nConnection: close\r\nContent-Type: video/x-ms-wmv\r\n" +
                          "Content-Length: " + QByteArray::number(a.announced >= 0 ? a.announced : a.body.size()) +
                          "\r\n";
        for (const auto& [name, value] : a.headers)
            head += name + ": " + value + "\r\n";
        socket->write(head + "\r\n");
        if (method == "HEAD" || a.chunk <= 0) {
            if (method != "HEAD")
                socket->write(a.body);
            socket->disconnectFromHost();
            return;
        }
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, a] {
            socket->write(a.body.mid(*sent, a.chunk));
            *sent += a.chunk;
            if (*sent >= a.body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(a.interval_ms);
    }

    QTcpServer server;
    std::vector<QByteArray> requests;
    int connections = 0;
};

QByteArray video_bytes(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool write_file(const QString& path, const QByteArray& bytes, const QDateTime& time)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    return file.setFileTime(time, QFileDevice::FileModificationTime);
}

class VideoDownloadTest : public ::testing::Test
{
protected:
    VideoDownloadTest()
    {
        previous_data_home = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data_home.path().toUtf8());
        QSettings settings;
        saved_address = settings.value(address_key);
        settings.setValue(address_key, server.base_url());
        folder = TorvaneVideoDownloadManager::inq_video_folder();
        QDir().mkpath(folder);
    }
    ~VideoDownloadTest() override
    {
        manager.reset();
        tutorials.reset();
        qputenv("XDG_DATA_HOME", previous_data_home);
        QSettings settings;
        if (saved_address.isValid())
            settings.setValue(address_key, saved_address);
        else
            settings.remove(address_key);
    }
    // Tutorials with these ids, each with a video.
    void make_manager(const QStringList& ids)
    {
        manager.reset();
        QList<TorvaneTutorial*> list;
        for (const QString& id : ids)
            list.append(new TorvaneTutorial(id, id, false, 0, true, QString(), 1000, QString(), QString(),
                                            new TorvaneTutorialSteps(), nullptr));
        tutorials = std::make_unique<TorvaneTutorialManager>(
            QList<TorvaneTutorialGroup*>{new TorvaneTutorialGroup(QStringLiteral("g"), QString(), list, false)});
        manager = std::make_unique<TorvaneVideoDownloadManager>(tutorials.get());
    }
    QString video_url(const QString& name) const { return QUrl::fromLocalFile(folder + name).toString(); }
    static QByteArray config_path(const char* name) { return QByteArray("/config/?id=") + name + "&r=1&v=3.5.1.0"; }
    // The folder's files, temporary ones included.
    QStringList files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    TestApplicationMember app;
    QTemporaryDir data_home;
    QByteArray previous_data_home;
    const QString address_key =
        TorvaneWebAddresses::group_name() + QLatin1Char('/') + QLatin1String(TorvaneWebAddresses::videos);
    QVariant saved_address;
    VideoServer server;
    QString folder;
    std::unique_ptr<TorvaneTutorialManager> tutorials;
    std::unique_ptr<TorvaneVideoDownloadManager> manager;
};

} // namespace

// Missing videos come one after another in the tutorials' order; a download slower than
// 0.5 MiB/s makes the next one come in its small version, a fast one the full size; then
// every video present, the server's copies are walked with one HEAD each and nothing more
// is fetched.
TEST_F(VideoDownloadTest, MissingVideosAreFetchedInOrderFullOrSmallBySpeed)
{
    const QByteArray slow = video_bytes(64 * 1024, 1);
    const QByteArray fast = video_bytes(2 * 1024 * 1024, 2);
    const QByteArray third = video_bytes(2 * 1024 * 1024 + 100, 3);
    server.answer = [&](const QByteArray& method, const QByteArray& path) {
        Answer a;
        if (method == "HEAD")
            return a;
        if (path == config_path("intro.wmv")) {
            // 64 KiB over at least 8 × 30 ms: below 0.3 MiB/s.
            a.body = slow;
            a.chunk = 8 * 1024;
            a.interval_ms = 30;
        } else if (path == config_path("shape-small.wmv")) {
            a.body = fast;
        } else if (path == config_path("skin.wmv")) {
            a.body = third;
        } else {
            a.status = "404 Not Found";
        }
        return a;
    };
    make_manager({QStringLiteral("intro"), QStringLiteral("shape"), QStringLiteral("skin")});
    EXPECT_EQ(manager->inq_file_names(), QStringList({"intro.wmv", "shape.wmv", "skin.wmv"}));
    QSignalSpy done(manager.get(), &TorvaneVideoDownloadManager::fileDownloaded);
    QSignalSpy failed(manager.get(), &TorvaneVideoDownloadManager::fileDownloadFailed);
    QSignalSpy progress(manager.get(), &TorvaneVideoDownloadManager::setPercentDownloaded);
    manager->start_downloads();
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return server.inq_requests().size() >= 6 || failed.size() > 0; }));
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return !manager->inq_downloader()->is_busy(); }));
    EXPECT_EQ(failed.size(), 0);
    const std::vector<QByteArray> expected = {
        "GET " + config_path("intro.wmv"),  "GET " + config_path("shape-small.wmv"), "GET " + config_path("skin.wmv"),
        "HEAD " + config_path("intro.wmv"), "HEAD " + config_path("shape.wmv"),      "HEAD " + config_path("skin.wmv"),
    };
    EXPECT_EQ(server.inq_requests(), expected);
    ASSERT_EQ(done.size(), 3);
    EXPECT_EQ(done[0][0].toString(), video_url(QStringLiteral("intro.wmv")));
    EXPECT_EQ(done[1][0].toString(), video_url(QStringLiteral("shape.wmv")));
    EXPECT_EQ(done[2][0].toString(), video_url(QStringLiteral("skin.wmv")));
    EXPECT_EQ(read_file(folder + "intro.wmv"), slow);
    EXPECT_EQ(read_file(folder + "shape.wmv"), fast);
    EXPECT_EQ(read_file(folder + "skin.wmv"), third);
    EXPECT_EQ(files(), QStringList({"intro.wmv", "shape.wmv", "skin.wmv"}));
    EXPECT_TRUE(manager->inq_all_videos_present());
    // The slow video's progress: whole percentages of whole KiB, rising to 100.
    double last = -1;
    int slow_reports = 0;
    for (const QList<QVariant>& report : progress) {
        if (report[0].toString() != video_url(QStringLiteral("intro.wmv")))
            continue;
        ++slow_reports;
        EXPECT_GE(report[1].toDouble(), last);
        last = report[1].toDouble();
    }
    EXPECT_GE(slow_reports, 2);
    EXPECT_EQ(last, 100.0);
    EXPECT_EQ(progress.last()[1].toDouble(), 100.0);
    EXPECT_TRUE(QDir(folder).entryList(QStringList{QStringLiteral("*-updated*")}).isEmpty());
}

// A server copy newer than the video is fetched into the "-updated" file beside it; the
// next start puts it in the video's place. In German the names carry the language code.
TEST_F(VideoDownloadTest, NewerServerCopyIsInstalledAtTheNextStart)
{
    ScopedTestTranslation german(true);
    ASSERT_TRUE(german.loaded());
    const QDateTime old_time(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC);
    const QByteArray newer = video_bytes(3000, 9);
    ASSERT_TRUE(write_file(folder + "intro_de.wmv", "old intro", old_time));
    ASSERT_TRUE(write_file(folder + "shape_de.wmv", "old shape", old_time));
    server.answer = [&](const QByteArray&, const QByteArray& path) {
        Answer a;
        if (path == config_path("intro_de.wmv")) {
            a.headers.emplace_back("Last-Modified", "Sat, 14 Mar 2026 09:26:53 GMT");
            a.body = newer;
        } else {
            a.headers.emplace_back("Last-Modified", "Wed, 01 Jan 2019 00:00:00 GMT");
        }
        return a;
    };
    make_manager({QStringLiteral("intro"), QStringLiteral("shape")});
    EXPECT_EQ(TorvaneVideoDownloadManager::inq_video_file_name(QStringLiteral("intro"), true),
              QStringLiteral("intro-small_de.wmv"));
    QSignalSpy done(manager.get(), &TorvaneVideoDownloadManager::fileDownloaded);
    manager->start_downloads();
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return server.inq_requests().size() >= 3; }))
        << QByteArrayList(server.inq_requests().begin(), server.inq_requests().end()).join(" | ").toStdString();
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return !manager->inq_downloader()->is_busy(); }));
    const std::vector<QByteArray> expected = {"HEAD " + config_path("intro_de.wmv"), "GET " + config_path("intro_de.wmv"),
                                              "HEAD " + config_path("shape_de.wmv")};
    EXPECT_EQ(server.inq_requests(), expected);
    EXPECT_EQ(done.size(), 0);
    EXPECT_EQ(read_file(folder + "intro_de.wmv"), "old intro");
    EXPECT_EQ(read_file(folder + "intro_de-updated.wmv"), newer);

    // The next start: the update takes the video's place, then the walk finds nothing new.
    server.answer = [](const QByteArray&, const QByteArray&) {
        Answer a;
        a.headers.emplace_back("Last-Modified", "Wed, 01 Jan 2019 00:00:00 GMT");
        return a;
    };
    make_manager({QStringLiteral("intro"), QStringLiteral("shape")});
    manager->start_downloads();
    EXPECT_EQ(read_file(folder + "intro_de.wmv"), newer);
    EXPECT_EQ(files(), QStringList({"intro_de.wmv", "shape_de.wmv"}));
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return server.inq_requests().size() >= 5; }));
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return !manager->inq_downloader()->is_busy(); }));
}

// Whatever goes wrong, the video's file is not there afterwards, nor any part of it, and
// the video is reported as failed.
TEST_F(VideoDownloadTest, IncompleteDownloadsLeaveNoFile)
{
    // The same server under another name is another host.
    const QByteArray elsewhere = QUrl(server.base_url()).toString().replace("127.0.0.1", "localhost").toUtf8();
    const struct
    {
        const char* what;
        Answer answer;
    } cases[] = {
        {"dropped connection", Answer{"200 OK", {}, video_bytes(1000, 4), 0, 0, 100000}},
        {"not found", Answer{"404 Not Found", {}, "no such video", 0, 0, -1}},
        {"server error", Answer{"500 Internal Server Error", {}, video_bytes(1000, 4), 0, 0, -1}},
        {"empty", Answer{"200 OK", {}, QByteArray(), 0, 0, -1}},
        {"redirect to ftp", Answer{"302 Found", {{"Location", "ftp://127.0.0.1/intro.wmv"}}, QByteArray(), 0, 0, -1}},
        {"redirect to another host",
         Answer{"302 Found", {{"Location", elsewhere + "/files/intro.wmv"}}, QByteArray(), 0, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = server.inq_requests().size();
        server.answer = [&](const QByteArray&, const QByteArray&) { return c.answer; };
        make_manager({QStringLiteral("intro")});
        QSignalSpy failed(manager.get(), &TorvaneVideoDownloadManager::fileDownloadFailed);
        QSignalSpy done(manager.get(), &TorvaneVideoDownloadManager::fileDownloaded);
        manager->start_downloads();
        // The failure makes the video come once more, in its small version, and no more.
        ASSERT_TRUE(LocalHttpServer::wait_until([&] { return failed.size() >= 2; }));
        ASSERT_TRUE(LocalHttpServer::wait_until([&] { return !manager->inq_downloader()->is_busy(); }));
        EXPECT_EQ(failed.size(), 2);
        EXPECT_EQ(failed[0][0].toString(), video_url(QStringLiteral("intro.wmv")));
        EXPECT_EQ(failed[1][0].toString(), video_url(QStringLiteral("intro.wmv")));
        EXPECT_EQ(done.size(), 0);
        ASSERT_EQ(server.inq_requests().size(), before + 2);
        EXPECT_EQ(server.inq_requests()[before], "GET " + config_path("intro.wmv"));
        EXPECT_EQ(server.inq_requests()[before + 1], "GET " + config_path("intro-small.wmv"));
        EXPECT_FALSE(manager->is_fast_connection());
        EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();
        EXPECT_FALSE(manager->inq_downloaded(video_url(QStringLiteral("intro.wmv"))));
    }
}

// Redirects are followed, a relative one resolved against the address asked; the signals
// name the video first asked for. A loop is given up after five.
TEST_F(VideoDownloadTest, RedirectsAreFollowedAtMostFiveInARow)
{
    const QByteArray bytes = video_bytes(2 * 1024 * 1024, 5);
    server.answer = [&](const QByteArray&, const QByteArray& path) {
        Answer a;
        if (path == config_path("intro.wmv")) {
            a.status = "302 Found";
            a.headers.emplace_back("Location", "/files/intro.wmv");
        } else if (path == "/files/intro.wmv") {
            a.body = bytes;
        } else {
            a.status = "301 Moved Permanently";
            a.headers.emplace_back("Location", path + "x");
        }
        return a;
    };
    make_manager({QStringLiteral("intro"), QStringLiteral("loop")});
    QSignalSpy done(manager.get(), &TorvaneVideoDownloadManager::fileDownloaded);
    QSignalSpy failed(manager.get(), &TorvaneVideoDownloadManager::fileDownloadFailed);
    manager->start_downloads();
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return failed.size() >= 2; }));
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return !manager->inq_downloader()->is_busy(); }));
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0][0].toString(), video_url(QStringLiteral("intro.wmv")));
    EXPECT_EQ(read_file(folder + "intro.wmv"), bytes);
    EXPECT_EQ(failed.size(), 2);
    EXPECT_EQ(failed[0][0].toString(), video_url(QStringLiteral("loop.wmv")));
    // intro, its target, then the loop's address and five redirects, twice: the loop's
    // video in its full size or, after a slow first download, its small one, then once
    // more in its small one.
    ASSERT_EQ(server.inq_requests().size(), 2u + 6u + 6u);
    EXPECT_EQ(server.inq_requests()[1], "GET /files/intro.wmv");
    for (const std::size_t last : {std::size_t(7), std::size_t(13)}) {
        EXPECT_TRUE(server.inq_requests()[last].startsWith("GET /config/?id=loop"));
        EXPECT_TRUE(server.inq_requests()[last].endsWith("xxxxx"));
        EXPECT_FALSE(server.inq_requests()[last].endsWith("xxxxxx"));
    }
    EXPECT_TRUE(server.inq_requests()[8].startsWith("GET /config/?id=loop-small.wmv"));
    EXPECT_EQ(files(), QStringList({"intro.wmv"}));
}

// A server that says its copy was changed at a time still to come does not make the video
// come again: the date is not taken, and the walk goes on.
TEST_F(VideoDownloadTest, FutureServerDateIsIgnored)
{
    const QDateTime old_time(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC);
    ASSERT_TRUE(write_file(folder + "intro.wmv", "old intro", old_time));
    ASSERT_TRUE(write_file(folder + "shape.wmv", "old shape", old_time));
    const QByteArray future = QLocale::c()
                                  .toString(QDateTime::currentDateTimeUtc().addYears(5),
                                            QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                                  .toLatin1();
    server.answer = [&](const QByteArray&, const QByteArray&) {
        Answer a;
        a.headers.emplace_back("Last-Modified", future);
        a.body = "new";
        return a;
    };
    make_manager({QStringLiteral("intro"), QStringLiteral("shape")});
    manager->start_downloads();
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return server.inq_requests().size() >= 2; }));
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return !manager->inq_downloader()->is_busy(); }));
    const std::vector<QByteArray> expected = {"HEAD " + config_path("intro.wmv"), "HEAD " + config_path("shape.wmv")};
    EXPECT_EQ(server.inq_requests(), expected);
    EXPECT_EQ(files(), QStringList({"intro.wmv", "shape.wmv"}));
}

// A download that outgrows its size limit is stopped as the bytes come, and a server that
// never answers is given up after the timeout, for a download and for a HEAD request
// alike, also when the timeout runs out before the server has read the request; no
// request is left open and nothing is left in the folder.
TEST_F(VideoDownloadTest, EndlessOrSilentAnswersAreGivenUp)
{
    LocalHttpServer endless_server;
    const struct
    {
        const char* what;
        LocalHttpServer::Behaviour behaviour;
        bool head;
        int timeout_ms;
    } cases[] = {
        // Only the size limit can end this one before the test's guard.
        {"endless download", LocalHttpServer::Behaviour::endless, false, 4 * LocalHttpServer::wait_guard_ms},
        {"silent download", LocalHttpServer::Behaviour::hang, false, 200},
        {"silent HEAD", LocalHttpServer::Behaviour::hang, true, 200},
        // Given up before the request reached the server, as on a busy machine.
        {"download given up at once", LocalHttpServer::Behaviour::hang, false, 1},
        {"HEAD given up at once", LocalHttpServer::Behaviour::hang, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedNetworkTimeout timeout(c.timeout_ms);
        endless_server.behaviour = [&](const LocalHttpServer::Request&) { return c.behaviour; };
        const int held_before = endless_server.inq_held_count();
        auto downloader_held = std::make_unique<TorvaneVideoDownloader>();
        TorvaneVideoDownloader& downloader = *downloader_held;
        downloader.set_size_limit(1024 * 1024);
        QSignalSpy failed(&downloader, &TorvaneVideoDownloader::downloadFailed);
        QSignalSpy stamped(&downloader, &TorvaneVideoDownloader::last_modified);
        if (c.head)
            downloader.check_timestamp(endless_server.base_url() + "/v.wmv");
        else
            downloader.download(endless_server.base_url() + "/v.wmv", folder + "v.wmv");
        ASSERT_TRUE(LocalHttpServer::wait_until([&] { return failed.size() + stamped.size() > 0; }));
        EXPECT_FALSE(downloader.is_busy());
        if (c.head) {
            ASSERT_EQ(stamped.size(), 1);
            EXPECT_FALSE(stamped[0][0].toDateTime().isValid());
        } else {
            EXPECT_EQ(failed.size(), 1);
            EXPECT_EQ(downloader.inq_speed(), 0.0);
        }
        EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();
        // With the client gone no request of it is left held open, whether or not the
        // server had it. (Qt may keep a cut connection open a while after the reply ended
        // on a busy machine.)
        downloader_held.reset();
        ASSERT_TRUE(LocalHttpServer::wait_until([&] { return endless_server.inq_held_count() == held_before; }));
    }
}

// Without an address nothing is asked and nothing can be fetched.
TEST_F(VideoDownloadTest, WithoutAnAddressNothingIsAsked)
{
    QSettings().setValue(address_key, QString());
    make_manager({QStringLiteral("intro")});
    EXPECT_FALSE(manager->can_download());
    QSignalSpy failed(manager.get(), &TorvaneVideoDownloadManager::fileDownloadFailed);
    manager->start_downloads();
    manager->download(video_url(QStringLiteral("intro.wmv")));
    EXPECT_EQ(failed.size(), 1);
    // Only the file-name part of the URL counts.
    ASSERT_TRUE(write_file(folder + "intro.wmv", "x", QDateTime::currentDateTime()));
    EXPECT_TRUE(manager->inq_downloaded(QStringLiteral("file:///somewhere/else/intro.wmv")));
    EXPECT_FALSE(manager->inq_downloaded(QStringLiteral("file:///somewhere/else/..")));
    EXPECT_EQ(server.inq_connection_count(), 0);
}

namespace {

TEST(TorvaneVideoDownloadManager, DownloadedLooksOnlyAtTheFileNameInTheVideoFolder)
{
    test_application();
    const QString folder = TorvaneVideoDownloadManager::inq_video_folder();
    ASSERT_TRUE(folder.endsWith('/'));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile video(folder + QStringLiteral("overview.wmv"));
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    video.write("not really a film");
    video.close();

    TorvaneVideoDownloadManager manager(nullptr);
    struct Row
    {
        QString url;
        bool downloaded;
    };
    const Row rows[] = {
        {QUrl::fromLocalFile(folder + QStringLiteral("overview.wmv")).toString(), true},
        {QUrl::fromLocalFile(QStringLiteral("/elsewhere/overview.wmv")).toString(), true},
        {QUrl::fromLocalFile(folder + QStringLiteral("lite-mode.wmv")).toString(), false},
        {QUrl::fromLocalFile(folder).toString(), false},
        {QString(), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(manager.inq_downloaded(row.url), row.downloaded) << row.url.toStdString();
    QFile::remove(folder + QStringLiteral("overview.wmv"));
}

TEST(TorvaneVideoDownloadManager, MissingVideoWithoutADownloaderFailsAtOnce)
{
    test_application();
    TorvaneVideoDownloadManager manager(nullptr);
    EXPECT_FALSE(manager.can_download());
    QSignalSpy failed(&manager, &TorvaneVideoDownloadManager::fileDownloadFailed);
    const QString url = QUrl::fromLocalFile(TorvaneVideoDownloadManager::inq_video_folder() + "absent.wmv").toString();
    manager.download(url);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), url);
}

} // namespace
