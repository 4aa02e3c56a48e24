#include "FaceRetouch/Files/ZbData.h"

#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MeshData.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZFileException.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/KeyValue/ZObjectReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRFile.h"

#include <QFileInfo>
#include <QString>

#include <climits>
#include <cmath>
#include <vector>

// The file stream and its length, so that every count is checked against the bytes that
// are really left before anything is sized by it.
class ZbData::Input
{
public:
    explicit Input(int64_t length) : length(length) {}

    int64_t inq_left() const { return length - stream.inq_consumed(); }

    bool read_count(int32_t& n, int64_t bytes_each)
    {
        return stream.read_int32(n) && uint32_t(n) <= uint32_t(MAX_VECTOR_COUNT) && int64_t(n) * bytes_each <= inq_left();
    }

    // A short vector: int32 count n (0 .. 9,999,999), then n big-endian 16-bit values.
    bool read_short_vector(ZShortVector& v)
    {
        int32_t n = 0;
        if (!read_count(n, 2))
            return false;
        v.resize(n);
        for (int32_t i = 0; i < n; ++i)
            if (!stream.read_int16(v[i]))
                return false;
        return true;
    }

    // A short vector turned into doubles: each value times 2^-shift.
    bool read_scaled_vector(ZVector& v, int shift)
    {
        ZShortVector s;
        if (!read_short_vector(s))
            return false;
        v = ZVector(s, shift);
        return true;
    }

    // A map block: int32 width and height (each 0 .. limit), then the pixels row by row,
    // one byte each (grey) or two going to the green and red bytes of a BGRA8 pixel.
    bool read_map(std::shared_ptr<ZGeneralPixelMap>& map, int32_t limit, bool two_channel)
    {
        int32_t w = 0, h = 0;
        if (!stream.read_int32(w) || !stream.read_int32(h) || w < 0 || h < 0 || w > limit || h > limit)
            return false;
        const int per_pixel = two_channel ? 2 : 1;
        if (int64_t(w) * h * per_pixel > inq_left())
            return false;
        const int type = two_channel ? ZGeneralPixelMap::BGRA8 : ZGeneralPixelMap::Alpha8;
        auto result = w > 0 && h > 0 ? std::make_unique<ZGeneralPixelMap>(w, h, type) : std::make_unique<ZGeneralPixelMap>();
        result->type = type;
        std::vector<uint8_t> row(size_t(w) * size_t(per_pixel));
        for (int32_t y = 0; y < h; ++y) {
            if (w > 0 && !stream.read(row.data(), int(row.size())))
                return false;
            uint8_t* out = result->row(y);
            if (!two_channel) {
                std::copy(row.begin(), row.end(), out);
                continue;
            }
            for (int32_t x = 0; x < w; ++x) {
                out[4 * x] = 0;
                out[4 * x + 1] = row[size_t(2 * x)];
                out[4 * x + 2] = row[size_t(2 * x + 1)];
                out[4 * x + 3] = 0;
            }
        }
        map = std::move(result);
        return true;
    }

    // The text form of a key-value document ends its dictionary with a closing brace and a
    // line feed; the reader stops at the brace. The line feed belongs to the document: no
    // section that can follow one begins with that byte (a key-value header begins with
    // 'Z', a count of at most 9,999,999 with a zero byte).
    void skip_line_end()
    {
        if (stream.peek() == '\n')
            stream.advance();
    }

    ZRFile stream;

private:
    int64_t length;
};

ZbData::ZbData() = default;
ZbData::ZbData(ZbData&&) noexcept = default;
ZbData& ZbData::operator=(ZbData&&) noexcept = default;
ZbData::~ZbData() = default;

ZFilePath ZbData::inq_model_path(const B3FaceKind& kind)
{
    return ZFilePath::data_file(QStringLiteral("data"), QString::fromUtf8(kind.inq_zb_key().inq_text()) + ".zb");
}

void ZbData::read(const ZFilePath& path, int32_t pose)
{
    if (!path.exists())
        throw ZFileException(path, ZFileException::code_missing);
    const auto corrupt = [&path]() { throw ZFileException(path, ZFileException::code_corrupt); };
    // The stream counts its bytes in 32 bits; no model comes near that size.
    const int64_t length = QFileInfo(path.inq_full_path().to_qstring()).size();
    if (length < 0 || length >= INT32_MAX)
        corrupt();
    Input in(length);
    try {
        in.stream.open(path);
    } catch (const ZException&) {
        corrupt();
    }

    ZbData fresh;
    if (!fresh.read_shape_model(in, pose))
        corrupt();
    if (!in.read_map(fresh.template_maps[0], MAP_LIMIT, true) || !in.read_map(fresh.template_maps[1], MAP_LIMIT, false) ||
        !in.read_map(fresh.template_maps[2], MAP_LIMIT, false))
        corrupt();
    fresh.read_markup_models(in);
    if (!in.read_scaled_vector(fresh.further_vectors[3], 2) || !in.read_scaled_vector(fresh.extra_vectors[0], 2) ||
        !in.read_map(fresh.template_maps[3], MAP_LIMIT, false) || !in.read_map(fresh.template_maps[4], MAP_LIMIT, false))
        corrupt();
    fresh.engine_flag = 1;

    // Optional sections: present unless the file ends where they would begin.
    if (in.stream.at_end())
        fresh.section_present[0] = 0;
    else if (!in.read_scaled_vector(fresh.extra_vectors[1], 4))
        corrupt();
    for (int k = 0; k < 2; ++k) {
        if (in.stream.at_end())
            fresh.section_present[1 + k] = 0;
        else if (!in.read_map(fresh.template_maps[5 + k], MAP_LIMIT, false))
            corrupt();
    }
    if (!in.stream.at_end() &&
        (!in.read_map(fresh.template_maps[7], LARGE_MAP_LIMIT, false) || !in.read_scaled_vector(fresh.engine_point_vector, 4)))
        corrupt();

    if (!fresh.is_consistent())
        corrupt();
    fresh.take_skin_prior();
    *this = std::move(fresh);
}

