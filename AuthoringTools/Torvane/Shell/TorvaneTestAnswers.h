#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// The switch that keeps dialogs from blocking automated runs. While it is active (the Qt
// platform is "offscreen", or the environment variable TORVANE_TEST_ANSWERS is set), file,
// print and question dialogs open no window: they take their answer from here, and
// message boxes write their title and text to standard error instead.
//
// Answers are looked up by key. In-process tests set them with the static setters; a
// program run by a test reads them from the file that TORVANE_TEST_ANSWERS names, one
// "key=value" a line (blank lines and lines starting with '#' are skipped). A key may be
// given several times: the n-th question with that key takes the n-th value, and later
// questions the last one. In-process answers take precedence over the file's.
//
// Keys the program asks:
//   "open_file"   the file an open dialog selects (a local path or a file URL);
//   "open_files"  the files a multiple-file open dialog selects, separated by ';';
//   "save_file"   the name a save dialog chooses;
//   "print"       "accept" (or "yes") to print, "wait" to show the print dialog for the
//                 test to answer there, anything else cancels; "print_file" names the PDF
//                 file that stands for the printer chosen;
//   question keys named by the asking code (for example "autosave_offer"), with the
//   answers "yes", "no" or "cancel"; the window's questions also take "wait", which
//   shows the question in the window for the test to answer there.
// A key without an answer cancels the dialog, or takes the question's default.
//
// QML reaches the same answers through the singleton TorvaneTestAnswers of the module
// "com.korvalin.torvane.answers" 1.0 (registered by register_torvane_resources).
// GUI thread only.
class TorvaneTestAnswers : public QObject
{
    Q_OBJECT

public:
    explicit TorvaneTestAnswers(QObject* parent = nullptr);
    ~TorvaneTestAnswers() override;

    // ---- for QML ---------------------------------------------------------------
    Q_INVOKABLE bool isActive() const { return active(); }
    // The answer for the key, or default_answer when there is none.
    Q_INVOKABLE QString answerFor(const QString& key, const QString& default_answer = QString()) const;
    // Asks a question without a window: writes "Question: <text> -> <answer>" to standard
    // error and returns the answer (lower case) or, without one, default_answer.
    Q_INVOKABLE QString ask(const QString& key, const QString& text, const QString& default_answer) const;
    Q_INVOKABLE void reportMessage(const QString& title, const QString& text) const;

    // ---- for C++ ---------------------------------------------------------------
    static bool active();
    // The next answer for the key; a null string when there is none.
    static QString answer(const QString& key);
    static QString question(const QString& key, const QString& text, const QString& default_answer);
    // Writes "title: text" (one line per line of text) to standard error.
    static void report_message(const QString& title, const QString& text);
    // A modal warning or error box with an OK button; where no window may open (offscreen
    // runs, runs with test answers, programs without widgets) its title and text go to
    // standard error instead.
    enum class BoxKind { Warning, Critical };
    static void show_message_box(BoxKind kind, const QString& title, const QString& text, QWidget* parent = nullptr,
                                 bool rich_text = false);

    // ---- for in-process tests --------------------------------------------------
    // Replaces the key's answers by one value and starts counting the key's questions anew.
    static void set_answer(const QString& key, const QString& value);
    // Appends a further answer for the key.
    static void add_answer(const QString& key, const QString& value);
    // Forgets every in-process answer and how often each key was asked.
    static void clear_answers();
    // How often the key has been asked since the last clear_answers.
    static int inq_times_asked(const QString& key);

    // A value given as a file URL becomes its local path; a plain path stays as it is.
    static QString to_local_path(const QString& value);
};

// Registers the singleton above for QML (once; later calls do nothing).
void register_test_answers_for_qml();
