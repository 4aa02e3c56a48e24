/*
 * Clusters data columns by alternating nearest-centre assignment with mean updates, and uses the
 * index of the nearest centre as the reduced form. A training call picks random samples as
 * starting centres, lets iterate run until the labels stop changing or max_iterations is reached,
 * and scores the outcome by summed squared distance. The steps share cluster_centers, so
 * assignment and Reconstruct need centres from training, set_cluster_centers or a parameter file
 * first. A second set of methods takes a missing mask and leaves masked entries out of distances
 * and means.
 */
#include "Vision/OrvixVisionLib/Learning/VDimRedKMeans.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Core/ZParallelFailure.h"

#include <QFileInfo>

#include <vector>

namespace OrvixVisionLib {

namespace {

// The per-dimension means of the observed entries (a diagonal fit that skips
// missing entries).
VArray observed_means(const VArray& data, const VArray& missing)
{
    VProbModelMVarGauss g;
    g.fit_ml_missing(data, missing, VProbModelMVarGauss::diagonal, 0.0);
    return g.inq_mean();
}

// Column n of data with its missing entries taken from fill.
VArray completed_column(const VArray& data, const VArray& missing, const VArray& fill, int n)
{
    const int d_count = data.inq_no_rows();
    VArray c(d_count, 1);
    // A fill shorter than the column leaves the data value in place for the dimensions it does not
    // cover, instead of reading past its end.
    for (int d = 0; d < d_count; ++d)
        c(d) = missing(d, n) != 0.0 && d < fill.inq_no_elements() ? fill(d) : data(d, n);
    return c;
}

// The squared distance of two contiguous rows of d values.
double squared_distance(const double* a, const double* b, int d)
{
    // No square root is taken: the order of the distances is the same without it, and the
    // distortion is a sum of squares anyway.
    double s = 0.0;
    for (int j = 0; j < d; ++j)
        s += (a[j] - b[j]) * (a[j] - b[j]);
    return s;
}

} // namespace

VDimRedKMeans::VDimRedKMeans(const VArray& data, int k, int max_iterations_in)
    : no_clusters(k), max_iterations(max_iterations_in)
{
    // The member initialisers have already set no_clusters and max_iterations, which train reads.
    // The returned distortion is dropped here, so a caller who needs it has to call train or
    // inq_distortion.
    train(data);
}

VDimRedKMeans::VDimRedKMeans(const VArray& data, const VArray& missing, int k, int max_iterations_in)
    : no_clusters(k), max_iterations(max_iterations_in)
{
    train(data, missing);
}

VDimRedKMeans::~VDimRedKMeans() = default;

// ---- start -------------------------------------------------------------------------

bool VDimRedKMeans::initialise(const VArray& data)
{
    const int n = data.inq_no_cols();
    // K must be strictly below N: with 5 samples, K = 4 is accepted and K = 5 refused. no_clusters
    // can also come from XML, so zero and negative counts are stopped here before they size an
    // array.
    if (no_clusters <= 0 || no_clusters >= n) {
        report_diagnostic("VDimRedKMeans::initialise -- number of clusters is not greater than number of training examples\n");
        return false;
    }
    // The first K entries of one permutation are distinct, so no sample is drawn twice. Two
    // centres can still be equal if the data contain duplicate columns.
    const VRandPerm perm(n);
    VArray index(1, no_clusters);
    for (int k = 0; k < no_clusters; ++k)
        index(k) = perm.inq(k);
    cluster_centers = data.inq_cols_by_index(index);
    return true;
}

bool VDimRedKMeans::initialise(const VArray& data, const VArray& missing)
{
    const int n = data.inq_no_cols();
    if (no_clusters <= 0 || no_clusters >= n) {
        report_diagnostic("VDimRedKMeans::initialise -- number of clusters is not greater than number of training examples\n");
        return false;
    }
    // The means are taken over the whole data set, not per cluster, since no clusters exist yet.
    // They fill the gaps of the chosen samples so that each starting centre has a value in each
    // dimension.
    const VArray m = observed_means(data, missing);
    const VRandPerm perm(n);
    VArray centres(data.inq_no_rows(), no_clusters);
    for (int k = 0; k < no_clusters; ++k) {
        const VArray c = completed_column(data, missing, m, perm.inq(k));
        for (int d = 0; d < data.inq_no_rows(); ++d)
            centres(d, k) = c(d);
    }
    cluster_centers = std::move(centres);
    return true;
}

// ---- assignment ----------------------------------------------------------------------

VArray VDimRedKMeans::inq_cluster_indices(const VArray& data) const
{
    const int n = data.inq_no_cols();
    const int d_count = data.inq_no_rows();
    const int k_count = cluster_centers.inq_no_cols();
    VArray labels(1, n);
    if (n == 0)
        return labels;
    // The pointer steps below use d_count for samples and centres alike, so centres with another
    // row count would be read at the wrong offsets.
    if (k_count > 0 && cluster_centers.inq_no_rows() != d_count) {
        // Centres read from a file of another dimension.
        report_diagnostic("VDimRedKMeans::inq_cluster_indices -- data dimensionality is wrong\n");
        return VArray::ones_array(1, n, 1) * -1.0;
    }
    // Elements are stored row by row, so after transposing, each sample and each centre is one
    // contiguous run of d_count values that squared_distance can walk by pointer.
    const VArray x = data.inq_transpose();
    const VArray c = k_count > 0 ? cluster_centers.inq_transpose() : VArray();
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        const double* xi = x.inq_data_ptr() + static_cast<std::ptrdiff_t>(i) * d_count;
        // A distance of 1e30 or more, or a NaN, does not beat this start, so such a sample keeps
        // label -1. The strict comparison gives ties to the lower index: distances 4, 1, 1 yield
        // label 1.
        double best = 1e30;
        int label = -1;
        for (int k = 0; k < k_count; ++k) {
            const double dist =
                squared_distance(xi, c.inq_data_ptr() + static_cast<std::ptrdiff_t>(k) * d_count, d_count);
            if (dist < best) {
                best = dist;
                label = k;
            }
        }
        labels(i) = label;
    }
    return labels;
}

