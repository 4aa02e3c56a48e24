#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>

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
