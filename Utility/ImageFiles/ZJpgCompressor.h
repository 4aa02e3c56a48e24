#pragma once

// Internal to the JPEG writers: it brings in libjpeg, so only their sources include it.

#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// Raises the codec's formatted message for a fatal error as a `Text` (ZString or ZUString),
// so that the error ends the write instead of the process.
template <class Text>
[[noreturn]] void raise_jpeg_error(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    throw Text(text);
}

// Owns a libjpeg compressor for the length of one write, its fatal errors going to
// `error_exit` (which must not return).
class ZJpgCompressor
{
public:
    explicit ZJpgCompressor(void (*error_exit)(j_common_ptr));
    ~ZJpgCompressor();
    ZJpgCompressor(const ZJpgCompressor&) = delete;
    ZJpgCompressor& operator=(const ZJpgCompressor&) = delete;

    // Sends the compressed bytes to `destination` and describes a `width` x `height` picture
    // of `components` samples a pixel in `space`, with the codec's default settings at
    // `quality`. Compression is not started yet.
    void set_up(jpeg_destination_mgr& destination, uint32_t width, uint32_t height, int components,
                J_COLOR_SPACE space, int quality);

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
};
