/*
 * Describes a segment by stacking up to four blocks: histograms of SIFT words and of texton words,
 * mean colour, and position. precompute lets the dictionaries assign a word to the pixels and
 * keeps the maps, which the descriptor methods then count per segment and pass through word_block.
 * The binary mask method needs an earlier precompute, while the superpixel method runs it itself.
 * Dictionaries must exist and be learned or loaded before that; create_dictionaries supplies the
 * objects for the enabled flags. Both descriptor methods must write the blocks in the same order,
 * with lengths that add up to descriptor_length.
 */
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorMULTI.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VWordsDenseSift.h"
#include "Vision/OrvixVisionLib/Features/VWordsTexton.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Learning/VOptParam.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentation.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// Word count given to a newly created dictionary of either kind.
constexpr int default_words = 100;

// Flattens a word map so that a pixel is found by a single index. An empty map stays empty, which
// is how the descriptor methods notice that no words were assigned.
VArray as_row(const VArray& map)
{
    return map.is_empty() ? VArray() : map.reshape(1, map.inq_length(), 1, 1, 1);
}

// Appends rows of `block` (one column per segment) to out from row `row`.
void put_rows(VArray& out, int& row, const VArray& block)
{
    // row is the caller's cursor and ends behind the last row written. out must have at least as
    // many columns as block.
    for (int r = 0; r < block.inq_no_rows(); ++r, ++row)
        for (int s = 0; s < block.inq_no_cols(); ++s)
            out(row, s) = block(r, s);
}

} // namespace

VSegmentDescriptorMULTI::VSegmentDescriptorMULTI(int preset)
{
    set_preset(preset);
}

VSegmentDescriptorMULTI::~VSegmentDescriptorMULTI() = default;

void VSegmentDescriptorMULTI::set_preset(int preset)
{
    static const bool table[4][4] = {
        // use_sift, use_texton, use_location, use_RGB
        {true, false, false, true},
        {true, true, true, true},
        {false, true, true, true},
        {false, true, false, false},
    };
    // With 100 words per dictionary, presets 0 to 3 give lengths of 103, 205, 105 and 100.
    if (preset >= 0 && preset <= 3) {
        use_sift = table[preset][0];
        use_texton = table[preset][1];
        use_location = table[preset][2];
        use_RGB = table[preset][3];
        power_normalization_coefficient = 0.5;
    }
    grid_step_size = 1;
    create_dictionaries();
}

void VSegmentDescriptorMULTI::create_dictionaries()
{
    // Creates a dictionary only where none exists, so calling this again does not discard learned
    // words. Switching a flag off keeps its dictionary as well, ready for when the flag returns.
    if (use_sift && !sift_dictionary)
        sift_dictionary = std::make_shared<VWordsDenseSift>(default_words);
    if (use_texton && !texton_dictionary)
        texton_dictionary = std::make_shared<VWordsTexton>(default_words);
    update_descriptor_length();
}

int VSegmentDescriptorMULTI::update_descriptor_length()
{
    // A word block counts only if its flag is set and its dictionary exists. The word counts are
    // read from the dictionaries, so the length has to be computed after they are created or
    // configured.
    descriptor_length = (use_sift && sift_dictionary ? sift_dictionary->inq_no_clusters() : 0) +
                        (use_texton && texton_dictionary ? texton_dictionary->inq_no_clusters() : 0) +
                        (use_RGB ? 3 : 0) + (use_location ? 2 : 0);
    return descriptor_length;
}

bool VSegmentDescriptorMULTI::init_opt_parameters()
{
    // Entry 0 belongs to the coefficient, and update_fom_opt_parameters reads it back from there.
    // Declaring must therefore come first; existing entries are kept and the first one is set
    // again.
    if (opt_parameters.empty())
        opt_parameters.resize(1);
    opt_parameters[0].SetPossibleValues("power_normalization_coefficient",
                                        VArray(std::vector<double>{0.5, 0.75, 1.0}));
    return true;
}

bool VSegmentDescriptorMULTI::update_fom_opt_parameters()
{
    if (opt_parameters.empty()) {
        report_diagnostic("VSegmentDescriptorMULTI::update_fom_opt_parameters -- the parameters are not declared\n");
        return false;
    }
    opt_parameters[0].GetValue(power_normalization_coefficient);
    return true;
}

