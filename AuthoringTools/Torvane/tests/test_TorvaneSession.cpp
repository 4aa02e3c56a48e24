#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Files/ZTmpFile.h"
#include "Utility/Streams/ZWFile.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUndoStack>

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

using OrvixVisionLib::VString;

namespace {

class SessionTest : public SessionFixture
{
protected:
    // A photograph of random blocks (seeded), written as a JPEG by Qt's JPEG writer.
    QString write_jpeg(const QString& name, int width, int height)
    {
        EXPECT_TRUE(random_blocks_picture(width, height, 20, 7).save(path(name), "JPEG", 95));
        return path(name);
    }
    void write_bytes(const QString& file_path, const QByteArray& bytes)
    {
        QFile file(file_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A project file of the photograph, written by the body engine's project writer.
    void write_project(const QString& photo, const QString& file_path)
    {
        BodySculpting::BodyModelProject source{VString(photo)};
        ASSERT_EQ(source.inq_status(), 0);
        BodySculpting::BodyModelProjectStreamWrite writer(source);
        ZWFile file;
        ASSERT_TRUE(file.open(ZFilePath(file_path)));
        writer.write(file);
        file.close();
    }
    TorvaneSignals* hub() const { return main->inq_signals(); }
};

void expect_no_person(TorvaneSession* session)
{
    EXPECT_EQ(session->inq_current_body_model(), nullptr);
    EXPECT_EQ(session->inq_current_target_body_model(), nullptr);
    EXPECT_EQ(session->inq_current_face(), nullptr);
    EXPECT_EQ(session->inq_current_skeleton(), nullptr);
    EXPECT_EQ(session->inq_current_target_skeleton(), nullptr);
}

} // namespace

TEST_F(SessionTest, ProjectFilesAreKnownByTheirExtensionInAnyCase)
{
    for (const char* name : {"a.kzb", "b.KZB", "c.Qzb", "dir.x/d.qZB"})
        EXPECT_TRUE(TorvaneSession::is_project_file(name)) << name;
    for (const char* name : {"a.jpg", "kzb", "dir.kzb/photo", "a.kzbx", "a.kz"})
        EXPECT_FALSE(TorvaneSession::is_project_file(name)) << name;
}

// Each failed opening shows one message, leaves no document and shows the home page.
TEST_F(SessionTest, FailedOpeningsShowTheirMessage)
{
    write_bytes(path("corrupt.jpg"), QByteArray(3000, '\x33'));
    write_jpeg("narrow.jpg", 299, 1000);
    write_jpeg("wide.jpg", 1000, 299);
    write_bytes(path("notes.txt"), "some text");
    ASSERT_TRUE(QFile::copy(write_jpeg("photo.jpg", 400, 320), path("PHOTO.KZB")));
    // Places that hold no photograph file, refused before anything is read: a folder, a
    // link to a device that gives bytes without end, and a sparse file larger than any
    // photograph of the cap (100 megapixels here, whatever the machine's memory).
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.jpg"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.kzb"));
    ASSERT_TRUE(QFile::link("/dev/zero", path("zero.jpg")));
    {
        QFile huge(path("huge.tif"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(qint64(1200) << 20));
    }
    struct CapBack
    {
        ~CapBack() { BodySculpting::BodyModelProjectImage::set_max_pixels(0); }
    } cap_back;
    BodySculpting::BodyModelProjectImage::set_max_pixels(100'000'000);
    // One title for every file that fails to open; the text tells photographs and projects apart.
    const QString photo_failed = "Load failed";
    const QString project_failed = "Load failed";
    const struct {
        const char* name;
        bool lite;
        const QString& title;
        QString reason;  // after the path for photographs
    } cases[] = {
        {"missing.jpg", false, photo_failed, "Image file not found."},
        {"corrupt.jpg", false, photo_failed, "Image file is invalid or corrupt."},
        {"narrow.jpg", false, photo_failed, "Image is too small.  Must be at least 300x300 pixels"},
        {"wide.jpg", true, photo_failed, "Image is too small.  Must be at least 300x300 pixels"},
        {"notes.txt", false, photo_failed, TorvaneSession::load_status_text(5)},
        {"missing.jpg", true, photo_failed, "Image file not found."},
        {"folder.jpg", false, photo_failed, "It is a folder, not a file."},
        {"zero.jpg", false, photo_failed, "It is a device, not a file: nothing is read from it."},
        {"zero.jpg", true, photo_failed, "It is a device, not a file: nothing is read from it."},
        {"huge.tif", false, photo_failed,
         "The file is larger than any photograph Torvane opens: a photograph of up to 100 megapixels takes at most "
         "867 MB."},
        {"folder.kzb", false, project_failed, "It is a folder, not a file."},
        {"missing.kzb", false, project_failed, QString()},
        // A photograph named as a project takes the project road and is refused there.
        {"PHOTO.KZB", false, project_failed, QString()},
    };
    EXPECT_FALSE(TorvaneSession::load_status_text(5).isEmpty());
    EXPECT_NE(TorvaneSession::load_status_text(5), "unknown error");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.lite ? " lite" : ""));
        QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
        QSignalSpy home(hub(), &TorvaneSignals::showHomePage);
        const bool ok = c.lite ? session->open_lite(url(c.name)) : session->open(url(c.name));
        EXPECT_FALSE(ok);
        EXPECT_FALSE(session->inq_file_is_open());
        EXPECT_EQ(session->inq_project(), nullptr);
        EXPECT_EQ(main->inq_image_manipulator(), nullptr);
        expect_no_person(session);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages[0][0].toString(), c.title);
        const QString text = messages[0][1].toString();
        if (!QString(c.name).endsWith("kzb", Qt::CaseInsensitive)) {
            EXPECT_EQ(text, "Failed to open image:\n" + path(c.name) + "\n\n" + c.reason);
        } else {
            // A project's message names the file, then on the next line why it was refused.
            const QString head = "Failed to read project file from: " + path(c.name) + "\n";
            EXPECT_TRUE(text.startsWith(head)) << text.toStdString();
            EXPECT_FALSE(text.mid(head.size()).trimmed().isEmpty()) << text.toStdString();
            if (!c.reason.isEmpty()) {
                EXPECT_EQ(text.mid(head.size()), c.reason);
            }
        }
        EXPECT_EQ(home.count(), 1);
        EXPECT_FALSE(main->inq_modal()->inq_wait_cursor_set());
    }
}

