// The photograph of a face-editor document: quarter turns, reduced TIFF working copies
// of test JPEGs read back through OpenCV's libtiff reader, RAW files through a stub
// helper, temporary files gone with the image, and the working images' orientation
// against cv::rotate.

#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/FaceEditor/PhotoWorkingImages.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/ImageFiles/ZJpgImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/tests/RawFileTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <memory>
#include <string>

namespace {

using UtilityTestSupport::ApplicationFolder;

// Only builds the path; no file is created, which the missing-file test relies on.
ZFilePath path_in(const QTemporaryDir& dir, const char* name)
{
    return ZFilePath(dir.path() + QLatin1Char('/') + QLatin1String(name));
}

// A grey-level ramp photograph of w x h as an 8-bit BGRA map.
std::unique_ptr<ZGeneralPixelMap> ramp(int w, int h)
{
    auto map = std::make_unique<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = map->row(y);
        for (int x = 0; x < w; ++x) {
            // Blue grows along the row, green with the row number and red along the diagonal,
            // wrapping after 255, so a turned or mirrored picture cannot pass for the right one.
            // The max keeps a map one pixel wide or high from dividing by zero. At width 64, x =
            // 31 gives 31 * 255 / 63 = 125.
            row[4 * x] = uint8_t(x * 255 / std::max(1, w - 1));
            row[4 * x + 1] = uint8_t(y * 255 / std::max(1, h - 1));
            row[4 * x + 2] = uint8_t((x + y) & 0xFF);
            row[4 * x + 3] = 255;
        }
    }
    return map;
}

// A JPEG of the map; with an orientation, an EXIF segment carrying it follows the start
// marker (the program's writer leaves orientation tags out of what it writes).
void write_jpeg(const ZFilePath& path, const ZGeneralPixelMap& map, int orientation = 0)
{
    // The asserts below make this function return early, but the calling test goes on, so a
    // failure here can be followed by others in the caller.
    ZJpgImageWriter writer(90);
    write_pixel_map(writer, path, map);
    if (orientation == 0)
        return;
    ZExifData exif;
    exif.set_orientation(orientation);
    ZByteBuffer block;
    {
        // The inner scope ends the stream before the block's size and bytes are used.
        ZWMemory out(&block);
        ASSERT_TRUE(exif.write(out));
    }
    QFile file(path.inq_full_path().to_qstring());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Bytes cannot be inserted into the middle of a file in place, so the whole file is read,
    // changed in memory and written again.
    QByteArray bytes = file.readAll();
    file.close();
    QByteArray segment("\xFF\xE1", 2);
    // The segment length counts its own two bytes and the six of the Exif header but not the
    // marker: a block of 26 bytes gives 34. It is stored high byte first and must fit in 16 bits.
    const int n = block.size + 6 + 2;
    // The explicit count of 6 keeps the two zero bytes, which would be lost if the literal were
    // read as a C string.
    segment.append(char(n >> 8)).append(char(n & 0xFF)).append("Exif\0\0", 6);
    segment.append(reinterpret_cast<const char*>(block.data), block.size);
    // Offset 2 is just behind the two-byte start marker, ahead of every segment the writer
    // produced.
    bytes.insert(2, segment);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

cv::Size tiff_size(const ZFilePath& path)
{
    // IMREAD_UNCHANGED ignores an orientation tag, so the size is that of the stored pixels. An
    // unreadable file gives an empty matrix and the size 0 x 0, which fails the comparison in the
    // caller.
    const cv::Mat m = cv::imread(path.inq_full_path().to_qstring().toStdString(), cv::IMREAD_UNCHANGED);
    return m.size();
}

// The map as a picture, top row first (maps store their rows bottom-up).
cv::Mat as_mat(const ZGeneralPixelMap& map)
{
    // This matrix only borrows the map's memory, with its stride as the row step; the const_cast
    // is there because the constructor takes a non-const pointer. The flip writes to a matrix of
    // its own, so the result stays valid after the map is gone.
    const cv::Mat stored(map.height, map.width, CV_8UC4, const_cast<uint8_t*>(map.row(0)), size_t(map.stride));
    cv::Mat picture;
    cv::flip(stored, picture, 0);
    return picture;
}

bool gone(const ZFilePath& path)
{
    return !QFileInfo::exists(path.inq_full_path().to_qstring());
}

} // namespace

