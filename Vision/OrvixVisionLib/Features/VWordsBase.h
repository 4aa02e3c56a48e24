#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedKMeans.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArrayBase;
class VTopoBase;

// A visual-word dictionary: k-means centres of dense descriptors, learned
// from descriptors sampled at random pixels of training images (optionally
// after whitening every component), that turn an image into a map of word
// indices (every pixel the index of the centre nearest its descriptor).
// The members differ in the dense feature map they own.
//
// The dictionary file is one double array record (5, then the dims: columns,
// rows = descriptor length, 1, 1, 1, then the elements row after row): one
// column per word and, with whitening, the whitening mean and standard
// deviation as two further columns.
class VWordsBase : public VPipelineComponentBase
{
public:
    VWordsBase();
    VWordsBase(const VWordsBase&) = delete;
    VWordsBase& operator=(const VWordsBase&) = delete;
    ~VWordsBase() override;

    VString inq_component_name() const override { return "VWordsBase"; }
    // sub-type + "_config" with "no_clusters", "max_kmean_iterations",
    // "no_training_examples", "whitening" and "no_kmean_attempts".
    VXmlNode write_config_to_xml() const override;
    // sub-type + "_params" with "dictionary_file": the parameter file's name
    // with "_dict_" + sub-type before the extension "bin"; the dictionary is
    // written there at once (VException when it cannot be opened). An
    // untrained dictionary writes the node alone.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Counts outside their ranges are reported and keep their values. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    // load_dictionary_from_file of "dictionary_file"; false (reported)
    // without one.
    bool read_params_from_xml(const VXmlNode& node) override;

    // The word index of every pixel (rows x cols of doubles 0 ... words - 1);
    // empty (reported) when untrained or when the feature map refuses the
    // image.
    virtual VArray feature_map(const VArrayBase& image);
    // Computes the member's dense map of the image.
    virtual bool compute(const VArray& image) = 0;
    // The descriptor at column x, row y of the last computed map.
    virtual VArray inq_descriptor(int x, int y) const = 0;

    // Learns from up to 100 of the files (a random choice of 100 when there
    // are more), taking m_no_training_examples / files descriptors from
    // random pixels of each. Files that cannot be read are reported and
    // skipped.
    bool learn_dictionary(std::vector<VString> image_files);
    // Learns from descriptor columns. False (reported) without features or
    // when k-means cannot start (fewer features than words).
    bool learn_dictionary_features(const VArrayBase& features);
    // Learns from m_no_training_examples / 10 random pixels of one image.
    bool learn_dictionary_from_image(const VArray& image);
    // Like feature_map for the pixels whose row and column are multiples of
    // step (at least 1); all other pixels hold 0.
    VArray feature_map_sampled(const VArray& image, int step);
    // Reads a dictionary file: VException when it cannot be opened; a record
    // of other dimensions than the words (plus two with whitening) by the
    // descriptor length, or with values that are not finite, is refused
    // (reported, false, the dictionary unchanged).
    bool load_dictionary_from_file(const VString& path);
    // Writes the dictionary file; VException when it cannot be opened.
    bool save_dictionary_to_file(const VString& path) const;
    bool inq_is_trained() const;

    // The dictionary file of a parameter file.
    VString inq_dictionary_file_name(const VString& xml_file_name) const;
    // Word w's centre is column w.
    VArray inq_cluster_centers() const { return m_kmeans.inq_cluster_centers(); }
    const VArray& inq_whitening_mean() const { return m_whitening_mean; }
    const VArray& inq_whitening_std() const { return m_whitening_std; }
    int inq_descriptor_length() const { return m_descriptor_length; }
    int inq_no_clusters() const { return m_no_clusters; }

    static std::shared_ptr<VWordsBase> new_instance(const VString& sub_type);
    static const std::vector<VString>& inq_valid_sub_types();

    void set_defaults(int no_clusters);

    int32_t m_no_training_examples = 100000;
    int32_t m_no_clusters = 0;
    int32_t m_max_kmean_iterations = 100;
    int32_t m_no_kmean_attempts = 1;

    static constexpr int max_clusters = 100000;
    static constexpr int max_training_examples = 2000000;

protected:
    // All descriptors of the last computed map, descriptor length x (cols
    // rows), pixel (x, y) at column x + y cols; null when the map offers no
    // such array (descriptors are then asked pixel by pixel).
    virtual const VArray* inq_all_descriptors() const { return nullptr; }
    // Frees what the last computed map holds.
    virtual void release_map() {}
    // The word indices of descriptor columns after whitening.
    VArray nearest_words(VArray descriptors) const;

    int32_t m_descriptor_length = 0;
    bool m_whitening = false;
    VArray m_whitening_mean;
    VArray m_whitening_std;
    VDimRedKMeans m_kmeans;
};

} // namespace OrvixVisionLib
