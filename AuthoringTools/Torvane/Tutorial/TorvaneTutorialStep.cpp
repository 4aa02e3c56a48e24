/*
 * Prepares a step's text once at construction and turns its numbered tags into links on request.
 * Translation runs before placeholder replacement because the lookup key is the source text with
 * the placeholder still in it.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialStep.h"

#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialAction.h"

#include <QCoreApplication>
#include <QRegularExpression>

TorvaneTutorialStep::TorvaneTutorialStep(const QString& text_in, const QStringList& component_paths_in,
                                         const QList<TorvaneTutorialAction*>& actions_in, bool sequenced_in,
                                         QObject* parent_in)
    : QObject(parent_in),
      text(replace_placeholders(QCoreApplication::translate("tutorial", text_in.toUtf8().constData()))),
      component_paths(component_paths_in), actions(actions_in), sequenced(sequenced_in)
{
    for (TorvaneTutorialAction* action : actions)
        action->setParent(this);
}

QString TorvaneTutorialStep::replace_placeholders(const QString& text)
{
    // The command-key modifier is Ctrl on this platform.
    QString result = text;
    result.replace(QStringLiteral("%CTRLCMD%"), QStringLiteral("Ctrl"), Qt::CaseSensitive);
    return result;
}

QString TorvaneTutorialStep::inq_processed_text(const QStringList&) const
{
    static const QRegularExpression opening(QStringLiteral("<([0-9+])>"));
    static const QRegularExpression closing(QStringLiteral("</[0-9+]>"));
    QString result;
    int position = 0;
    // Copies the text piecewise around the opening tags. For a tag at offsets 6 to 8, the first 6
    // characters are copied, the link is added and copying resumes at 9.
    QRegularExpressionMatchIterator it = opening.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += text.mid(position, match.capturedStart() - position);
        result += QStringLiteral("<a href=\"%1\">").arg(match.captured(1));
        position = match.capturedEnd();
    }
    // Adds what follows the last opening tag, or the whole text when there was none.
    result += text.mid(position);
    result.replace(closing, QStringLiteral("</a>"));
    return result;
}
