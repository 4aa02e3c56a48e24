// The QML file dialog under the test switch, and the switch itself: answers set by the
// test or read from an answers file, questions and messages on standard error.
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/Shell/ZQmlFileDialog.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

QString url_of(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

class FileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { TorvaneTestAnswers::clear_answers(); }
    void TearDown() override { TorvaneTestAnswers::clear_answers(); }

    // Runs the dialog: 1 accepted, 0 rejected, -1 neither or both.
    int run()
    {
        QSignalSpy accepted(&dialog, &ZQmlFileDialog::accepted);
        QSignalSpy rejected(&dialog, &ZQmlFileDialog::rejected);
        dialog.open();
        if (accepted.count() + rejected.count() != 1)
            return -1;
        return accepted.count();
    }

    TestApplicationMember application;
    ZQmlFileDialog dialog;
};

} // namespace

TEST_F(FileDialogTest, SwitchIsOnOffscreen)
{
    EXPECT_TRUE(TorvaneTestAnswers::active());
}

// An open dialog takes the answer as a path or a file URL; a cancelled one keeps the
// earlier selection and says so with rejected().
TEST_F(FileDialogTest, OpenDialogTakesTheAnswer)
{
    TorvaneTestAnswers::set_answer(QStringLiteral("open_file"), QStringLiteral("/data/in/Portrait 1.jpg"));
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(dialog.inq_file_url(), url_of(QStringLiteral("/data/in/Portrait 1.jpg")));
    EXPECT_EQ(dialog.inq_folder(), url_of(QStringLiteral("/data/in/Portrait 1.jpg")));
    EXPECT_FALSE(dialog.property("visible").toBool());

    TorvaneTestAnswers::set_answer(QStringLiteral("open_file"), url_of(QStringLiteral("/data/in/b.kzb")));
    dialog.setProperty("visible", true);
    EXPECT_EQ(dialog.inq_selected_files(), QStringList{QStringLiteral("/data/in/b.kzb")});

    TorvaneTestAnswers::clear_answers();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(dialog.inq_file_url(), url_of(QStringLiteral("/data/in/b.kzb")));
}

TEST_F(FileDialogTest, SaveDialogCancelledKeepsTheSelection)
{
    dialog.set_select_existing(false);
    dialog.set_file_url(url_of(QStringLiteral("/work/old.kzb")));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(dialog.inq_file_url(), url_of(QStringLiteral("/work/old.kzb")));

    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), QStringLiteral("/work/new.kzb"));
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(dialog.inq_file_urls(), QStringList{url_of(QStringLiteral("/work/new.kzb"))});
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")), 1);
}

