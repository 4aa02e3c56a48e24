/*
 * Wraps help text in a white font tag by plain concatenation, so markup inside the text stays
 * markup.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupText.h"

QString wrap_in_font(const QString& text, int size)
{
    QString open = QStringLiteral("<font color=\"white\"");
    if (size != 0)
        open += QStringLiteral(" size=\"") + QString::number(size) + QLatin1Char('"');
    return open + QLatin1Char('>') + text + QStringLiteral("</font>");
}
