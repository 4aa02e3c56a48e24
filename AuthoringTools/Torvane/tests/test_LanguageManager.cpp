/*
 * Checks how the program's languages are listed, chosen, stored and turned into translated names
 * and files. The chosen language lives in the "Language" setting as a code, and the manager works
 * out the active id from that code through the fixed table of languages. Which language names,
 * suffixes and addresses come out in depends instead on the translator installed in the
 * application, so a stored choice takes effect once a translation is loaded. Settings, the default
 * locale, installed translators and the language objects are shared by the whole process, so the
 * tests put back what they change.
 */
#include "AuthoringTools/Torvane/Shell/LanguageManager.h"
#include "AuthoringTools/Torvane/Shell/LanguageSpec.h"
#include "AuthoringTools/Torvane/tests/TorvaneLanguageTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Clears the stored settings on both sides of each test: a test starts with no chosen language,
// which counts as automatic, and its last choice does not reach the next one.
class LanguageManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { clear_language_and_web_settings(); }
    void TearDown() override { clear_language_and_web_settings(); }

    // Reads the setting through a fresh QSettings, past the manager. The "<absent>" default keeps
    // a missing key apart from a stored empty code, which is the valid code of the automatic
    // choice.
    static QString stored_language()
    {
        return QSettings().value(QStringLiteral("Language"), QStringLiteral("<absent>")).toString();
    }
};

// The languages as they must be, in the order whose positions are the language ids.
struct LanguageRow
{
    // The value written to the "Language" setting. It is the program's own code and need not be a
    // locale name, as "br" and "po" show.
    const char* code;
    // The language's name in itself, as UTF-8 bytes.
    const char* canonical_name;
    // The English source text of the name, before translation. With the German translation
    // installed, "German" is shown as "Deutsch".
    const char* localised_name_source;
};