TEST(PhotoImage, QuarterTurnsKeepTheSignOfTheirRemainder)
{
    // The sum is reduced by 4 and keeps its sign: 3 + 2 = 5 gives 1, -3 - 2 = -5 gives -1, and -6
    // gives -2. The start is itself applied as a turn, so it stays within -3 to 3 to arrive
    // unchanged.
    const struct {
        int start;
        int turn;
        int rotation;
    } cases[] = {{0, -1, -1}, {3, 2, 1}, {-3, -2, -1}, {0, 4, 0}, {1, -1, 0}, {-1, 2, 1}, {2, 0, 2}, {0, -6, -2}};
    for (const auto& c : cases) {
        // The braces matter: with round brackets this line would declare a function instead of a
        // photo.
        PhotoImage photo{ZFilePath()};
        photo.rotate_quarter_turns(c.start);
        EXPECT_FALSE(photo.rotate_quarter_turns(c.turn));
        EXPECT_EQ(c.rotation, photo.inq_rotation()) << c.start << " + " << c.turn;
    }
}

TEST(PhotoImage, DepthModeIsTwoOrOne)
{
    PhotoImage photo{ZFilePath()};
    EXPECT_EQ(0, photo.inq_depth_mode());
    // 0 is seen only before the first call; setting 0 stores 1, as does every listed value except
    // 2. The first pair is spelled out so that the type of the list can be deduced.
    for (const auto& [given, stored] : {std::pair{2, 2}, {1, 1}, {0, 1}, {3, 1}, {-2, 1}}) {
        photo.set_depth_mode(given);
        EXPECT_EQ(stored, photo.inq_depth_mode()) << given;
    }
}

TEST(PhotoImage, MissingFile)
{
    ZFilePath out;
    // A photo made from pixels has no file, so none can be missing. The argument is filled in when
    // the answer is true, as the next photo shows.
    EXPECT_FALSE(PhotoImage(std::make_shared<ZGeneralPixelMap>(2, 2, ZGeneralPixelMap::BGRA8)).inq_missing_file(out));
    QTemporaryDir dir;
    const ZFilePath missing = path_in(dir, "none.jpg");
    EXPECT_TRUE(PhotoImage(missing).inq_missing_file(out));
    EXPECT_TRUE(out == missing);
    write_jpeg(path_in(dir, "here.jpg"), *ramp(4, 4));
    EXPECT_FALSE(PhotoImage(path_in(dir, "here.jpg")).inq_missing_file(out));
}

TEST(PhotoImage, RasterExtensions)
{
    // The extension may come with or without its dot and in either case.
    for (const char* e : {".jpg", ".JPEG", "jpe", ".Tif", ".tiff", ".png"})
        EXPECT_TRUE(PhotoImage::is_raster_extension(ZUString(e))) << e;
    for (const char* e : {".nef", ".gif", "", ".", ".jfif", ".bmp"})
        EXPECT_FALSE(PhotoImage::is_raster_extension(ZUString(e))) << e;
}

