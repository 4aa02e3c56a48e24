/*
 * Holds what the format readers share: the path, the records read on demand, the step from raster
 * to pixel map and the size check made before allocating. A concrete reader supplies read_info and
 * read_raster. The pixel limit is one atomic value for the whole process, read afresh at each size
 * check.
 */
#include "Utility/ImageFiles/ZImageReaderBase.h"

#include <atomic>
#include <cstdint>
#include <limits>

#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

ZImageReaderBase::ZImageReaderBase(const ZFilePath& path) : path(path)
{
}

ZImageReaderBase::~ZImageReaderBase() = default;

std::unique_ptr<ZGeneralPixelMap> ZImageReaderBase::read_pixel_map(int min_width, int min_height)
{
    ZRasterHandle raster = read_raster(min_width, min_height);
    ZRasterBuffer& r = *raster;
    const int type = r.format.has_colour ? ZGeneralPixelMap::BGRA8 : ZGeneralPixelMap::Alpha8;
    // Pixels that someone else also refers to, or that the raster does not own, must not change
    // hands, so the map is built from the raster instead.
    if (r.ref_count != 1 || r.not_owned)
        return std::make_unique<ZGeneralPixelMap>(r);
    // The raster is ours alone: the map takes over its pixels instead of copying them.
    auto map = std::make_unique<ZGeneralPixelMap>(r.format.width, r.format.height, type, r.stride, r.data, true);
    // Set only after the map exists: if creating it throws, the raster still owns the pixels.
    // Without this line both would own them.
    r.not_owned = true;
    return map;
}

// The reference is to the member, so a later read that replaces the record shows through it. Copy
// the shared_ptr to keep the present one.
const std::shared_ptr<ZImageAttrs>& ZImageReaderBase::inq_attributes()
{
    if (!attributes)
        read_info();
    return attributes;
}

const std::shared_ptr<ZImageMetaData>& ZImageReaderBase::inq_metadata()
{
    if (!metadata)
        read_info();
    return metadata;
}

ZUString ZImageReaderBase::inq_full_path() const
{
    return path.inq_full_path();
}

void ZImageReaderBase::set_attributes(const std::shared_ptr<ZImageAttrs>& a)
{
    attributes = a;
}

void ZImageReaderBase::set_metadata(const std::shared_ptr<ZImageMetaData>& m)
{
    metadata = m;
}

namespace {

std::atomic<int64_t> max_image_pixels{DEFAULT_MAX_IMAGE_PIXELS};

}  // namespace

int64_t inq_max_image_pixels()
{
    // Relaxed order is enough, as no other data is published together with the limit.
    return max_image_pixels.load(std::memory_order_relaxed);
}

void set_max_image_pixels(int64_t pixels)
{
    max_image_pixels.store(pixels < 1 ? DEFAULT_MAX_IMAGE_PIXELS : pixels, std::memory_order_relaxed);
}

bool image_size_fits(int64_t width, int64_t height, int bytes_per_pixel)
{
    if (width <= 0 || height <= 0 || bytes_per_pixel <= 0)
        return false;
    // Each side is at most 2^32 in every format, so the product cannot overflow.
    if (width > std::numeric_limits<uint32_t>::max() || height > std::numeric_limits<uint32_t>::max() ||
        width * height > inq_max_image_pixels())
        return false;
    // The pixel limit alone does not bound a row: 2^30 x 1 pixels of 4 bytes pass the default
    // limit but need a 2^32-byte row, which is refused here.
    const int64_t row = width * bytes_per_pixel;
    return row <= std::numeric_limits<int32_t>::max() && height <= std::numeric_limits<int32_t>::max() &&
           uint64_t(row) * uint64_t(height) <= uint64_t(std::numeric_limits<ptrdiff_t>::max());
}