VXmlNode VSegmentDescriptorMULTI::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VSegmentDescriptorMULTI");
    node.add_property("use_sift", use_sift);
    node.add_property("use_texton", use_texton);
    node.add_property("use_location", use_location);
    node.add_property("use_RGB", use_RGB);
    node.add_property("grid_step_size", static_cast<int>(grid_step_size));
    node.add_property("power_normalization_coefficient", power_normalization_coefficient);
    // SIFT goes before texton because read_config_from_xml looks for the children in this order.
    if (use_sift && sift_dictionary)
        node.add_child(sift_dictionary->write_config_to_xml());
    if (use_texton && texton_dictionary)
        node.add_child(texton_dictionary->write_config_to_xml());
    return node;
}

VXmlNode VSegmentDescriptorMULTI::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VSegmentDescriptorMULTI_params");
    // The children are later told apart by position alone, so SIFT must stay first.
    if (use_sift && sift_dictionary)
        node.add_child(sift_dictionary->write_params_to_xml(xml_file_name));
    if (use_texton && texton_dictionary)
        node.add_child(texton_dictionary->write_params_to_xml(xml_file_name));
    return node;
}

bool VSegmentDescriptorMULTI::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("use_sift", use_sift);
    node.inq_prop_val("use_texton", use_texton);
    node.inq_prop_val("use_location", use_location);
    node.inq_prop_val("use_RGB", use_RGB);
    // Read into a local copy so that the value reaches grid_step_size through its setter, and just
    // when the property is present.
    int step = grid_step_size;
    if (node.inq_prop_val("grid_step_size", step))
        set_grid_step_size(step);
    double coefficient = power_normalization_coefficient;
    if (node.inq_prop_val("power_normalization_coefficient", coefficient)) {
        // Zero is excluded because a power of 0 would turn all non-zero shares into the same
        // value. NaN fails the comparison too and is reported.
        if (coefficient > 0.0 && coefficient <= 1.0)
            power_normalization_coefficient = coefficient;
        else
            report_diagnostic("VSegmentDescriptorMULTI::read_config_from_xml -- power_normalization_coefficient "
                              "outside (0, 1], keeping %g\n",
                              power_normalization_coefficient);
    }
    // The flags have just been read, so a newly enabled block may still lack its dictionary, which
    // the code below dereferences.
    create_dictionaries();
    bool ok = true;
    VXmlNode current = node.inq_first_child();
    // A SIFT node is stepped over even when use_sift is off, so that the texton node behind it is
    // still found. A missing node is no error, and the dictionary then keeps its settings.
    if (!current.is_null() && current.inq_name() == "VWordsDenseSift_config") {
        if (use_sift)
            ok = sift_dictionary->read_config_from_xml(current);
        current = current.inq_next_sibling();
    }
    if (ok && use_texton && !current.is_null() && current.inq_name() == "VWordsTexton_config")
        ok = texton_dictionary->read_config_from_xml(current);
    // Computed a second time because the child nodes may have changed the word counts since
    // create_dictionaries.
    update_descriptor_length();
    return ok;
}

bool VSegmentDescriptorMULTI::read_params_from_xml(const VXmlNode& node)
{
    bool ok = true;
    // Node names are not checked here: the first child goes to SIFT if that is enabled, and the
    // next to texton. The flags must therefore equal those in force at writing, so the
    // configuration has to be read first.
    VXmlNode current = node.inq_first_child();
    if (use_sift) {
        ok = sift_dictionary->read_params_from_xml(current);
        current = current.inq_next_sibling();
    }
    if (ok && use_texton)
        ok = texton_dictionary->read_params_from_xml(current);
    return ok;
}

bool VSegmentDescriptorMULTI::inq_is_trained() const
{
    // Starts at true, so a descriptor of colour and position alone counts as trained. A disabled
    // dictionary is not asked.
    bool trained = true;
    if (use_sift)
        trained = trained && sift_dictionary && sift_dictionary->inq_is_trained();
    if (use_texton)
        trained = trained && texton_dictionary && texton_dictionary->inq_is_trained();
    return trained;
}

