/*
 * Holds what segment descriptors share: a default training path, checks on masks, word counting, a
 * generic way to describe all segments, and creation by name. A descriptor's precompute has to
 * come first, because the mask check compares against the image size stored by set_image_size. The
 * generic superpixel path calls precompute itself, then splits the segmentation into one mask per
 * segment and gathers the resulting columns into a matrix.
 */
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorBoW.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorColorHistogram.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorColorMULTI.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorMULTI.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorO2P.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentation.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>

namespace OrvixVisionLib {

VSegmentDescriptorBase::~VSegmentDescriptorBase() = default;

// Only picks one of two virtual hooks. Their versions here do nothing and report success, so a
// descriptor without a dictionary can be trained like the others.
bool VSegmentDescriptorBase::train(std::vector<VString> files, bool from_files)
{
    return from_files ? load_dictionary_from_file(std::move(files)) : learn_dictionary(std::move(files));
}

bool VSegmentDescriptorBase::learn_dictionary(std::vector<VString>)
{
    return true;
}

bool VSegmentDescriptorBase::load_dictionary_from_file(std::vector<VString>)
{
    return true;
}

bool VSegmentDescriptorBase::set_image_size(const VArrayBase& image)
{
    image_width = image.inq_no_cols();
    image_height = image.inq_no_rows();
    return true;
}

bool VSegmentDescriptorBase::set_grid_step_size(int step)
{
    if (step < 1) {
        report_diagnostic("VSegmentDescriptorBase::set_grid_step_size -- the step must be at least 1\n");
        return false;
    }
    grid_step_size = step;
    return true;
}

bool VSegmentDescriptorBase::is_valid_mask(const VSegmentation& mask) const
{
    // The emptiness test is needed besides the size test: before an image size is stored both
    // sizes are 0, and an empty map would match them. It also keeps inq_max from running on a map
    // without elements.
    const VArrayInt& map = mask.inq_segment_map();
    if (map.inq_no_cols() != image_width || map.inq_no_rows() != image_height || map.is_empty()) {
        report_diagnostic(
            "VSegmentDescriptorBase::is_valid_mask -- mask size different from the image used to initialize the "
            "descriptor\n");
        return false;
    }
    const int largest = map.inq_max();
    if (largest == 0) {
        report_diagnostic("VSegmentDescriptorBase::is_valid_mask -- mask is empty\n");
        return false;
    }
    if (largest != 1) {
        report_diagnostic("VSegmentDescriptorBase::is_valid_mask -- mask is not binary\n");
        return false;
    }
    return true;
}

VArray VSegmentDescriptorBase::histogram_over_BoW(const VSegmentation& segmentation, const VArray& word_map,
                                                  int no_words) const
{
    // Rows of the result are words and columns are segment labels. The label of each sampled pixel
    // is used directly as a column index, so labels must lie in 0 to segments - 1.
    const int segments = segmentation.inq_no_segments();
    VArray counts(std::max(0, no_words), segments);
    const VArrayInt& map = segmentation.inq_segment_map();
    const int rows = map.inq_no_rows();
    const int cols = map.inq_no_cols();
    // The words are read at x + image_width * y: a word map that does not
    // hold those pixels is refused rather than read past.
    if (word_map.inq_length() < rows * cols || cols != image_width) {
        report_diagnostic("VSegmentDescriptorBase::histogram_over_BoW -- word map and segmentation differ in size\n");
        return counts;
    }
    // A step of 0 would never advance the loops. The setter refuses such values, but derived
    // classes can write the field directly.
    const int g = std::max(1, grid_step_size);
    for (int y = 0; y < rows; y += g)
        for (int x = 0; x < cols; x += g) {
            // The word map is read row by row as a flat list: with image_width 5, the pixel at x =
            // 4, y = 2 is element 14.
            const double word = word_map(x + image_width * y);
            if (word < 0.0) {
                report_diagnostic("VSegmentDescriptorBase::histogram_over_BoW -- word assignment is invalid\n");
                break;
            }
            // The word is truncated, not rounded, and one at or above no_words is skipped without
            // a report, so a column can sum to less than the number of pixels sampled in its
            // segment.
            const int w = static_cast<int>(word);
            if (w >= no_words)
                continue;
            counts(w, map.inq(y, x)) += 1.0;
        }
    return counts;
}

VArray VSegmentDescriptorBase::inq_descriptor_superpixel_map(const VArray& image, const VSegmentation& segmentation)
{
    precompute(image);
    const int segments = segmentation.inq_no_segments();
    // Read after precompute, so a length that precompute sets is the one used to size the result.
    const int length = descriptor_length;
    VArray out(length, segments);
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    // Iterations share the descriptor but write only their own column i, so no lock is needed. An
    // exception must not leave an OpenMP loop body, hence the run wrapper here and the rethrow
    // once the loop has ended.
    for (int i = 0; i < segments; ++i)
        failure.run([&] {
            const VSegmentation mask = segmentation.inq_segment_mask(i);
            const VArray column = inq_descriptor_binary_mask(mask);
            // A failed mask gives an empty array, whose length does not match; its column is then
            // left as it was created and the other segments still go ahead.
            if (column.inq_length() != length)
                return;
            for (int r = 0; r < length; ++r)
                out(r, i) = column(r);
        });
    failure.rethrow_if_failed();
    return out;
}

const std::vector<VString>& VSegmentDescriptorBase::inq_valid_types()
{
    static const std::vector<VString> types = {"VSegmentDescriptorO2P",       "VSegmentDescriptorMULTI",
                                               "VSegmentDescriptorBoWSIFT",   "VSegmentDescriptorBoWTexton",
                                               "VSegmentDescriptorColorHistogram", "VSegmentDescriptorColorMULTI"};
    return types;
}

std::shared_ptr<VSegmentDescriptorBase> VSegmentDescriptorBase::new_instance(const VString& sub_type)
{
    // The name is checked first, so the last return needs no test of its own. A name added to the
    // list without a branch below would therefore create a VSegmentDescriptorColorMULTI.
    const auto& types = inq_valid_types();
    if (std::find(types.begin(), types.end(), sub_type) == types.end()) {
        report_diagnostic("VSegmentDescriptorBase:: new instance -- proposed type is not valid\n");
        return nullptr;
    }
    if (sub_type == "VSegmentDescriptorO2P")
        return std::make_shared<VSegmentDescriptorO2P>(0);
    if (sub_type == "VSegmentDescriptorMULTI")
        return std::make_shared<VSegmentDescriptorMULTI>(1);
    if (sub_type == "VSegmentDescriptorBoWTexton")
        return std::make_shared<VSegmentDescriptorBoWTexton>();
    if (sub_type == "VSegmentDescriptorBoWSIFT")
        return std::make_shared<VSegmentDescriptorBoWSIFT>();
    if (sub_type == "VSegmentDescriptorColorHistogram")
        return std::make_shared<VSegmentDescriptorColorHistogram>(1);
    return std::make_shared<VSegmentDescriptorColorMULTI>(1);
}

} // namespace OrvixVisionLib