TEST_F(FileDialogTest, MultipleDialogCancelledEmptiesTheSelection)
{
    QSignalSpy multiple_changed(&dialog, &ZQmlFileDialog::select_multiple_changed);
    dialog.set_select_multiple(true);
    dialog.set_select_multiple(true);
    EXPECT_EQ(multiple_changed.count(), 2);

    TorvaneTestAnswers::set_answer(QStringLiteral("open_files"), QStringLiteral("/p/a.jpg; file:///p/b%20c.png"));
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(dialog.inq_selected_files(), (QStringList{QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b c.png")}));

    TorvaneTestAnswers::clear_answers();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(dialog.inq_file_urls().isEmpty());
}

// Writing the selection: an empty list clears it but keeps the folder, and still signals.
TEST_F(FileDialogTest, WritingTheSelection)
{
    QSignalSpy folder_changed(&dialog, &ZQmlFileDialog::folder_changed);
    dialog.set_folder(url_of(QStringLiteral("/start")));
    EXPECT_EQ(folder_changed.count(), 0);
    EXPECT_EQ(dialog.inq_folder_path(), QStringLiteral("/start"));

    dialog.set_file_urls({url_of(QStringLiteral("/x/1.png")), url_of(QStringLiteral("/y/2.png"))});
    EXPECT_EQ(folder_changed.count(), 1);
    EXPECT_EQ(dialog.inq_folder_path(), QStringLiteral("/x/1.png"));
    dialog.set_file_url(url_of(QStringLiteral("/z/3.png")));
    EXPECT_EQ(dialog.inq_selected_files(), (QStringList{QStringLiteral("/z/3.png"), QStringLiteral("/y/2.png")}));
    EXPECT_EQ(folder_changed.count(), 2);

    dialog.set_file_urls({});
    EXPECT_TRUE(dialog.inq_selected_files().isEmpty());
    EXPECT_EQ(dialog.inq_folder_path(), QStringLiteral("/z/3.png"));
    EXPECT_EQ(folder_changed.count(), 3);
    EXPECT_TRUE(dialog.inq_file_url().isEmpty());
}

// A program run by a test reads its answers from the file the environment names, the
// n-th question of a key taking the n-th line; in-process answers come first.
TEST_F(FileDialogTest, AnswersFileAndQuestions)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("answers.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write("# answers of a run\n"
               "open_file = /runs/first.jpg\n"
               "\n"
               "open_file=/runs/second.kzb\n"
               "autosave_offer=Yes\n"
               "not a pair\n");
    file.close();
    qputenv("TORVANE_TEST_ANSWERS", path.toLocal8Bit());

    EXPECT_EQ(TorvaneTestAnswers::answer(QStringLiteral("open_file")), QStringLiteral("/runs/first.jpg"));
    EXPECT_EQ(TorvaneTestAnswers::answer(QStringLiteral("open_file")), QStringLiteral("/runs/second.kzb"));
    EXPECT_EQ(TorvaneTestAnswers::answer(QStringLiteral("open_file")), QStringLiteral("/runs/second.kzb"));
    EXPECT_TRUE(TorvaneTestAnswers::answer(QStringLiteral("save_file")).isNull());

    testing::internal::CaptureStderr();
    const QString yes = TorvaneTestAnswers::question(QStringLiteral("autosave_offer"), QStringLiteral("Open it?"),
                                                     QStringLiteral("no"));
    const QString fallback = TorvaneTestAnswers::question(QStringLiteral("save_changes"), QStringLiteral("Save\nfirst?"),
                                                          QStringLiteral("cancel"));
    TorvaneTestAnswers::report_message(QStringLiteral("Warning"), QStringLiteral("Failed to read\nthe file"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(yes, QStringLiteral("yes"));
    EXPECT_EQ(fallback, QStringLiteral("cancel"));
    EXPECT_EQ(err, "Question: Open it? -> yes\nQuestion: Save first? -> cancel\n"
                   "Warning: Failed to read\nWarning: the file\n");

    TorvaneTestAnswers::set_answer(QStringLiteral("autosave_offer"), QStringLiteral("no"));
    EXPECT_EQ(TorvaneTestAnswers::answer(QStringLiteral("autosave_offer")), QStringLiteral("no"));

    qunsetenv("TORVANE_TEST_ANSWERS");
    TorvaneTestAnswers::clear_answers();
    EXPECT_TRUE(TorvaneTestAnswers::answer(QStringLiteral("open_file")).isNull());
}

// The extensions of a name filter, and the name a save writes with it.
TEST_F(FileDialogTest, SaveNamesGetTheFiltersExtension)
{
    const struct
    {
        const char* filter;
        QStringList extensions;
    } filters[] = {
        {"JPEG (*.jpg *.jpeg *.jpe)", {"jpg", "jpeg", "jpe"}},
        {"Torvane projects (*.kzb)", {"kzb"}},
        {"TIFF (*.TIFF *.tif)", {"tiff", "tif"}},
        {"All files (*)", {}},
        {"*.png", {"png"}},
        {"", {}},
    };
    for (const auto& f : filters)
        EXPECT_EQ(ZQmlFileDialog::filter_extensions(QLatin1String(f.filter)), f.extensions) << f.filter;

    const char* const projects = "Torvane projects (*.kzb)";
    const char* const jpeg = "JPEG (*.jpg *.jpeg *.jpe)";
    const struct
    {
        const char* name;
        const char* filter;
        const char* written;
    } names[] = {
        {"/p/trip", projects, "/p/trip.kzb"},
        {"/p/trip.kzb", projects, "/p/trip.kzb"},
        {"/p/trip.KZB", projects, "/p/trip.KZB"},
        {"/p/trip.jpg", projects, "/p/trip.jpg.kzb"},
        {"/p.d/beach", jpeg, "/p.d/beach.jpg"},
        {"/p/beach.JPEG", jpeg, "/p/beach.JPEG"},
        {"/p/beach.v2", jpeg, "/p/beach.v2.jpg"},
        {"/p/.hidden", jpeg, "/p/.hidden.jpg"},
        {"/p/beach", "All files (*)", "/p/beach"},
    };
    for (const auto& n : names)
        EXPECT_EQ(ZQmlFileDialog::with_filter_extension(QLatin1String(n.name), QLatin1String(n.filter)),
                  QLatin1String(n.written))
            << n.name << " " << n.filter;
}

// A name typed without its extension names the file that will be written: when that file
// exists, the user is asked again; "no" (also no answer) cancels, "yes" replaces.
TEST_F(FileDialogTest, SaveAsksAgainWhenTheNameWithItsExtensionExists)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile existing(folder.filePath(QStringLiteral("trip.kzb")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    dialog.set_select_existing(false);
    dialog.set_name_filters({QStringLiteral("Torvane projects (*.kzb)")});

    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), folder.filePath(QStringLiteral("trip")));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("replace_file")), 1);
    TorvaneTestAnswers::set_answer(QStringLiteral("replace_file"), QStringLiteral("yes"));
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(dialog.inq_selected_files(), QStringList{folder.filePath(QStringLiteral("trip.kzb"))});

    // A new name is not asked about; the chosen filter gives the extension.
    TorvaneTestAnswers::clear_answers();
    dialog.set_name_filters({QStringLiteral("JPEG (*.jpg *.jpeg *.jpe)"), QStringLiteral("PNG (*.png)")});
    dialog.set_selected_name_filter(QStringLiteral("PNG (*.png)"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), folder.filePath(QStringLiteral("beach")));
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(dialog.inq_selected_files(), QStringList{folder.filePath(QStringLiteral("beach.png"))});
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("replace_file")), 0);
}

