#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloadManager.h"

#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "Utility/Files/ZFilePath.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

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

QString TorvaneVideoDownloadManager::inq_video_folder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool TorvaneVideoDownloadManager::inq_downloaded(const QString& filename) const
{
    const QString name = QFileInfo(QUrl(filename).toLocalFile()).fileName();
    if (!ZFilePath::is_bare_name(name))
        return false;
    return QFileInfo(inq_video_folder() + name).isFile();
}

bool TorvaneVideoDownloadManager::can_download() const
{
    // Videos are fetched only by the network services' downloader, which this build does not
    // have: a video that is not on disk is not available, whatever address is configured.
    return false;
}

void TorvaneVideoDownloadManager::download(const QString& filename)
{
    emit fileDownloadFailed(filename);
}
