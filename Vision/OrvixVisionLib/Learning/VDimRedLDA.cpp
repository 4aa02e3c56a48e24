/*
 * Learns linear directions that separate labelled identities, by making the spread between
 * identity means large relative to the spread inside each identity. Training centres the data, may
 * shrink them with a local principal-component step, splits them by identity, builds the two
 * scatter matrices and keeps the leading eigenvectors of Sw^-1 Sb. The outcome lives in mean and
 * projection, which project and Reconstruct read, so these need a successful train or Read first.
 * Arrays enter Eigen through view and come back through to_array.
 */
#include "Vision/OrvixVisionLib/Learning/VDimRedLDA.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedPCA.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace OrvixVisionLib {

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Maps the array's own storage without copying, so the array must outlive the view. The row-major
// type has to match the storage order, or rows and columns would be mixed up.
Eigen::Map<const RowMatrix> view(const VArray& a)
{
    return {a.inq_data_ptr(), a.inq_no_rows(), a.inq_no_cols()};
}

VArray to_array(const RowMatrix& m)
{
    return VArray(static_cast<int>(m.rows()), static_cast<int>(m.cols()), m.data());
}

// The number of identities when they are the integers 0 ... n - 1 with every
// value present, otherwise 0. Gaps would leave groups without a mean.
int identity_count(const VArray& identities)
{
    const int n = identities.inq_length();
    std::vector<int> seen;
    for (int i = 0; i < n; ++i) {
        const double v = identities(i);
        // The negated comparison also rejects NaN. Values of n or more are refused at once, since
        // n samples cannot cover 0 to n, and this also limits how far seen can grow.
        if (!(v >= 0.0) || v != std::floor(v) || v >= n)
            return 0;
        const auto id = static_cast<std::size_t>(v);
        if (id >= seen.size())
            seen.resize(id + 1, 0);
        seen[id] = 1;
    }
    // Identities 1, 0, 1 give seen = 1, 1 and the answer 2, while 0, 2, 2 give seen = 1, 0, 1 and
    // the answer 0. No identities at all also give 0, which train treats as an error.
    return std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; }) ? static_cast<int>(seen.size()) : 0;
}

bool fits_column(const VArray& a, int rows)
{
    return a.inq_no_dims() <= 2 && a.inq_no_rows() == rows && a.inq_no_cols() == 1;
}

} // namespace

VDimRedLDA::~VDimRedLDA() = default;

VXmlNode VDimRedLDA::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VDimRedLDA");
    node.add_property("no_dim_pca", static_cast<int>(no_dim_pca));
    node.add_property("output_dimensions", static_cast<int>(no_out_dim));
    return node;
}

bool VDimRedLDA::read_config_from_xml(const VXmlNode& node)
{
    unsigned int value = 0;
    if (node.inq_prop_val("no_dim_pca", value))
        no_dim_pca = static_cast<int32_t>(value);
    if (node.inq_prop_val("output_dimensions", value))
        no_out_dim = static_cast<int32_t>(value);
    return true;
}

VXmlNode VDimRedLDA::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VDimRedLDA_params");
    node.add_property("input_dimensions", static_cast<int>(no_in_dim));
    // Nothing learned yet: no side file, and the reader finds no "src".
    if (mean.is_empty() || projection.is_empty())
        return node;
    const VString src = side_file_name(xml_file_name, "_dr_lda.bin");
    node.add_property("src", src);
    VFile file(src, 1);
    Write(file);
    file.close();
    return node;
}

bool VDimRedLDA::read_params_from_xml(const VXmlNode& node)
{
    unsigned int dims = 0;
    if (node.inq_prop_val("input_dimensions", dims))
        no_in_dim = static_cast<int32_t>(dims);
    VString src;
    if (!node.inq_prop_val("src", src)) {
        report_diagnostic("VDimRedLDA::read_params_from_xml -- cannot read the binary file name\n");
        return false;
    }
    // load ends up in the Read of this class through the virtual call, and Read replaces the
    // no_in_dim set above with the stored one.
    return load(src);
}

double VDimRedLDA::train(const VArray&)
{
    // The directions depend on which samples belong together, so data alone are refused and the
    // reducer stays unchanged.
    report_diagnostic("VDimRedLDA::train -- must supply data identities to train\n");
    return 0.0;
}

