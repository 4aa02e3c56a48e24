#pragma once

#include <QObject>
#include <QString>

#include <vector>

// One language of the user interface: its code (used in translation file names, help
// folders and web addresses), its name in its own language and the English name that is
// shown through the translation. The eighteen languages are program-wide objects made
// before main runs; the language manager becomes their parent and never deletes them.
class LanguageSpec : public QObject
{
    Q_OBJECT

public:
    LanguageSpec(const QString& code_in, const QString& canonical_name_in, const char* localised_name_source_in);
    ~LanguageSpec() override;

    Q_INVOKABLE QString inq_language_code() const { return code; }
    Q_INVOKABLE QString inq_canonical_name() const { return canonical_name; }
    // The English name translated in the context "LanguageSpec".
    Q_INVOKABLE QString inq_localised_name() const;
    const char* inq_localised_name_source() const { return localised_name_source; }

    // Every language in the fixed order whose positions are the language ids.
    static const std::vector<LanguageSpec*>& inq_all();

    // The languages by name. The program's own codes: Polish is "po", Brazilian
    // Portuguese "br"; the automatic choice (system locale) has the empty code and the
    // test language the code "dummy".
    static LanguageSpec* const test_language;
    static LanguageSpec* const automatic;
    static LanguageSpec* const english;
    static LanguageSpec* const german;
    static LanguageSpec* const french;
    static LanguageSpec* const spanish;
    static LanguageSpec* const italian;
    static LanguageSpec* const european_portuguese;
    static LanguageSpec* const brazilian_portuguese;
    static LanguageSpec* const swedish;
    static LanguageSpec* const danish;
    static LanguageSpec* const turkish;
    static LanguageSpec* const russian;
    static LanguageSpec* const polish;
    static LanguageSpec* const arabic;
    static LanguageSpec* const korean;
    static LanguageSpec* const japanese;
    static LanguageSpec* const simplified_chinese;

private:
    QString code;
    QString canonical_name;
    const char* localised_name_source;
};
