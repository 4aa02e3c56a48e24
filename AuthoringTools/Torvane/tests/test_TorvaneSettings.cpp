#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The syncs to disk made on one thread (the settings writer's), with the files they were
// made on. This test program's own fsync and fdatasync (below) come before the C
// library's, for Qt's calls as for the program's.
struct SyncCount
{
    std::mutex mutex;
    std::thread::id thread;
    // The file's name as the descriptor tells it, and its inode.
    QStringList names;
    std::vector<ino_t> inodes;
};

SyncCount& sync_count()
{
    static SyncCount count;
    return count;
}

void count_sync(int fd)
{
    SyncCount& count = sync_count();
    const std::lock_guard<std::mutex> lock(count.mutex);
    if (std::this_thread::get_id() != count.thread)
        return;
    char path[4096] = {};
    const QByteArray link = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), path, sizeof path - 1);
    count.names.append(QFileInfo(QString::fromLocal8Bit(path, length > 0 ? int(length) : 0)).fileName());
    struct stat st{};
    count.inodes.push_back(::fstat(fd, &st) == 0 ? st.st_ino : 0);
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    count_sync(fd);
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
    count_sync(fd);
    return real(fd);
}

namespace {

class NamedMode : public TorvaneModeBase
{
public:
    explicit NamedMode(const char* name_in) : TorvaneModeBase(nullptr), name(QString::fromLatin1(name_in)) {}
    QString inq_name() const override { return name; }

private:
    QString name;
};

class TorvaneSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test_application();
        QSettings().clear();
    }
    void TearDown() override
    {
        EXPECT_TRUE(written());
        QSettings().clear();
    }
    // Every change made so far is in the file (the writer writes on its own thread).
    static bool written() { return TorvaneSettingsWriter::instance().flush(60000); }
};

} // namespace

TEST_F(TorvaneSettingsTest, EmptyStoreGivesDefaults)
{
    TorvaneSettings settings;
    NamedMode face("MARKUP_FACE");
    EXPECT_EQ(settings.inq_rendering_method(), QStringLiteral("default"));
    EXPECT_EQ(settings.property("renderingMethod").toString(), QStringLiteral("default"));
    EXPECT_EQ(settings.inq_autosave_threshold(), 300);
    EXPECT_FALSE(settings.inq_developer_mode());
    EXPECT_EQ(settings.inq_mode_initialisation_time(&face, 4321), 4321);
}

// The one store of the program lives in the configuration folder, under the
// organisation and application names.
TEST_F(TorvaneSettingsTest, StoreIsTheProgramsOne)
{
    TorvaneSettings settings;
    settings.set_rendering_method(QStringLiteral("cpu"));
    ASSERT_TRUE(written());
    QSettings store;
    store.sync();
    const QString expected = QDir(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))).filePath(
        QStringLiteral("Korvalin/Torvane.conf"));
    EXPECT_EQ(QFileInfo(store.fileName()).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());
    EXPECT_EQ(store.value(QStringLiteral("RenderingMethod")).toString(), QStringLiteral("cpu"));
}

TEST_F(TorvaneSettingsTest, RenderingMethodIsNormalised)
{
    struct Case
    {
        const char* stored;
        const char* read;
    };
    // Reading: exact, case-sensitive words only.
    for (const Case& c : {Case{"gpu", "gpu"}, Case{"cpu", "cpu"}, Case{"default", "default"}, Case{"GPU", "default"},
                          Case{"software", "default"}, Case{"", "default"}}) {
        QSettings().setValue(QStringLiteral("RenderingMethod"), QString::fromLatin1(c.stored));
        TorvaneSettings settings;
        EXPECT_EQ(settings.inq_rendering_method(), QString::fromLatin1(c.read)) << c.stored;
    }
    // A list (even of one method), or a word with a line break after it, is no method.
    for (const QVariant& stored : {QVariant(QStringList{QStringLiteral("gpu")}),
                                   QVariant(QStringLiteral("gpu\n"))}) {
        QSettings().setValue(QStringLiteral("RenderingMethod"), stored);
        EXPECT_EQ(TorvaneSettings().inq_rendering_method(), QStringLiteral("default"));
    }

    // Writing: anything but gpu and cpu is stored as default, and every call notifies.
    TorvaneSettings settings;
    int notifications = 0;
    QObject::connect(&settings, &TorvaneSettings::rendering_method_changed, [&notifications] { ++notifications; });
    for (const Case& c : {Case{"gpu", "gpu"}, Case{"gpu", "gpu"}, Case{"software", "default"}, Case{"CPU", "default"},
                          Case{"cpu", "cpu"}}) {
        settings.set_rendering_method(QString::fromLatin1(c.stored));
        EXPECT_EQ(settings.inq_rendering_method(), QString::fromLatin1(c.read));
        ASSERT_TRUE(written());
        EXPECT_EQ(QSettings().value(QStringLiteral("RenderingMethod")).toString(), QString::fromLatin1(c.read));
    }
    EXPECT_EQ(notifications, 5);
    settings.setProperty("renderingMethod", QStringLiteral("gpu"));
    EXPECT_EQ(settings.inq_rendering_method(), QStringLiteral("gpu"));
    EXPECT_EQ(notifications, 6);
}

