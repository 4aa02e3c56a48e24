#pragma once

// Shared by the fuzz harnesses: the input as a file on disk for readers that take a
// path, and as a memory stream for readers that take a stream.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <unistd.h>

#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageReaderBase.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace fuzz_support {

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
