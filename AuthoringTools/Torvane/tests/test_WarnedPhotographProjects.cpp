// Photographs that libjpeg opens with a warning (padding before a marker, coded data cut
// short, a bogus ICC chunk, the end marker missing): their project opens again with the
// pixels it was saved with, in the session and the window's background opening and as
// recovered work. A project without the photograph's checksum (written before it, or
// elsewhere) opens the same and says that its photograph decoded around damaged data.
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/DamagedProjectTestSupport.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/JpegWarningTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

class WarnedPhotographProjects : public SessionFixture
{
protected:
    void write_file(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The open document's photograph has exactly the pixels of `expected`.
    void expect_photograph(const ZGeneralPixelMap& expected)
    {
        ASSERT_TRUE(session->inq_file_is_open());
        const ZGeneralPixelMap* shown = session->inq_project()->inq_image()->inq_original_image();
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->width, expected.width);
        ASSERT_EQ(shown->height, expected.height);
        ASSERT_EQ(shown->type, expected.type);
        for (int y = 0; y < expected.height; ++y)
            ASSERT_EQ(std::memcmp(shown->row(y), expected.row(y), size_t(expected.width) * 4), 0) << "row " << y;
    }

    // Opens the file as the window does, in the background, and waits for the outcome.
    bool open_in_background(const QString& name)
    {
        QSignalSpy opened(session, &TorvaneSession::fileOpened);
        if (!session->start_open(url(name)))
            return false;
        return QTest::qWaitFor([&] { return opened.count() == 1; }, 60000) && opened[0][0].toBool() &&
               wait_for_opening(session);
    }
};

QByteArray jpeg_of(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace

TEST_F(WarnedPhotographProjects, ReopenWithThePixelsTheyWereSavedWith)
{
    const std::vector<jpeg_warning_test::WarnedJpeg> copies =
        jpeg_warning_test::warned_jpegs(jpeg_of(random_blocks_picture(420, 330, 16, 9)));
    ASSERT_EQ(copies.size(), 4u);
    int round = 0;
    for (const jpeg_warning_test::WarnedJpeg& c : copies) {
        SCOPED_TRACE(c.name);
        ++round;
        write_file("photo.jpg", c.bytes);
        ASSERT_TRUE(session->open(url("photo.jpg")));
        const ZGeneralPixelMap opened(*session->inq_project()->inq_image()->inq_original_image());
        ASSERT_TRUE(session->save_project(url("saved.kzb")));

        // Opened again, nothing to tell: the photograph is the one saved.
        QSignalSpy shown(main->inq_signals(), &TorvaneSignals::showMessageDialog);
        ASSERT_TRUE(session->open(url("saved.kzb")));
        ASSERT_NO_FATAL_FAILURE(expect_photograph(opened));
        ASSERT_TRUE(open_in_background("saved.kzb"));
        ASSERT_NO_FATAL_FAILURE(expect_photograph(opened));

        // Its autosave, left by an instance that is gone, recovered.
        session->set_modified(true);
        session->autosave_now();
        const QString own = session->inq_autosave_path(false);
        ASSERT_TRUE(QFile::exists(own));
        const QString left = QDir(TorvaneSession::inq_autosave_folder(true)).filePath(
            QStringLiteral("autosave-gone%1.kzb").arg(round));
        ASSERT_TRUE(QFile::copy(own, left));
        ASSERT_TRUE(session->save_project(url("saved.kzb")));
        session->open_autosaved_project();
        ASSERT_TRUE(wait_for_opening(session));
        EXPECT_TRUE(session->inq_modified());
        EXPECT_TRUE(session->inq_filename().isEmpty()) << "recovered work";
        ASSERT_NO_FATAL_FAILURE(expect_photograph(opened));
        ASSERT_TRUE(session->save_project(url("recovered.kzb")));
        EXPECT_FALSE(QFile::exists(left));
        EXPECT_EQ(shown.count(), 0) << (shown.isEmpty() ? std::string() : shown[0][1].toString().toStdString());
    }
}

// A project written without the checksum opens its photograph as it decodes; when the
// decoder worked around damaged data, the opening says so after the file's name.
TEST_F(WarnedPhotographProjects, ProjectWithoutChecksumTellsDamagedData)
{
    const std::vector<jpeg_warning_test::WarnedJpeg> copies =
        jpeg_warning_test::warned_jpegs(jpeg_of(random_blocks_picture(420, 330, 16, 10)));
    ASSERT_EQ(copies.size(), 4u);
    for (const jpeg_warning_test::WarnedJpeg& c : copies) {
        SCOPED_TRACE(c.name);
        write_file("photo.jpg", c.bytes);
        ASSERT_TRUE(session->open(url("photo.jpg")));
        const ZGeneralPixelMap opened(*session->inq_project()->inq_image()->inq_original_image());
        ASSERT_TRUE(session->save_project(url("saved.kzb")));
        const QByteArray older = damaged_project::without_packets(picture_oracle::file_bytes(path("saved.kzb")), 0x1101);
        ASSERT_FALSE(older.isEmpty());
        write_file("older.kzb", older);

        for (const bool background : {false, true}) {
            QSignalSpy shown(main->inq_signals(), &TorvaneSignals::showMessageDialog);
            ASSERT_TRUE(background ? open_in_background("older.kzb") : session->open(url("older.kzb")));
            ASSERT_NO_FATAL_FAILURE(expect_photograph(opened));
            if (*c.warning == '\0') {
                EXPECT_EQ(shown.count(), 0);
                continue;
            }
            ASSERT_EQ(shown.count(), 1);
            EXPECT_EQ(shown[0][0].toString(), QStringLiteral("Photograph"));
            const QStringList lines = shown[0][1].toString().split('\n');
            ASSERT_EQ(lines.size(), 2);
            EXPECT_EQ(lines[0], path("older.kzb"));
            EXPECT_TRUE(lines[1].contains(QLatin1String(c.warning))) << lines[1].toStdString();
            EXPECT_TRUE(lines[1].contains(QLatin1String("may differ"))) << lines[1].toStdString();
        }
        EXPECT_FALSE(session->inq_modified());
    }
}
