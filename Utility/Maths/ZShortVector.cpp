#include "Utility/Maths/ZShortVector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

namespace {

constexpr uint32_t max_read_count = 9999999;

} // namespace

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
    if (n < 0)
        n = std::max(0, source.count - start);
    init(n, source.values.get() + start);
}

ZShortVector::ZShortVector(const ZIntVector& source)
{
    allocate(source.count);
    for (int i = 0; i < count; ++i)
        values[i] = int16_t(source.values[i]);
}

ZShortVector::ZShortVector(const std::vector<int16_t>& source)
{
    init(int(source.size()), source.data());
}

ZShortVector::ZShortVector(const ZKV& kv)
{
    assign_from_kv(kv);
}

void ZShortVector::init(int n, const int16_t* source)
{
    allocate(n);
    if (source && n > 0)
        std::memcpy(values.get(), source, sizeof(int16_t) * size_t(n));
}

ZShortVector& ZShortVector::operator=(const ZShortVector& other)
{
    if (this == &other)
        return *this;
    if (count != other.count || !values)
        allocate(other.count);
    else
        std::fill(values.get() + count, values.get() + allocation_for(count), int16_t(0));
    if (count > 0)
        std::memcpy(values.get(), other.values.get(), sizeof(int16_t) * size_t(count));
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
    const ZKVInteger& entry = kv.as_integer(0);
    std::vector<int32_t> v;
    entry.to_vector(v);
    allocate(int(v.size()));
    for (int i = 0; i < count; ++i)
        values[i] = int16_t(v[size_t(i)]);
}

std::unique_ptr<ZKVInteger> ZShortVector::to_kv(const ZString& name) const
{
    return std::make_unique<ZKVInteger>(name, values.get(), count, ZKVInteger::MODE_DECIMAL);
}

bool ZShortVector::operator==(const ZShortVector& other) const
{
    if (count != other.count)
        return false;
    for (int i = 0; i < count; ++i)
        if (values[i] != other.values[i])
            return false;
    return true;
}

ZShortVector ZShortVector::minus(const ZShortVector& other) const
{
    ZShortVector r(count);
    for (int i = 0; i < count; ++i)
        r.values[i] = int16_t(values[i] - other.values[i]);
    return r;
}

ZShortVector ZShortVector::plus(const ZShortVector& other) const
{
    ZShortVector r(count);
    for (int i = 0; i < count; ++i)
        r.values[i] = int16_t(values[i] + other.values[i]);
    return r;
}

ZShortVector& ZShortVector::operator+=(const ZShortVector& other)
{
    for (int i = 0; i < count; ++i)
        values[i] = int16_t(values[i] + other.values[i]);
    return *this;
}

ZShortVector& ZShortVector::operator-=(const ZShortVector& other)
{
    for (int i = 0; i < count; ++i)
        values[i] = int16_t(values[i] - other.values[i]);
    return *this;
}

ZShortVector& ZShortVector::operator*=(int k)
{
    for (int i = 0; i < count; ++i)
        values[i] = int16_t(values[i] * k);
    return *this;
}

ZShortVector& ZShortVector::operator/=(int k)
{
    for (int i = 0; i < count; ++i)
        values[i] = int16_t(values[i] / k);
    return *this;
}

ZShortVector& ZShortVector::operator*=(double f)
{
    for (int i = 0; i < count; ++i)
        values[i] = int16_t(truncate_to_int32(values[i] * f));
    return *this;
}

void ZShortVector::fill(int16_t v)
{
    std::fill_n(values.get(), std::max(0, count), v);
}

void ZShortVector::copy_range_from(const ZShortVector& source, int start, int n)
{
    if (n < 0)
        n = std::max(0, source.count - start);
    if (n > 0)
        std::memmove(values.get(), source.values.get() + start, sizeof(int16_t) * size_t(n));
}

int32_t ZShortVector::max_abs() const
{
    int32_t m = 0;
    for (int i = 0; i < count; ++i)
        m = std::max(m, std::abs(int32_t(values[i])));
    return m;
}

int32_t ZShortVector::sum() const
{
    uint32_t s = 0;
    for (int i = 0; i < count; ++i)
        s += uint32_t(int32_t(values[i]));
    return int32_t(s);
}

int32_t ZShortVector::sum_of_squares() const
{
    uint32_t s = 0;
    for (int i = 0; i < count; ++i)
        s += uint32_t(int32_t(values[i]) * int32_t(values[i]));
    return int32_t(s);
}

void ZShortVector::append(const ZShortVector& other)
{
    const int n = other.count;
    ZShortVector r(count + n);
    if (count > 0)
        std::memcpy(r.values.get(), values.get(), sizeof(int16_t) * size_t(count));
    if (n > 0)
        std::memcpy(r.values.get() + count, other.values.get(), sizeof(int16_t) * size_t(n));
    *this = std::move(r);
}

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
        values[i] = int16_t(v + round_half_down((other.values[i] - v) * f));
    }
}

void ZShortVector::insert_zeros(int at, int n)
{
    ZShortVector r(count + n);
    if (at > 0)
        std::memcpy(r.values.get(), values.get(), sizeof(int16_t) * size_t(at));
    std::fill_n(r.values.get() + at, n, int16_t(0));
    if (count - at > 0)
        std::memcpy(r.values.get() + at + n, values.get() + at, sizeof(int16_t) * size_t(count - at));
    *this = std::move(r);
}

void ZShortVector::erase(int at, int n)
{
    if (count - at - n > 0)
        std::memmove(values.get() + at, values.get() + at + n, sizeof(int16_t) * size_t(count - at - n));
    // The vacated elements become part of the zeroed tail.
    std::fill(values.get() + count - n, values.get() + count, int16_t(0));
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
    std::fill(values.get() + n, values.get() + count, int16_t(0));
    count = n;
}

void ZShortVector::write(ZWStream& s) const
{
    s.write_int32(count);
    for (int i = 0; i < count; ++i)
        s.write_int16(values[i]);
}

bool ZShortVector::read(ZRStream& s)
{
    int32_t n = 0;
    if (!s.read_int32(n) || uint32_t(n) > max_read_count)
        return false;
    resize(n);
    for (int i = 0; i < n; ++i)
        if (!s.read_int16(values[i]))
            return false;
    return true;
}
