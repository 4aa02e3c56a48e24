/*
 * Checks what a multipart form post puts on the wire and who owns its objects, against an HTTP
 * server run by the test itself. A test builds a request from parts, post_and_receive sends it and
 * splits the body the server recorded back into parts, and the test compares these with what it
 * put in. Posting hands the request to the reply, so a request pointer must not be used once
 * post_and_receive has returned.
 */
#include "AuthoringTools/Torvane/Network/HttpPostRequest.h"
#include "AuthoringTools/Torvane/tests/LocalHttpServer.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

#include <random>

namespace {

class HttpPostRequestTest : public ::testing::Test
{
protected:
    // Posts the form to the server and returns what the server received as parts.
    std::vector<FormPart> post_and_receive(HttpPostRequest* request)
    {
        QNetworkReply* reply = request->post(&network, QUrl(server.base_url() + QStringLiteral("/form")));
        // Both waits are needed: the server must have recorded the request before it is read, and
        // the reply must be finished before its error code means anything.
        EXPECT_TRUE(server.wait_for_requests(1));
        EXPECT_TRUE(LocalHttpServer::wait_until([reply] { return reply->isFinished(); }));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError);
        delete reply;
        std::vector<FormPart> parts;
        // A failed EXPECT does not stop the function, so without this check front() would be
        // called on an empty list when nothing arrived.
        if (server.inq_requests().empty())
            return parts;
        const LocalHttpServer::Request& received = server.inq_requests().front();
        EXPECT_EQ(received.method, "POST");
        EXPECT_EQ(received.path, "/form");
        EXPECT_TRUE(split_form(received.header("content-type"), received.body, parts))
            << received.header("content-type").toStdString() << "\n" << received.body.toStdString();
        return parts;
    }

    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

    // Declared first, so it is built before the server and the network manager and destroyed after
    // them.
    TestApplicationMember app;
    LocalHttpServer server;
    QNetworkAccessManager network;
};

} // namespace

// Text, data, file and device parts arrive in order, each with exactly the headers the form
// gives it; names and file names keep every character except a quotation mark, CR and LF,
// which arrive percent-encoded, so the header line stays one line.
TEST_F(HttpPostRequestTest, FormArrivesAsMultipartBody)
{
    ASSERT_TRUE(server.is_listening());
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).absoluteFilePath(QStringLiteral("photo 1.jpg"));
    const QByteArray file_bytes("\xff\xd8\xff\xe0 not really a picture\r\n--\r\n", 30);
    {
        // The inner scope closes the file, which flushes its bytes before the form reads them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(file_bytes);
    }
    std::mt19937 random(7);
    QByteArray blob(300, '\0');
    for (char& b : blob)
        b = char(random() & 0xff);

    auto* request = new HttpPostRequest(nullptr);
    request->add_text_part(QStringLiteral("version"), QStringLiteral("3.5.1.0"));
    request->add_data_part(QStringLiteral("blob"), blob);
    request->add_text_part(QStringLiteral("empty"), QString());
    request->add_text_part(QString::fromUtf8("n\xc3\xa4me"), QString::fromUtf8("gr\xc3\xbc\xc3\x9f"));
    ASSERT_TRUE(request->add_file_part(QStringLiteral("image"), QStringLiteral("image/jpeg"), path));
    auto* device = new QBuffer;
    // QBuffer ignores setData while it is open, so the data goes in before open.
    device->setData("device bytes");
    device->open(QIODevice::ReadOnly);
    // Left raw, the CR LF in the name would begin another header line, and the double one in the
    // file name would end the headers and turn "body" into content.
    EXPECT_TRUE(request->add_device_part(QStringLiteral("a\"b\r\nX-Injected: 1"), QStringLiteral("text/plain"), device,
                                         QStringLiteral("x\".txt\r\n\r\nbody")));

    const std::vector<FormPart> parts = post_and_receive(request);
    // The loop below indexes expected by the number of parts received, so a different count has to
    // stop the test here.
    ASSERT_EQ(parts.size(), 6u);
    // Whole header lists are compared, so an extra header or a changed order fails too. The file
    // name sent is the full path, not just "photo 1.jpg".
    const struct
    {
        Headers headers;
        QByteArray body;
    } expected[] = {
        {{{"content-disposition", "form-data; name=\"version\""}}, "3.5.1.0"},
        {{{"content-disposition", "form-data; name=\"blob\""}}, blob},
        {{{"content-disposition", "form-data; name=\"empty\""}}, ""},
        {{{"content-disposition", "form-data; name=\"n\xc3\xa4me\""}}, "gr\xc3\xbc\xc3\x9f"},
        {{{"content-type", "image/jpeg"},
          {"content-disposition", "form-data; name=\"image\"; filename=\"" + path.toUtf8() + "\""}},
         file_bytes},
        {{{"content-type", "text/plain"},
          {"content-disposition", "form-data; name=\"a%22b%0D%0AX-Injected: 1\"; filename=\"x%22.txt%0D%0A%0D%0Abody\""}},
         "device bytes"},
    };
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i].headers, expected[i].headers);
        EXPECT_EQ(parts[i].body, expected[i].body);
    }
}

// A file that does not exist is refused with false and leaves the request usable: the text part
// added afterwards is the only one to arrive.
TEST_F(HttpPostRequestTest, MissingFileAddsNothing)
{
    QTemporaryDir dir;
    auto* request = new HttpPostRequest(nullptr);
    EXPECT_FALSE(request->add_file_part(QStringLiteral("image"), QStringLiteral("image/jpeg"),
                                        QDir(dir.path()).absoluteFilePath(QStringLiteral("missing.jpg"))));
    request->add_text_part(QStringLiteral("version"), QStringLiteral("3.5.1.0"));
    const std::vector<FormPart> parts = post_and_receive(request);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].headers, (Headers{{"content-disposition", "form-data; name=\"version\""}}));
}

// The reply owns the request from the post on: deleting it takes the request, its form and
// the devices of its file parts along, whether or not the transfer finished.
TEST_F(HttpPostRequestTest, DeletingTheReplyDeletesTheRequest)
{
    QObject holder;
    // QPointer turns null when its object is destroyed, which lets the test see deletions it does
    // not perform itself.
    QPointer<HttpPostRequest> request = new HttpPostRequest(&holder);
    QPointer<QBuffer> device = new QBuffer;
    device->setData("bytes");
    device->open(QIODevice::ReadOnly);
    request->add_device_part(QStringLiteral("file"), QStringLiteral("text/plain"), device, QStringLiteral("f.txt"));
    // No wait follows the post, so the reply is deleted while the transfer is still unfinished.
    QNetworkReply* reply = request->post(&network, QUrl(server.base_url() + QStringLiteral("/form")));
    ASSERT_TRUE(reply);
    EXPECT_EQ(request->parent(), reply);
    EXPECT_TRUE(holder.children().isEmpty());
    delete reply;
    EXPECT_TRUE(request.isNull());
    EXPECT_TRUE(device.isNull());
}
