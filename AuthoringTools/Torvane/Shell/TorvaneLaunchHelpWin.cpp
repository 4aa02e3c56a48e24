#include "AuthoringTools/Torvane/Shell/TorvaneLaunchHelpWin.h"

#include "AuthoringTools/Torvane/Shell/LanguageManager.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <utility>

namespace {

TorvaneLaunchHelpWin::UrlOpener& url_opener()
{
    static TorvaneLaunchHelpWin::UrlOpener opener;
    return opener;
}

bool open_url(const QUrl& url)
{
    const TorvaneLaunchHelpWin::UrlOpener& opener = url_opener();
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

} // namespace

TorvaneLaunchHelpWin::TorvaneLaunchHelpWin(QWidget* message_parent_in) : TorvaneLaunchHelpBase(message_parent_in) {}

TorvaneLaunchHelpWin::~TorvaneLaunchHelpWin() = default;

TorvaneLaunchHelpWin::UrlOpener TorvaneLaunchHelpWin::set_url_opener(UrlOpener opener)
{
    return std::exchange(url_opener(), std::move(opener));
}

QString TorvaneLaunchHelpWin::inq_help_file()
{
    // Only the folder's own name gets the language code: the data folder's path may
    // itself contain dots.
    ZFilePath help = ZFilePath::data_folder();
    help.set_name(LanguageManager::localized_filename(QStringLiteral("qzb"), true));
    const QString folder = help.inq_full_path().to_qstring();
    if (QFileInfo(folder).isDir())
        return folder;
    report_failure(QCoreApplication::translate("TorvaneLaunchHelpWin", "Missing help data: %1").arg(folder));
    return QString();
}

void TorvaneLaunchHelpWin::open_page(const QString& file_path)
{
    // The pages are there (the folder was found): when nothing opens them, the desktop
    // has no program for web pages, and the user can still open the page by its path.
    if (!open_url(QUrl::fromLocalFile(file_path)))
        report_warning(QCoreApplication::translate("TorvaneLaunchHelpWin",
                                                   "No program to open the help pages was found. The page is %1")
                           .arg(QDir::toNativeSeparators(file_path)));
}

void TorvaneLaunchHelpWin::launch_contents()
{
    const QString folder = inq_help_file();
    if (!folder.isEmpty())
        open_page(folder + QLatin1String("/index.htm"));
}

void TorvaneLaunchHelpWin::launch_topic(const QString& topic)
{
    const QString folder = inq_help_file();
    if (folder.isEmpty())
        return;
    if (!ZFilePath::is_bare_name(topic)) {
        report_failure();
        return;
    }
    open_page(folder + QLatin1Char('/') + QStringLiteral("%1.htm").arg(topic));
}