TEST_F(TorvaneSettingsTest, NumbersAndFlagsFromStoredText)
{
    struct Case
    {
        const char* stored;
        int threshold;
    };
    for (const Case& c : {Case{"120", 120}, Case{"abc", 0}, Case{"-5", 0}}) {
        QSettings().setValue(QStringLiteral("AutosaveThreshold"), QString::fromLatin1(c.stored));
        TorvaneSettings settings;
        EXPECT_EQ(settings.inq_autosave_threshold(), c.threshold) << c.stored;
    }
    QSettings().setValue(QStringLiteral("DeveloperMode"), true);
    EXPECT_TRUE(TorvaneSettings().inq_developer_mode());
}

TEST_F(TorvaneSettingsTest, ModeTimesUseOneKeyPerMode)
{
    TorvaneSettings settings;
    NamedMode shape("EDIT_SHAPE");
    NamedMode face("MARKUP_FACE");
    settings.set_mode_initialisation_time(&shape, 1500);
    settings.set_mode_initialisation_time(&face, 800);
    EXPECT_EQ(settings.inq_mode_initialisation_time(&shape, 0), 1500);
    EXPECT_EQ(settings.inq_mode_initialisation_time(&face, 0), 800);

    ASSERT_TRUE(written());
    QSettings store;
    EXPECT_EQ(store.value(QStringLiteral("ModeInitialisationTimeEDIT_SHAPE")).toInt(), 1500);
    EXPECT_EQ(store.value(QStringLiteral("ModeInitialisationTimeMARKUP_FACE")).toInt(), 800);
    // No group: both keys sit at the top of the store.
    EXPECT_TRUE(store.childGroups().isEmpty());
}

// The folder of the file dialogs is written only when it changes: the settings file the
// store holds stays as it was (its own spacing kept) when the same folder is named again.
TEST_F(TorvaneSettingsTest, SameFileDialogFolderIsNotWrittenAgain)
{
    const QString file = QSettings().fileName();
    QSettings().clear();
    QSettings().sync();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    const QByteArray text = "[General]\nfiledialogFolder = /photos/2026\n";
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(text), text.size());
    }
    const auto file_text = [&file] {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    {
        TorvaneSettings settings;
        settings.set_file_dialog_folder(QStringLiteral("/photos/2026"));
    }
    ASSERT_TRUE(written());
    QSettings().sync();
    EXPECT_EQ(file_text(), text);
    EXPECT_EQ(QSettings().value(QStringLiteral("filedialogFolder")).toString(), QStringLiteral("/photos/2026"));
    {
        TorvaneSettings settings;
        settings.set_file_dialog_folder(QStringLiteral("/photos/2027"));
    }
    ASSERT_TRUE(written());
    QSettings().sync();
    EXPECT_NE(file_text(), text);
    EXPECT_EQ(QSettings().value(QStringLiteral("filedialogFolder")).toString(), QStringLiteral("/photos/2027"));
}