// A row's position is its id, so inserting or moving a row shifts the ids after it. The French
// name is split into two literals because a hex escape takes every hex digit that follows: "\xa7"
// directly before "ais" would swallow the "a".
const LanguageRow expected_languages[] = {
    {"dummy", "", ""},
    {"", "", "Automatic"},
    {"en", "English", "English"},
    {"de", "Deutsch", "German"},
    {"fr", "Fran\xc3\xa7" "ais", "French"},
    {"es", "Espa\xc3\xb1ol", "Spanish"},
    {"it", "Italiano", "Italian"},
    {"pt", "Portugu\xc3\xaas europeu", "European Portuguese"},
    {"br", "Portugu\xc3\xaas brasileiro", "Brazilian Portuguese"},
    {"sv", "Svenska", "Swedish"},
    {"da", "dansk", "Danish"},
    {"tr", "T\xc3\xbcrk", "Turkish"},
    {"ru", "\xd1\x80\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9", "Russian"},
    {"po", "polski", "Polish"},
    {"ar", "\xd8\xa7\xd9\x84\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a\xd8\xa9", "Arabic"},
    {"ko", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4/\xec\xa1\xb0\xec\x84\xa0\xeb\xa7\x90", "Korean"},
    {"ja", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "Japanese"},
    {"zh", "\xe4\xb8\xad\xe6\x96\x87", "Simplified Chinese"},
};

TEST_F(LanguageManagerTest, TableHasTheEighteenLanguagesInIdOrder)
{
    const std::vector<LanguageSpec*>& all = LanguageSpec::inq_all();
    // The sizes must agree before the loop, which uses the same id to index both tables.
    ASSERT_EQ(all.size(), std::size(expected_languages));
    int empty_codes = 0;
    int dummy_codes = 0;
    for (size_t id = 0; id < all.size(); ++id) {
        SCOPED_TRACE(id);
        const LanguageRow& row = expected_languages[id];
        EXPECT_EQ(all[id]->inq_language_code(), QString::fromUtf8(row.code));
        EXPECT_EQ(all[id]->inq_canonical_name(), QString::fromUtf8(row.canonical_name));
        EXPECT_STREQ(all[id]->inq_localised_name_source(), row.localised_name_source);
        const QString code = all[id]->inq_language_code();
        empty_codes += code.isEmpty() ? 1 : 0;
        dummy_codes += code == QLatin1String("dummy") ? 1 : 0;
        if (!code.isEmpty() && code != QLatin1String("dummy")) {
            EXPECT_EQ(code.size(), 2);
        }
    }
    // A stored code is turned back into an id, so the two special codes must each belong to a
    // single entry; a second empty code would make the automatic choice ambiguous.
    EXPECT_EQ(empty_codes, 1);
    EXPECT_EQ(dummy_codes, 1);
    // The named statics are the table's entries.
    EXPECT_EQ(all[8], LanguageSpec::brazilian_portuguese);
    EXPECT_EQ(all[13], LanguageSpec::polish);
    EXPECT_EQ(all[17], LanguageSpec::simplified_chinese);
}

TEST_F(LanguageManagerTest, StartUpLanguagesAreOfferedInIdOrder)
{
    LanguageManager manager(QStringLiteral("torvane"));
    // The one language offered from the start is the automatic choice. It is not counted as
    // explicitly added.
    EXPECT_EQ(manager.inq_available_language_count(), 1);
    EXPECT_EQ(manager.inq_explicitly_added_language_count(), 0);
    // A manager becomes the QObject parent of the shared language objects when it is constructed,
    // before any of them is added.
    EXPECT_EQ(LanguageSpec::german->parent(), &manager);

    // Spanish (id 5) is added before French (id 4) on purpose: the expected list below has "fr"
    // before "es", so the id decides the place and not the order of the calls.
    for (LanguageSpec* language : {LanguageSpec::english, LanguageSpec::german, LanguageSpec::spanish,
                                   LanguageSpec::french, LanguageSpec::italian})
        manager.add_language(language);
    manager.add_language(LanguageSpec::test_language); // never offered, not counted

    const char* const expected_codes[] = {"", "en", "de", "fr", "es", "it"};
    ASSERT_EQ(manager.inq_available_language_count(), 6);
    EXPECT_EQ(manager.inq_explicitly_added_language_count(), 5);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(manager.inq_available_language(i)->inq_language_code(), QLatin1String(expected_codes[i])) << i;
    // Positions run from 0 to 5 here; one step outside on either side gives null.
    EXPECT_EQ(manager.inq_available_language(-1), nullptr);
    EXPECT_EQ(manager.inq_available_language(6), nullptr);

    // Adding German again replaces its entry but counts as another explicit addition.
    manager.add_language(LanguageSpec::german);
    manager.add_language(LanguageSpec::german);
    EXPECT_EQ(manager.inq_available_language_count(), 6);
    // Five additions at first and two more of German make 7, while the offered list stays at 6
    // entries.
    EXPECT_EQ(manager.inq_explicitly_added_language_count(), 7);
}

TEST_F(LanguageManagerTest, LanguagesOutliveAManager)
{
    {
        // The manager dies at the end of this block. A QObject deletes its children, so the
        // languages it adopted must be handed on before that, or the static pointers used below
        // would dangle.
        LanguageManager manager(QStringLiteral("torvane"));
    }
    // Still alive and unparented (or with the process-wide instance).
    EXPECT_EQ(LanguageSpec::german->inq_language_code(), QLatin1String("de"));
    EXPECT_EQ(LanguageSpec::german->parent(), static_cast<QObject*>(LanguageManager::instance()));
}

TEST_F(LanguageManagerTest, ChoiceRoundTripsThroughTheStoredCode)
{
    LanguageManager manager(QStringLiteral("torvane"));
    // Fresh settings: automatic.
    EXPECT_EQ(manager.inq_active_language_id(), 1);
    EXPECT_EQ(manager.inq_active_language(), LanguageSpec::automatic);

    const std::vector<LanguageSpec*>& all = LanguageSpec::inq_all();
    // Runs through every id, including the test language at 0 and the automatic one at 1. Each
    // choice must be stored as its code and read back from it as the same id and the same object.
    for (int id = 0; id < static_cast<int>(all.size()); ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(manager.inq_language_id(all[id]), id);
        manager.set_active_language(all[id]);
        EXPECT_EQ(stored_language(), all[id]->inq_language_code());
        EXPECT_EQ(manager.inq_active_language_id(), id);
        EXPECT_EQ(manager.inq_active_language(), all[id]);
    }

    // Choosing the stored language again changes nothing and says so.
    ASSERT_TRUE(manager.set_active_language(LanguageSpec::german));
    // The loop left "zh" stored, so the first call was a real change; the second finds "de"
    // already there and returns false.
    EXPECT_FALSE(manager.set_active_language(LanguageSpec::german));
    EXPECT_EQ(stored_language(), QLatin1String("de"));

    // An unknown stored code reports the test language.
    QSettings().setValue(QStringLiteral("Language"), QStringLiteral("xx"));
    // An unknown code falls back to id 0, not to the automatic choice at id 1.
    EXPECT_EQ(manager.inq_active_language_id(), 0);
    EXPECT_EQ(manager.inq_active_language(), LanguageSpec::test_language);
}

TEST_F(LanguageManagerTest, ChoosingByPositionUsesTheOfferedLanguages)
{
    LanguageManager manager(QStringLiteral("torvane"));
    manager.add_language(LanguageSpec::english);
    manager.add_language(LanguageSpec::italian);
    // An index is a position in the offered list, not a language id: automatic is 0, English 1 and
    // Italian 2, whereas Italian's id is 6.
    EXPECT_TRUE(manager.set_active_language_index(2));
    EXPECT_EQ(stored_language(), QLatin1String("it"));
    EXPECT_FALSE(manager.set_active_language_index(2));
    // With three languages offered, 3 and -1 are out of range: the call returns false and the
    // stored "it" stays.
    EXPECT_FALSE(manager.set_active_language_index(3));
    EXPECT_FALSE(manager.set_active_language_index(-1));
    EXPECT_EQ(stored_language(), QLatin1String("it"));
    // Back to automatic: the empty code is stored.
    EXPECT_TRUE(manager.set_active_language_index(0));
    // The key is present with an empty value; had it been removed, the helper would return
    // "<absent>".
    EXPECT_EQ(stored_language(), QString());
    EXPECT_EQ(manager.inq_active_language_id(), 1);
}

// Language-dependent names without a translation (code "en") and with the German test
// translation (code "de").
struct NameCase
{
    const char* what;
    // A plain function pointer, so the lambdas in the table must not capture anything; the manager
    // comes in as the argument.
    QString (*make)(const LanguageManager&);
    const char* english;
    const char* german;
};

// The suffix goes before the last dot, or at the end if there is none. English normally gets no
// suffix, and the extra true argument asks for "_en"; German results have "_de" with or without
// it.
const NameCase name_cases[] = {
    {"one name", [](const LanguageManager& m) { return m.inq_localized_filename(QStringLiteral("help.chm")); },
     "help.chm", "help_de.chm"},
    {"one name, en suffix",
     [](const LanguageManager& m) { return m.inq_localized_filename(QStringLiteral("help.chm"), true); },
     "help_en.chm", "help_de.chm"},
    {"no extension", [](const LanguageManager& m) { return m.inq_localized_filename(QStringLiteral("readme")); },
     "readme", "readme_de"},
    {"last dot", [](const LanguageManager& m) { return m.inq_localized_filename(QStringLiteral("a.b/movie.wmv")); },
     "a.b/movie.wmv", "a.b/movie_de.wmv"},
    {"movie, en suffix",
     [](const LanguageManager& m) { return m.inq_localized_filename(QStringLiteral("movie.wmv"), true); },
     "movie_en.wmv", "movie_de.wmv"},
    {"three parts",
     [](const LanguageManager& m) {
         return m.inq_localized_filename(QStringLiteral("intro"), QStringLiteral(".wmv"), QStringLiteral("videos/"));
     },
     "videos/intro.wmv", "videos/intro_de.wmv"},
    {"three parts, bare extension, no folder",
     [](const LanguageManager& m) {
         // An extension given without its dot gets one: "intro" and "wmv" become "intro_en.wmv".
         return m.inq_localized_filename(QStringLiteral("intro"), QStringLiteral("wmv"), QString(), true);
     },
     "intro_en.wmv", "intro_de.wmv"},
    {"suffix", [](const LanguageManager& m) { return m.suffix_string(QStringLiteral("software")); }, "software",
     "software_de"},
    {"suffix, en suffix", [](const LanguageManager& m) { return m.suffix_string(QStringLiteral("groups"), true); },
     "groups_en", "groups_de"},
    {"base address",
     [](const LanguageManager& m) { return m.get_localized_base_url_string(QStringLiteral("example.org")); },
     "http://example.org/", "http://example.org/de/"},
    {"secure base address",
     [](const LanguageManager& m) { return m.get_localized_base_url_string(QStringLiteral("example.org"), true); },
     "https://example.org/", "https://example.org/de/"},
    {"language code", [](const LanguageManager& m) { return m.inq_language_code(); }, "en", "de"},
    {"localised name", [](const LanguageManager&) { return LanguageSpec::german->inq_localised_name(); }, "German",
     "Deutsch"},
};

TEST_F(LanguageManagerTest, NamesFollowTheInstalledTranslation)
{
    // One manager serves both rounds, so the names must be worked out at each call; a language
    // remembered at construction would fail the German round.
    LanguageManager manager(QStringLiteral("torvane"));
    for (const bool german : {false, true}) {
        ScopedTestTranslation translation(german);
        ASSERT_TRUE(translation.loaded());
        for (const NameCase& c : name_cases)
            EXPECT_EQ(c.make(manager), QString::fromUtf8(german ? c.german : c.english)) << c.what << " " << german;
    }
}

TEST_F(LanguageManagerTest, InstallsTheChosenTranslationFromTheTranslationFolder)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("Translations")));
    const QString folder = data.path() + QStringLiteral("/Translations/");
    // The same German file under the names the program's own codes give.
    for (const char* code : {"de", "po", "dummy"})
        ASSERT_TRUE(QFile::copy(german_test_translation_path(),
                                folder + QStringLiteral("torvane_%1.qm").arg(QLatin1String(code))));
    ScopedDataFolder data_folder(data.path());
    // Compared as QDir objects, so a difference in the trailing slash does not matter.
    EXPECT_EQ(QDir(LanguageManager::inq_translation_folder()), QDir(folder));

    LanguageManager manager(QStringLiteral("torvane"));
    struct Case
    {
        const char* stored;
        bool loads;
    };
    // "po" is no locale name: its file is found by its exact name. "fr" has no file.
    const Case cases[] = {{"de", true}, {"po", true}, {"dummy", true}, {"fr", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Written straight to the settings, so that installing is seen to start from the stored
        // code.
        QSettings().setValue(QStringLiteral("Language"), QLatin1String(c.stored));
        // Parent of the installed translator. It goes at the end of each round and takes the
        // translator with it, so the next case starts without a translation.
        QObject owner;
        EXPECT_EQ(manager.install_translator(&owner), c.loads);
        EXPECT_EQ(owner.findChildren<QTranslator*>().size(), c.loads ? 1 : 0);
        // Every copied file holds the same German translation, so "po" and "dummy" also report
        // "de": the code comes from the loaded file, not from the stored choice.
        EXPECT_EQ(manager.inq_language_code(), QLatin1String(c.loads ? "de" : "en"));
    }
    // Deleting the owner removed the translator again.
    EXPECT_EQ(manager.inq_language_code(), QLatin1String("en"));

    // The automatic choice searches with the locale: a German one finds torvane_de.qm.
    QSettings().remove(QStringLiteral("Language"));
    // A default-constructed QLocale is the current default. It is kept because setDefault changes
    // the locale for the whole process.
    const QLocale previous_locale;
    for (const char* locale : {"de_AT", "sv_SE"}) {
        SCOPED_TRACE(locale);
        QLocale::setDefault(QLocale(QLatin1String(locale)));
        QObject owner;
        const bool german = locale[0] == 'd';
        EXPECT_EQ(manager.install_translator(&owner), german);
        EXPECT_EQ(manager.inq_language_code(), QLatin1String(german ? "de" : "en"));
    }
    QLocale::setDefault(previous_locale);
}

