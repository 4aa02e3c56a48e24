#include "Utility/ImageFiles/ZRasterBuffer.h"

#include <cstddef>

ZRasterBuffer::ZRasterBuffer(const ZRasterFormat& format)
    : format(format), bytes_per_pixel(format.bytes_per_pixel()), stride(format.packed_row_size())
{
    const ptrdiff_t n = format.height > 0 && stride > 0 ? static_cast<ptrdiff_t>(stride) * format.height : 0;
    data = new uint8_t[n];
}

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
