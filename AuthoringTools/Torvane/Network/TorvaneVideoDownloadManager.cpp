/*
 * Works through the tutorial videos one request at a time, driven by the signals of a single
 * downloader. start_downloads fetches the first missing video, and each success looks for the next
 * until none is missing. Then timestamp_index walks the same list, comparing server dates with the
 * local files and fetching newer copies beside them. Since both phases share the downloader, the
 * completion slots ask is_update to learn which one they are in. Every index refers to file_names,
 * with small_names parallel to it.
 */
#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloadManager.h"

#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloader.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/Shell/LanguageManager.h"
#include "AuthoringTools/Torvane/Shell/TorvaneProductInfo.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "Utility/Files/ZFilePath.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>

TorvaneVideoDownloadManager::TorvaneVideoDownloadManager(TorvaneTutorialManager* tutorial_manager_in)
    : QObject(nullptr), tutorial_manager(tutorial_manager_in), downloader(std::make_unique<TorvaneVideoDownloader>())
{
    if (tutorial_manager) {
        for (const QString& id : tutorial_manager->inq_video_tutorial_ids()) {
            const QString name = inq_video_file_name(id, false);
            // An id from a tutorial file that is no bare name never becomes a path.
            if (!ZFilePath::is_bare_name(name))
                continue;
            // Both lists grow together, so one index names the full and the small version of the
            // same video. Without a tutorial manager they stay empty, and start_downloads then
            // finds nothing missing.
            file_names.append(name);
            small_names.append(inq_video_file_name(id, true));
        }
    }
    connect(downloader.get(), &TorvaneVideoDownloader::downloaded, this,
            &TorvaneVideoDownloadManager::finished_downloading);
    connect(downloader.get(), &TorvaneVideoDownloader::downloadFailed, this,
            &TorvaneVideoDownloadManager::download_failed);
    connect(downloader.get(), &TorvaneVideoDownloader::new_data_received, this,
            &TorvaneVideoDownloadManager::new_data_arrived);
    connect(downloader.get(), &TorvaneVideoDownloader::last_modified, this,
            &TorvaneVideoDownloadManager::handle_last_modified);
}

TorvaneVideoDownloadManager::~TorvaneVideoDownloadManager() = default;

QString TorvaneVideoDownloadManager::inq_video_folder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString TorvaneVideoDownloadManager::inq_video_file_name(const QString& tutorial_id, bool small)
{
    // The size suffix is added before localization, so the language code ends up after "-small":
    // the id "intro" gives intro.wmv and intro-small.wmv as the names to localize.
    return LanguageManager::localized_filename(tutorial_id + (small ? QStringLiteral("-small.wmv") : QStringLiteral(".wmv")),
                                               false);
}

QString TorvaneVideoDownloadManager::inq_video_url(const QString& file_name)
{
    QString base = TorvaneWebAddresses::inq_address(TorvaneWebAddresses::videos);
    if (base.isEmpty())
        return QString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Encoding keeps characters such as "&" or a space in the file name from breaking up the
    // query: "a b.wmv" is sent as "a%20b.wmv".
    return base + QStringLiteral("/config/?id=") + QString::fromUtf8(QUrl::toPercentEncoding(file_name)) +
           QStringLiteral("&r=1&v=") + TorvaneProductInfo::inq_application_version();
}

QString TorvaneVideoDownloadManager::inq_updated_path(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // A dot before the last slash belongs to a folder, not to an extension: "/v.1/intro" becomes
    // "/v.1/intro-updated", while "/v.1/intro.wmv" becomes "/v.1/intro-updated.wmv".
    if (dot < 0 || dot < slash)
        return path + QStringLiteral("-updated");
    return path.left(dot) + QStringLiteral("-updated") + path.mid(dot);
}

bool TorvaneVideoDownloadManager::inq_downloaded(const QString& filename) const
{
    // Just the last part of the path is kept, so a URL that points into another folder is still
    // looked up in the video folder.
    const QString name = QFileInfo(QUrl(filename).toLocalFile()).fileName();
    if (!ZFilePath::is_bare_name(name))
        return false;
    return QFileInfo(inq_video_folder() + name).isFile();
}

bool TorvaneVideoDownloadManager::can_download() const
{
    return TorvaneWebAddresses::is_configured(TorvaneWebAddresses::videos);
}

void TorvaneVideoDownloadManager::download(const QString& filename)
{
    const QString name = QFileInfo(QUrl(filename).toLocalFile()).fileName();
    // The lookup uses full-size names, as videos are stored under these even when the small
    // version was fetched. An unknown name or a missing address is reported with the caller's own
    // URL, before any download in flight is touched.
    const int index = file_names.indexOf(name);
    if (index < 0 || inq_config_url(index).isEmpty()) {
        OrvixVisionLib::report_diagnostic("TorvaneVideoDownloadManager::download -- unable to find video id: %s\n",
                                          name.toUtf8().constData());
        emit fileDownloadFailed(filename);
        return;
    }
    start_download(index, false);
}

void TorvaneVideoDownloadManager::start_downloads()
{
    if (!can_download())
        return;
    // Runs before the search for missing videos, so an updated copy whose video has been deleted
    // can fill the gap without a new download.
    install_updated_videos();
    download_next_missing();
}

