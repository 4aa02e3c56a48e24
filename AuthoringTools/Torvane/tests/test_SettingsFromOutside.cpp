// Every value the program reads from its settings is outside input: absent, not a number,
// negative, zero, huge (2^31 - 1 and beyond), and for texts too long or with control
// characters, each gives its documented value, and nothing overflows on the way.
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeInitialiser.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TemporaryFileCleanup.h"
#include "AuthoringTools/Torvane/Shell/TorvaneAppConfig.h"
#include "AuthoringTools/Torvane/Shell/TorvaneResources.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingValue.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <optional>

namespace {

class NamedMode : public TorvaneModeBase
{
public:
    explicit NamedMode(const char* name_in) : TorvaneModeBase(nullptr), name(QString::fromLatin1(name_in)) {}
    QString inq_name() const override { return name; }

private:
    QString name;
};

// One stored value; absent when `value` is invalid.
struct Stored
{
    const char* name;
    QVariant value;
};

// The values every numeric setting is tried with, in this order.
const Stored numbers[] = {
    {"absent", QVariant()},
    {"not a number", QStringLiteral("abc")},
    {"a list", QStringList{QStringLiteral("1"), QStringLiteral("2")}},
    {"a fraction", QVariant(2.5)},
    {"negative", QVariant(-5)},
    {"zero", QVariant(0)},
    {"2^31 - 1", QVariant(INT_MAX)},
    {"2^31 as text", QStringLiteral("2147483648")},
    {"beyond 64 bits as text", QStringLiteral("-99999999999999999999999")},
    {"huge", QStringLiteral("99999999999999999999999")},
    {"huge double", QVariant(1e300)},
};
constexpr int number_count = int(sizeof numbers / sizeof numbers[0]);

struct NumberSetting
{
    const char* key;
    std::function<qint64()> read;
    // What each of `numbers` reads as.
    qint64 expected[number_count];
};

class SettingsFromOutside : public SessionFixture
{
protected:
    SettingsFromOutside() { QSettings().clear(); }
    ~SettingsFromOutside() override
    {
        // What the program changed is in the file before the file is emptied.
        EXPECT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
        QSettings().clear();
    }

    static void store(const QString& key, const QVariant& value)
    {
        QSettings settings;
        if (value.isValid())
            settings.setValue(key, value);
        else
            settings.remove(key);
    }
};

} // namespace

TEST_F(SettingsFromOutside, NumbersGiveTheirDocumentedValues)
{
    NamedMode shape("EDIT_SHAPE");
    const int longest_mode_time = TorvaneSettings::longest_mode_initialisation_time_ms;
    const NumberSetting settings[] = {
        {"AutosaveThreshold",
         [] { return TorvaneSettings().inq_autosave_threshold(); },
         {300, 0, 0, 0, 0, 0, INT_MAX, INT_MAX, 0, INT_MAX, INT_MAX}},
        {"ModeInitialisationTimeEDIT_SHAPE",
         [&shape] { return TorvaneSettings().inq_mode_initialisation_time(&shape, 6000); },
         {6000, 6000, 6000, 6000, 6000, 6000, longest_mode_time, longest_mode_time, 6000, longest_mode_time,
          longest_mode_time}},
        {"no_times_run",
         [] { return TorvaneSessionInfo::inq_runs(); },
         {0, 0, 0, 0, 0, 0, INT_MAX, INT_MAX, 0, INT_MAX, INT_MAX}},
    };
    for (const NumberSetting& setting : settings) {
        for (int i = 0; i < number_count; ++i) {
            SCOPED_TRACE(testing::Message() << setting.key << ": " << numbers[i].name);
            store(QString::fromLatin1(setting.key), numbers[i].value);
            EXPECT_EQ(setting.read(), setting.expected[i]);
        }
    }
}

