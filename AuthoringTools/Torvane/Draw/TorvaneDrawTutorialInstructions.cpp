/*
 * Shows a tutorial's instruction picture fixed to the photograph's rectangle and finds the picture
 * for the current language. The constructor sets the placement once, and the pick and drag
 * overrides keep the mouse from changing it.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawTutorialInstructions.h"

#include "AuthoringTools/Torvane/Shell/LanguageManager.h"

#include <QFileInfo>
#include <QString>

TorvaneDrawTutorialInstructions::TorvaneDrawTutorialInstructions(const QString& file_name,
                                                                 const OrvixVisionLib::VRect& image_rect)
    : VQSVGDraw(file_name)
{
    placement = image_rect;
    rotatable = false;
}

double TorvaneDrawTutorialInstructions::inq_pick_distance(const QPointF&)
{
    return -1.0;
}

void TorvaneDrawTutorialInstructions::drag_to(const QTransform&, const QPointF&, bool) {}

QString TorvaneDrawTutorialInstructions::inq_instructions_path(const QString& session_folder)
{
    const LanguageManager* languages = LanguageManager::instance();
    // Without a language manager the English name is used; a directory of that name also gives the
    // empty path, since isFile() rejects it.
    const QString name = languages != nullptr ? languages->inq_localized_filename(QStringLiteral("instructions.svg"), true)
                                              : QStringLiteral("instructions_en.svg");
    const QString path = session_folder + QLatin1Char('/') + name;
    return QFileInfo(path).isFile() ? path : QString();
}
