/*
 * Implements a dynamic array of doubles: creation, copying, element arithmetic, reductions,
 * resizing and operations on packed 2-D points. New arrays come from one allocation helper, and
 * the count decides how much of an array is live, so a null array goes with a count of 0.
 * Arithmetic that returns a new vector copies this one and applies the in-place form, so the
 * result takes the left operand's count. Operations that need old values while writing new ones
 * build a separate array and then take it over.
 */
#include "Utility/Maths/ZVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZDoublePoint3.h"
#include "Utility/Geometry/ZMatrix33.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZShortVector.h"

namespace {

// Storage for n doubles, zeroed or left undefined; none for 0; a negative n raises the
// standard allocation exception.
std::unique_ptr<double[]> allocate(int n, bool zero)
{
    // Checked before the cast below, since a negative int turned into size_t would ask for an
    // enormous array.
    if (n < 0)
        throw std::bad_array_new_length();
    // An empty vector therefore has a null array, which is why the memcpy calls are guarded by a
    // count above 0.
    if (n == 0)
        return nullptr;
    // The overwrite form skips the zeroing, so its callers must write every element before one is
    // read.
    return zero ? std::make_unique<double[]>(size_t(n)) : std::make_unique_for_overwrite<double[]>(size_t(n));
}

// The factor of a fixed-point shift s: 2^(-s).
double shift_factor(int s)
{
    // A shift of 3 gives 1/8 and a shift of -2 gives 4. The mask keeps the shift count within the
    // 32-bit word, so the power is exact for shifts from -31 to 31; the unsigned 1 lets 2^31 fit.
    return s <= 0 ? double(uint32_t(1) << ((-s) & 31)) : 1.0 / double(uint32_t(1) << (s & 31));
}

} // namespace

ZVector::ZVector(int n) : count(n), data(allocate(n, true)) {}

ZVector::ZVector(const ZVector& other) : count(other.count), data(allocate(other.count, false))
{
    if (count > 0)
        std::memcpy(data.get(), other.data.get(), sizeof(double) * size_t(count));
}

// The source is left with count 0 and a null array, a valid empty vector.
ZVector::ZVector(ZVector&& other) noexcept
    : count(std::exchange(other.count, 0)), data(std::move(other.data))
{
}

ZVector::ZVector(const ZVector& source, int start, int n)
{
    // With 5 elements and start 2, rest is 3, so n = -1 or n = 9 both give 3. With start 7, rest
    // is -2 and n follows it below 1, leaving the default empty vector. A negative start is not
    // checked.
    const int rest = source.count - start;
    if (n < 0 || n > rest)
        n = rest;
    if (n <= 0)
        return;
    count = n;
    data = allocate(n, false);
    std::memcpy(data.get(), source.data.get() + start, sizeof(double) * size_t(n));
}

ZVector::ZVector(const ZShortVector& source, int shift) : count(source.count), data(allocate(source.count, false))
{
    const double f = shift_factor(shift);
    for (int i = 0; i < count; ++i)
        data[i] = double(source.values[i]) * f;
}

ZVector::ZVector(const ZIntVector& source, int shift) : count(source.count), data(allocate(source.count, false))
{
    const double f = shift_factor(shift);
    for (int i = 0; i < count; ++i)
        data[i] = double(source.values[i]) * f;
}

ZVector::ZVector(const ZDoublePoint3& p) : count(3), data(allocate(3, false))
{
    data[0] = p.x;
    data[1] = p.y;
    data[2] = p.z;
}

// The allocation reads count, so count must stay declared before data in the class: members are
// initialised in declaration order.
ZVector::ZVector(const std::vector<double>& source) : count(int(source.size())), data(allocate(count, false))
{
    if (count > 0)
        std::memcpy(data.get(), source.data(), sizeof(double) * size_t(count));
}

ZVector::ZVector(const ZKV& kv)
{
    const ZKVFloat& entry = kv.as_float(0);
    count = entry.count();
    data = allocate(count, false);
    if (count > 0)
        std::memcpy(data.get(), entry.values(), sizeof(double) * size_t(count));
}

std::unique_ptr<ZKVFloat> ZVector::to_kv(const ZString& name) const
{
    return std::make_unique<ZKVFloat>(name, data.get(), count, ZKVFloat::MODE_AUTOMATIC, 6);
}

ZVector& ZVector::operator=(const ZVector& other)
{
    if (this == &other)
        return *this;
    // The array is replaced only when the live count is too small. Going from 5 elements to 3
    // keeps the array, but going back to 5 allocates again, as only the count of 3 is known.
    // Allocating before count changes leaves the vector intact if the allocation throws.
    if (count < other.count)
        data = allocate(other.count, false);
    count = other.count;
    if (count > 0)
        std::memcpy(data.get(), other.data.get(), sizeof(double) * size_t(count));
    return *this;
}

ZVector& ZVector::operator=(ZVector&& other) noexcept
{
    if (this != &other) {
        count = std::exchange(other.count, 0);
        data = std::move(other.data);
    }
    return *this;
}

ZVector ZVector::operator+(const ZVector& b) const
{
    ZVector r(*this);
    r += b;
    return r;
}

