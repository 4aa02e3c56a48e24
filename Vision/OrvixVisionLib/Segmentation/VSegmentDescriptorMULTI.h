#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorBase.h"

#include <memory>

namespace OrvixVisionLib {

class VWordsDenseSift;
class VWordsTexton;

// A segment described by a power-normalised dense-SIFT word histogram, a
// power-normalised texton word histogram, its mean RGB colour (/ 255) and
// its position, each block switchable. Owns its two dictionaries.
class VSegmentDescriptorMULTI : public VSegmentDescriptorBase
{
public:
    // Presets 0 ... 3; another number leaves every flag off.
    explicit VSegmentDescriptorMULTI(int preset = 1);
    ~VSegmentDescriptorMULTI() override;

    unsigned int inq_no_opt_parameters() const override { return 1; }
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "VSegmentDescriptorMULTI"; }
    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    bool read_params_from_xml(const VXmlNode& node) override;
    int inq_descriptor_length() const override { return descriptor_length; }

    bool precompute(const VArray& image) override;
    // Pixels sampled on the grid of grid_step_size.
    VArray inq_descriptor_binary_mask(const VSegmentation& mask) const override;
    VArray inq_descriptor_superpixel_map(const VArray& image, const VSegmentation& segmentation) override;

    bool inq_is_trained() const override;
    bool learn_dictionary(std::vector<VString> files) override;
    // SIFT dictionary from the first file, texton dictionary from the second.
    bool load_dictionary_from_file(std::vector<VString> files) override;

    // Another number changes neither flags nor coefficient; the step becomes
    // 1 and the dictionaries are created.
    void set_preset(int preset);
    void create_dictionaries();
    int update_descriptor_length();

    bool inq_use_sift() const { return use_sift; }
    bool inq_use_texton() const { return use_texton; }
    bool inq_use_location() const { return use_location; }
    bool inq_use_RGB() const { return use_RGB; }
    VWordsDenseSift* inq_sift_dictionary() { return sift_dictionary.get(); }
    VWordsTexton* inq_texton_dictionary() { return texton_dictionary.get(); }

private:
    // Counted words normalised, power-normalised and normalised again.
    VArray word_block(const VArray& counts) const;

    bool use_sift = false;
    bool use_texton = false;
    bool use_location = false;
    bool use_RGB = false;
    std::shared_ptr<VWordsDenseSift> sift_dictionary;
    std::shared_ptr<VWordsTexton> texton_dictionary;
    VArray sift_word_map;
    VArray texton_word_map;
    VArray rgb_features;
};

} // namespace OrvixVisionLib
