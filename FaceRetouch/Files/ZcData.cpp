/*
 * Reads, writes and applies a colour model of a face frame: a mask, a mean, a basis of component
 * images with its pseudo-inverse, and either sample tables or a factor basis. Reading parses the
 * bytes through a bounds-checked cursor into a fresh object, converts the images to the caller's
 * profile and moves the members over only on success. Image vectors hold three values a pixel in
 * blue, green, red order, each multiplied by the mask value of its pixel, and the conversions back
 * to images divide by it. Attribute directions are derived from the projection, the mean and the
 * sample tables, so those have to be set first.
 */
#include "FaceRetouch/Files/ZcData.h"
#include "Utility/Core/ZProcessorParts.h"

#include "FaceRetouch/Engine/B3FaceKind.h"
#include "Utility/Colour/ZColourTransform.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZFileException.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Files/ZReplacingWrite.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

const char* const kSource = "ZcData";

// Runs body(first, end) over [0, n) cut into one static chunk per processor.
template <class F>
void for_chunks(int64_t n, F body)
{
    for_processor_parts(n, true, [&body](int, int64_t first, int64_t end) { body(first, end); });
}

uint8_t clamp_byte(double v)
{
    // The test is negated so that NaN gives 0 as well; v <= 0.0 would let it through to a cast
    // with no defined result. Fractions are cut, not rounded: 254.9 gives 254.
    if (!(v > 0.0))
        return 0;
    return v >= 255.0 ? 255 : uint8_t(v);
}

// A decoded packed image: c bytes a pixel (3 for colour, 1 for grey), rows back to back.
struct Packed
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t type = 0;
    std::vector<uint8_t> bytes;
    int channels() const { return type == ZGeneralPixelMap::BGRA8 ? 3 : 1; }
};

// Atomic because inq_cache_reads loads it without taking the mutex of the cache lookup.
std::atomic<int64_t> cache_reads{0};

} // namespace

// The whole file in memory; every read is checked against the bytes left.
class ZcData::Input
{
public:
    explicit Input(QByteArray data) : data(std::move(data)) {}

    int64_t left() const { return int64_t(data.size()) - at; }
    bool at_end() const { return left() <= 0; }

    // The int32 `offset` bytes ahead, without reading it.
    bool peek_int32(int64_t offset, int32_t& v) const
    {
        // Compared as a difference, so that a large offset cannot overflow a sum with the
        // position.
        if (offset < 0 || left() - offset < 4)
            return false;
        const auto* p = reinterpret_cast<const uint8_t*>(data.constData()) + at + offset;
        // Each byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted
        // by 24 would not fit a signed int. The bytes 00 00 01 02 give 258.
        v = int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
        return true;
    }

    // Whether a model of `bytes` in memory may be read from this file (see MAX_MODEL_BYTES).
    bool may_take(int64_t bytes) const
    {
        // The budget grows with the file's size. The floor lets a small file still hold a model of
        // that many bytes, and the outer minimum makes MAX_MODEL_BYTES win over both.
        const int64_t by_file = std::max(MODEL_BYTES_FLOOR, int64_t(data.size()) * MODEL_BYTES_PER_FILE_BYTE);
        return bytes >= 0 && bytes <= std::min(MAX_MODEL_BYTES, by_file);
    }

    bool int32(int32_t& v)
    {
        if (left() < 4)
            return false;
        const auto* p = reinterpret_cast<const uint8_t*>(data.constData()) + at;
        v = int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
        at += 4;
        return true;
    }
    bool int16(int16_t& v)
    {
        if (left() < 2)
            return false;
        const auto* p = reinterpret_cast<const uint8_t*>(data.constData()) + at;
        v = int16_t(uint16_t(p[0]) << 8 | uint16_t(p[1]));
        at += 2;
        return true;
    }
    // Hands out a pointer into the file's own bytes instead of a copy, so it is valid only while
    // this Input lives.
    bool bytes(const uint8_t*& p, int64_t n)
    {
        // A negative n has to be caught separately: left() < n would be false for it and the
        // position would move backwards.
        if (n < 0 || left() < n)
            return false;
        p = reinterpret_cast<const uint8_t*>(data.constData()) + at;
        at += n;
        return true;
    }

    // Deflate packs at most about 1032 bytes into one: the fewest packed bytes that can
    // hold an image of `size` bytes.
    static int64_t least_packed_length(int64_t size) { return std::max<int64_t>(0, (size - 1024 + 1099) / 1100); }
    // The fewest bytes `count` packed images of `size` bytes each take in the file, their
    // 16-byte records included: a count that needs more than is left is refused before
    // anything is allocated for it.
    bool can_hold_images(int64_t count, int64_t size) const
    {
        // The count is held against the bytes left before it is multiplied, which keeps the
        // product small.
        return count >= 0 && count <= left() && count * (16 + least_packed_length(size)) <= left();
    }

