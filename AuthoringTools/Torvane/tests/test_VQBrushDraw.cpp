// The live brush mask and the region drawer: stamped values against hand-worked numbers,
// locked and clipped pixels, the compressed forms against the vision library's own
// decompression, and the painted picture at a zoom against the colour table.
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQBrushDraw.h"
#include "AuthoringTools/Torvane/Draw/VQPaletteRegionDraw.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCompressedArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using OrvixVisionLib::VArray;
using OrvixVisionLib::VCharCompressedArray;
using OrvixVisionLib::VCompressedArray;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

class BrushDrawTest : public ::testing::Test
{
protected:
    void SetUp() override { canvas.resize(200, 150); }

    TestApplicationMember application;
    VQCanvas canvas;
};

// The mask's bytes row by row, for whole-mask comparisons.
std::vector<int> mask_values(const VQBrushDraw& brush)
{
    std::vector<int> values;
    const QImage& mask = brush.inq_mask();
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            values.push_back(mask.constScanLine(y)[x]);
    return values;
}

int mask_at(const VQBrushDraw& brush, int x, int y)
{
    return brush.inq_mask().constScanLine(y)[x];
}

// The widget pixel at the middle of image pixel (x, y)'s block under a view of scale 3
// centred on (20, 15) in a 200 x 150 widget.
QColor block_colour(const QImage& picture, int x, int y)
{
    return picture.pixelColor(100 + 3 * (x - 20) + 1, 75 + 3 * (y - 15) + 1);
}

} // namespace

// Values after a number of stamps of radius 5 about (20, 20), at a pixel offset from the
// centre. The numbers are worked by hand: at hardness 0 the fall-off is exp(-4 d^2 / r^2),
// at hardness 0.5 exp(-2 d^2 / r^2), each stamp adding trunc(255 w).
TEST_F(BrushDrawTest, StampedValues)
{
    struct Case
    {
        const char* label;
        double hardness;
        int stamps;
        int dx, dy;
        int value;
    };
    const Case cases[] = {
        {"hard centre", 1.0, 1, 0, 0, 255},
        {"hard inside", 1.0, 1, 3, -3, 255},
        {"hard left edge at r", 1.0, 1, -5, 0, 255},
        {"hard right edge at r is outside", 1.0, 1, 5, 0, 0},
        {"hard beyond r", 1.0, 3, -6, 0, 0},
        {"soft centre at once", 0.0, 1, 0, 0, 255},
        {"soft at r, one stamp", 0.0, 1, -5, 0, 4},
        {"soft at r, two stamps", 0.0, 2, -5, 0, 8},
        {"soft at r, three stamps", 0.0, 3, -5, 0, 12},
        {"soft at 3", 0.0, 1, -3, 0, 60},
        {"soft at 3 below", 0.0, 1, 0, 3, 60},
        {"half hard at 3", 0.5, 1, -3, 0, 124},
        {"half hard at 3, twice", 0.5, 2, -3, 0, 248},
        {"half hard at 3, saturated", 0.5, 3, -3, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VQBrushDraw brush(40, 40, QColor(0, 0, 255), nullptr);
        brush.set_radius(5.0);
        brush.set_hardness(c.hardness);
        for (int n = 0; n < c.stamps; ++n)
            brush.stamp(QPointF(20.7, 20.2));
        EXPECT_EQ(brush.inq_value(QPointF(20 + c.dx + 0.5, 20 + c.dy + 0.5)), c.value);
    }

    // The hard disc: every pixel well inside is full, nothing well outside is touched,
    // and the footprint holds exactly the mask's values over the disc's box.
    VQBrushDraw brush(40, 40, QColor(0, 0, 255), nullptr);
    brush.set_radius(7.5);
    const VCharCompressedArray footprint = brush.stamp(QPointF(20, 18));
    EXPECT_EQ(footprint.inq_roi(), VRect(VPoint2D(12, 10), VPoint2D(27, 25)));
    EXPECT_EQ(footprint.inq_original_box(), VRect(40, 40));
    const VImage whole = footprint.decompress_to_image();
    int full = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const double distance = std::hypot(x - 20, y - 18);
            const int v = mask_at(brush, x, y);
            EXPECT_EQ(whole.inq(y, x), v) << x << "," << y;
            if (distance < 6.5)
                EXPECT_EQ(v, 255) << x << "," << y;
            if (distance > 8.5)
                EXPECT_EQ(v, 0) << x << "," << y;
            full += v == 255 ? 1 : 0;
        }
    }
    EXPECT_NEAR(full, 3.14159 * 7.5 * 7.5, 20.0);
    EXPECT_EQ(brush.inq_min_x(), 12);
    EXPECT_EQ(brush.inq_min_y(), 10);
    EXPECT_EQ(brush.inq_max_x(), 26);
    EXPECT_EQ(brush.inq_max_y(), 24);

    // Hardness is held to 0 ... 1.
    brush.set_hardness(1.7);
    EXPECT_EQ(brush.inq_hardness(), 1.0);
    brush.set_hardness(-0.2);
    EXPECT_EQ(brush.inq_hardness(), 0.0);
}

