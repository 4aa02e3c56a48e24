#pragma once

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class TorvaneTutorialManager;
class TorvaneVideoDownloader;

// Keeps the videos of the known tutorials on disk, fetched from the video configuration
// service (the "videos" address of the web-services settings; without one nothing is
// asked). At start an "-updated" copy left by an earlier run takes its video's place; then
// the missing videos are fetched one after another in the tutorials' order, each in its
// full size while the previous download ran faster than 0.5 MiB/s, else in its small
// version (stored under the same name). A failed or empty download clears the fast
// connection and asks for the next missing video once more (the same one, now small), once
// per video in a run. Once all are present the server's copies are walked with HEAD
// requests, and a newer one (never one dated in the future) is fetched into the
// "-updated" file. The main
// object owns the manager; QML sees it as video_download_manager and names a video by the
// "file:" URL of its local file, as the signals do.
class TorvaneVideoDownloadManager : public QObject
{
    Q_OBJECT

public:
    explicit TorvaneVideoDownloadManager(TorvaneTutorialManager* tutorial_manager_in);
    ~TorvaneVideoDownloadManager() override;

    // Called once at start-up: installs updated videos and starts fetching missing ones.
    void start_downloads();

    // True once every known tutorial video was found on disk.
    bool inq_all_videos_present() const { return all_videos_present; }

    // The folder videos are kept in: the user's application data folder, with "/".
    static QString inq_video_folder();
    // The video's file name: the id and ".wmv", with "_" and the language code before the
    // extension when the interface language is not English; "-small" after the id for the
    // small version.
    static QString inq_video_file_name(const QString& tutorial_id, bool small);
    // The configuration address of the video: the service's address, "/config/?id=", the
    // file name, "&r=1&v=" and the version; empty without an address.
    static QString inq_video_url(const QString& file_name);
    // The path with "-updated" before its extension.
    static QString inq_updated_path(const QString& path);

    // Whether the video named by a file URL (only its file-name part counts) is in the video folder.
    Q_INVOKABLE bool inq_downloaded(const QString& filename) const;
    // Whether a missing video can be fetched: an address is configured.
    Q_INVOKABLE bool can_download() const;
    // Fetches the video named by a file URL; it takes the place of a fetch in flight.
    Q_INVOKABLE void download(const QString& filename);

    TorvaneTutorialManager* inq_tutorial_manager() const { return tutorial_manager; }
    const QStringList& inq_file_names() const { return file_names; }
    bool is_fast_connection() const { return fast_connection; }
    TorvaneVideoDownloader* inq_downloader() const { return downloader.get(); }

signals:
    void setPercentDownloaded(QString videoNameFromCpp, double percentDownloaded);
    void fileDownloaded(QString videoNameFromCpp);
    void fileDownloadFailed(QString videoNameFromCpp);

private:
    void install_updated_videos();
    void download_next_missing();
    QString inq_config_url(int index) const;
    void start_download(int index, bool update);
    void check_next_timestamp();
    QString video_name(int index) const;
    void finished_downloading();
    void new_data_arrived();
    void download_failed();
    // After a failed normal download: once per video and run, clears the fast-connection
    // flag and fetches the next missing video. False when the video had its retry.
    bool retry_small(int index);
    void handle_last_modified(const QDateTime& timestamp);

    TorvaneTutorialManager* tutorial_manager = nullptr;
    QStringList file_names;
    QStringList small_names;
    std::unique_ptr<TorvaneVideoDownloader> downloader;
    int current_index = -1;
    int timestamp_index = 0;
    bool fast_connection = true;
    bool all_videos_present = false;
    // Videos whose failed download was asked for again in this run.
    QSet<int> retried;
};