    // int32 count (0 .. 9,999,999), then that many int32 values.
    bool int_list(ZIntVector& v)
    {
        int32_t n = 0;
        // The length is worked out in 64 bits and compared with the bytes left before the list is
        // allocated, so a huge count in a short file costs no memory. A count of 0 succeeds with
        // an empty list.
        if (!int32(n) || n < 0 || n > MAX_LIST_COUNT || int64_t(n) * 4 > left())
            return false;
        ZIntVector out(n);
        for (int32_t i = 0; i < n; ++i)
            if (!int32(out[i]))
                return false;
        // The caller's list is replaced only once each value has been read.
        v = std::move(out);
        return true;
    }
    bool short_list(std::vector<int16_t>& v)
    {
        int32_t n = 0;
        if (!int32(n) || n < 0 || n > MAX_LIST_COUNT || int64_t(n) * 2 > left())
            return false;
        v.assign(size_t(n), 0);
        for (int32_t i = 0; i < n; ++i)
            if (!int16(v[size_t(i)]))
                return false;
        return true;
    }
    // rows x columns 16-bit values taken with 12 fraction bits.
    bool short_matrix(ZMatrix& m)
    {
        int32_t rows = 0, columns = 0;
        // Both sides are capped before they are multiplied, so the 64-bit product cannot overflow.
        // A matrix with no rows or columns is accepted: read_model tells the two forms of the file
        // apart by it.
        if (!int32(rows) || !int32(columns) || rows < 0 || columns < 0 || rows > 99999999 || columns > 99999999 ||
            int64_t(rows) * columns >= 100000000 || int64_t(rows) * columns * 2 > left())
            return false;
        ZMatrix out(rows, columns);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c) {
                int16_t v = 0;
                if (!int16(v))
                    return false;
                // A stored 4096 is 1.0, and the range runs from -8 to just under 8.
                out(r, c) = v / 4096.0;
            }
        m = std::move(out);
        return true;
    }
    // Reads four int32 values (width, height, type, packed length), inflates the bytes after them
    // and undoes the row differences. On success the image holds width * height * channels bytes.
    // On failure its header fields may already be set, so the caller has to drop it.
    bool packed_image(Packed& image)
    {
        int32_t length = 0;
        if (!int32(image.width) || !int32(image.height) || !int32(image.type) || !int32(length))
            return false;
        // The type is checked before channels() is used, because channels() takes anything other
        // than BGRA8 as one byte a pixel.
        if (image.width < 1 || image.height < 1 || image.width > MAX_IMAGE_SIDE || image.height > MAX_IMAGE_SIDE ||
            (image.type != ZGeneralPixelMap::Alpha8 && image.type != ZGeneralPixelMap::BGRA8) || length < 0)
            return false;
        const uint8_t* packed = nullptr;
        if (!bytes(packed, length))
            return false;
        const int c = image.channels();
        const int64_t size = int64_t(c) * image.width * image.height;
        // A size the packed bytes cannot hold is refused before anything of that size is
        // allocated.
        if (length < least_packed_length(size))
            return false;
        ZByteBuffer in(length);
        std::copy(packed, packed + length, in.data);
        ZByteBuffer out(static_cast<int>(size));
        if (!in.uncompress(out))
            return false;
        image.bytes.assign(out.data, out.data + size);
        // Undo the differences to the left neighbour.
        for (int32_t y = 0; y < image.height; ++y) {
            uint8_t* row = image.bytes.data() + size_t(y) * size_t(image.width) * size_t(c);
            // Runs left to right, because each pixel adds the neighbour that was just restored.
            // The first pixel of a row is stored as it is, and sums wrap at 256: stored 250, 10
            // becomes 250, 4.
            for (int32_t x = 1; x < image.width; ++x)
                for (int k = 0; k < c; ++k)
                    row[size_t(x) * c + k] = uint8_t(row[size_t(x) * c + k] + row[size_t(x - 1) * c + k]);
        }
        return true;
    }
    // Zero-terminated UTF-16LE.
    bool utf16(ZUString& s)
    {
        std::u16string text;
        for (;;) {
            const uint8_t* p = nullptr;
            // Running out of bytes refuses the string, which also ends the loop when no zero unit
            // follows. The low byte comes first here, unlike in the integers above: 41 00 gives
            // 0x0041.
            if (!bytes(p, 2))
                return false;
            const char16_t unit = char16_t(p[0] | p[1] << 8);
            if (unit == 0)
                break;
            text.push_back(unit);
        }
        s = ZUString(text.c_str());
        return true;
    }

private:
    QByteArray data;
    int64_t at = 0;
};

namespace {

// The writer's side of the format.
class Output
{
public:
    void int32(int32_t v)
    {
        // The shifts 24, 16, 8, 0 put the top byte first, as Input::int32 expects: 258 goes out as
        // 00 00 01 02.
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(char((uint32_t(v) >> s) & 0xFF));
    }
    void int16(int16_t v)
    {
        out.push_back(char((uint16_t(v) >> 8) & 0xFF));
        out.push_back(char(uint16_t(v) & 0xFF));
    }
    void int_list(const ZIntVector& v)
    {
        int32(v.inq_count());
        for (int i = 0; i < v.inq_count(); ++i)
            int32(v[i]);
    }
    // c bytes a pixel, rows back to back; written as row differences, deflated at level 4.
    void packed_image(int32_t w, int32_t h, int32_t type, std::vector<uint8_t> bytes)
    {
        const int c = type == ZGeneralPixelMap::BGRA8 ? 3 : 1;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = bytes.data() + size_t(y) * size_t(w) * size_t(c);
            // Runs right to left, so that each pixel subtracts a neighbour that still has its
            // original value; left to right it would subtract a difference and the reader could
            // not restore the row. Differences wrap at 256: 250, 4 is stored as 250, 10.
            for (int32_t x = w - 1; x >= 1; --x)
                for (int k = 0; k < c; ++k)
                    row[size_t(x) * c + k] = uint8_t(row[size_t(x) * c + k] - row[size_t(x - 1) * c + k]);
        }
        uLongf length = compressBound(uLong(bytes.size()));
        std::vector<Bytef> packed(length);
        if (compress2(packed.data(), &length, bytes.data(), uLong(bytes.size()), 4) != Z_OK)
            length = 0;
        int32(w);
        int32(h);
        int32(type);
        int32(int32_t(length));
        out.append(reinterpret_cast<const char*>(packed.data()), length);
    }

    std::string out;
};

} // namespace

ZcData::ZcData() = default;
ZcData::~ZcData() = default;

int32_t ZcData::inq_width() const { return mask ? mask->width : 0; }
int32_t ZcData::inq_height() const { return mask ? mask->height : 0; }

int32_t ZcData::inq_dimension()
{
    // Worked out anew from the mask on each call and stored, with three elements for each mask
    // pixel: a 400 x 500 mask gives 600,000. Without a mask it is 0.
    dimension = mask ? 3 * mask->width * mask->height : 0;
    return dimension;
}

// ---- cache -------------------------------------------------------------------------------

std::shared_ptr<ZcData> ZcData::inq_cached(const B3FaceKind& kind, const ZICC* profile)
{
    return inq_cached(kind.inq_zc_key(), profile);
}

