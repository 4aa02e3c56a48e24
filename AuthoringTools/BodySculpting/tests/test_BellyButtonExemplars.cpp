// The belly-button exemplars: their file, the exemplar transfer onto a patch
// and the radial expand and contract warps.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/ImageWarp/BellyButtonExemplars.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

VImage noise_image(int rows, int cols, unsigned seed)
{
    std::mt19937 random(seed);
    VImage image(rows, cols, 3);
    for (int i = 0; i < image.inq_no_elements(); ++i)
        image.set(i, static_cast<unsigned char>(random() % 256));
    return image;
}

class ExemplarFile : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    VString path(const char* name) const { return VString(folder.filePath(QString::fromLatin1(name))); }

    QByteArray bytes_of(const VString& name) const
    {
        QFile file(QString::fromStdString(name.to_std_string()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    VString file_with(const char* name, const QByteArray& bytes) const
    {
        const VString p = path(name);
        QFile file(QString::fromStdString(p.to_std_string()));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return p;
    }

    QTemporaryDir folder;
};

QByteArray int32_bytes(std::int32_t v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

} // namespace

TEST_F(ExemplarFile, RoundTripsInTheCountedImageForm)
{
    const std::vector<VImage> images = {noise_image(6, 5, 1), noise_image(9, 9, 2), noise_image(1, 3, 3)};
    BellyButtonExemplars stored;
    stored.set_exemplars(images);
    {
        VFile file(path("belly.bin"), VFile::binary_write);
        ASSERT_TRUE(stored.write(file));
    }

    // The layout written out by hand: the count, then per image its cols,
    // rows and layers, the planar bytes and the colour format.
    QByteArray expected = int32_bytes(3);
    for (const VImage& image : images) {
        expected += int32_bytes(image.inq_no_cols()) + int32_bytes(image.inq_no_rows()) + int32_bytes(3);
        expected += QByteArray(reinterpret_cast<const char*>(image.inq_data_ptr()), image.inq_no_elements());
        expected += int32_bytes(image.inq_colour_format());
    }
    EXPECT_EQ(bytes_of(path("belly.bin")), expected);

    const BellyButtonExemplars read = BellyButtonExemplars::read_exemplars(path("belly.bin"));
    ASSERT_EQ(read.inq_no_exemplars(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read.inq_exemplars()[static_cast<std::size_t>(i)], images[static_cast<std::size_t>(i)]) << i;
}

TEST_F(ExemplarFile, DamagedFilesKeepTheCountOrNothing)
{
    const VImage first = noise_image(6, 5, 4);
    BellyButtonExemplars stored;
    stored.set_exemplars({first, noise_image(20, 20, 5), noise_image(4, 4, 6)});
    {
        VFile file(path("whole.bin"), VFile::binary_write);
        ASSERT_TRUE(stored.write(file));
    }
    const QByteArray whole = bytes_of(path("whole.bin"));
    const int first_end = 4 + 12 + 6 * 5 * 3 + 4;

    struct Case
    {
        const char* what;
        QByteArray bytes;
        int entries;      // list length after the read
        int intact;       // leading entries read whole
    };
    const Case cases[] = {
        {"cut inside the second image", whole.left(first_end + 12 + 100), 3, 1},
        {"cut after the first image", whole.left(first_end), 3, 1},
        {"cut inside the count", whole.left(2), 0, 0},
        {"negative count", int32_bytes(-1) + whole.mid(4), 0, 0},
        {"count beyond the file", int32_bytes(0x7FFFFFFF) + whole.mid(4), 0, 0},
        {"image dims beyond the file", int32_bytes(1) + int32_bytes(100000) + int32_bytes(100000) + int32_bytes(3) + int32_bytes(0), 1, 0},
    };
    ReportCapture reports;  // the image reader names what it refuses
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VFile file(file_with("damaged.bin", c.bytes), VFile::binary_read);
        BellyButtonExemplars exemplars;
        exemplars.set_exemplars({noise_image(2, 2, 7)});  // emptied by the read
        EXPECT_FALSE(exemplars.read(file));
        ASSERT_EQ(exemplars.inq_no_exemplars(), c.entries);
        for (int i = 0; i < c.entries; ++i) {
            const VImage& image = exemplars.inq_exemplars()[static_cast<std::size_t>(i)];
            if (i < c.intact)
                EXPECT_EQ(image, first);
            else
                EXPECT_TRUE(image.is_empty()) << i;
        }
    }
}

TEST_F(ExemplarFile, UnusableFilesAreRefused)
{
    EXPECT_THROW(BellyButtonExemplars::read_exemplars(path("missing/none.bin")), VException);

    BellyButtonExemplars exemplars;
    ReportCapture reports;
    VFile closed;
    EXPECT_FALSE(exemplars.read(closed));
    EXPECT_EQ(reports.last(), "VFile::read - file is not open\n");
    VFile writing(path("w.bin"), VFile::binary_write);
    EXPECT_FALSE(exemplars.read(writing));
    EXPECT_EQ(reports.last(), "VFile::read - file is not in read mode\n");
    VFile reading(file_with("r.bin", int32_bytes(0)), VFile::binary_read);
    EXPECT_FALSE(exemplars.write(reading));
    EXPECT_EQ(reports.last(), "VFile::write - file is not in write mode\n");
}

// A patch in one colour within radius 17 of its centre (w / 2, h / 2) and
// noise outside it; the disc has radius w / 2, the inner disc 0.75 w / 2.
// The refill of the inner disc draws on its own edge only, so it gives the
// colour back and the result is known: outside the disc the patch, inside
// it patch + exemplar detail - 127, clamped. Pixels within 1.5 of a circle
// are not judged.
TEST(BellyButtonExemplarsApply, AddsScaledDetailOverTheDisc)
{
    // An 8 x 8 exemplar of detail around 127 in a pattern; and a flat one.
    VImage pattern(8, 8, 3);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            for (int l = 0; l < 3; ++l)
                pattern.set(r, c, l, static_cast<unsigned char>(107 + (5 * r + 3 * c + 7 * l) % 41));
    const VImage flat = VImage::colour_image(8, 8, 127, 127, 127);
    BellyButtonExemplars exemplars;
    exemplars.set_exemplars({flat, pattern});
    const unsigned char colour[3] = {250, 4, 128};

    struct Size
    {
        int w, h;
    };
    for (const Size size : {Size{40, 40}, Size{41, 37}}) {
        const int w = size.w, h = size.h;
        SCOPED_TRACE(w);
        const double cx = w / 2.0, cy = h / 2.0;
        const auto dist = [cx, cy](int row, int col) { return std::hypot(col + 0.5 - cx, row + 0.5 - cy); };
        VImage patch = noise_image(h, w, 11);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                if (dist(r, c) < 17.0)
                    for (int l = 0; l < 3; ++l)
                        patch.set(r, c, l, colour[l]);

        ReportCapture reports;
        for (int index : {-1, 2})
            EXPECT_EQ(exemplars.apply_exemplar(patch, index), patch) << index;
        EXPECT_EQ(exemplars.apply_exemplar(patch, 0), patch);

        const VImage result = exemplars.apply_exemplar(patch, 1);
        EXPECT_EQ(reports.count(), 0);
        ASSERT_EQ(result.inq_no_rows(), h);
        ASSERT_EQ(result.inq_no_cols(), w);
        int judged_inside = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                for (int l = 0; l < 3; ++l) {
                    const double d = dist(r, c);
                    if (d > cx + 1.5) {
                        EXPECT_EQ(result.inq(r, c, l), patch.inq(r, c, l)) << r << "," << c;
                    } else if (d < cx - 1.5 && std::abs(d - 0.75 * cx) > 1.5) {
                        // The exemplar pixel under this pixel's centre.
                        const int detail = pattern.inq((2 * r + 1) * 8 / (2 * h), (2 * c + 1) * 8 / (2 * w), l);
                        const int expected = std::clamp(patch.inq(r, c, l) + detail - 127, 0, 255);
                        EXPECT_EQ(result.inq(r, c, l), expected) << r << "," << c << "," << l;
                        ++judged_inside;
                    }
                }
        EXPECT_GT(judged_inside, 2000);
    }

    // A grey patch is refused with a report and comes back unchanged.
    const VImage grey(10, 10);
    ReportCapture reports;
    EXPECT_EQ(exemplars.apply_exemplar(grey, 1), grey);
    EXPECT_EQ(reports.count(), 1);
}

// A patch whose first two layers hold each pixel's own column and row: the
// warped patch then shows where each pixel's content came from.
TEST(BellyButtonExemplarsWarp, MovesPointsInsideTheDiscAlongTheirRadius)
{
    const int n = 180;
    VImage patch(n, n, 3);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            patch.set(r, c, 0, static_cast<unsigned char>(c));
            patch.set(r, c, 1, static_cast<unsigned char>(r));
        }
    struct Case
    {
        const char* what;
        VImage (*warp)(const VImage&);
        double direction;
    };
    const Case cases[] = {{"expand", &BellyButtonExemplars::warp_expand, 1.0},
                          {"contract", &BellyButtonExemplars::warp_contract, -1.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const VImage out = k.warp(patch);
        ASSERT_EQ(out.inq_no_rows(), n);
        ASSERT_EQ(out.inq_no_cols(), n);
        // Where the pixel (row, col) of the output took its content from.
        const auto source_of = [&out](int row, int col) {
            return std::pair<int, int>(out.inq(row, col, 1), out.inq(row, col, 0));
        };
        const auto expect_from = [&](int row, int col, double from_row, double from_col, double tolerance) {
            const auto [r, c] = source_of(row, col);
            EXPECT_NEAR(r, from_row, tolerance) << row << "," << col;
            EXPECT_NEAR(c, from_col, tolerance) << row << "," << col;
        };
        // The border and the corners (outside the circle) stay.
        for (int i = 0; i < n; i += 7) {
            expect_from(0, i, 0, i, 1.0);
            expect_from(n - 1, i, n - 1, i, 1.0);
            expect_from(i, 0, i, 0, 1.0);
            expect_from(i, n - 1, i, n - 1, 1.0);
        }
        expect_from(8, 8, 8, 8, 1.0);
        // The centre stays.
        expect_from(90, 90, 90, 90, 1.0);
        // The lattice point (60, 60), 42.43 from the centre, moves by
        // t d with t = 0.5 (1 - d / 90): about 7.9 pixels on each axis.
        const double d = std::hypot(30.0, 30.0);
        const double moved = 60.0 + k.direction * 0.5 * (1.0 - d / 90.0) * -30.0;
        const int at = static_cast<int>(std::floor(moved));
        expect_from(at, at, 60.0, 60.0, 1.5);
    }
}
