#include "AuthoringTools/Torvane/Session/TorvaneTerminationWriter.h"

#include <QDir>
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The pipe through which the signal handler hands a request to the termination thread.
int request_pipe[2] = {-1, -1};

void on_termination_signal(int)
{
    const int saved = errno;
    const char byte = 1;
    // Only async-signal-safe work here: the termination thread does the rest.
    [[maybe_unused]] const ssize_t n = ::write(request_pipe[1], &byte, 1);
    errno = saved;
}

// The termination requests as a signal set.
sigset_t termination_requests()
{
    sigset_t requests;
    sigemptyset(&requests);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&requests, signal_number);
    return requests;
}

// A program started from a thread that blocks the requests gets them as any program does.
void unblock_requests_in_child()
{
    const sigset_t requests = termination_requests();
    pthread_sigmask(SIG_UNBLOCK, &requests, nullptr);
}

// One place's write, on a thread of its own: its answer, or none while it has not answered.
struct PlaceWrite
{
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    QString file;
    QString failure;
};

// The message handler before the writer's own, which every message still reaches.
QtMessageHandler handler_before = nullptr;

// Qt's X11 platform says that the connection to the X server broke, then leaves through
// exit(): the work is written here, first, while everything it needs is still there.
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")))
        TorvaneTerminationWriter::write_on_the_way_out();
    if (handler_before != nullptr)
        handler_before(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

TorvaneTerminationWriter& TorvaneTerminationWriter::instance()
{
    // Never destroyed: a write at exit() finds it whole, whatever other statics have gone.
    static TorvaneTerminationWriter* const writer = new TorvaneTerminationWriter();
    return *writer;
}

void TorvaneTerminationWriter::set_work(const void* owner, std::shared_ptr<const Work> next)
{
    std::shared_ptr<const Work> old;
    {
        const std::lock_guard<std::mutex> guard(lock);
        old = std::exchange(work, std::move(next));
        work_owner = owner;
    }
    copies_set.fetch_add(1);
    // The old copy is freed outside the lock.
}

void TorvaneTerminationWriter::drop_work(const void* owner)
{
    std::shared_ptr<const Work> old;
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (work_owner != owner)
            return;
        old = std::exchange(work, nullptr);
        work_owner = nullptr;
    }
}

bool TorvaneTerminationWriter::has_work() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return work != nullptr;
}

bool TorvaneTerminationWriter::begin_on_window_thread()
{
    int expected = idle;
    const bool began = phase.compare_exchange_strong(expected, window_began) || expected == window_began;
    changed.notify_all();
    return began;
}

void TorvaneTerminationWriter::stand_down()
{
    // Under the lock: once this returns, the termination thread tells the window nothing more.
    const std::lock_guard<std::mutex> guard(lock);
    int expected = idle;
    if (!phase.compare_exchange_strong(expected, stood_down) && expected == window_began)
        phase.store(stood_down);
    changed.notify_all();
}

bool TorvaneTerminationWriter::listen(std::function<void()> tell, int bound)
{
    if (request_pipe[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, request_pipe) != 0)
        return false;
    {
        const std::lock_guard<std::mutex> guard(lock);
        tell_window = std::move(tell);
        bound_ms = bound;
    }
    try {
        std::thread([this] { receive_requests(); }).detach();
    } catch (const std::exception&) {
        ::close(request_pipe[0]);
        ::close(request_pipe[1]);
        request_pipe[0] = request_pipe[1] = -1;
        return false;
    }
    std::atexit(&TorvaneTerminationWriter::write_on_the_way_out);
    handler_before = qInstallMessageHandler(on_qt_message);
    struct sigaction action = {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // SIGHUP: the terminal the program was started from closed, or the login session ends
    // (systemd sends it right after SIGTERM).
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal_number, &action, nullptr);
    // The kernel hands a signal sent to the process to its first thread, the window thread,
    // whenever that thread does not block it; a window thread waiting in a file system that
    // does not answer (a share's lookup) never returns to run the handler, and the request
    // would wait with it. The calling window thread, and the threads it starts from now on,
    // block the requests, so that they go to a thread that runs the handler: the termination
    // thread (started above, before the block) or one started earlier.
    const sigset_t requests = termination_requests();
    pthread_sigmask(SIG_BLOCK, &requests, nullptr);
    pthread_atfork(nullptr, nullptr, &unblock_requests_in_child);
    return true;
}

