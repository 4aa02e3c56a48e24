/*
 * Runs the analytics, update check, tutorial video download, remote configuration and session
 * statistics code in one process and expects the number of open sockets to stay the same. The
 * count is read from /proc, so the check depends on Linux. Stored web addresses are removed before
 * any service is built, and the consent setting is written at the start of each round, ahead of
 * the objects that run under it. The services work on the application's own QSettings, so the
 * user's consent value is saved first and put back at the end.
 */
#include "AuthoringTools/Torvane/Network/GAnalytics.h"
#include "AuthoringTools/Torvane/Network/JRXConfiguration.h"
#include "AuthoringTools/Torvane/Network/JRXManager.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Network/TorvaneSessionInfoSender.h"
#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloadManager.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/Network/UpdateChecker.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialGroup.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialSteps.h"
#include "AuthoringTools/Torvane/tests/LocalHttpServer.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <optional>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The sockets this process holds open, counted from its descriptor table.
int open_socket_count()
{
    // The descriptor opendir itself holds points to a directory, so it does not add to the count.
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (const dirent* entry = readdir(dir)) {
        char path[300];
        std::snprintf(path, sizeof(path), "/proc/self/fd/%s", entry->d_name);
        char target[256];
        // readlink writes no terminator. Leaving one byte free keeps target[n] in bounds: at most
        // 255 bytes are read, so the last possible index is 255. Entries that are not links, such
        // as "." and "..", give -1 and are skipped.
        const ssize_t n = readlink(path, target, sizeof(target) - 1);
        if (n > 0) {
            target[n] = 0;
            // Only the prefix is compared, because an inode number follows it, as in
            // "socket:[12345]".
            if (std::strncmp(target, "socket:", 7) == 0)
                ++count;
        }
    }
    closedir(dir);
    return count;
}

class ProgramConfiguration : public JRXConfiguration
{
public:
    QString inq_application_handle() override { return QStringLiteral("torvane"); }
    JRXClientInfo inq_client_info() override { return {QStringLiteral("TV-L-en"), QStringLiteral("en"), QStringLiteral("3.5"), true}; }
};

} // namespace

// With no web address configured, every network service of the program runs its start-up
// and its first rounds without opening a single socket, with the user's opt-in or without.
TEST(NetworkServicesOff, NoSocketWithoutAddresses)
{
    test_application();
    QSettings settings;
    // An empty optional means the key was absent, which differs from a stored false and is
    // restored by removing the key.
    const std::optional<QVariant> saved_consent =
        settings.contains(QStringLiteral("AnalyticsEnabled")) ? std::optional<QVariant>(settings.value("AnalyticsEnabled"))
                                                             : std::nullopt;
    settings.remove(TorvaneWebAddresses::group_name());
    // Taken after the application object exists, so sockets already open by then belong to the
    // baseline.
    const int before = open_socket_count();
    for (const bool consent : {false, true}) {
        SCOPED_TRACE(consent);
        settings.setValue(QStringLiteral("AnalyticsEnabled"), consent);
        TorvaneAnalytics analytics;
        GAnalytics* client = GAnalytics::instance();
        client->set_send_interval(20);
        analytics.rendering_method_used(QStringLiteral("software"));
        analytics.start_session();

        UpdateChecker checker(nullptr, TorvaneWebAddresses::inq_address(TorvaneWebAddresses::updates),
                              QStringLiteral("/updates/check/"), QStringLiteral("Torvane"), QStringLiteral("Torvane"),
                              QStringLiteral("3.5.1"), QStringLiteral("TV-L-en-3.5.1"));
        auto* video = new TorvaneTutorial(QStringLiteral("intro"), QStringLiteral("intro"), false, 0, true, QString(),
                                          1000, QString(), QString(), new TorvaneTutorialSteps(), nullptr);
        TorvaneTutorialManager tutorials({new TorvaneTutorialGroup(QStringLiteral("g"), QString(), {video}, false)});
        TorvaneVideoDownloadManager videos(&tutorials);
        videos.start_downloads();
        ProgramConfiguration configuration;
        JRXManager remote(&configuration);
        remote.inq_jrx(QStringLiteral("NetworkServicesOff"), QStringLiteral("A"), QStringLiteral("B"));
        EXPECT_FALSE(remote.upload());
        TorvaneSessionInfoSender statistics(nullptr);
        statistics.send_data("bytes");

        // Waits relative to the current count, since the client may have ticked before: from 7 it
        // waits for 10. Without the wait, sockets could be counted before any timed round had run.
        const int ticks = client->inq_tick_count();
        ASSERT_TRUE(LocalHttpServer::wait_until([&] { return client->inq_tick_count() >= ticks + 3; }));
        checker.begin_http_request();
        EXPECT_EQ(open_socket_count(), before);
        client->set_send_interval(30000);
        client->clear_queue();
        QSettings().remove(QStringLiteral("ABTests/NetworkServicesOff"));
    }
    if (saved_consent)
        settings.setValue(QStringLiteral("AnalyticsEnabled"), *saved_consent);
    else
        settings.remove(QStringLiteral("AnalyticsEnabled"));
}
