/*
 * Keeps the user's language choice, loads the matching translation and builds localised names from
 * the translation that is installed. Two sources feed it: the settings, read again for each query
 * of the stored choice, and Qt's translation of "en", on which the name-building methods rely. So
 * set_active_language changes inq_active_language at once, while file names and addresses follow
 * only when a new translation is installed. A language's id is its position in
 * LanguageSpec::inq_all(); available languages are addressed by their position in a map sorted by
 * id, which is a different number.
 */
#include "AuthoringTools/Torvane/Shell/LanguageManager.h"

#include "AuthoringTools/Torvane/Shell/LanguageSpec.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingValue.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>
#include <QtDebug>

#include <iterator>

namespace {

// Set only by create_instance; managers constructed directly leave it alone. The destructor clears
// it when the instance itself is destroyed.
LanguageManager* the_instance = nullptr;

const char* const key_language = "Language";

QString stored_language_code()
{
    // A language code is a few letters; any other text stored there reads as none.
    return TorvaneSettingValue::inq_text(QSettings(), QLatin1String(key_language), QString(), 16);
}

} // namespace

LanguageManager* LanguageManager::create_instance(const QString& base_name)
{
    if (the_instance == nullptr)
        the_instance = new LanguageManager(base_name);
    return the_instance;
}

LanguageManager* LanguageManager::instance()
{
    return the_instance;
}

// Becomes the parent of every language, taking them from another manager that held them, and
// records each one's position in the list as its id: "dummy" is 0, the empty code 1, "en" 2, "de"
// 3.
LanguageManager::LanguageManager(const QString& base_name_in) : base_name(base_name_in)
{
    // QML passes and receives languages as objects.
    qRegisterMetaType<LanguageSpec*>("LanguageSpec*");
    const std::vector<LanguageSpec*>& all = LanguageSpec::inq_all();
    for (int id = 0; id < static_cast<int>(all.size()); ++id) {
        all[id]->setParent(this);
        ids.insert(all[id]->inq_language_code(), id);
    }
    // The automatic choice is available in every manager from the start but is not counted as
    // explicitly added, so the available count is at least 1 while the explicit count is still 0.
    add_language(LanguageSpec::automatic, false);
}

LanguageManager::~LanguageManager()
{
    // The languages are program-wide objects: never deleted with a manager.
    QObject* keeper = the_instance != this ? the_instance : nullptr;
    // This must happen in the destructor's body: ~QObject runs afterwards and deletes whatever
    // children are left. A language that a later manager has taken over has another parent by now
    // and stays there. When the instance itself goes, keeper is null and the languages are left
    // without a parent.
    for (LanguageSpec* language : LanguageSpec::inq_all()) {
        if (language->parent() == this)
            language->setParent(keeper);
    }
    if (the_instance == this)
        the_instance = nullptr;
}

// Gives -1 for an unknown code, unlike inq_active_language_id and inq_language_id, which fall back
// to 0, the id of the test language.
int LanguageManager::id_of_code(const QString& code) const
{
    return ids.value(code, -1);
}

void LanguageManager::add_language(LanguageSpec* language, bool explicitly_added)
{
    if (language == nullptr || language->inq_language_code() == QLatin1String("dummy"))
        return;
    // The map keeps the languages in id order whatever the order of the calls, and adding one
    // again only rewrites its entry, so the available count does not grow while the explicit count
    // still does.
    available[id_of_code(language->inq_language_code())] = language;
    if (explicitly_added)
        ++explicitly_added_count;
}

QString LanguageManager::inq_translation_folder()
{
    ZFilePath folder = ZFilePath::data_folder();
    folder.add_directory("Translations");
    return folder.inq_folder_path().to_qstring();
}

// Only fills the translator; installing it is the caller's step. That lets
// inq_translation_installed and inq_shown_now try a language without changing the interface.
bool LanguageManager::load_translation(QTranslator& translator, const QString& code) const
{
    const QString folder = inq_translation_folder();
    if (code == QLatin1String("dummy"))
        return translator.load(base_name + QLatin1String("_dummy.qm"), folder, QStringLiteral(""), QStringLiteral(""));
    if (code.isEmpty())
        return translator.load(QLocale(), base_name, QStringLiteral("_"), folder, QStringLiteral(".qm"));
    if (translator.load(QLocale(code), base_name, QStringLiteral("_"), folder, QStringLiteral(".qm")))
        return true;
    // The program's own codes are not all locale names ("po" is Polish): their file is
    // then taken by its exact name.
    return translator.load(base_name + QLatin1Char('_') + code + QLatin1String(".qm"), folder, QStringLiteral(""),
                           QStringLiteral(""));
}

