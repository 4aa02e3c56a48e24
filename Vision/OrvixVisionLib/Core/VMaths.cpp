/*
 * Small numeric functions that keep no changing state between calls, from byte arithmetic and
 * rounding to the gamma function and softmax. Most stand alone. The odd and even rounding builds
 * on round_to_int, and VGamma and VLogGamma call each other, each covering the range the other
 * hands over.
 */
#include "Vision/OrvixVisionLib/Core/VMaths.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include "Utility/Maths/ZRounding.h"

#include <cmath>
#include <limits>

namespace OrvixVisionLib {

unsigned char abs_diff_byte(unsigned char a, unsigned char b)
{
    return static_cast<unsigned char>(a > b ? a - b : b - a);
}

unsigned char add_saturate_byte(unsigned char a, unsigned char b)
{
    // Bytes are promoted to int, so the sum can reach 510 before it is capped.
    const int sum = a + b;
    return static_cast<unsigned char>(sum > 255 ? 255 : sum);
}

unsigned char subtract_saturate_byte(unsigned char a, unsigned char b)
{
    return static_cast<unsigned char>(b > a ? 0 : a - b);
}

unsigned char low_byte(int v)
{
    return static_cast<unsigned char>(v & 0xFF);
}

// For 5, 1, 4, 2, 3 the pairs become (1, 5) and (2, 4), and 1 is dropped. Ordering 5 with 3 and
// then swapping the pairs leaves b = 2, c = 3, e = 4, so the answer is 3. d needs no look at the
// end because it is never below c.
int median_of_five(int a, int b, int c, int d, int e)
{
    // Order the pairs (a, b) and (c, d); the pair with the smaller minimum
    // loses that minimum, which is below at least three others, and the
    // median of the remaining four values with e follows.
    order_pair(a, b);
    order_pair(c, d);
    if (c < a) {
        swap_ints(a, c);
        swap_ints(b, d);
    }
    // a is not the median; select among b, c, d, e.
    order_pair(b, e);
    if (c < b) {
        swap_ints(b, c);
        swap_ints(e, d);
    }
    // b is below c, d and e: the median is the smallest of c and e.
    return c < e ? c : e;
}

void order_pair(int& a, int& b)
{
    if (b < a)
        swap_ints(a, b);
}

void swap_ints(int& a, int& b)
{
    const int t = a;
    a = b;
    b = t;
}

double clamp_value(double x, double low, double high)
{
    // NaN fails both comparisons and is returned unchanged.
    return x > high ? high : (x < low ? low : x);
}

float clamp_float(float x, float low, float high)
{
    return x > high ? high : (x < low ? low : x);
}

int clamp_int(int x, int low, int high)
{
    return x > high ? high : (x < low ? low : x);
}

bool is_within(double a, double b, double tolerance)
{
    // The comparison is strict, so a tolerance of 0 is false even for equal values.
    return std::fabs(a - b) < tolerance;
}

bool is_strictly_between(double x, double low, double high)
{
    return low < x && x < high;
}

bool is_even(unsigned n)
{
    return (n & 1u) == 0;
}

bool is_finite(double x)
{
    return std::isfinite(x);
}

bool is_not_finite(double x)
{
    return !std::isfinite(x);
}

bool is_whole(double x)
{
    return x - static_cast<int>(x) == 0.0;
}

int sign_of(double x)
{
    // Zero counts as positive; there is no 0 answer.
    return x >= 0 ? 1 : -1;
}

int prev_cyclic_index(int i, int n)
{
    // Expects i in 0 to n - 1; only the step over the end is wrapped.
    return i == 0 ? n - 1 : i - 1;
}

int next_cyclic_index(int i, int n)
{
    return i + 1 == n ? 0 : i + 1;
}

int round_to_int(double x)
{
    return round_half_away_to_int32(x);
}

int round_down(double x)
{
    return floor_to_int32(x);
}

int round_up(double x)
{
    return truncate_up_to_int32(x);
}

// A rounded value held at the end of the int range steps inward, so the step
// to the next odd or even number cannot overflow.
int round_to_odd(double x)
{
    const int r = round_to_int(x);
    if (r % 2 != 0)
        return r;
    if (r == std::numeric_limits<int>::min())
        return r + 1;
    // Steps toward the side x lies on: 1.7 rounds to 2 and goes back to 1, while 2.3 goes on to 3.
    // An exact 2 also goes up, to 3.
    return x < r ? r - 1 : r + 1;
}

int round_to_even(double x)
{
    const int r = round_to_int(x);
    if (r % 2 == 0)
        return r;
    // The largest int is odd, so only this end needs the inward step; in round_to_odd it is the
    // smallest int, which is even.
    if (r == std::numeric_limits<int>::max())
        return r - 1;
    return x < r ? r - 1 : r + 1;
}

double relu(double x)
{
    return x > 0 ? x : 0.0;
}

double step_function(double x)
{
    return x >= 0 ? 1.0 : 0.0;
}

double log2_of(double x)
{
    // The factor is 1 / ln 2.
    return std::log(x) * 1.4426950408889634;
}

double log_base(double x, double base)
{
    return std::log(x) / std::log(base);
}

double sigmoid(double x)
{
    return 1.0 / (std::exp(-x) + 1.0);
}

double logit(double p)
{
    return std::log(p / (1.0 - p));
}

double floor_mod(double a, double b)
{
    // For -7 and 3 the floor of -2.33 is -3, so the result is -7 + 9 = 2, where fmod would give
    // -1.
    return a - floor_to_int32(a / b) * b;
}

double rosenbrock(double x, double y)
{
    const double t = y - x * x;
    // The minimum is 0 at (1, 1), where both terms vanish and the gradient below is zero.
    return 100.0 * t * t + (1.0 - x) * (1.0 - x);
}

double rosenbrock(const VArray& xy)
{
    return rosenbrock(xy(0), xy(1));
}

VArray rosenbrock_gradient(double x, double y)
{
    VArray g(2, 1);
    g(0) = 2.0 * x - 2.0 - 400.0 * x * (y - x * x);
    g(1) = 200.0 * (y - x * x);
    return g;
}

VArray rosenbrock_gradient(const VArray& xy)
{
    return rosenbrock_gradient(xy(0), xy(1));
}

double VGamma(double x)
{
    // The negated test also catches NaN.
    if (!(x > 0)) {
        report_diagnostic("VGamma - argument must be positive");
        return 0.0;
    }
    const double euler_gamma = 0.5772156649015329;
    // Near zero 1 / Gamma(x) is close to x + euler_gamma * x * x, so two terms are enough.
    if (x < 0.001)
        return 1.0 / (x * (1.0 + euler_gamma * x));
    // This bound must agree with the one in VLogGamma. If some x were sent across by both
    // functions, they would call each other without end.
    if (x >= 12.0) {
        // Beyond this point Gamma exceeds the largest double.
        if (x > 171.624)
            return std::numeric_limits<double>::infinity();
        return std::exp(VLogGamma(x));
    }
    // Cody's rational Chebyshev approximation of Gamma on [1, 2].
    static const double p[8] = {-1.716185138865495,  24.76565080557592,   -379.80425647094563, 629.3311553128184,
                                866.9662027904133,   -31451.272968848367, -36144.413418691176, 66456.14382024054};
    static const double q[8] = {-30.840230011973897, 315.35062697960416, -1015.1563674902192, -3107.771671572311,
                                22538.11842098015,   4755.846277527881,  -134659.9598649693,  -115132.25967555349};
    double y = x;
    int n = 0;
    const bool below_one = x < 1.0;
    if (below_one) {
        y = x + 1.0;
    } else {
        // Shifts x into [1, 2): 4.5 gives n = 3 and y = 1.5. The closing loop multiplies by 1.5,
        // 2.5 and 3.5, using Gamma(y + 1) = y * Gamma(y). Below one the same rule runs the other
        // way: 0.5 is evaluated at 1.5 and divided by 0.5.
        n = static_cast<int>(std::floor(y)) - 1;
        y = x - n;
    }
    const double z = y - 1.0;
    double num = 0.0;
    double den = 1.0;
    // Numerator and denominator are both built by Horner's scheme in one pass.
    for (int i = 0; i < 8; ++i) {
        num = (num + p[i]) * z;
        den = den * z + q[i];
    }
    double result = num / den + 1.0;
    if (below_one)
        return result / x;
    for (int i = 0; i < n; ++i)
        result *= y + i;
    return result;
}

double VLogGamma(double x)
{
    if (!(x > 0)) {
        report_diagnostic("VLogGamma:: argument must be positive");
        return 0.0;
    }
    if (x < 12.0)
        return std::log(std::fabs(VGamma(x)));
    // Coefficients of the Stirling series in 1 / x, which is accurate only for large x; smaller
    // arguments therefore go through VGamma above.
    static const double c[8] = {1.0 / 12.0,   -1.0 / 360.0,       1.0 / 1260.0, -1.0 / 1680.0,
                                1.0 / 1188.0, -691.0 / 360360.0, 1.0 / 156.0,  -3617.0 / 122400.0};
    const double z = 1.0 / (x * x);
    double sum = c[7];
    for (int i = 6; i >= 0; --i)
        sum = sum * z + c[i];
    // The constant is half of ln(2 * pi).
    return (x - 0.5) * std::log(x) - x + 0.9189385332046728 + sum / x;
}

VArray softmax(const VArray& values)
{
    VArray result(values);
    const int n = result.inq_no_elements();
    if (n == 0)
        return result;
    double largest = result(0);
    for (int i = 1; i < n; ++i)
        largest = std::max(largest, result(i));
    // Subtracting the maximum changes nothing where the plain form is finite
    // and keeps e^v from overflowing for large v.
    if (std::isfinite(largest))
        for (int i = 0; i < n; ++i)
            result(i) -= largest;
    // With finite values the largest exponent is now 0, so the sum is at least 1 and the division
    // is well defined. For 1000 and 1001 the exponents are -1 and 0, giving about 0.27 and 0.73.
    result.exp_elements();
    const double sum = result.inq_sum();
    for (int i = 0; i < n; ++i)
        result(i) /= sum;
    return result;
}

int compare_doubles(const void* a, const void* b)
{
    const double x = *static_cast<const double*>(a);
    const double y = *static_cast<const double*>(b);
    // Comparing instead of returning a difference keeps small gaps: 0.2 cut to an int would read
    // as equal.
    return x > y ? 1 : (x < y ? -1 : 0);
}

int compare_first_doubles(const void* a, const void* b)
{
    // Works for records whose first member is a double, since a pointer to the record then also
    // points to that member.
    return compare_doubles(a, b);
}

} // namespace OrvixVisionLib
