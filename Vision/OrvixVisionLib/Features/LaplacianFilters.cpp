/*
 * Computes four-neighbour Laplacians layer by layer and rebuilds layers from them. The zero-border
 * form counts pixels outside the layer as 0, and the mean-removed form centres each layer before
 * using it. Reconstruction solves a sparse linear system with the same border rule and adds the
 * lost mean back as an offset. laplacian_layers mirrors the border instead, so its result does not
 * fit that solver; it also returns a plain copy for input that is not layered, where the others
 * return an empty array.
 */
#include "Vision/OrvixVisionLib/Features/LaplacianFilters.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <Eigen/Sparse>
#include <Eigen/SparseQR>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace OrvixVisionLib {

namespace {

bool is_layered(const VArray& array)
{
    return !array.is_empty() &&
           static_cast<long long>(array.inq_no_rows()) * array.inq_no_cols() * array.inq_no_layers() ==
               array.inq_no_elements();
}

// in and out must not overlap: the sum reads the pixels above and to the left, which in place
// would already be overwritten. Missing neighbours count as 0, so a corner of a larger constant
// layer of 7 gives 14 - 28 = -14.
void laplacian_plane(const double* in, double* out, int rows, int cols)
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t p = static_cast<std::size_t>(r) * cols + c;
            double s = 0.0;
            if (r > 0)
                s += in[p - cols];
            if (r + 1 < rows)
                s += in[p + cols];
            if (c > 0)
                s += in[p - 1];
            if (c + 1 < cols)
                s += in[p + 1];
            out[p] = s - 4.0 * in[p];
        }
}

} // namespace

VArray laplacian_zero_border(const VArray& array)
{
    if (!is_layered(array))
        return VArray();
    const int rows = array.inq_no_rows();
    const int cols = array.inq_no_cols();
    VArray out(rows, cols, array.inq_no_layers());
    const std::size_t plane = static_cast<std::size_t>(rows) * cols;
    for (int l = 0; l < array.inq_no_layers(); ++l)
        laplacian_plane(array.inq_data_ptr() + plane * l, out.inq_data_ptr() + plane * l, rows, cols);
    return out;
}

VArray mean_removed_laplacian(const VArray& array)
{
    if (!is_layered(array))
        return VArray();
    // With the mean removed, the zeros beyond the border stand for the layer's mean, so a constant
    // layer gives 0 everywhere rather than an artificial edge.
    VArray centred(array);
    const std::size_t plane = static_cast<std::size_t>(array.inq_no_rows()) * array.inq_no_cols();
    for (int l = 0; l < array.inq_no_layers(); ++l) {
        const double mean = array.inq_layer(l).inq_mean();
        double* p = centred.inq_data_ptr() + plane * l;
        for (std::size_t i = 0; i < plane; ++i)
            p[i] -= mean;
    }
    return laplacian_zero_border(centred);
}

VArray laplacian_layers(const VArray& array)
{
    VArray result(array);
    if (!is_layered(result))
        return result;
    const int rows = result.inq_no_rows();
    const int cols = result.inq_no_cols();
    for (int l = 0; l < result.inq_no_layers(); ++l) {
        cv::Mat plane(rows, cols, CV_64F, result.inq_data_ptr() + static_cast<std::size_t>(l) * rows * cols);
        // Aperture 1 selects the same kernel, four neighbours minus 4 times the centre; with the
        // mirrored border a constant layer gives 0 at the edges too.
        cv::Laplacian(plane, plane, -1, 1, 1.0, 0.0, cv::BORDER_DEFAULT);
    }
    return result;
}

VArray reconstruct_from_laplacian(const VArray& laplacian, double offset)
{
    if (!is_layered(laplacian) || laplacian.inq_no_layers() != 1)
        return VArray();
    const int rows = laplacian.inq_no_rows();
    const int cols = laplacian.inq_no_cols();
    const int n = rows * cols;
    // Row p: the zero-border operator at pixel p; row n: all ones.
    std::vector<Eigen::Triplet<double>> entries;
    // At most five stencil entries and one in the all-ones row per pixel.
    entries.reserve(static_cast<std::size_t>(n) * 6);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int p = r * cols + c;
            entries.emplace_back(p, p, -4.0);
            if (r > 0)
                entries.emplace_back(p, p - cols, 1.0);
            if (r + 1 < rows)
                entries.emplace_back(p, p + cols, 1.0);
            if (c > 0)
                entries.emplace_back(p, p - 1, 1.0);
            if (c + 1 < cols)
                entries.emplace_back(p, p + 1, 1.0);
            entries.emplace_back(n, p, 1.0);
        }
    Eigen::SparseMatrix<double> a(n + 1, n);
    a.setFromTriplets(entries.begin(), entries.end());
    a.makeCompressed();
    Eigen::VectorXd b(n + 1);
    for (int p = 0; p < n; ++p)
        b[p] = laplacian.inq_data_ptr()[p];
    // The extra equation asks the values to sum to 0, matching a layer whose mean was removed.
    b[n] = 0.0;
    // There is one more equation than unknowns, so the QR solver gives a least-squares answer.
    Eigen::SparseQR<Eigen::SparseMatrix<double>, Eigen::COLAMDOrdering<int>> solver;
    solver.compute(a);
    if (solver.info() != Eigen::Success)
        return VArray();
    const Eigen::VectorXd x = solver.solve(b);
    if (solver.info() != Eigen::Success)
        return VArray();
    VArray out(rows, cols);
    // For a 1 x 2 layer of 10 and 14, mean_removed_laplacian gives 10 and -10; the solution here
    // is -2 and 2, and an offset of 12 restores the layer.
    for (int p = 0; p < n; ++p)
        out.inq_data_ptr()[p] = x[p] + offset;
    return out;
}

VArray reconstruct_from_laplacian_rgb(const VArray& laplacian, unsigned char offset_0, unsigned char offset_1,
                                      unsigned char offset_2)
{
    if (!is_layered(laplacian) || laplacian.inq_no_layers() != 3)
        return VArray();
    const unsigned char offsets[3] = {offset_0, offset_1, offset_2};
    VArray out(laplacian.inq_no_rows(), laplacian.inq_no_cols(), 3);
    for (int l = 0; l < 3; ++l) {
        const VArray layer = reconstruct_from_laplacian(laplacian.inq_layer(l), offsets[l]);
        // One failed layer voids the whole result, so no partly filled array is returned.
        if (layer.is_empty())
            return VArray();
        out.set_layer(l, layer);
    }
    return out;
}

} // namespace OrvixVisionLib