VArray VDimRedKMeans::inq_cluster_indices_missing(const VArray& data, const VArray& missing) const
{
    const int n = data.inq_no_cols();
    const int d_count = data.inq_no_rows();
    const int k_count = cluster_centers.inq_no_cols();
    VArray labels(1, n);
    // The mask is read at the same (d, i) positions as the data, so it must have the same shape.
    // With no columns the test is passed over and the empty label array is returned.
    if (n > 0 && ((k_count > 0 && cluster_centers.inq_no_rows() != d_count) || !missing.is_same_size(data))) {
        report_diagnostic("VDimRedKMeans::inq_cluster_indices_missing -- data dimensionality is wrong\n");
        return VArray::ones_array(1, n, 1) * -1.0;
    }
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        double best = 1e30;
        int label = -1;
        for (int k = 0; k < k_count; ++k) {
            // Only observed dimensions contribute: a sample (1, missing) against a centre (3, 50)
            // has distance 4. The same dimensions are left out for each centre, so the sums
            // compare without rescaling. A sample with nothing observed is at distance 0 from all
            // centres and gets label 0.
            double dist = 0.0;
            for (int d = 0; d < d_count; ++d)
                if (missing(d, i) == 0.0) {
                    const double e = cluster_centers(d, k) - data(d, i);
                    dist += e * e;
                }
            if (dist < best) {
                best = dist;
                label = k;
            }
        }
        labels(i) = label;
    }
    return labels;
}

