#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// Fetches one tutorial video at a time over http or https. The body is written beside the
// target file as it arrives and takes the target's place only once it is complete: a
// status 200, as many bytes as the answer announced (when it did), at least one byte.
// Anything else leaves the target as it was. Redirects are followed, at most
// `redirect_limit` in a row and only on the scheme and host (and port) of the address
// asked, so a redirect can neither lead elsewhere nor from https down to http. A download
// is aborted the moment its answer outgrows the size limit or a write of it fails, and
// given up when nothing moves for the network timeout. A HEAD request reads the
// Last-Modified time of a server copy. One request is in flight at a time; a new download
// takes the place of the one in flight.
class TorvaneVideoDownloader : public QObject
{
    Q_OBJECT

public:
    static constexpr int redirect_limit = 5;
    // Larger answers are refused.
    static constexpr qint64 longest_video = qint64(2) << 30;
    // A HEAD answer has no body; a page's worth is tolerated.
    static constexpr qint64 longest_head_answer = 64 * 1024;

    TorvaneVideoDownloader();
    ~TorvaneVideoDownloader() override;

    // Fetches the address into the file at target_path. The same address while it is in
    // flight is not fetched twice.
    void download(const QString& url, const QString& target_path);
    // Asks for the address's Last-Modified time (`last_modified`); only when idle.
    void check_timestamp(const QString& url);
    bool is_busy() const { return !reply.isNull(); }
    // The largest answer taken (`longest_video` unless set; tests set less).
    void set_size_limit(qint64 bytes) { size_limit = bytes; }

    // Set for a fetch that replaces an existing video.
    void set_update(bool on) { update = on; }
    bool is_update() const { return update; }
    QString inq_current_url() const { return current_url; }
    QString inq_target_path() const { return target_path; }
    // MiB per second of the last download; 0 after a failed one.
    double inq_speed() const { return speed; }
    qint64 inq_bytes_received() const { return bytes_received; }
    // -1 when the answer gives no size.
    qint64 inq_bytes_total() const { return bytes_total; }

signals:
    void downloaded();
    void downloadFailed();
    void new_data_received();
    void last_modified(const QDateTime& timestamp);

private:
    void get(const QUrl& url);
    void head(const QUrl& url);
    void downloaded_internal();
    void handle_head_request();
    void take_data();
    void write_data(QNetworkReply* source);
    void download_progress(qint64 received, qint64 total);
    // The reply's redirect target when it is one to follow; an empty URL otherwise.
    // `refused` is set for a redirect that must not be followed.
    QUrl redirect_target(QNetworkReply* finished, bool& refused);
    // The reply whose finishing called the slot, released later; null (and nothing else
    // to do) when it is not the request under way (an abandoned one).
    QNetworkReply* take_finished_reply();
    void fail();

    QNetworkAccessManager* network = nullptr;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QSaveFile> file;
    QString current_url;
    QString target_path;
    QElapsedTimer stopwatch;
    double speed = 0.0;
    qint64 bytes_received = 0;
    qint64 bytes_total = -1;
    qint64 size_limit = longest_video;
    int redirects = 0;
    bool update = false;
    bool write_failed = false;
};