ZVector ZVector::operator-(const ZVector& b) const
{
    ZVector r(*this);
    r -= b;
    return r;
}

ZVector ZVector::operator-() const
{
    ZVector r(*this);
    for (int i = 0; i < count; ++i)
        r.data[i] = -r.data[i];
    return r;
}

ZVector ZVector::operator*(double x) const
{
    ZVector r(*this);
    r *= x;
    return r;
}

ZVector ZVector::operator/(double x) const
{
    ZVector r(*this);
    r /= x;
    return r;
}

ZVector operator*(double x, const ZVector& v)
{
    return v * x;
}

ZVector& ZVector::operator+=(const ZVector& b)
{
    for (int i = 0; i < count; ++i)
        data[i] += b.data[i];
    return *this;
}

ZVector& ZVector::operator-=(const ZVector& b)
{
    for (int i = 0; i < count; ++i)
        data[i] -= b.data[i];
    return *this;
}

ZVector& ZVector::operator*=(double x)
{
    // x is passed by value, so scaling a vector by one of its own elements uses that element's old
    // value throughout.
    for (int i = 0; i < count; ++i)
        data[i] *= x;
    return *this;
}

ZVector& ZVector::operator/=(double x)
{
    // One division serves all elements; results can differ from true division in the last bit.
    return *this *= 1.0 / x;
}

ZVector& ZVector::operator+=(double x)
{
    for (int i = 0; i < count; ++i)
        data[i] += x;
    return *this;
}

void ZVector::add_scaled(double x, const ZVector& b)
{
    for (int i = 0; i < count; ++i)
        data[i] += x * b.data[i];
}

void ZVector::multiply_elements(const ZVector& b)
{
    for (int i = 0; i < count; ++i)
        data[i] *= b.data[i];
}

void ZVector::divide_elements(const ZVector& b)
{
    for (int i = 0; i < count; ++i)
        data[i] /= b.data[i];
}

void ZVector::abs()
{
    for (int i = 0; i < count; ++i)
        data[i] = std::fabs(data[i]);
}

void ZVector::sqrt()
{
    for (int i = 0; i < count; ++i)
        data[i] = std::sqrt(data[i]);
}

void ZVector::square()
{
    for (int i = 0; i < count; ++i)
        data[i] *= data[i];
}

void ZVector::limit_min(double x)
{
    // A NaN fails the comparison and stays as it is; the same holds in limit_max.
    for (int i = 0; i < count; ++i)
        if (data[i] < x)
            data[i] = x;
}

void ZVector::limit_max(double x)
{
    for (int i = 0; i < count; ++i)
        if (data[i] > x)
            data[i] = x;
}

void ZVector::fill(double x)
{
    for (int i = 0; i < count; ++i)
        data[i] = x;
}

bool ZVector::operator==(const ZVector& b) const
{
    // Compared over this vector's count; a shorter other vector cannot match it (and is
    // not read past its end).
    if (b.count < count)
        return false;
    // A NaN differs even from itself, so a vector holding one is not equal to itself.
    for (int i = 0; i < count; ++i)
        if (data[i] != b.data[i])
            return false;
    return true;
}

bool ZVector::operator!=(const ZVector& b) const
{
    return !(*this == b);
}

double ZVector::sum() const
{
    double s = 0.0;
    for (int i = 0; i < count; ++i)
        s += data[i];
    return s;
}

double ZVector::length_squared() const
{
    double s = 0.0;
    for (int i = 0; i < count; ++i)
        s += data[i] * data[i];
    return s;
}

double ZVector::length() const
{
    return std::sqrt(length_squared());
}

double ZVector::dot(const ZVector& b) const
{
    int n = count;
    if (b.count != count) {
        report_program_error_unstable("", "ZVector", 494);
        n = std::min(count, b.count);  // never read past the shorter vector
    }
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += data[i] * b.data[i];
    return s;
}

void ZVector::mean_and_deviation(double& mean, double& deviation) const
{
    if (count <= 0) {
        mean = 0.0;
        deviation = 0.0;
        return;
    }
    // The variance is the mean of the squares less the square of the mean: for (1, 3) that is 5 -
    // 4 = 1, so the deviation is 1.
    mean = sum() / count;
    ZVector squares(*this);
    squares.square();
    // Rounding can take the variance of a constant vector a little below 0.
    deviation = std::sqrt(std::max(0.0, squares.sum() / count - mean * mean));
}

ZVector ZVector::cross(const ZVector& b) const
{
    // Both operands need at least 3 elements; this is not checked.
    ZVector r(3);
    r.data[0] = data[1] * b.data[2] - data[2] * b.data[1];
    r.data[1] = data[2] * b.data[0] - data[0] * b.data[2];
    r.data[2] = data[0] * b.data[1] - data[1] * b.data[0];
    return r;
}