bool VSegmentDescriptorMULTI::learn_dictionary(std::vector<VString> files)
{
    bool ok = true;
    // Both dictionaries learn from the same files, and a failure of the first skips the second.
    if (use_sift)
        ok = sift_dictionary->learn_dictionary(files);
    if (ok && use_texton)
        ok = texton_dictionary->learn_dictionary(files);
    return ok;
}

bool VSegmentDescriptorMULTI::load_dictionary_from_file(std::vector<VString> files)
{
    bool ok = true;
    if (use_sift) {
        if (files.empty()) {
            report_diagnostic("VSegmentDescriptorMULTI::load_dictionary_from_file -- no file for the SIFT words\n");
            return false;
        }
        ok = sift_dictionary->load_dictionary_from_file(files[0]);
    }
    if (ok && use_texton) {
        // The texton file is taken from index 1 even when SIFT is off. With preset 3 the list
        // still needs two entries, of which the first is ignored.
        if (files.size() < 2) {
            report_diagnostic("VSegmentDescriptorMULTI::load_dictionary_from_file -- no file for the texton words\n");
            return false;
        }
        ok = texton_dictionary->load_dictionary_from_file(files[1]);
    }
    return ok;
}

bool VSegmentDescriptorMULTI::precompute(const VArray& image)
{
    set_image_size(image);
    // Maps of disabled blocks are left as they were. The method returns true in any case, and a
    // failed word assignment shows up as an empty map, which the descriptor methods test.
    if (use_sift)
        sift_word_map = as_row(sift_dictionary->feature_map(image));
    if (use_texton)
        texton_word_map = as_row(texton_dictionary->assign_to_words(image));
    if (use_RGB) {
        const int n = image.inq_no_rows() * image.inq_no_cols();
        // Layer l becomes row l with one column per pixel, the form in which the binary mask
        // method averages it.
        rgb_features = image.reshape(image.inq_no_layers(), n, 1, 1, 1);
    }
    return true;
}

VArray VSegmentDescriptorMULTI::word_block(const VArray& counts) const
{
    const double sum = counts.inq_sum();
    // Without counted words there is nothing to scale, and the counts go back unchanged instead of
    // being divided by zero.
    if (!(sum > 0.0))
        return counts;
    // A coefficient below 1 lifts rare words against frequent ones. Counts 1 and 9 with 0.5 become
    // shares 0.1 and 0.9, then about 0.316 and 0.949, and after the second normalisation 0.25 and
    // 0.75.
    const VArray powered = (counts / sum).inq_power_normalization_pointwise(power_normalization_coefficient);
    if (powered.is_empty())
        return VArray();
    const double again = powered.inq_sum();
    return again > 0.0 ? powered / again : powered;
}

