// Run-length byte coding: the listed examples, round trips of random masks
// and images against runs counted here, and checked decoding of malformed
// codes (runs past the image cut, short codes padded with zeros).

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Arrays/VRunLength.h"

#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// An empty vector gives an image of 0 columns, which the empty code case relies on.
VImage row_of(const std::vector<unsigned char>& bytes)
{
    return VImage(bytes.data(), 1, static_cast<int>(bytes.size()), 1);
}

// Returns the content without the shape, so tests that care about rows and columns check them
// separately.
std::vector<unsigned char> bytes_of(const VImage& image)
{
    return std::vector<unsigned char>(image.inq_data_ptr(), image.inq_data_ptr() + image.inq_no_elements());
}

std::vector<unsigned char> repeat(unsigned char v, int n)
{
    return std::vector<unsigned char>(static_cast<std::size_t>(n), v);
}

// Runs counted directly: each maximal run split into pieces of 255.
std::vector<unsigned char> reference_code(const std::vector<unsigned char>& bytes)
{
    // The code is a list of pairs, the value first and then its count.
    std::vector<unsigned char> code;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t j = i;
        while (j < bytes.size() && bytes[j] == bytes[i])
            ++j;
        std::size_t run = j - i;
        while (run > 0) {
            // A count has to fit in one byte, so 300 equal bytes become 255 and 45. A run of
            // exactly 510 gives two full pieces and no trailing count of 0.
            const std::size_t piece = run > 255 ? 255 : run;
            code.push_back(bytes[i]);
            code.push_back(static_cast<unsigned char>(piece));
            run -= piece;
        }
        // j already stands on the first byte that differs, so no byte is visited by two runs.
        i = j;
    }
    return code;
}

} // namespace

TEST(RunLength, ListedExamples)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::vector<unsigned char> code;
    };
    // A run of exactly 255 followed by another value checks that no empty piece is written between
    // them.
    std::vector<unsigned char> then_nine = repeat(7, 255);
    then_nine.push_back(9);
    std::vector<unsigned char> runs_510 = repeat(3, 510);
    const Case cases[] = {
        {"300 sevens", repeat(7, 300), {7, 255, 7, 45}},
        {"255 sevens and a nine", then_nine, {7, 255, 9, 1}},
        {"510 threes", runs_510, {3, 255, 3, 255}},
        {"1, 1, 2", {1, 1, 2}, {1, 2, 2, 1}},
        {"one byte", {0}, {0, 1}},
        {"alternating", {5, 6, 5}, {5, 1, 6, 1, 5, 1}},
    };
    for (const Case& c : cases) {
        const VImage code = run_length_encode(row_of(c.bytes));
        EXPECT_EQ(code.inq_no_rows(), 1) << c.name;
        EXPECT_EQ(code.inq_no_layers(), 1) << c.name;
        EXPECT_EQ(bytes_of(code), c.code) << c.name;
        // The code does not hold the image size, so the caller has to pass it to the decoder.
        EXPECT_EQ(bytes_of(run_length_decode(code, 1, static_cast<int>(c.bytes.size()))), c.bytes) << c.name;
    }
    // The same four code bytes also fill a column, since the shape comes from the arguments alone.
    const VImage back = run_length_decode(row_of({1, 2, 2, 1}), 3, 1);
    EXPECT_EQ(back.inq_no_rows(), 3);
    EXPECT_EQ(back.inq_no_cols(), 1);
    EXPECT_EQ(bytes_of(back), (std::vector<unsigned char>{1, 1, 2}));
    EXPECT_EQ(run_length_encode(VImage()).inq_no_elements(), 0);
}

TEST(RunLength, RandomRoundTrips)
{
    std::mt19937 generator(1501);
    for (int trial = 0; trial < 40; ++trial) {
        std::uniform_int_distribution<int> size(1, 90);
        const int rows = size(generator), cols = size(generator);
        // Masks of long runs (as skin maps are) and noise images.
        std::vector<unsigned char> bytes(static_cast<std::size_t>(rows * cols));
        std::uniform_int_distribution<int> byte(0, 255);
        // The mean of this distribution is (1 - p) / p: about 499 for 0.002, so many runs need
        // more than one piece, and 1 for 0.5, which gives noise.
        std::geometric_distribution<int> run(trial % 2 == 0 ? 0.002 : 0.5);
        std::size_t i = 0;
        while (i < bytes.size()) {
            // Every fourth trial is a mask of 0 and 255 only. Those trials are also even, so the
            // masks get the long runs.
            const unsigned char v = trial % 4 == 0 ? static_cast<unsigned char>(byte(generator) % 2 * 255)
                                                   : static_cast<unsigned char>(byte(generator));
            // The distribution can return 0, and the added 1 makes each pass write at least one
            // byte, so the outer loop ends. The second condition cuts the last run at the image
            // end.
            for (int n = run(generator) + 1; n > 0 && i < bytes.size(); --n)
                bytes[i++] = v;
        }
        const VImage image(bytes.data(), rows, cols, 1);
        const VImage code = run_length_encode(image);
        // Two draws in a row may pick the same value and merge; the reference counts runs from the
        // finished bytes, so this does not matter.
        EXPECT_EQ(bytes_of(code), reference_code(bytes)) << trial;
        const VImage back = run_length_decode(code, rows, cols);
        EXPECT_EQ(back, image) << trial;
    }
}

TEST(RunLength, MalformedCodesAreCheckedWhileDecoding)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> code;
        int rows, cols;
        std::vector<unsigned char> out;
        // How many reports the decoder makes in total, not per faulty pair.
        int reports;
    };
    // In the first case six bytes take three fours and three of the nine fives, and the pair for 6
    // finds no room, all under a single report. A code that is merely short is filled with zeros
    // silently, while a value without its count is dropped and reported.
    const Case cases[] = {
        {"runs past the end are cut", {4, 3, 5, 9, 6, 2}, 2, 3, {4, 4, 4, 5, 5, 5}, 1},
        {"exactly full", {4, 3, 5, 3}, 2, 3, {4, 4, 4, 5, 5, 5}, 0},
        {"short code leaves zeros", {4, 2}, 2, 2, {4, 4, 0, 0}, 0},
        {"empty code", {}, 1, 3, {0, 0, 0}, 0},
        {"dangling byte", {4, 2, 9}, 1, 3, {4, 4, 0}, 1},
        {"count 0 skipped", {4, 0, 5, 1}, 1, 2, {5, 0}, 1},
        {"no room at all", {4, 2}, 0, 0, {}, 1},
    };
    for (const Case& c : cases) {
        // A new capture per case, so reports from one code do not count for the next.
        ReportCapture capture;
        const VImage out = run_length_decode(row_of(c.code), c.rows, c.cols);
        EXPECT_EQ(out.inq_no_rows(), c.rows) << c.name;
        EXPECT_EQ(out.inq_no_cols(), c.cols) << c.name;
        EXPECT_EQ(bytes_of(out), c.out) << c.name;
        EXPECT_EQ(capture.count(), c.reports) << c.name;
    }
    ReportCapture capture;
    // A negative size gives an empty image and not an exception.
    EXPECT_EQ(run_length_decode(row_of({1, 1}), -1, 4).inq_no_elements(), 0);
    // 2^20 by 2^20 is 2^40 elements, more than a 32-bit int can count, so the product must not be
    // formed in int.
    EXPECT_EQ(run_length_decode(row_of({1, 1}), 1 << 20, 1 << 20).inq_no_elements(), 0);
    EXPECT_EQ(capture.count(), 2);
}