void ZVector::smooth(double width, const ZVector& weights)
{
    // Width 1 gives ceil(3.5) = 4 neighbours on each side; width 0.1 gives 0, so each element sees
    // only itself.
    const int radius = int(std::ceil(4 * width - 0.5));
    // Kept apart from data because later windows still need the unsmoothed values of earlier
    // elements.
    ZVector result(count);
    for (int c = 0; c < count; ++c) {
        double sum_g = 0.0, sum_gv = 0.0;
        const int j0 = std::max(0, c - radius), j1 = std::min(count - 1, c + radius);
        for (int j = j0; j <= j1; ++j) {
            const double g = std::exp(-double(j - c) * double(j - c) / width) * weights.data[j];
            sum_g += g;
            sum_gv += g * data[j];
        }
        // Dividing by the weight actually summed keeps the average right where the window is cut
        // off at either end.
        result.data[c] = sum_g != 0.0 ? sum_gv / sum_g : data[c];
    }
    *this = result;
}

void ZVector::resize(int n, bool discard)
{
    if (n <= count) {
        count = n;
        return;
    }
    std::unique_ptr<double[]> grown = allocate(n, false);
    if (!discard) {
        if (count > 0)
            std::memcpy(grown.get(), data.get(), sizeof(double) * size_t(count));
        // Growing from 2 to 5 zeroes elements 2 to 4, even if the vector held values there before
        // it was shrunk. The maximum keeps the start inside the array should count be negative.
        std::fill(grown.get() + std::max(0, count), grown.get() + n, 0.0);
    }
    data = std::move(grown);
    count = n;
}

void ZVector::append(const ZVector& other)
{
    // Both counts are taken before the resize, which changes other.count when a vector is appended
    // to itself.
    const int old = count, n = other.count;
    resize(count + n);
    // Read the other's elements after the resize: appending a vector to itself reads the
    // copied front of the new array.
    for (int i = 0; i < n; ++i)
        data[old + i] = other.data[i];
}

void ZVector::insert(int index, double value)
{
    // Every insertion allocates and copies, so adding many values one by one takes quadratic time;
    // resizing once and filling is cheaper. The index may run from 0 to count, where count
    // appends.
    std::unique_ptr<double[]> grown = allocate(count + 1, false);
    for (int i = 0; i < index; ++i)
        grown[i] = data[i];
    grown[index] = value;
    for (int i = index; i < count; ++i)
        grown[i + 1] = data[i];
    data = std::move(grown);
    ++count;
}

void ZVector::remove(int index)
{
    remove(index, 1);
}

void ZVector::remove(int index, int n)
{
    // Moving upwards reads each element before it is overwritten: removing 2 at index 1 from (1,
    // 2, 3, 4) copies the 4 to index 1 and leaves (1, 4). The range must lie within the vector,
    // since count drops by n regardless.
    for (int i = index; i + n < count; ++i)
        data[i] = data[i + n];
    count -= n;
}

void ZVector::set_part(const ZVector& source, int index, int n)
{
    if (n == -1)
        n = source.count;
    // The target is not grown, so index + n must not exceed its count.
    for (int i = 0; i < n; ++i)
        data[index + i] = source.data[i];
}

void ZVector::translate_points(double dx, double dy)
{
    for (int i = 0; i + 1 < count; i += 2) {
        data[i] += dx;
        data[i + 1] += dy;
    }
}

void ZVector::transform_points(const ZMatrix33& m)
{
    for (int i = 0; i + 1 < count; i += 2) {
        // Both new coordinates are computed before either is stored, as each can depend on the old
        // x and y.
        const ZDoublePoint p = m.transform(data[i], data[i + 1]);
        data[i] = p.x;
        data[i + 1] = p.y;
    }
}

void ZVector::apply_similarity(const ZVector& params, double cx, double cy)
{
    // The parameters are copied out first, so overwriting the points cannot alter them even if
    // params is this same vector.
    const double tx = params[0];
    const double ty = params[1];
    const double a = params[2];
    const double b = params[3];
    for (int k = 0; k + 1 < count; k += 2) {
        // With a = 0, b = 1 and no translation or centre, (1, 0) becomes (0, -1).
        const double u = data[k] - cx;
        const double v = data[k + 1] - cy;
        data[k] = a * u + b * v + tx + cx;
        data[k + 1] = -b * u + a * v + ty + cy;
    }
}

void ZVector::inq_reverse_similarity(ZVector& out) const
{
    // Angle and scale are computed before out is written, so out may be this vector. For (5, 6, 0,
    // 2) the angle is a quarter turn and the scale 2, giving (-5, -6, 0, -0.5) up to rounding. The
    // third and fourth elements must not both be 0, or the scale divides by 0.
    const double theta = std::atan2(data[3], data[2]);
    const double s = std::sqrt(data[2] * data[2] + data[3] * data[3]);
    out.resize(4, true);
    out[0] = -data[0];
    out[1] = -data[1];
    out[2] = std::cos(-theta) / s;
    out[3] = std::sin(-theta) / s;
}

void lerp_vector(ZVector& result, double t, const ZVector& a, const ZVector& b)
{
    const int n = a.inq_count();
    // Built separately so that result may be a or b. For t = 0.25, elements 2 and 6 give 3.
    ZVector out(n);
    for (int i = 0; i < n; ++i)
        out[i] = (1.0 - t) * a[i] + t * b[i];
    result = std::move(out);
}