// The settings file is written on a thread of its own. While its sync to disk is held (as
// by a disk that stopped answering), the caller goes on: the changes being written and
// those made meanwhile read back at once, the event loop turns, the program's other
// settings objects write the file, and the end's bounded wait for the file gives up. Once
// let go, the file holds every change: the last value set for a key, and what the other
// settings objects wrote meanwhile; nothing is left beside it.
TEST_F(TorvaneSettingsTest, WritesGoOnWhileTheFileIsHeld)
{
    struct Hold
    {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        bool released = false;
    };
    const auto hold = std::make_shared<Hold>();
    const auto let_go = [hold] {
        {
            const std::lock_guard<std::mutex> lock(hold->mutex);
            hold->released = true;
        }
        hold->changed.notify_all();
    };
    struct Unhook
    {
        std::function<void()> let_go;
        ~Unhook()
        {
            let_go();
            TorvaneSettingsWriter::set_sync_hook(nullptr);
        }
    } unhook{let_go};
    TorvaneSettingsWriter::set_sync_hook([hold] {
        std::unique_lock<std::mutex> lock(hold->mutex);
        ++hold->entered;
        hold->changed.notify_all();
        hold->changed.wait(lock, [&] { return hold->released; });
    });
    const auto held = [hold] {
        std::unique_lock<std::mutex> lock(hold->mutex);
        return hold->changed.wait_for(lock, std::chrono::seconds(60), [&] { return hold->entered > 0; });
    };

    TorvaneSettings settings;
    NamedMode shape("EDIT_SHAPE");
    settings.set_rendering_method(QStringLiteral("cpu"));
    ASSERT_TRUE(held());
    EXPECT_EQ(settings.inq_rendering_method(), QStringLiteral("cpu"));
    for (const int time : {1500, 250, 12000})
        settings.set_mode_initialisation_time(&shape, time);
    settings.set_rendering_method(QStringLiteral("gpu"));
    settings.set_window_geometry(10, 20, 1000, 700);
    EXPECT_EQ(settings.inq_rendering_method(), QStringLiteral("gpu"));
    EXPECT_EQ(TorvaneSettings().inq_mode_initialisation_time(&shape, 0), 12000);
    const QVariantMap geometry = settings.inq_stored_window_geometry(1280, 800, 400, 300);
    EXPECT_EQ(geometry.value(QStringLiteral("x")).toInt(), 10);
    EXPECT_EQ(geometry.value(QStringLiteral("width")).toInt(), 1000);
    // Another settings object writes the file itself meanwhile.
    {
        QSettings other;
        other.setValue(QStringLiteral("Export/jpeg_quality"), 77);
        other.sync();
        EXPECT_EQ(other.status(), QSettings::NoError);
    }
    bool answered = false;
    QMetaObject::invokeMethod(
        qApp, [&answered] { answered = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&answered] { return answered; }, 60000));
    EXPECT_FALSE(TorvaneSettingsWriter::instance().flush(50)) << "the end gives a held write up";

    let_go();
    ASSERT_TRUE(written());
    QSettings store;
    EXPECT_EQ(store.value(QStringLiteral("RenderingMethod")).toString(), QStringLiteral("gpu"));
    EXPECT_EQ(store.value(QStringLiteral("ModeInitialisationTimeEDIT_SHAPE")).toInt(), 12000);
    EXPECT_EQ(store.value(QStringLiteral("MainWindow/y")).toInt(), 20);
    EXPECT_EQ(store.value(QStringLiteral("MainWindow/height")).toInt(), 700);
    EXPECT_EQ(store.value(QStringLiteral("Export/jpeg_quality")).toInt(), 77);
    EXPECT_EQ(settings.inq_rendering_method(), QStringLiteral("gpu"));
    EXPECT_EQ(settings.inq_mode_initialisation_time(&shape, 0), 12000);
    const QFileInfo file(store.fileName());
    EXPECT_EQ(file.dir().entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{file.fileName()});
}

// One write of the settings file syncs to disk twice: the new file that replaces it, once,
// and the lock file that QLockFile makes and syncs as the writer takes the lock that the
// program's settings objects share. Nothing else is synced: no lock file of the new file,
// no further copy of it.
TEST_F(TorvaneSettingsTest, AWriteSyncsItsNewFileOnce)
{
    struct Unhook
    {
        ~Unhook() { TorvaneSettingsWriter::set_sync_hook(nullptr); }
    } unhook;
    // The hook runs on the writer's thread: from the first write on, its syncs are counted.
    TorvaneSettingsWriter::set_sync_hook([] {
        SyncCount& count = sync_count();
        const std::lock_guard<std::mutex> lock(count.mutex);
        count.thread = std::this_thread::get_id();
    });
    TorvaneSettings settings;
    settings.set_rendering_method(QStringLiteral("cpu"));
    ASSERT_TRUE(written());
    {
        const std::lock_guard<std::mutex> lock(sync_count().mutex);
        sync_count().names.clear();
        sync_count().inodes.clear();
    }

    settings.set_rendering_method(QStringLiteral("gpu"));
    ASSERT_TRUE(written());
    const QString file = QSettings().fileName();
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    const std::lock_guard<std::mutex> lock(sync_count().mutex);
    const QStringList& names = sync_count().names;
    ASSERT_EQ(names.size(), 2) << names.join(QLatin1Char(' ')).toStdString();
    // The new file, synced before it was renamed over the file: the file now.
    EXPECT_EQ(sync_count().inodes.at(0), st.st_ino) << names.at(0).toStdString();
    EXPECT_EQ(names.at(1), QFileInfo(file).fileName() + QStringLiteral(".lock"));
}

