#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace OrvixVisionLib {

VArray::VArray() : VArrayMatrixBase(5) {}

VArray::VArray(int rows, int cols) : VArrayMatrixBase(5)
{
    zeros(rows, cols, 1);
}

VArray::VArray(int rows, int cols, int layers) : VArrayMatrixBase(5)
{
    zeros(rows, cols, layers);
}

VArray::VArray(const VArray& other) : VArrayMatrixBase(other)
{
    if (other.data && len > 0) {
        data.reset(new double[static_cast<std::size_t>(len)]);
        std::memcpy(data.get(), other.data.get(), sizeof(double) * static_cast<std::size_t>(len));
    }
}

VArray::VArray(VArray&& other) noexcept : VArrayMatrixBase(other), data(std::move(other.data))
{
    other.clear();
}

VArray::~VArray() = default;

VArray& VArray::operator=(const VArray& other)
{
    if (this != &other) {
        VArray copy(other);
        *this = std::move(copy);
    }
    return *this;
}

VArray& VArray::operator=(VArray&& other) noexcept
{
    if (this != &other) {
        VArrayMatrixBase::operator=(other);
        data = std::move(other.data);
        other.clear();
    }
    return *this;
}

bool VArray::zeros(int rows, int cols, int layers)
{
    const bool ok = resize(rows, cols, layers);
    if (data)
        std::fill(data.get(), data.get() + len, 0.0);
    return ok;
}

bool VArray::ones(int rows, int cols, int layers)
{
    const bool ok = resize(rows, cols, layers);
    if (data)
        std::fill(data.get(), data.get() + len, 1.0);
    return ok;
}

bool VArray::allocate(int n)
{
    free_data();
    if (n > 0)
        data.reset(new double[static_cast<std::size_t>(n)]);
    return data != nullptr;
}

void VArray::free_data()
{
    data.reset();
}

void VArray::clear()
{
    free_data();
    len = 0;
    std::fill(dims.begin(), dims.end(), 0);
}

double VArray::inq_sum() const
{
    double sum = 0.0;
    for (int i = 0; i < len; ++i)
        sum += data[static_cast<std::size_t>(i)];
    return sum;
}

double VArray::inq_mean() const
{
    return inq_sum() / len;
}

double VArray::inq_last() const
{
    if (len == 0) {
        report_diagnostic("VArray::inq_last -- array is empty\n");
        return -1.0;
    }
    return data[static_cast<std::size_t>(len - 1)];
}

void VArray::exp_elements()
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = std::exp(data[static_cast<std::size_t>(i)]);
}

VArray VArray::inq_sort_index() const
{
    std::vector<int> order(static_cast<std::size_t>(len));
    std::iota(order.begin(), order.end(), 0);
    const double* values = data.get();
    std::sort(order.begin(), order.end(), [values](int a, int b) { return values[a] < values[b]; });
    VArray index(*this);
    for (int i = 0; i < len; ++i)
        index.data[static_cast<std::size_t>(i)] = order[static_cast<std::size_t>(i)];
    return index;
}

VArray VArray::operator/(double scalar) const
{
    VArray result(*this);
    result /= scalar;
    return result;
}

VArray& VArray::operator/=(double scalar)
{
    const double factor = 1.0 / scalar;
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] *= factor;
    return *this;
}

bool VArray::read_as_float(VFile& file)
{
    int m = 0;
    if (!file.read(m))
        return false;
    if (m != 5) {
        report_diagnostic("VArray::Read - maximum number of dimensions does not agree\n");
        return false;
    }
    // The float form has half the element size of the array's own: check the
    // dims against the file as four-byte elements.
    std::vector<std::int32_t> stored(5, 0);
    if (!file.read(stored.data(), 4, 5))
        return false;
    std::int64_t count = 1;
    for (std::int32_t d : stored) {
        if (d < 0 || (count *= d) > 0x7FFFFFFF) {
            clear();
            return false;
        }
    }
    if (count * 4 > file.inq_bytes_left()) {
        clear();
        return false;
    }
    std::vector<float> values(static_cast<std::size_t>(count));
    if (!file.read(values.data(), 4, static_cast<int>(count)))
        return false;
    std::copy(stored.begin(), stored.end(), dims.begin());
    len = static_cast<std::int32_t>(count);
    allocate(len);
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)];
    return true;
}

bool VArray::write_as_float(VFile& file) const
{
    if (!file.write(5) || !file.write(dims.data(), 4, 5))
        return false;
    std::vector<float> values(static_cast<std::size_t>(len));
    for (int i = 0; i < len; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>(data[static_cast<std::size_t>(i)]);
    return file.write(values.data(), 4, len);
}

} // namespace OrvixVisionLib