// The integer a stored value holds, for every type a settings file gives back.
TEST_F(SettingsFromOutside, IntegersFromEveryStoredType)
{
    const struct
    {
        QVariant value;
        std::optional<qint64> integer;
    } cases[] = {
        {QVariant(42), 42},
        {QVariant(qulonglong(ULLONG_MAX)), LLONG_MAX},
        {QVariant(-7.0), -7},
        {QVariant(0.5), std::nullopt},
        {QVariant(qQNaN()), std::nullopt},
        {QVariant(qInf()), std::nullopt},
        {QVariant(true), std::nullopt},
        {QStringLiteral(" +12 "), 12},
        {QStringLiteral("12abc"), std::nullopt},
        {QStringLiteral("-"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("9223372036854775807"), LLONG_MAX},
        {QStringLiteral("9223372036854775808"), LLONG_MAX},
        {QStringLiteral("-9223372036854775809"), LLONG_MIN},
        {QVariant(QByteArray("31")), 31},
        {QVariant(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(TorvaneSettingValue::to_integer(c.value), c.integer);
    }
    // Periods beyond what a timer holds are clamped to the longest it takes.
    EXPECT_EQ(TorvaneSettingValue::timer_interval_ms(-1), 0);
    EXPECT_EQ(TorvaneSettingValue::timer_interval_ms(300), 300000);
    EXPECT_EQ(TorvaneSettingValue::timer_interval_ms(2147483), 2147483000);
    EXPECT_EQ(TorvaneSettingValue::timer_interval_ms(2147484), INT_MAX);
    EXPECT_EQ(TorvaneSettingValue::timer_interval_ms(LLONG_MAX), INT_MAX);
    // The learned start-up time stays within its range whatever was stored or measured.
    EXPECT_EQ(TorvaneModeInitialiser::learned_time(INT_MAX, 1e300), TorvaneSettings::longest_mode_initialisation_time_ms);
    EXPECT_EQ(TorvaneModeInitialiser::learned_time(INT_MIN, 0.0), 0);
}

// Texts: the web addresses and the product host are refused (the service is off) when too
// long or holding a control character; an ordinary one is taken.
TEST_F(SettingsFromOutside, TextsGiveTheirDocumentedValues)
{
    const QString group = TorvaneWebAddresses::group_name() + QLatin1Char('/');
    const struct
    {
        const char* name;
        QVariant value;
        QString expected;
    } cases[] = {
        {"absent", QVariant(), QString()},
        {"an address", QStringLiteral(" http://127.0.0.1:8080/u "), QStringLiteral("http://127.0.0.1:8080/u")},
        {"a line break", QStringLiteral("http://127.0.0.1/\nX-Header: 1"), QString()},
        {"a zero", QString::fromUtf8("http://127.0.0.1/\0x", 19), QString()},
        {"a C1 control", QStringLiteral("http://127.0.0.1/") + QChar(0x85), QString()},
        {"too long", QStringLiteral("http://127.0.0.1/") + QString(TorvaneWebAddresses::longest_text, 'a'), QString()},
        {"a list", QStringList{QStringLiteral("http://a"), QStringLiteral("http://b")}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(group + QLatin1String(TorvaneWebAddresses::updates), c.value);
        EXPECT_EQ(TorvaneWebAddresses::inq_address(TorvaneWebAddresses::updates), c.expected);
        EXPECT_EQ(TorvaneWebAddresses::is_configured(TorvaneWebAddresses::updates), !c.expected.isEmpty());
        store(group + TorvaneAppConfig::product_host_key(), c.value);
        EXPECT_EQ(TorvaneAppConfig::inq_web_host(), c.expected);
    }
}

// A clean-up date after now (a clock set back, an edited file) counts as no date: the
// clean-up of temporary files is due, not put off for ever.
TEST_F(SettingsFromOutside, CleanupDateAfterNowCountsAsNone)
{
    store(QStringLiteral("CleanupTimestamp"), QStringLiteral("99991231 23:59:59"));
    EXPECT_TRUE(cleanup_temp_files(QStringLiteral("TV-no-such-prefix-"), false).has_value());
    // Stored now: the next run is a week away.
    EXPECT_FALSE(cleanup_temp_files(QStringLiteral("TV-no-such-prefix-"), false).has_value());
}

// An "AutosaveThreshold" of 1,000,000,000 seconds sets the longest interval the timer
// takes, and the document is still autosaved when a termination signal asks for it.
TEST_F(SettingsFromOutside, HugeAutosaveThresholdIsTheLongestTimerInterval)
{
    store(QStringLiteral("AutosaveThreshold"), QVariant(1000000000));
    ASSERT_TRUE(random_blocks_picture(360, 320, 16, 3).save(path("t.png")));
    ASSERT_TRUE(session->open_lite(url("t.png")));
    EXPECT_EQ(session->inq_autosave_interval_ms(), 0);
    session->set_modified(true);
    EXPECT_EQ(session->inq_autosave_interval_ms(), INT_MAX);

    const QString own = session->inq_autosave_path(false);
    EXPECT_FALSE(QFile::exists(own));
    session->autosave_and_quit();
    EXPECT_TRUE(QFile::exists(own));

    for (const QVariant& threshold : {QVariant(), QVariant(0), QVariant(-5), QVariant(QStringLiteral("abc"))}) {
        SCOPED_TRACE(threshold.toString().toStdString());
        store(QStringLiteral("AutosaveThreshold"), threshold);
        session->set_modified(false);
        session->set_modified(true);
        EXPECT_EQ(session->inq_autosave_interval_ms(), 300000);
    }
}

// The recent-files list as the settings give it back: only file addresses without control
// characters and of a sane length, once each, at most the limit, from a bounded number of
// entries; anything else stored there reads as an empty list.
TEST_F(SettingsFromOutside, RecentFilesListIsCheckedWhereRead)
{
    register_torvane_resources();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\n"
                      "import \"qrc:/JavaScript/Files.js\" as Files\n"
                      "QtObject { function recent(v, n) { return Files.recentList(v, n); } }\n",
                      QUrl(QStringLiteral("qrc:/test_recent.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    const auto recent = [&](const QVariant& stored, int limit) {
        QVariant answer;
        EXPECT_TRUE(QMetaObject::invokeMethod(object.get(), "recent", Q_RETURN_ARG(QVariant, answer),
                                              Q_ARG(QVariant, stored), Q_ARG(QVariant, limit)));
        if (answer.userType() == qMetaTypeId<QJSValue>())
            answer = answer.value<QJSValue>().toVariant();
        return answer.toStringList();
    };
    const QString a = QStringLiteral("file:///home/u/a.kzb");
    const QString b = QStringLiteral("file:///home/u/b.kzb");
    const struct
    {
        const char* name;
        QVariant stored;
        QStringList expected;
    } cases[] = {
        {"absent", QVariant(), {}},
        {"a list", QStringList{a, b}, {a, b}},
        {"a single text", a, {a}},
        {"a number", QVariant(12), {}},
        {"repeated", QStringList{a, a, b}, {a, b}},
        {"not a file address", QStringList{QStringLiteral("http://host/x.kzb"), b}, {b}},
        {"a line break", QStringList{a + QStringLiteral("\nx"), b}, {b}},
        {"a C1 control", QStringList{a + QChar(0x9B), b}, {b}},
        {"too long", QStringList{QStringLiteral("file:///") + QString(5000, 'a'), b}, {b}},
        {"more than the limit", QStringList{a, b, QStringLiteral("file:///c"), QStringLiteral("file:///d")},
         {a, b, QStringLiteral("file:///c")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recent(c.stored, 3), c.expected);
    }
    // A long list of entries that are refused is looked at only so far.
    QStringList many;
    for (int i = 0; i < 5000; ++i)
        many.append(QStringLiteral("x"));
    many.append(a);
    EXPECT_EQ(recent(many, 8), QStringList());
}

// The window's geometry: sides fall back to their defaults or are clamped to their
// range, a position out of range or not a number is left to the window system.
TEST_F(SettingsFromOutside, WindowGeometryIsCheckedWhereRead)
{
    const int side = TorvaneSettings::longest_window_side;
    const struct
    {
        const char* name;
        QVariant width;
        QVariant x;
        int read_width;
        bool placed;
    } cases[] = {
        {"absent", QVariant(), QVariant(), 1280, false},
        {"ordinary", QVariant(1500), QVariant(40), 1500, true},
        {"not a number", QStringLiteral("wide"), QStringLiteral("left"), 1280, false},
        {"negative", QVariant(-5), QVariant(-5), 800, true},
        {"zero", QVariant(0), QVariant(0), 800, true},
        {"2^31 - 1", QVariant(INT_MAX), QVariant(INT_MAX), side, false},
        {"huge", QStringLiteral("99999999999999999999999"), QStringLiteral("-99999999999999999999999"), side, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(QStringLiteral("MainWindow/width"), c.width);
        store(QStringLiteral("MainWindow/height"), c.width);
        store(QStringLiteral("MainWindow/x"), c.x);
        store(QStringLiteral("MainWindow/y"), c.x);
        const QVariantMap geometry = TorvaneSettings().inq_stored_window_geometry(1280, 1280, 800, 800);
        EXPECT_EQ(geometry.value(QStringLiteral("width")).toInt(), c.read_width);
        EXPECT_EQ(geometry.value(QStringLiteral("height")).toInt(), c.read_width);
        EXPECT_EQ(geometry.contains(QStringLiteral("x")), c.placed);
        EXPECT_EQ(geometry.contains(QStringLiteral("y")), c.placed);
        if (c.placed) {
            EXPECT_EQ(geometry.value(QStringLiteral("x")).toInt(), c.x.toInt());
        }
    }
    // Stored as read back.
    TorvaneSettings().set_window_geometry(INT_MIN, 30, INT_MAX, 700);
    const QVariantMap stored = TorvaneSettings().inq_stored_window_geometry(1280, 1280, 800, 600);
    EXPECT_EQ(stored.value(QStringLiteral("x")).toInt(), -side);
    EXPECT_EQ(stored.value(QStringLiteral("y")).toInt(), 30);
    EXPECT_EQ(stored.value(QStringLiteral("width")).toInt(), side);
    EXPECT_EQ(stored.value(QStringLiteral("height")).toInt(), 700);
}

// The window the program opens lies on one screen: a width of 99,999,999 in the settings
// gives a window as wide as the screen, not 16,384 pixels across a 1,920-pixel screen, and a
// position off the screens is moved onto the screen holding most of the window (the primary,
// listed first, when none holds any of it). Two screens placed diagonally leave two corners
// of their union that no screen shows: a window is never fitted into one of them. The
// program asks with its screens' areas.
TEST_F(SettingsFromOutside, WindowGeometryIsFittedToOneScreen)
{
    const QRect screen(0, 0, 1920, 1040);
    const QVector<QRect> one{screen};
    const QVector<QRect> side_by_side{QRect(0, 0, 1920, 1040), QRect(-1280, 0, 1280, 1024)};
    // The primary at the top left, a smaller one below and to its right.
    const QVector<QRect> diagonal{screen, QRect(1920, 1080, 1600, 860)};
    const struct
    {
        const char* name;
        QVector<QRect> screens;
        QVariant width, height, x, y;
        int fitted_width, fitted_height;
        bool placed;
        int fitted_x, fitted_y;
    } cases[] = {
        {"huge", one, 99999999, 99999999, 10, 10, 1920, 1040, true, 0, 0},
        {"huge, no position", one, 99999999, 700, QVariant(), QVariant(), 1920, 700, false, 0, 0},
        {"fits", one, 1500, 900, 40, 30, 1500, 900, true, 40, 30},
        {"off to the right", one, 1500, 900, 16000, 30, 1500, 900, true, 420, 30},
        {"above and left", one, 1000, 700, -9000, -9000, 1000, 700, true, 0, 0},
        {"on the left screen", side_by_side, 1000, 700, -1200, 10, 1000, 700, true, -1200, 10},
        {"across both, mostly left", side_by_side, 1000, 700, -900, 10, 1000, 700, true, -1000, 10},
        {"across both, mostly right", side_by_side, 1000, 700, -300, 10, 1000, 700, true, 0, 10},
        {"diagonal, mostly on the second", diagonal, 1000, 700, 1500, 900, 1000, 700, true, 1920, 1080},
        {"diagonal, mostly on the primary", diagonal, 1000, 700, 1000, 500, 1000, 700, true, 920, 340},
        {"diagonal, in the empty top right corner", diagonal, 1000, 700, 2300, 100, 1000, 700, true, 920, 100},
        {"diagonal, in the empty bottom left corner", diagonal, 1000, 700, 200, 1300, 1000, 700, true, 200, 340},
        {"diagonal, larger than the second", diagonal, 1900, 1000, 3000, 1500, 1600, 860, true, 1920, 1080},
        {"diagonal, no position", diagonal, 99999999, 99999999, QVariant(), QVariant(), 1920, 1040, false, 0, 0},
        {"smaller than the minimum", {QRect(0, 0, 640, 480)}, 1500, 900, 0, 0, 800, 600, true, 0, 0},
        {"no screens", {}, 1500, 900, 16000, 30, 1500, 900, true, 16000, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(QStringLiteral("MainWindow/width"), c.width);
        store(QStringLiteral("MainWindow/height"), c.height);
        store(QStringLiteral("MainWindow/x"), c.x);
        store(QStringLiteral("MainWindow/y"), c.y);
        const QVariantMap geometry = TorvaneSettings::fit_window_geometry(
            TorvaneSettings().inq_stored_window_geometry(1280, 800, 800, 600), c.screens, 800, 600);
        EXPECT_EQ(geometry.value(QStringLiteral("width")).toInt(), c.fitted_width);
        EXPECT_EQ(geometry.value(QStringLiteral("height")).toInt(), c.fitted_height);
        ASSERT_EQ(geometry.contains(QStringLiteral("x")), c.placed);
        if (c.placed) {
            const int x = geometry.value(QStringLiteral("x")).toInt();
            const int y = geometry.value(QStringLiteral("y")).toInt();
            EXPECT_EQ(x, c.fitted_x);
            EXPECT_EQ(y, c.fitted_y);
            // Whole on one screen, whichever it is, unless no screen is as large as the
            // window's minimum.
            const QRect window(x, y, c.fitted_width, c.fitted_height);
            const bool fits = std::any_of(c.screens.begin(), c.screens.end(), [&](const QRect& s) {
                return s.width() >= window.width() && s.height() >= window.height();
            });
            if (fits) {
                EXPECT_TRUE(std::any_of(c.screens.begin(), c.screens.end(),
                                        [&](const QRect& s) { return s.contains(window); }));
            }
        }
    }
    // What the window asks: the screens this program runs on, a window without a position
    // fitted to the primary one.
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(available.isValid());
    store(QStringLiteral("MainWindow/width"), 99999999);
    store(QStringLiteral("MainWindow/height"), 99999999);
    const QVariantMap geometry = TorvaneSettings().inq_window_geometry(400, 300, 200, 100);
    EXPECT_EQ(geometry.value(QStringLiteral("width")).toInt(), available.width());
    EXPECT_EQ(geometry.value(QStringLiteral("height")).toInt(), available.height());
}
