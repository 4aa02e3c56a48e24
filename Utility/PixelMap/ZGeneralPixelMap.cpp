// Construction, ownership, views and the QImage and raster-buffer conversions of the
// pixel map.

#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include "Utility/Core/ZByteBlock.h"

#include <cstring>
#include <utility>

#include <QImage>

#include "Utility/Core/ZRowBands.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"

namespace {

// Size in bytes of height rows of `stride` bytes; 0 for a negative size.
size_t block_size(int height, int stride)
{
    // Tested before the casts, since a negative int cast to size_t would become an enormous size.
    if (height <= 0 || stride <= 0)
        return 0;
    // Widened before multiplying: 50000 rows of 200000 bytes make 10^10 bytes, which a 32-bit int
    // cannot hold.
    return static_cast<size_t>(height) * static_cast<size_t>(stride);
}

// Copies from this many bytes up run in row bands on every worker.
constexpr size_t parallel_copy_bytes = size_t(1) << 22;

}  // namespace

// Overwrites `data` without freeing it, so it may only run on a map that owns nothing yet, as in
// the constructors.
void ZGeneralPixelMap::allocate(int w, int h, int t)
{
    width = w;
    height = h;
    type = t;
    flags = FLAG_BILINEAR;
    bytes_per_pixel = inq_bytes_per_pixel(t);
    stride = w * bytes_per_pixel;
    const size_t n = block_size(h, stride);
    // An empty size leaves `data` null while width, height and type stay set, which is why
    // has_pixels tests the pointer too. Ownership of a null pointer is harmless, as delete[]
    // accepts it.
    data = n > 0 ? new_byte_block(n) : nullptr;
    owns_data = true;
}

// Clearing both fields makes a second call harmless. Size, type and stride are left as they were,
// so callers that reuse the map must set them again.
void ZGeneralPixelMap::release()
{
    if (owns_data)
        delete[] data;
    data = nullptr;
    owns_data = false;
}

ZGeneralPixelMap::ZGeneralPixelMap(int w, int h, int t)
{
    allocate(w, h, t);
}

ZGeneralPixelMap::ZGeneralPixelMap(const ZIntPoint& size, int t)
{
    allocate(size.x, size.y, t);
}

ZGeneralPixelMap::ZGeneralPixelMap(int w, int h, int t, int s, void* d, bool owns)
    : width(w),
      height(h),
      flags(FLAG_BILINEAR),
      type(t),
      bytes_per_pixel(inq_bytes_per_pixel(t)),
      data(static_cast<uint8_t*>(d)),
      owns_data(owns)
{
    stride = s > 0 ? s : w * bytes_per_pixel;
}

// Copies row by row because the strides may differ: a BGRA8 view 100 pixels wide in a parent 1000
// wide steps 4000 bytes per row, its copy 400.
ZGeneralPixelMap::ZGeneralPixelMap(const ZGeneralPixelMap& other)
{
    allocate(other.width, other.height, other.type);
    const size_t row_bytes = static_cast<size_t>(width > 0 ? width : 0) * bytes_per_pixel;
    if (row_bytes == 0 || other.data == nullptr)
        return;
    // Large maps are copied in row bands on every worker: the new pages are first touched
    // (and so faulted in) on several threads at once.
    const bool parallel = row_bytes * static_cast<size_t>(height) >= parallel_copy_bytes;
    // The bands share no rows, so the workers write without locking. A 1024 x 1024 BGRA8 map is
    // 4194304 bytes and just reaches the parallel threshold.
    ZRowBands::for_each(ZIntRect(0, 0, width, height), parallel ? ZRowBands::inq_worker_count() : 1, parallel,
                        [&](const ZIntRect& band, int) {
                            for (int y = band.top; y < band.bottom; ++y)
                                std::memcpy(row(y), other.row(y), row_bytes);
                        });
}

ZGeneralPixelMap::ZGeneralPixelMap(const ZGeneralPixelMap& other, const ZIntRect& rect)
{
    allocate(rect.right - rect.left, rect.bottom - rect.top, other.type);
    const bool inside = rect.left >= 0 && rect.left <= other.width && rect.right >= 0 &&
                        rect.right <= other.width && rect.top >= 0 && rect.top <= other.height &&
                        rect.bottom >= 0 && rect.bottom <= other.height;
    // New memory is undefined and copy_region writes only the part inside `other`, so the
    // remainder must be zeroed first. With left = -10 and right = 90 over a map 100 wide, columns
    // 0-9 of the copy stay zero. A rectangle fully inside skips this cost.
    if (!inside && data != nullptr)
        std::memset(data, 0, block_size(height, stride));
    copy_region(other, rect, ZIntPoint(0, 0), false);
}

ZGeneralPixelMap::ZGeneralPixelMap(const ZGeneralPixelMap& other, int t)
{
    allocate(other.width, other.height, t);
    copy_pixels(other);
}

