#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorBase.h"

#include <memory>

namespace OrvixVisionLib {

class VWordsBase;

// What the two bag-of-words descriptors share: a dictionary of visual words
// of one kind (made by create_dictionary, 100 words), the word of every
// pixel of the last precomputed image, and histograms of those words. The
// descriptor length is the dictionary's word count. Training, loading and
// XML persistence pass through to the dictionary.
class VSegmentDescriptorBoW : public VSegmentDescriptorBase
{
public:
    ~VSegmentDescriptorBoW() override;

    // X with "grid_step_size" and the dictionary's configuration as child.
    VXmlNode write_config_to_xml() const override;
    // X + "_params" with the dictionary's parameter node as child.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // A new 100-word dictionary reads the first child; "grid_step_size"
    // below 1 is reported and kept.
    bool read_config_from_xml(const VXmlNode& node) override;
    bool read_params_from_xml(const VXmlNode& node) override;
    int inq_descriptor_length() const override { return descriptor_length; }

    // An untrained dictionary gives an empty word map (its own report),
    // which the descriptor operations then report as not initialised.
    bool precompute(const VArray& image) override;
    // The normalised histogram of the words of every masked pixel.
    VArray inq_descriptor_binary_mask(const VSegmentation& mask) const override;
    // Grid-sampled word histograms, each column normalised.
    VArray inq_descriptor_superpixel_map(const VArray& image, const VSegmentation& segmentation) override;

    bool inq_is_trained() const override;
    bool learn_dictionary(std::vector<VString> files) override;
    // The first file.
    bool load_dictionary_from_file(std::vector<VString> files) override;

    // Replaces the dictionary by a new 100-word one and sets the length.
    void create_dictionary();
    VWordsBase& inq_dictionary() { return *dictionary; }
    const VArray& inq_word_map() const { return word_map; }

protected:
    VSegmentDescriptorBoW() = default;
    virtual std::shared_ptr<VWordsBase> make_dictionary() const = 0;
    virtual VArray words_of(const VArray& image) = 0;

    std::shared_ptr<VWordsBase> dictionary;
    VArray word_map;
};

// Normalised histograms of dense-SIFT words.
class VSegmentDescriptorBoWSIFT : public VSegmentDescriptorBoW
{
public:
    VSegmentDescriptorBoWSIFT();
    ~VSegmentDescriptorBoWSIFT() override;
    VString inq_component_sub_type() const override { return "VSegmentDescriptorBoWSIFT"; }

protected:
    std::shared_ptr<VWordsBase> make_dictionary() const override;
    VArray words_of(const VArray& image) override;
};

// Normalised histograms of texton words.
class VSegmentDescriptorBoWTexton : public VSegmentDescriptorBoW
{
public:
    VSegmentDescriptorBoWTexton();
    ~VSegmentDescriptorBoWTexton() override;
    VString inq_component_sub_type() const override { return "VSegmentDescriptorBoWTexton"; }

protected:
    std::shared_ptr<VWordsBase> make_dictionary() const override;
    VArray words_of(const VArray& image) override;
};

} // namespace OrvixVisionLib
