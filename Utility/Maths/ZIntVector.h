#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class ZKV;
class ZKVInteger;
class ZRStream;
class ZShortVector;
class ZString;
class ZVector;
class ZWStream;

// A plain array of signed 32-bit integers with a count; deep copies, no bounds checks
// (every index and count a caller passes must lie inside the vector). Carries fixed-point
// vertex coordinates and triangle indices to the mesh warp, and small integer tables.
// Freshly allocated elements are not initialised unless an operation says so; a negative
// count raises the standard allocation exception.
class ZIntVector
{
public:
    ZIntVector() = default;
    explicit ZIntVector(int n);                               // not initialised
    ZIntVector(int n, const int32_t* source);                 // copied; not initialised for null
    ZIntVector(const ZIntVector& other);
    ZIntVector(ZIntVector&& other) noexcept;
    // Elements start .. start + n - 1 of the source; negative n: up to its end.
    ZIntVector(const ZIntVector& source, int start, int n);
    explicit ZIntVector(const ZShortVector& source);          // widened
    explicit ZIntVector(const std::vector<int32_t>& source);
    // From an integer key-value entry of any count; throws the key-value check error otherwise.
    explicit ZIntVector(const ZKV& kv);
    // To fixed point: each element becomes ceil(v s - 0.5), s = 2^shift (shift taken modulo 32,
    // as a signed shift in -31 .. 31).
    ZIntVector(const ZVector& source, int shift);
    ~ZIntVector() = default;

    // Takes n elements (copied unless null), replacing any earlier storage.
    void init(int n, const int32_t* source);

    ZIntVector& operator=(const ZIntVector& other);
    ZIntVector& operator=(ZIntVector&& other) noexcept;
    void assign_from_kv(const ZKV& kv);
    // A new integer entry (decimal, signed) holding the elements; the caller owns it.
    std::unique_ptr<ZKVInteger> to_kv(const ZString& name) const;

    int32_t& operator[](int i) { return values[i]; }
    const int32_t& operator[](int i) const { return values[i]; }
    int32_t* data() { return values.get(); }
    const int32_t* data() const { return values.get(); }
    int inq_count() const { return count; }

    bool operator==(const ZIntVector& other) const;
    bool operator!=(const ZIntVector& other) const { return !(*this == other); }
    ZIntVector minus(const ZIntVector& other) const;
    ZIntVector plus(const ZIntVector& other) const;
    ZIntVector& operator+=(const ZIntVector& other);
    ZIntVector& operator-=(const ZIntVector& other);
    ZIntVector& operator*=(int32_t k);
    ZIntVector& operator/=(int32_t k);                         // truncates toward zero
    void fill(int32_t v);
    void set_zero() { fill(0); }
    // Elements start .. start + n - 1 of the source into elements 0 .. n - 1 (negative n:
    // to the source's end); this vector must be large enough.
    void copy_range_from(const ZIntVector& source, int start, int n);
    int32_t max_abs() const;
    int32_t sum_of_squares() const;                          // wraps on overflow

    void insert_zeros(int at, int n);
    void erase(int at, int n);
    // New storage of n elements keeping the first min(count, n); nothing when n == count.
    void resize(int n);
    void truncate(int n);

    // Stream form: count, then each element, all 32-bit big-endian.
    void write(ZWStream& s) const;
    // False, with the vector unchanged, for a count above 9,999,999 (as unsigned); false
    // with the elements read so far when the stream fails.
    bool read(ZRStream& s);

    int32_t count = 0;
    std::unique_ptr<int32_t[]> values;
};