// A named pipe is never opened (opening it for reading would wait for a writer): as a
// photograph and as a project, opened as the window opens files, it is refused at once
// with a message that says what it is, and no document is left.
TEST_F(SessionTest, NamedPipesAreRefusedAtOnceWithoutBeingOpened)
{
    for (const char* name : {"pipe.jpg", "pipe.kzb"}) {
        SCOPED_TRACE(name);
        const QByteArray fifo = QFile::encodeName(path(name));
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
        QSignalSpy opened(session, &TorvaneSession::fileOpened);
        ASSERT_TRUE(session->start_open(url(name)));
        if (!QTest::qWaitFor([&] { return !session->inq_opening(); }, 60000)) {
            // The reading waits on the pipe: a writer comes and goes until it ends, so that
            // the test ends.
            while (session->inq_opening()) {
                const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
                QTest::qWait(20);
            }
            FAIL() << "the opening waited on the named pipe";
        }
        ASSERT_EQ(opened.count(), 1);
        EXPECT_FALSE(opened[0][0].toBool());
        EXPECT_FALSE(session->inq_file_is_open());
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages[0][0].toString(), "Load failed");
        const QString text = messages[0][1].toString();
        EXPECT_TRUE(text.contains(path(name))) << text.toStdString();
        EXPECT_TRUE(text.endsWith("It is a named pipe (FIFO), not a file: nothing is read from it."))
            << text.toStdString();
    }
}

