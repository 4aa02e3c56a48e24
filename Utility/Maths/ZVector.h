#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class ZDoublePoint3;
class ZIntVector;
class ZKV;
class ZKVFloat;
class ZMatrix33;
class ZShortVector;
class ZString;

// The library's resizable vector of doubles, a plain value with deep copies. There is no
// separate capacity: copy assignment may keep a longer array than the count, but every
// storage decision is taken from the count.
//
// Element-wise operations run over this vector's count; the other operand must have at
// least as many elements. No operation checks indices.
//
// Many callers keep 2-D points as x0, y0, x1, y1, ... in one vector; the point operations
// treat element 2k as x and 2k + 1 as y (an odd last element is left alone).
class ZVector
{
public:
    ZVector() = default;
    explicit ZVector(int n);                                  // n zeros
    ZVector(const ZVector& other);
    ZVector(ZVector&& other) noexcept;
    // n elements of the source from `start`; a negative or too large n takes the rest,
    // and nothing remains when start lies beyond the end.
    ZVector(const ZVector& source, int start, int n);
    // Fixed point to doubles: each value times 2^(-shift).
    ZVector(const ZShortVector& source, int shift);
    ZVector(const ZIntVector& source, int shift);
    explicit ZVector(const ZDoublePoint3& p);
    explicit ZVector(const std::vector<double>& source);
    // From a float entry of any count; throws the key-value check error otherwise.
    explicit ZVector(const ZKV& kv);
    ~ZVector() = default;

    ZVector& operator=(const ZVector& other);
    ZVector& operator=(ZVector&& other) noexcept;

    double& operator[](int i) { return data[i]; }
    const double& operator[](int i) const { return data[i]; }
    int inq_count() const { return count; }

    // Element-wise arithmetic.
    ZVector operator+(const ZVector& b) const;
    ZVector operator-(const ZVector& b) const;
    ZVector operator-() const;
    ZVector operator*(double x) const;
    ZVector operator/(double x) const;                       // multiplies by 1 / x
    ZVector& operator+=(const ZVector& b);
    ZVector& operator-=(const ZVector& b);
    ZVector& operator*=(double x);
    ZVector& operator/=(double x);                           // multiplies by 1 / x
    ZVector& operator+=(double x);
    void add_scaled(double x, const ZVector& b);             // a += x b
    void multiply_elements(const ZVector& b);
    void divide_elements(const ZVector& b);
    void abs();
    void sqrt();
    void square();
    void limit_min(double x);
    void limit_max(double x);
    void fill(double x);
    void set_zero() { fill(0.0); }
    // Element by element over this vector's count (an empty vector equals anything).
    bool operator==(const ZVector& b) const;
    bool operator!=(const ZVector& b) const;

    // Reductions.
    double first() const { return data[0]; }
    double sum() const;
    double length_squared() const;
    double length() const;
    // Both counts must match: a mismatch is reported, and the product runs over this count.
    double dot(const ZVector& b) const;
    // Mean and population standard deviation.
    void mean_and_deviation(double& mean, double& deviation) const;
    // 3-element cross product.
    ZVector cross(const ZVector& b) const;
    // Gaussian smoothing exp(-(j - c)^2 / width) weighted per element, over a half-window
    // of ceil(4 width - 0.5); an element whose window has no weight keeps its value.
    void smooth(double width, const ZVector& weights);

    // Size and layout.
    // Shrinking only changes the count; growing makes a new array, copying the values and
    // zeroing the rest unless `discard` is set (then the whole array is left undefined).
    void resize(int n, bool discard = false);
    // Shortens the count after the first n elements have been filled; never grows.
    void set_count(int n) { count = n; }
    void append(const ZVector& other);
    void append(double value) { insert(count, value); }
    void insert(int index, double value);
    void remove(int index);
    void remove(int index, int n);
    // Copies the first n elements of the source (all for n == -1) to index, index + 1, ...
    void set_part(const ZVector& source, int index, int n = -1);

    // Point lists.
    void translate_points(double dx, double dy);
    void transform_points(const ZMatrix33& m);
    // Moves every point by the similarity params = (tx, ty, a, b) about (cx, cy): with
    // (u, v) = (x - cx, y - cy), x' = a u + b v + tx + cx and y' = -b u + a v + ty + cy.
    void apply_similarity(const ZVector& params, double cx, double cy);
    // out := (-tx, -ty, cos(-t) / s, sin(-t) / s) of these similarity parameters, with
    // t = atan2(b, a) and s = sqrt(a^2 + b^2): the rotation and scale undone, the
    // translation negated.
    void inq_reverse_similarity(ZVector& out) const;

    // A new float entry (automatic display, precision 6) holding the values; the caller owns it.
    std::unique_ptr<ZKVFloat> to_kv(const ZString& name) const;

    int32_t count = 0;
    std::unique_ptr<double[]> data;
};

ZVector operator*(double x, const ZVector& v);

// result := (1 - t) a + t b, element by element over a's count (b at least as long).
void lerp_vector(ZVector& result, double t, const ZVector& a, const ZVector& b);
