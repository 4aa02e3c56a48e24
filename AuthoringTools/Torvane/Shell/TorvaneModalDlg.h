#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <vector>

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
    // Shows or updates the progress of one piece of work running on a thread of its own,
    // known by key (title and percent). Several may run at once (an autosave while a
    // photograph is opened): each keeps its own row, and the one shown first is the lead,
    // the first blocking job begun, else the first begun. A blocking lead makes the box
    // cover the interface as display_message's does (work that owns the document);
    // otherwise a bar over the foot of the window lets editing go on. A cancellable lead
    // adds a Cancel button (which asks the session to cancel). No wait cursor: the window
    // keeps answering.
    void display_job(const void* key, const QString& title, double percent, bool blocking, bool cancellable);
    // That job's row goes; the display goes with the last one (the box of display_message
    // stays when it is shown).
    void hide_job(const void* key);
    // The row of the work known by `from` becomes that of `to`, which carries it on (a
    // project's preparation after its reading): the box stays up, under its title, rather
    // than hiding and a second one following; `from` ending then hides nothing. False, and
    // nothing changes, when `from` has no row or `to` has one already.
    bool hand_over_job(const void* from, const void* to);
    bool inq_job_shown() const { return !jobs.empty(); }
    // The rows shown after the lead's, in the order begun: maps of "title" and "percent".
    QVariantList inq_other_jobs() const;
    // The lead job's title; empty when none is shown.
    QString inq_lead_job_title() const;
    // The lead job's key, whose row the Cancel belongs to; null when none is shown.
    const void* inq_lead_job() const;

    const OrvixVisionLib::VString& inq_text() const { return text; }
    double inq_progress() const { return progress; }
    bool inq_wait_cursor_set() const { return wait_cursor_set; }

signals:
    void showModalMessage(QString modalText, double modalWidth, double modalHeight, double percentComplete);
    void close();
    // The lead job (see display_job) and the other running jobs' rows (inq_other_jobs).
    void showJobProgress(QString title, double percent, bool blocking, bool cancellable, QVariantList others);
    void hideJobProgress();

private:
    OrvixVisionLib::VString text;
    double progress = 0.0;
    bool wait_cursor_set = false;
    struct Job
    {
        const void* key = nullptr;
        QString title;
        double percent = 0.0;
        bool blocking = false;
        bool cancellable = false;
    };
    // The lead's index in jobs; -1 when there are none.
    int lead_index() const;
    void show_jobs();
    // The running jobs in the order begun.
    std::vector<Job> jobs;
};