// A double quote in the name a save dialog suggests (a photograph's name): Qt's dialog shows
// the whole name in its name field but would read it as quoted names and write the text
// after the quote. The file chosen is the name shown.
TEST_F(FileDialogTest, SaveNameWithADoubleQuoteIsTheNameShown)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct
    {
        const char* shown;
        const char* chosen;
    } names[] = {
        {"h\"ans.kzb", "h\"ans.kzb"},
        {"My \"best\" day.kzb", "My \"best\" day.kzb"},
        {"\"quoted\".kzb", "\"quoted\".kzb"},
        {"a\"b", "a\"b.kzb"},
        {"plain.kzb", "plain.kzb"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.shown);
        // As the save dialog is made: the suggested file as its folder.
        QFileDialog save(nullptr, QStringLiteral("Save"), folder.filePath(QString::fromUtf8(n.shown)),
                         QStringLiteral("Torvane projects (*.kzb)"));
        save.setAcceptMode(QFileDialog::AcceptSave);
        save.setFileMode(QFileDialog::AnyFile);
        save.setDefaultSuffix(QStringLiteral("kzb"));
        save.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&save));
        const auto* field = save.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QString::fromUtf8(n.shown));
        EXPECT_EQ(ZQmlFileDialog::save_dialog_choice(save), folder.filePath(QString::fromUtf8(n.chosen)));
        save.hide();
    }
}
