/*
 * Learns principal directions by four routes (a double-precision decomposition, a float one that
 * overwrites its data, running sums over single samples, and OpenCV) and uses them to project and
 * rebuild columns. Whatever the route, the result lands in mean, std_dev and components, whose
 * shared element type follows single_precision. Projection reads those arrays in that type, while
 * Reconstruct works on double copies. Write and Read carry the same state through a binary side
 * file named in the XML parameters. Training and loading replace the arrays without taking
 * scratch_mutex, so they must not overlap a projection on the same object.
 */
#include "Vision/OrvixVisionLib/Learning/VDimRedPCA.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VTimer.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <Eigen/Dense>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

template <typename T>
using RowMatrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Arrays are stored row by row: element (r, c) at c + cols * r.
Eigen::Map<const RowMatrix<double>> view(const VArray& a)
{
    // The map owns and copies nothing, so the array must outlive every expression built on it;
    // Reconstruct keeps its double copy of components in a named local.
    return {a.inq_data_ptr(), a.inq_no_rows(), a.inq_no_cols()};
}

VArray to_array(const RowMatrix<double>& m)
{
    return VArray(static_cast<int>(m.rows()), static_cast<int>(m.cols()), m.data());
}

// The type made here is the one data_of later casts to, so the flag must agree with T: true for
// float, false for double.
std::unique_ptr<VArrayMatrixBase> new_array(bool single)
{
    if (single)
        return std::make_unique<VArrayF>();
    return std::make_unique<VArray>();
}

template <typename T>
const T* data_of(const VArrayMatrixBase& a)
{
    // The cast is unchecked; with the wrong T the elements would be misread.
    return static_cast<const T*>(a.inq_data());
}

// Tests the shape, not just the size: with rows = 128 a 128 x 1 array passes and a 1 x 128 one is
// refused.
bool is_column(const VArrayBase& a, int rows)
{
    return a.inq_no_dims() <= 2 && a.inq_no_rows() == rows && a.inq_no_cols() == 1;
}

bool is_matrix(const VArrayBase& a, int rows, int cols)
{
    return a.inq_no_dims() <= 2 && a.inq_no_rows() == rows && a.inq_no_cols() == cols;
}

} // namespace

VDimRedPCA::VDimRedPCA()
{
    set_single_precision(true);
}

// Delegation makes the three arrays exist before load runs, so the object is a valid empty reducer
// even if Read refuses the contents.
VDimRedPCA::VDimRedPCA(const VString& file_name) : VDimRedPCA()
{
    load(file_name);
}

// Defined here, where the array types that the header only declares are complete, as unique_ptr
// needs in order to delete them.
VDimRedPCA::~VDimRedPCA() = default;

// Discards whatever was learned, even when the precision stays the same. Replacing the three
// arrays together keeps them in one element type, which project_typed relies on.
void VDimRedPCA::set_single_precision(bool single)
{
    single_precision = single;
    mean = new_array(single);
    std_dev = new_array(single);
    components = new_array(single);
}

VArray VDimRedPCA::inq_mean() const
{
    return VArray(*mean);
}

VArray VDimRedPCA::inq_std_dev() const
{
    return VArray(*std_dev);
}

VArray VDimRedPCA::inq_components() const
{
    return VArray(*components);
}

bool VDimRedPCA::inq_is_trained() const
{
    return !components->is_empty();
}

bool VDimRedPCA::update_fom_opt_parameters()
{
    VDimRedBase::update_fom_opt_parameters();
    // Without slot 1, that is before init_opt_parameters has run, the flag keeps its value.
    if (opt_parameters.size() > 1)
        opt_parameters[1].GetValue(standardise_data);
    return true;
}

bool VDimRedPCA::init_opt_parameters()
{
    // Slot 1 must exist before its range is set; growing only when needed leaves a longer list
    // intact.
    if (opt_parameters.size() < 2)
        opt_parameters.resize(2);
    VDimRedBase::init_opt_parameters();
    opt_parameters[1].SetRange("standardise_data", 0, 1, 1, 1);
    return true;
}

