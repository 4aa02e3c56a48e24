// Saving and opening documents as the user does it, through the program's session, on
// 24-megapixel photographs (6000 x 4000): a JPEG (quality 90, 8 bits) and a 16-bit RGB TIFF
// (LZW, as the program's TIFF writer makes it).
//
// BM_ProjectSaveAndReopenAgainstZlibPixels: the JPEG's document with its lite person
// written to a project file (through a file beside it that then replaces the old one) and
// opened again, which reads the photograph, the models and the document's own packets and
// starts the editing mode. The reference is what a plain saver of the same picture would
// do: zlib (default level) compressing the decoded pixels and writing them to a file.
//
// BM_ProjectSave/<photograph> and BM_ProjectOpen/<photograph>: the two halves apart, on a
// document edited as in the skin section (the person's skin map, a skin layer smoothed
// over a 2400 x 3200 box) that was saved and opened once, so it has everything an opened
// project has. The save's reference is the plain saver above; the opening's is decoding
// the photograph file with its whole pyramid. The data folder's trained models are not
// needed: the skin map and the layer are made here.
//
// BM_PhotographOpen: a 24-megapixel JPEG opened as a new document, up to the first picture
// on the canvas (the face markup mode shown); the reference decodes it with its pyramid.
//
// The counters give both times and the ratio ours / reference.

#include <benchmark/benchmark.h>

#include "BenchWindowProgram.h"

#include "BenchAgainst.h"
#include "BenchPhotograph.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/ImageFiles/ZTiffImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/tests/ImageFileTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

namespace {

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;

enum Photograph { JPEG8 = 0, TIFF16 = 1 };

struct Setup
{
    Setup()
    {
        // Reopening starts an editing mode, which would write the autosave as well: the set-up
        // turns the autosave off.
        app = start_window_bench_application(folder, "bench_project_save");

        photos[JPEG8] = folder.filePath("photo24mp.jpg");
        image_file_test::write_file(photos[JPEG8].toStdString(),
                                    image_file_test::encode_jpeg(image_file_test::test_picture(WIDTH, HEIGHT, 3),
                                                                 WIDTH, HEIGHT, 3));
        photos[TIFF16] = folder.filePath("photo24mp16.tif");
        {
            const ZGeneralPixelMap map = make_photograph(WIDTH, HEIGHT, ZGeneralPixelMap::BGRA16);
            ZTiffImageWriter(true).write(ZFilePath(photos[TIFF16]), uint32_t(map.width), uint32_t(map.height),
                                         map.row(0), 4, 16, int32_t(map.row(1) - map.row(0)));
        }
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        session = main->inq_session();
        project_url = QUrl::fromLocalFile(folder.filePath("project.kzb")).toString();
    }

    // The decoded pixels of the photograph, for the plain saver.
    const std::vector<uint8_t>& pixels(Photograph photo)
    {
        std::vector<uint8_t>& rows = decoded[photo];
        if (rows.empty()) {
            ZImageReader reader(ZFilePath(photos[photo]));
            const std::unique_ptr<ZGeneralPixelMap> map = reader.read_pixel_map(0, 0);
            const size_t row = size_t(map->width) * size_t(map->bytes_per_pixel);
            for (int y = 0; y < map->height; ++y)
                rows.insert(rows.end(), map->row(y), map->row(y) + row);
            packed.resize(std::max<size_t>(packed.size(), compressBound(uLong(rows.size()))));
        }
        return rows;
    }

    // The photograph's document as an opened project: the lite opening gives it one person
    // with curve sets, which gets a skin map and a smoothed skin layer; saving and opening
    // it again adds what an opened project has.
    void open_document(Photograph photo)
    {
        if (document == photo)
            return;
        document = -1;
        if (!session->open_lite(QUrl::fromLocalFile(photos[photo]).toString()) || !edit_skin() ||
            !session->save_project(project_url) || !session->open(project_url)) {
            std::fprintf(stderr, "bench_project_save: the document of %s did not open\n",
                         photos[photo].toUtf8().constData());
            return;
        }
        document = photo;
    }