TEST(PhotoImage, WorkingCopiesOfTheLimitExamples)
{
    QTemporaryDir dir;
    const struct {
        const char* what;
        int w, h;
        // A limit of 0 does not apply. The limit for portrait pictures binds the longer side: 3000
        // x 4000 with 1000 becomes 750 x 1000, and the landscape value plays no part. The pixel
        // limit scales both sides alike: 25 million down to 1 million is a fifth per side, 5000 to
        // 1000.
        int landscape, portrait, side, pixels;
        // A width of 0 means that no working copy is expected.
        cv::Size copy;
    } cases[] = {
        {"side limit", 4000, 3000, 0, 0, 2000, 0, {2000, 1500}},
        {"orientation limits", 3000, 4000, 2000, 1000, 0, 0, {750, 1000}},
        {"pixel limit", 5000, 5000, 0, 0, 0, 1000000, {1000, 1000}},
        {"within every limit", 300, 200, 400, 400, 500, 100000, {0, 0}},
        {"no limits", 3000, 2000, 0, 0, 0, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        // The case's description doubles as the file name, so it must hold only characters that a
        // file name allows.
        const ZFilePath file = path_in(dir, (std::string(c.what) + ".jpg").c_str());
        write_jpeg(file, *ramp(c.w, c.h));
        ZFilePath copy;
        {
            // The photo lives in this inner scope so that its destructor has run by the time the
            // copy is checked to be gone. The path is taken out beforehand for that check.
            PhotoImage photo(file);
            photo.set_orientation_limits(c.landscape, c.portrait);
            photo.set_side_limit(c.side);
            photo.set_pixel_limit(c.pixels);
            photo.make_working_copy();
            EXPECT_EQ(c.copy.width > 0, photo.has_working_copy()) << c.what;
            // Without a copy the path stays empty, so the case ends here and skips the check for a
            // deleted file.
            if (!photo.has_working_copy())
                continue;
            copy = photo.inq_working_copy();
            EXPECT_TRUE(copy.inq_full_path().to_qstring().endsWith(".tiff")) << c.what;
            EXPECT_TRUE(QFileInfo(copy.inq_full_path().to_qstring()).fileName().startsWith("QZ-")) << c.what;
            EXPECT_EQ(c.copy, tiff_size(copy)) << c.what;
            EXPECT_TRUE(photo.inq_readable_file() == copy);
            // The source stays the current file.
            EXPECT_TRUE(photo.inq_current_file() == file);
        }
        EXPECT_TRUE(gone(copy)) << c.what;
    }
}

TEST(PhotoImage, ReducedCopyStandsUprightWithoutATurningTag)
{
    QTemporaryDir dir;
    const ZFilePath file = path_in(dir, "turned.jpg");
    write_jpeg(file, *ramp(400, 200), 6);
    PhotoImage photo(file);
    photo.set_side_limit(100);
    photo.make_working_copy();
    ASSERT_TRUE(photo.has_working_copy());
    // Turned by the file's code 6: 200 wide, 400 high, reduced to 50 x 100.
    EXPECT_EQ(cv::Size(50, 100), tiff_size(photo.inq_working_copy()));
    // A copy with no EXIF data, or with no directories in it, has no tag that could turn it. If
    // there is one it has to be 1, since the pixels are already turned and a reader obeying code 6
    // would turn them again.
    std::shared_ptr<ZExifData> exif = ZExifData::load(photo.inq_working_copy());
    if (exif && exif->has_directories()) {
        EXPECT_EQ(1, exif->inq_orientation());
    }
}

TEST(PhotoImage, RestoredBytesAndRawFilesThroughAStubHelper)
{
    QTemporaryDir app;
    // Declared after the temporary folder, so it is destroyed first, while the folder still
    // exists.
    ApplicationFolder use(app.path());
    // A stand-in for the RAW helper: copies a prepared TIFF to the output path it is given
    // (base64 of the path in its third argument).
    const ZFilePath prepared = path_in(app, "converted.tiff");
    // cv::Mat takes rows before columns, so this picture is 40 wide and 30 high, the size expected
    // of the working copy below.
    cv::imwrite(prepared.inq_full_path().to_qstring().toStdString(), cv::Mat(30, 40, CV_8UC3, cv::Scalar(10, 20, 30)));
    QDir(app.path()).mkpath("rexamo");
    QFile script(app.path() + "/rexamo/rexamo");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The stub exits with 9 unless its first argument is -c, which also checks how the program
    // calls it. Line breaks are stripped from the third argument before decoding, and the quotes
    // around the output path keep one with spaces whole.
    script.write(("#!/bin/sh\n[ \"$1\" = -c ] || exit 9\nout=$(printf '%s' \"$3\" | tr -d '\\r\\n' | base64 -d)\n"
                  "cp '" + prepared.inq_full_path().to_qstring() + "' \"$out\"\n")
                     .toUtf8());
    script.close();
    // Without the execute permission the script could not be started as a program.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The array holds ten bytes with its closing zero, and 9 is passed to leave that out. The stub
    // never looks at the content, so any bytes will do.
    const char bytes[] = "raw bytes";
    ZFilePath restored;
    ZFilePath working;
    {
        PhotoImage photo{ZFilePath()};
        // A RAW extension makes the restored photo produce its working copy during this call; the
        // .JPG case further down gets none.
        photo.load_encoded(ZByteBuffer(bytes, 9), ZUString(".NEF"));
        ASSERT_TRUE(photo.is_restored());
        ASSERT_TRUE(photo.has_working_copy());
        restored = photo.inq_current_file();
        working = photo.inq_working_copy();
        EXPECT_TRUE(restored.inq_full_path().to_qstring().endsWith(".NEF"));
        EXPECT_EQ(cv::Size(40, 30), tiff_size(working));
        ZByteBuffer back;
        ZUString extension;
        photo.read_encoded(back, extension);
        EXPECT_EQ(ZByteBuffer(bytes, 9), back);
        EXPECT_EQ(".NEF", extension.to_qstring());

        // With a side limit the RAW file is measured and reduced from its conversion.
        photo.set_side_limit(20);
        // A second call replaces the copy: 40 x 30 is reduced to 20 x 15 and the earlier file is
        // deleted at once, not when the photo ends. The path is then read again so that the check
        // after the scope looks at the new file.
        photo.make_working_copy();
        ASSERT_TRUE(photo.has_working_copy());
        EXPECT_EQ(cv::Size(20, 15), tiff_size(photo.inq_working_copy()));
        EXPECT_TRUE(gone(working));
        working = photo.inq_working_copy();
    }
    EXPECT_TRUE(gone(restored));
    EXPECT_TRUE(gone(working));

    {
        PhotoImage photo{ZFilePath()};
        // These bytes are not a JPEG, yet loading succeeds: the test asks only that the file is
        // written, and that it goes with the photo.
        photo.load_encoded(ZByteBuffer(bytes, 9), ZUString(".JPG"));
        EXPECT_TRUE(photo.is_restored());
        EXPECT_FALSE(photo.has_working_copy());
        restored = photo.inq_current_file();
        EXPECT_TRUE(QFileInfo::exists(restored.inq_full_path().to_qstring()));
    }
    EXPECT_TRUE(gone(restored));
}

// A photograph handed over as a pixel map has no file: its encoded form is a TIFF file of
// its pixels, which a restored image reads back with the same colours at either depth.
TEST(PhotoImage, PixelMapIsEncodedAsATiffFile)
{
    for (const int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        SCOPED_TRACE(type);
        auto map = std::make_shared<ZGeneralPixelMap>(*ramp(23, 17), type);
        // Adding 7 to every third value gives 16-bit numbers that are not just widened 8-bit ones,
        // so a file that kept only 8 bits per channel would be noticed.
        if (type == ZGeneralPixelMap::BGRA16)
            for (int y = 0; y < map->height; ++y)
                for (int i = 0; i < 4 * map->width; ++i)
                    reinterpret_cast<uint16_t*>(map->row(y))[i] += uint16_t(i % 3 == 0 ? 7 : 0);
        const PhotoImage photo(map);
        ZByteBuffer bytes;
        ZUString extension;
        photo.read_encoded(bytes, extension);
        EXPECT_EQ(".tiff", extension.to_qstring());

        PhotoImage restored{ZFilePath()};
        restored.load_encoded(bytes, extension);
        ZImageReader reader(restored.inq_current_file());
        const std::unique_ptr<ZGeneralPixelMap> back = reader.read_pixel_map(map->width, map->height);
        // These checks stop the test before the loops below, which index both maps by the size and
        // depth of the original.
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->width, map->width);
        ASSERT_EQ(back->height, map->height);
        ASSERT_EQ(back->type, type);
        const int channel_bytes = map->inq_bytes_per_channel();
        // Pixels are counted instead of checked one by one, so a wrong image gives one failure and
        // not up to 23 * 17 = 391. Only the first three channels are compared, which leaves alpha
        // out.
        int differing = 0;
        for (int y = 0; y < map->height; ++y)
            for (int x = 0; x < map->width; ++x)
                differing += std::memcmp(back->row(y) + 4 * channel_bytes * x, map->row(y) + 4 * channel_bytes * x,
                                         size_t(3 * channel_bytes)) != 0;
        EXPECT_EQ(differing, 0);
    }
}

