/*
 * Finds the principal directions of a set of samples by decomposing whichever symmetric matrix is
 * smaller: variables against variables, or samples against samples. do_PCA holds the whole
 * computation; the other three entry points prepare a mean or a rescaled copy of the data, call
 * it, and where needed undo or reapply their factors on the outputs. Both branches end with the
 * same scaling, so callers need not know which one ran. Results go straight into the caller's
 * objects phase by phase, so after a cancelled run some may be new and others still hold their
 * earlier contents.
 */
#include "Utility/Maths/ZPCA.h"

#include <algorithm>
#include <cmath>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZStatusPanel.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"

namespace {

// Without a panel nothing can ask for a stop, so null counts as not cancelled.
bool cancelled(ZStatusPanel* panel)
{
    return panel != nullptr && panel->cancel_requested();
}

// Column j of m times f.
void scale_column(ZMatrix& m, int j, double f)
{
    for (int i = 0; i < m.inq_rows(); ++i)
        m(i, j) *= f;
}

}  // namespace

void do_PCA(const ZMatrix& D, ZVector& mean, ZMatrix& modes, ZMatrix& coefficients, ZMatrix& basis,
            ZVector& eigenvalues, bool use_mean, ZStatusPanel* panel)
{
    const int d = D.inq_rows();
    const int n = D.inq_columns();
    if (n == 0) {
        report_program_error(ZUString("Oh dear, called do_PCA with no modes!"), "ZPCA", 61);
        return;
    }
    // A supplied mean of the wrong length is replaced by the plain mean even when use_mean is set,
    // so the indexing below stays in range.
    if (!use_mean || mean.inq_count() != d) {
        mean.resize(d, true);
        const double inv_n = 1.0 / n;
        for (int i = 0; i < d; ++i) {
            double sum = 0.0;
            for (int l = 0; l < n; ++l)
                sum += D(i, l);
            mean[i] = sum * inv_n;
        }
    }

    // The centred samples, as columns (d x n) and as rows (n x d).
    ZMatrix centred(d, n);
    for (int i = 0; i < d; ++i)
        for (int l = 0; l < n; ++l)
            centred(i, l) = D(i, l) - mean[i];
    // Applied to modes and coefficients at the very end of either branch. With n = 16 and an
    // eigenvalue of 4, a mode column ends with length sqrt(4) / 4 = 0.5.
    const double inv_root_n = 1.0 / std::sqrt(double(n));

    if (d < n) {
        const ZMatrix scatter = centred.times_own_transpose();
        if (cancelled(panel))
            return;
        scatter.eigen(modes, eigenvalues);
        if (cancelled(panel))
            return;
        basis.resize(n, d);
        for (int o = 0; o < d; ++o) {
            // Rounding can leave a tiny or slightly negative eigenvalue where the data has no
            // spread. Taking it as 0 keeps the square root real and, with f = 0 below, gives zero
            // columns instead of a division by almost nothing.
            const double t = eigenvalues[o] >= 1e-10 ? eigenvalues[o] : 0.0;
            scale_column(modes, o, std::sqrt(t));
            const double f = t > 0.0 ? 1.0 / t : 0.0;
            for (int u = 0; u < n; ++u) {
                // The mode column already carries sqrt(t), so the projection comes out sqrt(t) too
                // large; multiplying by 1 / t leaves projection / sqrt(t). For t = 4 and a
                // projection of 6 onto the unit direction, the sum is 12 and the entry is 3.
                double sum = 0.0;
                for (int i = 0; i < d; ++i)
                    sum += centred(i, u) * modes(i, o);
                basis(u, o) = sum * f;
            }
        }
        if (cancelled(panel))
            return;
        // Copied before the final scaling, so basis keeps its unscaled columns while coefficients
        // are divided by sqrt(n).
        coefficients = basis;
        if (cancelled(panel))
            return;
        modes *= inv_root_n;
        coefficients *= inv_root_n;
        return;
    }

    // Gram matrix of the samples, row by row with progress and a chance to stop.
    const ZMatrix rows = centred.inq_transpose();
    // Entry (i, k) is the dot product of centred samples i and k. The transposed copy puts each
    // sample's d values next to each other, so the inner loop walks memory in order.
    ZMatrix gram(n, n);
    for (int i = 0; i < n; ++i) {
        if (panel != nullptr) {
            panel->set_progress(0.8 * i / n);
            if (panel->cancel_requested())
                return;
        }
        const double* a = rows.data() + size_t(i) * size_t(d);
        // The matrix is symmetric, so only k up to i is computed and each product is stored twice.
        for (int k = 0; k <= i; ++k) {
            const double* b = rows.data() + size_t(k) * size_t(d);
            double sum = 0.0;
            for (int c = 0; c < d; ++c)
                sum += a[c] * b[c];
            gram(i, k) = sum;
            gram(k, i) = sum;
        }
    }
    if (cancelled(panel))
        return;
    // Built even without a panel, but then the decomposition is given a null pointer instead of
    // this object.
    ZStatusPanelSubRange eigen_range(panel, 0.8, 0.9);
    gram.eigen(basis, eigenvalues, panel != nullptr ? &eigen_range : nullptr);
    if (cancelled(panel))
        return;
    // Samples centred on their own mean sum to zero, so at most n - 1 directions carry spread. As
    // eigenvalues are in descending order, leaving out the last column drops the smallest; basis
    // and eigenvalues still hold all n.
    const int m = n - 1;
    coefficients.resize(n, m);
    for (int l = 0; l < n; ++l)
        for (int j = 0; j < m; ++j)
            coefficients(l, j) = basis(l, j);
    if (cancelled(panel))
        return;
    modes.resize(d, m);
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < m; ++j) {
            // Multiplying the centred data by a unit eigenvector of the Gram matrix gives a vector
            // of length sqrt(eigenvalue), so no separate eigenvalue scaling is needed here, unlike
            // in the other branch.
            double sum = 0.0;
            for (int l = 0; l < n; ++l)
                sum += centred(i, l) * basis(l, j);
            modes(i, j) = sum;
        }
    if (cancelled(panel))
        return;
    modes *= inv_root_n;
    coefficients *= inv_root_n;
}

