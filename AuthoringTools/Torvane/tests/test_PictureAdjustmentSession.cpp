// Picture slider values travel with the saved project and come back when it is reopened;
// damaged picture packets never leave values that were not in the file.

#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZWFile.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>

namespace {

class PictureSessionTest : public SessionFixture
{
protected:
    void open_photo()
    {
        // Blocks of two colours: a photograph the lite opening takes one person from.
        QImage image(360, 320, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, ((x / 24 + y / 24) % 2) ? qRgb(200, 150, 120) : qRgb(30 + x / 8, 40, 90));
        ASSERT_TRUE(image.save(path("photo.png")));
        ASSERT_TRUE(session->open_lite(url("photo.png")));
    }
    BodySculpting::ImageAdjuster* adjuster() const
    {
        return main->inq_image_manipulator()->inq_image_global_effects();
    }
};

// The project's own packets, then one picture packet with the given payload.
class PicturePacketWriter : public BodySculpting::BodyModelProjectStreamWrite
{
public:
    PicturePacketWriter(const BodySculpting::BodyModelProject& project_in, QByteArray payload_in)
        : BodySculpting::BodyModelProjectStreamWrite(project_in), payload(std::move(payload_in))
    {
    }

protected:
    void write_extra_packets() override
    {
        begin_packet(0x2000).write(payload.constData(), int(payload.size()));
        end_packet(false, false);
    }

private:
    QByteArray payload;
};

QByteArray be32(uint32_t u)
{
    QByteArray b;
    for (int shift = 24; shift >= 0; shift -= 8)
        b.append(char((u >> shift) & 0xff));
    return b;
}

QByteArray be_float(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return be32(u);
}

} // namespace

TEST_F(PictureSessionTest, ThreePictureSlidersComeBackFromTheSavedProject)
{
    open_photo();
    ASSERT_NE(adjuster(), nullptr);
    adjuster()->set_slider_position(2, 0.75);   // exposure
    adjuster()->set_slider_position(0, 0.25);   // temperature
    adjuster()->set_slider_position(8, 0.5);    // sepia
    const double exposure = adjuster()->inq_parameter_value(2);
    const double temperature = adjuster()->inq_parameter_value(0);
    session->set_modified(true);
    ASSERT_TRUE(session->save_project(url("picture.kzb")));
    session->close();

    ASSERT_TRUE(session->open(url("picture.kzb")));
    ASSERT_NE(adjuster(), nullptr);
    // Values travel as 32-bit floats.
    EXPECT_EQ(adjuster()->inq_parameter_value(2), double(float(exposure)));
    EXPECT_EQ(adjuster()->inq_parameter_value(0), double(float(temperature)));
    EXPECT_EQ(adjuster()->inq_parameter_value(8), 0.5);
    for (int i : {1, 3, 4, 5, 6, 7, 9, 10, 11})
        EXPECT_EQ(adjuster()->inq_parameter_value(i), 0.0) << i;
}

// A picture packet cut short or claiming more values than it holds: the document either
// opens with neutral sliders or is refused; nothing is read past the packet.
TEST_F(PictureSessionTest, DamagedPicturePacketsLeaveNoStrayValues)
{
    open_photo();
    QByteArray values;
    for (int i = 0; i < 12; ++i)
        values += be_float(0.5f);
    const QByteArray payloads[] = {
        be32(12) + values.left(20),          // cut in the sixth value
        be32(0x7fffffff) + values,           // a huge count
        be32(uint32_t(-3)) + values,         // a negative count
        be32(12).left(3),                    // not even a count
    };
    for (const QByteArray& payload : payloads) {
        SCOPED_TRACE(payload.toHex().left(16).toStdString());
        {
            PicturePacketWriter writer(*session->inq_project(), payload);
            ZWFile file;
            ASSERT_TRUE(file.open(ZFilePath(path("damaged.kzb"))));
            writer.write(file);
            file.close();
        }
        session->close();
        if (session->open(url("damaged.kzb"))) {
            ASSERT_NE(adjuster(), nullptr);
            EXPECT_TRUE(adjuster()->is_all_neutral());
        } else {
            open_photo();
        }
    }
}