bool ZbData::read_shape_model(Input& in, int32_t pose)
{
    for (ZShortVector& mask : group_masks)
        if (!in.read_short_vector(mask))
            return false;
    if (!in.read_short_vector(point_visibility))
        return false;
    for (ZVector& v : model_vectors)
        if (!in.read_scaled_vector(v, 4))
            return false;
    ZShortVector index;
    if (!in.read_short_vector(index))
        return false;
    model_index = ZIntVector(index);
    if (!in.read_short_vector(colour_point_map) || !in.read_short_vector(fit_exclusion_flags))
        return false;

    // Sample shapes: a bounding rectangle in 1/32 pixel and P byte pairs each, so N
    // columns take N x (16 + 2P) bytes, which must be in the file.
    const int32_t p = point_visibility.inq_count();
    int32_t n = 0;
    if (!in.stream.read_int32(n) || n < 0 || int64_t(n) * (16 + 2 * int64_t(p)) > in.inq_left())
        return false;
    sample_matrix.resize(2 * p, n);
    std::vector<uint8_t> pairs(size_t(2) * size_t(p));
    for (int32_t j = 0; j < n; ++j) {
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (!in.stream.read_int32(x0) || !in.stream.read_int32(y0) || !in.stream.read_int32(x1) ||
            !in.stream.read_int32(y1))
            return false;
        if (p > 0 && !in.stream.read(pairs.data(), int(pairs.size())))
            return false;
        const double left = x0 / 32.0, top = y0 / 32.0, right = x1 / 32.0, bottom = y1 / 32.0;
        for (int32_t i = 0; i < p; ++i) {
            sample_matrix(2 * i, j) = left + (right - left) * pairs[size_t(2 * i)] / 255.0;
            sample_matrix(2 * i + 1, j) = top + (bottom - top) * pairs[size_t(2 * i + 1)] / 255.0;
        }
    }

    if (!in.read_short_vector(basis_column_masks[0]) || !in.read_short_vector(basis_column_masks[1]))
        return false;
    for (ZVector& shape : model_shapes)
        if (!in.read_scaled_vector(shape, 4))
            return false;
    if (!in.read_scaled_vector(further_vectors[0], 4) || !in.read_scaled_vector(further_vectors[1], 4) ||
        !in.read_scaled_vector(further_vectors[2], 2))
        return false;
    if (!in.read_short_vector(blend_exempt_flags))
        return false;
    for (ZVector& v : pose_variants)
        if (!in.read_scaled_vector(v, 4))
            return false;
    if (!in.read_scaled_vector(further_vectors[4], 4))
        return false;
    pose_flag = pose;
    side_selector = pose;
    return true;
}

void ZbData::read_markup_models(Input& in)
{
    {
        ZObjectReader reader(in.stream);
        mesh = std::make_unique<MeshData>(reader.root_kvd(), reader, 0);
    }
    in.skip_line_end();
    ZObjectReader reader(in.stream);
    markup = std::make_unique<MarkupData>(reader.root_kvd(), reader, 0);
    in.skip_line_end();
}

bool ZbData::is_consistent() const
{
    const int32_t p = point_visibility.inq_count();
    for (const ZShortVector& mask : group_masks)
        if (mask.inq_count() != p)
            return false;
    if (fit_exclusion_flags.inq_count() != p || blend_exempt_flags.inq_count() != p)
        return false;
    for (const ZVector& shape : model_shapes)
        if (shape.inq_count() != 2 * p)
            return false;
    for (const ZVector& v : pose_variants)
        if (v.inq_count() != 2 * p)
            return false;
    for (int k : {0, 3, 4})
        if (further_vectors[k].inq_count() != 2 * p)
            return false;
    return mesh != nullptr && markup != nullptr && markup->inq_point_count() == p;
}

void ZbData::take_skin_prior()
{
    skin_prior_map.reset();
    skin_prior_points = ZVector();
    const std::shared_ptr<ZGeneralPixelMap>& map = template_maps[5];
    const ZVector& points = extra_vectors[0];
    const int32_t p = inq_point_count();
    if (!map || !map->has_pixels() || map->type != ZGeneralPixelMap::Alpha8 || p == 0 || points.inq_count() != 2 * p)
        return;
    // The points place the map on the face: each must lie on it.
    for (int32_t i = 0; i < p; ++i) {
        const double x = points[2 * i], y = points[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y) || x < 0.0 || y < 0.0 || x > map->width || y > map->height)
            return;
    }
    skin_prior_map = map;
    skin_prior_points = points;
}