VXmlNode VDimRedPCA::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "dim_red_config");
    node.add_property("output_dimensions", static_cast<int>(no_out_dim));
    node.add_property("standardise_data", standardise_data ? 1 : 0);
    return node;
}

bool VDimRedPCA::read_config_from_xml(const VXmlNode& node)
{
    unsigned int dims = 0;
    if (node.inq_prop_val("output_dimensions", dims))
        no_out_dim = static_cast<int32_t>(dims);
    node.inq_prop_val("standardise_data", standardise_data);
    return true;
}

VXmlNode VDimRedPCA::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    if (components->is_empty() || mean->is_empty())
        return VXmlNode(doc, "VDimRedPCAParams");
    VXmlNode node(doc, "dim_red_params");
    node.add_property("input_dimensions", static_cast<int>(no_in_dim));
    // The pipeline index keeps reducers that share an XML file in separate side files: index 2
    // gives the suffix "_dr_2.bin".
    const VString src = side_file_name(xml_file_name, VString::format("_dr_%d.bin", static_cast<int>(pipeline_index)));
    node.add_property("src", src);
    VFile file(src, 1);
    Write(file);
    file.close();
    return node;
}

bool VDimRedPCA::read_params_from_xml(const VXmlNode& node)
{
    // The configuration has to be read first, because a no_out_dim still at 0 skips the side file
    // altogether.
    if (no_out_dim == 0)
        return true;
    unsigned int dims = 0;
    if (node.inq_prop_val("input_dimensions", dims))
        no_in_dim = static_cast<int32_t>(dims);
    VString src;
    if (!node.inq_prop_val("src", src)) {
        report_diagnostic("VDimRedPCA::read_params_from_xml -- cannot read the binary file name\n");
        return false;
    }
    return load(src);
}

void VDimRedPCA::store(const VArray& new_mean, const VArray& new_std_dev, const VArray& new_components)
{
    // Recreating the arrays drops the results of an earlier training. An empty new_std_dev then
    // leaves std_dev empty, which project refuses when standardising.
    set_single_precision(single_precision);
    mean->assign(new_mean);
    std_dev->assign(new_std_dev);
    components->assign(new_components);
}

double VDimRedPCA::train(const VArray& data)
{
    if (no_out_dim == 0)
        return 0.0;
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    if (data.inq_no_dims() > 2 || data.is_empty()) {
        report_diagnostic("VDimRedPCA::train -- the data must be a non-empty two-dimensional array\n");
        return 0.0;
    }
    // No more than d orthogonal directions exist in d dimensions. The request is lowered for good:
    // 200 asked of 128 rows leaves no_out_dim at 128, even if the data is refused further down.
    if (no_out_dim > d) {
        report_diagnostic("VDimRedPCA::train -- %d components asked of %d dimensions, keeping %d\n",
                          static_cast<int>(no_out_dim), d, d);
        no_out_dim = d;
    }
    const int k = no_out_dim;
    RowMatrix<double> work = view(data);
    const Eigen::VectorXd mu = work.rowwise().mean();
    work.colwise() -= mu;
    Eigen::VectorXd sd;
    if (standardise_data) {
        // Divides by n, not n - 1: centred values -1 and 1 give sqrt(2 / 2) = 1.
        sd = (work.rowwise().squaredNorm() / static_cast<double>(n)).cwiseSqrt();
        for (int r = 0; r < d; ++r)
            work.row(r) /= sd(r);
        // A row without spread divides by zero.
        if (!work.allFinite()) {
            // Leaving before store keeps the arrays of an earlier training.
            report_diagnostic("VDimRedPCA::train -- a data row has no spread; its standardised values are not finite\n");
            return 0.0;
        }
    }
    const VTimer timer;
    // The left singular vectors of centred data are the eigenvectors of its covariance, ordered by
    // falling singular value, so the first k columns are the leading directions. Thin U has only
    // min(d, n) columns: with d = 5, n = 3 and k = 4 that would be 3, too few for leftCols(4),
    // hence the full 5 x 5 U.
    const Eigen::BDCSVD<Eigen::MatrixXd> svd(work, k <= n ? Eigen::ComputeThinU : Eigen::ComputeFullU);
    report_message("SVD time %f\n", timer.inq_elapsed_time());
    // Transposed so that each direction is a row and projection becomes the plain product of
    // components and centred data.
    const RowMatrix<double> rows = svd.matrixU().leftCols(k).transpose();
    no_in_dim = d;
    store(VArray(d, 1, mu.data()), standardise_data ? VArray(d, 1, sd.data()) : VArray(), to_array(rows));
    return 0.0;
}

