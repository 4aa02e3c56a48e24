#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace OrvixVisionLib {

class VArray;

// Small numeric helpers of the vision library. The rounding helpers and
// floor_mod take any value: whole numbers beyond the int range saturate at its
// ends and NaN gives 0 (see Utility/Maths/ZRounding.h).

// Values kept as doubles in one stored form and as 32-bit floats in another:
// whether a float holds the value as a finite number (a double beyond the float
// range would come back as an infinity), and as a finite positive one (a
// positive double below the smallest float would come back as 0).
inline bool fits_float(double v)
{
    return std::isfinite(static_cast<float>(v));
}
inline bool fits_float_positive(double v)
{
    return fits_float(v) && static_cast<float>(v) > 0.0f;
}

// Bytes.
unsigned char abs_diff_byte(unsigned char a, unsigned char b);
unsigned char add_saturate_byte(unsigned char a, unsigned char b);
unsigned char subtract_saturate_byte(unsigned char a, unsigned char b);
unsigned char low_byte(int v);

namespace detail {

// Position of the largest (or smallest) value: with two values a tie gives
// the second, with three or more the first of the tied values wins.
template <class T>
int arg_extreme(std::initializer_list<T> values, bool largest)
{
    const T* v = values.begin();
    if (values.size() == 2)
        return (largest ? v[0] > v[1] : v[0] < v[1]) ? 0 : 1;
    int best = 0;
    for (int i = 1; i < static_cast<int>(values.size()); ++i)
        if (largest ? v[i] > v[best] : v[i] < v[best])
            best = i;
    return best;
}

} // namespace detail

inline int inq_arg_max(int a, int b) { return detail::arg_extreme({a, b}, true); }
inline int inq_arg_max(int a, int b, int c) { return detail::arg_extreme({a, b, c}, true); }
inline int inq_arg_max(int a, int b, int c, int d) { return detail::arg_extreme({a, b, c, d}, true); }
inline int inq_arg_max(int a, int b, int c, int d, int e) { return detail::arg_extreme({a, b, c, d, e}, true); }
inline int inq_arg_max(unsigned a, unsigned b) { return detail::arg_extreme({a, b}, true); }
inline int inq_arg_max(unsigned a, unsigned b, unsigned c) { return detail::arg_extreme({a, b, c}, true); }
inline int inq_arg_max(unsigned a, unsigned b, unsigned c, unsigned d) { return detail::arg_extreme({a, b, c, d}, true); }
inline int inq_arg_max(unsigned a, unsigned b, unsigned c, unsigned d, unsigned e)
{
    return detail::arg_extreme({a, b, c, d, e}, true);
}
inline int inq_arg_max(double a, double b) { return detail::arg_extreme({a, b}, true); }
inline int inq_arg_max(double a, double b, double c) { return detail::arg_extreme({a, b, c}, true); }
inline int inq_arg_max(double a, double b, double c, double d) { return detail::arg_extreme({a, b, c, d}, true); }
inline int inq_arg_max(double a, double b, double c, double d, double e)
{
    return detail::arg_extreme({a, b, c, d, e}, true);
}
inline int inq_arg_max(double a, double b, double c, double d, double e, double f)
{
    return detail::arg_extreme({a, b, c, d, e, f}, true);
}
inline int inq_arg_max(double a, double b, double c, double d, double e, double f, double g)
{
    return detail::arg_extreme({a, b, c, d, e, f, g}, true);
}
inline int inq_arg_max(double a, double b, double c, double d, double e, double f, double g, double h)
{
    return detail::arg_extreme({a, b, c, d, e, f, g, h}, true);
}
inline int inq_arg_min(int a, int b) { return detail::arg_extreme({a, b}, false); }
inline int inq_arg_min(int a, int b, int c) { return detail::arg_extreme({a, b, c}, false); }
inline int inq_arg_min(int a, int b, int c, int d) { return detail::arg_extreme({a, b, c, d}, false); }
inline int inq_arg_min(int a, int b, int c, int d, int e) { return detail::arg_extreme({a, b, c, d, e}, false); }
inline int inq_arg_min(double a, double b) { return detail::arg_extreme({a, b}, false); }
inline int inq_arg_min(double a, double b, double c) { return detail::arg_extreme({a, b, c}, false); }
inline int inq_arg_min(double a, double b, double c, double d) { return detail::arg_extreme({a, b, c, d}, false); }
inline int inq_arg_min(double a, double b, double c, double d, double e)
{
    return detail::arg_extreme({a, b, c, d, e}, false);
}
inline int inq_arg_min(double a, double b, double c, double d, double e, double f)
{
    return detail::arg_extreme({a, b, c, d, e, f}, false);
}
inline int inq_arg_min(double a, double b, double c, double d, double e, double f, double g)
{
    return detail::arg_extreme({a, b, c, d, e, f, g}, false);
}
inline int inq_arg_min(double a, double b, double c, double d, double e, double f, double g, double h)
{
    return detail::arg_extreme({a, b, c, d, e, f, g, h}, false);
}

