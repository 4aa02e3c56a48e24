/*
 * Gives scripted answers to questions looked up by key, and writes messages to standard error
 * where no box should wait for a user. Answers come from values set in the process or, for a key
 * without such values, from the file named by TORVANE_TEST_ANSWERS. Both the C++ callers and the
 * QML singleton go through the static methods, which share one mutex-guarded state, so an answer
 * asked for on one side moves the other side on as well.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QMessageBox>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

// For each key, the answers set in the process and the number of times it was asked; the mutex
// must be held for both tables.
struct AnswerState
{
    QMutex mutex;
    QHash<QString, QStringList> set_by_test;
    QHash<QString, int> times_asked;
};

AnswerState& state()
{
    // Built on first use, so it is ready however early a caller asks.
    static AnswerState s;
    return s;
}

// The answers for the key in the answers file, in file order.
QStringList file_answers(const QString& key)
{
    QStringList values;
    const QByteArray path = qgetenv("TORVANE_TEST_ANSWERS");
    if (path.isEmpty())
        return values;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QTextStream in(&file);
    // Without this the text would be decoded with the locale's codec.
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        // The first equals sign splits the line, so a value may contain more of them: "path = a=b"
        // gives the key "path" and the value "a=b".
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        // A repeated key adds a further answer instead of replacing the earlier one.
        if (line.left(equals).trimmed() == key)
            values.append(line.mid(equals + 1).trimmed());
    }
    return values;
}

void write_line_to_stderr(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace

TorvaneTestAnswers::TorvaneTestAnswers(QObject* parent) : QObject(parent) {}

TorvaneTestAnswers::~TorvaneTestAnswers() = default;

QString TorvaneTestAnswers::answerFor(const QString& key, const QString& default_answer) const
{
    const QString value = answer(key);
    // Null means no answer was found; an empty string that is not null counts as an answer.
    return value.isNull() ? default_answer : value;
}

QString TorvaneTestAnswers::ask(const QString& key, const QString& text, const QString& default_answer) const
{
    return question(key, text, default_answer);
}

void TorvaneTestAnswers::reportMessage(const QString& title, const QString& text) const
{
    report_message(title, text);
}

bool TorvaneTestAnswers::active()
{
    // Being set is enough, even to an empty value, although file_answers then finds no file to
    // read.
    if (qEnvironmentVariableIsSet("TORVANE_TEST_ANSWERS"))
        return true;
    // Qt knows the platform name once the application object exists; before that the environment
    // variable stands in.
    const QString platform = QGuiApplication::platformName().isEmpty()
                                 ? qEnvironmentVariable("QT_QPA_PLATFORM")
                                 : QGuiApplication::platformName();
    return platform.startsWith(QLatin1String("offscreen"));
}

QString TorvaneTestAnswers::answer(const QString& key)
{
    AnswerState& s = state();
    QMutexLocker lock(&s.mutex);
    const int n = s.times_asked.value(key, 0);
    // The question is counted even when no answer is found.
    s.times_asked.insert(key, n + 1);
    const auto found = s.set_by_test.constFind(key);
    // One value set in the process hides the file's answers for that key altogether.
    const QStringList values = found != s.set_by_test.constEnd() ? *found : file_answers(key);
    if (values.isEmpty())
        return QString();
    // The last answer repeats once the list is used up: with "yes" and "no", three questions get
    // "yes", "no", "no".
    return values.at(std::min(n, static_cast<int>(values.size()) - 1));
}

QString TorvaneTestAnswers::question(const QString& key, const QString& text, const QString& default_answer)
{
    const QString given = answer(key);
    // A scripted answer is lower-cased for the caller to compare, while the default passes through
    // as given; answerFor changes neither.
    const QString chosen = given.isNull() ? default_answer : given.toLower();
    QString one_line = text;
    one_line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    write_line_to_stderr(QStringLiteral("Question: %1 -> %2").arg(one_line, chosen));
    return chosen;
}

void TorvaneTestAnswers::show_message_box(BoxKind kind, const QString& title, const QString& text, QWidget* parent,
                                          bool rich_text)
{
    // A message box needs a QApplication; with a plainer application object, or none, the text is
    // written out instead.
    if (active() || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        report_message(title, text);
        return;
    }
    QMessageBox box(kind == BoxKind::Critical ? QMessageBox::Critical : QMessageBox::Warning, title, text,
                    QMessageBox::Ok, parent);
    if (rich_text)
        box.setTextFormat(Qt::RichText);
    box.exec();
}

void TorvaneTestAnswers::report_message(const QString& title, const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Blank lines at the end are dropped but inner ones stay: "a\n\nb\n\n" is reported as "a", an
    // empty line and "b". One line always remains, so an empty text still shows its title.
    while (lines.size() > 1 && lines.last().trimmed().isEmpty())
        lines.removeLast();
    for (const QString& line : lines)
        write_line_to_stderr(title + QStringLiteral(": ") + line);
}

void TorvaneTestAnswers::set_answer(const QString& key, const QString& value)
{
    AnswerState& s = state();
    QMutexLocker lock(&s.mutex);
    s.set_by_test.insert(key, QStringList{value});
    // Starting the count again makes the new value the next answer.
    s.times_asked.remove(key);
}

void TorvaneTestAnswers::add_answer(const QString& key, const QString& value)
{
    AnswerState& s = state();
    QMutexLocker lock(&s.mutex);
    // The count stays as it is, unlike in set_answer: a value added after two questions is looked
    // up from the third position on.
    s.set_by_test[key].append(value);
}

void TorvaneTestAnswers::clear_answers()
{
    AnswerState& s = state();
    QMutexLocker lock(&s.mutex);
    s.set_by_test.clear();
    // With the counts gone too, answers from the file start again at the first.
    s.times_asked.clear();
}

int TorvaneTestAnswers::inq_times_asked(const QString& key)
{
    AnswerState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.times_asked.value(key, 0);
}

QString TorvaneTestAnswers::to_local_path(const QString& value)
{
    // Other values stay as they are, since a plain path read as a URL could lose characters such
    // as '#'.
    if (value.startsWith(QLatin1String("file:")))
        return QUrl(value).toLocalFile();
    return value;
}

void register_test_answers_for_qml()
{
    // The static initialiser makes repeated calls register the type once per process.
    static const bool registered = [] {
        qmlRegisterSingletonType<TorvaneTestAnswers>("com.korvalin.torvane.answers", 1, 0, "TorvaneTestAnswers",
                                                     [](QQmlEngine*, QJSEngine*) -> QObject* {
                                                         // The QML engine that asks for the singleton owns
                                                         // this object; the answers outlive it in the shared
                                                         // state.
                                                         return new TorvaneTestAnswers();
                                                     });
        return true;
    }();
    (void)registered;
}