// False is also the ordinary result for English when it has no translation file: the interface
// then simply keeps its source texts. The choice is read here once, so a later change of the
// setting does not touch the installed translator.
bool LanguageManager::install_translator(QObject* parent)
{
    auto* translator = new QTranslator(parent);
    if (!load_translation(*translator, stored_language_code()) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

bool LanguageManager::inq_translation_installed(LanguageSpec* spec) const
{
    if (spec == nullptr)
        return false;
    const QString code = spec->inq_language_code();
    // The interface is written in English: that language needs no translation.
    if (code == QLatin1String("en") || (code.isEmpty() && QLocale().language() == QLocale::English))
        return true;
    // A throwaway translator, never installed: only whether a file loads matters here.
    QTranslator translator;
    return load_translation(translator, code);
}

bool LanguageManager::inq_shown_now(LanguageSpec* spec) const
{
    if (spec == nullptr)
        return false;
    // Stays "en" when the language is English, when no file loads, or when the file does not
    // translate "en". For example, the automatic choice on a German system loads the German file,
    // which names "de"; the result is true exactly when the interface already runs with "de".
    QString code_then = QStringLiteral("en");
    QTranslator translator;
    if (spec->inq_language_code() != QLatin1String("en") && load_translation(translator, spec->inq_language_code())) {
        // A translation names its own code as inq_language_code reads it once installed.
        const QString named = translator.translate("LanguageManager", "en");
        if (!named.isEmpty())
            code_then = named;
    }
    return code_then == inq_language_code();
}

bool LanguageManager::install_translation_file(const QString& full_path)
{
    if (!QFileInfo::exists(full_path)) {
        qDebug().noquote() << QStringLiteral("Warning: file missing: ") + full_path;
        return false;
    }
    // Owned by the application, so it stays installed after this call returns; on failure it is
    // deleted here instead.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Empty (not null) delimiters and suffix: exactly that path, nothing tried besides.
    if (!translator->load(full_path, QString(), QStringLiteral(""), QStringLiteral("")) ||
        !QCoreApplication::installTranslator(translator)) {
        qDebug().noquote() << QStringLiteral("Warning: unable to load translations: ") + full_path;
        delete translator;
        return false;
    }
    return true;
}

QString LanguageManager::inq_language_code() const
{
    // Context and source text together form the lookup key. The same pair is used in
    // inq_shown_now, localized_filename and localized_base_url_string, so it must be changed in
    // all of them and in the translation files together, or they would disagree about the
    // language.
    return QCoreApplication::translate("LanguageManager", "en");
}

bool LanguageManager::code_applies(bool en_suffix) const
{
    return en_suffix || inq_language_code() != QLatin1String("en");
}

QString LanguageManager::inq_localized_filename(const QString& filename, bool en_suffix) const
{
    return localized_filename(filename, en_suffix);
}

QString LanguageManager::localized_filename(const QString& filename, bool en_suffix)
{
    const QString code = QCoreApplication::translate("LanguageManager", "en");
    if (!en_suffix && code == QLatin1String("en"))
        return filename;
    // Only the last dot counts: with "de", "guide.html" becomes "guide_de.html", "archive.tar.gz"
    // becomes "archive.tar_de.gz" and "readme" becomes "readme_de".
    int dot = filename.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        dot = filename.size();
    return filename.left(dot) + QLatin1Char('_') + code + filename.mid(dot);
}

QString LanguageManager::inq_localized_filename(const QString& basename, const QString& extension,
                                                const QString& directory, bool en_suffix) const
{
    // Callers may give "html" or ".html"; with "guide", the directory "docs/" and the code "de",
    // both give "docs/guide_de.html".
    const QString bare_extension = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    const QString name = code_applies(en_suffix) ? basename + QLatin1Char('_') + inq_language_code() : basename;
    return directory + name + QLatin1Char('.') + bare_extension;
}

QString LanguageManager::get_localized_base_url_string(const QString& domain, bool https) const
{
    return localized_base_url_string(domain, https);
}

QString LanguageManager::localized_base_url_string(const QString& domain, bool https)
{
    // The result ends with a slash with or without a language part, so a relative path can be
    // appended directly, as TorvaneAppConfig::inq_url does.
    QString url = (https ? QStringLiteral("https") : QStringLiteral("http")) + QLatin1String("://") + domain +
                  QLatin1Char('/');
    const QString code = QCoreApplication::translate("LanguageManager", "en");
    if (code != QLatin1String("en"))
        url += code + QLatin1Char('/');
    return url;
}

QString LanguageManager::suffix_string(const QString& string, bool en_suffix) const
{
    return code_applies(en_suffix) ? string + QLatin1Char('_') + inq_language_code() : string;
}

LanguageSpec* LanguageManager::inq_active_language() const
{
    // The index is always in range: the ids were taken from positions in this same list, and the
    // fallback 0 is its first entry.
    return LanguageSpec::inq_all()[static_cast<size_t>(inq_active_language_id())];
}

int LanguageManager::inq_active_language_id() const
{
    // With nothing stored the code is empty, which is itself a known code, the automatic choice
    // with id 1. Only a code missing from the list reaches the fallback 0.
    return ids.value(stored_language_code(), 0);
}

bool LanguageManager::set_active_language(LanguageSpec* spec)
{
    if (spec == nullptr)
        return false;
    QSettings settings;
    // Compares with the raw stored text. With nothing stored, choosing the automatic language
    // matches the empty default, so false is returned and no key is written.
    if (settings.value(QLatin1String(key_language), QString()).toString() == spec->inq_language_code())
        return false;
    settings.setValue(QLatin1String(key_language), spec->inq_language_code());
    return true;
}

// The index is a position among the available languages, not an id. With automatic, English and
// German available, index 2 is German, whose id is 3.
bool LanguageManager::set_active_language_index(int index)
{
    if (index < 0 || index >= inq_available_language_count())
        return false;
    return set_active_language(inq_available_language(index));
}

int LanguageManager::inq_language_id(LanguageSpec* spec) const
{
    return spec != nullptr ? ids.value(spec->inq_language_code(), 0) : 0;
}

LanguageSpec* LanguageManager::inq_available_language(int index) const
{
    if (index < 0 || index >= inq_available_language_count())
        return nullptr;
    // Map iterators cannot jump, so this walks from the start; the range check above keeps it from
    // passing the end.
    auto it = available.begin();
    std::advance(it, index);
    return it->second;
}

int LanguageManager::inq_available_language_count() const
{
    return static_cast<int>(available.size());
}

int LanguageManager::inq_explicitly_added_language_count() const
{
    return explicitly_added_count;
}