std::shared_ptr<ZcData> ZcData::inq_cached(const ZString& key, const ZICC* profile)
{
    // One entry per model key and profile: a photograph in another profile gets the
    // model converted for its own profile.
    static QMutex mutex;
    static std::map<std::pair<std::string, QByteArray>, std::shared_ptr<ZcData>> models;
    QByteArray profile_bytes;
    // No profile and an empty profile both leave the bytes empty, so they share the entry of the
    // unconverted model.
    if (profile && !profile->is_empty())
        profile_bytes = QByteArray(reinterpret_cast<const char*>(profile->inq_bytes().data),
                                   int(profile->inq_bytes().size));
    const auto entry = std::make_pair(std::string(key.inq_text()), profile_bytes);
    // Held until the model is read and stored, so that two threads asking for the same entry read
    // its file once. Requests for other entries wait meanwhile.
    QMutexLocker lock(&mutex);
    const auto found = models.find(entry);
    if (found != models.end())
        return found->second;
    const ZFilePath path = ZFilePath::data_file(QStringLiteral("data"), QString::fromUtf8(key.inq_text()) + ".zc");
    auto model = std::make_shared<ZcData>();
    // Counted before the read, so a read that throws is counted too. It leaves no entry, and the
    // next request tries the file again.
    ++cache_reads;
    model->read(path, profile);
    models.emplace(entry, model);
    return model;
}

int64_t ZcData::inq_cache_reads() { return cache_reads.load(); }

// ---- reading and writing ------------------------------------------------------------------

void ZcData::read(const ZFilePath& path, const ZICC* profile)
{
    if (!path.exists())
        throw ZFileException(path, ZFileException::code_missing);
    QFile file(path.inq_full_path().to_qstring());
    if (!file.open(QIODevice::ReadOnly))
        throw ZFileException(path, ZFileException::code_open_read);
    // The file is held in one byte array and its packed lengths are handled as int, so larger
    // files are refused before they are loaded.
    if (file.size() >= INT_MAX)
        throw ZFileException(path, ZFileException::code_corrupt);
    // Everything is parsed into a separate object, so a refused file leaves this model as it was.
    ZcData fresh;
    bool read = false;
    try {
        Input in(file.readAll());
        read = fresh.read_model(in, profile);
    } catch (const std::bad_alloc&) {
        // Sizes the checks let through that still cannot be allocated (bad_array_new_length
        // included): the file is refused like any other it cannot be read from.
        read = false;
    } catch (const std::length_error&) {
        // A vector asked for more elements than it can ever hold throws this instead of bad_alloc,
        // and the file is refused in the same way.
        read = false;
    }
    if (!read)
        throw ZFileException(path, ZFileException::code_corrupt);
    dimension = fresh.dimension;
    mask = std::move(fresh.mask);
    aux_image = std::move(fresh.aux_image);
    point_flags = std::move(fresh.point_flags);
    points = std::move(fresh.points);
    point_indices = std::move(fresh.point_indices);
    // These four lists were made from the old points. They have to be emptied, because
    // remap_points builds them only while they are empty and would otherwise keep lists of the
    // former model.
    points_base = ZIntVector();
    points_remapped = ZIntVector();
    indices_base = ZIntVector();
    indices_remapped = ZIntVector();
    mean = std::move(fresh.mean);
    basis = std::move(fresh.basis);
    projection = std::move(fresh.projection);
    sample_coefficients = std::move(fresh.sample_coefficients);
    sample_attributes = std::move(fresh.sample_attributes);
    directions_positive = std::move(fresh.directions_positive);
    directions_negative = std::move(fresh.directions_negative);
    sample_names = std::move(fresh.sample_names);
    factor_basis = std::move(fresh.factor_basis);
}

namespace {

// Bytes reading a model of `pixels` frame pixels and n components takes: the frame's images
// while they are read and converted (about 17 bytes a pixel) and its mean (3 doubles a
// pixel), then for each component its basis column and projection row (6 doubles a pixel).
int64_t model_bytes(int64_t pixels, int64_t n) { return 48 * pixels * (1 + n); }
// The factor basis of the second form: 13 columns of 3 doubles a pixel.
int64_t factor_bytes(int64_t pixels) { return 24 * pixels * ZcData::FACTOR_COLUMNS; }

} // namespace

