/*
 * Keeps raster pixels in reference-counted buffers that handles share. A handle that creates a
 * buffer or copies another handle adds a reference, a move carries it over, and the drop that
 * finds the last one deletes the buffer. Copying a handle therefore shares pixels; only a deep
 * copy duplicates them.
 */
#include "Utility/ImageFiles/ZRasterBuffer.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "Utility/Core/ZByteBlock.h"
#include "Utility/Geometry/ZIntRect.h"

ZRasterBuffer::ZRasterBuffer(const ZRasterFormat& format)
    : format(format), bytes_per_pixel(format.bytes_per_pixel()), stride(format.packed_row_size())
{
    // Widened before multiplying, since stride times height can exceed an int: 200000 bytes by
    // 50000 rows is 10^10. An empty size asks for a block of 0 bytes.
    const ptrdiff_t n = format.height > 0 && stride > 0 ? static_cast<ptrdiff_t>(stride) * format.height : 0;
    data = new_byte_block(n);
}

// Wrapped memory is never freed here, so it has to outlive the handles that share this buffer.
ZRasterBuffer::ZRasterBuffer(const ZRasterFormat& format, uint8_t* data, int stride)
    : format(format),
      bytes_per_pixel(format.bytes_per_pixel()),
      stride(stride != 0 ? stride : format.packed_row_size()),
      data(data),
      not_owned(true)
{
}

ZRasterBuffer::~ZRasterBuffer()
{
    if (!not_owned)
        delete[] data;
}

namespace {

void add_reference(ZRasterBuffer* raster)
{
    // Relaxed order is enough, because whoever adds a reference already reaches the buffer through
    // a live one.
    if (raster != nullptr)
        std::atomic_ref<int32_t>(raster->ref_count).fetch_add(1, std::memory_order_relaxed);
}

void drop_reference(ZRasterBuffer* raster)
{
    // fetch_sub returns the count before the drop, so 1 means this was the last reference. The
    // acquire-release order makes other threads' earlier writes visible before the delete.
    if (raster != nullptr && std::atomic_ref<int32_t>(raster->ref_count).fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete raster;
}

}  // namespace

ZRasterHandle::ZRasterHandle(const ZRasterFormat& format) : raster(new ZRasterBuffer(format))
{
    add_reference(raster);
}

ZRasterHandle::ZRasterHandle(const ZRasterFormat& format, bool wrap, uint8_t* data, int stride)
{
    if (wrap) {
        raster = new ZRasterBuffer(format, data, stride);
    } else {
        raster = new ZRasterBuffer(format);
        const int row = format.packed_row_size();
        // Source rows are read at their own step but stored packed: with 30-byte rows and a stride
        // of 32, row 2 is read at 64 and written at 60.
        const ptrdiff_t step = stride != 0 ? stride : row;
        if (data != nullptr && row > 0)
            for (int y = 0; y < format.height; ++y)
                std::memcpy(raster->data + static_cast<ptrdiff_t>(y) * raster->stride, data + y * step, size_t(row));
    }
    add_reference(raster);
}

ZRasterHandle::ZRasterHandle(const ZRasterFormat& format, uint8_t* data, int stride)
    : ZRasterHandle(format, true, data, stride)
{
}

ZRasterHandle::ZRasterHandle(const ZRasterHandle& other) : raster(other.raster)
{
    add_reference(raster);
}

ZRasterHandle::ZRasterHandle(ZRasterHandle&& other) noexcept : raster(other.raster)
{
    other.raster = nullptr;
}

ZRasterHandle& ZRasterHandle::operator=(const ZRasterHandle& other)
{
    // Handles on the same buffer, self-assignment included, need no change of count.
    if (raster != other.raster) {
        add_reference(other.raster);
        drop_reference(raster);
        raster = other.raster;
    }
    return *this;
}

ZRasterHandle& ZRasterHandle::operator=(ZRasterHandle&& other) noexcept
{
    if (this != &other) {
        ZRasterBuffer* taken = other.raster;
        // Emptied first, so that other's destructor can't drop the reference that moves over.
        other.raster = nullptr;
        if (taken == raster) {
            drop_reference(taken);  // both held it: one reference goes
        } else {
            drop_reference(raster);
            raster = taken;
        }
    }
    return *this;
}

ZRasterHandle::~ZRasterHandle()
{
    drop_reference(raster);
}

ZRasterHandle ZRasterHandle::deep_copy() const
{
    if (raster == nullptr)
        return ZRasterHandle();
    return ZRasterHandle(raster->format, false, raster->data, raster->stride);
}

void ZRasterHandle::clear()
{
    if (raster == nullptr || raster->data == nullptr)
        return;
    // Clears the packed bytes only, leaving gaps between wrapped rows alone. Other handles on this
    // buffer see the cleared pixels too.
    const int row = raster->format.packed_row_size();
    for (int y = 0; y < raster->format.height; ++y)
        std::memset(raster->data + static_cast<ptrdiff_t>(y) * raster->stride, 0, size_t(row));
}

ZIntRect ZRasterHandle::inq_bounds() const
{
    if (raster == nullptr)
        return ZIntRect();
    return ZIntRect(ZIntPoint(0, 0), raster->format.width, raster->format.height);
}

void release_raster_buffer(ZRasterHandle& handle)
{
    drop_reference(handle.raster);
    // Without this the handle's destructor would drop the same reference again.
    handle.raster = nullptr;
}