// Whether the interface can show a chosen language: English always, another language when
// the translation folder holds its file (by locale or by the program's own code), the
// automatic choice when it holds the system language's file or that language is English.
TEST_F(LanguageManagerTest, TellsWhetherAChosenLanguageHasItsTranslationInstalled)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("Translations")));
    for (const char* code : {"de", "po"})
        ASSERT_TRUE(QFile::copy(german_test_translation_path(),
                                data.filePath(QStringLiteral("Translations/torvane_%1.qm").arg(QLatin1String(code)))));
    ScopedDataFolder data_folder(data.path());
    LanguageManager manager(QStringLiteral("torvane"));
    struct Case
    {
        LanguageSpec* language;
        const char* locale;
        bool installed;
    };
    // The explicit choices run under a Swedish locale, for which there is no file, so a true
    // result cannot come from the system language. English is true though the folder has no
    // English file.
    const Case cases[] = {
        {LanguageSpec::english, "sv_SE", true},   {LanguageSpec::german, "sv_SE", true},
        {LanguageSpec::polish, "sv_SE", true},    {LanguageSpec::french, "sv_SE", false},
        {LanguageSpec::automatic, "de_AT", true}, {LanguageSpec::automatic, "en_GB", true},
        {LanguageSpec::automatic, "sv_SE", false},
    };
    const QLocale previous_locale;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language->inq_localised_name().toStdString() + " " + c.locale);
        QLocale::setDefault(QLocale(QLatin1String(c.locale)));
        EXPECT_EQ(manager.inq_translation_installed(c.language), c.installed);
    }
    QLocale::setDefault(previous_locale);
    EXPECT_FALSE(manager.inq_translation_installed(nullptr));
    // Asking loads nothing into the program.
    EXPECT_EQ(manager.inq_language_code(), QLatin1String("en"));
}

