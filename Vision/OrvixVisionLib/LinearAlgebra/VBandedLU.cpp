#include "Vision/OrvixVisionLib/LinearAlgebra/VBandedLU.h"

#include "Utility/Maths/ZConditionEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <numeric>

namespace OrvixVisionLib {

namespace {

// An entry is small next to its row when it is at most this fraction of the row's largest.
constexpr double small_fraction = 1e-8;
// The refinement takes in the entries outside the band only while each step shrinks the
// error at least this much (the estimated |B^-1|·|outside|).
constexpr double largest_contraction = 1e-3;
constexpr int most_refinements = 5;

} // namespace

bool VBandedLU::factor(int n_in, const std::vector<VMatrixEntry>& entries, int max_width, double condition_limit)
{
    factored = false;
    n = n_in;
    if (n <= 0)
        return false;
    for (const VMatrixEntry& e : entries)
        if (e.row < 0 || e.row >= n || e.col < 0 || e.col >= n || !std::isfinite(e.value))
            return false;

    // The whole matrix row by row, entries at one place summed in the order given: the
    // entries bucketed by row (keeping their order), each row's few sorted by column.
    row_start.assign(static_cast<std::size_t>(n) + 1, 0);
    for (const VMatrixEntry& e : entries)
        ++row_start[static_cast<std::size_t>(e.row) + 1];
    for (int r = 0; r < n; ++r)
        row_start[static_cast<std::size_t>(r) + 1] += row_start[static_cast<std::size_t>(r)];
    std::vector<int> next(row_start.begin(), row_start.end() - 1);
    cols.resize(entries.size());
    values.resize(entries.size());
    for (const VMatrixEntry& e : entries) {
        const std::size_t k = static_cast<std::size_t>(next[static_cast<std::size_t>(e.row)]++);
        cols[k] = e.col;
        values[k] = e.value;
    }
    std::size_t kept = 0;
    for (int r = 0; r < n; ++r) {
        const std::size_t begin = static_cast<std::size_t>(row_start[static_cast<std::size_t>(r)]);
        const std::size_t end = static_cast<std::size_t>(row_start[static_cast<std::size_t>(r) + 1]);
        // Insertion sort: stable, and rows hold a handful of entries.
        for (std::size_t i = begin + 1; i < end; ++i)
            for (std::size_t j = i; j > begin && cols[j - 1] > cols[j]; --j) {
                std::swap(cols[j - 1], cols[j]);
                std::swap(values[j - 1], values[j]);
            }
        row_start[static_cast<std::size_t>(r)] = static_cast<int>(kept);
        for (std::size_t i = begin; i < end; ++i) {
            if (i > begin && cols[i] == cols[kept - 1]) {
                values[kept - 1] += values[i];
                continue;
            }
            cols[kept] = cols[i];
            values[kept] = 0.0 + values[i];
            ++kept;
        }
    }
    row_start[static_cast<std::size_t>(n)] = static_cast<int>(kept);
    cols.resize(kept);
    values.resize(kept);

    // Each row's largest entry and its first column of an entry that is not small.
    std::vector<double> row_largest(static_cast<std::size_t>(n), 0.0);
    std::vector<int> first_col(static_cast<std::size_t>(n), n);
    for (int r = 0; r < n; ++r) {
        double& largest = row_largest[static_cast<std::size_t>(r)];
        for (int k = row_start[static_cast<std::size_t>(r)]; k < row_start[static_cast<std::size_t>(r) + 1]; ++k)
            largest = std::max(largest, std::abs(values[static_cast<std::size_t>(k)]));
        if (largest == 0.0)
            return false; // an empty row: singular
        for (int k = row_start[static_cast<std::size_t>(r)]; k < row_start[static_cast<std::size_t>(r) + 1]; ++k)
            if (std::abs(values[static_cast<std::size_t>(k)]) > small_fraction * largest) {
                first_col[static_cast<std::size_t>(r)] = cols[static_cast<std::size_t>(k)];
                break;
            }
    }
    // Rows by first column, rows of one first column in their given order.
    std::vector<int> first_count(static_cast<std::size_t>(n) + 1, 0);
    for (const int c : first_col)
        ++first_count[static_cast<std::size_t>(c) + 1];
    for (int c = 0; c < n; ++c)
        first_count[static_cast<std::size_t>(c) + 1] += first_count[static_cast<std::size_t>(c)];
    order.resize(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r)
        order[static_cast<std::size_t>(first_count[static_cast<std::size_t>(first_col[static_cast<std::size_t>(r)])]++)] = r;

    // The band the entries that are not small span, rows as ordered.
    kl = 0;
    ku = 0;
    for (int r = 0; r < n; ++r) {
        const int source = order[static_cast<std::size_t>(r)];
        const double largest = row_largest[static_cast<std::size_t>(source)];
        for (int k = row_start[static_cast<std::size_t>(source)]; k < row_start[static_cast<std::size_t>(source) + 1]; ++k)
            if (std::abs(values[static_cast<std::size_t>(k)]) > small_fraction * largest) {
                kl = std::max(kl, r - cols[static_cast<std::size_t>(k)]);
                ku = std::max(ku, cols[static_cast<std::size_t>(k)] - r);
            }
    }
    if (kl + ku + 1 > max_width)
        return false;
    width = static_cast<std::size_t>(2 * kl + ku + 1);
    band.assign(static_cast<std::size_t>(n) * width, 0.0);
    // The band's 1-norm, and that of the (small) entries outside it.
    std::vector<double> band_column(static_cast<std::size_t>(n), 0.0);
    std::vector<double> outside_column(static_cast<std::size_t>(n), 0.0);
    for (int r = 0; r < n; ++r) {
        const int source = order[static_cast<std::size_t>(r)];
        for (int k = row_start[static_cast<std::size_t>(source)]; k < row_start[static_cast<std::size_t>(source) + 1]; ++k) {
            const int c = cols[static_cast<std::size_t>(k)];
            const double v = values[static_cast<std::size_t>(k)];
            if (c - r <= ku && r - c <= kl) {
                at(r, c) = v;
                band_column[static_cast<std::size_t>(c)] += std::abs(v);
            } else {
                outside_column[static_cast<std::size_t>(c)] += std::abs(v);
            }
        }
    }
    const double band_norm = *std::max_element(band_column.begin(), band_column.end());
    const double outside_norm = *std::max_element(outside_column.begin(), outside_column.end());

    // Gaussian elimination with row interchanges inside the band: after the interchanges
    // a row reaches kl + ku columns to the right of the diagonal.
    multipliers.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(std::max(kl, 1)), 0.0);
    pivots.assign(static_cast<std::size_t>(n), 0);
    for (int r = 0; r < n; ++r) {
        const int last_row = std::min(n - 1, r + kl);
        const int last_col = std::min(n - 1, r + kl + ku);
        int p = r;
        for (int i = r + 1; i <= last_row; ++i)
            if (std::abs(at(i, r)) > std::abs(at(p, r)))
                p = i;
        if (at(p, r) == 0.0)
            return false;
        pivots[static_cast<std::size_t>(r)] = p;
        if (p != r)
            for (int c = r; c <= last_col; ++c)
                std::swap(at(r, c), at(p, c));
        const double pivot = at(r, r);
        for (int i = r + 1; i <= last_row; ++i) {
            const double m = at(i, r) / pivot;
            multipliers[static_cast<std::size_t>(r) * static_cast<std::size_t>(kl) + static_cast<std::size_t>(i - r - 1)] = m;
            at(i, r) = 0.0;
            if (m != 0.0)
                for (int c = r + 1; c <= last_col; ++c)
                    at(i, c) -= m * at(r, c);
        }
    }
    factored = true;