// A settings file the user made read-only (no write permission in its mode, which decides
// even for root) is left as it is: the writer puts no new file in its place, says so once
// however many changes fail, and the changes are still read from memory; the program's end
// does not wait for them. Once the file may be written again, the next change writes them
// all beside what the file held.
TEST_F(TorvaneSettingsTest, AReadOnlyFileIsLeftAsItIsAndToldOnce)
{
    const QString file = QSettings().fileName();
    {
        QSettings store;
        store.setValue(QStringLiteral("Export/jpeg_quality"), 77);
        store.sync();
        ASSERT_EQ(store.status(), QSettings::NoError);
    }
    const auto stat_of = [&file] {
        struct stat st{};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        return st;
    };
    const auto file_text = [&file] {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    struct Writable
    {
        QString file;
        ~Writable() { QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner); }
    } writable{file};
    const ino_t inode = stat_of().st_ino;
    const QByteArray text = file_text();

    static std::atomic<int> told{0};
    told = 0;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains(QLatin1String("TorvaneSettingsWriter")) && message.contains(QLatin1String("read-only")))
            ++told;
    });
    struct Unhandle
    {
        ~Unhandle() { qInstallMessageHandler(nullptr); }
    } unhandle;

    TorvaneSettings settings;
    NamedMode shape("EDIT_SHAPE");
    settings.set_rendering_method(QStringLiteral("cpu"));
    EXPECT_FALSE(written());
    settings.set_mode_initialisation_time(&shape, 1500);
    settings.set_rendering_method(QStringLiteral("gpu"));
    EXPECT_FALSE(written());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(stat_of().st_ino, inode);
    EXPECT_EQ(file_text(), text);
    EXPECT_EQ(settings.inq_rendering_method(), QStringLiteral("gpu"));
    EXPECT_EQ(settings.inq_mode_initialisation_time(&shape, 0), 1500);

    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    settings.set_window_geometry(10, 20, 1000, 700);
    ASSERT_TRUE(written());
    EXPECT_EQ(told, 1);
    QSettings store;
    EXPECT_EQ(store.value(QStringLiteral("RenderingMethod")).toString(), QStringLiteral("gpu"));
    EXPECT_EQ(store.value(QStringLiteral("ModeInitialisationTimeEDIT_SHAPE")).toInt(), 1500);
    EXPECT_EQ(store.value(QStringLiteral("MainWindow/width")).toInt(), 1000);
    EXPECT_EQ(store.value(QStringLiteral("Export/jpeg_quality")).toInt(), 77);
}