// A locked pixel keeps its value under any number of hard and soft stamps, and the
// footprint shows it unchanged (0).
TEST_F(BrushDrawTest, LockedPixelKeepsItsValue)
{
    VImage lock(30, 30);
    *lock.inq_ptr(10, 12) = 1;
    *lock.inq_ptr(11, 12) = 200;
    VQBrushDraw brush(30, 30, QColor(255, 0, 0), &lock);
    brush.set_value(QPointF(12, 11), 77);
    brush.set_radius(6.0);
    for (double hardness : {1.0, 0.0, 0.3}) {
        brush.set_hardness(hardness);
        for (int n = 0; n < 5; ++n) {
            const VCharCompressedArray footprint = brush.stamp(QPointF(12, 10));
            EXPECT_EQ(footprint.inq(10, 12, 0), 0);
            EXPECT_EQ(footprint.inq(11, 12, 0), 0);
            EXPECT_EQ(footprint.inq(10, 11, 0), 255);
        }
    }
    EXPECT_EQ(mask_at(brush, 12, 10), 0);
    EXPECT_EQ(mask_at(brush, 12, 11), 77);
    EXPECT_EQ(mask_at(brush, 13, 10), 255);
}

// Discs partly or wholly outside the photograph are clipped to it; reads and writes at
// points outside the mask neither reach nor change it.
TEST_F(BrushDrawTest, ClippedAtTheBorder)
{
    VQBrushDraw brush(20, 10, QColor(0, 255, 0), nullptr);
    brush.set_radius(5.0);

    const VCharCompressedArray corner = brush.stamp(QPointF(1, 2));
    EXPECT_EQ(corner.inq_roi(), VRect(VPoint2D(0, 0), VPoint2D(6, 7)));
    EXPECT_EQ(corner.inq_cropped_data().inq_no_rows(), 7);
    EXPECT_EQ(corner.inq_cropped_data().inq_no_cols(), 6);
    EXPECT_EQ(mask_at(brush, 0, 0), 255);
    EXPECT_EQ(brush.inq_min_x(), 0);
    EXPECT_EQ(brush.inq_min_y(), 0);

    const VCharCompressedArray far_corner = brush.stamp(QPointF(19.9, 9.9));
    EXPECT_EQ(far_corner.inq_roi(), VRect(VPoint2D(14, 4), VPoint2D(20, 10)));
    EXPECT_EQ(mask_at(brush, 19, 9), 255);
    EXPECT_EQ(brush.inq_max_x(), 19);
    EXPECT_EQ(brush.inq_max_y(), 9);

    // Wholly outside: an empty footprint, nothing changed, the bounds as they were.
    const std::vector<int> before = mask_values(brush);
    for (const QPointF& p : {QPointF(-30, 5), QPointF(10, 40), QPointF(1e12, -1e12)}) {
        const VCharCompressedArray nothing = brush.stamp(p);
        EXPECT_EQ(nothing.inq_cropped_data().inq_no_elements(), 0);
        EXPECT_EQ(nothing.inq_original_box(), VRect(20, 10));
    }
    EXPECT_EQ(mask_values(brush), before);
    EXPECT_EQ(brush.inq_min_x(), 0);
    EXPECT_EQ(brush.inq_max_x(), 19);

    // Points beyond the mask read 0 and take no value.
    for (const QPointF& p : {QPointF(-0.5, 3), QPointF(20, 3), QPointF(3, 10), QPointF(3, -1), QPointF(1e9, 1e9)}) {
        EXPECT_EQ(brush.inq_value(p), 0);
        brush.set_value(p, 99);
    }
    EXPECT_EQ(mask_values(brush), before);
    brush.set_value(QPointF(10.9, 0.2), 400);
    EXPECT_EQ(brush.inq_value(QPointF(10, 0)), 255);
    brush.set_value(QPointF(10.9, 0.2), -3);
    EXPECT_EQ(brush.inq_value(QPointF(10, 0)), 0);

    // An array reaching past the mask on every side loads only the mask's part of it.
    VImage data(12, 30);
    for (int n = 0; n < data.inq_no_elements(); ++n)
        *data.inq_ptr(n) = static_cast<unsigned char>(1 + n % 250);
    const VCharCompressedArray wide(data, VRect(VPoint2D(-5, -1), VPoint2D(25, 11)), VRect(VPoint2D(-5, -1), VPoint2D(25, 11)));
    VQBrushDraw loaded(20, 10, QColor(0, 255, 0), nullptr);
    loaded.set_from(wide);
    EXPECT_EQ(loaded.inq_min_x(), 0);
    EXPECT_EQ(loaded.inq_min_y(), 0);
    EXPECT_EQ(loaded.inq_max_x(), 19);
    EXPECT_EQ(loaded.inq_max_y(), 9);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(mask_at(loaded, x, y), data.inq(y + 1, x + 5)) << x << "," << y;
    // One wholly outside empties the mask.
    loaded.set_from(VCharCompressedArray(data, VRect(VPoint2D(40, 40), VPoint2D(70, 52)), VRect(100, 100)));
    EXPECT_TRUE(loaded.has_empty_bounds());
    EXPECT_EQ(mask_values(loaded), std::vector<int>(200, 0));
}