    const double inverse_norm = estimate_inverse_norm1(
        n, [this](double* x) { solve_band(x); }, [this](double* x) { solve_band_transposed(x); });
    condition = band_norm * inverse_norm;
    if (!std::isfinite(condition) || condition > condition_limit || inverse_norm * outside_norm > largest_contraction) {
        factored = false;
        return false;
    }
    return true;
}

std::shared_ptr<const VBandedLU> VBandedLU::shared_factors(int n_in, const std::vector<VMatrixEntry>& entries,
                                                           int max_width)
{
    struct Kept
    {
        int n;
        int max_width;
        std::vector<VMatrixEntry> entries;
        std::shared_ptr<const VBandedLU> factors;
    };
    static_assert(sizeof(VMatrixEntry) == 2 * sizeof(int) + sizeof(double), "entries compared as bytes");
    // Most recent first. Each thread its own: the fits run on the OpenMP workers.
    constexpr std::size_t most_kept = 8;
    thread_local std::deque<Kept> kept;
    const auto same = [&](const Kept& k) {
        return k.n == n_in && k.max_width == max_width && k.entries.size() == entries.size() &&
               (entries.empty() ||
                std::memcmp(k.entries.data(), entries.data(), entries.size() * sizeof(VMatrixEntry)) == 0);
    };
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (same(*it)) {
            std::shared_ptr<const VBandedLU> factors = it->factors;
            if (it != kept.begin()) {
                Kept hit = std::move(*it);
                kept.erase(it);
                kept.push_front(std::move(hit));
            }
            return factors;
        }
    auto made = std::make_shared<VBandedLU>();
    std::shared_ptr<const VBandedLU> factors;
    if (made->factor(n_in, entries, max_width))
        factors = std::move(made);
    kept.push_front({n_in, max_width, entries, factors});
    if (kept.size() > most_kept)
        kept.pop_back();
    return factors;
}

