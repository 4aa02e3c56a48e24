/*
 * Implements a vector of 32-bit integers that owns its storage through a unique pointer and keeps
 * its length in count. Storage handling is done here, while element-wise arithmetic, comparison
 * and streaming go to the shared templates in ZIntegerVectorRules. The storage may be longer than
 * count, because truncate and erase lower count without reallocating. Memory from allocate is
 * uninitialised, so whoever asks for it must fill it before reading.
 */
#include "Utility/Maths/ZIntVector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/Maths/ZIntegerVectorRules.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

namespace Rules = ZIntegerVectorRules;

namespace {

// Uninitialised storage for n elements; none for 0; a negative n raises the standard
// allocation exception.
std::unique_ptr<int32_t[]> allocate(int n)
{
    // Must come before the conversion to size_t, which would turn a negative n into a huge size.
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
    Rules::copy_in(values.get(), source, n);
}

ZIntVector::ZIntVector(const ZIntVector& other) : ZIntVector(other.count, other.values.get()) {}

// Leaves the source as a valid empty vector, with count 0 and no storage.
ZIntVector::ZIntVector(ZIntVector&& other) noexcept
    : count(std::exchange(other.count, 0)), values(std::move(other.values))
{
}

ZIntVector::ZIntVector(const ZIntVector& source, int start, int n)
{
    init(Rules::run_length(source.count, start, n), source.values.get() + start);
}

ZIntVector::ZIntVector(const ZShortVector& source) : ZIntVector(source.count)
{
    Rules::convert_each(*this, source.values.get());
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
    // The factor is 2 to the power of shift: 3 gives 8, and -2 gives 0.25, so an element of 10
    // becomes 2.5 before rounding. The mask keeps the shift count within 0 to 31, since shifting a
    // 32-bit value by 32 or more is undefined.
    const double s = shift >= 0 ? double(uint32_t(1) << (shift & 31))
                                : 1.0 / double(uint32_t(1) << ((-shift) & 31));
    for (int i = 0; i < count; ++i)
        values[i] = round_half_down(source.data[i] * s);
}

// The old storage is released before the copy, so source must not point into this vector.
void ZIntVector::init(int n, const int32_t* source)
{
    count = n;
    values = allocate(n);
    Rules::copy_in(values.get(), source, n);
}

ZIntVector& ZIntVector::operator=(const ZIntVector& other)
{
    if (this == &other)
        return *this;
    // Storage is reused when the lengths match. count changes only after allocate has succeeded,
    // so a failed allocation leaves the vector as it was.
    if (count != other.count || !values)
        values = allocate(other.count);
    count = other.count;
    Rules::copy_in(values.get(), other.values.get(), count);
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
    // The entry is read completely into a temporary first, so an exception on the way leaves the
    // vector unchanged.
    const ZKVInteger& entry = kv.as_integer(0);
    std::vector<int32_t> v;
    entry.to_vector(v);
    *this = ZIntVector(v);
}

std::unique_ptr<ZKVInteger> ZIntVector::to_kv(const ZString& name) const
{
    return std::make_unique<ZKVInteger>(name, values.get(), count, ZKVInteger::MODE_DECIMAL);
}

bool ZIntVector::operator==(const ZIntVector& other) const { return Rules::equal(*this, other); }

ZIntVector ZIntVector::minus(const ZIntVector& other) const { return Rules::combined(*this, other, std::minus<>()); }
ZIntVector ZIntVector::plus(const ZIntVector& other) const { return Rules::combined(*this, other, std::plus<>()); }
ZIntVector& ZIntVector::operator+=(const ZIntVector& other) { return Rules::combine_into(*this, other, std::plus<>()); }
ZIntVector& ZIntVector::operator-=(const ZIntVector& other) { return Rules::combine_into(*this, other, std::minus<>()); }

ZIntVector& ZIntVector::operator*=(int32_t k)
{
    return Rules::map_each(*this, [k](int32_t v) { return v * k; });
}

ZIntVector& ZIntVector::operator/=(int32_t k)
{
    // Integer division drops the fraction towards zero, so -7 / 2 gives -3. k must not be 0, and
    // the lowest int32_t divided by -1 does not fit the type.
    return Rules::map_each(*this, [k](int32_t v) { return v / k; });
}

void ZIntVector::fill(int32_t v) { Rules::fill(*this, v); }

void ZIntVector::copy_range_from(const ZIntVector& source, int start, int n)
{
    Rules::copy_range_from(*this, source, start, n);
}

int32_t ZIntVector::max_abs() const { return Rules::max_abs(*this); }
int32_t ZIntVector::sum_of_squares() const { return Rules::sum_of_squares(*this); }

void ZIntVector::insert_zeros(int at, int n) { Rules::insert_zeros(*this, at, n); }

void ZIntVector::erase(int at, int n)
{
    // close_gap has to run while count still holds the old length. Erasing 2 of 5 elements then
    // leaves count at 3 in the same storage.
    Rules::close_gap(*this, at, n);
    count -= n;
}

void ZIntVector::resize(int n)
{
    if (n == count)
        return;
    ZIntVector r(n);
    // Only the elements common to both lengths are copied. Growing from 3 to 5 keeps the 3 and
    // leaves the last 2 uninitialised, for the caller to set.
    Rules::copy_in(r.values.get(), values.get(), std::min(count, n));
    *this = std::move(r);
}

void ZIntVector::truncate(int n)
{
    // A larger n is ignored: with 5 elements, truncate(2) leaves the first 2 and truncate(8) does
    // nothing. The storage stays, so pointers to the remaining elements stay valid, unlike after a
    // resize to another length.
    if (n < count)
        count = n;
}

void ZIntVector::write(ZWStream& s) const { Rules::write(*this, s); }

bool ZIntVector::read(ZRStream& s) { return Rules::read(*this, s); }