void TorvaneVideoDownloadManager::install_updated_videos()
{
    const QString folder = inq_video_folder();
    for (const QString& name : file_names) {
        const QString path = folder + name;
        const QString updated = inq_updated_path(path);
        // The complete new copy takes the old one's place in one step.
        if (QFileInfo(updated).isFile())
            std::rename(QFile::encodeName(updated).constData(), QFile::encodeName(path).constData());
    }
}

void TorvaneVideoDownloadManager::download_next_missing()
{
    // Once set, the flag is not cleared again, so a later download that finishes does not start
    // the timestamp walk a second time.
    if (all_videos_present)
        return;
    const QString folder = inq_video_folder();
    // Searches from the start each time and begins at most one download; finished_downloading
    // calls back here for the next, so the files on disk are the only record of progress.
    for (int i = 0; i < file_names.size(); ++i) {
        if (!QFileInfo(folder + file_names[i]).isFile()) {
            start_download(i, false);
            return;
        }
    }
    all_videos_present = true;
    check_next_timestamp();
}

QString TorvaneVideoDownloadManager::inq_config_url(int index) const
{
    if (index < 0 || index >= file_names.size())
        return QString();
    // The address as configured now.
    return inq_video_url(fast_connection ? file_names[index] : small_names[index]);
}

void TorvaneVideoDownloadManager::start_download(int index, bool update)
{
    const QString url = inq_config_url(index);
    if (url.isEmpty())
        return;
    current_index = index;
    // Must be set before the download starts, because the completion slots branch on it.
    downloader->set_update(update);
    const QString path = inq_video_folder() + file_names[index];
    // The target carries the full-size name whichever version the URL asks for. An update goes to
    // the "-updated" file, so the present video stays in place until install_updated_videos runs
    // at a later start.
    downloader->download(url, update ? inq_updated_path(path) : path);
}

void TorvaneVideoDownloadManager::check_next_timestamp()
{
    if (timestamp_index >= file_names.size())
        return;
    const QString url = inq_config_url(timestamp_index);
    if (url.isEmpty())
        return;
    // The answer comes back through handle_last_modified, which either moves on to the next index
    // or starts an update.
    downloader->check_timestamp(url);
}

QString TorvaneVideoDownloadManager::video_name(int index) const
{
    if (index < 0 || index >= file_names.size())
        return QString();
    return QUrl::fromLocalFile(inq_video_folder() + file_names[index]).toString();
}

void TorvaneVideoDownloadManager::handle_last_modified(const QDateTime& timestamp)
{
    if (timestamp_index >= file_names.size())
        return;
    const QDateTime local = QFileInfo(inq_video_folder() + file_names[timestamp_index]).lastModified();
    // A server date still to come says nothing about the copy: taken at its word it would
    // make the video come again at every start.
    const bool usable = timestamp.isValid() && timestamp <= QDateTime::currentDateTimeUtc();
    // A copy written 10 days ago is replaced when the server's is dated 3 days ago, but kept when
    // the server's is 12 days old or equally old. The index stays put during the update;
    // finished_downloading or download_failed advances it.
    if (usable && local.isValid() && local < timestamp) {
        start_download(timestamp_index, true);
        return;
    }
    ++timestamp_index;
    check_next_timestamp();
}

void TorvaneVideoDownloadManager::finished_downloading()
{
    if (downloader->is_update()) {
        ++timestamp_index;
        check_next_timestamp();
        return;
    }
    emit fileDownloaded(video_name(current_index));
    // Set before the next search because inq_config_url reads it to choose the version: 30 MiB in
    // 40 s is 0.75 MiB/s and keeps full size, 30 MiB in 100 s is 0.3 and switches to small.
    fast_connection = downloader->inq_speed() > 0.5;
    download_next_missing();
}

bool TorvaneVideoDownloadManager::retry_small(int index)
{
    if (index < 0 || index >= file_names.size() || retried.contains(index))
        return false;
    // Recorded before the new attempt, so a second failure of this video returns false above
    // instead of looping. With its retry spent, no further download is started from here.
    retried.insert(index);
    fast_connection = false;
    download_next_missing();
    return true;
}

void TorvaneVideoDownloadManager::download_failed()
{
    if (downloader->is_update()) {
        // The old video stays; the walk goes on.
        ++timestamp_index;
        check_next_timestamp();
        return;
    }
    // Sent before the retry, so listeners hear of the failure even if the small version then
    // succeeds.
    emit fileDownloadFailed(video_name(current_index));
    // A failed or empty download may be the connection's fault: the next missing video
    // (this one again, then in its small version) is asked for once more in this run.
    retry_small(current_index);
}

void TorvaneVideoDownloadManager::new_data_arrived()
{
    // Updates run in the background and report no progress.
    if (downloader->is_update() || current_index < 0)
        return;
    // Whole KiB over whole KiB; no total (or less than a KiB of it) reports 0.
    const qint64 total_kib = downloader->inq_bytes_total() / 1024;
    const qint64 received_kib = downloader->inq_bytes_received() / 1024;
    double percent = 0.0;
    if (total_kib > 0)
        percent = std::min(100.0, double(received_kib) * 100.0 / double(total_kib));
    emit setPercentDownloaded(video_name(current_index), percent);
}