// Soft strokes turned into the compressed form and loaded into a fresh drawer give the
// same pixels and bounds; the array forms agree with the vision library's decompression.
TEST_F(BrushDrawTest, CompressedRoundTrip)
{
    VImage lock(60, 80);
    for (int x = 0; x < 80; ++x)
        *lock.inq_ptr(30, x) = 1;
    VQBrushDraw brush(80, 60, QColor(0, 255, 0), &lock);

    // Before any stamp: an empty compressed array, and loading it paints nothing.
    const VCharCompressedArray none = brush.to_char_compressed_array();
    EXPECT_EQ(none.inq_cropped_data().inq_no_elements(), 0);
    EXPECT_EQ(none.inq_roi().width * none.inq_roi().height, 0.0);
    EXPECT_EQ(none.inq_original_box(), VRect(80, 60));
    EXPECT_EQ(brush.to_compressed_array().inq_cropped_data().inq_no_elements(), 0);
    VQBrushDraw fresh(80, 60, QColor(0, 255, 0), nullptr);
    fresh.set_from(none);
    EXPECT_TRUE(fresh.has_empty_bounds());

    brush.set_radius(6.0);
    brush.set_hardness(0.2);
    for (int n = 0; n < 25; ++n)
        brush.stamp(QPointF(15 + 1.7 * n, 20 + 0.8 * n));
    brush.set_hardness(1.0);
    brush.stamp(QPointF(70, 50));

    const VCharCompressedArray bytes = brush.to_char_compressed_array();
    EXPECT_EQ(bytes.inq_roi(), VRect(VPoint2D(brush.inq_min_x(), brush.inq_min_y()),
                                     VPoint2D(brush.inq_max_x() + 1, brush.inq_max_y() + 1)));
    EXPECT_EQ(bytes.inq_original_box(), VRect(80, 60));
    VQBrushDraw copy(80, 60, QColor(0, 255, 0), nullptr);
    copy.set_value(QPointF(1, 1), 9);
    copy.set_from(bytes);
    EXPECT_EQ(mask_values(copy), mask_values(brush));
    EXPECT_EQ(copy.inq_min_x(), brush.inq_min_x());
    EXPECT_EQ(copy.inq_min_y(), brush.inq_min_y());
    EXPECT_EQ(copy.inq_max_x(), brush.inq_max_x());
    EXPECT_EQ(copy.inq_max_y(), brush.inq_max_y());
    EXPECT_EQ(copy.to_char_compressed_array(), bytes);

    // The library's own decompression against the full array form (/ 255), and the
    // double compressed form.
    const VArray full = brush.to_array();
    const VArray decompressed = bytes.decompress();
    const VArray from_doubles = brush.to_compressed_array().decompress();
    ASSERT_EQ(full.inq_no_rows(), 60);
    ASSERT_EQ(full.inq_no_cols(), 80);
    int coverage = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            ASSERT_DOUBLE_EQ(full(y, x) * 255.0, decompressed(y, x)) << x << "," << y;
            ASSERT_DOUBLE_EQ(from_doubles(y, x), full(y, x)) << x << "," << y;
            coverage += decompressed(y, x) > 0 ? 1 : 0;
        }
        if (y == 30)
            for (int x = 0; x < 80; ++x)
                EXPECT_EQ(full(y, x), 0.0);
    }
    EXPECT_GT(coverage, 500);
    // Soft stamps build up: values between the extremes exist.
    const std::vector<int> stroke = mask_values(brush);
    EXPECT_NE(std::count_if(stroke.begin(), stroke.end(), [](int v) { return v > 0 && v < 255; }), 0);
}