ZGeneralPixelMap ZGeneralPixelMap::view_of(ZGeneralPixelMap& parent, const ZIntRect& rect)
{
    // Keeps the parent's stride so that each step lands on the parent's next row. For a BGRA8
    // parent with stride 400, a rectangle at left 10, top 5 starts at byte 5 x 400 + 10 x 4 =
    // 2040.
    ZGeneralPixelMap view(rect.right - rect.left, rect.bottom - rect.top, parent.type, parent.stride,
                          parent.data + static_cast<ptrdiff_t>(rect.top) * parent.stride +
                              static_cast<ptrdiff_t>(rect.left) * parent.bytes_per_pixel,
                          false);
    // The wrapping constructor has set FLAG_BILINEAR alone, so the parent's flags are put back
    // here.
    view.flags = parent.flags;
    return view;
}

ZGeneralPixelMap::ZGeneralPixelMap(ZGeneralPixelMap&& other) noexcept
    : width(other.width),
      height(other.height),
      flags(other.flags),
      type(other.type),
      bytes_per_pixel(other.bytes_per_pixel),
      stride(other.stride),
      data(other.data),
      owns_data(other.owns_data)
{
    // Both maps now point at one block; without this both destructors would delete it. The other
    // map still holds the address, which dangles once this map frees it.
    other.owns_data = false;
}

ZGeneralPixelMap::ZGeneralPixelMap(const QImage& image)
{
    // Converted on this thread alone (a photograph is large: Qt would share the work out).
    const QImage argb = ZQImageFuncs::converted(image, QImage::Format_ARGB32);
    allocate(argb.width(), argb.height(), BGRA8);
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    for (int i = 0; i < height; ++i)
        std::memcpy(row(height - 1 - i), argb.constScanLine(i), row_bytes);
}

ZGeneralPixelMap::ZGeneralPixelMap(const ZRasterBuffer& raster)
    : width(raster.format.width),
      height(raster.format.height),
      flags(FLAG_BILINEAR),
      type(raster.format.has_colour ? BGRA8 : Alpha8),
      bytes_per_pixel(raster.bytes_per_pixel),
      stride(raster.stride),
      owns_data(true)
{
    // The raster's stride is kept, so one block copy carries the rows with their padding. For an
    // empty raster `data` keeps its null default.
    const size_t n = block_size(height, stride);
    if (n > 0) {
        data = new_byte_block(n);
        std::memcpy(data, raster.data, n);
    }
}

ZGeneralPixelMap ZGeneralPixelMap::view_of_raster(const ZRasterBuffer& raster)
{
    return ZGeneralPixelMap(raster.format.width, raster.format.height,
                            raster.format.has_colour ? BGRA8 : Alpha8, raster.stride, raster.data,
                            false);
}

ZGeneralPixelMap ZGeneralPixelMap::view_of_raster(const ZRasterBuffer& raster, const ZIntRect& rect)
{
    // The offset uses the raster's bytes per pixel, while the view steps by those of its type, so
    // the two must agree.
    uint8_t* d = raster.data + static_cast<ptrdiff_t>(rect.top) * raster.stride +
                 static_cast<ptrdiff_t>(rect.left) * raster.bytes_per_pixel;
    return ZGeneralPixelMap(rect.right - rect.left, rect.bottom - rect.top,
                            raster.format.has_colour ? BGRA8 : Alpha8, raster.stride, d, false);
}

void ZGeneralPixelMap::set_data(int w, int h, void* d, int s, int t, bool owns)
{
    // Frees the old block before taking the new one, so `d` must not point into a buffer this map
    // owns.
    release();
    width = w;
    height = h;
    type = t;
    bytes_per_pixel = inq_bytes_per_pixel(t);
    stride = s > 0 ? s : w * bytes_per_pixel;
    data = static_cast<uint8_t*>(d);
    owns_data = owns;
}

ZGeneralPixelMap::~ZGeneralPixelMap()
{
    release();
}

ZGeneralPixelMap& ZGeneralPixelMap::operator=(const ZGeneralPixelMap& other)
{
    if (this == &other)
        return *this;
    // Copy before releasing: `other` may be a view into this map's own buffer.
    ZGeneralPixelMap copy(other);
    // The move assignment below releases again, which does nothing because the pointer and
    // ownership are already cleared.
    release();
    *this = std::move(copy);
    return *this;
}

ZGeneralPixelMap& ZGeneralPixelMap::operator=(ZGeneralPixelMap&& other) noexcept
{
    // Without this test a self-move would free the buffer and then take over its own cleared
    // fields.
    if (this == &other)
        return *this;
    // `other` must not be a view into this map's own buffer, because its pixels would be freed
    // here before being taken over.
    release();
    width = other.width;
    height = other.height;
    flags = other.flags;
    type = other.type;
    bytes_per_pixel = other.bytes_per_pixel;
    stride = other.stride;
    data = other.data;
    owns_data = other.owns_data;
    other.owns_data = false;
    return *this;
}
