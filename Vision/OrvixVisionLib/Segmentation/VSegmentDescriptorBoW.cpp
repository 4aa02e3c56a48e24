/*
 * Describes image segments by how often each visual word occurs in them. A leaf class supplies the
 * dictionary and the way to turn an image into words; the shared class stores those words in
 * word_map and counts them. precompute must run before a mask is described, while the superpixel
 * method runs it itself. The two paths count differently: a mask uses all its pixels, a superpixel
 * map only those on the sampling grid.
 */
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorBoW.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VWordsDenseSift.h"
#include "Vision/OrvixVisionLib/Features/VWordsTexton.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentation.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// Starting word count for both kinds of dictionary; reading a configuration can change it.
constexpr int default_words = 100;

} // namespace

VSegmentDescriptorBoW::~VSegmentDescriptorBoW() = default;

// Has to be called from the leaf constructors: make_dictionary is pure virtual here, and while the
// base constructor runs the leaf's override cannot be reached yet.
void VSegmentDescriptorBoW::create_dictionary()
{
    dictionary = make_dictionary();
    descriptor_length = dictionary->inq_no_clusters();
}

VXmlNode VSegmentDescriptorBoW::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, inq_component_sub_type());
    node.add_property("grid_step_size", static_cast<int>(grid_step_size));
    node.add_child(dictionary->write_config_to_xml());
    return node;
}

VXmlNode VSegmentDescriptorBoW::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, inq_component_sub_type() + "_params");
    node.add_child(dictionary->write_params_to_xml(xml_file_name));
    return node;
}

bool VSegmentDescriptorBoW::read_config_from_xml(const VXmlNode& node)
{
    // Starts from a fresh dictionary, so anything learned or loaded earlier is dropped.
    // Configuration must therefore be read before parameters.
    create_dictionary();
    // Preset to the current step, which stays in force if the property is missing.
    int step = grid_step_size;
    if (node.inq_prop_val("grid_step_size", step))
        set_grid_step_size(step);
    const bool read = dictionary->read_config_from_xml(node.inq_first_child());
    // The configuration may carry another word count, and histograms are sized by
    // descriptor_length, so it is taken again from the dictionary.
    descriptor_length = dictionary->inq_no_clusters();
    return read;
}

bool VSegmentDescriptorBoW::read_params_from_xml(const VXmlNode& node)
{
    return dictionary->read_params_from_xml(node.inq_first_child());
}

bool VSegmentDescriptorBoW::inq_is_trained() const
{
    return dictionary->inq_is_trained();
}

bool VSegmentDescriptorBoW::learn_dictionary(std::vector<VString> files)
{
    return dictionary->learn_dictionary(std::move(files));
}

bool VSegmentDescriptorBoW::load_dictionary_from_file(std::vector<VString> files)
{
    // Guards the access to files[0] below; further names in the list are ignored.
    if (files.empty()) {
        report_diagnostic("%s::load_dictionary_from_file -- no file is named\n", inq_component_sub_type().c_str());
        return false;
    }
    return dictionary->load_dictionary_from_file(files[0]);
}

bool VSegmentDescriptorBoW::precompute(const VArray& image)
{
    set_image_size(image);
    const VArray words = words_of(image);
    // Flattened to one row so that a single pixel index addresses it. An empty result also
    // replaces the old map, so words of an earlier image are never matched with the new image
    // size. The return value is true in both cases; the descriptor methods test word_map
    // themselves.
    word_map = words.is_empty() ? VArray() : words.reshape(1, words.inq_length(), 1, 1, 1);
    return true;
}