// An exception while a document opens ends in the session: a message with its reason (its
// own for memory), no half-started document, the home page; the next opening works.
TEST_F(SessionTest, ExceptionWhileOpeningBecomesAMessage)
{
    write_jpeg("first.jpg", 400, 320);
    const struct
    {
        const char* what;
        bool memory;
        bool lite;
    } cases[] = {{"mode start failed", false, false}, {"", true, false}, {"lite start failed", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TorvaneSession::set_open_hook([&c](const QString&) {
            if (c.memory)
                throw std::bad_alloc();
            throw std::runtime_error(c.what);
        });
        QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
        QSignalSpy home(hub(), &TorvaneSignals::showHomePage);
        EXPECT_FALSE(c.lite ? session->open_lite(url("first.jpg")) : session->open(url("first.jpg")));
        TorvaneSession::set_open_hook({});
        EXPECT_FALSE(session->inq_file_is_open());
        EXPECT_EQ(session->inq_project(), nullptr);
        EXPECT_EQ(main->inq_image_manipulator(), nullptr);
        ASSERT_EQ(messages.count(), 1);
        const QString text = messages[0][1].toString();
        if (c.memory)
            EXPECT_TRUE(text.contains("not enough memory")) << text.toStdString();
        else
            EXPECT_TRUE(text.contains(c.what)) << text.toStdString();
        EXPECT_GE(home.count(), 1);
        EXPECT_FALSE(main->inq_modal()->inq_wait_cursor_set());
        ASSERT_TRUE(session->open(url("first.jpg")));
        EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 400);
        session->close();
    }
}

// A photograph above the pixel cap is refused with its own message, which names the cap,
// not as invalid or corrupt.
TEST_F(SessionTest, PhotographAboveThePixelCapIsToldSo)
{
    write_jpeg("big.jpg", 400, 320);
    BodySculpting::BodyModelProjectImage::set_max_pixels(100000);
    QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
    EXPECT_FALSE(session->open(url("big.jpg")));
    BodySculpting::BodyModelProjectImage::set_max_pixels(0);
    EXPECT_FALSE(session->inq_file_is_open());
    ASSERT_EQ(messages.count(), 1);
    const QString text = messages[0][1].toString();
    EXPECT_TRUE(text.contains("too large")) << text.toStdString();
    EXPECT_TRUE(text.contains("up to 0.1 megapixels")) << text.toStdString();
    EXPECT_FALSE(text.contains("corrupt")) << text.toStdString();
    EXPECT_TRUE(session->open(url("big.jpg")));
}

// A photograph without people opens into the markup: the session starts, the markup
// stage goes back to 1 and the names of the document follow the photograph.
TEST_F(SessionTest, PhotographOpensForMarkup)
{
    expect_no_person(session);
    const QString photo = write_jpeg("holiday.photo.jpg", 400, 320);
    QSignalSpy started(hub(), &TorvaneSignals::sessionStarted);
    QSignalSpy stage(hub(), &TorvaneSignals::resetQMLCumulativeMarkupStage);
    QSignalSpy opened(hub(), &TorvaneSignals::projectOpenedOrClosed);
    QSignalSpy modified(hub(), &TorvaneSignals::updateTitleBarModified);
    QSignalSpy folder(hub(), &TorvaneSignals::setFilePath);
    QSignalSpy interface(hub(), &TorvaneSignals::configureInterface);

    ASSERT_TRUE(session->open(url("holiday.photo.jpg")));
    EXPECT_TRUE(session->inq_file_is_open());
    EXPECT_FALSE(session->inq_lite_mode());
    EXPECT_FALSE(session->inq_modified());
    EXPECT_FALSE(session->inq_can_save());
    const BodySculpting::BodyModelProjectImage* image = session->inq_project()->inq_image();
    EXPECT_EQ(image->inq_image_width(), 400);
    EXPECT_EQ(image->inq_image_height(), 320);
    EXPECT_EQ(session->inq_project()->inq_no_body_models(), 0);
    expect_no_person(session);

    EXPECT_EQ(started.count(), 1);
    ASSERT_EQ(stage.count(), 1);
    EXPECT_EQ(stage[0][0].toInt(), 1);
    EXPECT_EQ(opened.count(), 1);
    ASSERT_EQ(interface.count(), 1);
    EXPECT_FALSE(interface[0][0].toBool());
    ASSERT_FALSE(modified.isEmpty());
    EXPECT_FALSE(modified.last()[0].toBool());
    ASSERT_EQ(folder.count(), 1);
    EXPECT_EQ(folder[0][0].toString(), dir.path());
    EXPECT_EQ(session->inq_file_dialog_folder(), dir.path());
    EXPECT_FALSE(main->inq_modal()->inq_wait_cursor_set());

    EXPECT_EQ(session->inq_file_path().to_qstring(), photo);
    EXPECT_TRUE(session->inq_filename().isEmpty());
    EXPECT_EQ(session->inq_project_filepath(), path("holiday.photo.kzb"));
    EXPECT_EQ(session->inq_project_url(), QUrl::fromLocalFile(path("holiday.photo.kzb")));
    EXPECT_EQ(session->inq_dir_url(), QUrl::fromLocalFile(dir.path()));
    EXPECT_EQ(session->inq_session_file_url("jpg"), QUrl::fromLocalFile(path("holiday.photo.jpg")));
    EXPECT_EQ(session->inq_session_file_url(), session->inq_project_url());

    session->set_modified(true);
    EXPECT_TRUE(session->inq_can_save());
    session->close();
    EXPECT_FALSE(session->inq_file_is_open());
    EXPECT_FALSE(session->inq_modified());
    EXPECT_TRUE(session->inq_file_path().is_empty());
    EXPECT_TRUE(session->inq_project_filepath().isEmpty());
    EXPECT_EQ(opened.count(), 2);
}

