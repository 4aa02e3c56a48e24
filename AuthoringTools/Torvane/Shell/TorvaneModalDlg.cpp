/*
 * Keeps two independent displays for QML to draw: one message with the wait cursor, and a list of
 * running jobs told apart by key. Changes to the job list are sent out as a whole, lead and other
 * rows together, except a hand-over, which emits nothing. The lead is worked out afresh from the
 * list at each use, so no stored index can go stale when a row is erased.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"

#include <QCursor>
#include <QGuiApplication>
#include <QVariantMap>

#include <algorithm>

TorvaneModalDlg::TorvaneModalDlg() = default;

TorvaneModalDlg::~TorvaneModalDlg() = default;

void TorvaneModalDlg::display_message(const OrvixVisionLib::VString& message, double percent)
{
    text = message;
    progress = percent;
    // Qt stacks override cursors: a second push would need a second restore, and hide_message does
    // only one.
    if (!wait_cursor_set) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        wait_cursor_set = true;
    }
    // The box is drawn when control is back in the event loop: running the loop from here
    // would let queued work (timers, posted calls, an undo command pushed meanwhile) run in
    // the middle of whatever step is showing the message.
    emit showModalMessage(text.to_qstring(), 100.0, 40.0, progress);
}

void TorvaneModalDlg::hide_message()
{
    emit close();
    if (wait_cursor_set) {
        QGuiApplication::restoreOverrideCursor();
        wait_cursor_set = false;
    }
}

void TorvaneModalDlg::display_job(const void* key, const QString& title, double percent, bool blocking,
                                  bool cancellable)
{
    auto found = std::find_if(jobs.begin(), jobs.end(), [key](const Job& job) { return job.key == key; });
    // A new key goes at the end, and a known one is updated in place, so reporting progress never
    // changes the order that picks the lead.
    if (found == jobs.end())
        found = jobs.insert(jobs.end(), Job{key, title, percent, blocking, cancellable});
    found->title = title;
    found->percent = percent;
    found->blocking = blocking;
    found->cancellable = cancellable;
    show_jobs();
}

void TorvaneModalDlg::hide_job(const void* key)
{
    const auto found = std::find_if(jobs.begin(), jobs.end(), [key](const Job& job) { return job.key == key; });
    if (found == jobs.end())
        return;
    jobs.erase(found);
    // With rows left, the display is sent again, since the erased row may have been the lead.
    if (jobs.empty())
        emit hideJobProgress();
    else
        show_jobs();
}

bool TorvaneModalDlg::hand_over_job(const void* from, const void* to)
{
    const auto found = std::find_if(jobs.begin(), jobs.end(), [from](const Job& job) { return job.key == from; });
    // Keys stay unique, as the lookups stop at the first match. Handing a job over to its own key
    // is refused too.
    const bool taken = std::any_of(jobs.begin(), jobs.end(), [to](const Job& job) { return job.key == to; });
    if (found == jobs.end() || taken)
        return false;
    found->key = to;
    return true;
}

int TorvaneModalDlg::lead_index() const
{
    // A job that owns the document covers the window: it leads while it runs, whatever
    // reported last.
    for (size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].blocking)
            return static_cast<int>(i);
    // With a non-blocking row 0 and a blocking row 1 the loop gives 1; once row 1 is erased, this
    // gives 0.
    return jobs.empty() ? -1 : 0;
}

QVariantList TorvaneModalDlg::inq_other_jobs() const
{
    QVariantList others;
    const int lead = lead_index();
    for (size_t i = 0; i < jobs.size(); ++i)
        if (static_cast<int>(i) != lead)
            others.append(QVariantMap{{QStringLiteral("title"), jobs[i].title},
                                      {QStringLiteral("percent"), jobs[i].percent}});
    return others;
}

QString TorvaneModalDlg::inq_lead_job_title() const
{
    const int lead = lead_index();
    return lead < 0 ? QString() : jobs[static_cast<size_t>(lead)].title;
}

const void* TorvaneModalDlg::inq_lead_job() const
{
    const int lead = lead_index();
    return lead < 0 ? nullptr : jobs[static_cast<size_t>(lead)].key;
}

void TorvaneModalDlg::show_jobs()
{
    const int lead = lead_index();
    if (lead < 0)
        return;
    const Job& shown = jobs[static_cast<size_t>(lead)];
    emit showJobProgress(shown.title, shown.percent, shown.blocking, shown.cancellable, inq_other_jobs());
}
