/*
 * Decodes a makeup look held in memory: a file is loaded whole, then read front to back through
 * one shared position. The number, text and palette readers and the layer image decoder take their
 * bytes through a single checked step, so a short or inconsistent file ends in the corrupt-data
 * exception rather than a read past the end. Calls must follow the order of the items in the data,
 * as nothing here steps back except opening anew. Layer images are stored as per-row differences
 * and unpacked into four-byte pixels.
 */
#include "FaceRetouch/Looks/MakeupLookFile.h"

#include <QFile>

#include "Utility/Core/ZFileException.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// The largest layer image accepted, in pixels: far beyond any face, and small enough that
// width x height x 4 stays well inside the allocator's reach.
constexpr int64_t MAX_LAYER_PIXELS = int64_t(1) << 28;

}  // namespace

bool MakeupLookFile::open(const ZFilePath& file)
{
    QFile in(file.inq_full_path().to_qstring());
    if (!in.open(QIODevice::ReadOnly))
        return false;
    open_bytes(in.readAll(), file);
    return true;
}

void MakeupLookFile::open_bytes(const QByteArray& data, const ZFilePath& file)
{
    bytes = data;
    position = 0;
    path = file;
}

void MakeupLookFile::refuse() const
{
    throw ZFileException(path, ZFileException::code_corrupt);
}

// The one place where the position advances. The returned pointer points into the held bytes, so
// it must not be used after another open.
const uint8_t* MakeupLookFile::take(int64_t n)
{
    if (n < 0 || n > inq_bytes_left())
        refuse();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + position;
    position += n;
    return p;
}

int32_t MakeupLookFile::read_int32()
{
    const uint8_t* p = take(4);
    return int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

int16_t MakeupLookFile::read_int16()
{
    const uint8_t* p = take(2);
    return int16_t((uint16_t(p[0]) << 8) | uint16_t(p[1]));
}

uint8_t MakeupLookFile::read_uint8()
{
    return *take(1);
}

// Text without its closing zero unit runs on until take finds fewer than two bytes left and
// refuses.
QString MakeupLookFile::read_text()
{
    QString text;
    for (;;) {
        const uint8_t* p = take(2);
        const char16_t unit = char16_t(p[0] | (p[1] << 8));
        if (unit == 0)
            return text;
        text.append(QChar(unit));
    }
}

// The product is formed in 64 bits, so a huge count cannot wrap past the test. A unit of 0 or less
// checks only the sign.
int32_t MakeupLookFile::read_count(int unit)
{
    const int32_t n = read_int32();
    if (n < 0 || (unit > 0 && int64_t(n) * unit > inq_bytes_left()))
        refuse();
    return n;
}

void MakeupLookFile::read_shorts(ZShortVector& out, int n)
{
    if (n < 0 || int64_t(n) * 2 > inq_bytes_left())
        refuse();
    // Filled aside and moved at the end, after the size test, so a refused read leaves the
    // caller's vector as it was.
    ZShortVector values(n);
    for (int i = 0; i < n; ++i)
        values[i] = read_int16();
    out = std::move(values);
}

void MakeupLookFile::read_palette(ZShortVector& out, int n)
{
    // Taking the bytes first also refuses a negative n before the vector is sized. Values stay 0
    // to 255, without sign extension.
    const uint8_t* p = take(n);
    ZShortVector values(n);
    for (int i = 0; i < n; ++i)
        values[i] = int16_t(p[i]);
    out = std::move(values);
}

void MakeupLookFile::read_layer_image(MakeupLayerImage& out)
{
    const int32_t kind = read_int32();
    if (kind != MakeupLayerImage::TONE && kind != MakeupLayerImage::COLOUR)
        refuse();
    const int32_t x = read_int32();
    const int32_t y = read_int32();
    const int32_t width = read_int32();
    const int32_t height = read_int32();
    if (width < 1 || height < 1)
        refuse();
    // Each row holds its first pixel whole and at least one byte for every further pixel.
    const int first_bytes = kind == MakeupLayerImage::COLOUR ? 4 : 2;
    // The least a row can occupy: a colour row 10 pixels wide needs at least 4 + 9 = 13 bytes.
    // Testing this before allocating keeps a tiny file from claiming a huge image.
    const int64_t min_row = int64_t(first_bytes) + (int64_t(width) - 1);
    if (int64_t(width) * height > MAX_LAYER_PIXELS || min_row * height > inq_bytes_left())
        refuse();

    auto pixels = std::make_unique<ZGeneralPixelMap>(width, height, ZGeneralPixelMap::BGRA8);
    for (int row = 0; row < height; ++row) {
        uint8_t* q = pixels->data + int64_t(row) * pixels->stride;
        if (kind == MakeupLayerImage::COLOUR) {
            // Every row starts afresh from a whole pixel in the order alpha, B, G, R; differences
            // never carry over from the row above.
            const uint8_t* p = take(4);
            uint8_t a = p[0], b = p[1], g = p[2], r = p[3];
            for (int i = 0;; ++i) {
                // A nearly transparent pixel carries no colour of its own: it reads 127, and
                // the next pixel's differences start from there.
                if (a < 2)
                    b = g = r = 127;
                q[0] = b;
                q[1] = g;
                q[2] = r;
                q[3] = a;
                q += 4;
                if (i + 1 == width)
                    break;
                // Differences add modulo 256, so alpha 250 plus 10 gives 4. Colour differences
                // follow only when the new alpha is at least 2; reading them for a fainter pixel
                // would put the rest of the data out of step. After a faint pixel, a B difference
                // of 3 gives 127 + 3 = 130.
                a = uint8_t(a + read_uint8());
                if (a >= 2) {
                    const uint8_t* d = take(3);
                    b = uint8_t(b + d[0]);
                    g = uint8_t(g + d[1]);
                    r = uint8_t(r + d[2]);
                }
            }
        } else {
            const uint8_t* p = take(2);
            uint8_t a = p[0], tone = p[1];
            for (int i = 0;; ++i) {
                if (a < 2)
                    tone = 127;
                q[0] = tone;
                q[1] = a;
                q[2] = 0;
                q[3] = 0;
                q += 4;
                if (i + 1 == width)
                    break;
                a = uint8_t(a + read_uint8());
                if (a >= 2)
                    tone = uint8_t(tone + read_uint8());
            }
        }
    }
    // Set only once all rows have decoded, so an exception part-way leaves the caller's image
    // untouched.
    out.kind = kind;
    out.x = x;
    out.y = y;
    out.pixels = std::move(pixels);
}
