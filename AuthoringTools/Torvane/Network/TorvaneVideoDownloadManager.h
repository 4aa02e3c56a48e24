#pragma once

#include <QObject>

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
    TorvaneTutorialManager* inq_tutorial_manager() const { return tutorial_manager; }

private:
    TorvaneTutorialManager* tutorial_manager = nullptr;
    bool all_videos_present = false;
};
