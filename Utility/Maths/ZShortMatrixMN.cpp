#include "Utility/Maths/ZShortMatrixMN.h"

#include <algorithm>
#include <cstring>

ZShortMatrixMN::ZShortMatrixMN(int rows, int columns)
{
    resize(rows, columns);
}

ZShortMatrixMN::ZShortMatrixMN(const ZShortMatrixMN& other)
{
    *this = other;
}

ZShortMatrixMN& ZShortMatrixMN::operator=(const ZShortMatrixMN& other)
{
    if (this == &other)
        return *this;
    set_size(other.rows, other.columns);
    if (elements)
        for (int i = 0; i < rows; ++i)
            std::memcpy(row(i), other.row(i), sizeof(int16_t) * size_t(columns));
    return *this;
}

ZShortMatrixMN::~ZShortMatrixMN() = default;

bool ZShortMatrixMN::resize(int new_rows, int new_columns)
{
    rows = std::max(0, new_rows);
    columns = std::max(0, new_columns);
    stride = stride_for(columns);
    const size_t n = size_t(rows) * size_t(stride);
    elements.reset(n > 0 ? new int16_t[n]() : nullptr);
    return true;
}

void ZShortMatrixMN::set_size(int new_rows, int new_columns)
{
    rows = std::max(0, new_rows);
    columns = std::max(0, new_columns);
    stride = stride_for(columns);
    if (size_t(rows) * size_t(columns) == 0) {
        elements.reset();
        return;
    }
    const size_t n = size_t(rows) * size_t(stride);
    elements.reset(new int16_t[n]);
    if (stride != columns)
        std::fill_n(elements.get(), n, int16_t(0));
}

void ZShortMatrixMN::clear()
{
    if (elements)
        std::fill_n(elements.get(), size_t(rows) * size_t(stride), int16_t(0));
}