void VBandedLU::solve_band(double* x) const
{
    for (int r = 0; r < n; ++r) {
        const int p = pivots[static_cast<std::size_t>(r)];
        if (p != r)
            std::swap(x[r], x[p]);
        const double v = x[r];
        if (v == 0.0)
            continue;
        const int last_row = std::min(n - 1, r + kl);
        const double* m = &multipliers[static_cast<std::size_t>(r) * static_cast<std::size_t>(kl)];
        for (int i = r + 1; i <= last_row; ++i)
            x[i] -= m[i - r - 1] * v;
    }
    for (int r = n - 1; r >= 0; --r) {
        double s = x[r];
        const int last_col = std::min(n - 1, r + kl + ku);
        for (int c = r + 1; c <= last_col; ++c)
            s -= at(r, c) * x[c];
        x[r] = s / at(r, r);
    }
}

void VBandedLU::solve_band_transposed(double* x) const
{
    // U^T z = x, then the elimination steps transposed in reverse order.
    for (int r = 0; r < n; ++r) {
        double s = x[r];
        for (int c = std::max(0, r - kl - ku); c < r; ++c)
            s -= at(c, r) * x[c];
        x[r] = s / at(r, r);
    }
    for (int r = n - 1; r >= 0; --r) {
        const int last_row = std::min(n - 1, r + kl);
        const double* m = &multipliers[static_cast<std::size_t>(r) * static_cast<std::size_t>(kl)];
        double s = x[r];
        for (int i = r + 1; i <= last_row; ++i)
            s -= m[i - r - 1] * x[i];
        x[r] = s;
        const int p = pivots[static_cast<std::size_t>(r)];
        if (p != r)
            std::swap(x[r], x[p]);
    }
}

bool VBandedLU::solve(const double* b, double* x) const
{
    if (!factored)
        return false;
    const std::size_t size = static_cast<std::size_t>(n);
    std::vector<double> rhs(b, b + size);
    std::vector<double> step(size);
    for (std::size_t r = 0; r < size; ++r)
        step[r] = rhs[static_cast<std::size_t>(order[r])];
    solve_band(step.data());
    std::copy(step.begin(), step.end(), x);
    // Refinement against the whole matrix while its steps keep halving: it takes in the
    // entries outside the band (each step shrinks their error by the contraction) and
    // settles the rounding of the band's solve, down to an exact solution where one is
    // representable (values through which a straight line runs, say).
    std::vector<double> correction(size);
    double previous = std::numeric_limits<double>::infinity();
    for (int k = 0; k < most_refinements; ++k) {
        bool exact = true;
        for (int r = 0; r < n; ++r) {
            double s = rhs[static_cast<std::size_t>(r)];
            for (int j = row_start[static_cast<std::size_t>(r)]; j < row_start[static_cast<std::size_t>(r) + 1]; ++j)
                s -= values[static_cast<std::size_t>(j)] * x[cols[static_cast<std::size_t>(j)]];
            step[static_cast<std::size_t>(r)] = s;
            exact = exact && s == 0.0;
        }
        if (exact)
            break;
        for (std::size_t r = 0; r < size; ++r)
            correction[r] = step[static_cast<std::size_t>(order[r])];
        solve_band(correction.data());
        double largest_step = 0.0;
        for (std::size_t r = 0; r < size; ++r)
            largest_step = std::max(largest_step, std::abs(correction[r]));
        if (!(largest_step <= 0.5 * previous) || largest_step == 0.0)
            break;
        for (std::size_t r = 0; r < size; ++r)
            x[r] += correction[r];
        previous = largest_step;
    }
    for (std::size_t r = 0; r < size; ++r)
        if (!std::isfinite(x[r]))
            return false;
    return true;
}

} // namespace OrvixVisionLib
