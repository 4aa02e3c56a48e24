#include "Utility/Maths/ZIntVector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

namespace {

// Counts above this (taken as unsigned, so negative counts too) are refused by read.
constexpr uint32_t max_read_count = 9999999;

// Uninitialised storage for n elements; none for 0; a negative n raises the standard
// allocation exception.
std::unique_ptr<int32_t[]> allocate(int n)
{
    if (n < 0)
        throw std::bad_array_new_length();
    if (n == 0)
        return nullptr;
    return std::unique_ptr<int32_t[]>(new int32_t[size_t(n)]);
}

} // namespace

ZIntVector::ZIntVector(int n) : count(n), values(allocate(n)) {}

ZIntVector::ZIntVector(int n, const int32_t* source) : count(n), values(allocate(n))
{
    if (source && n > 0)
        std::memcpy(values.get(), source, sizeof(int32_t) * size_t(n));
}

ZIntVector::ZIntVector(const ZIntVector& other) : ZIntVector(other.count, other.values.get()) {}

ZIntVector::ZIntVector(ZIntVector&& other) noexcept
    : count(std::exchange(other.count, 0)), values(std::move(other.values))
{
}

ZIntVector::ZIntVector(const ZIntVector& source, int start, int n)
{
    if (n < 0)
        n = std::max(0, source.count - start);
    init(n, source.values.get() + start);
}

ZIntVector::ZIntVector(const ZShortVector& source) : ZIntVector(source.count)
{
    for (int i = 0; i < count; ++i)
        values[i] = source.values[i];
}

ZIntVector::ZIntVector(const std::vector<int32_t>& source)
    : ZIntVector(int(source.size()), source.data())
{
}

ZIntVector::ZIntVector(const ZKV& kv)
{
    assign_from_kv(kv);
}

ZIntVector::ZIntVector(const ZVector& source, int shift) : ZIntVector(source.count)
{
    const double s = shift >= 0 ? double(uint32_t(1) << (shift & 31))
                                : 1.0 / double(uint32_t(1) << ((-shift) & 31));
    for (int i = 0; i < count; ++i)
        values[i] = round_half_down(source.data[i] * s);
}

void ZIntVector::init(int n, const int32_t* source)
{
    count = n;
    values = allocate(n);
    if (source && n > 0)
        std::memcpy(values.get(), source, sizeof(int32_t) * size_t(n));
}

ZIntVector& ZIntVector::operator=(const ZIntVector& other)
{
    if (this == &other)
        return *this;
    if (count != other.count || !values)
        values = allocate(other.count);
    count = other.count;
    if (count > 0)
        std::memcpy(values.get(), other.values.get(), sizeof(int32_t) * size_t(count));
    return *this;
}

ZIntVector& ZIntVector::operator=(ZIntVector&& other) noexcept
{
    if (this != &other) {
        count = std::exchange(other.count, 0);
        values = std::move(other.values);
    }
    return *this;
}

void ZIntVector::assign_from_kv(const ZKV& kv)
{
    const ZKVInteger& entry = kv.as_integer(0);
    std::vector<int32_t> v;
    entry.to_vector(v);
    *this = ZIntVector(v);
}

std::unique_ptr<ZKVInteger> ZIntVector::to_kv(const ZString& name) const
{
    return std::make_unique<ZKVInteger>(name, values.get(), count, ZKVInteger::MODE_DECIMAL);
}

bool ZIntVector::operator==(const ZIntVector& other) const
{
    if (count != other.count)
        return false;
    for (int i = 0; i < count; ++i)
        if (values[i] != other.values[i])
            return false;
    return true;
}

ZIntVector ZIntVector::minus(const ZIntVector& other) const
{
    ZIntVector r(count);
    for (int i = 0; i < count; ++i)
        r.values[i] = values[i] - other.values[i];
    return r;
}

ZIntVector ZIntVector::plus(const ZIntVector& other) const
{
    ZIntVector r(count);
    for (int i = 0; i < count; ++i)
        r.values[i] = values[i] + other.values[i];
    return r;
}

ZIntVector& ZIntVector::operator+=(const ZIntVector& other)
{
    for (int i = 0; i < count; ++i)
        values[i] += other.values[i];
    return *this;
}

ZIntVector& ZIntVector::operator-=(const ZIntVector& other)
{
    for (int i = 0; i < count; ++i)
        values[i] -= other.values[i];
    return *this;
}

ZIntVector& ZIntVector::operator*=(int32_t k)
{
    for (int i = 0; i < count; ++i)
        values[i] *= k;
    return *this;
}

ZIntVector& ZIntVector::operator/=(int32_t k)
{
    for (int i = 0; i < count; ++i)
        values[i] /= k;
    return *this;
}

void ZIntVector::fill(int32_t v)
{
    std::fill_n(values.get(), std::max(0, count), v);
}

void ZIntVector::copy_range_from(const ZIntVector& source, int start, int n)
{
    if (n < 0)
        n = std::max(0, source.count - start);
    if (n > 0)
        std::memmove(values.get(), source.values.get() + start, sizeof(int32_t) * size_t(n));
}

int32_t ZIntVector::max_abs() const
{
    int64_t m = 0;
    for (int i = 0; i < count; ++i)
        m = std::max(m, std::abs(int64_t(values[i])));
    return int32_t(std::min<int64_t>(m, INT32_MAX));
}

int32_t ZIntVector::sum_of_squares() const
{
    uint32_t s = 0;
    for (int i = 0; i < count; ++i)
        s += uint32_t(values[i]) * uint32_t(values[i]);
    return int32_t(s);
}

void ZIntVector::insert_zeros(int at, int n)
{
    ZIntVector r(count + n);
    if (at > 0)
        std::memcpy(r.values.get(), values.get(), sizeof(int32_t) * size_t(at));
    std::fill_n(r.values.get() + at, n, 0);
    if (count - at > 0)
        std::memcpy(r.values.get() + at + n, values.get() + at, sizeof(int32_t) * size_t(count - at));
    *this = std::move(r);
}

void ZIntVector::erase(int at, int n)
{
    if (count - at - n > 0)
        std::memmove(values.get() + at, values.get() + at + n, sizeof(int32_t) * size_t(count - at - n));
    count -= n;
}

void ZIntVector::resize(int n)
{
    if (n == count)
        return;
    ZIntVector r(n);
    const int keep = std::min(count, n);
    if (keep > 0)
        std::memcpy(r.values.get(), values.get(), sizeof(int32_t) * size_t(keep));
    *this = std::move(r);
}

void ZIntVector::truncate(int n)
{
    if (n < count)
        count = n;
}

void ZIntVector::write(ZWStream& s) const
{
    s.write_int32(count);
    for (int i = 0; i < count; ++i)
        s.write_int32(values[i]);
}

bool ZIntVector::read(ZRStream& s)
{
    int32_t n = 0;
    if (!s.read_int32(n) || uint32_t(n) > max_read_count)
        return false;
    resize(n);
    for (int i = 0; i < n; ++i)
        if (!s.read_int32(values[i]))
            return false;
    return true;
}