std::vector<VArray> VDimRedLDA::split_by_identity(const VArray& data, const VArray& identities)
{
    std::vector<VArray> groups;
    // Columns or identities beyond the shorter of the two are ignored.
    const int n = std::min(data.inq_no_cols(), identities.inq_length());
    int largest = -1;
    for (int i = 0; i < n; ++i)
        largest = std::max(largest, static_cast<int>(identities(i)));
    std::vector<std::vector<int>> members(static_cast<std::size_t>(largest + 1));
    for (int i = 0; i < n; ++i)
        if (identities(i) >= 0.0)
            members[static_cast<std::size_t>(identities(i))].push_back(i);
    // The position in the result is the identity, and columns keep their order within a group:
    // identities 1, 0, 1 give group 0 with column 1 and group 1 with columns 0 and 2. An unused
    // identity gives a group without columns.
    for (const std::vector<int>& m : members) {
        VArray group(data.inq_no_rows(), static_cast<int>(m.size()));
        for (std::size_t j = 0; j < m.size(); ++j)
            for (int r = 0; r < data.inq_no_rows(); ++r)
                group(r, static_cast<int>(j)) = data(r, m[j]);
        groups.push_back(std::move(group));
    }
    return groups;
}

VArray VDimRedLDA::compute_within_individual_covariance(const std::vector<VArray>& groups)
{
    if (groups.empty() || groups.front().is_empty()) {
        report_diagnostic("VDimRedLDA::compute_within_individual_covariance -- no data present\n");
        return VArray();
    }
    const int d = groups.front().inq_no_rows();
    RowMatrix sw = RowMatrix::Zero(d, d);
    for (const VArray& g : groups) {
        if (g.is_empty())
            continue;
        // A matrix of its own, not a view, so centring does not alter the caller's group.
        RowMatrix c = view(g);
        const Eigen::VectorXd m = c.rowwise().mean();
        c.colwise() -= m;
        // A sum of outer products that is not divided by the sample count. In one dimension,
        // groups {1, 3} and {10} give 1 + 1 + 0 = 2.
        sw += c * c.transpose();
    }
    return to_array(sw);
}

VArray VDimRedLDA::compute_between_individual_covariance(const std::vector<VArray>& groups)
{
    if (groups.empty() || groups.front().is_empty()) {
        report_diagnostic("VDimRedLDA::compute_between_individual_covariance -- no data present\n");
        return VArray();
    }
    const int d = groups.front().inq_no_rows();
    RowMatrix means(d, static_cast<int>(groups.size()));
    // Each group needs at least one column to have a mean; train ensures this through
    // identity_count.
    for (std::size_t i = 0; i < groups.size(); ++i)
        means.col(static_cast<int>(i)) = view(groups[i]).rowwise().mean();
    // This is the mean of the group means, so each identity weighs the same however many samples
    // it has. Means 2 and 10 give 6 overall and a scatter of 16 + 16 = 32.
    const Eigen::VectorXd overall = means.rowwise().mean();
    means.colwise() -= overall;
    return to_array(means * means.transpose());
}

VArray VDimRedLDA::compute_within_individual_covariance(const VArray& data, const VArray& identities)
{
    return compute_within_individual_covariance(split_by_identity(data, identities));
}

VArray VDimRedLDA::compute_between_individual_covariance(const VArray& data, const VArray& identities)
{
    return compute_between_individual_covariance(split_by_identity(data, identities));
}

double VDimRedLDA::train(const VArray& data, const VArray& identities)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    if (data.is_empty() || data.inq_no_dims() > 2 || !identities.is_vector() || identities.inq_length() != n) {
        report_diagnostic(
            "VDimRedLDA::train -- data matrix must be full and have same number of columns as identities\n");
        return 0.0;
    }
    const int n_ids = identity_count(identities);
    if (n_ids == 0) {
        report_diagnostic("VDimRedLDA::train -- identities must be the integers 0 to n - 1, each present\n");
        return 0.0;
    }
    const Eigen::VectorXd mu = view(data).rowwise().mean();
    RowMatrix centred = view(data);
    centred.colwise() -= mu;
    // Centring comes first, so the one mean mu serves both the optional reduction and the final
    // projection.
    VArray reduced = to_array(centred);

    // The principal-component pre-reduction, when the data allow it.
    VDimRedPCA pca;
    // The within scatter has rank at most n - n_ids, so reducing below that helps to keep it
    // invertible. For 100 samples of 10 identities the limit is 89 and no_dim_pca = 20 is used; if
    // no_dim_pca reaches the limit, the data go on at full dimension.
    const bool use_pca = no_dim_pca < n - n_ids - 1;
    if (use_pca) {
        pca.set_single_precision(false);
        pca.no_out_dim = no_dim_pca;
        pca.train(reduced);
        reduced = pca.project(reduced);
        if (reduced.is_empty())
            return 0.0;
    }
    const std::vector<VArray> groups = split_by_identity(reduced, identities);
    const VArray sw = compute_within_individual_covariance(groups);
    const VArray sb = compute_between_individual_covariance(groups);
    const Eigen::FullPivLU<Eigen::MatrixXd> lu(view(sw));
    // The inverse below needs full rank. This is the last early return, and no member has changed
    // yet, so a failed training keeps the previous mean and projection.
    if (!lu.isInvertible()) {
        report_diagnostic("VDimRedLDA::train -- the within-identity scatter is singular\n");
        return 0.0;
    }
    const Eigen::MatrixXd m = lu.inverse() * view(sb);

    // The centred means of n_ids identities span at most n_ids - 1 directions. With 4 identities,
    // a no_out_dim of 10 becomes 3.
    if (n_ids < no_out_dim) {
        report_diagnostic("VDimRedPLDA::the number of dimensions exceeds the number of identities -- truncating");
        no_out_dim = n_ids - 1;
    }
    const int k = std::min<int>(no_out_dim, static_cast<int>(m.rows()));
    // Sw^-1 Sb is not symmetric: the general eigen-solver, real parts, the
    // largest eigenvalues first, each direction of unit length.
    const Eigen::EigenSolver<Eigen::MatrixXd> eigen(m);
    const Eigen::VectorXd values = eigen.eigenvalues().real();
    // Sorts indices instead of values, so the eigenvectors can be looked up in their original
    // places: eigenvalues 0.5, 3, 1 give the order 1, 2, 0.
    std::vector<int> order(static_cast<std::size_t>(values.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&values](int a, int b) { return values(a) > values(b); });
    RowMatrix directions(m.rows(), k);
    for (int j = 0; j < k; ++j)
        directions.col(j) = eigen.eigenvectors().col(order[static_cast<std::size_t>(j)]).real().normalized();
    // The directions found so far live in the reduced space. Multiplying by the transposed
    // components turns them into D-row columns, so project needs no separate reduction step.
    if (use_pca)
        directions = view(pca.inq_components()).transpose() * directions;

    no_in_dim = d;
    mean = VArray(d, 1, mu.data());
    projection = to_array(directions);
    // project and Reconstruct read mean and projection, so both must be assigned before this line.
    // The result is the squared reconstruction error summed over all entries of the training data.
    const VArray error = Reconstruct(project(data)) - data;
    return view(error).squaredNorm();
}

