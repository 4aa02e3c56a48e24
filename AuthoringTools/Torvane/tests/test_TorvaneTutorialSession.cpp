#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgress.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TutorialDataTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

QString session_hash_oracle(const QByteArray& bytes)
{
    const QByteArray first = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    return QString::fromLatin1(
        QCryptographicHash::hash(first + TorvaneTutorialManager::session_check_text.toUtf8(), QCryptographicHash::Md5)
            .toHex());
}

class TutorialSessionTest : public ::testing::Test
{
protected:
    // The image tutorial's sample photograph (the session opens photographs of at least
    // 300 x 300 pixels), with the hash of these bytes or of other ones.
    void make_main(bool hash_matches)
    {
        clear_tutorial_progress_files();
        QBuffer buffer(&photograph);
        buffer.open(QIODevice::WriteOnly);
        random_blocks_picture(360, 320, 8, 7).save(&buffer, "JPEG", 95);
        data.write("markup/session.jpg", photograph);
        QJsonObject markup = tutorial_test_markup_tutorial();
        markup.insert("sessionHash", session_hash_oracle(hash_matches ? photograph : QByteArray("other")));
        data.write("markup/Tutorial.json", tutorial_json(markup));
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        session = main->inq_session();
    }

    TestApplicationMember app;
    ReportCapture quiet;
    TutorialDataFolder data;
    QByteArray photograph;
    std::unique_ptr<TorvaneMain> main;
    TorvaneSession* session = nullptr;
};

TEST_F(TutorialSessionTest, OpeningAnImageTutorialMarksItsProgressAndClosingWritesIt)
{
    make_main(true);
    TorvaneTutorial* tutorial = main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("markup"));
    ASSERT_EQ(tutorial->inq_tutorial_id(), QStringLiteral("markup"));
    QSignalSpy set_tutorial(main->inq_signals(), &TorvaneSignals::setTutorial);

    ASSERT_TRUE(session->open_tutorial(QStringLiteral("markup")));
    ASSERT_TRUE(wait_for_opening(session));
    EXPECT_TRUE(session->using_tutorial());
    EXPECT_EQ(session->inq_tutorial_id(), QStringLiteral("markup"));
    EXPECT_TRUE(session->inq_tutorial_session());
    EXPECT_TRUE(tutorial->inq_progress()->inq_session_opened());
    ASSERT_FALSE(set_tutorial.isEmpty());
    EXPECT_EQ(set_tutorial.last().at(0).toString(), QStringLiteral("markup"));
    const QString progress_file = tutorial_progress_file_path(QStringLiteral("markup"));
    EXPECT_FALSE(QFile::exists(progress_file));

    session->close();
    EXPECT_FALSE(session->using_tutorial());
    EXPECT_FALSE(session->inq_tutorial_session());
    EXPECT_TRUE(set_tutorial.last().at(0).toString().isEmpty());
    QFile file(progress_file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(file.readAll()).object().value("sessionOpened").toBool());
}

TEST_F(TutorialSessionTest, AnEditedSampleIsNoTutorialSession)
{
    make_main(false);
    ASSERT_TRUE(session->open_tutorial(QStringLiteral("markup")));
    ASSERT_TRUE(wait_for_opening(session));
    EXPECT_TRUE(session->using_tutorial());
    EXPECT_FALSE(session->inq_tutorial_session());
}