bool ZcData::read_model(Input& in, const ZICC* profile)
{
    // The frame is the mask's: what it alone takes is checked against the file before any
    // image is inflated, so that a file of a few flat images cannot ask for a frame the
    // size of the largest image each could hold.
    {
        int32_t mask_width = 0, mask_height = 0;
        // The two sizes are only looked at, since packed_image reads them again as the start of
        // the mask's header. With no components the estimate is 48 bytes a pixel, so a 1000 x 1000
        // mask asks for 48,000,000 bytes.
        if (!in.peek_int32(0, mask_width) || !in.peek_int32(4, mask_height) || mask_width < 1 || mask_height < 1 ||
            mask_width > MAX_IMAGE_SIDE || mask_height > MAX_IMAGE_SIDE ||
            !in.may_take(model_bytes(int64_t(mask_width) * mask_height, 0)))
            return false;
    }
    // Mask and auxiliary image, grey.
    Packed images[2];
    for (Packed& image : images) {
        if (!in.packed_image(image))
            return false;
        if (image.type == ZGeneralPixelMap::BGRA8) {
            std::vector<uint8_t> grey(size_t(image.width) * size_t(image.height));
            for (size_t j = 0; j < grey.size(); ++j) {
                const uint8_t* p = &image.bytes[3 * j];
                // The bytes are blue, green, red. The weights add up to 256, so white stays 255,
                // and pure green gives 154 * 255 >> 8 = 153.
                grey[j] = uint8_t((154 * p[1] + 77 * p[2] + 25 * p[0]) >> 8);
            }
            image.bytes = std::move(grey);
            image.type = ZGeneralPixelMap::Alpha8;
        }
    }
    const int32_t w = images[0].width;
    const int32_t h = images[0].height;
    if (images[1].width != w || images[1].height != h)
        return false;
    const int64_t pixels = int64_t(w) * h;
    for (int k = 0; k < 2; ++k) {
        auto map = std::make_unique<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::Alpha8);
        for (int32_t y = 0; y < h; ++y)
            std::copy(images[k].bytes.begin() + size_t(y) * size_t(w), images[k].bytes.begin() + size_t(y + 1) * size_t(w),
                      map->row(y));
        (k == 0 ? mask : aux_image) = std::move(map);
    }
    // Called for its side effect: it sets the dimension that sizes the basis, the mean and the
    // factor basis below, so the mask has to be in place by now.
    inq_dimension();
    if (!in.int_list(points) || !in.int_list(point_indices) || !in.int_list(point_flags))
        return false;
    // The points are x, y pairs, so index i needs the elements 2i and 2i + 1. With 10 values,
    // index 4 is accepted (9 < 10) and index 5 refused (11).
    for (int i = 0; i < point_indices.inq_count(); ++i)
        if (point_indices[i] < 0 || int64_t(point_indices[i]) * 2 + 1 >= points.inq_count())
            return false;

    // Reference image R; R' is R in the working profile.
    auto frame_colour = [&](Packed& image) {
        return image.type == ZGeneralPixelMap::BGRA8 && image.width == w && image.height == h;
    };
    Packed reference;
    if (!in.packed_image(reference) || !frame_colour(reference))
        return false;
    // The unconverted reference is kept beside the converted one, because the component and factor
    // images are stored relative to the unconverted colours.
    std::vector<uint8_t> converted_reference = reference.bytes;
    ZColourTransform transform;
    // Without a usable profile the images are taken as stored, and the conversion steps below are
    // skipped.
    const bool convert = profile && !profile->is_empty() && transform.set_from_srgb(*profile);
    // Converts c = 3 bytes a pixel through a BGRA8 buffer.
    std::vector<uint8_t> bgra(size_t(pixels) * 4);
    auto convert_colours = [&](std::vector<uint8_t>& bytes) {
        for (int64_t j = 0; j < pixels; ++j) {
            for (int k = 0; k < 3; ++k)
                bgra[size_t(4 * j + k)] = bytes[size_t(3 * j + k)];
            bgra[size_t(4 * j + 3)] = 255;
        }
        transform.transform_bgra8(bgra.data(), int(pixels));
        for (int64_t j = 0; j < pixels; ++j)
            for (int k = 0; k < 3; ++k)
                bytes[size_t(3 * j + k)] = bgra[size_t(4 * j + k)];
    };
    if (convert)
        convert_colours(converted_reference);

    int32_t n = 0;
    std::vector<int16_t> scales;
    // The component count stands in the file twice, once by itself and once as the length of the
    // scale list, and the two have to agree.
    if (!in.int32(n) || n < 0 || n > MAX_LIST_COUNT || !in.short_list(scales) || int32_t(scales.size()) != n)
        return false;
    // Each component is a whole frame image: the basis is allocated only for as many as the
    // bytes left can hold, and only when the whole model stays within what the file may ask.
    if (!in.can_hold_images(n, 3 * pixels) || !in.may_take(model_bytes(pixels, n)))
        return false;
    basis = ZMatrix(dimension, n);
    const uint8_t* m = mask->row(0);
    for (int32_t i = 0; i < n; ++i) {
        Packed component;
        if (!in.packed_image(component) || !frame_colour(component))
            return false;
        // A component holds differences from the reference, centred on 127, and a profile
        // conversion works on colours. So the difference is added to the reference, the colour is
        // converted, and the converted reference is taken off again. With reference 100, component
        // 137 means colour 110; if these convert to 104 and 115, the component becomes 115 - 104 +
        // 127 = 138.
        if (convert) {
            for (size_t b = 0; b < component.bytes.size(); ++b)
                component.bytes[b] = uint8_t(std::clamp(component.bytes[b] + reference.bytes[b] - 127, 0, 255));
            convert_colours(component.bytes);
            for (size_t b = 0; b < component.bytes.size(); ++b)
                component.bytes[b] = uint8_t(std::clamp(component.bytes[b] - converted_reference[b] + 127, 0, 255));
        }
        // Byte 127 is zero, and e / 3 is the pixel of element e. Byte 254 with scale 20 and mask
        // 255 gives 127 * 20 * 255 / 127 = 5100.
        for (int64_t e = 0; e < 3 * pixels; ++e)
            basis(int(e), i) = (component.bytes[size_t(e)] - 127) * double(scales[size_t(i)]) * m[e / 3] / 127.0;
    }
    // Converted components need no longer be orthogonal to each other, so the general
    // pseudo-inverse is tried for them first. Unconverted ones go straight to the orthogonal one,
    // which is also the fallback when the general one fails.
    if (!convert || !basis.inq_pseudo_inverse(projection))
        basis.inq_orthogonal_pseudo_inverse(projection);

    // The mean: R' weighted by the mask, every element at least 1. The directions of the
    // first form are derived from it, so it is set before they are.
    mean = ZVector(dimension);
    for (int64_t e = 0; e < 3 * pixels; ++e)
        mean[int(e)] = std::max(1.0, double(converted_reference[size_t(e)]) * m[e / 3]);

    if (!in.short_matrix(sample_coefficients))
        return false;
    // The column count chooses the form: any samples mean the first, an empty matrix the second.
    if (sample_coefficients.inq_columns() > 0) {
        // First form: the training samples.
        const int k = sample_coefficients.inq_columns();
        // Samples are columns in the coefficient table and rows in the attribute table, so the
        // one's column count has to match the other's row count. The minimum width covers the
        // fixed attribute columns that derive_directions reads.
        if (sample_coefficients.inq_rows() != n || !in.short_matrix(sample_attributes) ||
            sample_attributes.inq_rows() != k || sample_attributes.inq_columns() < MIN_ATTRIBUTES)
            return false;
        // The tables and names are optional, and the names can follow only after both tables. The
        // tables are read to check them and to get past them; derive_directions fills both
        // direction matrices itself.
        if (!in.at_end()) {
            ZMatrix pair[2];
            for (ZMatrix& table : pair)
                if (!in.short_matrix(table) || table.inq_rows() != n || table.inq_columns() != DIRECTION_COLUMNS)
                    return false;
            if (!in.at_end()) {
                sample_names.resize(size_t(k));
                for (ZUString& name : sample_names)
                    if (!in.utf16(name))
                        return false;
            }
        }
        sample_coefficients.shrink_to_fit();
        factor_basis = ZMatrix();
        // Runs last in this form, because it uses the projection, the mean and both sample tables.
        derive_directions();
    } else {
        // Second form: the factor images.
        sample_coefficients = ZMatrix();
        // The budget covers the basis and the factor basis together. With 10 components that is 48
        // * 11 + 24 * 13 = 840 bytes a pixel.
        if (!in.can_hold_images(FACTOR_COLUMNS, 3 * pixels) || !in.may_take(model_bytes(pixels, n) + factor_bytes(pixels)))
            return false;
        factor_basis = ZMatrix(dimension, FACTOR_COLUMNS);
        for (int c = 0; c < FACTOR_COLUMNS; ++c) {
            Packed factor;
            if (!in.packed_image(factor) || !frame_colour(factor))
                return false;
            // A factor scales the reference, so the scaled colour is converted and then divided by
            // the converted reference. The 90 is divided out before and multiplied in after. With
            // reference 120, factor 60 gives colour 80; if the two convert to 126 and 84, the
            // factor comes back as 84 * 90 / 126 = 60. The lower limit of 1 avoids dividing by
            // zero where the converted reference is black.
            if (convert) {
                for (size_t b = 0; b < factor.bytes.size(); ++b)
                    factor.bytes[b] = uint8_t(std::min(255, reference.bytes[b] * factor.bytes[b] / 90));
                convert_colours(factor.bytes);
                for (size_t b = 0; b < factor.bytes.size(); ++b)
                    factor.bytes[b] =
                        uint8_t(std::min(255, factor.bytes[b] * 90 / std::max(1, int(converted_reference[b]))));
            }
            // Byte 64 is 0, byte 0 is -1 and byte 128 is 1. The writer applies the inverse, (x +
            // 1) * 64.
            for (int64_t e = 0; e < 3 * pixels; ++e)
                factor_basis(int(e), c) = factor.bytes[size_t(e)] / 64.0 - 1.0;
        }
    }

    return true;
}