// The lite opening makes one person outside the picture, with curve sets, a copy of it as
// the target and the priorities set; the current person's accessors are null out of range.
TEST_F(SessionTest, LiteOpeningMakesOnePersonWithCurveSets)
{
    write_jpeg("lite.jpg", 400, 320);
    QSignalSpy interface(hub(), &TorvaneSignals::configureInterface);
    ASSERT_TRUE(session->open_lite(url("lite.jpg")));
    EXPECT_TRUE(session->inq_lite_mode());
    BodySculpting::BodyModelProject* project = session->inq_project();
    ASSERT_EQ(project->inq_no_body_models(), 1);
    EXPECT_EQ(project->inq_no_target_body_models(), 1);
    BodySculpting::BodyModel* person = session->inq_current_body_model();
    ASSERT_NE(person, nullptr);
    EXPECT_GT(person->inq_no_curves(), 0);
    EXPECT_EQ(session->inq_current_target_body_model()->inq_no_curves(), person->inq_no_curves());
    const OrvixVisionLib::VRect face = session->inq_current_face()->inq_face_rect();
    EXPECT_DOUBLE_EQ(face.width, 40.0);
    EXPECT_DOUBLE_EQ(face.height, 40.0);
    EXPECT_DOUBLE_EQ(face.centre.x, -100000.0);
    EXPECT_DOUBLE_EQ(face.centre.y, -100000.0);
    EXPECT_FALSE(project->inq_curve_priorities()->is_empty());
    ASSERT_EQ(interface.count(), 1);
    EXPECT_TRUE(interface[0][0].toBool());
    EXPECT_NE(session->inq_current_skeleton(), nullptr);
    EXPECT_NE(session->inq_current_target_skeleton(), nullptr);
    // Every joint is placed, and the curves fitted to them stay wholly outside the picture,
    // where their outlines leave the warp mesh alone.
    const OrvixVisionLib::VPoint2DVec joints = person->inq_skeleton().inq_vertex_position_vector();
    for (int i = 0; i < joints.size(); ++i)
        EXPECT_TRUE(joints[i].valid) << "joint " << i;
    double right = -1e300;
    double bottom = -1e300;
    for (int k = 0; k < person->inq_no_curves(); ++k) {
        const OrvixVisionLib::VPoint2DVec points = person->inq_curve(static_cast<unsigned>(k))->inq_bezier_points();
        for (int i = 0; i < points.size(); ++i) {
            right = std::max(right, points[i].x);
            bottom = std::max(bottom, points[i].y);
        }
    }
    EXPECT_TRUE(right < 0.0 || bottom < 0.0) << "the curves reach " << right << ", " << bottom;

    for (int out_of_range : {1, 2, -1}) {
        session->set_current_person(out_of_range);
        expect_no_person(session);
    }
    session->set_current_person(0);

    // Back to a full project of the same photograph, which starts without people.
    session->newFromLiteMode();
    ASSERT_TRUE(wait_for_opening(session));
    EXPECT_FALSE(session->inq_lite_mode());
    ASSERT_TRUE(session->inq_file_is_open());
    EXPECT_EQ(session->inq_project()->inq_no_body_models(), 0);
    EXPECT_EQ(session->inq_file_path().to_qstring(), path("lite.jpg"));
}