// Centres and optionally scales the data into scratch, multiplies by components in T, and widens
// to double only at the end. The caller must have checked the shapes and must have scratch to
// itself, since it is overwritten.
template <typename T>
VArray VDimRedPCA::project_typed(const VArray& data, std::vector<T>& scratch) const
{
    const int d = mean->inq_no_rows();
    const int k = components->inq_no_rows();
    const int m = data.inq_no_cols();
    // A vector keeps its capacity on resize, so later calls with equal or smaller batches reuse
    // the shared buffer without allocating.
    scratch.resize(static_cast<std::size_t>(d) * static_cast<std::size_t>(m));
    Eigen::Map<RowMatrix<T>> centred(scratch.data(), d, m);
    const T* mu = data_of<T>(*mean);
    const T* sd = standardise_data ? data_of<T>(*std_dev) : nullptr;
    for (int r = 0; r < d; ++r) {
        const double* row = data.inq_data_ptr() + static_cast<std::size_t>(r) * m;
        for (int c = 0; c < m; ++c)
            centred(r, c) = sd ? (static_cast<T>(row[c]) - mu[r]) / sd[r] : static_cast<T>(row[c]) - mu[r];
    }
    const Eigen::Map<const RowMatrix<T>> directions(data_of<T>(*components), k, d);
    const RowMatrix<T> product = directions * centred;
    VArray result(k, m);
    Eigen::Map<RowMatrix<double>>(result.inq_data_ptr(), k, m) = product.template cast<double>();
    return result;
}

VArray VDimRedPCA::project(const VArray& data)
{
    if (no_out_dim == 0)
        return data;
    // standardise_data is a public flag and can be on while std_dev is empty; the extra shape test
    // keeps project_typed from dividing by values that are not there.
    if (components->is_empty() || data.inq_no_dims() > 2 || data.inq_no_rows() != mean->inq_no_rows() ||
        (standardise_data && !is_column(*std_dev, mean->inq_no_rows()))) {
        report_diagnostic("VDimRedPCA::project -- the data rows (%d) do not match the trained reducer (%d)\n",
                          data.inq_no_rows(), mean->inq_no_rows());
        return VArray();
    }
    // The shared scratch when it is free, otherwise a private one for this call.
    std::unique_lock<std::mutex> lock(scratch_mutex, std::try_to_lock);
    // The lock lasts until the function returns, so the shared buffer stays reserved for the whole
    // of project_typed.
    if (lock.owns_lock())
        return single_precision ? project_typed(data, scratch_float) : project_typed(data, scratch_double);
    std::vector<float> private_float;
    std::vector<double> private_double;
    return single_precision ? project_typed(data, private_float) : project_typed(data, private_double);
}

VArray VDimRedPCA::Reconstruct(const VArray& reduced)
{
    if (no_out_dim == 0)
        return reduced;
    const int k = components->inq_no_rows();
    const int d = components->inq_no_cols();
    if (components->is_empty() || reduced.inq_no_dims() > 2 || reduced.inq_no_rows() != k) {
        report_diagnostic("VDimRedPCA::Reconstruct -- the projections have %d rows, the reducer %d\n",
                          reduced.inq_no_rows(), k);
        return VArray();
    }
    const VArray c(*components);
    // With orthonormal directions the transpose undoes the rotation; whatever lay outside the k
    // kept directions is not recovered.
    RowMatrix<double> x = view(c).transpose() * view(reduced);
    const VArray mu(*mean);
    // Scaling comes before the mean, the reverse of projection: with mean 4 and deviation 2, the
    // value 10 is standardised to 3 and returns as 3 * 2 + 4 = 10.
    if (standardise_data) {
        const VArray sd(*std_dev);
        for (int r = 0; r < d; ++r)
            x.row(r) *= sd(r);
    }
    for (int r = 0; r < d; ++r)
        x.row(r).array() += mu(r);
    return to_array(x);
}