void TorvaneTerminationWriter::receive_requests()
{
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(request_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        std::unique_lock<std::mutex> guard(lock);
        const int now = phase.load();
        if (now == stood_down || now == thread_began)
            continue;
        // Every request reaches the window thread, as each one did when it was heard there.
        if (tell_window)
            tell_window();
        if (now == window_began)
            continue;
        // The window thread has the bound to begin; it begins, or the program ends by its
        // ordinary way, or this thread writes the work.
        changed.wait_for(guard, std::chrono::milliseconds(bound_ms), [this] { return phase.load() != idle; });
        int expected = idle;
        if (!phase.compare_exchange_strong(expected, thread_began))
            continue;
        guard.unlock();
        const int code = write_work(place_bound_ms);
        mark_written();
        // Without waiting for the window thread, and without running what exit() runs: the
        // window thread may hold what that would wait for.
        std::fflush(stderr);
        ::_exit(code);
    }
}

void TorvaneTerminationWriter::write_on_the_way_out()
{
    TorvaneTerminationWriter& writer = instance();
    int expected = idle;
    if (writer.phase.compare_exchange_strong(expected, thread_began)) {
        writer.write_work(place_bound_ms);
        writer.mark_written();
        return;
    }
    // Another thread writes the work (the X11 platform's message, or the termination
    // thread): a second way out (Xlib's own exit() on another thread when its connection
    // breaks) waits for that write, within the bound of every place, before the process goes.
    if (expected == thread_began) {
        std::unique_lock<std::mutex> guard(writer.lock);
        writer.changed.wait_for(guard, std::chrono::milliseconds(4 * place_bound_ms),
                                [&writer] { return writer.written; });
    }
}

void TorvaneTerminationWriter::mark_written()
{
    const std::lock_guard<std::mutex> guard(lock);
    written = true;
    changed.notify_all();
}

int TorvaneTerminationWriter::write_work(int bound) const
{
    std::shared_ptr<const Work> latest;
    {
        const std::lock_guard<std::mutex> guard(lock);
        latest = work;
    }
    if (!latest)
        return 0;
    QStringList failures;
    for (std::size_t i = 0; i < latest->places.size(); ++i) {
        auto answer = std::make_shared<PlaceWrite>();
        // The place's thread holds its own shares of the work and of its answer: one that
        // never answers is left behind with them.
        const auto write_place = [answer, latest, i] {
            QString file;
            QString failure;
            try {
                QString reason;
                const QString folder = latest->places[i](&reason);
                if (folder.isEmpty()) {
                    failure = reason.isEmpty() ? QStringLiteral("the folder could not be made") : reason;
                } else {
                    file = QDir(folder).filePath(latest->file_name);
                    failure = latest->write(file);
                }
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
            const std::lock_guard<std::mutex> guard(answer->lock);
            answer->done = true;
            answer->file = file;
            answer->failure = failure;
            answer->answered.notify_all();
        };
        QString file;
        QString failure;
        try {
            std::thread(write_place).detach();
            std::unique_lock<std::mutex> guard(answer->lock);
            if (answer->answered.wait_for(guard, std::chrono::milliseconds(bound), [&answer] { return answer->done; })) {
                file = answer->file;
                failure = answer->failure;
            } else {
                failure = QStringLiteral("its file system did not answer within %1 s").arg(bound / 1000.0);
            }
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (failure.isEmpty()) {
            if (i > 0)
                std::fprintf(stderr, "Your work could not be autosaved to its first place (%s); it was autosaved to %s instead.\n",
                             failures.join(QStringLiteral("; ")).toLocal8Bit().constData(),
                             QDir::toNativeSeparators(file).toLocal8Bit().constData());
            return 0;
        }
        failures.append(file.isEmpty() ? failure : QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), failure));
    }
    std::fprintf(stderr, "Your unsaved work could not be autosaved: %s.\n",
                 failures.join(QStringLiteral("; ")).toLocal8Bit().constData());
    return 1;
}
