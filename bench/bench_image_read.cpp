// JPEG decoding of a 24-megapixel photograph (made here with libjpeg): the JPEG reader
// beside a plain libjpeg-turbo decode loop over the same file, at full size and at a
// quarter of the size. Each reader benchmark reports ours/theirs against the plain loop
// (libjpeg's default R, G, B output, 3 bytes a pixel); at full size also against the same
// loop writing B, G, R, A (4 bytes a pixel, the reader's output), which tells the cost of
// the wider pixels from the reader's own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <jpeglib.h>

#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZJpgImageReader.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"

namespace {

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;

// The test photograph: smooth colour gradients with some noise, quality 90, 2x2
// chroma subsampling (cjpeg's defaults).
const QByteArray& photograph_path()
{
    static const QTemporaryDir dir;
    static const QByteArray path = [] {
        const QByteArray p = dir.filePath("photo24mp.jpg").toUtf8();
        std::mt19937 random(1);
        std::vector<uint8_t> row(size_t(WIDTH) * 3);
        FILE* f = std::fopen(p.constData(), "wb");
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, f);
        cinfo.image_width = WIDTH;
        cinfo.image_height = HEIGHT;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 90, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            const int y = int(cinfo.next_scanline);
            for (int x = 0; x < WIDTH; ++x) {
                const int noise = int(random() % 16);
                row[size_t(x) * 3] = uint8_t((x * 255 / WIDTH + noise) & 0xFF);
                row[size_t(x) * 3 + 1] = uint8_t((y * 255 / HEIGHT + noise) & 0xFF);
                row[size_t(x) * 3 + 2] = uint8_t(((x + y) * 255 / (WIDTH + HEIGHT) + 2 * noise) & 0xFF);
            }
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&cinfo, &r, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(f);
        return p;
    }();
    return path;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds per iteration of the libjpeg-turbo loops, for the ratios.
double theirs_full_seconds = 0;
double theirs_bgra_seconds = 0;
double theirs_quarter_seconds = 0;

// The plain decode: stdio source, default RGB output (or BGRA), into one picture buffer.
void libjpeg_decode(benchmark::State& state, int scale_num, double& seconds, bool bgra = false)
{
    const QByteArray& path = photograph_path();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FILE* f = std::fopen(path.constData(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, f);
        jpeg_read_header(&cinfo, TRUE);
        cinfo.scale_num = unsigned(scale_num);
        cinfo.scale_denom = 8;
        if (bgra)
            cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
        std::vector<uint8_t> picture(stride * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[16];
            const int n = std::min<int>(std::min(cinfo.rec_outbuf_height, 16), int(cinfo.output_height - cinfo.output_scanline));
            for (int i = 0; i < n; ++i)
                rows[i] = &picture[(cinfo.output_scanline + i) * stride];
            jpeg_read_scanlines(&cinfo, rows, JDIMENSION(n));
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        benchmark::DoNotOptimize(picture.data());
        total += seconds_since(start);
    }
    seconds = total / double(state.iterations());
    state.counters["megapixels"] = double(WIDTH) * HEIGHT / 1e6;
}

void ours_decode(benchmark::State& state, int min_width, double theirs, double theirs_bgra = 0)
{
    ZJpgImageReader reader(ZFilePath(photograph_path().constData()));
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ZRasterHandle raster = reader.read_raster(min_width, 0);
        benchmark::DoNotOptimize(raster->data);
        total += seconds_since(start);
    }
    const double ours = total / double(state.iterations());
    if (theirs > 0)
        state.counters["ours/theirs"] = ours / theirs;
    if (theirs_bgra > 0)
        state.counters["ours/theirs_bgra"] = ours / theirs_bgra;
}

void theirs_full(benchmark::State& state)
{
    libjpeg_decode(state, 8, theirs_full_seconds);
}

void theirs_bgra(benchmark::State& state)
{
    libjpeg_decode(state, 8, theirs_bgra_seconds, true);
}

void ours_full(benchmark::State& state)
{
    ours_decode(state, 0, theirs_full_seconds, theirs_bgra_seconds);
}

void theirs_quarter(benchmark::State& state)
{
    libjpeg_decode(state, 2, theirs_quarter_seconds);
}

void ours_quarter(benchmark::State& state)
{
    ours_decode(state, WIDTH / 4, theirs_quarter_seconds);
}

}  // namespace

// Each reader benchmark runs after the libjpeg-turbo loop it is compared with.
BENCHMARK(theirs_full)->Name("libjpeg_turbo_decode_24MP")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(theirs_bgra)->Name("libjpeg_turbo_decode_24MP_bgra")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(ours_full)->Name("ZJpgImageReader_read_raster_24MP")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(theirs_quarter)->Name("libjpeg_turbo_decode_24MP_scale_2_8")->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(ours_quarter)->Name("ZJpgImageReader_read_raster_24MP_quarter")->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