TEST_F(LanguageManagerTest, ExtraTranslationFilesLoadFromTheirExactPath)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    LanguageManager manager(QStringLiteral("torvane"));
    // The translators already present, so that the clean-up at the end removes just the one this
    // test adds.
    const QList<QTranslator*> before = QCoreApplication::instance()->findChildren<QTranslator*>();
    const QString exact = folder.path() + QStringLiteral("/software_de.qm");
    const QString garbage = folder.path() + QStringLiteral("/groups_de.qm");
    ASSERT_TRUE(QFile::copy(german_test_translation_path(), exact));
    QFile bad(garbage);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a translation");
    bad.close();

    // No suffix is added: "software_de" alone names no file.
    EXPECT_FALSE(manager.install_translation_file(folder.path() + QStringLiteral("/software_de")));
    // The file exists under a proper name, but its content is no translation, so loading must fail
    // and leave the language at "en".
    EXPECT_FALSE(manager.install_translation_file(garbage));
    EXPECT_EQ(manager.inq_language_code(), QLatin1String("en"));
    ASSERT_TRUE(manager.install_translation_file(exact));
    EXPECT_EQ(manager.inq_language_code(), QLatin1String("de"));
    // The translator belongs to the application: remove it again for the other tests.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        // Deleting a QTranslator also removes it from the application, which brings the code back
        // to "en".
        if (!before.contains(translator))
            delete translator;
    }
    EXPECT_EQ(manager.inq_language_code(), QLatin1String("en"));
}

