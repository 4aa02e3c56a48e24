#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QObject>
#include <QString>

// Drives the QML modal message box (context property "modal"): a short text with an
// optional progress bar that covers the interface while a long step runs, together with
// the wait cursor. However many messages are shown, one hide leaves no wait cursor
// behind. It never runs the event loop itself: what it asks for is drawn at the next
// return to the loop.
class TorvaneModalDlg : public QObject
{
    Q_OBJECT

public:
    TorvaneModalDlg();
    ~TorvaneModalDlg() override;

    // Shows or updates the box (progress in percent; 0 or less: no bar) and pushes the
    // wait cursor once; no events are processed.
    void display_message(const OrvixVisionLib::VString& message, double percent);
    // Hides the box and pops the wait cursor this object pushed, if any.
    void hide_message();
    // Shows or updates the progress of work running on a thread of its own (title and
    // percent). Blocking, the box covers the interface as display_message's does (work
    // that owns the document); otherwise a bar over the foot of the window lets editing
    // go on. Cancellable adds a Cancel button (which asks the session to cancel). No wait
    // cursor: the window keeps answering.
    void display_job(const QString& title, double percent, bool blocking, bool cancellable);
    // The job's display goes (the box of display_message stays when it is shown).
    void hide_job();
    bool inq_job_shown() const { return job_shown; }

    const OrvixVisionLib::VString& inq_text() const { return text; }
    double inq_progress() const { return progress; }
    bool inq_wait_cursor_set() const { return wait_cursor_set; }

signals:
    void showModalMessage(QString modalText, double modalWidth, double modalHeight, double percentComplete);
    void close();
    void showJobProgress(QString title, double percent, bool blocking, bool cancellable);
    void hideJobProgress();

private:
    OrvixVisionLib::VString text;
    double progress = 0.0;
    bool wait_cursor_set = false;
    bool job_shown = false;
};