// Puts the model out in the second form, taking the mask weight off the mean and basis again
// before they are cut to bytes. The colours go out as they stand in memory, with no conversion
// back from the profile the model was read for.
void ZcData::write(const ZFilePath& path) const
{
    if (!mask || !aux_image) {
        report_program_error(ZUString("ZcData::write() - no model"), kSource, __LINE__);
        throw ZFileException(path, ZFileException::code_open_write);
    }
    const int32_t w = mask->width;
    const int32_t h = mask->height;
    const int64_t pixels = int64_t(w) * h;
    auto grey = [&](const ZGeneralPixelMap& map) {
        std::vector<uint8_t> bytes(static_cast<size_t>(pixels));
        for (int32_t y = 0; y < h; ++y)
            std::copy(map.row(y), map.row(y) + w, bytes.begin() + size_t(y) * size_t(w));
        return bytes;
    };
    const uint8_t* m = mask->row(0);
    // Where the mask is 0 the weight is taken as 1, so that the divisions below stay defined.
    auto weight = [&](int64_t e) { return m[e / 3] != 0 ? double(m[e / 3]) : 1.0; };

    Output out;
    out.packed_image(w, h, ZGeneralPixelMap::Alpha8, grey(*mask));
    out.packed_image(w, h, ZGeneralPixelMap::Alpha8, grey(*aux_image));
    out.int_list(points);
    out.int_list(point_indices);
    out.int_list(point_flags);
    std::vector<uint8_t> reference(size_t(3 * pixels));
    // A mean of 30600 under mask 255 gives 120. Elements beyond the end of a shorter mean stay 0.
    for (int64_t e = 0; e < 3 * pixels && e < mean.inq_count(); ++e)
        reference[size_t(e)] = m[e / 3] != 0 ? clamp_byte(mean[int(e)] / m[e / 3]) : 0;
    out.packed_image(w, h, ZGeneralPixelMap::BGRA8, reference);
    const int n = basis.inq_columns();
    // Written twice on purpose: read_model takes the first as the component count and the second
    // as the length of the scale list.
    out.int32(n);
    out.int32(n);
    std::vector<int> scales(size_t(n), 1);
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        // The scale is the smallest whole number that covers the largest unweighted magnitude of
        // the component, which keeps its bytes within 0 to 254.
        for (int64_t e = 0; e < 3 * pixels; ++e)
            s = std::max(s, std::ceil(std::fabs(basis(int(e), i)) / weight(e)));
        // A zero component keeps scale 1, so that its bytes stay defined.
        scales[size_t(i)] = int(std::clamp(s, 1.0, 32767.0));
        out.int16(int16_t(scales[size_t(i)]));
    }
    for (int i = 0; i < n; ++i) {
        std::vector<uint8_t> bytes(size_t(3 * pixels));
        for (int64_t e = 0; e < 3 * pixels; ++e)
            bytes[size_t(e)] = clamp_byte(basis(int(e), i) / weight(e) * 127.0 / scales[size_t(i)] + 127.0);
        out.packed_image(w, h, ZGeneralPixelMap::BGRA8, bytes);
    }
    // No rows and no columns: read_model takes an empty sample matrix as the sign that the factor
    // images follow.
    out.int32(0);
    out.int32(0);
    for (int c = 0; c < FACTOR_COLUMNS; ++c) {
        std::vector<uint8_t> bytes(size_t(3 * pixels));
        for (int64_t e = 0; e < 3 * pixels; ++e)
            bytes[size_t(e)] = c < factor_basis.inq_columns() ? clamp_byte((factor_basis(int(e), c) + 1.0) * 64.0) : 64;
        out.packed_image(w, h, ZGeneralPixelMap::BGRA8, bytes);
    }
    // A new file beside the old one, renamed over it once every byte was written: a
    // write cut short leaves the old model whole.
    if (out.out.size() > size_t(INT_MAX) ||
        !write_file_replacing(path.inq_full_path().to_qstring(),
                              QByteArray::fromRawData(reinterpret_cast<const char*>(out.out.data()),
                                                      static_cast<int>(out.out.size()))))
        throw ZFileException(path, ZFileException::code_open_write);
}

// ---- conversions --------------------------------------------------------------------------

bool ZcData::is_frame_image(const ZGeneralPixelMap& image, int bytes_per_pixel) const
{
    // Four channels are required along with the byte count, so 4 bytes mean 8-bit and 8 bytes mean
    // 16-bit channels. A model without a mask fails here too, and the conversions then return with
    // their output untouched.
    if (mask && image.has_pixels() && image.width == mask->width && image.height == mask->height &&
        image.inq_channel_count() * image.inq_bytes_per_channel() == bytes_per_pixel &&
        image.inq_channel_count() == 4)
        return true;
    report_program_error(ZUString("ZcData - image of the wrong size or type"), kSource, __LINE__);
    return false;
}

void ZcData::image_to_vector(const ZGeneralPixelMap& image, ZVector& out) const
{
    if (!is_frame_image(image, 4))
        return;
    const int32_t w = mask->width;
    out.resize(3 * w * mask->height, true);
    // The frame is split by pixel index, with row j / w and column j % w. Each pixel writes only
    // its own three elements, so the chunks need no lock.
    for_chunks(int64_t(w) * mask->height, [&](int64_t first, int64_t end) {
        for (int64_t j = first; j < end; ++j) {
            const uint8_t* p = image.row(int(j / w)) + 4 * (j % w);
            const double m = mask->row(int(j / w))[j % w];
            for (int k = 0; k < 3; ++k)
                out[int(3 * j + k)] = p[k] * m;
        }
    });
}

