#include "Utility/Maths/ZConditionEstimate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double norm1(const std::vector<double>& x)
{
    double s = 0.0;
    for (const double v : x)
        s += std::abs(v);
    return s;
}

// The index of the element of largest magnitude (the first of equals).
int largest(const std::vector<double>& x)
{
    int j = 0;
    for (int i = 1; i < int(x.size()); ++i)
        if (std::abs(x[size_t(i)]) > std::abs(x[size_t(j)]))
            j = i;
    return j;
}

} // namespace

double estimate_inverse_norm1(int n, const std::function<void(double*)>& solve,
                              const std::function<void(double*)>& solve_transposed)
{
    if (n <= 0)
        return 0.0;
    std::vector<double> x(static_cast<size_t>(n), 1.0 / n);
    solve(x.data());
    if (n == 1)
        return std::abs(x[0]);
    double estimate = norm1(x);
    std::vector<double> sign(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        sign[size_t(i)] = x[size_t(i)] >= 0.0 ? 1.0 : -1.0;
    std::vector<double> z(sign);
    solve_transposed(z.data());
    int j = largest(z);

    // Up to four steps along unit vectors, while the estimate grows and the sign pattern
    // changes.
    for (int iteration = 2; iteration <= 5; ++iteration) {
        std::fill(x.begin(), x.end(), 0.0);
        x[size_t(j)] = 1.0;
        solve(x.data());
        const double previous = estimate;
        estimate = norm1(x);
        bool same_signs = true;
        for (int i = 0; i < n; ++i)
            same_signs = same_signs && (x[size_t(i)] >= 0.0 ? 1.0 : -1.0) == sign[size_t(i)];
        if (same_signs || !(estimate > previous)) {
            estimate = std::max(estimate, previous);
            break;
        }
        for (int i = 0; i < n; ++i)
            sign[size_t(i)] = x[size_t(i)] >= 0.0 ? 1.0 : -1.0;
        z = sign;
        solve_transposed(z.data());
        const int last = j;
        j = largest(z);
        if (std::abs(z[size_t(last)]) == std::abs(z[size_t(j)]))
            break;
    }

    // A last test vector of alternating signs guards against the cases the steps miss.
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = (i % 2 == 0 ? 1.0 : -1.0) * (1.0 + double(i) / double(n - 1));
    solve(x.data());
    const double alternative = 2.0 * norm1(x) / (3.0 * n);
    return alternative > estimate ? alternative : estimate;
}
