/*
 * Runs one network request at a time, either a GET that streams a video into a QSaveFile or a HEAD
 * that asks for its date. The member reply marks the current request; signals from a reply that
 * has been replaced are recognized by comparing with it and ignored. Redirects are followed by
 * hand, each hop being a new request counted against current_url, the address first asked for. The
 * target file changes only when a complete body is committed, and each finished slot clears reply
 * before emitting, so a listener can start the next request at once.
 */
#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloader.h"

#include "AuthoringTools/Torvane/Network/TorvaneReplyLimits.h"
#include "Utility/Files/ZReplacingWrite.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>

namespace {

bool is_web_url(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The same scheme, host and port: a redirect stays with the service the address names.
bool is_same_origin(const QUrl& a, const QUrl& b)
{
    // A port left out counts as the scheme's default, so an https address without a port matches
    // the same one with :443.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80) ==
               b.port(b.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

QNetworkRequest request_for(const QUrl& url)
{
    QNetworkRequest request(url);
    // Redirects are followed here, counted and checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

} // namespace

TorvaneVideoDownloader::TorvaneVideoDownloader() : QObject(nullptr), network(new QNetworkAccessManager(this)) {}

TorvaneVideoDownloader::~TorvaneVideoDownloader()
{
    if (reply)
        reply->abort();
}

void TorvaneVideoDownloader::download(const QString& url, const QString& target_path_in)
{
    // The same video is already on its way, so it goes on undisturbed. A HEAD request has no file
    // and does not count, even for the same URL.
    if (url == current_url && reply && file)
        return;
    if (reply) {
        QNetworkReply* old = reply;
        // Cleared and disconnected before the abort, which emits finished at once; otherwise
        // downloaded_internal would take the old reply's end for a failure of the new download.
        reply = nullptr;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    // Dropping an uncommitted QSaveFile discards its temporary file and leaves the target as it
    // was.
    file.reset();
    current_url = url;
    target_path = target_path_in;
    redirects = 0;
    write_failed = false;
    const QUrl address(url, QUrl::StrictMode);
    QDir().mkpath(QFileInfo(target_path).absolutePath());
    file = std::make_unique<QSaveFile>(target_path);
    if (!is_web_url(address) || !file->open(QIODevice::WriteOnly)) {
        file.reset();
        // Reported from the event loop, as a network failure would be.
        QMetaObject::invokeMethod(this, &TorvaneVideoDownloader::fail, Qt::QueuedConnection);
        return;
    }
    get(address);
}

void TorvaneVideoDownloader::check_timestamp(const QString& url)
{
    // A request in flight wins: the check is dropped and no last_modified follows for it.
    if (reply)
        return;
    file.reset();
    current_url = url;
    redirects = 0;
    const QUrl address(url, QUrl::StrictMode);
    if (!is_web_url(address)) {
        emit last_modified(QDateTime());
        return;
    }
    head(address);
}

void TorvaneVideoDownloader::get(const QUrl& url)
{
    bytes_received = 0;
    bytes_total = -1;
    // Restarted on every hop, so the speed covers just the answer that carries the video.
    stopwatch.restart();
    reply = network->get(request_for(url));
    // A video may take long; only a stall ends it.
    TorvaneReplyLimits::limit(reply, size_limit, TorvaneReplyLimits::Deadline::activity);
    connect(reply, &QNetworkReply::readyRead, this, &TorvaneVideoDownloader::take_data);
    connect(reply, &QNetworkReply::downloadProgress, this, &TorvaneVideoDownloader::download_progress);
    connect(reply, &QNetworkReply::finished, this, &TorvaneVideoDownloader::downloaded_internal);
}

void TorvaneVideoDownloader::head(const QUrl& url)
{
    reply = network->head(request_for(url));
    TorvaneReplyLimits::limit(reply, longest_head_answer);
    connect(reply, &QNetworkReply::finished, this, &TorvaneVideoDownloader::handle_head_request);
}

void TorvaneVideoDownloader::take_data()
{
    auto* source = qobject_cast<QNetworkReply*>(sender());
    if (source && source == reply)
        write_data(source);
}

void TorvaneVideoDownloader::write_data(QNetworkReply* source)
{
    // The data is taken off the reply even when it is then dropped, so an unwanted body does not
    // pile up in its buffer.
    const QByteArray bytes = source->readAll();
    // Only the body of a 200 answer is the video; a redirect's page is dropped.
    if (source->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 || !file || write_failed)
        return;
    if (file->size() + bytes.size() > size_limit || file->write(bytes) != bytes.size()) {
        // Must be set before the abort, which runs downloaded_internal within this call; that slot
        // then sees the flag and fails instead of committing a partial file.
        write_failed = true;
        // Nothing more of this answer can be kept: stop reading it at once.
        if (source->isRunning())
            source->abort();
    }
}

void TorvaneVideoDownloader::download_progress(qint64 received, qint64 total)
{
    if (sender() != reply)
        return;
    bytes_received = received;
    bytes_total = total;
    emit new_data_received();
}

QUrl TorvaneVideoDownloader::redirect_target(QNetworkReply* finished, bool& refused)
{
    refused = false;
    const int status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant target = finished->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (status < 300 || status > 399 || !target.isValid())
        return QUrl();
    // A relative target is resolved against the hop that sent it, but the origin is compared with
    // the first address, so a chain cannot drift away step by step.
    const QUrl next = finished->url().resolved(target.toUrl());
    // The counter comes last in the condition, so it rises only for a target that passed the other
    // tests. An empty result with refused false means the answer is final.
    if (!is_web_url(next) || !is_same_origin(next, QUrl(current_url, QUrl::StrictMode)) || next == finished->url() ||
        ++redirects > redirect_limit) {
        refused = true;
        return QUrl();
    }
    return next;
}

QNetworkReply* TorvaneVideoDownloader::take_finished_reply()
{
    auto* finished = qobject_cast<QNetworkReply*>(sender());
    if (!finished)
        return nullptr;
    // Released whether or not it is the current one, so a replaced reply does not linger.
    finished->deleteLater();
    if (finished != reply)
        return nullptr;
    reply = nullptr;
    return finished;
}

void TorvaneVideoDownloader::fail()
{
    if (file)
        file->cancelWriting();
    file.reset();
    // Zeroed so that the speed of an earlier success is not read as this download's.
    speed = 0.0;
    emit downloadFailed();
}

void TorvaneVideoDownloader::downloaded_internal()
{
    QNetworkReply* finished = take_finished_reply();
    if (!finished)
        return;
    bool refused = false;
    const QUrl next = redirect_target(finished, refused);
    if (!next.isEmpty()) {
        // Nothing of a redirect's answer was written; the file starts afresh all the same.
        file = std::make_unique<QSaveFile>(target_path);
        write_failed = false;
        if (!file->open(QIODevice::WriteOnly)) {
            fail();
            return;
        }
        get(next);
        return;
    }
    // Fetches what arrived after the last readyRead; the size taken below would otherwise fall
    // short.
    write_data(finished);
    const int status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant announced = finished->header(QNetworkRequest::ContentLengthHeader);
    const qint64 size = file ? file->size() : 0;
    // An empty body counts as a failure, and so does a size other than the announced one: 4000
    // bytes written against a Content-Length of 5000 is a broken transfer. Without the header the
    // size cannot be compared.
    const bool complete = !refused && finished->error() == QNetworkReply::NoError && status == 200 && file &&
                          !write_failed && size > 0 && (!announced.isValid() || announced.toLongLong() == size);
    if (!complete) {
        if (finished->error() != QNetworkReply::NoError)
            std::printf("Download failed: %s\n", finished->errorString().toUtf8().constData());
        fail();
        return;
    }
    // Taken before the commit, so the time to finish the file does not lower the speed.
    const double seconds = double(stopwatch.nsecsElapsed()) * 1e-9;
    if (!commit_save_file(*file)) {
        file.reset();
        fail();
        return;
    }
    file.reset();
    // In MiB per second: 10485760 bytes in 4 s give 2.5. The floor of a microsecond prevents a
    // division by zero. It is set before the signal because the listener reads it there.
    speed = double(size) / (std::max(seconds, 1e-6) * 1048576.0);
    emit downloaded();
}

void TorvaneVideoDownloader::handle_head_request()
{
    QNetworkReply* finished = take_finished_reply();
    if (!finished)
        return;
    bool refused = false;
    const QUrl next = redirect_target(finished, refused);
    if (!next.isEmpty()) {
        head(next);
        return;
    }
    QDateTime timestamp;
    // After an error or a refused redirect the timestamp stays invalid but is still emitted, so a
    // caller walking a list can go on.
    if (!refused && finished->error() == QNetworkReply::NoError)
        timestamp = finished->header(QNetworkRequest::LastModifiedHeader).toDateTime();
    emit last_modified(timestamp);
}