VArray VDimRedKMeans::inq_cluster_indices_accelerated(const VArray& data) const
{
    const int n = data.inq_no_cols();
    const int d_count = data.inq_no_rows();
    const int k_count = cluster_centers.is_empty() ? 0 : cluster_centers.inq_no_cols();
    if (k_count == 0)
        report_diagnostic("VDimRedKMeans::inq_cluster_indices_accelerated: cluster centers are empty. K-means should be trained before used. \n");
    VArray labels(1, n);
    if (n == 0)
        return labels;
    // Without usable centres each sample gets -1. The empty case was reported above, so only the
    // mismatch is reported here.
    if (k_count == 0 || cluster_centers.inq_no_rows() != d_count) {
        if (k_count > 0)
            report_diagnostic("VDimRedKMeans::inq_cluster_indices_accelerated -- data dimensionality is wrong\n");
        for (int i = 0; i < n; ++i)
            labels(i) = -1;
        return labels;
    }
    const VArray x = data.inq_transpose();
    const VArray c = cluster_centers.inq_transpose();
    // A quarter of the squared distance between two centres: a centre k
    // cannot be nearer than the current best centre b when the best squared
    // distance is below B(b, k).
    std::vector<double> bound(static_cast<std::size_t>(k_count) * k_count, 0.0);
#pragma omp parallel for schedule(static)
    // Iteration i writes the cells (i, j) and (j, i) for j > i only, so no two threads write the
    // same cell. The diagonal stays 0 and is not read below, because the current label is always
    // smaller than k.
    for (int i = 0; i < k_count; ++i) {
        const double* ci = c.inq_data_ptr() + static_cast<std::ptrdiff_t>(i) * d_count;
        for (int j = i + 1; j < k_count; ++j) {
            const double dist =
                squared_distance(ci, c.inq_data_ptr() + static_cast<std::ptrdiff_t>(j) * d_count, d_count);
            bound[static_cast<std::size_t>(i) * k_count + j] = 0.25 * dist;
            bound[static_cast<std::size_t>(j) * k_count + i] = 0.25 * dist;
        }
    }
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        const double* xi = x.inq_data_ptr() + static_cast<std::ptrdiff_t>(i) * d_count;
        int label = -1;
        double best = 1e30;
        for (int k = 0; k < k_count; ++k) {
            // By the triangle inequality, centre k is farther than the current best when the best
            // distance is under half the gap between the two centres, or a quarter once squared.
            // With centres at 0 and 10 the bound is 25: a sample at 3 has best 9 and skips the
            // second centre, while one at 6 has best 36, computes 16 and moves to it. The label
            // test keeps -1 from being used as an index.
            if (k > 0 && label >= 0 && best < bound[static_cast<std::size_t>(label) * k_count + k])
                continue;
            const double dist =
                squared_distance(xi, c.inq_data_ptr() + static_cast<std::ptrdiff_t>(k) * d_count, d_count);
            if (dist < best) {
                best = dist;
                label = k;
            }
        }
        labels(i) = label;
    }
    return labels;
}

// ---- update --------------------------------------------------------------------------

void VDimRedKMeans::update_centers(const VArray& labels, const VArray& data)
{
    const int n = data.inq_no_cols();
    const int d_count = data.inq_no_rows();
    const int k_count = cluster_centers.inq_no_cols();
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    // Each iteration writes only column k, so the threads do not overlap. An exception must not
    // leave an OpenMP loop, which is why the body runs inside failure and the rethrow waits until
    // the loop has ended.
    for (int k = 0; k < k_count; ++k)
        failure.run([&] {
            std::vector<double> sum(static_cast<std::size_t>(d_count), 0.0);
            int members = 0;
            // Samples labelled -1 match no k and so do not pull on a centre.
            for (int i = 0; i < n; ++i)
                if (static_cast<int>(labels(i)) == k) {
                    ++members;
                    for (int d = 0; d < d_count; ++d)
                        sum[static_cast<std::size_t>(d)] += data(d, i);
                }
            // An empty cluster has no mean, and dividing by members would be a division by zero.
            // It restarts from a random sample instead, so K stays constant and the centre can win
            // samples in the next pass.
            if (members == 0) {
                const VArray c = data.inq_random_cols(1);
                for (int d = 0; d < d_count; ++d)
                    cluster_centers(d, k) = c(d);
            } else {
                for (int d = 0; d < d_count; ++d)
                    cluster_centers(d, k) = sum[static_cast<std::size_t>(d)] / members;
            }
        });
    failure.rethrow_if_failed();
}

void VDimRedKMeans::update_centers_missing(const VArray& labels, const VArray& data, const VArray& missing)
{
    const int n = data.inq_no_cols();
    const int d_count = data.inq_no_rows();
    const int k_count = cluster_centers.inq_no_cols();
    // Needed only to fill the gaps when an empty cluster restarts from a sample. It does not
    // depend on k, so it is computed once before the loop.
    const VArray m = observed_means(data, missing);
    for (int k = 0; k < k_count; ++k) {
        VArray mask(1, n);
        int members = 0;
        for (int i = 0; i < n; ++i)
            if (static_cast<int>(labels(i)) == k) {
                mask(i) = 1.0;
                ++members;
            }
        // One mask picks the same columns from data and missing, which keeps the entries aligned.
        // The centre is then the mean of the observed entries per dimension, not a mean over
        // filled-in values.
        const VArray c = members == 0 ? completed_column(data, missing, m, random_int(0, n - 1))
                                      : observed_means(data.inq_cols(mask), missing.inq_cols(mask));
        for (int d = 0; d < d_count && d < c.inq_no_elements(); ++d)
            cluster_centers(d, k) = c(d);
    }
}