    bool edit_skin()
    {
        BodySculpting::BodyModelProject* project = session->inq_project();
        if (project == nullptr || project->inq_no_body_models() == 0)
            return false;
        // A smooth skin probability with some noise, rows in vision order.
        std::mt19937 random(10);
        OrvixVisionLib::VImage probability(HEIGHT, WIDTH);
        for (int r = 0; r < HEIGHT; ++r)
            for (int c = 0; c < WIDTH; ++c)
                *probability.inq_ptr(r, c, 0) = static_cast<unsigned char>(((r + c) / 64 + random() % 8) % 256);
        project->inq_body_model(0)->set_skin_map(BodySculpting::SkinMap(probability));

        BodySculpting::ImageRetexturer* retexturer = main->inq_image_manipulator()->inq_image_retexturer();
        const ZGeneralPixelMap* original = project->inq_image()->inq_original_image();
        if (retexturer == nullptr || original == nullptr)
            return false;
        retexturer->create_retextured_layer();
        // The photograph in the box, moved a little towards a smoother version of itself:
        // each sample by a small amount that changes from pixel to pixel.
        const ZIntRect box(1800, 400, 4200, 3600);
        ZGeneralPixelMap patch(box.right - box.left, box.bottom - box.top, original->type);
        const bool sixteen = original->type == ZGeneralPixelMap::BGRA16;
        for (int y = 0; y < patch.height; ++y) {
            const uint8_t* from = original->row(box.top + y) + size_t(box.left) * size_t(original->bytes_per_pixel);
            uint8_t* to = patch.row(y);
            if (sixteen)
                for (int i = 0; i < patch.width * 4; ++i) {
                    const int v = reinterpret_cast<const uint16_t*>(from)[i] + int(random() % 257) - 128;
                    reinterpret_cast<uint16_t*>(to)[i] = i % 4 == 3 ? 65535 : uint16_t(std::clamp(v, 0, 65535));
                }
            else
                for (int i = 0; i < patch.width * 4; ++i) {
                    const int v = from[i] + int(random() % 5) - 2;
                    to[i] = i % 4 == 3 ? 255 : uint8_t(std::clamp(v, 0, 255));
                }
        }
        retexturer->paste_patch(patch, box);
        return true;
    }

    QTemporaryDir folder;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TorvaneMain> main;
    TorvaneSession* session = nullptr;
    QString photos[2];
    QString project_url;
    int document = -1;
    std::vector<uint8_t> decoded[2];
    std::vector<Bytef> packed;
};

Setup& setup()
{
    static Setup* s = new Setup();
    return *s;
}

void compress_and_write(Setup& s, const std::vector<uint8_t>& rows)
{
    uLongf n = uLongf(s.packed.size());
    compress2(s.packed.data(), &n, rows.data(), uLong(rows.size()), Z_DEFAULT_COMPRESSION);
    QFile file(s.folder.filePath("pixels.z"));
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char*>(s.packed.data()), qint64(n));
}

void decode_with_pyramid(const QString& photo)
{
    ZImageReader reader{ZFilePath(photo)};
    std::unique_ptr<ZGeneralPixelMap> map = reader.read_pixel_map(0, 0);
    ZPixelMapPyramid pyramid(*map, true, false);
    pyramid.build_all_levels();
    benchmark::DoNotOptimize(pyramid.inq_level(pyramid.inq_level_count() - 1).data);
}

void BM_ProjectSaveAndReopenAgainstZlibPixels(benchmark::State& state)
{
    Setup& s = setup();
    const std::vector<uint8_t>& rows = s.pixels(JPEG8);
    // The lite document as it opens, without the skin edits of the other benchmarks.
    s.document = -1;
    if (!s.session->open_lite(QUrl::fromLocalFile(s.photos[JPEG8]).toString()))
        std::fprintf(stderr, "bench_project_save: the photograph did not open\n");
    run_against(
        state, "zlib_pixels",
        [&] {
            const bool saved = s.session->save_project(s.project_url);
            const bool opened = s.session->open(s.project_url);
            benchmark::DoNotOptimize(saved && opened);
        },
        [&] { compress_and_write(s, rows); });
}

void BM_ProjectSave(benchmark::State& state)
{
    Setup& s = setup();
    const Photograph photo = Photograph(state.range(0));
    const std::vector<uint8_t>& rows = s.pixels(photo);
    s.open_document(photo);
    run_against(
        state, "zlib_pixels", [&] { benchmark::DoNotOptimize(s.session->save_project(s.project_url)); },
        [&] { compress_and_write(s, rows); });
    state.counters["file_mb"] = double(QFileInfo(QUrl(s.project_url).toLocalFile()).size()) / (1 << 20);
}

void BM_ProjectOpen(benchmark::State& state)
{
    Setup& s = setup();
    const Photograph photo = Photograph(state.range(0));
    s.open_document(photo);
    run_against(
        state, "decode_pyramid", [&] { benchmark::DoNotOptimize(s.session->open(s.project_url)); },
        [&] { decode_with_pyramid(s.photos[photo]); });
}

void BM_PhotographOpen(benchmark::State& state)
{
    Setup& s = setup();
    const QString url = QUrl::fromLocalFile(s.photos[JPEG8]).toString();
    s.document = -1;
    run_against(
        state, "decode_pyramid", [&] { benchmark::DoNotOptimize(s.session->open(url)); },
        [&] { decode_with_pyramid(s.photos[JPEG8]); });
}

} // namespace

BENCHMARK(BM_ProjectSaveAndReopenAgainstZlibPixels)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ProjectSave)->ArgName("tiff16")->Arg(JPEG8)->Arg(TIFF16)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ProjectOpen)->ArgName("tiff16")->Arg(JPEG8)->Arg(TIFF16)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PhotographOpen)->Unit(benchmark::kMillisecond)->UseManualTime();
