#pragma once

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>

#include "Utility/Files/ZFilePath.h"

class ZGeneralPixelMap;
class ZShortVector;

// One decoded layer image of a look: where its top-left pixel lies in the reference face
// and its pixels as 8-bit BGRA (a colour image in its natural channels, a tone image with
// the tone in byte 0 and the alpha in byte 1).
struct MakeupLayerImage
{
    static constexpr int TONE = 0;
    static constexpr int COLOUR = 1;
    int kind = TONE;
    int x = 0;
    int y = 0;
    std::unique_ptr<ZGeneralPixelMap> pixels;
};

// The bytes of one ".makeup" file and a read position in them. Integers are big-endian,
// texts UTF-16 (low byte first) ended by a zero unit. Every read checks that its bytes are
// there and that counts and sizes fit in what is left; anything that does not raises the
// file exception with the corrupt-data code for this file, and nothing past the data is
// ever read.
class MakeupLookFile
{
public:
    // Reads the whole file; false (nothing read) when it cannot be opened.
    bool open(const ZFilePath& path);
    // Over bytes in memory, reported under `path`.
    void open_bytes(const QByteArray& bytes, const ZFilePath& path);

    const ZFilePath& inq_path() const { return path; }
    int64_t inq_bytes_left() const { return int64_t(bytes.size()) - position; }

    int32_t read_int32();
    int16_t read_int16();
    uint8_t read_uint8();
    QString read_text();
    // A count of `unit`-byte items that must fit in the bytes left.
    int32_t read_count(int unit);
    // n int16 values into the vector.
    void read_shorts(ZShortVector& out, int n);
    // `n` bytes as a palette of 16-bit values.
    void read_palette(ZShortVector& out, int n);
    // One layer image (kind, position, size, rows).
    void read_layer_image(MakeupLayerImage& out);

    // Raises the corrupt-data exception for this file.
    [[noreturn]] void refuse() const;

private:
    const uint8_t* take(int64_t n);

    QByteArray bytes;
    int64_t position = 0;
    ZFilePath path;
};
