// Display palettes: the listed colours, index checks, the ramps' listed rows
// and step bounds, and the swatch picture's layout.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Segmentation/VPalette.h"

#include <array>
#include <cstdlib>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Turns a colour into an array that can be compared whole, so a failure shows all three channels.
std::array<int, 3> rgb(const VColorRGB& c)
{
    return {c.inq_red(), c.inq_green(), c.inq_blue()};
}

} // namespace

TEST(VPalette, ListedColoursAndSizes)
{
    const VPalette distinct = VPalette::distinct_palette();
    ASSERT_EQ(distinct.inq_size(), 256);
    EXPECT_EQ(rgb(distinct.inq(0)), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(rgb(distinct.inq(1)), (std::array<int, 3>{255, 255, 0}));
    EXPECT_EQ(rgb(distinct.inq(2)), (std::array<int, 3>{0x1C, 0xE6, 0xFF}));
    EXPECT_EQ(rgb(distinct.inq(189)), (std::array<int, 3>{255, 255, 254}));
    EXPECT_EQ(rgb(distinct.inq(255)), (std::array<int, 3>{216, 61, 102}));

    // First and last entries together with the size catch a list that is shifted or cut short. The
    // two entries checked after the loop are samples from the middle.
    struct Fixed {
        VPalette palette;
        int size;
        std::array<int, 3> first, last;
    };
    const Fixed fixed[] = {
        {VPalette::alphabet_palette(), 26, {240, 163, 255}, {255, 80, 5}},
        {VPalette::accent_palette(), 16, {0, 43, 54}, {65, 133, 153}},
        {VPalette::rainbow_palette(), 15, {0, 0, 191}, {63, 0, 0}},
    };
    for (const Fixed& f : fixed) {
        ASSERT_EQ(f.palette.inq_size(), f.size);
        EXPECT_EQ(rgb(f.palette.inq(0)), f.first);
        EXPECT_EQ(rgb(f.palette.inq(f.size - 1)), f.last);
    }
    EXPECT_EQ(rgb(VPalette::rainbow_palette().inq(8)), (std::array<int, 3>{255, 255, 0}));
    EXPECT_EQ(rgb(VPalette::alphabet_palette().inq(13)), (std::array<int, 3>{0, 51, 128}));
}

TEST(VPalette, RampsHoldTheirRowsAndChangeSmoothly)
{
    // rows lists single entries that must match exactly; max_step limits how far one channel may
    // move between neighbouring entries, which also covers the entries not listed.
    struct Ramp {
        VPalette palette;
        int max_step;
        std::vector<std::array<int, 4>> rows; // index, r, g, b
    };
    const Ramp ramps[] = {
        {VPalette::ramp_palette_a(), 2,
         {{0, 30, 60, 150}, {1, 31, 60, 150}, {32, 86, 71, 152}, {64, 143, 82, 154}, {96, 187, 89, 143},
          {128, 206, 87, 109}, {160, 224, 85, 75}, {192, 228, 120, 48}, {224, 224, 171, 23}, {255, 220, 220, 0}}},
        {VPalette::ramp_palette_b(), 4,
         {{0, 81, 171, 221}, {1, 82, 171, 220}, {32, 122, 161, 206}, {64, 155, 151, 190}, {96, 188, 148, 159},
          {128, 217, 145, 124}, {160, 244, 129, 94}, {192, 242, 149, 69}, {224, 225, 181, 47}, {255, 208, 208, 0}}},
        {VPalette::ramp_palette_c(), 7,
         {{0, 0, 0, 0}, {1, 0, 1, 1}, {32, 5, 29, 47}, {64, 25, 53, 96}, {96, 113, 43, 116}, {128, 195, 27, 112},
          {160, 244, 131, 56}, {192, 250, 229, 0}, {224, 254, 254, 149}, {255, 255, 255, 255}}},
    };
    for (const Ramp& ramp : ramps) {
        ASSERT_EQ(ramp.palette.inq_size(), 256);
        for (const auto& row : ramp.rows)
            EXPECT_EQ(rgb(ramp.palette.inq(row[0])), (std::array<int, 3>{row[1], row[2], row[3]})) << row[0];
        // The bounds are tight for the data: in the third ramp blue rises from 0 at 192 to 149 at
        // 224, on average 149 / 32 = 4.7 per entry, so some step there has to be at least 5.
        for (int i = 1; i < 256; ++i) {
            const auto a = rgb(ramp.palette.inq(i - 1)), b = rgb(ramp.palette.inq(i));
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::abs(a[k] - b[k]), ramp.max_step) << i;
        }
    }
}