VArray VSegmentDescriptorBoW::inq_descriptor_binary_mask(const VSegmentation& mask) const
{
    const VString name = inq_component_sub_type();
    if (word_map.is_empty()) {
        report_diagnostic("%s::inq_descriptor_binary_mask -- descriptor not initialized. Call %s::precompute(image) "
                          "first to initialize the descriptor\n",
                          name.c_str(), name.c_str());
        return VArray();
    }
    // The same index p runs over the labels and the words below, so both must hold equally many
    // elements.
    if (!is_valid_mask(mask) || mask.inq_segment_map().inq_layer_size() != word_map.inq_length()) {
        report_diagnostic("%s::inq_descriptor_binary_mask -- mask not valid\n", name.c_str());
        return VArray();
    }
    const int length = descriptor_length;
    VArray hist(length, 1);
    const int* labels = mask.inq_segment_map().inq_ptr(0);
    double total = 0.0;
    for (int p = 0; p < word_map.inq_length(); ++p)
        if (labels[p] != 0) {
            // Rounds to the nearest word and forces it into range, so each masked pixel is
            // counted. With 100 words, 99.6 rounds to 100 and is stored as word 99.
            const int w = std::clamp(static_cast<int>(std::lround(word_map(p))), 0, length - 1);
            hist(w) += 1.0;
            total += 1.0;
        }
    // Turns counts into shares: masked pixels with words 4, 4 and 7 give 2/3 at word 4 and 1/3 at
    // word 7.
    if (total > 0.0)
        hist /= total;
    return hist;
}

VArray VSegmentDescriptorBoW::inq_descriptor_superpixel_map(const VArray& image, const VSegmentation& segmentation)
{
    precompute(image);
    const VString name = inq_component_sub_type();
    if (word_map.is_empty()) {
        report_diagnostic("%s::inq_descriptor_superpixel_map -- descriptor not initialized\n", name.c_str());
        return VArray();
    }
    // The word map has the image's size; a segmentation of another size
    // would be read past it.
    const VArrayInt& map = segmentation.inq_segment_map();
    if (map.inq_no_cols() != image_width || map.inq_no_rows() != image_height) {
        report_diagnostic("%s::inq_descriptor_superpixel_map -- mask size different from the image used to "
                          "initialize the descriptor\n",
                          name.c_str());
        return VArray();
    }
    // One pass over the label map fills all columns, in place of the base class's separate mask
    // for each segment.
    VArray hist = histogram_over_BoW(segmentation, word_map, descriptor_length);
    for (int s = 0; s < hist.inq_no_cols(); ++s) {
        double sum = 0.0;
        for (int r = 0; r < hist.inq_no_rows(); ++r)
            sum += hist(r, s);
        // A small segment can fall between the grid points and have no samples. Its column then
        // stays at zero instead of being divided by zero; counts of 1 and 3 become 0.25 and 0.75.
        if (sum > 0.0)
            for (int r = 0; r < hist.inq_no_rows(); ++r)
                hist(r, s) /= sum;
    }
    return hist;
}

VSegmentDescriptorBoWSIFT::VSegmentDescriptorBoWSIFT()
{
    create_dictionary();
}

VSegmentDescriptorBoWSIFT::~VSegmentDescriptorBoWSIFT() = default;

std::shared_ptr<VWordsBase> VSegmentDescriptorBoWSIFT::make_dictionary() const
{
    return std::make_shared<VWordsDenseSift>(default_words);
}

VArray VSegmentDescriptorBoWSIFT::words_of(const VArray& image)
{
    return dictionary->feature_map(image);
}

VSegmentDescriptorBoWTexton::VSegmentDescriptorBoWTexton()
{
    create_dictionary();
}

VSegmentDescriptorBoWTexton::~VSegmentDescriptorBoWTexton() = default;

std::shared_ptr<VWordsBase> VSegmentDescriptorBoWTexton::make_dictionary() const
{
    return std::make_shared<VWordsTexton>(default_words);
}

VArray VSegmentDescriptorBoWTexton::words_of(const VArray& image)
{
    // The cast relies on make_dictionary above creating a VWordsTexton; if that type changes, this
    // line must change with it.
    return static_cast<VWordsTexton&>(*dictionary).assign_to_words(image);
}

} // namespace OrvixVisionLib
