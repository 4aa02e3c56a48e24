#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

// Runs one piece of long work (reading or writing a project, rendering an export) on a
// thread of its own while the GUI thread goes on repainting and answering. The work gets
// a Control through which it reports its progress and learns that it was cancelled;
// progress reaches the GUI thread through queued calls, coalesced so that a fast loop
// cannot flood the event queue, and the outcome is delivered there once the work has
// ended. Nothing here waits on the GUI thread: no local event loop, no processEvents.
//
// The work must touch only what it was given (a snapshot, a file name, a new document not
// yet shown): the GUI thread's objects are the finish function's to use. One job runs at a
// time per runner; the runner is created, started and cancelled on the GUI thread.
class TorvaneBackgroundJob : public QObject
{
    Q_OBJECT

public:
    // The work's side: thread-safe.
    class Control
    {
    public:
        // Percent complete, 0 to 100; values outside are clamped, a NaN is ignored.
        void report_progress(double percent);
        bool is_cancelled() const;
        // Ends the work as cancelled when a cancel was asked for.
        void throw_if_cancelled() const;
        // Runs step, which touches objects of the job's owner, unless the job was abandoned
        // (then false, without running it); an abandon waits while a step runs. The owner
        // may free those objects once it has given the job up.
        bool run_unless_abandoned(const std::function<void()>& step) const;

    private:
        friend class TorvaneBackgroundJob;
        struct Shared;
        explicit Control(std::shared_ptr<Shared> shared_in) : shared(std::move(shared_in)) {}
        std::shared_ptr<Shared> shared;
    };

    enum class State
    {
        Idle,
        Running,
        Done,
        Cancelled,
        Failed
    };
    struct Outcome
    {
        State state = State::Idle;
        // Why the work failed; empty otherwise.
        QString reason;
    };

    explicit TorvaneBackgroundJob(QObject* parent = nullptr);
    // Cancels a running job and waits for its thread (not for abandoned work's); its finish
    // function is not called.
    ~TorvaneBackgroundJob() override;
    TorvaneBackgroundJob(const TorvaneBackgroundJob&) = delete;
    TorvaneBackgroundJob& operator=(const TorvaneBackgroundJob&) = delete;

    // Starts work on a new thread; finish is called on this object's thread with the
    // outcome after the work returned (Done), threw (Failed, with the exception's text or
    // the memory message) or stopped after a cancel (Cancelled). Refused (false) while a
    // job runs. title names the work in the progress display.
    // Nothing that finish throws leaves this object: when it throws on a Done or Cancelled
    // outcome, it is called once more with a Failed one whose reason is what it threw (the
    // memory message for a bad_alloc), so that it tells the failure and undoes what it
    // began as for work that failed; what it throws on a Failed outcome is only logged.
    // The finished signal then says Failed.
    bool start(const QString& title, std::function<void(Control&)> work, std::function<void(const Outcome&)> finish);
    // From the finish function or a piece it continued with: runs `piece` in an event of
    // its own on this object's thread. The finish's pieces run in the order they were
    // continued with; those a piece continues with run right after it, before the pieces
    // continued with earlier, so that a step split into pieces stays whole in place. The job
    // stays running (its progress shown, start refused) until the last piece has run;
    // finished is emitted after it. A piece has the event to itself, so that the GUI
    // thread draws and answers between pieces. What a piece throws is logged, the pieces
    // after it are dropped and the job ends as Failed with what it threw. progressChanged
    // is emitted once more as the pieces begin, for a display that stops offering a cancel
    // then (is_finishing).
    void continue_with(std::function<void()> piece);
    // The finish function or a piece it continued with is running, or pieces are still to
    // run: continue_with may be called.
    bool is_finishing() const { return finishing; }
    // Asks the running work to stop at its next check; the outcome says whether it did.
    void cancel();
    // A cancel (or an abandon) was asked for the work last started. Any thread, as long as
    // no other work is started meanwhile (tests watch from beside a GUI thread that waits).
    bool is_cancel_asked() const;
    // Gives the running work up at once, for work that may be held in a system call (a
    // file on a network mount that stopped answering): it is asked to stop, its thread is
    // left to end by itself and what it makes is dropped there when it ever returns. The
    // Cancelled outcome is delivered next on this object's thread; the runner can start
    // again after it. Nothing of it is waited for, at the program's end either. Work that
    // ended but whose outcome has not been delivered yet is given up as well (its outcome
    // is told as Cancelled); once the finish has run, an abandon changes nothing.
    void abandon();
    // Threads of abandoned work that have not ended yet, in the whole process.
    static int inq_abandoned_running();
    // Blocks until the running work has ended, without asking it to stop and without
    // running events; its outcome is delivered later if the event loop runs again. For a
    // program that ends while a file is being written: the file is written whole.
    void wait();

    bool is_running() const { return state == State::Running; }
    State inq_state() const { return state; }
    const QString& inq_title() const { return title; }
    // The last progress delivered on this object's thread.
    double inq_progress() const { return progress; }

signals:
    // On this object's thread: work started, progress made, work ended.
    void started(const QString& title);
    void progressChanged(const QString& title, double percent);
    void finished(int state, const QString& reason);

private:
    void deliver_progress();
    // The outcome of the run that start numbered serial; that of an earlier run is dropped.
    void deliver_outcome(uint64_t serial, Outcome outcome);
    // Runs the next piece continued with; emits finished after the last.
    void run_next_piece();
    void schedule_next_piece();
    void end_finishing();
    // Calls finish with the outcome; returns the outcome as finally told.
    Outcome run_finish(const std::function<void(const Outcome&)>& finish, Outcome outcome);
    void join();

    std::shared_ptr<Control::Shared> shared;
    std::thread worker;
    // Numbers the runs, so that an outcome reaches only the run it belongs to.
    uint64_t run_serial = 0;
    std::function<void(const Outcome&)> finish_function;
    // While the finish continues in pieces: the pieces still to run and the outcome told
    // once they have.
    bool finishing = false;
    std::deque<std::function<void()>> pieces;
    // The pieces continued with while a piece runs, put in front once it has.
    std::deque<std::function<void()>>* running_piece_followers = nullptr;
    Outcome finished_outcome;
    State state = State::Idle;
    QString title;
    double progress = 0.0;
};
