#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayIOFunctions.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cstring>

namespace OrvixVisionLib {

VArrayInt::VArrayInt() : VArrayBase(3) {}

VArrayInt::VArrayInt(int rows, int cols) : VArrayBase(3)
{
    zeros(rows, cols, 1);
}

VArrayInt::VArrayInt(const VArrayInt& other) : VArrayBase(other)
{
    if (other.data && len > 0) {
        data.reset(new std::int32_t[static_cast<std::size_t>(len)]);
        std::memcpy(data.get(), other.data.get(), sizeof(std::int32_t) * static_cast<std::size_t>(len));
    }
}

VArrayInt::VArrayInt(const VArrayBase& other) : VArrayBase(3)
{
    copy_converting(other);
}

VArrayInt::VArrayInt(VArrayInt&& other) noexcept : VArrayBase(other), data(std::move(other.data))
{
    other.clear();
}

VArrayInt::~VArrayInt() = default;

VArrayInt& VArrayInt::operator=(const VArrayInt& other)
{
    if (this != &other) {
        VArrayInt copy(other);
        *this = std::move(copy);
    }
    return *this;
}

VArrayInt& VArrayInt::operator=(VArrayInt&& other) noexcept
{
    if (this != &other) {
        VArrayBase::operator=(other);
        data = std::move(other.data);
        other.clear();
    }
    return *this;
}

bool VArrayInt::zeros(int rows, int cols, int layers)
{
    const bool ok = resize(rows, cols, layers);
    if (data)
        std::fill(data.get(), data.get() + len, 0);
    return ok;
}

bool VArrayInt::ones(int rows, int cols, int layers)
{
    const bool ok = resize(rows, cols, layers);
    if (data)
        std::fill(data.get(), data.get() + len, 1);
    return ok;
}

bool VArrayInt::allocate(int n)
{
    free_data();
    if (n > 0)
        data.reset(new std::int32_t[static_cast<std::size_t>(n)]);
    return data != nullptr;
}

void VArrayInt::free_data()
{
    data.reset();
}

void VArrayInt::clear()
{
    free_data();
    len = 0;
    std::fill(dims.begin(), dims.end(), 0);
}

void VArrayInt::convert_from_cv_mat(const cv::Mat& mat)
{
    VArrayIOFunctions<int>::convert_from_cv_mat(mat, *this, true);
}

int VArrayInt::inq(int n) const
{
    if (n < 0 || n >= len) {
        report_diagnostic("VArrayInt::inq(n) - out of bounds\n");
        return 0;
    }
    return data[static_cast<std::size_t>(n)];
}

bool VArrayInt::set(int n, int value)
{
    if (n < 0 || n >= len) {
        report_diagnostic("VArrayInt::set -- element exceeds size of array\n");
        return false;
    }
    data[static_cast<std::size_t>(n)] = value;
    return true;
}

} // namespace OrvixVisionLib