bool VDimRedPCA::Write(VFile& file) const
{
    // Read depends on this order: the precision precedes the arrays because it selects their
    // element type, and standardise_data precedes std_dev because it tells whether one follows.
    // The chain stops at the first failed write.
    return file.write(static_cast<int>(no_in_dim)) && file.write(static_cast<int>(no_out_dim)) &&
           file.write(single_precision) && mean->Write(file) && components->Write(file) &&
           file.write(standardise_data) && (!standardise_data || std_dev->Write(file));
}

bool VDimRedPCA::Read(VFile& file)
{
    int in = 0, out = 0;
    bool single = true, standardise = false;
    if (!file.read(in) || !file.read(out) || !file.read(single)) {
        report_diagnostic("VDimRedPCA::Read -- the file is too short\n");
        return false;
    }
    // The arrays are read into locals, so a short or damaged file leaves the current reducer as it
    // was.
    std::unique_ptr<VArrayMatrixBase> new_mean = new_array(single);
    std::unique_ptr<VArrayMatrixBase> new_components = new_array(single);
    std::unique_ptr<VArrayMatrixBase> new_std_dev = new_array(single);
    if (!new_mean->Read(file) || !new_components->Read(file) || !file.read(standardise) ||
        (standardise && !new_std_dev->Read(file))) {
        report_diagnostic("VDimRedPCA::Read -- the file is too short or damaged\n");
        return false;
    }
    // The arrays must agree with the stored dimensions before they are used.
    const bool untrained = new_mean->is_empty() && new_components->is_empty();
    // For in = 128 and out = 16 the mean must be 128 x 1 and the components 16 x 128. An untrained
    // reducer passes with both arrays empty, whatever non-negative dimensions it stored.
    const bool fits = in >= 0 && out >= 0 &&
                      (untrained || (is_column(*new_mean, in) && is_matrix(*new_components, out, in) &&
                                     (!standardise || is_column(*new_std_dev, in))));
    if (!fits) {
        report_diagnostic("VDimRedPCA::Read -- the stored arrays do not fit the stored dimensions\n");
        return false;
    }
    no_in_dim = in;
    no_out_dim = out;
    single_precision = single;
    standardise_data = standardise;
    mean = std::move(new_mean);
    components = std::move(new_components);
    // Without standardising, a fresh empty array clears old deviations and still matches the new
    // precision.
    std_dev = standardise ? std::move(new_std_dev) : new_array(single);
    return true;
}

// Follows the steps of train in float on the caller's buffer, but refuses more components than
// rows instead of lowering the number.
void VDimRedPCA::train_in_place(VArrayF& data)
{
    const int k = no_out_dim;
    if (k == 0)
        return;
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    if (data.inq_no_dims() > 2 || data.is_empty() || k > d) {
        report_diagnostic("VDimRedPCA::train_in_place -- the data must be two-dimensional with at least %d rows\n", k);
        return;
    }
    Eigen::Map<RowMatrix<float>> x(data.inq_data_ptr(), d, n);
    const Eigen::VectorXf mu = x.rowwise().mean();
    x.colwise() -= mu;
    Eigen::VectorXf sd;
    if (standardise_data) {
        // The floor takes the place of the finiteness test in train: a row centred to all zeros is
        // divided by 1e-6 and stays at zero.
        sd = (x.rowwise().squaredNorm() / static_cast<float>(n)).cwiseSqrt().cwiseMax(1e-6f);
        for (int r = 0; r < d; ++r)
            x.row(r) /= sd(r);
    }
    const Eigen::BDCSVD<Eigen::MatrixXf> svd(x, k <= n ? Eigen::ComputeThinU : Eigen::ComputeFullU);
    const RowMatrix<float> rows = svd.matrixU().leftCols(k).transpose();
    // Evaluated into its own matrix before data.zeros, because x points into the buffer that is
    // about to be reshaped from d x n to k x n.
    const RowMatrix<float> projected = rows * x;
    no_in_dim = d;
    set_single_precision(single_precision);
    mean->assign(VArray(mu.data(), d, 1));
    if (standardise_data)
        std_dev->assign(VArray(sd.data(), d, 1));
    components->assign(VArray(rows.data(), k, d));
    data.zeros(k, n, 1);
    Eigen::Map<RowMatrix<float>>(data.inq_data_ptr(), k, n) = projected;
}

