/*
 * Packs an image's bytes into (value, count) pairs in one row, and unpacks them again. The pairs
 * do not carry the image's size, so the decoder has to be given rows and columns. It reports
 * malformed codes but still returns what it could decode.
 */
#include "Vision/OrvixVisionLib/Arrays/VRunLength.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace OrvixVisionLib {

VImage run_length_encode(const VImage& image)
{
    const int n = image.inq_no_elements();
    if (n == 0)
        return VImage();
    const unsigned char* bytes = image.inq_data_ptr();
    std::vector<unsigned char> pairs;
    unsigned char value = bytes[0];
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (bytes[i] == value) {
            // A count must fit in a byte, so the 255th equal pixel closes the pair and counting
            // restarts at 0. A run of 300 becomes counts 255 and 45.
            if (count == 254) {
                pairs.push_back(value);
                pairs.push_back(255);
                count = 0;
            } else {
                ++count;
            }
        } else {
            // The count is 0 when a full pair of 255 has just been written; skipping it keeps
            // empty pairs out of the code.
            if (count > 0) {
                pairs.push_back(value);
                pairs.push_back(static_cast<unsigned char>(count));
            }
            value = bytes[i];
            count = 1;
        }
    }
    if (count > 0) {
        pairs.push_back(value);
        pairs.push_back(static_cast<unsigned char>(count));
    }
    return VImage(pairs.data(), 1, static_cast<int>(pairs.size()), 1);
}

VImage run_length_decode(const VImage& encoded, int rows, int cols)
{
    // Dividing tests the product without overflowing, and rows > 0 guards the division.
    if (rows < 0 || cols < 0 ||
        (rows > 0 && cols > std::numeric_limits<int>::max() / rows)) {
        report_diagnostic("run_length_decode -- invalid size %d x %d\n", rows, cols);
        return VImage();
    }
    VImage out(rows, cols);
    const int size = rows * cols;
    const int n = encoded.inq_no_elements();
    const unsigned char* code = encoded.inq_data_ptr();
    unsigned char* pixels = out.inq_data_ptr();
    int position = 0;
    bool zero_counts = false;
    for (int i = 0; i + 1 < n; i += 2) {
        const unsigned char value = code[i];
        const int count = code[i + 1];
        if (count == 0) {
            zero_counts = true;
            continue;
        }
        // position never exceeds size, so the remainder cannot be negative.
        if (count > size - position) {
            report_diagnostic("run_length_decode -- the runs cover more than the %d x %d image; "
                              "the rest is cut\n",
                              rows, cols);
            if (size > position)
                std::memset(pixels + position, value, static_cast<std::size_t>(size - position));
            position = size;
            break;
        }
        std::memset(pixels + position, value, static_cast<std::size_t>(count));
        position += count;
    }
    if (zero_counts)
        report_diagnostic("run_length_decode -- runs of count 0 skipped\n");
    if (n % 2 != 0)
        report_diagnostic("run_length_decode -- a dangling last byte skipped\n");
    return out;
}

} // namespace OrvixVisionLib
