#pragma once

#include "AuthoringTools/Torvane/Shell/TorvaneLaunchHelpBase.h"

#include <QString>

#include <functional>

class QUrl;

// The help as a folder of HTML pages per language, "qzb_<code>" in the data folder (also
// "qzb_en" for English): "index.htm" is the table of contents and "<topic>.htm" a topic.
// Pages open in the user's browser through the desktop's URL handler; without a program
// for web pages the user is told so and given the page's path.
class TorvaneLaunchHelpWin : public TorvaneLaunchHelpBase
{
    Q_OBJECT

public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    explicit TorvaneLaunchHelpWin(QWidget* message_parent_in = nullptr);
    ~TorvaneLaunchHelpWin() override;

    // The help folder of the current language; empty after reporting "Missing help data: "
    // with the folder when it does not exist.
    QString inq_help_file();

    void launch_contents() override;
    // A topic is a bare page name ("quickstartguide", "keyboardshortcuts").
    void launch_topic(const QString& topic) override;

    // Replaces what opens a page (QDesktopServices::openUrl; false when nothing opened
    // it) and returns the previous opener; an empty opener restores the desktop's.
    static UrlOpener set_url_opener(UrlOpener opener);

private:
    void open_page(const QString& file_path);
};