void ZcData::image16_to_vector(const ZGeneralPixelMap& image, ZVector& out) const
{
    if (!is_frame_image(image, 8))
        return;
    const int32_t w = mask->width;
    out.resize(3 * w * mask->height, true);
    for_chunks(int64_t(w) * mask->height, [&](int64_t first, int64_t end) {
        for (int64_t j = first; j < end; ++j) {
            const auto* p = reinterpret_cast<const uint16_t*>(image.row(int(j / w))) + 4 * (j % w);
            const int m = mask->row(int(j / w))[j % w];
            // Dividing by 257 brings 16-bit values to the scale of image_to_vector: 65535 * 255 /
            // 257 = 65025 = 255 * 255. The product fits an int, and the division cuts the
            // fraction.
            for (int k = 0; k < 3; ++k)
                out[int(3 * j + k)] = double(p[k] * m / 257);
        }
    });
}

void ZcData::vector_to_image(ZGeneralPixelMap& image, const ZVector& v) const
{
    if (!is_frame_image(image, 4))
        return;
    const int32_t w = mask->width;
    if (v.inq_count() < 3 * w * mask->height) {
        report_program_error(ZUString("ZcData::vector_to_image() - vector too short"), kSource, __LINE__);
        return;
    }
    for_chunks(int64_t(w) * mask->height, [&](int64_t first, int64_t end) {
        for (int64_t j = first; j < end; ++j) {
            uint8_t* p = image.row(int(j / w)) + 4 * (j % w);
            const int m = mask->row(int(j / w))[j % w];
            // The weight is divided out again: 30600 under mask 255 gives 120. Pixels with mask 0
            // become black, and the fourth channel is left as it was.
            for (int k = 0; k < 3; ++k)
                p[k] = m != 0 ? clamp_byte(v[int(3 * j + k)] / m) : 0;
        }
    });
}

void ZcData::vector_to_image16(ZGeneralPixelMap& image, const ZVector& v) const
{
    if (!is_frame_image(image, 8))
        return;
    const int32_t w = mask->width;
    if (v.inq_count() < 3 * w * mask->height) {
        report_program_error(ZUString("ZcData::vector_to_image16() - vector too short"), kSource, __LINE__);
        return;
    }
    for_chunks(int64_t(w) * mask->height, [&](int64_t first, int64_t end) {
        for (int64_t j = first; j < end; ++j) {
            auto* p = reinterpret_cast<uint16_t*>(image.row(int(j / w))) + 4 * (j % w);
            const int m = mask->row(int(j / w))[j % w];
            for (int k = 0; k < 3; ++k) {
                if (m == 0) {
                    p[k] = 0;
                    continue;
                }
                // The inverse of the step in image16_to_vector: 30600 * 257 / 255 = 30840, which
                // is 120 * 257. The next line cuts to the 16-bit range and turns NaN into 0.
                const double value = v[int(3 * j + k)] * 257.0 / m;
                p[k] = !(value > 0.0) ? 0 : value >= 65535.0 ? 65535 : uint16_t(value);
            }
        }
    });
}

// ---- factors and points -------------------------------------------------------------------

void ZcData::inq_factor_vector(ZVector& out, const ZVector& a) const
{
    if (a.inq_count() < FACTOR_COLUMNS) {
        report_program_error(ZUString("ZcData::inq_factor_vector() - fewer than 13 attributes"), kSource, __LINE__);
        return;
    }
    auto sign = [](double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; };
    double w[FACTOR_COLUMNS] = {};
    // Attributes 2 to 6 drive columns 0 to 4, and 10 to 12 drive the columns of the same number.
    // Columns 5 to 8 get their weights from attributes 7 and 8 further down.
    for (int c = 0; c < 5; ++c)
        w[c] = a[2 + c];
    for (int c = 10; c < 13; ++c)
        w[c] = a[c];
    // Attribute 9 sets how far attributes 7 and 8 act through their own columns: t is 0 at -1.2,
    // 0.6 at 0 and 1 at 0.8.
    const double t = (a[9] + 1.2) * 0.5;
    const double s7 = sign(a[7]);
    const double s8 = sign(a[8]);
    // h7 = (1 - t)(-s7 e9) + t d7, d7 = e5 (a[7] >= 0) or -e7; likewise h8 with e6, e8.
    double h7[FACTOR_COLUMNS] = {};
    double h8[FACTOR_COLUMNS] = {};
    h7[9] = (1 - t) * -s7;
    h8[9] = (1 - t) * -s8;
    if (a[7] >= 0)
        h7[5] += t;
    else
        h7[7] -= t;
    if (a[8] >= 0)
        h8[6] += t;
    else
        h8[8] -= t;
    w[9] += a[9];
    for (int c = 0; c < FACTOR_COLUMNS; ++c) {
        const double e9 = c == 9 ? 1.0 : 0.0;
        // The sign of attribute 7 chooses its column, 5 or 7, and attribute 8 chooses 6 or 8
        // likewise; both signs act on column 9 alike. With a[7] = 0.5 and a[8] = a[9] = 0, t is
        // 0.6, so w[5] = 0.5 * 0.6 = 0.3 and w[9] = 0.5 * -0.4 = -0.2. With a[7] = -0.5, w[7] is
        // 0.3 and w[9] is again -0.2.
        w[c] += a[7] * (h7[c] - a[9] * s7 * e9) + a[8] * (h8[c] - a[9] * s8 * e9);
    }
    const int rows = factor_basis.inq_rows();
    out.resize(rows, true);
    // The result is a factor for each element, and 1.0 changes nothing. Attributes that are all 0
    // leave it there, and so does a basis with too few columns.
    out.fill(1.0);
    if (factor_basis.inq_columns() < FACTOR_COLUMNS)
        return;
    for (int c = 0; c < FACTOR_COLUMNS; ++c) {
        if (w[c] == 0.0)
            continue;
        for (int r = 0; r < rows; ++r)
            out[r] += factor_basis(r, c) * w[c];
    }
}