TEST_F(LanguageManagerTest, QmlCallsEveryFormAndPassesLanguages)
{
    LanguageManager manager(QStringLiteral("torvane"));
    manager.add_language(LanguageSpec::english);
    manager.add_language(LanguageSpec::german);
    QQmlEngine engine;
    // The manager has no parent, so without this the engine would take ownership when wrapping it,
    // and its garbage collector could delete an object that lives on the stack.
    QQmlEngine::setObjectOwnership(&manager, QQmlEngine::CppOwnership);
    engine.globalObject().setProperty(QStringLiteral("language_manager"), engine.newQObject(&manager));

    struct Case
    {
        const char* script;
        const char* result;
    };
    // The scripts share one engine and one manager and run in order: choosing English near the end
    // is what makes the last call, for position 1 again, return "false". German is at position 2
    // of the offered list but has id 3.
    const Case cases[] = {
        {"language_manager.inq_localized_filename('movie.wmv')", "movie.wmv"},
        {"language_manager.inq_localized_filename('movie.wmv', true)", "movie_en.wmv"},
        {"language_manager.inq_localized_filename('intro', '.wmv')", "intro.wmv"},
        {"language_manager.inq_localized_filename('intro', '.wmv', 'videos/')", "videos/intro.wmv"},
        {"language_manager.inq_localized_filename('intro', '.wmv', 'videos/', true)", "videos/intro_en.wmv"},
        {"language_manager.get_localized_base_url_string('example.org')", "http://example.org/"},
        {"language_manager.suffix_string('software', true)", "software_en"},
        {"language_manager.inq_available_language_count()", "3"},
        {"language_manager.inq_explicitly_added_language_count()", "2"},
        // The File menu's item text and check, and choosing through a language object.
        {"var l = language_manager.inq_available_language(2); l.inq_canonical_name() + ' (' + "
         "l.inq_localised_name() + ')'",
         "Deutsch (German)"},
        {"language_manager.inq_language_id(language_manager.inq_available_language(2))", "3"},
        {"language_manager.set_active_language(language_manager.inq_available_language(1))", "true"},
        {"language_manager.inq_active_language().inq_language_code()", "en"},
        {"language_manager.set_active_language_index(1)", "false"},
    };
    for (const Case& c : cases) {
        const QJSValue value = engine.evaluate(QLatin1String(c.script));
        EXPECT_FALSE(value.isError()) << c.script << ": " << value.toString().toStdString();
        // Numbers and booleans are compared as their JavaScript text, such as "3" or "true".
        EXPECT_EQ(value.toString(), QLatin1String(c.result)) << c.script;
    }
}

} // namespace