TEST(VPalette, IndexChecksAndEditing)
{
    VPalette palette = VPalette::distinct_palette();
    ReportCapture capture;
    // 256 is one past the end. The answer is black, which is also a real entry of this palette, so
    // only the report tells the two apart.
    EXPECT_EQ(rgb(palette.inq(256)), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(capture.last().toStdString(), "VPalette::inq -- index out of range\n");
    EXPECT_EQ(rgb(palette.inq(-1)), (std::array<int, 3>{0, 0, 0}));
    EXPECT_FALSE(palette.set(256, VColorRGB(1, 2, 3)));
    EXPECT_EQ(capture.last().toStdString(), "VPalette::set -- index out of range\n");
    EXPECT_FALSE(palette.set(-1, VColorRGB(1, 2, 3)));
    // Each of the four refused calls has made one report, the negative indices included.
    EXPECT_EQ(capture.count(), 4);
    EXPECT_TRUE(palette.set(255, VColorRGB(1, 2, 3)));
    EXPECT_EQ(rgb(palette.inq(255)), (std::array<int, 3>{1, 2, 3}));
    palette.add_colour(VColorRGB(9, 8, 7));
    // add_colour appends and has no fixed limit at 256, so the new colour gets index 256.
    EXPECT_EQ(palette.inq_size(), 257);
    // Copies are deep.
    VPalette copy = palette;
    // Entry 0 is black in the original. It must still be black after the copy is changed, or the
    // two would share their colours.
    copy.set(0, VColorRGB(5, 5, 5));
    EXPECT_EQ(rgb(palette.inq(0)), (std::array<int, 3>{0, 0, 0}));
}

TEST(VPalette, SwatchPictureLayout)
{
    const VArray distinct = VPalette::distinct_palette().inq_swatch_image();
    // Sixteen swatches to a row, each 32 pixels plus a 4 pixel gap, and one more margin: 16 x 36 +
    // 4 = 580. The 256 colours fill sixteen rows, so the height is the same.
    EXPECT_EQ(distinct.inq_no_rows(), 580);
    EXPECT_EQ(distinct.inq_no_cols(), 580);
    EXPECT_EQ(distinct.inq_no_layers(), 3);

    const VPalette alphabet = VPalette::alphabet_palette();
    const VArray swatch = alphabet.inq_swatch_image();
    // 26 colours need two rows: 2 x 36 + 4 = 76. The width stays at 580 although the second row is
    // not full.
    ASSERT_EQ(swatch.inq_no_rows(), 76);
    ASSERT_EQ(swatch.inq_no_cols(), 580);
    ASSERT_EQ(swatch.inq_no_layers(), 3);
    const int rows = 76, cols = 580;
    // Columns run fastest, then rows, then layers, so each colour channel is a complete plane of
    // 76 x 580 values.
    auto at = [&](int r, int c, int l) { return swatch.inq_data_ptr()[c + cols * (r + rows * l)]; };
    for (int i = 0; i < 26; ++i) {
        // Top left pixel of swatch i. For i = 17 this is row 1, column 1 of the layout, so top and
        // left are both 40.
        const int top = 36 * (i / 16) + 4, left = 36 * (i % 16) + 4;
        const auto c = rgb(alphabet.inq(i));
        for (int l = 0; l < 3; ++l) {
            EXPECT_EQ(at(top, left, l), c[static_cast<std::size_t>(l)]) << i;
            // Offset 31 is the last pixel inside the swatch and offset 32 the first of the gap, so
            // together with the checks below this fixes the size at 32.
            EXPECT_EQ(at(top + 31, left + 31, l), c[static_cast<std::size_t>(l)]) << i;
        }
        // Gaps and margins stay black (the swatch at 4 is (25, 25, 25), so no colour is 0 there).
        EXPECT_EQ(at(top - 1, left, 0) + at(top - 1, left, 1) + at(top - 1, left, 2), 0) << i;
        EXPECT_EQ(at(top + 32, left + 32, 0) + at(top, left - 1, 1), 0) << i;
    }
    // The second swatch row holds ten swatches; beyond them black.
    EXPECT_EQ(at(40, 36 * 10 + 4, 0) + at(40, 36 * 10 + 4, 1) + at(40, 36 * 10 + 4, 2), 0);
    // An empty palette still gives a picture, only the margin of 4 wide.
    EXPECT_EQ(VPalette().inq_swatch_image().inq_no_cols(), 4);
}
