#pragma once

// Internal to the JPEG writers: it brings in libjpeg, so only their sources include it.

#include <cstdint>

#include "Utility/ImageFiles/ZJpgErrorJump.h"

// Owns a libjpeg compressor for the length of one write. Fatal codec errors jump back
// to the step that called libjpeg (ZJpgErrorJump); their message is in errors.message.
class ZJpgCompressor
{
public:
    ZJpgCompressor();
    ~ZJpgCompressor();
    ZJpgCompressor(const ZJpgCompressor&) = delete;
    ZJpgCompressor& operator=(const ZJpgCompressor&) = delete;

    // Creates the compressor, sends the compressed bytes to `destination` and describes a
    // `width` x `height` picture of `components` samples a pixel in `space`, with the
    // codec's default settings at `quality`. Compression is not started yet. False after
    // a codec error.
    bool set_up(jpeg_destination_mgr& destination, uint32_t width, uint32_t height, int components,
                J_COLOR_SPACE space, int quality);

    jpeg_compress_struct cinfo{};
    ZJpgErrorJump errors{};

private:
    bool created = false;
};