TEST(PhotoImage, RawFileOfThePathGetsAReadableCopy)
{
    QTemporaryDir app;
    ApplicationFolder use(app.path());
    QDir(app.path()).mkpath("rexamo");
    QFile script(app.path() + "/rexamo/rexamo");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // A helper that fails: the photo keeps what it marked, and the file goes with it.
    script.write("#!/bin/sh\nexit 11\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const ZFilePath raw = path_in(app, "photo.cr2");
    // The unnamed QFile closes again at the end of the statement and leaves an empty file behind,
    // enough for a helper that fails anyway.
    QFile(raw.inq_full_path().to_qstring()).open(QIODevice::WriteOnly);
    ZFilePath working;
    {
        PhotoImage photo(raw);
        // The copy is recorded before the helper has succeeded, so the photo still has one after
        // the exception and its destructor cleans up that path.
        EXPECT_ANY_THROW(photo.ensure_readable_copy());
        EXPECT_TRUE(photo.has_working_copy());
        working = photo.inq_working_copy();
        // A raster file needs none.
        PhotoImage jpeg(path_in(app, "a.jpg"));
        jpeg.ensure_readable_copy();
        EXPECT_FALSE(jpeg.has_working_copy());
    }
    EXPECT_TRUE(gone(working));
}

TEST(PhotoWorkingImages, ExifSixAndOneTurnAgainstCvRotate)
{
    QTemporaryDir dir;
    const ZFilePath file = path_in(dir, "six.jpg");
    write_jpeg(file, *ramp(64, 40), 6);
    // The file's pixels as stored, decoded by the same reader.
    std::unique_ptr<ZGeneralPixelMap> stored = ZImageReader(file).read_pixel_map(0, 0);
    ASSERT_TRUE(stored);
    // The comparison covers all four channels, so alpha has to match that of the loaded images.
    stored->fill_alpha_max();
    const cv::Mat plain = as_mat(*stored).clone();

    // Code 6 stands for one clockwise quarter turn, and the photo's own turns are added to it: 2
    // makes three clockwise turns, the same as one counterclockwise, and -3 leaves -2, a half
    // turn.
    const struct {
        int turns;
        int code; // cv::rotate code, or -1 for none
    } cases[] = {
        {0, cv::ROTATE_90_CLOCKWISE},
        {1, cv::ROTATE_180},
        {-1, -1},             // code 6 turned back once: as stored
        {-2, cv::ROTATE_90_COUNTERCLOCKWISE},
        {2, cv::ROTATE_90_COUNTERCLOCKWISE},
        {-3, cv::ROTATE_180},
    };
    for (const auto& c : cases) {
        PhotoImage photo(file);
        photo.rotate_quarter_turns(c.turns);
        PhotoWorkingImages images;
        images.set_photo(&photo);
        images.load(PhotoWorkingImages::DEPTH_8BIT);
        ASSERT_TRUE(images.is_loaded()) << c.turns;
        cv::Mat expected = plain.clone();
        // cv::ROTATE_90_CLOCKWISE is 0, so only a negative code can mean no rotation.
        if (c.code >= 0)
            cv::rotate(plain, expected, c.code);
        const cv::Mat got = as_mat(*images.inq_image());
        // The size is asserted first because cv::norm throws when the two differ. A NORM_INF of 0
        // means that the largest difference in any channel is 0, possible with a lossy JPEG
        // because both sides decode the same file.
        ASSERT_EQ(expected.size(), got.size()) << c.turns;
        EXPECT_EQ(0, cv::norm(expected, got, cv::NORM_INF)) << c.turns;
    }
}

TEST(PhotoWorkingImages, ComposeAndRotateCountModuloFour)
{
    // The expected side folds negative turns into 0 to 3 first: -7 % 4 is -3, and adding 4 gives
    // 1.
    for (int code = 0; code <= 8; ++code)
        for (int turns = -7; turns <= 7; ++turns)
            EXPECT_EQ(PhotoWorkingImages::compose_orientation(code, ((turns % 4) + 4) % 4),
                      PhotoWorkingImages::compose_orientation(code, turns))
                << code << " " << turns;
    // One more clockwise turn makes code 6 a half turn, which is code 3; one turn back leaves the
    // upright code 1.
    EXPECT_EQ(3, PhotoWorkingImages::compose_orientation(6, 1));
    EXPECT_EQ(1, PhotoWorkingImages::compose_orientation(6, -1));

    PhotoWorkingImages images;
    images.set_image(std::shared_ptr<ZGeneralPixelMap>(ramp(6, 4)));
    // The picture is kept from before the rotation so that turning back can be compared exactly;
    // quarter turns move pixels without resampling them.
    const cv::Mat before = as_mat(*images.inq_image()).clone();
    images.rotate(-1);
    cv::Mat expected;
    cv::rotate(before, expected, cv::ROTATE_90_COUNTERCLOCKWISE);
    const cv::Mat after = as_mat(*images.inq_image());
    ASSERT_EQ(expected.size(), after.size());
    EXPECT_EQ(0, cv::norm(expected, after, cv::NORM_INF));
    images.rotate(1);
    EXPECT_EQ(0, cv::norm(before, as_mat(*images.inq_image()), cv::NORM_INF));
}

TEST(PhotoWorkingImages, WorkingCopyIsDecodedUprightPlusTheOwnTurns)
{
    QTemporaryDir dir;
    const ZFilePath file = path_in(dir, "six.jpg");
    write_jpeg(file, *ramp(64, 40), 6);
    // 64 x 40 with code 6 stands upright at 40 x 64 and is reduced to 20 x 32. One turn swaps the
    // sides to 32 x 20, while a half turn keeps them.
    for (const auto& [turns, size] : {std::pair{0, cv::Size(20, 32)}, {1, cv::Size(32, 20)}, {-2, cv::Size(20, 32)}}) {
        PhotoImage photo(file);
        photo.set_side_limit(32);
        photo.rotate_quarter_turns(turns);
        PhotoWorkingImages images;
        images.set_photo(&photo);
        // Nothing here asks for a working copy, so loading makes it because of the side limit.
        images.load(PhotoWorkingImages::DEPTH_8BIT);
        ASSERT_TRUE(images.is_loaded());
        EXPECT_TRUE(photo.has_working_copy());
        EXPECT_EQ(size, cv::Size(images.inq_width(), images.inq_height())) << turns;
    }
}

TEST(PhotoWorkingImages, SoftwareTextGoesIntoTheExifData)
{
    QTemporaryDir dir;
    const ZFilePath file = path_in(dir, "six.jpg");
    write_jpeg(file, *ramp(16, 8), 6);
    // The text is a setting outside the photo and the images, so it has to be in place before the
    // load that puts it into the EXIF data.
    set_exif_software_text(ZString("Torvane test"));
    PhotoImage photo(file);
    PhotoWorkingImages images;
    images.set_photo(&photo);
    images.load(PhotoWorkingImages::DEPTH_8BIT);
    // Reset ahead of the asserts, since one that fails leaves the test at once and the text would
    // carry over into later tests.
    set_exif_software_text(ZString(""));
    ASSERT_TRUE(images.inq_metadata());
    ASSERT_TRUE(images.inq_metadata()->exif);
    const ZExifData& exif = *images.inq_metadata()->exif;
    ASSERT_TRUE(exif.ifd0);
    const ZExifEntry* entry = exif.ifd0->find(ZExifData::TAG_SOFTWARE);
    ASSERT_NE(nullptr, entry);
    // The string is read up to the first zero byte of the entry, and only the 12 characters of the
    // test text are compared, so whatever may follow them does not matter.
    EXPECT_EQ("Torvane test", std::string(reinterpret_cast<const char*>(entry->data.data)).substr(0, 12));
}
