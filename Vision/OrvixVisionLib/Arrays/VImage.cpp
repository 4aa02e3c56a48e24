#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayIOFunctions.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include <algorithm>
#include <cstring>

namespace OrvixVisionLib {

VImage::VImage() : VArrayBase(3) {}

VImage::VImage(int rows, int cols, int layers) : VArrayBase(3)
{
    zeros(rows, cols, layers);
}

VImage::VImage(const VImage& other) : VArrayBase(other), colour_format(other.colour_format)
{
    if (other.data && len > 0) {
        data.reset(new unsigned char[static_cast<std::size_t>(len)]);
        std::memcpy(data.get(), other.data.get(), static_cast<std::size_t>(len));
    }
}

VImage::VImage(const VArrayBase& other) : VArrayBase(3)
{
    copy_converting(other);
    const int layers = inq_no_layers();
    colour_format = layers == 3 ? 2 : (layers == 1 ? 1 : 0);
}

VImage::VImage(VImage&& other) noexcept
    : VArrayBase(other), data(std::move(other.data)), colour_format(other.colour_format)
{
    other.clear();
}

VImage::~VImage() = default;

VImage& VImage::operator=(const VImage& other)
{
    if (this != &other) {
        VImage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

VImage& VImage::operator=(VImage&& other) noexcept
{
    if (this != &other) {
        VArrayBase::operator=(other);
        data = std::move(other.data);
        colour_format = other.colour_format;
        other.clear();
    }
    return *this;
}

bool VImage::zeros(int rows, int cols, int layers)
{
    const bool ok = resize(rows, cols, layers);
    if (data)
        std::fill(data.get(), data.get() + len, static_cast<unsigned char>(0));
    return ok;
}

bool VImage::ones(int rows, int cols, int layers)
{
    const bool ok = resize(rows, cols, layers);
    if (data)
        std::fill(data.get(), data.get() + len, static_cast<unsigned char>(1));
    return ok;
}

bool VImage::allocate(int n)
{
    free_data();
    if (n > 0)
        data.reset(new unsigned char[static_cast<std::size_t>(n)]);
    return data != nullptr;
}

void VImage::free_data()
{
    data.reset();
}

void VImage::clear()
{
    free_data();
    len = 0;
    colour_format = 0;
    std::fill(dims.begin(), dims.end(), 0);
}

void VImage::convert_from_cv_mat(const cv::Mat& mat)
{
    VArrayIOFunctions<unsigned char>::convert_from_cv_mat(mat, *this, true);
}

bool VImage::Write(VFile& file) const
{
    if (!file.write(dims.data(), 4, 3))
        return false;
    if (!file.write(data.get(), 1, len))
        return false;
    return file.write(static_cast<unsigned int>(colour_format));
}

bool VImage::Read(VFile& file)
{
    if (!read_dims(file, 3))
        return false;
    unsigned int format = 0;
    if (!file.read(data.get(), 1, len) || !file.read(format))
        return false;
    colour_format = static_cast<int>(format);
    return true;
}

} // namespace OrvixVisionLib
