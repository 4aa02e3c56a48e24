// Every text the interface shows is marked for translation: the QML and JavaScript files
// the program carries are read for the properties that put text on the screen (text,
// title, tool tips, accessible names, a brush's explanation, ...), and any string in them
// that holds a word and is not inside qsTr, qsTranslate or their NOOP markers is reported
// with its file and line. The reader is checked first on small cases of its own.
#include "AuthoringTools/Torvane/Shell/TorvaneResources.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

// The properties whose strings are shown, by their last name ("dialog.title" too), and
// the grouped ones by their whole name.
const QSet<QString> shown_properties = {
    QStringLiteral("text"),        QStringLiteral("title"),         QStringLiteral("placeholderText"),
    QStringLiteral("toolTipText"), QStringLiteral("tool_tip"),      QStringLiteral("explanation"),
    QStringLiteral("short_name"),  QStringLiteral("sizeTitle"),     QStringLiteral("strengthTitle"),
    QStringLiteral("label"),       QStringLiteral("unavailableText"), QStringLiteral("description"),
    QStringLiteral("message"),     QStringLiteral("nameFilters")};
const QSet<QString> shown_grouped = {QStringLiteral("Accessible.name"), QStringLiteral("Accessible.description"),
                                     QStringLiteral("ToolTip.text")};
// Groups whose members of those names are no texts (palette.text is a colour).
const QSet<QString> other_groups = {QStringLiteral("Accessible"), QStringLiteral("ToolTip"), QStringLiteral("font"),
                                    QStringLiteral("anchors"), QStringLiteral("Layout"), QStringLiteral("palette")};
const QSet<QString> translating_calls = {QStringLiteral("qsTr"),       QStringLiteral("qsTranslate"),
                                         QStringLiteral("QT_TR_NOOP"), QStringLiteral("QT_TRANSLATE_NOOP"),
                                         QStringLiteral("qsTrId"),     QStringLiteral("QT_TRID_NOOP")};

struct Untranslated
{
    int line = 0;
    QString text;
};

// The source with its comments blanked (line breaks kept), strings left as they are.
QString without_comments(const QString& s)
{
    QString out = s;
    QChar quote;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (s.mid(i, 2) == QLatin1String("//")) {
            for (; i < s.size() && s[i] != QLatin1Char('\n'); ++i)
                out[i] = QLatin1Char(' ');
        } else if (s.mid(i, 2) == QLatin1String("/*")) {
            for (; i < s.size() && s.mid(i, 2) != QLatin1String("*/"); ++i)
                if (s[i] != QLatin1Char('\n'))
                    out[i] = QLatin1Char(' ');
            if (i + 1 < s.size()) {
                out[i] = out[i + 1] = QLatin1Char(' ');
                ++i;
            }
        }
    }
    return out;
}

bool is_shown_property(const QString& dotted)
{
    if (shown_grouped.contains(dotted))
        return true;
    const QStringList parts = dotted.split(QLatin1Char('.'));
    if (other_groups.contains(parts.first()))
        return false;
    return shown_properties.contains(parts.last());
}

// Where the binding or assignment starting at `from` ends: a line break, ';' or ',' outside
// brackets, unless the expression goes on (the line ends with an operator, or the next
// line starts with one).
int binding_end(const QString& s, int from)
{
    static const QRegularExpression next_binding(QStringLiteral("^[A-Za-z_][\\w.]*\\s*:"));
    int depth = 0;
    QChar quote;
    for (int j = from; j < s.size(); ++j) {
        const QChar c = s[j];
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\'))
                ++j;
            else if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (QStringLiteral("([{").contains(c)) {
            ++depth;
        } else if (QStringLiteral(")]}").contains(c)) {
            if (depth == 0)
                return j;
            --depth;
        } else if (depth == 0 && (c == QLatin1Char(';') || c == QLatin1Char(','))) {
            return j;
        } else if (depth == 0 && c == QLatin1Char('\n')) {
            const QString before = s.mid(from, j - from).trimmed();
            const QString after = s.mid(j + 1).trimmed();
            const bool open_end = !before.isEmpty() && QStringLiteral("+-*/?:|&(").contains(before.back());
            const bool goes_on = !after.isEmpty() && QStringLiteral("+?:.|&").contains(after.front()) &&
                                 !next_binding.match(after).hasMatch();
            if (!open_end && !goes_on)
                return j;
        }
    }
    return s.size();
}

// Whether a string holds a word a reader sees: escapes, markup, style sheets and colours
// are no words, and the program's name stays as it is in every language.
bool holds_words(const QString& literal)
{
    static const QRegularExpression escapes(QStringLiteral("\\\\u[0-9a-fA-F]{4}|\\\\."));
    static const QRegularExpression style(QStringLiteral("<style>.*</style>"));
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{3,8}$"));
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression non_letters(QStringLiteral("[^A-Za-z]"));
    QString t = literal;
    t.remove(escapes).remove(style).remove(markup);
    if (!t.contains(letter) || colour.match(t).hasMatch())
        return false;
    return QString(t).remove(non_letters) != QLatin1String("Torvane");
}

