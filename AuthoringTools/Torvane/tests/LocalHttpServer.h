#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include "AuthoringTools/Torvane/Network/TorvaneReplyLimits.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 for the network tests: it records each request
// (method, path, headers with lower-case names, body of Content-Length bytes) and answers
// it with the status that `status` gives (200 unless set) and the body that `answer` gives, then closes the connection.
class LocalHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray& name) const
        {
            for (const auto& [key, value] : headers)
                if (key == name.toLower())
                    return value;
            return QByteArray();
        }
    };

    // How a request is met: answered as above; never answered (the connection kept open);
    // or answered with a status 200 and a body without end, sent as fast as the client reads.
    enum class Behaviour
    {
        answer,
        hang,
        endless,
    };

    std::function<QByteArray(const Request&)> answer = [](const Request&) { return QByteArray(); };
    std::function<Behaviour(const Request&)> behaviour = [](const Request&) { return Behaviour::answer; };
    // The status line's code and text of each answer.
    std::function<QByteArray(const Request&)> status = [](const Request&) { return QByteArray("200 OK"); };

    LocalHttpServer()
    {
        server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connection_count;
                socket->setParent(&server);
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    take_request(socket, *buffer);
                });
            }
        });
    }

    bool is_listening() const { return server.isListening(); }
    QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    int inq_connection_count() const { return connection_count; }
    // Connections of hung or endless answers that the client closed.
    int inq_abandoned_count() const { return abandoned_count; }
    // Connections of hung or endless answers that the client has not closed yet. A client
    // that gives up before its request has come in (its timeout running out on a busy
    // machine before the server read it) leaves none, and none is counted as abandoned for
    // it: its connection, if made, may stay open and idle in its network manager's pool.
    int inq_held_count() const { return held_count; }
    const std::vector<Request>& inq_requests() const { return requests; }

    // Runs the event loop until the condition holds; false when it still does not after
    // 30 s (a guard against a hang, not a measurement).
    static bool wait_until(const std::function<bool()>& condition)
    {
        QElapsedTimer guard;
        guard.start();
        while (!condition()) {
            if (guard.elapsed() > wait_guard_ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
        return true;
    }
    static constexpr int wait_guard_ms = 30000;
    bool wait_for_requests(std::size_t n) const
    {
        return wait_until([this, n] { return requests.size() >= n; });
    }

    // Connects a plain socket of the test's own and waits until the server has taken it:
    // whatever connection the code under test had started before is then in as well.
    bool round_trip_sentinel()
    {
        const int before = connection_count;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
        const bool seen = wait_until([&] { return connection_count > before; });
        --connection_count;
        // Let anything still queued run.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return seen;
    }

private:
    void take_request(QTcpSocket* socket, QByteArray& buffer)
    {
        const int header_end = buffer.indexOf("\r\n\r\n");
        if (header_end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(header_end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.emplace_back(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = request.header("content-length").toInt();
        if (buffer.size() < header_end + 4 + length)
            return;
        request.body = buffer.mid(header_end + 4, length);
        buffer.remove(0, header_end + 4 + length);
        requests.push_back(request);
        const Behaviour how = behaviour(request);
        if (how == Behaviour::hang || how == Behaviour::endless) {
            ++held_count;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] {
                ++abandoned_count;
                --held_count;
            });
            if (how == Behaviour::endless) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
                const auto pump = [socket] {
                    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024)
                        socket->write(QByteArray(64 * 1024, 'x'));
                };
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
                pump();
            }
            return;
        }
        const QByteArray body = answer(request);
        socket->write("HTTP/1.1 " + status(request) + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server;
    std::vector<Request> requests;
    int connection_count = 0;
    int abandoned_count = 0;
    int held_count = 0;
};

// The network services' timeout for the length of a scope: tests keep hangs short.
class ScopedNetworkTimeout
{
public:
    explicit ScopedNetworkTimeout(int milliseconds) : previous(TorvaneReplyLimits::inq_timeout_ms())
    {
        TorvaneReplyLimits::set_timeout_ms(milliseconds);
    }
    ~ScopedNetworkTimeout() { TorvaneReplyLimits::set_timeout_ms(previous); }
    ScopedNetworkTimeout(const ScopedNetworkTimeout&) = delete;
    ScopedNetworkTimeout& operator=(const ScopedNetworkTimeout&) = delete;

private:
    int previous;
};

// The two ways a server fails to answer: without end, or not at all. The endless answer
// runs under a timeout longer than the tests' guard (LocalHttpServer::wait_guard_ms), so
// that only a size cap can end it.
struct UnansweredCase
{
    const char* what;
    LocalHttpServer::Behaviour behaviour;
    int timeout_ms;
};
inline constexpr UnansweredCase unanswered_cases[] = {
    {"endless", LocalHttpServer::Behaviour::endless, 4 * LocalHttpServer::wait_guard_ms},
    {"silent", LocalHttpServer::Behaviour::hang, 200},
    // Given up before the server has read the request, as on a busy machine.
    {"given up at once", LocalHttpServer::Behaviour::hang, 1},
};

// One part of a multipart/form-data body: its header lines (lower-case names) and body.
struct FormPart
{
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// Splits a multipart/form-data body by the boundary of its Content-Type header, written
// out from RFC 7578 and RFC 2046: "--" boundary CRLF before the first part, CRLF "--"
// boundary CRLF between parts, CRLF "--" boundary "--" CRLF at the end; each part's header
// lines, an empty line and its body. False when the layout differs.
inline bool split_form(const QByteArray& content_type, const QByteArray& body, std::vector<FormPart>& parts)
{
    parts.clear();
    if (!content_type.startsWith("multipart/form-data;"))
        return false;
    const int at = content_type.indexOf("boundary=");
    if (at < 0)
        return false;
    QByteArray boundary = content_type.mid(at + 9).trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray opening = "--" + boundary + "\r\n";
    const QByteArray between = "\r\n--" + boundary + "\r\n";
    const QByteArray closing = "\r\n--" + boundary + "--\r\n";
    if (!body.startsWith(opening) || !body.endsWith(closing))
        return false;
    QByteArray rest = body.mid(opening.size(), body.size() - opening.size() - closing.size());
    while (true) {
        const int next = rest.indexOf(between);
        const QByteArray text = next < 0 ? rest : rest.left(next);
        const int blank = text.indexOf("\r\n\r\n");
        if (blank < 0)
            return false;
        FormPart part;
        const QByteArray head = text.left(blank) + "\r\n";
        for (int from = 0; from < head.size();) {
            const int end = head.indexOf("\r\n", from);
            const QByteArray line = head.mid(from, end - from);
            const int colon = line.indexOf(':');
            // A header line holds no other CR or LF.
            if (colon <= 0 || line.contains('\r') || line.contains('\n'))
                return false;
            part.headers.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            from = end + 2;
        }
        part.body = text.mid(blank + 4);
        parts.push_back(part);
        if (next < 0)
            return true;
        rest = rest.mid(next + between.size());
    }
}