// The painted picture at a zoom: each image pixel a 3 x 3 block in the colour table's
// colour for its value; nothing before the first stamp or after a fill; max_alpha 128
// halves full coverage without touching the mask.
TEST_F(BrushDrawTest, PaintsAtAZoom)
{
    auto* brush = new VQBrushDraw(40, 30, QColor(255, 0, 0), nullptr);
    canvas.add_draw(brush);
    canvas.set_view(VQCanvasView{3.0, 0.0, QPointF(20, 15)});
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
    EXPECT_EQ(brush->inq_pick_distance(QPointF(20, 15)), -1.0);
    EXPECT_EQ(brush->inq_type(), 18);

    brush->set_radius(4.0);
    brush->stamp(QPointF(20, 15));
    brush->set_hardness(0.0);
    brush->stamp(QPointF(30, 15));
    QImage picture = paint_canvas(canvas);
    save_test_picture(picture, "brush_zoom_3");
    const int values[][3] = {{20, 15, 255}, {17, 15, 255}, {24, 15, 0}, {25, 15, 0}, {26, 15, 4}, {27, 15, 26}, {5, 5, 0}};
    for (const auto& v : values)
        EXPECT_EQ(mask_at(*brush, v[0], v[1]), v[2]);
    int checked = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const int v = mask_at(*brush, x, y);
            const QColor c = block_colour(picture, x, y);
            ASSERT_NEAR(c.alpha(), v, 1) << x << "," << y;
            if (v > 40) {
                EXPECT_GE(c.red(), 250);
                EXPECT_LE(c.green() + c.blue(), 4);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 60);
    // The block edges follow the zoom: the widget pixel just left of image pixel (16, 15)
    // belongs to (15, 15), outside the hard disc.
    EXPECT_EQ(picture.pixelColor(100 + 3 * (16 - 20) - 1, 75 + 1).alpha(), 0);
    EXPECT_EQ(picture.pixelColor(100 + 3 * (16 - 20), 75 + 1).alpha(), 255);

    const std::vector<int> before = mask_values(*brush);
    brush->set_max_alpha(128);
    EXPECT_EQ(mask_values(*brush), before);
    EXPECT_EQ(qAlpha(brush->inq_mask().color(255)), 128);
    EXPECT_EQ(qAlpha(brush->inq_mask().color(0)), 0);
    picture = paint_canvas(canvas);
    save_test_picture(picture, "brush_max_alpha_128");
    EXPECT_NEAR(block_colour(picture, 20, 15).alpha(), 128, 1);
    EXPECT_GE(block_colour(picture, 20, 15).red(), 250);

    // A new colour keeps the opacity; a fill paints nothing until the next stamp.
    brush->set_colour(QColor(0, 0, 255));
    EXPECT_EQ(brush->inq_mask().color(255), qRgba(0, 0, 255, 128));
    brush->fill(QColor(0, 255, 0, 90));
    EXPECT_EQ(brush->inq_value(QPointF(3, 3)), 90);
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
    brush->set_hardness(1.0);
    brush->stamp(QPointF(5, 5));
    picture = paint_canvas(canvas);
    EXPECT_NEAR(block_colour(picture, 5, 5).alpha(), 128, 1);
    EXPECT_GE(block_colour(picture, 5, 5).green(), 250);
    EXPECT_EQ(block_colour(picture, 20, 15).alpha(), 0);
}

