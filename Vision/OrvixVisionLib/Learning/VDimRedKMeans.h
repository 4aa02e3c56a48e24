#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedBase.h"

#include <cstdint>

namespace OrvixVisionLib {

// k-means clustering as a reducer: a sample's reduced form is the index of
// its nearest cluster centre. Centres are the columns of a D x K array;
// labels are 1 x N arrays of centre indices (as doubles), -1 where there is
// no centre. Missing masks have the data's shape, non-zero = missing.
//
// The learned centres travel in a side file beside the XML: its bare name is
// stored in "data_filename" and resolved, when read, against params_folder
// (the folder of the document being read) or else the data folder.
class VDimRedKMeans : public VDimRedBase
{
public:
    VDimRedKMeans() = default;
    VDimRedKMeans(const VArray& data, int k, int max_iterations_in);
    VDimRedKMeans(const VArray& data, const VArray& missing, int k, int max_iterations_in);
    ~VDimRedKMeans() override;

    VString inq_component_sub_type() const override { return "VDimRedKMeans"; }
    // "VDimRedKMeans" with "no_clusters" and "max_iterations".
    VXmlNode write_config_to_xml() const override;
    // "VDimRedKMeansParams" with "data_filename"; the centres go to the file
    // named after xml_file_name ("_kmeans" before the extension "bin").
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // Reads the centres from the bare file name in "data_filename"; a name
    // with a folder part is refused (reported, false, centres untouched).
    bool read_params_from_xml(const VXmlNode& node) override;

    // One run from K distinct random samples: the distortion of its last
    // assignment under the final centres, or 1e30 when it cannot start.
    double train(const VArray& data) override;
    // The same on data with missing entries (distortion over the observed
    // entries).
    double train(const VArray& data, const VArray& missing) override;
    // The centres of the lowest-distortion run of several (one run for
    // runs <= 1); that distortion, or 1e30 when a start fails.
    double train_best_of(const VArray& data, int runs);
    // The start of a run: K distinct random samples (missing entries filled
    // with the observed means). False (reported) unless 0 < K < N.
    bool initialise(const VArray& data);
    bool initialise(const VArray& data, const VArray& missing);

    VArray inq_cluster_indices(const VArray& data) const;
    VArray inq_cluster_indices_missing(const VArray& data, const VArray& missing) const;
    // The labels of the exhaustive search, skipping centres that a bound on
    // the centre distances rules out.
    VArray inq_cluster_indices_accelerated(const VArray& data) const;
    void update_centers(const VArray& labels, const VArray& data);
    void update_centers_missing(const VArray& labels, const VArray& data, const VArray& missing);
    double inq_distortion(const VArray& data, const VArray& labels) const;
    double inq_distortion(const VArray& data, const VArray& labels, const VArray& missing) const;

    VArray inq_cluster_center(int k) const;
    VArray inq_cluster_centers() const { return cluster_centers; }
    // Takes the centres; no_clusters := their count, max_iterations := 0.
    void set_cluster_centers(const VArray& centres);
    void set_params_folder(const VString& folder) { params_folder = folder; }

    VArray project(const VArray& data) override { return inq_cluster_indices_accelerated(data); }
    // The centre columns of the labels, in order; a label that is not a
    // centre index is reported and gives the empty array.
    VArray Reconstruct(const VArray& labels) override;

    int32_t no_clusters = 10;
    int32_t max_iterations = 100;
    VArray cluster_centers;

private:
    // Labels for every column, centres and mask of the data's dimension;
    // reported otherwise.
    bool distortion_inputs_fit(const VArray& data, const VArray& labels, const VArray* missing) const;
    // The iterations of one run after its start; the last labels.
    VArray iterate(const VArray& data, const VArray* missing);

    VString params_folder;
};

} // namespace OrvixVisionLib
