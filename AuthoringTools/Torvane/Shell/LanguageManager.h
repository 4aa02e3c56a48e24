#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <map>

class LanguageSpec;
class QTranslator;

// Decides which translation the user interface uses and gives the rest of the program
// its language-dependent names: files, web base addresses and suffixed strings. The
// user's choice is kept in the settings under "Language" and takes effect at the next
// start. The language code that everything else uses is not that choice but the
// translation of "en" in the context "LanguageManager": each translation file translates
// it into its own code, so the code always matches the translation really installed, and
// it is "en" when none is.
//
// Interface translations are the files <base name>_<code>.qm in the folder
// inq_translation_folder(), found by Qt's locale search.
//
// One instance per process (create_instance), made at start-up and never destroyed; QML
// reaches it as language_manager. GUI thread only.
class LanguageManager : public QObject
{
    Q_OBJECT

public:
    // Creates the instance if none exists and returns it; an existing instance is returned
    // unchanged and the base name is then ignored.
    static LanguageManager* create_instance(const QString& base_name);
    // The instance, or null before create_instance.
    static LanguageManager* instance();

    // A manager of its own, for code that must not touch the process-wide one. It holds
    // the languages while it lives and hands them back to the instance when destroyed.
    explicit LanguageManager(const QString& base_name_in);
    ~LanguageManager() override;

    // Makes a language available (the test language never is); explicitly added ones are
    // counted, also when the language was available already.
    void add_language(LanguageSpec* language, bool explicitly_added = true);
    // Loads the chosen language's translation into a new translator with that parent and
    // installs it on the application; when nothing loads, the translator is deleted and
    // false returned.
    bool install_translator(QObject* parent);
    // Loads one more translation file at exactly that path and installs it before the
    // earlier ones; a missing or unreadable file gives a debug warning only.
    bool install_translation_file(const QString& full_path);

    // What get_localized_base_url_string and the one-name inq_localized_filename give,
    // without an instance: they depend only on the installed translation.
    static QString localized_base_url_string(const QString& domain, bool https);
    static QString localized_filename(const QString& filename, bool en_suffix);

    // The folder of the interface translations: "Translations" in the data folder.
    static QString inq_translation_folder();

    Q_INVOKABLE QString inq_language_code() const;
    // The file name with "_" and the language code before its last "." (at its end
    // without one), when the code is not "en" or en_suffix is set; else unchanged.
    Q_INVOKABLE QString inq_localized_filename(const QString& filename, bool en_suffix = false) const;
    // directory + basename + "_" + code + "." + extension (one leading "." of the
    // extension dropped; the directory is put in front as given), the code part only
    // under the same rule as above.
    Q_INVOKABLE QString inq_localized_filename(const QString& basename, const QString& extension,
                                               const QString& directory = QString(), bool en_suffix = false) const;
    // scheme "://" domain "/", then the code and "/" unless the code is "en".
    Q_INVOKABLE QString get_localized_base_url_string(const QString& domain, bool https = false) const;
    Q_INVOKABLE QString suffix_string(const QString& string, bool en_suffix = false) const;
    // The language at the id of the stored choice.
    Q_INVOKABLE LanguageSpec* inq_active_language() const;
    // The id of the stored choice: 1 (automatic) when none is stored, 0 for an unknown code.
    Q_INVOKABLE int inq_active_language_id() const;
    // Stores the language's code as the choice; false when it was the stored one already.
    Q_INVOKABLE bool set_active_language(LanguageSpec* spec);
    // Chooses the available language at that position; false outside the range.
    Q_INVOKABLE bool set_active_language_index(int index);
    // Whether the interface can be shown in that language at the next start: English, or
    // a translation that install_translator would load for it (the automatic choice: for
    // the system's language). Reads the translation folder.
    Q_INVOKABLE bool inq_translation_installed(LanguageSpec* spec) const;
    // Whether the interface shows now what it would show in that language at the next start
    // (the code of the translation that would load there, "en" for none, is the code in
    // use): choosing it changes nothing. Reads the translation folder.
    Q_INVOKABLE bool inq_shown_now(LanguageSpec* spec) const;
    // The id of the language, 0 when its code is unknown (or no language is given).
    Q_INVOKABLE int inq_language_id(LanguageSpec* spec) const;
    // The available language at that position in id order; null outside the range.
    Q_INVOKABLE LanguageSpec* inq_available_language(int index) const;
    Q_INVOKABLE int inq_available_language_count() const;
    Q_INVOKABLE int inq_explicitly_added_language_count() const;

    const QString& inq_base_name() const { return base_name; }

private:
    // Loads the translation of that stored code ("" for the system's language).
    bool load_translation(QTranslator& translator, const QString& code) const;
    int id_of_code(const QString& code) const;
    bool code_applies(bool en_suffix) const;

    QString base_name;
    QHash<QString, int> ids;
    std::map<int, LanguageSpec*> available;
    int explicitly_added_count = 0;
};
