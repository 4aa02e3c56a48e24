#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class ZAffine2D;
class ZIntVector;
class ZKV;
class ZKVInteger;
class ZRStream;
class ZString;
class ZVector;
class ZWStream;

// A plain array of signed 16-bit integers with a count; deep copies, no bounds checks.
// The storage is the count rounded up to a multiple of 4, and the elements beyond the
// count are always 0 (every operation that allocates or resizes keeps them so). Carries
// run lengths of run-length masks and small integer tables.
class ZShortVector
{
public:
    ZShortVector() = default;
    explicit ZShortVector(int n);                             // not initialised; tail zeroed
    ZShortVector(int n, const int16_t* source);               // copied unless null; tail zeroed
    ZShortVector(const ZShortVector& other);
    ZShortVector(ZShortVector&& other) noexcept;
    // Elements start .. start + n - 1 of the source; negative n: up to its end.
    ZShortVector(const ZShortVector& source, int start, int n);
    explicit ZShortVector(const ZIntVector& source);          // low 16 bits of each
    explicit ZShortVector(const std::vector<int16_t>& source);
    // From an integer key-value entry of any count (low 16 bits of each); throws the
    // key-value check error otherwise.
    explicit ZShortVector(const ZKV& kv);
    // v in fixed point: each element ceil(x s - 0.5) saturated to 16 bits, with the scale
    // s = 2^shift (1 / 2^-shift for a shift below 1).
    ZShortVector(const ZVector& v, int shift);
    ~ZShortVector() = default;

    // The body of the constructor from a ZVector: resized to v's count (old values not
    // kept) and every element converted.
    void from_vector(const ZVector& v, int shift);
    // The first `n` elements of v at the scale 2^shift (shift 0 to 30) into the first n
    // elements of this vector, which must hold them.
    void from_values(const ZVector& v, int n, int shift);
    // `out` takes this vector's count (old values discarded), each element x 2^-shift
    // (shift 0 to 30).
    void to_vector(ZVector& out, int shift) const;
    // Reads the elements as count / 2 fixed-point pairs (x, y) at the scale 2^shift (0 to
    // 30) and maps each through the transform, in place.
    void transform_points(const ZAffine2D& t, int shift);

    void init(int n, const int16_t* source);

    ZShortVector& operator=(const ZShortVector& other);
    ZShortVector& operator=(ZShortVector&& other) noexcept;
    void assign_from_kv(const ZKV& kv);
    std::unique_ptr<ZKVInteger> to_kv(const ZString& name) const;

    int16_t& operator[](int i) { return values[i]; }
    const int16_t& operator[](int i) const { return values[i]; }
    int16_t* data() { return values.get(); }
    const int16_t* data() const { return values.get(); }
    int inq_count() const { return count; }
    // Allocated elements: the count rounded up to a multiple of 4.
    static int allocation_for(int n) { return (n + 3) & ~3; }

    bool operator==(const ZShortVector& other) const;
    bool operator!=(const ZShortVector& other) const { return !(*this == other); }
    ZShortVector minus(const ZShortVector& other) const;
    ZShortVector plus(const ZShortVector& other) const;
    ZShortVector& operator+=(const ZShortVector& other);
    ZShortVector& operator-=(const ZShortVector& other);
    ZShortVector& operator*=(int k);
    ZShortVector& operator/=(int k);                          // truncates toward zero
    ZShortVector& operator*=(double f);                       // each product truncated toward zero
    void fill(int16_t v);
    void set_zero() { fill(0); }
    void copy_range_from(const ZShortVector& source, int start, int n);
    int32_t max_abs() const;
    int32_t sum() const;                                      // 32-bit, wrapping
    int32_t sum_of_squares() const;                           // 32-bit, wrapping

    void append(const ZShortVector& other);
    // Copies all of the other's elements to positions at, at + 1, ...
    void place_at(const ZShortVector& other, int at);
    // Each element v becomes v + ceil((w - v) f - 0.5), w the other's element; nothing
    // when f is 0, the counts differ or the count is not positive.
    void move_toward(const ZShortVector& other, double f);

    void insert_zeros(int at, int n);
    void erase(int at, int n);
    // New storage of n elements without keeping the old values; nothing when n == count.
    bool resize(int n);
    void truncate(int n);

    int serialised_size() const { return 4 + 2 * count; }
    // Stream form: count as 32 bits, then each element as 16 bits, big-endian.
    void write(ZWStream& s) const;
    bool read(ZRStream& s);

    int32_t count = 0;
    std::unique_ptr<int16_t[]> values;

private:
    void allocate(int n);                                     // storage for n with a zeroed tail
};