bool VDimRedKMeans::distortion_inputs_fit(const VArray& data, const VArray& labels, const VArray* missing) const
{
    // Surplus labels are accepted because the callers read only the first N. Fewer labels than
    // columns would make them read past the end.
    if (labels.inq_no_elements() >= data.inq_no_cols() &&
        (cluster_centers.is_empty() || cluster_centers.inq_no_rows() == data.inq_no_rows()) &&
        (missing == nullptr || missing->is_same_size(data)))
        return true;
    report_diagnostic("VDimRedKMeans::inq_distortion -- the data, labels and centres do not belong together\n");
    return false;
}

double VDimRedKMeans::inq_distortion(const VArray& data, const VArray& labels) const
{
    double total = 0.0;
    if (!distortion_inputs_fit(data, labels, nullptr))
        return total;
    for (int i = 0; i < data.inq_no_cols(); ++i) {
        const int k = static_cast<int>(labels(i));
        // A sample without a valid centre adds nothing to the total, so distortions compare fairly
        // only when the same samples carry labels.
        if (k < 0 || k >= cluster_centers.inq_no_cols())
            continue;
        for (int d = 0; d < data.inq_no_rows(); ++d) {
            const double e = data(d, i) - cluster_centers(d, k);
            total += e * e;
        }
    }
    return total;
}

double VDimRedKMeans::inq_distortion(const VArray& data, const VArray& labels, const VArray& missing) const
{
    double total = 0.0;
    if (!distortion_inputs_fit(data, labels, &missing))
        return total;
    for (int i = 0; i < data.inq_no_cols(); ++i) {
        const int k = static_cast<int>(labels(i));
        if (k < 0 || k >= cluster_centers.inq_no_cols())
            continue;
        // Masked entries are skipped just as in inq_cluster_indices_missing, so the distortion
        // measures the same quantity that the assignment minimised.
        for (int d = 0; d < data.inq_no_rows(); ++d)
            if (missing(d, i) == 0.0) {
                const double e = data(d, i) - cluster_centers(d, k);
                total += e * e;
            }
    }
    return total;
}

// ---- training ------------------------------------------------------------------------

VArray VDimRedKMeans::iterate(const VArray& data, const VArray* missing)
{
    // No label is -1: the first assignment never counts as converged, even
    // when every sample goes to cluster 0 (a start with equal centres).
    VArray previous(1, data.inq_no_cols());
    for (int i = 0; i < previous.inq_no_elements(); ++i)
        previous(i) = -1.0;
    // Gives labels a defined value if max_iterations is 0: the loop is then skipped and -1 comes
    // back for each sample.
    VArray labels = previous;
    bool converged = false;
    // Stops after the first pass that repeats the labels of the pass before. If the passes give 0
    // 0 1, then 0 1 1, then 0 1 1 again, the third sets converged, updates the centres once more
    // and ends the loop.
    for (int it = 0; it < max_iterations && !converged; ++it) {
        labels = missing ? inq_cluster_indices_missing(data, *missing) : inq_cluster_indices(data);
        converged = true;
        for (int i = 0; i < labels.inq_no_elements(); ++i)
            if (labels(i) != previous(i)) {
                converged = false;
                break;
            }
        if (!converged)
            previous = labels;
        // Runs in the converged pass too, so the centres left behind were always computed from the
        // labels that are returned.
        if (missing)
            update_centers_missing(labels, data, *missing);
        else
            update_centers(labels, data);
    }
    return labels;
}

double VDimRedKMeans::train(const VArray& data)
{
    // 1e30 marks a start that was refused. The dimensions are set only after this point, so a
    // refused call leaves them and the old centres as they were.
    if (!initialise(data))
        return 1e30;
    no_in_dim = data.inq_no_rows();
    no_out_dim = 1;
    const VArray labels = iterate(data, nullptr);
    return inq_distortion(data, labels);
}

double VDimRedKMeans::train(const VArray& data, const VArray& missing)
{
    if (!initialise(data, missing))
        return 1e30;
    no_in_dim = data.inq_no_rows();
    // The reduced form is one number per sample, the cluster index, whatever K is.
    no_out_dim = 1;
    const VArray labels = iterate(data, &missing);
    return inq_distortion(data, labels, missing);
}

