#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Session/TorvaneImageExporter.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/tests/ImageWriteTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include <omp.h>
#include <unistd.h>

using namespace picture_oracle;

namespace {

// A project of a lossless photograph and its image manipulator, without a session: without
// people the edited picture is the photograph itself.
class ImageExporterTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    void open_picture(const QImage& picture, const char* name = "photo.png")
    {
        ASSERT_TRUE(picture.save(path(name), "PNG"));
        project = std::make_unique<BodySculpting::BodyModelProject>(OrvixVisionLib::VString(path(name)));
        ASSERT_EQ(project->inq_status(), 0);
        manipulator = std::make_unique<BodySculpting::ImageManipulator>(project.get());
    }
    bool export_to(const QString& file, double quality, bool lzw)
    {
        exporter = TorvaneImageExporter(quality, lzw);
        return exporter.export_image(file, project->inq_image(), manipulator.get());
    }

    TestApplicationMember app;
    ReportCapture quiet;
    QTemporaryDir dir;
    std::unique_ptr<BodySculpting::BodyModelProject> project;
    std::unique_ptr<BodySculpting::ImageManipulator> manipulator;
    TorvaneImageExporter exporter;
};

} // namespace

// Exports read back by the format's own library at the photograph's full size, upright,
// with the pixels of the edited picture: exact for TIFF and PNG, close for JPEG (at quality
// 95 a mean error of at most 1.5; up to 100 at single samples, where the 2 x 2 subsampled
// colour of the saturated corner block meets the gradient). The TIFF compression tag
// follows the LZW flag; the extension decides in any case; a file URL and a local path
// name the same file.
TEST_F(ImageExporterTest, ExportsReadBackAtFullSizeThroughTheFormatsOwnLibraries)
{
    const QImage picture = test_picture(613, 401);
    open_picture(picture);
    const QString as_url = QUrl::fromLocalFile(dir.path()).toString() + "/";
    const struct {
        QString file;
        bool lzw;
        int compression;  // TIFF: the expected compression tag
        Decoded (*decode)(const QString&);
        int max_error;
        double mean_error;
    } cases[] = {
        {as_url + "out.jpg", true, 0, decode_jpeg, 100, 1.5},
        {as_url + "out.JPEG", true, 0, decode_jpeg, 100, 1.5},
        {path("out.jpe"), false, 0, decode_jpeg, 100, 1.5},
        {as_url + "out.tiff", true, COMPRESSION_LZW, decode_tiff, 0, 0.0},
        {path("out.TIF"), false, COMPRESSION_NONE, decode_tiff, 0, 0.0},
        {as_url + "out.png", true, 0, decode_png, 0, 0.0},
        {path("out two#.png"), true, 0, decode_png, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ASSERT_TRUE(export_to(c.file, 95.0, c.lzw)) << exporter.inq_error().toStdString();
        EXPECT_TRUE(exporter.inq_error().isEmpty());
        const QString local = path(c.file.mid(c.file.lastIndexOf('/') + 1));
        const Decoded decoded = c.decode(local);
        ASSERT_EQ(decoded.width, 613);
        ASSERT_EQ(decoded.height, 401);
        const Difference d = difference(decoded, picture);
        EXPECT_LE(d.max, c.max_error);
        EXPECT_LE(d.mean, c.mean_error);
        if (c.decode == decode_tiff) {
            EXPECT_EQ(decoded.compression, c.compression);
            EXPECT_EQ(decoded.bits, 8);
        }
    }

    // The quality reaches the codec: a low quality gives a smaller, rougher file.
    ASSERT_TRUE(export_to(path("rough.jpg"), 10.0, true));
    EXPECT_LT(QFileInfo(path("rough.jpg")).size(), QFileInfo(path("out.jpg")).size());
    EXPECT_GT(difference(decode_jpeg(path("rough.jpg")), picture).mean,
              difference(decode_jpeg(path("out.jpg")), picture).mean);
}

// A 16-bit photograph keeps its 16 bits in a TIFF export.
TEST_F(ImageExporterTest, SixteenBitPhotographsKeepTheirDepthInTiff)
{
    QImage picture(320, 300, QImage::Format_RGBX64);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y,
                                  QColor::fromRgba64(static_cast<quint16>(x * 200 + 7),
                                                     static_cast<quint16>(y * 211 + 3),
                                                     static_cast<quint16>((x * y) & 0xFFFF)));
    open_picture(picture, "deep.png");
    ASSERT_TRUE(export_to(path("deep.tif"), 90.0, true)) << exporter.inq_error().toStdString();
    const Decoded decoded = decode_tiff(path("deep.tif"));
    ASSERT_EQ(decoded.bits, 16);
    ASSERT_EQ(decoded.width, 320);
    ASSERT_EQ(decoded.height, 300);
    int worst = 0;
    size_t i = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgba64 p = picture.pixelColor(x, y).rgba64();
            for (int c : {int(p.red()), int(p.green()), int(p.blue())})
                worst = std::max(worst, std::abs(decoded.samples[i++] - c));
        }
    EXPECT_EQ(worst, 0);
}