std::vector<Untranslated> untranslated_texts(const QString& source)
{
    static const QRegularExpression start(
        QStringLiteral("(?<![\\w.])((?:[A-Za-z_]\\w*\\.)*[A-Za-z_]\\w*)\\s*(?::|=(?!=))"));
    static const QRegularExpression callee(QStringLiteral("([A-Za-z_]\\w*)\\s*$"));
    static const QRegularExpression compared_before(QStringLiteral("(===|!==|==|!=)\\s*$"));
    static const QRegularExpression compared_after(QStringLiteral("^\\s*(===|!==|==|!=)"));
    const QString s = without_comments(source);
    std::vector<Untranslated> found;
    // A string inside two matched bindings is reported once.
    QSet<int> reported;
    QRegularExpressionMatchIterator it = start.globalMatch(s);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!is_shown_property(m.captured(1)))
            continue;
        const int a = m.capturedEnd();
        const int b = binding_end(s, a);
        // Each open bracket remembers whether it is a translating call's.
        std::vector<bool> calls;
        for (int j = a; j < b; ++j) {
            const QChar c = s[j];
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                int k = j + 1;
                while (k < b && s[k] != c)
                    k += s[k] == QLatin1Char('\\') ? 2 : 1;
                const QString literal = s.mid(j + 1, k - j - 1);
                const bool translated = std::find(calls.begin(), calls.end(), true) != calls.end();
                const bool compared = compared_before.match(s.mid(a, j - a)).hasMatch() ||
                                      compared_after.match(s.mid(k + 1, b - k - 1)).hasMatch();
                if (!translated && !compared && holds_words(literal) && !reported.contains(j)) {
                    reported.insert(j);
                    found.push_back({static_cast<int>(s.left(j).count(QLatin1Char('\n'))) + 1, literal});
                }
                j = k;
            } else if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
                const QRegularExpressionMatch name = callee.match(s.mid(a, j - a));
                calls.push_back(c == QLatin1Char('(') && name.hasMatch() && translating_calls.contains(name.captured(1)));
            } else if ((c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) && !calls.empty()) {
                calls.pop_back();
            }
        }
    }
    return found;
}

} // namespace

TEST(QmlTranslatableTexts, TheReaderFindsShownTextsLeftUntranslated)
{
    struct Case
    {
        const char* source;
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        {"Text { text: \"Open\" }", {"Open"}},
        {"Text { text: qsTr(\"Open\") }", {}},
        {"Text { text: busy ? qsTr(\"Wait\") : \"Go\" }", {"Go"}},
        {"Text {\n    text: qsTr(\"A long \"\n               + \"sentence\")\n}", {}},
        {"Text {\n    text: qsTr(\"Shown\")\n          + \" more\"\n}", {" more"}},
        {"Button { ToolTip.text: \"Undo\"; Accessible.name: \"Undo the last step\" }", {"Undo", "Undo the last step"}},
        {"Item { objectName: \"undo_button\"; state: \"open\" }", {}},
        {"Text { text: \"\\u00d7\"; color: \"#e6e6e6\" }", {}},
        {"Window { title: name === \"\" ? \"Torvane\" : \"Torvane - \" + name }", {}},
        {"function f() { dialog.title = \"Save\"; }", {"Save"}},
        {"// text: \"a comment\"\n/* title: \"another\" */ Item {}", {}},
        {"ListElement { identifier: \"drag\"; tool_tip: qsTr(\"drag<br/>image\") }", {}},
        {"ListElement { tool_tip: \"drag image\"; explanation: QT_TR_NOOP(\"Drag it.\") }", {"drag image"}},
        {"Text { text: qsTranslate(\"Files\", \"All files (*)\") }", {}},
        {"Text { text: \"v\" + version }", {"v"}},
        {"Text { text: qsTr(\"%1 of %2\").arg(a).arg(\"pages\") }", {"pages"}},
        {"Text { text: tool === \"line\" ? qsTr(\"line width\") : qsTr(\"size\") }", {}},
        {"Repeater { model: [ { text: qsTr(\"Guide\"), page: \"quickstartguide\" } ] }", {}},
        {"Text { palette.text: \"#ffffff\"; font.family: \"Sans Serif\" }", {}},
        {"Text { text: \"<b>\" + qsTr(\"bold\") + \"</b>\" }", {}},
        {"Text { text: \"<style>a { color: #E39D45; }</style>\" + step }", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::vector<Untranslated> found = untranslated_texts(QString::fromUtf8(c.source));
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(found[i].text, QString::fromUtf8(c.expected[i]));
    }
    const std::vector<Untranslated> lines = untranslated_texts(QStringLiteral("Item {\n\n  Text { text: \"x\" }\n}"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].line, 3);
}

TEST(QmlTranslatableTexts, EveryShownTextOfTheInterfaceIsMarkedForTranslation)
{
    test_application();
    register_torvane_resources();
    int files = 0;
    QStringList reported;
    for (const char* folder : {":/Qml", ":/JavaScript"}) {
        QDirIterator it(QLatin1String(folder), {QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            for (const Untranslated& u : untranslated_texts(QString::fromUtf8(file.readAll())))
                reported << QStringLiteral("%1:%2: \"%3\"").arg(path).arg(u.line).arg(u.text);
        }
    }
    EXPECT_GT(files, 30) << "the interface's files are carried by the program";
    EXPECT_TRUE(reported.isEmpty()) << reported.join(QLatin1Char('\n')).toStdString();
}