inline int min_int(int a, int b) { return a < b ? a : b; }
inline unsigned min_uint(unsigned a, unsigned b) { return a < b ? a : b; }
inline double min_double(double a, double b) { return a < b ? a : b; }
inline double min_of_three(double a, double b, double c) { return std::min({a, b, c}); }
inline double min_of_four(double a, double b, double c, double d) { return std::min({a, b, c, d}); }
inline double min_of_five(double a, double b, double c, double d, double e) { return std::min({a, b, c, d, e}); }
inline double min_of_six(double a, double b, double c, double d, double e, double f)
{
    return std::min({a, b, c, d, e, f});
}
inline double max_of_five(double a, double b, double c, double d, double e) { return std::max({a, b, c, d, e}); }
inline double max_of_six(double a, double b, double c, double d, double e, double f)
{
    return std::max({a, b, c, d, e, f});
}
inline double max_of_seven(double a, double b, double c, double d, double e, double f, double g)
{
    return std::max({a, b, c, d, e, f, g});
}
inline double max_of_eight(double a, double b, double c, double d, double e, double f, double g, double h)
{
    return std::max({a, b, c, d, e, f, g, h});
}
int median_of_five(int a, int b, int c, int d, int e);
void order_pair(int& a, int& b);
void swap_ints(int& a, int& b);

// Clamps test the upper bound first.
double clamp_value(double x, double low, double high);
float clamp_float(float x, float low, float high);
int clamp_int(int x, int low, int high);
bool is_within(double a, double b, double tolerance);
bool is_strictly_between(double x, double low, double high);
bool is_even(unsigned n);
bool is_finite(double x);
bool is_not_finite(double x);
bool is_whole(double x);
int sign_of(double x);
int prev_cyclic_index(int i, int n);
int next_cyclic_index(int i, int n);

// Halves away from zero.
int round_to_int(double x);
// Floor.
int round_down(double x);
// The ceiling for x >= 0; for a negative x with a fraction one more.
int round_up(double x);
int round_to_odd(double x);
int round_to_even(double x);

double relu(double x);
double step_function(double x);
double log2_of(double x);
double log_base(double x, double base);
double sigmoid(double x);
double logit(double p);
// a - floor(a / b) * b: the result has the sign of b.
double floor_mod(double a, double b);
double rosenbrock(double x, double y);
double rosenbrock(const VArray& xy);
// The 2 x 1 gradient.
VArray rosenbrock_gradient(double x, double y);
VArray rosenbrock_gradient(const VArray& xy);
// Gamma and log-gamma for x > 0; report and answer 0 otherwise.
double VGamma(double x);
double VLogGamma(double x);
// e^v / sum e^v over all elements, with the maximum subtracted first so
// large values do not overflow.
VArray softmax(const VArray& values);

// qsort comparators: doubles ascending, and records by their first double.
int compare_doubles(const void* a, const void* b);
int compare_first_doubles(const void* a, const void* b);

} // namespace OrvixVisionLib