// A settings file kept as a symbolic link (into a folder of dotfiles, say) stays that link:
// the writer replaces the file the link names, absolute or relative, through a link to a
// link too, keeps what that file held, and leaves nothing beside the link or that file. A
// link that names no file yet gets that file. One whose folder is not there is told, naming
// the file, and left as it is, nothing put in its place; its changes are written once the
// folder is there.
TEST_F(TorvaneSettingsTest, ALinkedSettingsFileStaysALinkAndTheFileItNamesIsReplaced)
{
    const QString file = QSettings().fileName();
    const QString folder = QFileInfo(file).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString dotfiles = QFileInfo(folder).absolutePath() + QStringLiteral("/dotfiles");
    const auto names_in = [](const QString& where) {
        return QDir(where).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name).join(QLatin1Char(' ')).toStdString();
    };
    const auto link_text = [&file] {
        char text[4096] = {};
        const ssize_t length = ::readlink(QFile::encodeName(file).constData(), text, sizeof text - 1);
        return length > 0 ? QFile::decodeName(QByteArray(text, int(length))) : QString();
    };
    static std::atomic<int> told{0};
    static QString told_text;
    told = 0;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains(QLatin1String("TorvaneSettingsWriter"))) {
            told_text = message;
            ++told;
        }
    });
    struct Unhandle
    {
        QString file;
        ~Unhandle()
        {
            qInstallMessageHandler(nullptr);
            QFile::remove(file);
        }
    } unhandle{file};

    const struct
    {
        const char* name;
        // The link's text, "@" standing for the dotfiles folder; the file it names in the
        // end, in that folder.
        const char* link;
        const char* named;
        // A link there to the file named, when not empty.
        const char* between;
        // The file named is there with a value of its own.
        bool there;
        // The dotfiles folder is there.
        bool folder;
    } cases[] = {{"absolute link", "@/Torvane.conf", "Torvane.conf", "", true, true},
                 {"relative link", "../dotfiles/torvane.ini", "torvane.ini", "", true, true},
                 {"link to a link", "@/current.conf", "Torvane-2026.conf", "current.conf", true, true},
                 {"link to no file", "@/new.conf", "new.conf", "", false, true},
                 {"link into no folder", "@/Torvane.conf", "Torvane.conf", "", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dotfiles).removeRecursively();
        QFile::remove(file);
        ASSERT_TRUE(written());
        if (c.folder)
            ASSERT_TRUE(QDir().mkpath(dotfiles));
        const QString named = dotfiles + QLatin1Char('/') + QString::fromLatin1(c.named);
        if (c.there) {
            QFile out(named);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("[Kept]\nvalue=7\n");
        }
        if (*c.between != '\0')
            ASSERT_TRUE(QFile::link(QString::fromLatin1(c.named), dotfiles + QLatin1Char('/') + QString::fromLatin1(c.between)));
        const QString text = QString::fromLatin1(c.link).replace(QLatin1Char('@'), dotfiles);
        ASSERT_EQ(::symlink(QFile::encodeName(text).constData(), QFile::encodeName(file).constData()), 0);
        QStringList named_folder =
            c.folder ? QDir(dotfiles).entryList(QDir::Files | QDir::Hidden | QDir::System) : QStringList();
        if (!c.there && c.folder)
            named_folder.append(QString::fromLatin1(c.named));
        named_folder.sort();
        told = 0;

        TorvaneSettingsWriter::instance().set_value(QStringLiteral("Linked/case"), QString::fromLatin1(c.name));
        if (!c.folder) {
            EXPECT_FALSE(written());
            EXPECT_EQ(told, 1);
            EXPECT_TRUE(told_text.contains(named)) << told_text.toStdString();
            EXPECT_EQ(link_text().toStdString(), text.toStdString());
            EXPECT_FALSE(QFileInfo::exists(dotfiles));
            EXPECT_EQ(names_in(folder), QFileInfo(file).fileName().toStdString());
            // The folder is made: the next change writes them both.
            ASSERT_TRUE(QDir().mkpath(dotfiles));
            named_folder = QStringList{QString::fromLatin1(c.named)};
            TorvaneSettingsWriter::instance().set_value(QStringLiteral("Linked/next"), 2);
        }
        ASSERT_TRUE(written());
        EXPECT_EQ(told, c.folder ? 0 : 1) << told_text.toStdString();
        EXPECT_TRUE(QFileInfo(file).isSymLink()) << "the link was replaced by a file";
        EXPECT_EQ(link_text().toStdString(), text.toStdString());
        QSettings stored(named, QSettings::IniFormat);
        EXPECT_EQ(stored.value(QStringLiteral("Linked/case")).toString().toStdString(), c.name);
        EXPECT_EQ(stored.value(QStringLiteral("Kept/value")).toInt(), c.there ? 7 : 0);
        if (!c.folder)
            EXPECT_EQ(stored.value(QStringLiteral("Linked/next")).toInt(), 2);
        // Read through the link, as the program reads its settings.
        EXPECT_EQ(QSettings().value(QStringLiteral("Linked/case")).toString().toStdString(), c.name);
        EXPECT_EQ(names_in(folder), QFileInfo(file).fileName().toStdString());
        EXPECT_EQ(names_in(dotfiles), named_folder.join(QLatin1Char(' ')).toStdString());
    }
    QFile::remove(file);
    QDir(dotfiles).removeRecursively();
}