void ZcData::render_factor_channels(ZGeneralPixelMap& image) const
{
    if (factor_basis.inq_columns() < FACTOR_COLUMNS || !is_frame_image(image, 4) ||
        image.type != ZGeneralPixelMap::BGRA8)
        return;
    const int32_t w = mask->width;
    for_chunks(int64_t(w) * mask->height, [&](int64_t first, int64_t end) {
        for (int64_t j = first; j < end; ++j) {
            uint8_t* p = image.row(int(j / w)) + 4 * (j % w);
            // Only the first of the pixel's three basis rows is read, and only the first two
            // channels of the image are written.
            const int row = int(3 * j);
            const int pairs[2][2] = {{5, 7}, {6, 8}};
            for (int b = 0; b < 2; ++b) {
                const double a = factor_basis(row, pairs[b][0]);
                const double nb = -factor_basis(row, pairs[b][1]);
                // The blend leans towards a when the sum of both is positive and towards nb when
                // it is negative. With a = nb = 0.5, c is 0.8, the blend is 0.5 and the byte is
                // (0.5 * 1.6 + 1) * 128 = 230. Two zeros give 128.
                const double c = (a + nb) * 0.3 + 0.5;
                p[b] = clamp_byte((((1 - c) * nb + c * a) * 1.6 + 1) * 128);
            }
        }
    });
}

// Fills the base and remapped lists and leaves points and point_indices themselves alone. Each
// list is built once, so a later call with another map keeps the first result until a new read
// empties the lists. Without use_map only the base lists are filled.
bool ZcData::remap_points(bool use_map, const ZShortVector& map)
{
    const int n = points.inq_count() / 2;
    if (use_map && map.inq_count() < n) {
        report_program_error(ZUString("ZcData::remap_points() - point map shorter than the points"), kSource,
                             __LINE__);
        return false;
    }
    if (points_base.inq_count() == 0) {
        points_base = points;
        indices_base = point_indices;
    }
    if (points_remapped.inq_count() == 0 && use_map) {
        std::vector<int> m(static_cast<size_t>(n));
        // An entry gives the slot its point moves to, and -1 keeps the point in place. The map 2,
        // -1, 0 becomes 2, 1, 0: points 0 and 2 change places and index 0 turns into 2.
        for (int j = 0; j < n; ++j)
            m[size_t(j)] = map[j] == -1 ? j : map[j];
        // Starts as a full copy, so a slot that no point moves to keeps its old coordinates. The
        // loop reads from the untouched list, so that swapped points do not overwrite each other.
        // When two points share a slot, the later one stays.
        points_remapped = points;
        for (int j = 0; j < n; ++j)
            if (m[size_t(j)] >= 0 && 2 * m[size_t(j)] + 1 < points.inq_count()) {
                points_remapped[2 * m[size_t(j)]] = points[2 * j];
                points_remapped[2 * m[size_t(j)] + 1] = points[2 * j + 1];
            }
        indices_remapped = ZIntVector(point_indices.inq_count());
        for (int i = 0; i < point_indices.inq_count(); ++i) {
            const int from = point_indices[i];
            indices_remapped[i] = from >= 0 && from < n ? m[size_t(from)] : from;
        }
    }
    return true;
}

// ---- attribute directions -----------------------------------------------------------------

ZVector remove_projection(const ZVector& v, const ZVector& u)
{
    // u need not have unit length, since its square is divided out. For v = (3, 4) and u = (2, 0)
    // the share is 6 / 4 = 1.5, leaving (0, 4). A zero u changes nothing, so the callers can pass
    // directions that came out empty.
    const double uu = u.dot(u);
    if (uu == 0.0)
        return v;
    ZVector out(v);
    out.add_scaled(-v.dot(u) / uu, u);
    return out;
}

double projection_ratio(const ZVector& a, const ZVector& b, const ZVector& u)
{
    // Measures in lengths of u how far a lies beyond b along u: a - b = (3, 4) with u = (2, 0)
    // gives 1.5. A zero u gives 0 instead of a division by zero.
    const double uu = u.dot(u);
    return uu == 0.0 ? 0.0 : (a - b).dot(u) / uu;
}

ZVector ZcData::inq_attribute_direction(int j, bool positive) const
{
    const int n = sample_coefficients.inq_rows();
    const int k = sample_coefficients.inq_columns();
    ZVector w(n);
    if (j < 0 || j >= sample_attributes.inq_columns() || sample_attributes.inq_rows() != k)
        return w;
    double q = 0.0;
    for (int i = 0; i < k; ++i) {
        const double a = sample_attributes(i, j);
        // Samples at 0 count for neither side, and the negated tests leave out NaN too.
        if (positive ? !(a > 0) : !(a < 0))
            continue;
        w.add_scaled(a, sample_coefficients.inq_column(i));
        q += a * a;
    }
    // No sample on this side: no direction.
    if (q == 0.0)
        return w;
    // This is the least-squares slope through zero, the change in coefficients for one unit of the
    // attribute. Samples c and 2c with attributes 1 and 2 give (c + 4c) / 5 = c.
    return w * (1.0 / q);
}