// A lite document read from a project file has no photograph file of its own: the full
// project is made from a copy in the program's private temporary folder, readable by the
// user alone.
TEST_F(SessionTest, LiteProjectPhotographGoesToAPrivateTemporaryFile)
{
    write_project(write_jpeg("source.jpg", 360, 330), path("lite.kzb"));
    ASSERT_TRUE(session->open_lite(url("lite.kzb")));
    session->newFromLiteMode();
    ASSERT_TRUE(wait_for_opening(session));
    ASSERT_TRUE(session->inq_file_is_open());
    const QFileInfo written(session->inq_file_path().to_qstring());
    EXPECT_EQ(written.absolutePath(), QDir::cleanPath(ZTmpFile::private_folder().inq_full_path().to_qstring()));
    EXPECT_TRUE(written.fileName().startsWith("QZB-"));
    // The photograph's own bytes, not a new encoding of its pixels.
    EXPECT_EQ(written.suffix(), "jpg");
    QFile source(path("source.jpg")), copy(written.absoluteFilePath());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), source.readAll());
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(written.absoluteFilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 360);
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_height(), 330);
    session->close();
    QFile::remove(written.absoluteFilePath());
}

// Autosaved work of an instance that is gone is offered and, once opened, becomes this
// instance's own autosave file: the reopened document is unsaved and has no project
// address, and the next opening's close deletes the file.
TEST_F(SessionTest, RecoveredAutosaveBecomesTheInstancesOwn)
{
    const QString photo = write_jpeg("autosaved.jpg", 320, 400);
    EXPECT_FALSE(session->autosave_file_exists());
    const QString own = session->inq_autosave_path(true);
    ASSERT_FALSE(own.isEmpty());
    EXPECT_TRUE(own.startsWith(path("data/")));
    EXPECT_TRUE(QFileInfo(QFileInfo(own).path()).isDir());
    EXPECT_TRUE(QFileInfo(own).fileName().startsWith("autosave-"));
    // The single file of older versions, beside the autosave folder.
    const QString orphan = QFileInfo(TorvaneSession::inq_autosave_folder(true)).absolutePath() + "/autosave.kzb";
    write_project(photo, orphan);
    EXPECT_TRUE(session->autosave_file_exists());
    EXPECT_EQ(session->inq_recoverable_autosave_files(), QStringList{orphan});

    ASSERT_TRUE(session->open(url("autosaved.jpg")));
    session->open_autosaved_project();
    ASSERT_TRUE(wait_for_opening(session));
    ASSERT_TRUE(session->inq_file_is_open());
    EXPECT_TRUE(session->inq_modified());
    EXPECT_TRUE(session->inq_filename().isEmpty());
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_height(), 400);
    EXPECT_FALSE(QFile::exists(orphan));
    EXPECT_TRUE(QFile::exists(own));
    EXPECT_FALSE(session->autosave_file_exists());

    ASSERT_TRUE(session->open(url("autosaved.jpg")));
    EXPECT_FALSE(QFile::exists(own));
    EXPECT_FALSE(session->autosave_file_exists());
}

// A project file opens through the project road and binds the document to its address.
TEST_F(SessionTest, ProjectFileOpensWithItsAddress)
{
    write_project(write_jpeg("p.jpg", 330, 300), path("saved.Kzb"));
    QSignalSpy title(hub(), &TorvaneSignals::updateTitleBarFilename);
    ASSERT_TRUE(session->open(url("saved.Kzb")));
    EXPECT_EQ(session->inq_filename(), url("saved.Kzb"));
    EXPECT_EQ(session->inq_project_filepath(), path("saved.Kzb"));
    EXPECT_EQ(session->inq_session_file_url("png"), QUrl::fromLocalFile(path("saved.png")));
    EXPECT_FALSE(session->inq_modified());
    ASSERT_FALSE(title.isEmpty());
    EXPECT_EQ(title.last()[0].toString(), path("saved.Kzb"));
    EXPECT_EQ(main->inq_undo_stack()->count(), 0);
}