// The writer writes the settings file's text itself: every kind of value, set through the
// writer or written before by a settings object and kept, reads back through QSettings as it
// was set, and the file's text is the one QSettings writes for the same keys and values.
TEST_F(TorvaneSettingsTest, EveryValueReadsBackAsSetInTheTextQSettingsWrites)
{
    const QDateTime when(QDate(2026, 12, 18), QTime(6, 45, 12, 345), Qt::UTC);
    const struct
    {
        const char* key;
        QVariant value;
    } values[] = {
        {"text", QStringLiteral("plain")},
        {"empty", QString()},
        {"spaced", QStringLiteral("  spaces around ")},
        {"marks", QStringLiteral("a;b,c=d \"quoted\" back\\slash")},
        {"controls", QStringLiteral("line\nbreak\ttab\r\a\b\f\v\x01" "1")},
        {"null", QString(QStringLiteral("before")) + QChar(0) + QStringLiteral("after")},
        {"beyond ascii", QString::fromUtf8("caf\xc3\xa9 \xe6\xbc\xa2\xc3\xa9" "a")},
        {"at", QStringLiteral("@ByteArray(not bytes)")},
        {"int", 42},
        {"negative", -7},
        {"uint", 4000000000u},
        {"longlong", QVariant(qlonglong(LLONG_MIN))},
        {"ulonglong", QVariant(qulonglong(ULLONG_MAX))},
        {"bool", true},
        {"double", 2.5},
        {"huge", 1e300},
        {"float", QVariant(1.25f)},
        {"list", QStringList{QStringLiteral("a"), QStringLiteral("b,c"), QString(), QStringLiteral("@d")}},
        {"one item", QStringList{QStringLiteral("only")}},
        {"no items", QStringList()},
        {"variants", QVariantList{QRect(1, 2, 3, 4), QSize(5, 6)}},
        {"bytes", QByteArray("\0\x01\xff\x7f binary", 12)},
        {"rect", QRect(-1, 2, 300, 400)},
        {"size", QSize(640, 480)},
        {"point", QPoint(-5, 9)},
        {"date time", when},
        {"date", QDate(2026, 12, 18)},
        {"colour", QColor(10, 20, 30, 40)},
        {"Group/key", QStringLiteral("in a group")},
        {"Group/Sub/key", QStringLiteral("deeper")},
        {"General/key", QStringLiteral("in a group called General")},
        {"general", QStringLiteral("a key called general")},
        {"Gr\xc3\xbcn %/key \xe6\xbc\xa2", QStringLiteral("escaped names")},
    };
    // Half of them are in the file before, written by a settings object.
    const int count = int(sizeof values / sizeof values[0]);
    {
        QSettings before;
        for (int i = 0; i < count; i += 2)
            before.setValue(QString::fromUtf8(values[i].key), values[i].value);
        before.sync();
        ASSERT_EQ(before.status(), QSettings::NoError);
    }
    for (int i = 1; i < count; i += 2)
        TorvaneSettingsWriter::instance().set_value(QString::fromUtf8(values[i].key), values[i].value);
    ASSERT_TRUE(written());

    QTemporaryDir folder;
    const QString oracle_file = folder.filePath(QStringLiteral("oracle.conf"));
    {
        QSettings oracle(oracle_file, QSettings::IniFormat);
        for (const auto& v : values)
            oracle.setValue(QString::fromUtf8(v.key), v.value);
        oracle.sync();
        ASSERT_EQ(oracle.status(), QSettings::NoError);
    }
    const auto file_text = [](const QString& name) {
        QFile in(name);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    EXPECT_EQ(file_text(QSettings().fileName()).toStdString(), file_text(oracle_file).toStdString());

    QSettings store;
    for (const auto& v : values) {
        SCOPED_TRACE(v.key);
        QVariant read = store.value(QString::fromUtf8(v.key));
        if (v.value.userType() == QMetaType::QStringList && v.value.toStringList().isEmpty()) {
            EXPECT_TRUE(read.toStringList().isEmpty());
            continue;
        }
        ASSERT_TRUE(read.convert(v.value.userType())) << read.typeName();
        EXPECT_EQ(read, v.value);
    }
}

namespace {

// The settings writer of another instance of the program, run in a process of its own by
// the test after this one (this test program again, running only the test below); its
// output is gathered while the test waits for a state.
class WriterProcess
{
public:
    // "hold": the writer writes a change and is held in its sync to disk until the process
    // is killed; "write": the writer writes a change and the process ends; "tell": the same,
    // saying "the writer syncs" as it syncs its new file.
    WriterProcess(const QString& config_home, const char* role)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home);
        environment.insert(QStringLiteral("TORVANE_SETTINGS_WRITER_ROLE"), QString::fromLatin1(role));
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=SettingsWriterOfAnotherInstance.WritesAChange")});
        process.waitForStarted();
    }
    ~WriterProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(60000);
        }
    }
    // Until the process writes the text or ends; a generous bound against a hang.
    bool wait_for_output(const QByteArray& text)
    {
        for (int rounds = 0; rounds < 600 && !output.contains(text); ++rounds) {
            if (process.state() != QProcess::Running)
                break;
            process.waitForReadyRead(200);
            output += process.readAllStandardOutput();
        }
        return output.contains(text);
    }
    bool ended_well()
    {
        const bool ended = process.waitForFinished(120000);
        output += process.readAllStandardOutput() + process.readAllStandardError();
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QProcess process;
    QByteArray output;
};

} // namespace