double VDimRedKMeans::train_best_of(const VArray& data, int runs)
{
    if (runs <= 1)
        return train(data);
    no_in_dim = data.inq_no_rows();
    no_out_dim = 1;
    double best = 1e100;
    VArray kept;
    for (int r = 0; r < runs; ++r) {
        // Each run draws a fresh random start, which is what lets the runs end in different local
        // minima. The test depends only on K and N, so it fails in the first run or not at all.
        if (!initialise(data))
            return 1e30;
        const VArray labels = iterate(data, nullptr);
        const double cost = inq_distortion(data, labels);
        // Costs of 12, 9 and 11 keep the centres of run 1: the second run improves on 12 and the
        // third does not improve on 9.
        if (cost < best) {
            kept = cluster_centers;
            report_message("Best Cost: %f\n", cost);
            best = cost;
        }
        report_message("kmeans - outer iteration %d\n", r);
    }
    // At this point cluster_centers holds the result of the last run, which need not be the best
    // one.
    cluster_centers = kept;
    return best;
}

// ---- centres -------------------------------------------------------------------------

VArray VDimRedKMeans::inq_cluster_center(int k) const
{
    if (k < 0 || k >= cluster_centers.inq_no_cols() || cluster_centers.is_empty()) {
        report_diagnostic("VDimRedKMeans::inq_cluster_center -- index is out of range\n");
        return VArray();
    }
    VArray c(cluster_centers.inq_no_rows(), 1);
    for (int d = 0; d < cluster_centers.inq_no_rows(); ++d)
        c(d) = cluster_centers(d, k);
    return c;
}

void VDimRedKMeans::set_cluster_centers(const VArray& centres)
{
    // Assignment and project read only cluster_centers, so they can be used straight after this
    // call. no_in_dim is left alone.
    cluster_centers = centres;
    no_clusters = centres.inq_no_cols();
    max_iterations = 0;
}

VArray VDimRedKMeans::Reconstruct(const VArray& labels)
{
    const int k_count = cluster_centers.is_empty() ? 0 : cluster_centers.inq_no_cols();
    // All labels are checked before any column is picked, so the result is complete or empty. The
    // negated test also rejects NaN, and the -1 that assignment gives a sample without a centre is
    // refused too.
    for (int i = 0; i < labels.inq_no_elements(); ++i)
        if (!(labels(i) >= 0.0 && labels(i) < k_count)) {
            report_diagnostic("VDimRedKMeans::Reconstruct -- label %g is not a cluster index\n", labels(i));
            return VArray();
        }
    return cluster_centers.inq_cols_by_index(labels);
}

// ---- XML -----------------------------------------------------------------------------

VXmlNode VDimRedKMeans::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VDimRedKMeans");
    node.add_property("no_clusters", static_cast<int>(no_clusters));
    node.add_property("max_iterations", static_cast<int>(max_iterations));
    return node;
}

bool VDimRedKMeans::read_config_from_xml(const VXmlNode& node)
{
    int value = 0;
    // A property that is absent leaves the current setting in place.
    if (node.inq_prop_val("no_clusters", value))
        no_clusters = value;
    if (node.inq_prop_val("max_iterations", value))
        max_iterations = value;
    return true;
}

VXmlNode VDimRedKMeans::write_params_to_xml(const VString& xml_file_name) const
{
    // The side file is written and closed before the element that names it is returned.
    const VString path = side_file_name(xml_file_name, "_kmeans.bin");
    VFile file(path, 1);
    cluster_centers.Write(file);
    file.close();

    VXmlDoc doc;
    VXmlNode node(doc, "VDimRedKMeansParams");
    // Only the bare name: the reader resolves it against the document's folder.
    node.add_property("data_filename", VString(QFileInfo(path.to_qstring()).fileName()));
    return node;
}

bool VDimRedKMeans::read_params_from_xml(const VXmlNode& node)
{
    VString name;
    node.inq_prop_val("data_filename", name);
    // Has to come before the path is built, because the name is appended to a folder below.
    if (!ZFilePath::is_bare_name(name.to_qstring())) {
        report_diagnostic("VDimRedKMeans::read_params_from_xml -- refused data file name %s\n", name.c_str());
        return false;
    }
    const VString path = params_folder.is_empty()
                             ? VString(ZFilePath::data_file(name.to_qstring()).inq_full_path().to_qstring())
                             : params_folder + VString("/") + name;
    VFile file(path, 0);
    // Read into a local array first, so that a failed read keeps the centres already held.
    // no_clusters is not updated here; it belongs to read_config_from_xml.
    VArray centres;
    if (!centres.Read(file)) {
        report_diagnostic("VDimRedKMeans::read_params_from_xml -- could not read the centres from %s\n", name.c_str());
        return false;
    }
    cluster_centers = std::move(centres);
    return true;
}

} // namespace OrvixVisionLib
