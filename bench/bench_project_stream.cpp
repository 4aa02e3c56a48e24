// Saving and opening a project: a 24-megapixel JPEG photograph (6000 x 4000, quality 90)
// and two people with their curve sets and skin maps, written to memory and read back
// into a new project, beside the work any opening of such a project has to do anyway:
// decoding the same JPEG with its whole pyramid, plus zlib level-4 compression of the same
// skin maps (probability and edit map of each person). The ratio ours / reference shows
// what the project stream adds on top (the photograph's temporary file, the skin maps'
// inflation and pyramids, the models).
//
// BM_ProjectStreamWrite/threads: the writing alone, at 1 thread and at all of them (the
// large payloads deflate in blocks on several threads), against zlib's compress2 of the
// same maps at the same level on one thread; BM_ProjectStreamRead: the reading alone,
// against the decoding of the photograph with its pyramid.

#include <benchmark/benchmark.h>

#include "BenchAgainst.h"

#include <omp.h>

#include <memory>
#include <random>
#include <vector>

#include <QTemporaryDir>
#include <QtGlobal>

#include <zlib.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamRead.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/tests/ImageFileTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;

// The projects made here have no data files: their reports are not wanted.
void drop_messages(QtMsgType, const QMessageLogContext&, const QString&) {}

// A smooth skin-probability image with some noise, rows in vision order.
VImage skin_probability(unsigned seed)
{
    std::mt19937 random(seed);
    VImage image(HEIGHT, WIDTH);
    for (int r = 0; r < HEIGHT; ++r)
        for (int c = 0; c < WIDTH; ++c)
            *image.inq_ptr(r, c, 0) = static_cast<unsigned char>(((r + c) / 64 + random() % 8) % 256);
    return image;
}

struct Setup
{
    Setup()
    {
        qInstallMessageHandler(drop_messages);
        qputenv("TORVANE_DATA_DIR", folder.path().toUtf8());

        // The photograph: gradients with noise, quality 90, made by libjpeg.
        photo_path = VString(folder.filePath("photo24mp.jpg"));
        image_file_test::write_file(photo_path.to_std_string(),
                                    image_file_test::encode_jpeg(image_file_test::test_picture(WIDTH, HEIGHT, 3),
                                                                 WIDTH, HEIGHT, 3));

        project = std::make_unique<BodyModelProject>();
        project->inq_image()->load_image(photo_path);
        for (int i = 0; i < 2; ++i) {
            Skeleton skeleton = upright_skeleton();
            skeleton.scale_positions(5.0);
            skeleton.translate_positions(VPoint2D(1000 + 2500 * i, 100));
            auto model = fitted_model(skeleton);
            model->set_skin_map(SkinMap(skin_probability(unsigned(10 + i))));
            project->inq_body_models()->add_body_model(std::move(model));
        }
        project->inq_body_models()->bind_to_project(project.get());
        project->reset_target_body_models(true);

        // The reference compresses the very maps the project writes.
        for (int i = 0; i < 2; ++i) {
            const SkinMap& map = project->inq_body_model(unsigned(i))->inq_skin_map();
            for (const ZGeneralPixelMap* m : {map.inq_probability_map(), map.inq_edit_map()}) {
                std::vector<uint8_t> rows;
                for (int y = 0; y < m->height; ++y)
                    rows.insert(rows.end(), m->row(y), m->row(y) + m->width);
                maps.push_back(std::move(rows));
            }
        }
    }

    QTemporaryDir folder;
    VString photo_path;
    std::unique_ptr<BodyModelProject> project;
    std::vector<std::vector<uint8_t>> maps;
};

Setup& setup()
{
    static Setup s;
    return s;
}

// Ours: the project written to memory and read into a new project.
void save_and_open(const BodyModelProject& project)
{
    ZByteBuffer bytes;
    {
        ZWMemory out(&bytes);
        BodyModelProjectStreamWrite writer(project);
        writer.write(out);
    }
    BodyModelProject opened;
    ZRMemory in(&bytes);
    BodyModelProjectStreamRead reader(opened);
    const int result = reader.read(in, true);
    benchmark::DoNotOptimize(result);
}

// The reference: the JPEG decoded with its whole pyramid, and the maps deflated.
void decode_and_deflate(const VString& path, const std::vector<std::vector<uint8_t>>& maps)
{
    ZImageReader reader(path.to_z_path());
    std::unique_ptr<ZGeneralPixelMap> map = reader.read_pixel_map(0, 0);
    ZPixelMapPyramid pyramid(*map, true, false);
    pyramid.build_all_levels();
    benchmark::DoNotOptimize(pyramid.inq_level(pyramid.inq_level_count() - 1).data);
    for (const std::vector<uint8_t>& rows : maps) {
        uLongf n = compressBound(uLong(rows.size()));
        std::vector<Bytef> packed(n);
        compress2(packed.data(), &n, rows.data(), uLong(rows.size()), 4);
        benchmark::DoNotOptimize(packed.data());
    }
}

ZByteBuffer written(const BodyModelProject& project)
{
    ZByteBuffer bytes;
    ZWMemory out(&bytes);
    BodyModelProjectStreamWrite writer(project);
    writer.write(out);
    return bytes;
}

void deflate_maps(const std::vector<std::vector<uint8_t>>& maps)
{
    for (const std::vector<uint8_t>& rows : maps) {
        uLongf n = compressBound(uLong(rows.size()));
        std::vector<Bytef> packed(n);
        compress2(packed.data(), &n, rows.data(), uLong(rows.size()), 9);
        benchmark::DoNotOptimize(packed.data());
    }
}

void BM_ProjectStreamWrite(benchmark::State& state)
{
    Setup& s = setup();
    const int threads = omp_get_max_threads();
    omp_set_num_threads(state.range(0) > 0 ? int(state.range(0)) : threads);
    run_against(
        state, "compress2_maps", [&] { benchmark::DoNotOptimize(written(*s.project).size); },
        [&] { deflate_maps(s.maps); });
    omp_set_num_threads(threads);
}

void BM_ProjectStreamRead(benchmark::State& state)
{
    Setup& s = setup();
    const ZByteBuffer bytes = written(*s.project);
    run_against(
        state, "decode_pyramid",
        [&] {
            BodyModelProject opened;
            ZByteBuffer copy(bytes.data, bytes.size);
            ZRMemory in(&copy);
            BodyModelProjectStreamRead reader(opened);
            benchmark::DoNotOptimize(reader.read(in, true));
        },
        [&] { decode_and_deflate(s.photo_path, {}); });
}

void BM_ProjectStreamAgainstDecodeAndDeflate(benchmark::State& state)
{
    Setup& s = setup();
    run_against(
        state, "decode_and_deflate", [&] { save_and_open(*s.project); },
        [&] { decode_and_deflate(s.photo_path, s.maps); });
}

} // namespace

BENCHMARK(BM_ProjectStreamAgainstDecodeAndDeflate)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ProjectStreamWrite)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ProjectStreamRead)->Unit(benchmark::kMillisecond)->UseManualTime();