// Not a test of its own: the other instance's writer that the test below starts, with its
// settings in XDG_CONFIG_HOME and its role in TORVANE_SETTINGS_WRITER_ROLE; skipped in any
// other run.
TEST(SettingsWriterOfAnotherInstance, WritesAChange)
{
    const QByteArray role = qgetenv("TORVANE_SETTINGS_WRITER_ROLE");
    if (role.isEmpty())
        GTEST_SKIP() << "run by SettingsWriterLeftovers";
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
    QCoreApplication::setApplicationName(QStringLiteral("Torvane"));
    if (role == "hold") {
        TorvaneSettingsWriter::set_sync_hook([] {
            std::puts("the writer is held");
            std::fflush(stdout);
            for (;;)
                ::pause();
        });
    } else if (role == "tell") {
        TorvaneSettingsWriter::set_sync_hook([] {
            std::puts("the writer syncs");
            std::fflush(stdout);
        });
    }
    TorvaneSettingsWriter::instance().set_value(QStringLiteral("Writer/role"), QString::fromLatin1(role));
    if (role == "hold") {
        for (;;)
            ::pause();
    }
    EXPECT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
}

// A writer killed (SIGKILL) while it syncs its new file leaves that file beside the settings
// file; killed writers left more of them before, and a lock file. The next writer to start
// removes them before it writes: the new files, named as only the writer names them, that
// no writer holds and that have not changed for a minute, and the lock file once its holder
// is gone. It keeps the new file that a live writer of another instance holds, a new file
// of a moment ago, the lock file while its lock is held (as by a live process in another
// PID namespace, whose process id means nothing here), and every other file beside the
// settings file, whatever its name: a person's copy, or a copy the program's settings
// objects (QSettings) were writing, which cannot be told from a person's by its name. Once
// the held writer is killed, the next start removes its new file too.
TEST(SettingsWriterLeftovers, KilledWritersFilesGoAtTheNextStartLiveWritersStay)
{
    test_application();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.path() + QStringLiteral("/Korvalin");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString base = folder + QStringLiteral("/Torvane.conf");
    // The files beside the settings file, in order of name, one text.
    const auto names = [&folder] {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name).join(QLatin1Char(' '));
    };
    // Last changed an hour ago.
    const auto backdate = [&folder](const QString& name) {
        const std::time_t hour_ago = std::time(nullptr) - 3600;
        const utimbuf times{hour_ago, hour_ago};
        EXPECT_EQ(::utime(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &times), 0);
    };
    const auto make = [&folder, &backdate](const QString& name, const QByteArray& bytes, bool old) {
        const QString path = folder + QLatin1Char('/') + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        if (old)
            backdate(name);
        return path;
    };

    WriterProcess held(home.path(), "hold");
    ASSERT_TRUE(held.wait_for_output("the writer is held")) << held.output.toStdString();
    const QString held_copy = names();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.Torvane\\.conf\\.[0-9a-f]{16}\\.tmp$")).match(held_copy).hasMatch())
        << held_copy.toStdString();
    // Its new file has not changed for an hour: only its lock keeps it.
    backdate(held_copy);

    // A process id that no process has: a child's after it was waited for.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const QByteArray lock_text = QByteArray::number(ended) + "\nTorvaneApp\n" + QSysInfo::machineHostName().toUtf8() + "\n";
    const struct
    {
        const char* name;
        QByteArray bytes;
        // Last changed an hour ago, else now.
        bool old;
        bool removed;
    } rows[] = {
        // New files of killed writers.
        {".Torvane.conf.0123456789abcdef.tmp", "[General]\nlost=1\n", true, true},
        {".Torvane.conf.fedcba9876543210.tmp", QByteArray(), true, true},
        // A writer makes its new file an instant before it locks it.
        {".Torvane.conf.00112233aabbccdd.tmp", QByteArray(), false, false},
        // A person's copies, and what other programs (Qt's settings objects among them) name
        // alike.
        {"Torvane.conf.backup", "[General]\nkept=1\n", true, false},
        {"Torvane.conf.q1W2e3", "[General]\nkept=2\n", true, false},
        {"Torvane.conf.aB3xYz", QByteArray(), true, false},
        {"Torvane.conf.Seven12", QByteArray(), true, false},
        {"Torvane.conf.aB3xYz.lock", lock_text, true, false},
        {".Torvane.conf.0123456789abcde.tmp", QByteArray(), true, false},
        {".Torvane.conf.0123456789ABCDEF.tmp", QByteArray(), true, false},
        {".Torvane.conf.0123456789abcdef.tmp.txt", QByteArray(), true, false},
        {".Other.conf.0123456789abcdef.tmp", QByteArray(), true, false},
        {"Other.conf.aB3xYz", QByteArray(), true, false},
    };
    QStringList kept;
    for (const auto& row : rows) {
        make(QString::fromLatin1(row.name), row.bytes, row.old);
        if (!row.removed)
            kept.append(QString::fromLatin1(row.name));
    }
    // A link named as a writer's new file.
    const QString link = QStringLiteral(".Torvane.conf.1111111111111111.tmp");
    ASSERT_EQ(::symlink(QFile::encodeName(folder + QStringLiteral("/Torvane.conf.backup")).constData(),
                        QFile::encodeName(folder + QLatin1Char('/') + link).constData()),
              0);
    kept.append(link);
    // The lock file of a process that is gone here, its lock held meanwhile.
    const QString lock = make(QStringLiteral("Torvane.conf.lock"), lock_text, true);
    int lock_holder = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock_holder, 0);
    ASSERT_EQ(::flock(lock_holder, LOCK_EX | LOCK_NB), 0);

    {
        // The writer removes what it removes before its first write.
        WriterProcess next(home.path(), "tell");
        ASSERT_TRUE(next.wait_for_output("the writer syncs")) << next.output.toStdString();
        EXPECT_TRUE(QFile::exists(lock)) << "a lock file whose lock is held was removed";
        // Free: the writer takes it over for its write.
        ::close(std::exchange(lock_holder, -1));
        ASSERT_TRUE(next.ended_well()) << next.output.toStdString();
    }
    QStringList expected = kept + QStringList{held_copy, QStringLiteral("Torvane.conf")};
    expected.sort();
    EXPECT_EQ(names().toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(QSettings(base, QSettings::IniFormat).value(QStringLiteral("Writer/role")).toString(),
              QStringLiteral("tell"));
    EXPECT_EQ(QSettings(folder + QStringLiteral("/Torvane.conf.backup"), QSettings::IniFormat)
                  .value(QStringLiteral("kept"))
                  .toInt(),
              1);

    held.process.kill();
    ASSERT_TRUE(held.process.waitForFinished(60000));
    // A lock file left by a process that is gone, its lock free.
    make(QStringLiteral("Torvane.conf.lock"), lock_text, true);
    {
        WriterProcess last(home.path(), "write");
        ASSERT_TRUE(last.ended_well()) << last.output.toStdString();
    }
    expected.removeOne(held_copy);
    EXPECT_EQ(names().toStdString(), expected.join(QLatin1Char(' ')).toStdString());
}

