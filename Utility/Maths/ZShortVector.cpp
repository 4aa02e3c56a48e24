/*
 * Holds 16-bit integer vectors in storage rounded up to a multiple of four, and converts them to
 * and from real values in fixed point. Changes of size go through allocate, or zero the vacated
 * elements before lowering the count, so that the elements beyond the count stay 0. Element-wise
 * arithmetic, comparison and the stream form are handed to the shared templates of
 * ZIntegerVectorRules. The fixed-point methods at the end share to_fixed for rounding and
 * saturation, and a caller must pass the same shift in both directions to get its values back.
 */
#include "Utility/Maths/ZShortVector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "Utility/Geometry/ZAffine2D.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/Maths/ZIntegerVectorRules.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

namespace Rules = ZIntegerVectorRules;

// Replaces the array without keeping old values; elements 0 to n - 1 are left unset for the caller
// to fill. For n = 5 the storage is 8 elements and 5 to 7 are zeroed; for n = 0 there is no array.
// The new storage is obtained before the members change, so a failed allocation leaves the vector
// as it was.
void ZShortVector::allocate(int n)
{
    if (n < 0)
        throw std::bad_array_new_length();
    const int total = allocation_for(n);
    std::unique_ptr<int16_t[]> storage(total > 0 ? new int16_t[size_t(total)] : nullptr);
    for (int i = n; i < total; ++i)
        storage[i] = 0;
    values = std::move(storage);
    count = n;
}

ZShortVector::ZShortVector(int n)
{
    allocate(n);
}

ZShortVector::ZShortVector(int n, const int16_t* source)
{
    init(n, source);
}

ZShortVector::ZShortVector(const ZShortVector& other) : ZShortVector(other.count, other.values.get()) {}

ZShortVector::ZShortVector(ZShortVector&& other) noexcept
    : count(std::exchange(other.count, 0)), values(std::move(other.values))
{
}

ZShortVector::ZShortVector(const ZShortVector& source, int start, int n)
{
    init(Rules::run_length(source.count, start, n), source.values.get() + start);
}

ZShortVector::ZShortVector(const ZIntVector& source)
{
    allocate(source.count);
    Rules::convert_each(*this, source.values.get());
}

ZShortVector::ZShortVector(const std::vector<int16_t>& source)
{
    init(int(source.size()), source.data());
}

ZShortVector::ZShortVector(const ZKV& kv)
{
    assign_from_kv(kv);
}

// The source must not point into this vector's own array, because allocate releases that array
// before the copy.
void ZShortVector::init(int n, const int16_t* source)
{
    allocate(n);
    Rules::copy_in(values.get(), source, n);
}

ZShortVector& ZShortVector::operator=(const ZShortVector& other)
{
    if (this == &other)
        return *this;
    // A matching count reuses the existing array and only zeroes its tail again. The test for a
    // null array sends empty vectors through allocate.
    if (count != other.count || !values)
        allocate(other.count);
    else
        std::fill(values.get() + count, values.get() + allocation_for(count), int16_t(0));
    Rules::copy_in(values.get(), other.values.get(), count);
    return *this;
}

ZShortVector& ZShortVector::operator=(ZShortVector&& other) noexcept
{
    if (this != &other) {
        count = std::exchange(other.count, 0);
        values = std::move(other.values);
    }
    return *this;
}

void ZShortVector::assign_from_kv(const ZKV& kv)
{
    // The entry is checked and read before the storage is touched, so an exception here leaves the
    // old contents in place.
    const ZKVInteger& entry = kv.as_integer(0);
    std::vector<int32_t> v;
    entry.to_vector(v);
    allocate(int(v.size()));
    Rules::convert_each(*this, v.data());
}

std::unique_ptr<ZKVInteger> ZShortVector::to_kv(const ZString& name) const
{
    return std::make_unique<ZKVInteger>(name, values.get(), count, ZKVInteger::MODE_DECIMAL);
}

bool ZShortVector::operator==(const ZShortVector& other) const { return Rules::equal(*this, other); }

ZShortVector ZShortVector::minus(const ZShortVector& other) const
{
    return Rules::combined(*this, other, std::minus<>());
}

ZShortVector ZShortVector::plus(const ZShortVector& other) const
{
    return Rules::combined(*this, other, std::plus<>());
}

ZShortVector& ZShortVector::operator+=(const ZShortVector& other)
{
    return Rules::combine_into(*this, other, std::plus<>());
}

ZShortVector& ZShortVector::operator-=(const ZShortVector& other)
{
    return Rules::combine_into(*this, other, std::minus<>());
}

ZShortVector& ZShortVector::operator*=(int k)
{
    return Rules::map_each(*this, [k](int v) { return v * k; });
}

ZShortVector& ZShortVector::operator/=(int k)
{
    return Rules::map_each(*this, [k](int v) { return v / k; });
}

ZShortVector& ZShortVector::operator*=(double f)
{
    return Rules::map_each(*this, [f](int v) { return truncate_to_int32(v * f); });
}

void ZShortVector::fill(int16_t v) { Rules::fill(*this, v); }

void ZShortVector::copy_range_from(const ZShortVector& source, int start, int n)
{
    Rules::copy_range_from(*this, source, start, n);
}

int32_t ZShortVector::max_abs() const { return Rules::max_abs(*this); }

