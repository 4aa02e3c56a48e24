#pragma once

// Shared by the fuzz harnesses: the input as a file on disk for readers that take a
// path, and as a memory stream for readers that take a stream.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <unistd.h>

#include <QtGlobal>

#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageReaderBase.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace fuzz_support {

// Failure reports go to Qt's debug channel: dropped here, since most inputs are
// refused with one and printing them would slow the search down.
inline void silence_reports()
{
    static const bool silenced = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)silenced;
}

// A value the readers handed on must be finite: anything else is a finding.
inline void require_finite(double v)
{
    if (!(v == v) || v == HUGE_VAL || v == -HUGE_VAL)
        std::abort();
}

// One private file per process (mkstemp, mode 0600), rewritten with every input.
// `suffix` gives readers that look at the extension the one they expect.
inline const std::string& input_file(const uint8_t* data, size_t size, const char* suffix)
{
    static const std::string path = [suffix] {
        std::string pattern = "/tmp/torvane-fuzz-XXXXXX";
        pattern += suffix;
        const int fd = mkstemps(pattern.data(), int(std::string(suffix).size()));
        if (fd < 0)
            std::abort();
        close(fd);
        return pattern;
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    return path;
}

// Runs an image-file reader over the input as a file: the header, the raster and the
// pixel map. Its errors (ZException, a std::exception) are the expected answer to bad
// input; pictures are kept to a few megapixels with the readers' own limit.
template <class Reader>
int read_image_file(const uint8_t* data, size_t size, const char* suffix)
{
    set_max_image_pixels(int64_t(1) << 22);
    Reader reader(ZFilePath(input_file(data, size, suffix).c_str()));
    try {
        reader.read_info();
        ZRasterHandle raster = reader.read_raster(0, 0);
        release_raster_buffer(raster);
        reader.read_pixel_map(0, 0);
    } catch (const std::exception&) {
    }
    return 0;
}

}  // namespace fuzz_support

namespace fuzz_support {

// A private folder of this process (mkdtemp, mode 0700) for readers that open side
// files next to the file they read.
inline const std::string& private_folder()
{
    static const std::string folder = [] {
        std::string pattern = "/tmp/torvane-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    return folder;
}

// Writes bytes to a file of that name in the private folder; its path.
inline std::string write_private_file(const char* name, const uint8_t* data, size_t size)
{
    const std::string path = private_folder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    return path;
}

// The marker between an XML document and its binary side file in one input.
constexpr char side_file_marker[] = "\n<!--side-->\n";

// Splits the input at the first marker: the document before, the side file after
// (empty without a marker).
inline void split_side_file(const uint8_t* data, size_t size, std::string& document, std::string& side)
{
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t at = all.find(side_file_marker);
    document = all.substr(0, at);
    side = at == std::string::npos ? std::string() : all.substr(at + sizeof(side_file_marker) - 1);
}

// Mesh points on a grid over a w x h photograph, as the program lays them.
template <class Points, class Point>
Points grid_points(double w, double h, int n)
{
    Points points;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            points.append_point(Point(w * i / n, h * j / n));
    return points;
}

}  // namespace fuzz_support