// A settings file kept as a symbolic link: its writer's copies lie beside the file the link
// names, and the next writer to start removes there what a killed writer left (named after
// that file), leaving the link and a person's copy beside either as they are.
TEST(SettingsWriterLeftovers, BesideTheFileALinkNamesTheyGoAndTheLinkStays)
{
    test_application();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.path() + QStringLiteral("/Korvalin");
    const QString dotfiles = home.path() + QStringLiteral("/dotfiles");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(dotfiles));
    const std::time_t hour_ago = std::time(nullptr) - 3600;
    const auto make_old = [hour_ago](const QString& path, const QByteArray& bytes) {
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        const utimbuf times{hour_ago, hour_ago};
        EXPECT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    };
    make_old(dotfiles + QStringLiteral("/torvane.ini"), "[Kept]\nvalue=7\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("../dotfiles/torvane.ini"), folder + QStringLiteral("/Torvane.conf")));
    // A killed writer's copy beside the file named, and copies of the user's.
    make_old(dotfiles + QStringLiteral("/.torvane.ini.0123456789abcdef.tmp"), "[General]\nlost=1\n");
    make_old(dotfiles + QStringLiteral("/torvane.ini.backup"), "[General]\nkept=1\n");
    make_old(folder + QStringLiteral("/.Torvane.conf.backup"), "[General]\nkept=2\n");
    {
        WriterProcess writer(home.path(), "write");
        ASSERT_TRUE(writer.ended_well()) << writer.output.toStdString();
    }
    const auto names = [](const QString& where) {
        return QDir(where).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name).join(QLatin1Char(' ')).toStdString();
    };
    EXPECT_EQ(names(dotfiles), "torvane.ini torvane.ini.backup");
    EXPECT_EQ(names(folder), ".Torvane.conf.backup Torvane.conf");
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Torvane.conf")).isSymLink());
    const QSettings stored(dotfiles + QStringLiteral("/torvane.ini"), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("Writer/role")).toString().toStdString(), "write");
    EXPECT_EQ(stored.value(QStringLiteral("Kept/value")).toInt(), 7);
}
