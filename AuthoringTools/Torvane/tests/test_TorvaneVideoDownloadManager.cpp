#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloadManager.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QUrl>

namespace {

TEST(TorvaneVideoDownloadManager, DownloadedLooksOnlyAtTheFileNameInTheVideoFolder)
{
    test_application();
    const QString folder = TorvaneVideoDownloadManager::inq_video_folder();
    ASSERT_TRUE(folder.endsWith('/'));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile video(folder + QStringLiteral("overview.wmv"));
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    video.write("not really a film");
    video.close();

    TorvaneVideoDownloadManager manager(nullptr);
    struct Row
    {
        QString url;
        bool downloaded;
    };
    const Row rows[] = {
        {QUrl::fromLocalFile(folder + QStringLiteral("overview.wmv")).toString(), true},
        {QUrl::fromLocalFile(QStringLiteral("/elsewhere/overview.wmv")).toString(), true},
        {QUrl::fromLocalFile(folder + QStringLiteral("lite-mode.wmv")).toString(), false},
        {QUrl::fromLocalFile(folder).toString(), false},
        {QString(), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(manager.inq_downloaded(row.url), row.downloaded) << row.url.toStdString();
    QFile::remove(folder + QStringLiteral("overview.wmv"));
}

TEST(TorvaneVideoDownloadManager, MissingVideoWithoutADownloaderFailsAtOnce)
{
    test_application();
    TorvaneVideoDownloadManager manager(nullptr);
    EXPECT_FALSE(manager.can_download());
    QSignalSpy failed(&manager, &TorvaneVideoDownloadManager::fileDownloadFailed);
    const QString url = QUrl::fromLocalFile(TorvaneVideoDownloadManager::inq_video_folder() + "absent.wmv").toString();
    manager.download(url);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), url);
}

} // namespace
