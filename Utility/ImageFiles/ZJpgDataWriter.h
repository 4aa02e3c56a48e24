#pragma once

#include <memory>

class ZByteBuffer;
class ZRasterHandle;

// Compresses an 8-bit raster held in memory into JPEG bytes (baseline, no metadata): a
// colour raster (B, G, R, A; alpha dropped) as RGB, a grey raster as one component. The
// picture is upright: the raster's last stored row is the top row of the JPEG. Used to
// keep pictures compact inside other files.
//
// Failures are reported as program errors (the codec's message) and answered with false
// or null; nothing is raised to the caller and the output is left as it was.
class ZJpgDataWriter
{
public:
    explicit ZJpgDataWriter(int quality);
    ~ZJpgDataWriter();

    // A new buffer with the JPEG bytes, or null when compression failed.
    std::unique_ptr<ZByteBuffer> encode(const ZRasterHandle& raster) const;
    // Appends the JPEG bytes to `out`; false (and `out` unchanged) when compression failed.
    bool save(const ZRasterHandle& raster, ZByteBuffer& out) const;

    int quality;
};
