#pragma once

#include "AuthoringTools/BodySculpting/tests/DataFolderTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QTranslator>

#include <memory>

// The German test translation (made with lrelease from tests/translations/torvane_de.ts):
// it translates "en" into "de" in the contexts the program reads its language code from.
inline QString german_test_translation_path()
{
    return QStringLiteral(TORVANE_TEST_TRANSLATION_DE);
}

// Installs the German test translation on the application for its lifetime; none: English.
class ScopedTestTranslation
{
public:
    explicit ScopedTestTranslation(bool german)
    {
        test_application();
        if (!german)
            return;
        translator = std::make_unique<QTranslator>();
        if (translator->load(german_test_translation_path()))
            QCoreApplication::installTranslator(translator.get());
    }
    ~ScopedTestTranslation()
    {
        if (translator)
            QCoreApplication::removeTranslator(translator.get());
    }
    bool loaded() const { return !translator || !translator->isEmpty(); }

private:
    std::unique_ptr<QTranslator> translator;
};


// Removes the language choice and the web addresses from the test settings.
inline void clear_language_and_web_settings()
{
    test_application();
    QSettings settings;
    settings.remove(QStringLiteral("Language"));
    settings.remove(QStringLiteral("WebAddresses"));
}
