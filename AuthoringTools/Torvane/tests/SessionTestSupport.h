#pragma once

#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Runs the event loop as the program does until something ends it (QCoreApplication::exit,
// as the termination signal's autosave_and_quit does): its exit code, or -1 when nothing
// ends it within a generous bound (a bound against a lost request, not a measure of speed).
inline int run_until_the_program_ends()
{
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    bound.start(30000);
    return QCoreApplication::exec();
}

// The openings of the command line, a recovery and the lite document's full project are
// read in the background: waits until the one begun has ended and its document is in.
inline bool wait_for_opening(TorvaneSession* session, int timeout_ms = 60000)
{
    return QTest::qWaitFor([session] { return !session->inq_opening(); }, timeout_ms);
}

// A photograph of square blocks of random colours, the generator seeded.
inline QImage random_blocks_picture(int width, int height, int block, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int by = 0; by < height; by += block)
        for (int bx = 0; bx < width; bx += block) {
            const QRgb colour = qRgb(random.bounded(256), random.bounded(256), random.bounded(256));
            for (int y = by; y < std::min(height, by + block); ++y)
                for (int x = bx; x < std::min(width, bx + block); ++x)
                    image.setPixel(x, y, colour);
        }
    return image;
}

// A main object with its session, whose data location (and so its autosave file) lies in
// the test's own temporary folder; reports are kept out of the test's output.
class SessionFixture : public ::testing::Test
{
protected:
    SessionFixture()
    {
        previous_data_home = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
        // The second place of autosaved work lies in the state folder.
        previous_state_home = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", (dir.path() + "/state").toUtf8());
        main = make_main();
        session = main->inq_session();
    }
    ~SessionFixture() override
    {
        main.reset();
        qputenv("XDG_DATA_HOME", previous_data_home);
        qputenv("XDG_STATE_HOME", previous_state_home);
    }

    static std::unique_ptr<TorvaneMain> make_main()
    {
        return std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
    }
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    QString url(const QString& name) const { return QUrl::fromLocalFile(path(name)).toString(); }

    TestApplicationMember app;
    ReportCapture quiet;
    QTemporaryDir dir;
    QByteArray previous_data_home;
    QByteArray previous_state_home;
    std::unique_ptr<TorvaneMain> main;
    TorvaneSession* session = nullptr;
};

// A named pipe that holds work off the GUI thread inside a system call, as a file system
// that stopped answering would (the test answers' holds, "reading_hold" and the like, name
// it): the work opens it and reads until it is let go.
class HeldPipe
{
public:
    explicit HeldPipe(const QString& path_in) : path(path_in)
    {
        made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }
    ~HeldPipe() { let_go(); }
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;

    // Until the work waits on the pipe (it has opened it), which it then does until let_go;
    // false when it does not come within a generous bound.
    bool wait_until_held(int timeout_ms = 60000)
    {
        return made && QTest::qWaitFor(
                           [this] {
                               writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                               return writer >= 0;
                           },
                           timeout_ms);
    }
    // The held work goes on.
    void let_go()
    {
        if (writer >= 0)
            ::close(writer);
        writer = -1;
    }

    const QString path;
    bool made = false;

private:
    int writer = -1;
};

// A save or autosave held at the end of its write (the session's save hook) until let go;
// the hook is taken away with it.
class HeldSave
{
public:
    HeldSave()
    {
        TorvaneSession::set_save_hook([entered = entered, released = released](const QString&) {
            *entered = true;
            released.wait();
        });
    }
    ~HeldSave()
    {
        let_go();
        TorvaneSession::set_save_hook({});
    }
    HeldSave(const HeldSave&) = delete;
    HeldSave& operator=(const HeldSave&) = delete;

    // Until a write waits in the hook; false when none comes within a generous bound.
    bool wait_until_held(int timeout_ms = 30000)
    {
        return QTest::qWaitFor([this] { return entered->load(); }, timeout_ms);
    }
    // The held write goes on (and every later one passes).
    void let_go()
    {
        if (!let)
            release->set_value();
        let = true;
    }

private:
    std::shared_ptr<std::atomic<bool>> entered = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    bool let = false;
};

// Saves and autosaves held at the end of their writes (the session's save hook), each file
// on its own: only the writes of the files named with hold wait, until that file is let go,
// as writes to a file system that stopped answering would while others go on. The hook is
// taken away with it, once no held write is still in it.
class HeldWrites
{
public:
    HeldWrites()
    {
        TorvaneSession::set_save_hook([gates = gates](const QString& local_path) {
            std::shared_ptr<Gate> gate;
            {
                const std::lock_guard<std::mutex> lock(gates->mutex);
                const auto found = gates->by_path.find(local_path);
                if (found == gates->by_path.end())
                    return;
                gate = found->second;
            }
            ++gate->inside;
            gate->entered = true;
            gate->released.wait();
            --gate->inside;
        });
    }
    ~HeldWrites()
    {
        std::vector<std::shared_ptr<Gate>> all;
        {
            const std::lock_guard<std::mutex> lock(gates->mutex);
            for (const auto& [path, gate] : gates->by_path)
                all.push_back(gate);
        }
        for (const auto& gate : all) {
            gate->let_go();
            EXPECT_TRUE(QTest::qWaitFor([&gate] { return gate->inside.load() == 0; }, 60000));
        }
        TorvaneSession::set_save_hook({});
    }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;

    // The next writes of the file wait at their end until it is let go.
    void hold(const QString& local_path)
    {
        const std::lock_guard<std::mutex> lock(gates->mutex);
        gates->by_path[local_path] = std::make_shared<Gate>();
    }
    // Until a write of the file waits; false when none comes within a generous bound.
    bool wait_until_held(const QString& local_path, int timeout_ms = 30000)
    {
        const std::shared_ptr<Gate> gate = find(local_path);
        return gate && QTest::qWaitFor([&gate] { return gate->entered.load(); }, timeout_ms);
    }
    // The file's held write goes on (and its later ones pass).
    void let_go(const QString& local_path)
    {
        if (const std::shared_ptr<Gate> gate = find(local_path))
            gate->let_go();
    }
    // Until no write of the file waits in the hook any more.
    bool wait_until_passed(const QString& local_path, int timeout_ms = 30000)
    {
        const std::shared_ptr<Gate> gate = find(local_path);
        return gate && QTest::qWaitFor([&gate] { return gate->inside.load() == 0; }, timeout_ms);
    }

private:
    struct Gate
    {
        std::atomic<bool> entered{false};
        std::atomic<int> inside{0};
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::once_flag let;
        void let_go()
        {
            std::call_once(let, [this] { release.set_value(); });
        }
    };
    struct Gates
    {
        std::mutex mutex;
        std::map<QString, std::shared_ptr<Gate>> by_path;
    };
    std::shared_ptr<Gate> find(const QString& local_path)
    {
        const std::lock_guard<std::mutex> lock(gates->mutex);
        const auto found = gates->by_path.find(local_path);
        return found != gates->by_path.end() ? found->second : nullptr;
    }
    std::shared_ptr<Gates> gates = std::make_shared<Gates>();
};