// A palette of three colours: values 0, 1, 2 take them, every other value is
// transparent, for the live brush and for a finished region at its place.
TEST_F(BrushDrawTest, ThreeColourPalette)
{
    const QList<QColor> palette{QColor(0, 0, 0, 0), QColor(0, 255, 0), QColor(255, 255, 0, 200)};
    VImage data(4, 6);
    const unsigned char values[4][6] = {{0, 1, 2, 3, 1, 0}, {1, 1, 2, 2, 255, 0}, {2, 0, 0, 1, 7, 2}, {1, 2, 1, 0, 0, 1}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            *data.inq_ptr(y, x) = values[y][x];
    const VCharCompressedArray region(data, VRect(VPoint2D(14, 12), VPoint2D(20, 16)), VRect(40, 30));

    auto expected = [&](int v) { return v < 3 ? palette[v] : QColor(0, 0, 0, 0); };
    auto same = [](const QColor& a, const QColor& b) {
        if (a.alpha() == 0 || b.alpha() == 0)
            return a.alpha() == b.alpha();
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2 && std::abs(a.alpha() - b.alpha()) <= 1;
    };

    auto* drawer = new VQPaletteRegionDraw(region, palette);
    EXPECT_FALSE(drawer->pickable);
    EXPECT_EQ(drawer->inq_type(), 23);
    EXPECT_EQ(drawer->inq_position(), QPointF(14, 12));
    auto* brush = new VQBrushDraw(40, 30, QColor(255, 0, 0), nullptr);
    brush->set_from(region);
    brush->set_palette(palette);
    EXPECT_EQ(brush->inq_mask().color(2), qRgba(255, 255, 0, 200));
    EXPECT_EQ(brush->inq_mask().color(3), qRgba(0, 0, 0, 0));
    EXPECT_EQ(brush->inq_mask().color(255), qRgba(0, 0, 0, 0));

    canvas.set_view(VQCanvasView{3.0, 0.0, QPointF(20, 15)});
    for (VQDraw* d : {static_cast<VQDraw*>(drawer), static_cast<VQDraw*>(brush)}) {
        canvas.add_draw(d);
        const QImage picture = paint_canvas(canvas);
        save_test_picture(picture, d == brush ? "palette_brush" : "palette_region");
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                const bool inside = x >= 14 && x < 20 && y >= 12 && y < 16;
                const QColor want = inside ? expected(values[y - 12][x - 14]) : QColor(0, 0, 0, 0);
                ASSERT_TRUE(same(block_colour(picture, x, y), want)) << x << "," << y;
            }
        }
        canvas.remove_draw(d);
    }

    // A ramp region: the colour at max_alpha x value / 255; moved with its region's corner.
    drawer->set_region(region, QColor(0, 0, 255), 128);
    EXPECT_EQ(drawer->inq_pixmap().toImage().pixelColor(4, 1).alpha(), 128);
    EXPECT_EQ(drawer->inq_pixmap().toImage().pixelColor(0, 0).alpha(), 0);
    drawer->set_position_from(VCharCompressedArray(data, VRect(VPoint2D(2, 3), VPoint2D(8, 7)), VRect(40, 30)));
    EXPECT_EQ(drawer->inq_position(), QPointF(2, 3));
    delete drawer;
    delete brush;
}