VArray VDimRedLDA::project(const VArray& data)
{
    // An untrained reducer is caught by the same test as data of the wrong dimension.
    if (projection.is_empty() || data.inq_no_dims() > 2 || data.inq_no_rows() != projection.inq_no_rows()) {
        report_diagnostic("VDimRedLDA::project -- the data rows (%d) do not match the trained reducer (%d)\n",
                          data.inq_no_rows(), projection.inq_no_rows());
        return VArray();
    }
    RowMatrix c = view(data);
    c.colwise() -= Eigen::Map<const Eigen::VectorXd>(mean.inq_data_ptr(), mean.inq_length());
    // Each output row is one direction applied to the centred samples, so D x N data become a k x
    // N array.
    return to_array(view(projection).transpose() * c);
}

VArray VDimRedLDA::Reconstruct(const VArray& reduced)
{
    if (projection.is_empty() || reduced.inq_no_dims() > 2 || reduced.inq_no_rows() != projection.inq_no_cols()) {
        report_diagnostic("VDimRedLDA::Reconstruct -- the projections have %d rows, the reducer %d\n",
                          reduced.inq_no_rows(), projection.inq_no_cols());
        return VArray();
    }
    // Sums the directions weighted by the reduced coordinates, then adds back the mean that
    // project took off.
    RowMatrix x = view(projection) * view(reduced);
    x.colwise() += Eigen::Map<const Eigen::VectorXd>(mean.inq_data_ptr(), mean.inq_length());
    return to_array(x);
}

bool VDimRedLDA::Write(VFile& file) const
{
    // The order must match Read, and the first write that fails stops the rest.
    return file.write(static_cast<int>(no_in_dim)) && file.write(static_cast<int>(no_out_dim)) && mean.Write(file) &&
           projection.Write(file);
}

bool VDimRedLDA::Read(VFile& file)
{
    int in = 0, out = 0;
    // Everything is read into locals and checked before the members are replaced, so a short or
    // inconsistent file leaves the current reducer as it was.
    VArray new_mean, new_projection;
    if (!file.read(in) || !file.read(out) || !new_mean.Read(file) || !new_projection.Read(file)) {
        report_diagnostic("VDimRedLDA::Read -- the file is too short or damaged\n");
        return false;
    }
    // The stored dimensions must agree with both array shapes, because project and Reconstruct
    // subtract and add mean without checking its length.
    const bool fits = in >= 0 && out >= 0 && fits_column(new_mean, in) && new_projection.inq_no_dims() <= 2 &&
                      new_projection.inq_no_rows() == in && new_projection.inq_no_cols() == out;
    if (!fits) {
        report_diagnostic("VDimRedLDA::Read -- the stored arrays do not fit the stored dimensions\n");
        return false;
    }
    no_in_dim = in;
    no_out_dim = out;
    mean = std::move(new_mean);
    projection = std::move(new_projection);
    return true;
}

} // namespace OrvixVisionLib
