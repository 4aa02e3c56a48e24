// A damaged project file opens whole or not at all: the failed opening names the file and
// the reason, the open document stays as it was and nothing is written; a document
// without a photograph is never saved.
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/DamagedProjectTestSupport.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

class DamagedProjectOpening : public SessionFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(random_blocks_picture(420, 330, 16, 7).save(path("photo.jpg"), "JPEG", 92));
        ASSERT_TRUE(session->open(url("photo.jpg")));
        ASSERT_TRUE(session->save_project(url("good.kzb")));
        good = picture_oracle::file_bytes(path("good.kzb"));
        copies = damaged_project::damaged_copies(good);
        ASSERT_EQ(copies.size(), 3u);
        ASSERT_TRUE(session->open(url("good.kzb")));
    }

    void write_file(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The open document is still the good project, as it was.
    void expect_good_project_open()
    {
        ASSERT_TRUE(session->inq_file_is_open());
        EXPECT_EQ(session->inq_filename(), url("good.kzb"));
        EXPECT_FALSE(session->inq_modified());
        const BodySculpting::BodyModelProjectImage* image = session->inq_project()->inq_image();
        ASSERT_TRUE(image->has_image());
        EXPECT_EQ(image->inq_image_width(), 420);
        EXPECT_EQ(image->inq_image_height(), 330);
    }

    // The message of a failed opening: the file named, the reason on the next line.
    void expect_failure_message(const QSignalSpy& shown, const damaged_project::Damage& damage)
    {
        ASSERT_EQ(shown.count(), 1);
        const QStringList lines = shown[0][1].toString().split('\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines[0].contains(path("damaged.kzb"))) << lines[0].toStdString();
        if (damage.reason.isEmpty()) {
            EXPECT_FALSE(lines[1].trimmed().isEmpty());
        } else {
            EXPECT_EQ(lines[1], damage.reason);
        }
    }

    QByteArray good;
    std::vector<damaged_project::Damage> copies;
};

} // namespace

TEST_F(DamagedProjectOpening, DamagedCopyIsRefusedAndTheOpenDocumentKept)
{
    for (const damaged_project::Damage& damage : copies) {
        SCOPED_TRACE(damage.name);
        write_file("damaged.kzb", damage.bytes);
        {
            QSignalSpy shown(main->inq_signals(), &TorvaneSignals::showMessageDialog);
            EXPECT_FALSE(session->open(url("damaged.kzb")));
            expect_failure_message(shown, damage);
            expect_good_project_open();
        }
        // The background opening the window uses says the same.
        {
            QSignalSpy shown(main->inq_signals(), &TorvaneSignals::showMessageDialog);
            QSignalSpy opened(session, &TorvaneSession::fileOpened);
            ASSERT_TRUE(session->start_open(url("damaged.kzb")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() == 1; }, 30000));
            EXPECT_FALSE(opened[0][0].toBool());
            expect_failure_message(shown, damage);
            expect_good_project_open();
        }
        // Nothing was written: the damaged file is as it was, no autosave came of it, and
        // the next save writes the good project whole.
        EXPECT_EQ(picture_oracle::file_bytes(path("damaged.kzb")), damage.bytes);
        EXPECT_FALSE(QFile::exists(session->inq_autosave_path(false)));
        session->set_modified(true);
        ASSERT_TRUE(session->save_project(url("resaved.kzb")));
        EXPECT_TRUE(picture_oracle::file_bytes(path("resaved.kzb")).contains(picture_oracle::file_bytes(path("photo.jpg"))));
        ASSERT_TRUE(session->open(url("good.kzb")));
    }
}

// A document without a photograph is never written: the save fails with its reason and
// the file that was there stays.
TEST_F(DamagedProjectOpening, DocumentWithoutPhotographIsNotSaved)
{
    write_file("kept.kzb", good);
    session->inq_project()->inq_image()->set_image(OrvixVisionLib::VImage());
    ASSERT_FALSE(session->inq_project()->inq_image()->has_image());
    session->set_modified(true);
    QSignalSpy shown(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    EXPECT_FALSE(session->save_project(url("kept.kzb")));
    ASSERT_EQ(shown.count(), 1);
    EXPECT_TRUE(shown[0][1].toString().contains("no photograph")) << shown[0][1].toString().toStdString();
    EXPECT_EQ(picture_oracle::file_bytes(path("kept.kzb")), good);
    EXPECT_TRUE(session->inq_modified());
    session->autosave_now();
    EXPECT_FALSE(QFile::exists(session->inq_autosave_path(false)));
}
