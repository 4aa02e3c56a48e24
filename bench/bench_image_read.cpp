// JPEG decoding of a 24-megapixel photograph (made here with libjpeg): the JPEG reader
// beside a plain libjpeg-turbo decode of the same file in the reader's output format
// (B, G, R, A, 4 bytes a pixel), at full size and at a quarter of the size, alternating
// in one loop. Both sides decode into a fresh picture buffer each time (the reader's API
// returns a new raster), and neither fills it before decoding.

#include <benchmark/benchmark.h>

#include "BenchAgainst.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

// The plain decode: stdio source, BGRA output, into a fresh uninitialised picture.
void libjpeg_decode_bgra(const QByteArray& path, int scale_num)
{
    FILE* f = std::fopen(path.constData(), "rb");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = unsigned(scale_num);
    cinfo.scale_denom = 8;
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
    const std::unique_ptr<uint8_t[]> picture(new uint8_t[stride * cinfo.output_height]);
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
    benchmark::DoNotOptimize(picture.get());
}

// scale_num / 8 of the full size; the reader is asked for the matching minimum width.
void decode_against_libjpeg(benchmark::State& state, int scale_num)
{
    const QByteArray& path = photograph_path();
    ZJpgImageReader reader(ZFilePath(path.constData()));
    run_against(
        state, "libjpeg_bgra",
        [&] {
            const ZRasterHandle raster = reader.read_raster(scale_num == 8 ? 0 : WIDTH * scale_num / 8, 0);
            benchmark::DoNotOptimize(raster->data);
        },
        [&] { libjpeg_decode_bgra(path, scale_num); });
    state.counters["megapixels"] = double(WIDTH) * HEIGHT / 1e6;
}

}  // namespace

BENCHMARK_CAPTURE(decode_against_libjpeg, full_24MP, 8)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK_CAPTURE(decode_against_libjpeg, quarter_24MP, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
