#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloadManager.h"

#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"

TorvaneVideoDownloadManager::TorvaneVideoDownloadManager(TorvaneTutorialManager* tutorial_manager_in)
    : QObject(nullptr), tutorial_manager(tutorial_manager_in)
{
}

TorvaneVideoDownloadManager::~TorvaneVideoDownloadManager() = default;

void TorvaneVideoDownloadManager::start_background_downloads()
{
    if (!TorvaneWebAddresses::is_configured(TorvaneWebAddresses::videos))
        return;
    // Every video the tutorials name is on disk when no tutorial names one.
    all_videos_present = tutorial_manager == nullptr || tutorial_manager->inq_video_tutorial_ids().isEmpty();
}
