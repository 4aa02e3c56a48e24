#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include <cstring>
#include <vector>

namespace {

// Blocks of random colours (seeded), as a JPEG by Qt's writer.
bool write_blocks_jpeg(const QString& file, int width, int height, quint32 seed)
{
    return random_blocks_picture(width, height, 16, seed).save(file, "JPEG", 92);
}

std::vector<uint8_t> pixels_of(const ZGeneralPixelMap& map)
{
    std::vector<uint8_t> bytes;
    const size_t row = size_t(map.width) * size_t(map.bytes_per_pixel);
    for (int y = 0; y < map.height; ++y)
        bytes.insert(bytes.end(), map.row(y), map.row(y) + row);
    return bytes;
}

class SessionKeptPhotograph : public SessionFixture
{
};

} // namespace

// A document whose photograph file went away or changed after it was opened saves the
// photograph it was opened with: the saved project reopens with the same pixels.
TEST_F(SessionKeptPhotograph, SaveStoresThePhotographAsOpened)
{
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "deleted");
        ASSERT_TRUE(write_blocks_jpeg(path("photo.jpg"), 420, 330, 5));
        ASSERT_TRUE(session->open(url("photo.jpg")));
        const std::vector<uint8_t> opened = pixels_of(*session->inq_project()->inq_image()->inq_original_image());
        if (replace)
            ASSERT_TRUE(write_blocks_jpeg(path("photo.jpg"), 420, 330, 6));
        else
            ASSERT_TRUE(QFile::remove(path("photo.jpg")));

        ASSERT_TRUE(session->save_project(url("saved.kzb")));
        ASSERT_TRUE(session->open(url("saved.kzb")));
        const BodySculpting::BodyModelProjectImage* image = session->inq_project()->inq_image();
        ASSERT_TRUE(image->has_image());
        EXPECT_TRUE(pixels_of(*image->inq_original_image()) == opened);
        session->close();
        QFile::remove(path("saved.kzb"));
    }
}

// Pixels without the bytes they came from cannot be stored: the save fails, says why,
// writes no file and leaves the document modified.
TEST_F(SessionKeptPhotograph, SaveWithoutThePhotographsBytesFailsWithItsReason)
{
    ASSERT_TRUE(write_blocks_jpeg(path("photo.jpg"), 420, 330, 5));
    ASSERT_TRUE(session->open(url("photo.jpg")));
    session->inq_project()->inq_image()->mirror();
    session->set_modified(true);
    QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);

    EXPECT_FALSE(session->save_project(url("saved.kzb")));
    EXPECT_FALSE(QFile::exists(path("saved.kzb")));
    EXPECT_TRUE(session->inq_modified());
    EXPECT_EQ(messages.count(), 1);
    EXPECT_TRUE(quiet.inq_messages().join("\n").contains("photograph has no file bytes"));
}