// Fills the direction columns in coefficient space: 0 to 13 for the attributes, 14 for the mean,
// 15 to 17 for its red, green and blue parts and 18 for an equal shift of all elements. Chosen
// columns are then made orthogonal to those before them.
void ZcData::derive_directions()
{
    const int n = sample_coefficients.inq_rows();
    const int k = sample_coefficients.inq_columns();
    // Sized before the checks, so both matrices have their full column count even when the tables
    // do not fit together and nothing is derived.
    directions_positive = ZMatrix(n, DIRECTION_COLUMNS);
    directions_negative = ZMatrix(n, DIRECTION_COLUMNS);
    if (n == 0 || k == 0 || sample_attributes.inq_rows() != k || sample_attributes.inq_columns() < MIN_ATTRIBUTES ||
        projection.inq_columns() != mean.inq_count() || projection.inq_rows() != n)
        return;
    auto sign = [](double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; };
    const ZVector m = projection.multiply(mean);
    ZVector channel[3];
    for (int c = 0; c < 3; ++c) {
        ZVector part(mean.inq_count());
        // Keeps one channel of the mean and leaves the others at zero, so the three projected
        // parts add up to the projected mean.
        for (int e = c; e < mean.inq_count(); e += 3)
            part[e] = mean[e];
        channel[c] = projection.multiply(part);
    }
    ZVector constant(mean.inq_count());
    constant.fill(32768.0);
    const ZVector c = projection.multiply(constant);
    // Elements run blue, green, red, which makes channel 2 the red one.
    const ZVector& m_r = channel[2];
    const ZVector& m_g = channel[1];
    const ZVector& m_b = channel[0];

    // Attribute 9.
    ZVector o(n);
    double s = 0.0;
    for (int i = 0; i < k; ++i) {
        // Each sample counts with the sign of its attribute only, and the total is divided by the
        // sum of magnitudes: attributes 1 and -0.5 give (c1 - c2) / 1.5.
        o.add_scaled(sign(sample_attributes(i, 9)), sample_coefficients.inq_column(i));
        s += std::fabs(sample_attributes(i, 9));
    }
    if (s != 0.0)
        o *= 1.0 / s;
    else
        o.set_zero();
    // Takes the brightness and channel directions out of attribute 9. They are not orthogonal to
    // each other, so the result depends on the order of the list.
    for (const ZVector* u : {&m, &m_r, &m_g, &m_b, &c})
        o = remove_projection(o, *u);
    directions_positive.set_column(9, o);

    // One-sided directions of attributes 7 and 8.
    for (int j : {7, 8}) {
        for (int side : {-1, 1}) {
            ZVector h(n);
            double t_sum = 0.0;
            for (int i = 0; i < k; ++i) {
                const double a = sample_attributes(i, j);
                // Maps attribute 9 from -1 .. 1 to 0 .. 1. A sample with t = 0 would add nothing
                // to the divisor, so it is left out.
                const double t = (sample_attributes(i, 9) + 1) * 0.5;
                if (sign(a) != side || t == 0.0)
                    continue;
                h += sample_coefficients.inq_column(i);
                h.add_scaled(-t, o);
                t_sum += t * a;
            }
            if (t_sum != 0.0) {
                // On the negative side t_sum is normally below zero, which turns the sum round, so
                // h is again the change for one unit of the attribute. A single sample c with a =
                // 0.5 and attribute 9 at 0 gives (c - 0.5 o) / 0.25 + o = 4c - o.
                h *= 1.0 / t_sum;
                h.add_scaled(side, o);
                // Limits the length to 3: a vector of length 6 is halved, one of length 2 stays as
                // it is.
                h *= 1.0 / std::max(1.0, h.length() / 3.0);
            } else {
                h.set_zero();
            }
            (side > 0 ? directions_positive : directions_negative).set_column(j, h);
        }
    }
    // These attributes get a positive direction only. Their negative columns stay zero, which
    // makes them harmless in the projections below.
    for (int j = 0; j < 14; ++j)
        if (j != 7 && j != 8 && j != 9)
            directions_positive.set_column(j, inq_attribute_direction(j, true));
    directions_positive.set_column(14, m);
    directions_positive.set_column(15, m_r);
    directions_positive.set_column(16, m_g);
    directions_positive.set_column(17, m_b);
    directions_positive.set_column(18, c);

    // The order sets the priority: an earlier column keeps its direction and a later one loses
    // what it shares with it. Column 2 comes first and is never changed. Column 8 is not in the
    // list and keeps the direction found above.
    const int order[13] = {2, 15, 16, 17, 18, 14, 9, 7, 10, 11, 5, 6, 12};
    std::vector<ZVector> x(13), y(13);
    for (int p = 0; p < 13; ++p) {
        x[size_t(p)] = directions_positive.inq_column(order[p]);
        y[size_t(p)] = directions_negative.inq_column(order[p]);
    }
    for (int p = 1; p < 13; ++p) {
        ZVector a = x[size_t(p)];
        ZVector b = y[size_t(p)];
        // Each side is cleared of both sides of every earlier position but not of its own
        // opposite, so the two directions of attribute 7 may still share a part.
        for (int q = 0; q < p; ++q) {
            a = remove_projection(a, x[size_t(q)]);
            a = remove_projection(a, y[size_t(q)]);
            b = remove_projection(b, x[size_t(q)]);
            b = remove_projection(b, y[size_t(q)]);
        }
        x[size_t(p)] = a;
        y[size_t(p)] = b;
    }
    for (int p = 1; p < 13; ++p) {
        directions_positive.set_column(order[p], x[size_t(p)]);
        directions_negative.set_column(order[p], y[size_t(p)]);
    }
    for (int j : {3, 4})
        directions_positive.set_column(j, remove_projection(directions_positive.inq_column(j), m));
}

ZVector ZcData::refine_direction(const ZVector& d) const
{
    const int k = sample_coefficients.inq_columns();
    ZMatrix inverse;
    // Without samples, as in the second form, or without an inverse, the direction is returned
    // unchanged.
    if (k == 0 || d.inq_count() != sample_coefficients.inq_rows() || !sample_coefficients.inq_pseudo_inverse(inverse))
        return d;
    // Expresses the direction as one weight for each sample, so that the weights can be limited
    // before they are turned back into coefficients.
    ZVector p = inverse.multiply(d);
    // With this limit, a weight added to an even share of 1 / k does not go below zero.
    const double floor_weight = -1.0 / k;
    // Clipping raises the sum and the shift brings it back to zero, which can push weights below
    // the limit again, so the two steps alternate. With k = 4, the weights 1, -0.5, -0.5, 0 are
    // clipped to 1, -0.25, -0.25, 0; their sum of 0.5 takes 0.125 off each. The loop ends when the
    // clipped sum is below 0.01, or after 100 rounds.
    for (int iteration = 0; iteration < 100; ++iteration) {
        for (int i = 0; i < k; ++i)
            p[i] = std::max(p[i], floor_weight);
        const double s = p.sum();
        if (s < 0.01)
            break;
        p += -s / k;
    }
    return sample_coefficients.multiply(p);
}

void ZcData::update_directions(bool recompute)
{
    // Recomputing starts again from the samples and drops earlier refinements. Otherwise the
    // current columns are refined in place, so each call builds on the last.
    if (recompute) {
        derive_directions();
        return;
    }
    if (directions_positive.inq_columns() != DIRECTION_COLUMNS || directions_negative.inq_columns() != DIRECTION_COLUMNS)
        return;
    for (int j : {9, 7, 8})
        directions_positive.set_column(j, refine_direction(directions_positive.inq_column(j)));
    // Attribute 9 is missing here because derive_directions leaves its negative column at zero.
    for (int j : {7, 8})
        directions_negative.set_column(j, refine_direction(directions_negative.inq_column(j)));
}