// count must be the number of samples that will follow, since each is weighted by 1 / count as it
// arrives. Calling this again starts over from zero sums.
void VDimRedPCA::init_incremental_training(int dims, int count, int k)
{
    incremental_dims = dims;
    incremental_count = count;
    incremental_components = k;
    moment_sum = std::make_unique<VArray>(VArray::zeros_array(dims, dims, 1));
    mean_sum = std::make_unique<VArray>(VArray::zeros_array(dims, 1, 1));
}

void VDimRedPCA::add_incremental_data(const VArray& sample)
{
    if (!moment_sum || !is_column(sample, incremental_dims) || incremental_count <= 0) {
        report_diagnostic("VDimRedPCA::add_incremental_data -- expects a %d x 1 sample after init_incremental_training\n",
                          static_cast<int>(incremental_dims));
        return;
    }
    const Eigen::Map<const Eigen::VectorXd> x(sample.inq_data_ptr(), incremental_dims);
    // Once all samples are in, mean_sum holds their mean and moment_sum the mean of x x^T. Samples
    // 2 and 4 with count 2 give 1 + 2 = 3 and 2 + 8 = 10.
    const Eigen::VectorXd scaled = x / static_cast<double>(incremental_count);
    Eigen::Map<Eigen::VectorXd>(mean_sum->inq_data_ptr(), incremental_dims) += scaled;
    Eigen::Map<RowMatrix<double>>(moment_sum->inq_data_ptr(), incremental_dims, incremental_dims) +=
        scaled * x.transpose();
}

void VDimRedPCA::finish_incremental_training()
{
    if (!moment_sum || incremental_components > incremental_dims) {
        report_diagnostic("VDimRedPCA::finish_incremental_training -- no incremental training is under way\n");
        return;
    }
    const int d = incremental_dims;
    const Eigen::Map<const Eigen::VectorXd> mu(mean_sum->inq_data_ptr(), d);
    // Covariance as the mean of products minus the product of means: the sums 3 and 10 give 10 - 3
    // * 3 = 1. This holds only after the full count has been added.
    const RowMatrix<double> covariance = view(*moment_sum) - mu * mu.transpose();
    const VArray rows = to_array(covariance).eigenvectors(incremental_components);
    no_in_dim = d;
    no_out_dim = incremental_components;
    // This route gathers no deviations, so std_dev is left empty and project accepts the result
    // only while standardise_data is off.
    store(*mean_sum, VArray(), rows);
}

void VDimRedPCA::train_with_opencv(const VArray& data)
{
    if (data.inq_no_dims() > 2 || data.is_empty()) {
        report_diagnostic("VDimRedPCA::train_with_opencv -- the data must be a non-empty two-dimensional array\n");
        return;
    }
    const int d = data.inq_no_rows();
    // Wraps the array without copying, as both sides store row by row. The const_cast only meets
    // cv::Mat's pointer type; cv::PCA reads its samples and does not write them.
    const cv::Mat samples(d, data.inq_no_cols(), CV_64F, const_cast<double*>(data.inq_data_ptr()));
    const cv::PCA pca(samples, cv::noArray(), cv::PCA::DATA_AS_COL, static_cast<int>(no_out_dim));
    no_in_dim = d;
    const cv::Mat mu = pca.mean.reshape(1, d);
    // OpenCV returns one eigenvector per row, the layout of components, so no transpose is needed.
    // Double input gives double results, which ptr<double> below requires.
    const cv::Mat rows = pca.eigenvectors;
    store(VArray(d, 1, mu.ptr<double>()), VArray(), VArray(rows.rows, rows.cols, rows.ptr<double>()));
}

} // namespace OrvixVisionLib
