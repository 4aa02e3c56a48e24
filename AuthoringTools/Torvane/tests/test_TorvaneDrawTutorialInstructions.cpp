#include "AuthoringTools/Torvane/Draw/TorvaneDrawTutorialInstructions.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

namespace {

// A picture of 200 x 100 units: a red frame around a green field.
const char* const instructions_svg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\" viewBox=\"0 0 200 100\">"
    "<rect x=\"0\" y=\"0\" width=\"200\" height=\"100\" fill=\"#ff0000\"/>"
    "<rect x=\"20\" y=\"20\" width=\"160\" height=\"60\" fill=\"#00ff00\"/></svg>";

QString write_svg(const QTemporaryDir& dir, const char* name)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(instructions_svg);
    return path;
}

TEST(TorvaneDrawTutorialInstructions, FindsTheEnglishPictureBesideTheSession)
{
    test_application();
    QTemporaryDir dir;
    EXPECT_TRUE(TorvaneDrawTutorialInstructions::inq_instructions_path(dir.path()).isEmpty());
    // The plain name is not the one looked for: the language code is always added.
    write_svg(dir, "instructions.svg");
    EXPECT_TRUE(TorvaneDrawTutorialInstructions::inq_instructions_path(dir.path()).isEmpty());
    const QString english = write_svg(dir, "instructions_en.svg");
    EXPECT_EQ(TorvaneDrawTutorialInstructions::inq_instructions_path(dir.path()), english);
}

TEST(TorvaneDrawTutorialInstructions, CoversThePhotographAndIsNeverPickedOrMoved)
{
    test_application();
    QTemporaryDir dir;
    const QString path = write_svg(dir, "instructions_en.svg");
    // A photograph of 400 x 300 pixels, shown at half size.
    const OrvixVisionLib::VRect image(OrvixVisionLib::VPoint2D(200, 150), 400, 300, 0.0);
    TorvaneDrawTutorialInstructions draw(path, image);
    EXPECT_EQ(draw.inq_value(), -1);
    for (const QPointF p : {QPointF(200, 150), QPointF(0, 0), QPointF(1000, -50)})
        EXPECT_EQ(draw.inq_pick_distance(p), -1.0);
    draw.drag_start(QTransform());
    draw.drag_to(QTransform(), QPointF(390, 20), true);
    EXPECT_EQ(draw.inq_placement().angle, 0.0);
    EXPECT_EQ(draw.inq_placement().centre.x, 200.0);

    QImage picture(200, 150, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        draw.paint(painter, QTransform::fromScale(0.5, 0.5));
    }
    // Stretched over the whole photograph: the frame at the corners, the field in the middle.
    for (const QPoint corner : {QPoint(2, 2), QPoint(197, 2), QPoint(2, 147), QPoint(197, 147)})
        EXPECT_EQ(picture.pixelColor(corner), QColor(255, 0, 0)) << corner.x() << "," << corner.y();
    EXPECT_EQ(picture.pixelColor(100, 75), QColor(0, 255, 0));
    // The field begins a tenth of the width in: 20 of 200 units of the picture, 40 of the
    // photograph, 20 pixels at half size.
    EXPECT_EQ(picture.pixelColor(17, 75), QColor(255, 0, 0));
    EXPECT_EQ(picture.pixelColor(23, 75), QColor(0, 255, 0));
}

} // namespace
