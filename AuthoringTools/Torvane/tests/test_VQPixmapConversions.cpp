/*
 * Checks the conversions between the vision library's images and arrays and Qt pixmaps, and the
 * copying of text to the clipboard. Small pictures with known values go through a conversion and
 * are read back pixel by pixel.
 */
#include "AuthoringTools/Torvane/Canvas/VQPixmapConversions.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

using namespace OrvixVisionLib;

namespace {

QImage colour_pattern()
{
    // Three RGB pixels take 9 bytes, but QImage pads each row to 12, so code that ignores the row
    // stride garbles the second row. The six colours all differ, which exposes swapped channels or
    // axes.
    QImage image(3, 2, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 * x + 10, 100 * y + 20, 200 - 30 * x - 50 * y));
    return image;
}

void expect_same_colours(const QImage& expected, const QImage& actual)
{
    ASSERT_EQ(actual.size(), expected.size());
    // Compared through QColor, which drops alpha, as the two images may differ in format.
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            EXPECT_EQ(QColor(actual.pixel(x, y)).rgb(), QColor(expected.pixel(x, y)).rgb()) << x << "," << y;
}

class PixmapConversions : public ::testing::Test
{
protected:
    TestApplicationMember app;
};

} // namespace

TEST_F(PixmapConversions, ImageAndPixmapRoundTripKeepEveryPixel)
{
    const QImage pattern = colour_pattern();
    const VImage image(pattern);
    const QPixmap pixmap = to_q_pixmap(image);
    expect_same_colours(pattern, pixmap.toImage());

    VImage back;
    ASSERT_TRUE(set_from_q_pixmap(back, pixmap));
    expect_same_colours(pattern, to_q_pixmap(back).toImage());
}

TEST_F(PixmapConversions, ArrayPixmapClampsOrStretchesItsValues)
{
    // One row of three columns becomes a picture 3 wide and 1 high.
    VArray values(1, 3);
    values(0, 0) = -20.0;
    values(0, 1) = 50.0;
    values(0, 2) = 300.0;

    const QImage clamped = to_qpixmap(values, 0).toImage();
    ASSERT_EQ(clamped.size(), QSize(3, 1));
    EXPECT_EQ(qGray(clamped.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(clamped.pixel(1, 0)), 50);
    EXPECT_EQ(qGray(clamped.pixel(2, 0)), 255);

    // Mode 1 spreads the array's own range, -20 to 300, over 0 to 255; the middle value need only
    // fall strictly between.
    const QImage stretched = to_qpixmap(values, 1).toImage();
    EXPECT_EQ(qGray(stretched.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(stretched.pixel(2, 0)), 255);
    EXPECT_GT(qGray(stretched.pixel(1, 0)), 0);
    EXPECT_LT(qGray(stretched.pixel(1, 0)), 255);
}

TEST_F(PixmapConversions, ClipboardReceivesTheText)
{
    copy_to_clipboard(VString(QStringLiteral("Schulter \u00fcber Hüfte")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Schulter \u00fcber Hüfte"));
}