// A failed export gives the reason and leaves an older file at the path byte for byte,
// with nothing beside it; a name of no picture format and a missing picture write nothing.
TEST_F(ImageExporterTest, FailedExportLeavesTheOlderFileAndTellsWhy)
{
    open_picture(test_picture(613, 401));
    const QByteArray older = "an older picture that must survive";
    const struct {
        const char* name;
        const char* way;
    } cases[] = {
        {"full.png", "file size limit"},
        {"full.tiff", "file size limit"},
        {"locked/old.jpg", "read-only folder"},
        {"old.bmp", "no picture format"},
        {"old", "no picture format"},
        {"old.jpg", "no picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.way);
        const QString way = c.way;
        if (way == "read-only folder" && geteuid() == 0)
            continue;  // the superuser writes into read-only folders
        const QDir folder(QFileInfo(path(c.name)).absolutePath());
        ASSERT_TRUE(QDir().mkpath(folder.path()));
        QFile file(path(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(older);
        file.close();
        const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
        bool ok = true;
        if (way == "file size limit") {
            image_write_test::FileSizeLimit limit(4096);
            ok = export_to(path(c.name), 90.0, false);
        } else if (way == "read-only folder") {
            ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
            ok = export_to(path(c.name), 90.0, true);
            QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else if (way == "no picture") {
            exporter = TorvaneImageExporter();
            ok = exporter.export_image(path(c.name), project->inq_image(), nullptr);
        } else {
            ok = export_to(path(c.name), 90.0, true);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(file_bytes(path(c.name)), older);
        EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), before);
        if (way == "no picture") {
            EXPECT_EQ(exporter.inq_error(), "There is no picture to export.");
        } else {
            EXPECT_TRUE(exporter.inq_error().startsWith("Failed to export image to " + path(c.name) + "\n"))
                << exporter.inq_error().toStdString();
        }
    }
}

// Memory running out on a thread deflating a PNG export (std::bad_alloc, injected where the
// threads report their progress) is the export's failure, told with its reason, on several
// threads or one; the program goes on and no file is left.
TEST_F(ImageExporterTest, MemoryRunningOutWhileDeflatingFailsTheExport)
{
    const auto map = image_write_test::make_map(1500, 1000, ZGeneralPixelMap::BGRA8);
    for (const int threads : {4, 1}) {
        SCOPED_TRACE(threads);
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        exporter = TorvaneImageExporter();
        std::atomic<int> calls{0};
        const bool ok = exporter.write_picture(path("big.png"), *map, nullptr, [&calls](double) {
            if (++calls == 2)
                throw std::bad_alloc();
            return true;
        });
        omp_set_num_threads(before);
        EXPECT_FALSE(ok);
        EXPECT_EQ(exporter.inq_error(), "Failed to export image to " + path("big.png") + "\nnot enough memory");
        EXPECT_FALSE(QFile::exists(path("big.png")));
    }
}

// The page takes the picture at its full height, centred across, when the page is wider
// than the picture's aspect, else at its full width, centred down; integer results.
TEST(ImageExporterPrintFit, PictureIsFittedAndCentredOnThePage)
{
    const struct {
        QRect viewport;
        QRect image;
        QRect expected;
    } cases[] = {
        {QRect(0, 0, 1000, 500), QRect(0, 0, 1000, 1000), QRect(250, 0, 500, 500)},   // wider page
        {QRect(0, 0, 1000, 1000), QRect(0, 0, 2000, 1000), QRect(0, 250, 1000, 500)},  // narrower page
        {QRect(0, 0, 1001, 500), QRect(0, 0, 300, 400), QRect(313, 0, 375, 500)},      // 626 / 2
        {QRect(0, 0, 1000, 999), QRect(0, 0, 3, 2), QRect(0, 166, 1000, 666)},         // 2000 / 3, 333 / 2
        {QRect(0, 0, 800, 600), QRect(0, 0, 400, 300), QRect(0, 0, 800, 600)},        // same aspect
        {QRect(0, 0, 9921, 14031), QRect(0, 0, 200000, 150000), QRect(0, 3295, 9921, 7440)},  // beyond int products
        {QRect(0, 0, 9921, 14031), QRect(0, 0, 613, 401), QRect(0, 3771, 9921, 6489)},
        {QRect(0, 0, 800, 600), QRect(), QRect()},                                     // nothing to place
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1x%2 page, %3x%4 picture")
                         .arg(c.viewport.width())
                         .arg(c.viewport.height())
                         .arg(c.image.width())
                         .arg(c.image.height())
                         .toStdString());
        EXPECT_EQ(TorvaneImageExporter::inq_print_rect(c.viewport, c.image), c.expected);
    }
}