// A tutorial's sample is the program's data, not the user's file: its document has no file
// of its own, so a save asks for a name, proposed in the user's documents folder under the
// tutorial's title (an export's name likewise), never beside the sample. Saved under a
// name of the user's, the document is that file and the tutorial goes on; the sample stays
// as shipped. Both kinds of sample: a photograph and a project.
TEST_F(TutorialSessionTest, ATutorialsDocumentHasNoFileOfItsOwnUntilTheUserSavesIt)
{
    make_main(true);
    // The project tutorial's sample, made from the photograph tutorial's.
    const QString photograph = data.path() + QStringLiteral("/TutorialData/markup/session.jpg");
    ASSERT_TRUE(session->open(QUrl::fromLocalFile(photograph).toString()));
    ASSERT_TRUE(wait_for_opening(session));
    ASSERT_TRUE(session->save_project(
        QUrl::fromLocalFile(data.path() + QStringLiteral("/TutorialData/shape/session.kzb")).toString()));
    session->close();
    QTemporaryDir own_folder;
    ASSERT_TRUE(own_folder.isValid());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(documents.isEmpty());
    const struct {
        const char* id;
        const char* title;
    } cases[] = {{"markup", "Mark up"}, {"shape", "Shape a body"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        const QString sample = main->inq_tutorial_manager()->inq_tutorial(id)->inq_session_filepath();
        const QByteArray shipped = picture_oracle::file_bytes(sample);
        ASSERT_FALSE(shipped.isEmpty());
        ASSERT_TRUE(session->open_tutorial(id));
        ASSERT_TRUE(wait_for_opening(session));
        EXPECT_EQ(session->inq_filename().toStdString(), "");
        EXPECT_EQ(session->inq_project_filepath().toStdString(),
                  QDir(documents).filePath(QLatin1String(c.title) + ".kzb").toStdString());
        const QFileInfo exported(session->inq_export_file_url(QStringLiteral("jpg")).toLocalFile());
        EXPECT_EQ(exported.absolutePath().toStdString(), QFileInfo(documents).absoluteFilePath().toStdString());
        EXPECT_TRUE(exported.fileName().startsWith(QLatin1String(c.title))) << exported.fileName().toStdString();

        const QString own = own_folder.filePath(id + QStringLiteral(" of mine.kzb"));
        session->set_modified(true);
        ASSERT_TRUE(session->save_project(QUrl::fromLocalFile(own).toString()));
        EXPECT_EQ(QUrl(session->inq_filename()).toLocalFile().toStdString(), own.toStdString());
        EXPECT_EQ(session->inq_project_filepath().toStdString(), own.toStdString());
        EXPECT_FALSE(session->inq_modified());
        EXPECT_TRUE(session->using_tutorial());
        EXPECT_EQ(session->inq_tutorial_id(), id);
        EXPECT_EQ(picture_oracle::file_bytes(sample), shipped);
        session->close();
    }
}

// A tutorial's work saved under a name of the user's own is the user's project: after an
// edit it is autosaved as any project, by the timer and at a termination request, and the
// next start offers it under that name, with the edit. The work on the tutorial's sample,
// not yet saved as the user's, is never autosaved.
TEST_F(TutorialSessionTest, WorkSavedUnderTheUsersOwnNameIsAutosavedAsAnyProject)
{
    QSettings().setValue(QStringLiteral("AutosaveThreshold"), 1);
    QTemporaryDir own_folder;
    ASSERT_TRUE(own_folder.isValid());
    for (const char* autosave : {"timer", "termination request"}) {
        SCOPED_TRACE(autosave);
        const bool terminated = QLatin1String(autosave) == QLatin1String("termination request");
        make_main(true);
        ASSERT_TRUE(session->open_tutorial(QStringLiteral("markup")));
        ASSERT_TRUE(wait_for_opening(session));
        const QString autosaved = session->inq_autosave_path(false);
        BodySculpting::ImageAdjuster* adjuster = main->inq_image_manipulator()->inq_image_global_effects();
        ASSERT_NE(adjuster, nullptr);
        adjuster->set_slider_position(2, 0.25);
        QSignalSpy title_marked(main->inq_signals(), &TorvaneSignals::updateTitleBarModified);
        session->set_modified(true);
        EXPECT_EQ(title_marked.count(), 0) << "the tutorial's sample work was marked as the user's unsaved project";
        // On the sample, the work is the tutorial's: no autosave is asked for or written.
        session->autosave_now();
        EXPECT_FALSE(session->autosave_in_background());
        session->autosave_if_due();
        EXPECT_FALSE(QFile::exists(autosaved)) << "the tutorial's sample work was autosaved";

        const QString own = own_folder.filePath(QStringLiteral("markup of mine %1.kzb").arg(int(terminated)));
        ASSERT_TRUE(session->save_project(QUrl::fromLocalFile(own).toString()));
        ASSERT_TRUE(session->using_tutorial());
        adjuster->set_slider_position(2, 0.75);
        const double exposure = adjuster->inq_parameter_value(2);
        title_marked.clear();
        session->set_modified(true);
        // Saved under the user's name, the work is the user's project: its title shows the change.
        ASSERT_FALSE(title_marked.isEmpty()) << "the title shows no change of the user's own project";
        EXPECT_TRUE(title_marked.last().at(0).toBool());
        if (terminated) {
            QTimer::singleShot(0, session, [this] { session->autosave_and_quit(); });
            EXPECT_EQ(run_until_the_program_ends(), 0);
            EXPECT_TRUE(QFile::exists(autosaved)) << "the termination request wrote no autosave";
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(autosaved); }, 30000))
                << "the timer wrote no autosave";
            ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_autosave_job()->is_running(); }, 30000));
        }

        // The program ends without a word; the next start offers the work under its name.
        main.reset();
        make_main(true);
        ASSERT_TRUE(session->autosave_file_exists());
        EXPECT_EQ(session->inq_autosave_offer_file_name().toStdString(), QFileInfo(own).fileName().toStdString());
        session->open_autosaved_project();
        ASSERT_TRUE(wait_for_opening(session));
        ASSERT_NE(main->inq_image_manipulator(), nullptr);
        EXPECT_EQ(main->inq_image_manipulator()->inq_image_global_effects()->inq_parameter_value(2),
                  double(float(exposure)));
        session->set_modified(false);
        session->close();
        main.reset();
    }
    QSettings().remove(QStringLiteral("AutosaveThreshold"));
}

TEST_F(TutorialSessionTest, TutorialsWithoutASessionAreNotOpened)
{
    make_main(true);
    EXPECT_FALSE(session->open_tutorial(QStringLiteral("overview"))); // video only
    EXPECT_FALSE(session->open_tutorial(QStringLiteral("absent")));   // the placeholder
    EXPECT_FALSE(session->open_tutorial(QString()));
    EXPECT_FALSE(session->using_tutorial());
    EXPECT_FALSE(main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("overview"))->inq_progress()->inq_session_opened());
}

} // namespace