int32_t ZShortVector::sum() const
{
    // Unsigned addition makes overflow wrap instead of being undefined. Going through int32_t
    // first extends the sign, so adding -1 lowers the sum by one.
    uint32_t s = 0;
    for (int i = 0; i < count; ++i)
        s += uint32_t(int32_t(values[i]));
    return int32_t(s);
}

int32_t ZShortVector::sum_of_squares() const { return Rules::sum_of_squares(*this); }

void ZShortVector::append(const ZShortVector& other)
{
    const int n = other.count;
    // The result is built in a separate vector, so appending a vector to itself works: with 3
    // elements, both copies read the old array and fill positions 0 to 2 and 3 to 5.
    ZShortVector r(count + n);
    Rules::copy_in(r.values.get(), values.get(), count);
    Rules::copy_in(r.values.get() + count, other.values.get(), n);
    *this = std::move(r);
}

// The count does not change, so at + other.count must fit within the elements already here.
void ZShortVector::place_at(const ZShortVector& other, int at)
{
    if (other.count > 0)
        std::memmove(values.get() + at, other.values.get(), sizeof(int16_t) * size_t(other.count));
}

void ZShortVector::move_toward(const ZShortVector& other, double f)
{
    if (f == 0.0 || count != other.count || count <= 0)
        return;
    for (int i = 0; i < count; ++i) {
        const int32_t v = values[i];
        // With v = 10, w = 20 and f = 0.25 the step is ceil(2.5 - 0.5) = 2, giving 12. For f from
        // 0 to 1 the result lies between v and w and so fits 16 bits.
        values[i] = int16_t(v + round_half_down((other.values[i] - v) * f));
    }
}

void ZShortVector::insert_zeros(int at, int n) { Rules::insert_zeros(*this, at, n); }

void ZShortVector::erase(int at, int n)
{
    Rules::close_gap(*this, at, n);
    // The vacated elements become part of the zeroed tail.
    std::fill(values.get() + count - n, values.get() + count, int16_t(0));
    // Lowered last, since the fill above finds the vacated elements from the old count: erasing 3
    // of 10 zeroes elements 7 to 9, then leaves a count of 7. The array itself is not shrunk.
    count -= n;
}

bool ZShortVector::resize(int n)
{
    if (n != count)
        allocate(n);
    return true;
}

void ZShortVector::truncate(int n)
{
    if (n >= count)
        return;
    // Clears the dropped elements while the old count still marks their end; the array keeps its
    // size, so the zeroed tail can be longer than three elements.
    std::fill(values.get() + n, values.get() + count, int16_t(0));
    count = n;
}

void ZShortVector::write(ZWStream& s) const { Rules::write(*this, s); }

bool ZShortVector::read(ZRStream& s) { return Rules::read(*this, s); }

namespace {

// ceil(v - 0.5) saturated to the 16-bit range (NaN gives 0).
int16_t to_fixed(double v)
{
    // Halves round downward: 2.5 gives 2 and -2.5 gives -3.
    const double r = std::ceil(v - 0.5);
    // Written as a negated comparison so that NaN, which fails every comparison, is caught here
    // too. Both range tests must precede the cast, which is undefined for values outside 16 bits.
    if (!(r >= -32768.0))
        return r != r ? 0 : -32768;
    if (r > 32767.0)
        return 32767;
    return static_cast<int16_t>(r);
}

// 2^shift for shifts from 0 to 30 (outside that range the shift is limited to it).
double power_of_two(int shift)
{
    return std::ldexp(1.0, std::clamp(shift, 0, 30));
}

}  // namespace

ZShortVector::ZShortVector(const ZVector& v, int shift)
{
    from_vector(v, shift);
}

void ZShortVector::from_vector(const ZVector& v, int shift)
{
    resize(v.inq_count());
    // Unlike power_of_two, this accepts negative shifts: 3 scales by 8, -2 by 1/4. The limit of
    // 1023 keeps the power finite in a double. At shift 8, 1.5 is stored as 384, while 200 would
    // need 51200 and saturates to 32767.
    const double scale = shift < 1 ? 1.0 / std::ldexp(1.0, std::min(-shift, 1023)) : std::ldexp(1.0, std::min(shift, 1023));
    for (int i = 0; i < count; ++i)
        values[i] = to_fixed(v[i] * scale);
}

void ZShortVector::from_values(const ZVector& v, int n, int shift)
{
    const double scale = power_of_two(shift);
    // The vector is not resized; n is cut to the shorter of the two, and elements from n onward
    // keep their values.
    n = std::min({n, count, v.inq_count()});
    for (int i = 0; i < n; ++i)
        values[i] = to_fixed(v[i] * scale);
}

void ZShortVector::to_vector(ZVector& out, int shift) const
{
    out = ZVector(count);
    const double scale = 1.0 / power_of_two(shift);
    for (int i = 0; i < count; ++i)
        out[i] = values[i] * scale;
}

void ZShortVector::transform_points(const ZAffine2D& t, int shift)
{
    const double scale = power_of_two(shift);
    // The transform works in real units, so each pair is scaled down, mapped and scaled back. Both
    // coordinates are read before either is overwritten, and an odd last element is left alone.
    for (int i = 0; i + 1 < count; i += 2) {
        const ZDoublePoint p = t.apply(ZDoublePoint(values[i] / scale, values[i + 1] / scale));
        values[i] = to_fixed(p.x * scale);
        values[i + 1] = to_fixed(p.y * scale);
    }
}