VArray VSegmentDescriptorMULTI::inq_descriptor_binary_mask(const VSegmentation& mask) const
{
    if ((use_sift && sift_word_map.is_empty()) || (use_texton && texton_word_map.is_empty())) {
        report_diagnostic("VSegmentDescriptorMULTI::inq_descriptor_binary_mask -- descriptor not initialized. Call "
                          "VSegmentDescriptorMULTI::precompute(image) first to initialize the descriptor\n");
        return VArray();
    }
    // The enabled maps must hold exactly one entry per image pixel, since the pixel indices
    // collected below address all of them without further checks.
    const int n = image_width * image_height;
    if (!is_valid_mask(mask) || (use_sift && sift_word_map.inq_length() != n) ||
        (use_texton && texton_word_map.inq_length() != n) || (use_RGB && rgb_features.inq_no_cols() != n)) {
        report_diagnostic("VSegmentDescriptorMULTI::inq_descriptor_binary_mask -- mask not valid\n");
        return VArray();
    }
    // A step below 1 would keep the loops from advancing. With step 2, an image 5 wide and 3 high
    // is sampled at x = 0, 2, 4 and y = 0, 2, and the last of these points has index 4 + 5 * 2 =
    // 14.
    const int g = std::max(1, static_cast<int>(grid_step_size));
    std::vector<int> sampled;
    for (int y = 0; y < image_height; y += g)
        for (int x = 0; x < image_width; x += g)
            if (mask.inq_segment_map().inq(y, x) == 1)
                sampled.push_back(x + image_width * y);
    VArray out(descriptor_length, 1);
    int row = 0;
    auto words = [&](const VArray& word_map, int no_words) {
        // Words are stored as floating point numbers, hence the rounding. The clamp moves an
        // out-of-range word to the first or last row, so the count stays inside the array.
        VArray counts(no_words, 1);
        for (int p : sampled)
            counts(std::clamp(static_cast<int>(std::lround(word_map(p))), 0, no_words - 1)) += 1.0;
        const VArray block = word_block(counts);
        for (int r = 0; r < block.inq_length(); ++r)
            out(row + r) = block(r);
        // Advances by the full word count even if word_block returned an empty array, so that the
        // following blocks keep their rows.
        row += no_words;
    };
    if (use_sift)
        words(sift_word_map, sift_dictionary->inq_no_clusters());
    if (use_texton)
        words(texton_word_map, texton_dictionary->inq_no_clusters());
    if (use_RGB) {
        // Averages over the sampled pixels, so 51 and 153 give 102 / 255 = 0.4. A thin segment can
        // fall between the grid points; its colour is then set to 0 to avoid dividing by zero.
        for (int l = 0; l < 3 && l < rgb_features.inq_no_rows(); ++l) {
            double sum = 0.0;
            for (int p : sampled)
                sum += rgb_features(l, p);
            out(row + l) = sampled.empty() ? 0.0 : sum / sampled.size() / 255.0;
        }
        row += 3;
    }
    // Position uses the bounding box of the full mask, not the sampled pixels, so it is available
    // even when no grid point hits the segment.
    if (use_location) {
        const VPoint2D centre = mask.inq_bounding_rect(1).centre;
        out(row) = centre.x / image_width;
        out(row + 1) = centre.y / image_height;
    }
    return out;
}

VArray VSegmentDescriptorMULTI::inq_descriptor_superpixel_map(const VArray& image, const VSegmentation& segmentation)
{
    // Runs first because it sets the image size that the segmentation is compared with, and fills
    // the word maps tested after that.
    precompute(image);
    const VArrayInt& map = segmentation.inq_segment_map();
    if (map.inq_no_cols() != image_width || map.inq_no_rows() != image_height) {
        report_diagnostic("VSegmentDescriptorMULTI::inq_descriptor_superpixel_map -- mask size different from the "
                          "image used to initialize the descriptor\n");
        return VArray();
    }
    if ((use_sift && sift_word_map.is_empty()) || (use_texton && texton_word_map.is_empty())) {
        report_diagnostic("VSegmentDescriptorMULTI::inq_descriptor_superpixel_map -- descriptor not initialized\n");
        return VArray();
    }
    const int segments = segmentation.inq_no_segments();
    VArray out(descriptor_length, segments);
    int row = 0;
    auto words = [&](const VArray& word_map, int no_words) {
        VArray counts = histogram_over_BoW(segmentation, word_map, no_words);
        // Normalised column by column, so that the number of pixels in one segment does not affect
        // the histogram of another.
        for (int s = 0; s < segments; ++s) {
            const VArray block = word_block(counts.inq_cols(s, s));
            for (int r = 0; r < block.inq_length(); ++r)
                out(row + r, s) = block(r);
        }
        row += no_words;
    };
    if (use_sift)
        words(sift_word_map, sift_dictionary->inq_no_clusters());
    if (use_texton)
        words(texton_word_map, texton_dictionary->inq_no_clusters());
    // Taken from the image itself rather than rgb_features. put_rows moves the cursor on, so the
    // position lands directly behind the colour.
    if (use_RGB)
        put_rows(out, row, segmentation.inq_mean_color(image) / 255.0);
    if (use_location) {
        VArray centres = segmentation.inq_segment_centres();
        // Row 0 holds x and row 1 holds y, so they are divided by width and height respectively.
        for (int s = 0; s < segments; ++s) {
            centres(0, s) /= image_width;
            centres(1, s) /= image_height;
        }
        put_rows(out, row, centres);
    }
    return out;
}

} // namespace OrvixVisionLib
