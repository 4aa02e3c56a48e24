#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Opens the program's help at its table of contents or at a named topic and tells the
// user when it cannot. The main object owns one launcher; QML reaches it through the
// main object's launchHelp.
class TorvaneLaunchHelpBase : public QObject
{
    Q_OBJECT

public:
    // The widget (or null) becomes the parent of the message boxes.
    explicit TorvaneLaunchHelpBase(QWidget* message_parent_in = nullptr);
    ~TorvaneLaunchHelpBase() override;

    virtual void launch_contents() = 0;
    virtual void launch_topic(const QString& topic) = 0;

    // One warning "Failed to open help. Please try re-installing the application." under
    // the title "Torvane help", followed by a line feed and the detail when there is one.
    // Offscreen or under test answers (TorvaneTestAnswers) no box opens: the message goes
    // to standard error.
    void report_failure(const QString& detail = QString());
    // A warning with this text alone under the title "Torvane help", shown as
    // report_failure shows its own.
    void report_warning(const QString& text);

private:
    QPointer<QWidget> message_parent;
};
