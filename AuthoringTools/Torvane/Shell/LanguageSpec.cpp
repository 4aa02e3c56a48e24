/*
 * Defines the fixed set of interface languages and the list that gives them their ids. The objects
 * are created without a parent during static initialisation; inq_all() later gathers them into one
 * vector, and LanguageManager uses the positions there as ids and adopts the objects. The display
 * name is translated only when asked for, so it follows the installed translation.
 */
#include "AuthoringTools/Torvane/Shell/LanguageSpec.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace {

// The source name is kept as a bare pointer, so it must be a string literal or otherwise outlive
// the language. The canonical name is read as UTF-8 because several contain characters outside
// Latin-1.
LanguageSpec* make_language(const char* code, const char* canonical_name, const char* localised_name_source)
{
    return new LanguageSpec(QString::fromLatin1(code), QString::fromUtf8(canonical_name), localised_name_source);
}

} // namespace

// Created in this order during static initialisation; the order is the order of ids.
LanguageSpec* const LanguageSpec::test_language = make_language("dummy", "", "");
// Has no canonical name, since it stands for whichever language the system uses; only its
// localised name can be shown.
LanguageSpec* const LanguageSpec::automatic = make_language("", "", "Automatic");
LanguageSpec* const LanguageSpec::english = make_language("en", "English", "English");
LanguageSpec* const LanguageSpec::german = make_language("de", "Deutsch", "German");
LanguageSpec* const LanguageSpec::french = make_language("fr", "Fran\u00e7ais", "French");
LanguageSpec* const LanguageSpec::spanish = make_language("es", "Espa\u00f1ol", "Spanish");
LanguageSpec* const LanguageSpec::italian = make_language("it", "Italiano", "Italian");
LanguageSpec* const LanguageSpec::european_portuguese =
    make_language("pt", "Portugu\u00eas europeu", "European Portuguese");
LanguageSpec* const LanguageSpec::brazilian_portuguese =
    make_language("br", "Portugu\u00eas brasileiro", "Brazilian Portuguese");
LanguageSpec* const LanguageSpec::swedish = make_language("sv", "Svenska", "Swedish");
LanguageSpec* const LanguageSpec::danish = make_language("da", "dansk", "Danish");
LanguageSpec* const LanguageSpec::turkish = make_language("tr", "T\u00fcrk", "Turkish");
LanguageSpec* const LanguageSpec::russian =
    make_language("ru", "\u0440\u0443\u0441\u0441\u043a\u0438\u0439", "Russian");
LanguageSpec* const LanguageSpec::polish = make_language("po", "polski", "Polish");
LanguageSpec* const LanguageSpec::arabic =
    make_language("ar", "\u0627\u0644\u0639\u0631\u0628\u064a\u0629", "Arabic");
LanguageSpec* const LanguageSpec::korean =
    make_language("ko", "\ud55c\uad6d\uc5b4/\uc870\uc120\ub9d0", "Korean");
LanguageSpec* const LanguageSpec::japanese = make_language("ja", "\u65e5\u672c\u8a9e", "Japanese");
LanguageSpec* const LanguageSpec::simplified_chinese = make_language("zh", "\u4e2d\u6587", "Simplified Chinese");

LanguageSpec::LanguageSpec(const QString& code_in, const QString& canonical_name_in,
                           const char* localised_name_source_in)
    : code(code_in), canonical_name(canonical_name_in), localised_name_source(localised_name_source_in)
{
}

LanguageSpec::~LanguageSpec() = default;

// Looked up on each call, so the name changes with the installed translator; without a translation
// it is the English source text.
QString LanguageSpec::inq_localised_name() const
{
    return QCoreApplication::translate("LanguageSpec", localised_name_source);
}

// Must not be called from another file's static initialisation: the language pointers could still
// be null then, and the list is built only once and would keep them.
const std::vector<LanguageSpec*>& LanguageSpec::inq_all()
{
    // Made on first use, after static initialisation has made every language.
    static const std::vector<LanguageSpec*> all = [] {
        // Positions here are the ids, so a new language must be added to this list as well as
        // defined above. Inserting one in the middle shifts the ids after it; the user's stored
        // choice survives that because it is saved as a code. The test language must stay first,
        // as LanguageManager falls back to id 0.
        std::vector<LanguageSpec*> languages = {
            test_language, automatic, english,  german, french,  spanish, italian, european_portuguese,
            brazilian_portuguese, swedish, danish, turkish, russian, polish, arabic, korean, japanese,
            simplified_chinese};
        // The languages live as long as the program: a language handed to QML while no
        // manager is its parent must never become the script engine's to collect.
        for (LanguageSpec* language : languages)
            QQmlEngine::setObjectOwnership(language, QQmlEngine::CppOwnership);
        return languages;
    }();
    return all;
}
