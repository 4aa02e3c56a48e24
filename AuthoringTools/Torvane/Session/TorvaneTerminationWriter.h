#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A termination request (SIGTERM, SIGINT, SIGHUP) is received on a thread of its own, which
// tells the window thread. When the window thread has not begun the termination autosave
// within the bound (it waits in a file system that stopped answering, say), this thread
// writes the latest copy of the work to the autosave itself and ends the program, without
// waiting for the window thread. Whichever of the two begins the termination autosave first
// writes it; the other does not. The same writer writes the latest copy when the program
// leaves through exit() without its event loop ending (the X display went away).
//
// The one instance lives as long as the process (it is never destroyed): nothing it holds
// goes before a write at exit.
class TorvaneTerminationWriter
{
public:
    // The latest copy of the work, with what writes it: the places to try, first choice
    // first, each a function that makes its folder (on the place's own thread) and gives it,
    // or empty with the reason; the file name in each place; and the write of the work to a
    // file (the record that names the work, then the project file), giving the reason it
    // failed, empty when it was written. Plain data and functions that touch nothing of the
    // window thread.
    struct Work
    {
        QString file_name;
        std::vector<std::function<QString(QString* reason)>> places;
        std::function<QString(const QString& file)> write;
    };

    static TorvaneTerminationWriter& instance();

    // The latest copy of the work of `owner` (its session); null: it has nothing to autosave.
    // Any thread; taking it over is quick (a shared pointer).
    void set_work(const void* owner, std::shared_ptr<const Work> work);
    // The owner's copy goes, when it is the one held.
    void drop_work(const void* owner);
    // Whether a copy of the work is held (tests and benchmarks).
    bool has_work() const;
    // Counts the copies handed over (set_work) so far.
    std::uint64_t inq_copies_set() const { return copies_set.load(); }

    // The window thread begins the termination autosave: true when it is to write it (it
    // began first now or before), false when the termination thread did.
    bool begin_on_window_thread();
    // The program ends by its ordinary way (its event loop ended): from here on neither the
    // termination thread nor an exit writes anything, and no request reaches the window.
    void stand_down();

    // Receives SIGTERM, SIGINT and SIGHUP on a thread of its own from now on; each request
    // runs tell_window on that thread (it posts to the window thread), and the work is
    // written there once bound_ms have passed without the window thread beginning. Also
    // writes the work when the process leaves through exit() first. Call it on the window
    // thread: that thread, and the threads it starts afterwards, block the requests, so that
    // a window thread held in a file system call does not hold them. False when the thread
    // or its pipe could not be made (then nothing is installed).
    bool listen(std::function<void()> tell_window, int bound_ms);

    // Writes the latest copy to the first place that takes it, each place on a thread of its
    // own that is given up once place_bound_ms pass without an answer; the exit code: 0 when
    // it was written or there was nothing to write, 1 when no place took it (said on the
    // error output). Any thread.
    int write_work(int place_bound_ms) const;

    // The program leaves without its event loop ending (Qt's X11 platform lost its X server
    // and calls exit(), or exit() is called elsewhere): the work is written when neither side
    // began and the program did not end by its ordinary way. Any thread.
    static void write_on_the_way_out();

    // How long each place is given before the next one is tried.
    static constexpr int place_bound_ms = 3000;

private:
    TorvaneTerminationWriter() = default;
    // The thread that reads the requests the signal handler sends.
    void receive_requests();
    // The termination's write has ended (written or not).
    void mark_written();

    enum Phase : int
    {
        idle,
        window_began,
        thread_began,
        stood_down
    };
    std::atomic<int> phase{idle};
    std::atomic<std::uint64_t> copies_set{0};
    mutable std::mutex lock;
    std::condition_variable changed;
    const void* work_owner = nullptr;
    std::shared_ptr<const Work> work;
    std::function<void()> tell_window;
    bool written = false;
    int bound_ms = 1000;
};
