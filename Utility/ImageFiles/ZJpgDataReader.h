#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class ZByteBuffer;
class ZRasterHandle;

// Decodes JPEG bytes held in memory (one- or three-component data) into a colour raster:
// B, G, R and alpha 255, grey values repeated in B, G and R, rows stored bottom-up. The
// reader keeps its own copy of the bytes and reads their header when it is opened.
//
// Failures are answered with false or a null handle. Codec warnings (such as data that
// end early, which are completed with an end marker so that decoding finishes) are
// reported as program errors and decoding goes on.
class ZJpgDataReader
{
public:
    // Opens the bytes; when they cannot be opened the size stays 0 x 0.
    explicit ZJpgDataReader(const ZByteBuffer& bytes);
    ~ZJpgDataReader();
    ZJpgDataReader(const ZJpgDataReader&) = delete;
    ZJpgDataReader& operator=(const ZJpgDataReader&) = delete;

    // Copies the bytes and reads their header; false (and the reader closed) for data that
    // are not JPEG, have no image or hold other than one or three components.
    bool open(const uint8_t* bytes, int length);
    // Releases the decoder and the copy of the bytes; false when the codec failed on the way.
    bool close();

    // A new colour raster of the picture, or a null handle when the reader is not open or
    // decoding failed (the reader is then closed).
    ZRasterHandle read();
    // Decodes into a colour raster of the reader's size; a raster of another size or a grey
    // raster is reported as a program error and answered with false.
    bool read_into(const ZRasterHandle& raster);

    int inq_width() const { return width; }
    int inq_height() const { return height; }
    bool inq_is_colour() const { return is_colour; }

private:
    struct Decoder;
    bool decode(const ZRasterHandle& raster);

    std::unique_ptr<Decoder> decoder;
    std::vector<uint8_t> input;
    int width = 0;
    int height = 0;
    bool is_colour = false;
};
