// Writing a 24-megapixel 16-bit photograph as TIFF: our writer (rows converted from the
// stored bottom-up B, G, R, A pixel map, written through ZWFile, the file put in place at
// the end) beside libtiff's own plain loop over rows that are already R, G, B and top
// first, with the same tags, LZW and predictor. BM_TiffWriteAgainstLibtiff reports both
// times and the ratio ours / libtiff's; the argument is 1 for LZW, 0 for no compression.
//
// BM_PngWritePeakMemory writes a 24-megapixel picture (the argument: 8 or 16 bits a sample)
// as PNG the way the window's export does (the parallel deflate at the exporter's level)
// and through libpng's own loop (ZPngImageWriter's default path), and reports the peak of
// resident memory above what the process held before each write, the picture included in
// neither: "fast_peak_MB" and "libpng_peak_MB", beside "picture_MB".

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <malloc.h>
#include <tiffio.h>

#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZPngImageWriter.h"
#include "Utility/ImageFiles/ZTiffImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photograph-like 16-bit picture: smooth gradients with some noise in the low bits.
const ZGeneralPixelMap& picture()
{
    static const ZGeneralPixelMap map = [] {
        ZGeneralPixelMap m(kWidth, kHeight, ZGeneralPixelMap::BGRA16);
        uint32_t noise = 12345;
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(m.row(y));
            for (int x = 0; x < kWidth; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const uint32_t n = (noise >> 24) & 63;
                row[4 * x + 0] = uint16_t(x * 9 + n);
                row[4 * x + 1] = uint16_t(y * 14 + n);
                row[4 * x + 2] = uint16_t((x + y) * 6 + n);
                row[4 * x + 3] = 0xFFFF;
            }
        }
        return m;
    }();
    return map;
}

// The same picture at 8 bits: the high byte of each sample.
const ZGeneralPixelMap& picture8()
{
    static const ZGeneralPixelMap map = [] {
        const ZGeneralPixelMap& wide = picture();
        ZGeneralPixelMap m(kWidth, kHeight, ZGeneralPixelMap::BGRA8);
        for (int y = 0; y < kHeight; ++y) {
            const auto* in = reinterpret_cast<const uint16_t*>(wide.row(y));
            uint8_t* out = m.row(y);
            for (int i = 0; i < 4 * kWidth; ++i)
                out[i] = uint8_t(in[i] >> 8);
        }
        return m;
    }();
    return map;
}

// A "Vm..." line of /proc/self/status in kilobytes (0 when it is missing).
double status_kb(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::stod(line.substr(key.size() + 1));
    return 0.0;
}

// The peak of resident memory during `work` above the resident memory before it, in
// megabytes: freed heap is handed back first, and the kernel's high-water mark is reset
// to the present size (clear_refs 5) so that only this work raises it.
template <class Work>
double peak_growth_mb(Work&& work)
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_kb("VmRSS");
    work();
    return (status_kb("VmHWM") - before) / 1024.0;
}

// The same picture as libtiff's loop wants it: R, G, B words, top row first.
const std::vector<uint16_t>& rgb_rows()
{
    static const std::vector<uint16_t> rows = [] {
        const ZGeneralPixelMap& m = picture();
        std::vector<uint16_t> out(size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y) {
            const auto* in = reinterpret_cast<const uint16_t*>(m.row(kHeight - 1 - y));
            uint16_t* o = out.data() + size_t(y) * kWidth * 3;
            for (int x = 0; x < kWidth; ++x) {
                o[3 * x + 0] = in[4 * x + 2];
                o[3 * x + 1] = in[4 * x + 1];
                o[3 * x + 2] = in[4 * x + 0];
            }
        }
        return out;
    }();
    return rows;
}

void write_with_libtiff(const std::string& path, bool compress)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    if (compress) {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 45);
    }
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // libtiff's predictor works in place on the row it is given, so each row is copied.
    std::vector<uint16_t> row(size_t(kWidth) * 3);
    const std::vector<uint16_t>& rows = rgb_rows();
    for (int y = 0; y < kHeight; ++y) {
        std::memcpy(row.data(), rows.data() + size_t(y) * kWidth * 3, row.size() * sizeof(uint16_t));
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tif);
}

void BM_TiffWriteAgainstLibtiff(benchmark::State& state)
{
    const bool compress = state.range(0) != 0;
    const ZGeneralPixelMap& map = picture();
    rgb_rows();
    QTemporaryDir folder;
    const std::string ours_path = folder.filePath("ours.tif").toStdString();
    const std::string theirs_path = folder.filePath("libtiff.tif").toStdString();
    run_against(
        state, "libtiff",
        [&] {
            ZTiffImageWriter writer(compress);
            write_pixel_map(writer, ZFilePath(ours_path.c_str()), map);
        },
        [&] { write_with_libtiff(theirs_path, compress); });
    state.counters["megapixels"] = kWidth * double(kHeight) / 1e6;
}

void BM_PngWritePeakMemory(benchmark::State& state)
{
    const ZGeneralPixelMap& map = state.range(0) == 8 ? picture8() : picture();
    QTemporaryDir folder;
    const std::string fast_path = folder.filePath("fast.png").toStdString();
    const std::string libpng_path = folder.filePath("libpng.png").toStdString();
    double fast_mb = 0, libpng_mb = 0;
    for (auto _ : state) {
        fast_mb = peak_growth_mb([&] {
            ZPngImageWriter writer;
            // The level of the window's export (TorvaneImageExporter::png_deflate_level).
            writer.parallel_deflate_level = 3;
            write_pixel_map(writer, ZFilePath(fast_path.c_str()), map);
        });
        libpng_mb = peak_growth_mb([&] {
            ZPngImageWriter writer;
            write_pixel_map(writer, ZFilePath(libpng_path.c_str()), map);
        });
    }
    state.counters["fast_peak_MB"] = fast_mb;
    state.counters["libpng_peak_MB"] = libpng_mb;
    state.counters["picture_MB"] = double(map.stride) * map.height / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(BM_PngWritePeakMemory)->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffWriteAgainstLibtiff)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
