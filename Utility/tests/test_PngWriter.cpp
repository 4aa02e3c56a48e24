/*
 * Writes pixel maps through ZPngImageWriter into a temporary folder and decodes the files with
 * plain libpng, so the writer is checked without the project's own reader. Both ways of writing
 * are covered: libpng's own, and the threaded one chosen by setting parallel_deflate_level.
 * decode_png owns the file and the libpng structures while read_png fills a DecodedPng, which is
 * compared with the samples taken from the source map. The failure tests put an older file at the
 * target first and expect it unchanged and alone in the folder afterwards. The progress callback
 * doubles as a probe that counts calls, cancels, throws or looks at the half-written file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <QDir>
#include <QFileInfo>

#include <omp.h>

#include <png.h>

#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZPngImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "ImageWriteTestSupport.h"

using image_file_test::Bytes;
using image_file_test::TempFolder;
using namespace image_write_test;

namespace {

// A PNG file as libpng reads it without transforms.
struct DecodedPng
{
    // Stays false when the file can't be opened or libpng reports an error; the other fields may
    // then be unset or half filled, so tests check this first.
    bool ok = false;
    // Not a PNG colour type, unlike 0, which means grey: an undecoded picture can't pass for a
    // grey one.
    int colour_type = -1;
    int bit_depth = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> samples;  // top row first; 16-bit samples from their big-endian bytes
    bool has_icc = false;
    std::string icc_name;
    Bytes icc;
};

// Kept apart from decode_png so that an error in libpng, which jumps back to the setjmp here,
// still returns normally to the caller that frees everything. What must outlive the jump belongs
// to the caller.
bool read_png(FILE* file, png_structp png, png_infop info, DecodedPng& out)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    // No transforms, so colour type, depth and samples are those stored in the file. The loop
    // below takes one or two bytes per sample and therefore suits depths 8 and 16, not packed
    // ones.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.colour_type = png_get_color_type(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    const size_t n = size_t(out.width) * png_get_channels(png, info);
    // The rows belong to libpng and go with png_destroy_read_struct, so the samples are copied
    // out.
    png_bytepp rows = png_get_rows(png, info);
    for (uint32_t y = 0; y < out.height; ++y)
        for (size_t i = 0; i < n; ++i)
            out.samples.push_back(out.bit_depth == 16 ? uint16_t(rows[y][2 * i] << 8 | rows[y][2 * i + 1])
                                                      : rows[y][i]);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    // Returns 0 when the file has no profile. Name and bytes point into libpng's memory and are
    // copied as well.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0) {
        out.has_icc = true;
        out.icc_name = name;
        out.icc.assign(profile, profile + length);
    }
    return true;
}

DecodedPng decode_png(const std::string& path)
{
    DecodedPng out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A failure is kept in ok rather than returned early, so the structures and the file are
    // released either way.
    out.ok = read_png(file, png, info, out);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

}  // namespace

TEST(PngWriter, DecodesThroughLibpngToTheStoredPixels)
{
    struct Case
    {
        int type;
        bool keep_alpha;
        int colour_type;
        int bit_depth;
        int samples;
    };
    // keep_alpha decides between three and four samples for the BGRA types; the one-channel types
    // come out as grey. The depth follows the map's type.
    const Case cases[] = {
        {ZGeneralPixelMap::Alpha8, false, PNG_COLOR_TYPE_GRAY, 8, 1},
        {ZGeneralPixelMap::Alpha16, false, PNG_COLOR_TYPE_GRAY, 16, 1},
        {ZGeneralPixelMap::BGRA8, false, PNG_COLOR_TYPE_RGB, 8, 3},
        {ZGeneralPixelMap::BGRA8, true, PNG_COLOR_TYPE_RGB_ALPHA, 8, 4},
        {ZGeneralPixelMap::BGRA16, false, PNG_COLOR_TYPE_RGB, 16, 3},
        {ZGeneralPixelMap::BGRA16, true, PNG_COLOR_TYPE_RGB_ALPHA, 16, 4},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " keep alpha " << c.keep_alpha);
        const auto map = make_map(57, 31, c.type);
        // Copies whole strides, so a change to the padding between rows would be noticed as well
        // as one to the pixels.
        const std::vector<uint8_t> before(map->data, map->data + size_t(map->stride) * map->height);
        // parallel_deflate_level keeps its default here, which leaves the work to libpng's own
        // path.
        ZPngImageWriter writer;
        writer.keep_alpha = c.keep_alpha;
        const std::string path = folder.path("picture.png");
        write_pixel_map(writer, ZFilePath(path.c_str()), *map);

        const DecodedPng png = decode_png(path);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, 57u);
        EXPECT_EQ(png.height, 31u);
        EXPECT_EQ(png.colour_type, c.colour_type);
        EXPECT_EQ(png.bit_depth, c.bit_depth);
        EXPECT_TRUE(png.samples == file_samples(*map, c.samples));
        EXPECT_FALSE(png.has_icc);
        // The caller's pixels are not touched by the codec's transforms.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), map->data));
    }
}

TEST(PngWriter, EmbedsTheProfileOfColourPictures)
{
    struct Case
    {
        const char* description;
        int type;
        bool embedded;
        const char* name;
    };
    // The chunk's name is the profile's description. PNG does not allow an empty name, so a
    // profile without a description gets "ICC profile". The grey picture must carry no profile, as
    // an RGB one does not fit grey samples.
    const Case cases[] = {
        {"Torvane test sRGB", ZGeneralPixelMap::BGRA8, true, "Torvane test sRGB"},
        {"", ZGeneralPixelMap::BGRA16, true, "ICC profile"},
        {"Torvane test sRGB", ZGeneralPixelMap::Alpha8, false, ""},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const Bytes icc = large_icc_profile(c.description);
        auto meta = std::make_shared<ZImageMetaData>();
        meta->icc_profile = icc_of(icc);
        ZPngImageWriter writer;
        writer.set_meta_data(meta);
        const std::string path = folder.path("profile.png");
        write_pixel_map(writer, ZFilePath(path.c_str()), *make_map(12, 9, c.type));
        const DecodedPng png = decode_png(path);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.has_icc, c.embedded);
        if (c.embedded) {
            EXPECT_EQ(png.icc_name, c.name);
            // The embedded bytes must be identical to those given, not merely an equivalent
            // profile.
            EXPECT_EQ(png.icc, icc);
        }
    }
}

TEST(PngWriter, FailuresRaiseTheErrorAndLeaveNoFile)
{
    TempFolder folder;
    const std::string path = folder.path("keep.png");
    const Bytes original = {'o', 'l', 'd'};
    // An older file at the target, which the failed writes below must neither replace nor shorten.
    image_file_test::write_file(path, original);
    ZPngImageWriter writer;

    {
        // A map without width has nothing to encode, and the write must fail with the same code as
        // an error while writing.
        const ZImageRWError e = expect_write_error(writer, ZFilePath(path.c_str()), ZGeneralPixelMap(0, 5, 3));
        EXPECT_EQ(e.code, 20);
    }
    {
        // The samples take 300 × 300 × 3 × 2 = 540000 bytes before deflating, far above this
        // limit. The expected text is the system's own for that failure, so the cause has to
        // survive until the error is built.
        FileSizeLimit limit(30000);
        const ZImageRWError e =
            expect_write_error(writer, ZFilePath(path.c_str()), *make_map(300, 300, ZGeneralPixelMap::BGRA16));
        EXPECT_EQ(e.code, 20);
        EXPECT_STREQ(e.text.inq_text(), "File too large");
    }
    EXPECT_EQ(image_file_test::read_file(path), original);
    // The older file must be the sole entry: a partly written temporary file would show up here.
    EXPECT_EQ(folder_entries(folder.path("")), QStringList{"keep.png"});

    {
        const ZImageRWError e =
            expect_write_error(writer, folder.file("missing/x.png"), *make_map(4, 4, ZGeneralPixelMap::Alpha8));
        // Code 16 is for a file that can't be created, here because its folder does not exist;
        // failures after that point give 20.
        EXPECT_EQ(e.code, 16);
        EXPECT_STREQ(e.text.inq_text(), "No such file or directory");
    }
    expect_rows_refused(writer, folder, "three.png", 2);
    // On Linux each write to this device fails for lack of space. Other systems may not have it,
    // so the check is skipped there.
    if (QFileInfo::exists("/dev/full")) {
        const ZImageRWError e =
            expect_write_error(writer, ZFilePath("/dev/full"), *make_map(300, 300, ZGeneralPixelMap::BGRA16));
        EXPECT_EQ(e.code, 20);
        EXPECT_STREQ(e.text.inq_text(), "No space left on device");
    }
}

// The fast path (several threads, one filter) writes the same pixels, type and profile as
// libpng's own path, read back by libpng; a picture of several deflate blocks is cut and
// joined right whatever the thread count.
TEST(PngWriter, TheFastPathDecodesToTheSamePixels)
{
    struct Case
    {
        int width;
        int height;
        int type;
        bool keep_alpha;
        int colour_type;
        int samples;
        int level;
    };
    // With its filter byte a row of the last picture takes 1 + 1201 × 3 = 3604 bytes, or 3614812
    // for all 1003 rows. The small pictures fit in a single block and cover the types and levels
    // instead.
    const Case cases[] = {
        {57, 31, ZGeneralPixelMap::Alpha8, false, PNG_COLOR_TYPE_GRAY, 1, 1},
        {57, 31, ZGeneralPixelMap::Alpha16, false, PNG_COLOR_TYPE_GRAY, 1, 6},
        {57, 31, ZGeneralPixelMap::BGRA8, false, PNG_COLOR_TYPE_RGB, 3, 3},
        {57, 31, ZGeneralPixelMap::BGRA8, true, PNG_COLOR_TYPE_RGB_ALPHA, 4, 0},
        {57, 31, ZGeneralPixelMap::BGRA16, false, PNG_COLOR_TYPE_RGB, 3, 9},
        {57, 31, ZGeneralPixelMap::BGRA16, true, PNG_COLOR_TYPE_RGB_ALPHA, 4, 3},
        // About 3.5 deflate blocks of a megabyte; rows cross the blocks' edges.
        {1201, 1003, ZGeneralPixelMap::BGRA8, false, PNG_COLOR_TYPE_RGB, 3, 3},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " type " << c.type << " keep alpha "
                                        << c.keep_alpha << " level " << c.level);
        const auto map = make_map(c.width, c.height, c.type);
        const std::vector<uint8_t> before(map->data, map->data + size_t(map->stride) * map->height);
        ZPngImageWriter writer;
        writer.keep_alpha = c.keep_alpha;
        writer.parallel_deflate_level = c.level;
        // Called from the deflating threads, possibly at once.
        std::mutex guard;
        int told = 0;
        double last = 0.0;
        writer.progress = [&](double done) {
            std::lock_guard<std::mutex> lock(guard);
            ++told;
            // Threads may report out of order, so the largest value is kept; the latest one need
            // not be the final one.
            last = std::max(last, done);
            return true;
        };
        const std::string path = folder.path("fast.png");
        write_pixel_map(writer, ZFilePath(path.c_str()), *map);
        const DecodedPng png = decode_png(path);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, uint32_t(c.width));
        EXPECT_EQ(png.height, uint32_t(c.height));
        EXPECT_EQ(png.colour_type, c.colour_type);
        // Taken from the map rather than the table: one byte per channel gives 8, two give 16.
        EXPECT_EQ(png.bit_depth, map->inq_bytes_per_channel() * 8);
        EXPECT_TRUE(png.samples == file_samples(*map, c.samples));
        EXPECT_FALSE(png.has_icc);
        // A picture of a single block may report just once, so no higher count can be asked for.
        EXPECT_GE(told, 1);
        // The end must be reported as exactly 1.0, as callers may wait for that value.
        EXPECT_DOUBLE_EQ(last, 1.0);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), map->data));
    }
}

TEST(PngWriter, TheFastPathEmbedsTheProfileAsLibpngNamesIt)
{
    TempFolder folder;
    // The last description has leading, trailing and doubled spaces, which PNG does not allow in a
    // chunk's name and libpng tidies away.
    for (const char* description : {"Torvane test sRGB", "", "  two  spaces  "}) {
        SCOPED_TRACE(description);
        const Bytes icc = large_icc_profile(description);
        auto meta = std::make_shared<ZImageMetaData>();
        meta->icc_profile = icc_of(icc);
        const auto map = make_map(12, 9, ZGeneralPixelMap::BGRA8);
        ZPngImageWriter plain;
        plain.set_meta_data(meta);
        write_pixel_map(plain, ZFilePath(folder.path("plain.png").c_str()), *map);
        ZPngImageWriter fast;
        fast.set_meta_data(meta);
        // The sole difference between the two writers, so any difference between the files comes
        // from the path taken.
        fast.parallel_deflate_level = 3;
        write_pixel_map(fast, ZFilePath(folder.path("fast.png").c_str()), *map);
        const DecodedPng a = decode_png(folder.path("plain.png"));
        const DecodedPng b = decode_png(folder.path("fast.png"));
        ASSERT_TRUE(a.ok && b.ok);
        ASSERT_TRUE(b.has_icc);
        // Compared with what libpng's path wrote instead of a fixed text, so the fast path has to
        // follow the same naming rules.
        EXPECT_EQ(b.icc_name, a.icc_name);
        EXPECT_EQ(b.icc, icc);
        EXPECT_TRUE(a.samples == b.samples);
    }
}

// Progress that answers false stops the write: the error says it was cancelled, and the
// older file stays as it was; the fast path's other failures are those of libpng's path.
TEST(PngWriter, TheFastPathStopsWhenToldAndFailsLikeTheOther)
{
    TempFolder folder;
    const std::string path = folder.path("keep.png");
    const Bytes original = {'o', 'l', 'd'};
    image_file_test::write_file(path, original);
    ZPngImageWriter writer;
    writer.parallel_deflate_level = 1;
    // Atomic because deflating threads may call the callback at the same time.
    std::atomic<int> calls{0};
    // The first call counts to 1 and lets the write go on; the second answers false. The picture
    // below has about 4.5 million sample bytes, enough blocks for a second call to come.
    writer.progress = [&calls](double) { return ++calls < 2; };
    {
        const ZImageRWError e =
            expect_write_error(writer, ZFilePath(path.c_str()), *make_map(1500, 1000, ZGeneralPixelMap::BGRA8));
        EXPECT_EQ(e.code, 20);
        EXPECT_STREQ(e.text.inq_text(), "cancelled");
    }
    // The counter is already past 1, so this callback would cancel the next writes too and hide
    // the errors they are meant to raise.
    writer.progress = nullptr;
    {
        const ZImageRWError e = expect_write_error(writer, ZFilePath(path.c_str()), ZGeneralPixelMap(0, 5, 3));
        EXPECT_EQ(e.code, 20);
    }
    {
        FileSizeLimit limit(30000);
        const ZImageRWError e =
            expect_write_error(writer, ZFilePath(path.c_str()), *make_map(300, 300, ZGeneralPixelMap::BGRA16));
        EXPECT_EQ(e.code, 20);
        EXPECT_STREQ(e.text.inq_text(), "File too large");
    }
    // Checked once after the cancelled write and the two failed ones: none of them may touch the
    // older file or leave another behind.
    EXPECT_EQ(image_file_test::read_file(path), original);
    EXPECT_EQ(folder_entries(folder.path("")), QStringList{"keep.png"});
    if (QFileInfo::exists("/dev/full")) {
        const ZImageRWError e =
            expect_write_error(writer, ZFilePath("/dev/full"), *make_map(300, 300, ZGeneralPixelMap::BGRA16));
        EXPECT_EQ(e.code, 20);
        EXPECT_STREQ(e.text.inq_text(), "No space left on device");
    }
}

namespace {

// Sets the OpenMP thread count for a scope.
struct OmpThreads
{
    // The initialiser runs before the body, so the old count is read before it is replaced. The
    // setting belongs to the calling thread, so the object must be made on the thread that calls
    // the writer.
    explicit OmpThreads(int n) : before(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~OmpThreads() { omp_set_num_threads(before); }
    int before;
};

// The largest file in the folder now, in bytes.
qint64 largest_file(const std::string& folder)
{
    // Stays 0 while the folder has no files, as before the writer has created one.
    qint64 largest = 0;
    // Hidden files are included, so a file under a temporary dot name is measured too.
    for (const QFileInfo& entry : QDir(QString::fromStdString(folder)).entryInfoList(QDir::Files | QDir::Hidden))
        largest = std::max(largest, entry.size());
    return largest;
}

} // namespace

// The fast path writes the file as it deflates, a band of rows at a time: the file already
// holds megabytes while the last rows are deflated, and it decodes to the picture's pixels.
TEST(PngWriter, TheFastPathWritesTheFileAsItDeflates)
{
    TempFolder folder;
    // Noise deflates to about its own size: about nine blocks of a megabyte, bands of four
    // on two threads.
    const auto map = make_map(3000, 1000, ZGeneralPixelMap::BGRA8);
    // A fixed start value makes the same noise on each run.
    uint32_t noise = 7;
    for (int y = 0; y < map->height; ++y)
        for (int i = 0; i < 4 * map->width; ++i) {
            noise = noise * 1664525u + 1013904223u;
            // Takes the top eight bits, because the low bits of such a generator repeat after a
            // short cycle and would deflate well.
            map->row(y)[i] = uint8_t(noise >> 24);
        }
    // Must stay alive until the write is done, as the size of a band depends on the thread count.
    const OmpThreads threads(2);
    ZPngImageWriter writer;
    writer.parallel_deflate_level = 1;
    std::mutex guard;
    qint64 written_before_the_end = 0;
    writer.progress = [&](double done) {
        std::lock_guard<std::mutex> lock(guard);
        // The last call is left out: by then the file may be complete even if it had all been
        // written at the end.
        if (done < 1.0)
            written_before_the_end = std::max(written_before_the_end, largest_file(folder.path("")));
        return true;
    };
    const std::string path = folder.path("streamed.png");
    write_pixel_map(writer, ZFilePath(path.c_str()), *map);
    // With about nine megabytes in bands of four blocks, the first band must be on disk while
    // later ones are deflated. A writer that kept everything in memory until the end would leave
    // this near 0.
    EXPECT_GT(written_before_the_end, 1000000);
    const DecodedPng png = decode_png(path);
    ASSERT_TRUE(png.ok);
    // Three samples, since keep_alpha is not set and the noise in the fourth channel is dropped.
    EXPECT_TRUE(png.samples == file_samples(*map, 3));
    EXPECT_EQ(folder_entries(folder.path("")), QStringList{"streamed.png"});
}

// Memory running out on a deflating thread (std::bad_alloc, injected where the threads
// report their progress) fails the write like any other failure, on several threads or
// one, instead of ending the program: code 20, "not enough memory", the older file as it
// was and nothing else left behind.
TEST(PngWriter, MemoryRunningOutWhileDeflatingFailsTheWrite)
{
    TempFolder folder;
    const std::string path = folder.path("keep.png");
    const Bytes original = {'o', 'l', 'd'};
    image_file_test::write_file(path, original);
    const auto map = make_map(1500, 1000, ZGeneralPixelMap::BGRA8);
    // One thread is tried as well as four, as the error then comes up on the calling thread
    // itself.
    for (const int threads : {4, 1}) {
        SCOPED_TRACE(threads);
        const OmpThreads set(threads);
        ZPngImageWriter writer;
        writer.parallel_deflate_level = 1;
        // A new counter for each round, so that the second round throws on its second call too.
        std::atomic<int> calls{0};
        writer.progress = [&calls](double) {
            // Equal to 2, not at least 2, so a single thread throws while the others carry on. An
            // exception that leaves an OpenMP region ends the program, so it has to be caught on
            // the thread that raised it and passed on from there.
            if (++calls == 2)
                throw std::bad_alloc();
            return true;
        };
        const ZImageRWError e = expect_write_error(writer, ZFilePath(path.c_str()), *map);
        EXPECT_EQ(e.code, 20);
        EXPECT_STREQ(e.text.inq_text(), "not enough memory");
        // Checked within the loop, which also makes sure that the next round starts with the older
        // file in place.
        EXPECT_EQ(image_file_test::read_file(path), original);
        EXPECT_EQ(folder_entries(folder.path("")), QStringList{"keep.png"});
    }
}
