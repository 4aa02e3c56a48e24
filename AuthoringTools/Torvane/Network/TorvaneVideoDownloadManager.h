#pragma once

#include <QObject>
#include <QString>

class TorvaneTutorialManager;

// Keeps the videos of the known tutorials on disk: brings finished updates into place and
// downloads missing videos in the background from the videos address (group
// "WebAddresses", key "videos"). Without a configured address it does nothing. The main
// object owns it; QML sees it as video_download_manager.
class TorvaneVideoDownloadManager : public QObject
{
    Q_OBJECT

public:
    explicit TorvaneVideoDownloadManager(TorvaneTutorialManager* tutorial_manager_in);
    ~TorvaneVideoDownloadManager() override;

    // Called once at start-up.
    void start_background_downloads();

    // True once a run found every known tutorial video on disk.
    bool inq_all_videos_present() const { return all_videos_present; }

    // The folder videos are kept in: the user's application data folder.
    static QString inq_video_folder();
    // Whether the video named by a file URL (only its file-name part counts) is in the video folder.
    Q_INVOKABLE bool inq_downloaded(const QString& filename) const;
    // Whether a missing video can be fetched (never in this build: there is no downloader yet).
    Q_INVOKABLE bool can_download() const;
    // Asks for the video named by a file URL; without a downloader it fails at once.
    Q_INVOKABLE void download(const QString& filename);

signals:
    void setPercentDownloaded(QString videoNameFromCpp, double percentDownloaded);
    void fileDownloaded(QString videoNameFromCpp);
    void fileDownloadFailed(QString videoNameFromCpp);

public:
    TorvaneTutorialManager* inq_tutorial_manager() const { return tutorial_manager; }

private:
    TorvaneTutorialManager* tutorial_manager = nullptr;
    bool all_videos_present = false;
};