void do_PCA_weighted_samples(const ZVector& w, const ZMatrix& D, ZVector& mean, ZMatrix& modes,
                             ZMatrix& coefficients, ZMatrix& basis, ZVector& eigenvalues, ZStatusPanel* panel)
{
    const int d = D.inq_rows();
    const int n = std::min(D.inq_columns(), w.inq_count());
    if (n == 0) {
        report_program_error(ZUString("Oh dear, called do_PCA with no modes!"), "ZPCA", 61);
        return;
    }
    // The mean is taken from the unweighted samples and has d values, so do_PCA keeps it when
    // called with use_mean set.
    mean.resize(d, true);
    for (int i = 0; i < d; ++i) {
        double sum = 0.0;
        for (int l = 0; l < D.inq_columns(); ++l)
            sum += D(i, l);
        mean[i] = sum * (1.0 / D.inq_columns());
    }
    ZMatrix weighted(D);
    for (int i = 0; i < d; ++i)
        for (int l = 0; l < n; ++l)
            weighted(i, l) *= w[l];
    do_PCA(weighted, mean, modes, coefficients, basis, eigenvalues, true, panel);
    // The row limit keeps the loop inside coefficients when a cancelled run has left them at some
    // other size.
    for (int l = 0; l < std::min(n, coefficients.inq_rows()); ++l)
        for (int j = 0; j < coefficients.inq_columns(); ++j)
            coefficients(l, j) *= w[l];
}

void do_PCA_weighted_mean(const ZVector& w, const ZMatrix& D, ZVector& mean, ZMatrix& modes, ZMatrix& coefficients,
                          ZMatrix& basis, ZVector& eigenvalues)
{
    const int d = D.inq_rows();
    const int n = D.inq_columns();
    if (n == 0 || w.inq_count() < n) {
        report_program_error(ZUString("Oh dear, called do_PCA with no modes!"), "ZPCA", 61);
        return;
    }
    mean = D.multiply(w);
    // Dividing by the total makes only the ratio of the weights matter: weights 1 and 3 put the
    // mean at a quarter of the first sample plus three quarters of the second.
    const double total = w.sum();
    for (int i = 0; i < d; ++i)
        mean[i] /= total;
    do_PCA(D, mean, modes, coefficients, basis, eigenvalues, true, nullptr);
}

void do_PCA_scaled(const ZVector& s, const ZMatrix& D, ZVector& mean, ZMatrix& modes, ZMatrix& coefficients,
                   ZMatrix& basis, ZVector& eigenvalues)
{
    const int d = std::min(D.inq_rows(), s.inq_count());
    ZMatrix scaled(D);
    for (int i = 0; i < d; ++i)
        for (int l = 0; l < D.inq_columns(); ++l)
            scaled(i, l) *= s[i];
    do_PCA(scaled, mean, modes, coefficients, basis, eigenvalues, false, nullptr);
    // With no samples do_PCA has changed nothing, so scaling back here would alter a mean and
    // modes that belong to an earlier analysis.
    if (D.inq_columns() == 0)
        return;
    // The factors must be nonzero, since both outputs are divided by them. Coefficients, basis and
    // eigenvalues stay in the scaled units.
    for (int i = 0; i < std::min(d, mean.inq_count()); ++i) {
        mean[i] /= s[i];
        for (int j = 0; j < modes.inq_columns(); ++j)
            modes(i, j) *= 1.0 / s[i];
    }
}
