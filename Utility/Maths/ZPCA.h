#pragma once

class ZMatrix;
class ZStatusPanel;
class ZVector;

// Principal component analysis of the samples in the columns of D (d variables in rows,
// n samples in columns). Outputs:
//   mean          d values (kept as given when use_mean is set and it has d values);
//   modes         d x m: column j is the j-th principal direction scaled by
//                 sqrt(eigenvalue_j / n), the standard deviation along it;
//   coefficients  n x m: sample l's projection on direction j over sqrt(eigenvalue_j n);
//   basis         the eigenvectors behind them (n x d or n x n, see below);
//   eigenvalues   of the scatter matrix (not divided by n), descending.
// With fewer variables than samples the d x d scatter matrix is decomposed and m = d
// (directions with an eigenvalue below 1e-10 come out as zero columns); otherwise the
// n x n Gram matrix of the samples is, and m = n - 1 (the smallest is dropped).
//
// The panel (may be null) receives progress while the Gram matrix is built (0 ... 0.8) and
// decomposed (0.8 ... 0.9) and is asked between the phases whether to stop; a cancelled
// analysis returns at once with incomplete outputs. No samples is a program error and
// changes nothing.
void do_PCA(const ZMatrix& D, ZVector& mean, ZMatrix& modes, ZMatrix& coefficients, ZMatrix& basis,
            ZVector& eigenvalues, bool use_mean, ZStatusPanel* panel = nullptr);
// The analysis of the samples each multiplied by its weight w(l) about their plain mean;
// row l of the coefficients is multiplied by w(l) again afterwards.
void do_PCA_weighted_samples(const ZVector& w, const ZMatrix& D, ZVector& mean, ZMatrix& modes,
                             ZMatrix& coefficients, ZMatrix& basis, ZVector& eigenvalues,
                             ZStatusPanel* panel = nullptr);
// The analysis about the w-weighted mean of the samples.
void do_PCA_weighted_mean(const ZVector& w, const ZMatrix& D, ZVector& mean, ZMatrix& modes, ZMatrix& coefficients,
                          ZMatrix& basis, ZVector& eigenvalues);
// The analysis of the variables each multiplied by s(i); the mean and the rows of the modes
// are scaled back by 1 / s(i).
void do_PCA_scaled(const ZVector& s, const ZMatrix& D, ZVector& mean, ZMatrix& modes, ZMatrix& coefficients,
                   ZMatrix& basis, ZVector& eigenvalues);
