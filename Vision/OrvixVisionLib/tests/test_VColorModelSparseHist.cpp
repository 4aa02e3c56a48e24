// Sparse colour histograms: keys, counting, probabilities, random colours
// drawn in proportion to the counts, intersection, ranks of quantised
// colours, and the stream form against bytes laid out here (with every
// malformed stream refused and the histogram left as it was).

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Colour/VColorModelSparseHist.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"

#include <map>
#include <random>
#include <set>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Copies the written bytes out before the local buffer is destroyed. A failed write is recorded
// without stopping, and whatever the buffer holds is still returned.
std::vector<unsigned char> bytes_of(const VColorModelSparseHist& hist)
{
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    EXPECT_TRUE(hist.write(out));
    return std::vector<unsigned char>(buffer.data, buffer.data + buffer.size);
}

// Appends the most significant byte first, so 5 becomes 0, 0, 0, 5. Going through an unsigned type
// gives negative values a defined bit pattern: -1 becomes four bytes of 255.
void put_int32(std::vector<unsigned char>& bytes, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (const int shift : {24, 16, 8, 0})
        bytes.push_back(static_cast<unsigned char>(u >> shift));
}

// Passes on the result of read, so a test can check a refusal and the state of hist afterwards.
bool read_from(VColorModelSparseHist& hist, const std::vector<unsigned char>& bytes)
{
    ZByteBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    ZRMemory in(&buffer);
    return hist.read(in);
}

// n pixels of one colour appended to a colour list.
void add(std::vector<VColorRGB>& colours, const VColorRGB& c, int n)
{
    colours.insert(colours.end(), static_cast<std::size_t>(n), c);
}

} // namespace

TEST(VColorModelSparseHist, KeysAndColours)
{
    const VColorModelSparseHist hist(5);
    // A key keeps the top 5 bits of each channel, red in the lowest byte, green in the next, blue
    // in the third. 255 >> 3 and 248 >> 3 are both 31 and 7 >> 3 is 0, so these two reds share a
    // bin; blue gives 31 * 65536 = 2031616.
    EXPECT_EQ(hist.inq_key(VColorRGB(255, 0, 0)), 31);
    EXPECT_EQ(hist.inq_key(VColorRGB(248, 7, 7)), 31);
    EXPECT_EQ(hist.inq_key(VColorRGB(0, 0, 255)), 2031616);
    EXPECT_EQ(hist.inq_color(31), VColorRGB(248, 0, 0));
    EXPECT_EQ(hist.inq_color(2031616), VColorRGB(0, 0, 248));
    // The dropped low bits come back as zeros: 17 becomes 2 * 8 = 16, 130 becomes 16 * 8 = 128 and
    // 201 becomes 25 * 8 = 200.
    EXPECT_EQ(hist.inq_color(hist.inq_key(VColorRGB(17, 130, 201))), VColorRGB(16, 128, 200));
    const VColorModelSparseHist full(8);
    // With 8 bits nothing is dropped, and the key shows the channel order directly.
    EXPECT_EQ(full.inq_key(VColorRGB(1, 2, 3)), 0x030201);
}

TEST(VColorModelSparseHist, WriteScalesACopyAndReadsBack)
{
    // Largest count 300: every count is divided by 2 on the way out; a bin of
    // 1 is left out of the stream but stays in the histogram.
    VColorModelSparseHist hist(5);
    std::vector<VColorRGB> colours;
    add(colours, VColorRGB(255, 0, 0), 300);
    add(colours, VColorRGB(0, 0, 255), 7);
    add(colours, VColorRGB(0, 8, 0), 1);
    hist.add_colors(colours);
    ASSERT_EQ(hist.inq_total(), 308);
    const double p_red = hist.inq_probability(VColorRGB(255, 0, 0));
    const double p_green = hist.inq_probability(VColorRGB(0, 8, 0));
    EXPECT_DOUBLE_EQ(p_red, 300.0 / 308);

    // The stream holds the bits, the number of entries, then a four-byte key and a one-byte count
    // per entry in ascending key order. Counts are halved with integer division: 300 gives 150, 7
    // gives 3 and 1 gives 0, so the number of entries is 2, not 3.
    std::vector<unsigned char> expected;
    put_int32(expected, 5);
    put_int32(expected, 2);
    put_int32(expected, 31);
    expected.push_back(150);
    put_int32(expected, 2031616);
    expected.push_back(3);
    EXPECT_EQ(bytes_of(hist), expected);
    // Writing changes nothing: the counts and probabilities stay.
    EXPECT_DOUBLE_EQ(hist.inq_probability(VColorRGB(255, 0, 0)), p_red);
    EXPECT_DOUBLE_EQ(hist.inq_probability(VColorRGB(0, 8, 0)), p_green);
    EXPECT_EQ(hist.inq_bins().size(), 3u);
    EXPECT_EQ(bytes_of(hist), expected);

    // Starts with 3 bits so that the 5 found afterwards must come from the stream.
    VColorModelSparseHist back(3);
    ASSERT_TRUE(read_from(back, expected));
    EXPECT_EQ(back.inq_bits(), 5);
    // The total is that of the stored counts, 150 + 3, not the original 308: a scaled round trip
    // keeps proportions only roughly.
    EXPECT_EQ(back.inq_total(), 153);
    EXPECT_EQ(back.inq_bins(), (std::map<std::int32_t, std::int32_t>{{31, 150}, {2031616, 3}}));

    // Largest count 255: written as it is.
    VColorModelSparseHist small(5);
    colours.clear();
    add(colours, VColorRGB(255, 0, 0), 255);
    add(colours, VColorRGB(0, 8, 0), 1);
    small.add_colors(colours);
    std::vector<unsigned char> unscaled;
    put_int32(unscaled, 5);
    put_int32(unscaled, 2);
    put_int32(unscaled, 31);
    unscaled.push_back(255);
    // Green 8 is 1 after the shift by 3 and sits in the second byte of the key, which makes 256,
    // sorted after 31.
    put_int32(unscaled, 1 << 8);
    unscaled.push_back(1);
    EXPECT_EQ(bytes_of(small), unscaled);

    // An empty histogram writes bits and a zero count.
    std::vector<unsigned char> empty;
    put_int32(empty, 4);
    put_int32(empty, 0);
    EXPECT_EQ(bytes_of(VColorModelSparseHist(4)), empty);
}

TEST(VColorModelSparseHist, MalformedStreamsAreRefusedAndChangeNothing)
{
    // Lays out whatever it is given without checks, so n may disagree with the number of entries
    // and keys may be invalid or unsorted.
    auto stream = [](std::int32_t bits, std::int32_t n, const std::vector<std::pair<std::int32_t, int>>& entries) {
        std::vector<unsigned char> bytes;
        put_int32(bytes, bits);
        put_int32(bytes, n);
        for (const auto& [key, count] : entries) {
            put_int32(bytes, key);
            bytes.push_back(static_cast<unsigned char>(count));
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> truncated = stream(5, 1, {{31, 9}});
    // Removes the count byte of the single entry and leaves its key whole.
    truncated.pop_back();
    // Each stream breaks one rule. A channel of a key must stay below 1 << bits, so 32 is too
    // large for 5 bits and a blue of 4 for 2 bits. Keys must rise strictly, counts must not be
    // zero, and the entries announced must fit the bytes present; 0x7FFFFFFF entries of five bytes
    // each would overflow a 32-bit size.
    const Case cases[] = {
        {"bits 0", stream(0, 1, {{1, 1}})},
        {"bits 9", stream(9, 1, {{1, 1}})},
        {"bits negative", stream(-3, 0, {})},
        {"negative count", stream(5, -1, {})},
        {"count beyond the bytes", stream(5, 3, {{1, 1}, {2, 2}})},
        {"huge count", stream(5, 0x7FFFFFFF, {{1, 1}})},
        {"no count", std::vector<unsigned char>{0, 0, 0, 5}},
        {"cut entry", truncated},
        {"key beyond the bits", stream(5, 1, {{32, 1}})},
        {"key beyond the bits, blue", stream(2, 1, {{4 << 16, 1}})},
        {"negative key", stream(8, 1, {{-1, 1}})},
        {"keys out of order", stream(5, 2, {{7, 1}, {3, 1}})},
        {"repeated key", stream(5, 2, {{7, 1}, {7, 1}})},
        {"zero count", stream(5, 1, {{7, 0}})},
    };
    // Holds data and uses 6 bits, unlike the streams, so a read that changes anything before it
    // refuses would show in the bits, total or bins.
    VColorModelSparseHist hist(6);
    hist.add_colors({VColorRGB(1, 2, 3), VColorRGB(1, 2, 3), VColorRGB(200, 0, 0)});
    const auto bins = hist.inq_bins();
    for (const Case& c : cases) {
        // A fresh capture for each case lets the count below demand exactly one report per refused
        // stream.
        ReportCapture capture;
        EXPECT_FALSE(read_from(hist, c.bytes)) << c.name;
        EXPECT_EQ(capture.count(), 1) << c.name;
        EXPECT_EQ(hist.inq_bits(), 6) << c.name;
        EXPECT_EQ(hist.inq_total(), 3) << c.name;
        EXPECT_EQ(hist.inq_bins(), bins) << c.name;
    }
    // The largest valid key of the bits and an empty list are accepted.
    EXPECT_TRUE(read_from(hist, stream(2, 1, {{0x030303, 4}})));
    // Reading replaces the content: the total is 4, not 3 + 4.
    EXPECT_EQ(hist.inq_total(), 4);
    EXPECT_TRUE(read_from(hist, stream(2, 0, {})));
    EXPECT_TRUE(hist.inq_bins().empty());
}

TEST(VColorModelSparseHist, AddOperationsAndQueries)
{
    VImage image(2, 3, 3);
    const VColorRGB colours[6] = {{255, 0, 0}, {248, 7, 7}, {0, 0, 255}, {10, 10, 10}, {0, 0, 255}, {0, 0, 255}};
    for (int i = 0; i < 6; ++i)
        image.set_colour(i, colours[i]);
    // Pixel 3, the dark grey one, is masked out and the other five are counted.
    VArray mask(2, 3);
    for (int i = 0; i < 6; ++i)
        mask.inq_data_ptr()[i] = i == 3 ? 0.0 : 1.0;
    VColorModelSparseHist hist(5);
    hist.add_pixels(image, mask);
    EXPECT_EQ(hist.inq_total(), 5);
    // Pixels 0 and 1 fall into the same red bin, and pixels 2, 4 and 5 into the blue one.
    EXPECT_EQ(hist.inq_bins(), (std::map<std::int32_t, std::int32_t>{{31, 2}, {2031616, 3}}));
    // 250 >> 3 is 31, the blue bin, which holds 3 of 5 pixels. A colour without a bin has
    // probability 0, as the next line checks.
    EXPECT_DOUBLE_EQ(hist.inq_probability(VColorRGB(0, 0, 250)), 0.6);
    EXPECT_EQ(hist.inq_probability(VColorRGB(10, 10, 10)), 0.0);

    // The nearest colour: its own bin, else the closest bin (the first in key order on ties).
    EXPECT_EQ(hist.inq_nearest_color(VColorRGB(250, 1, 1)), VColorRGB(248, 0, 0));
    // No bin matches, so distances decide: 148 to the blue bin against about 267 to the red one.
    EXPECT_EQ(hist.inq_nearest_color(VColorRGB(0, 0, 100)), VColorRGB(0, 0, 248));
    // Both bins are equally far away, and red wins because its key 31 comes before 2031616.
    EXPECT_EQ(hist.inq_nearest_color(VColorRGB(124, 0, 124)), VColorRGB(248, 0, 0));
    // An empty histogram has no nearest bin and answers black.
    EXPECT_EQ(VColorModelSparseHist(5).inq_nearest_color(VColorRGB(9, 9, 9)), VColorRGB(0, 0, 0));

    VColorModelSparseHist other(5);
    other.add_colors({VColorRGB(255, 0, 0), VColorRGB(10, 10, 10), VColorRGB(10, 10, 10)});
    const VColorModelSparseHist both = hist.inq_intersection(other);
    // A shared bin keeps the smaller count, min(2, 1) = 1 for red; blue and dark grey each occur
    // in only one histogram and drop out.
    EXPECT_EQ(both.inq_bins(), (std::map<std::int32_t, std::int32_t>{{31, 1}}));
    EXPECT_EQ(both.inq_total(), 1);
    // Key 12345 has no bin and is ignored, while removing key 31 lowers the total from 5 to 3.
    const VColorModelSparseHist without = hist.inq_without({31, 12345});
    EXPECT_EQ(without.inq_bins(), (std::map<std::int32_t, std::int32_t>{{2031616, 3}}));
    EXPECT_EQ(without.inq_total(), 3);

    // A two-layer image is refused and changes nothing.
    ReportCapture capture;
    hist.add_pixels(VImage(2, 3, 2), mask);
    EXPECT_EQ(capture.last().toStdString(), "VColorModelSparseHist::requires RGB image\n");
    EXPECT_EQ(hist.inq_total(), 5);
    EXPECT_EQ(hist.inq_bins().size(), 2u);

    // Representatives: the last pixel of each colour, by decreasing count.
    VColorModelSparseHist reps(5);
    reps.add_pixels_with_representatives(image, VCircle(VPoint2D(1, 0.5), 5));
    EXPECT_EQ(reps.inq_total(), 6);
    // Blue has three pixels, the last at 5, red two, the last at 1, and grey one at 3. With only
    // three bins, the remaining places asked for are filled with -1.
    EXPECT_EQ(reps.inq_top_representative_indices(5), (std::vector<int>{5, 1, 3, -1, -1}));
    EXPECT_EQ(reps.inq_top_representative_indices(2), (std::vector<int>{5, 1}));
    // This histogram was filled without representatives, so it gives an empty list rather than one
    // padded with -1.
    EXPECT_TRUE(hist.inq_top_representative_indices(3).empty());
}

TEST(VColorModelSparseHist, RandomColoursFollowTheCounts)
{
    VColorModelSparseHist one(5);
    // At 5 bits 100 becomes 12 * 8 = 96, while 200 and 40 are multiples of 8 and stay.
    one.add_colors({VColorRGB(100, 200, 40)});
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(one.inq_random_color(), VColorRGB(96, 200, 40));
    // Drawing from an empty histogram gives black, and the list form still has the requested
    // length.
    EXPECT_EQ(VColorModelSparseHist(5).inq_random_color(), VColorRGB(0, 0, 0));
    EXPECT_EQ(VColorModelSparseHist(5).inq_random_colors(3), std::vector<VColorRGB>(3, VColorRGB(0, 0, 0)));

    // Eight bits keep reds 1, 2 and 3 in separate bins; with 5 bits all three would share key 0.
    // Counts of 1, 3 and 6 out of 10 give the shares 0.1, 0.3 and 0.6 tested below.
    VColorModelSparseHist hist(8);
    std::vector<VColorRGB> colours;
    add(colours, VColorRGB(1, 0, 0), 1);
    add(colours, VColorRGB(2, 0, 0), 3);
    add(colours, VColorRGB(3, 0, 0), 6);
    hist.add_colors(colours);
    set_random_seed(67);
    const int n = 20000;
    std::map<int, int> single, many;
    for (int i = 0; i < n; ++i)
        ++single[hist.inq_random_color().inq_red()];
    for (const VColorRGB& c : hist.inq_random_colors(n))
        ++many[c.inq_red()];
    // One colour per column, with red in row 0.
    const VArray array = hist.inq_random_color_array(n);
    ASSERT_EQ(array.inq_no_rows(), 3);
    ASSERT_EQ(array.inq_no_cols(), n);
    std::map<int, int> from_array;
    for (int j = 0; j < n; ++j)
        ++from_array[static_cast<int>(array.inq(0, j))];
    // The three ways of drawing must give the same shares. The widest spread of a share over 20000
    // independent draws is about 0.0035, so 0.015 leaves more than four times that, and the size
    // check rules out colours that were never added.
    for (const auto* counts : {&single, &many, &from_array}) {
        EXPECT_EQ(counts->size(), 3u);
        EXPECT_NEAR(counts->at(1) / double(n), 0.1, 0.015);
        EXPECT_NEAR(counts->at(2) / double(n), 0.3, 0.015);
        EXPECT_NEAR(counts->at(3) / double(n), 0.6, 0.015);
    }
    // The list comes shuffled, not in key order.
    const std::vector<VColorRGB> drawn = hist.inq_random_colors(50);
    // Fifty draws grouped by key would be sorted by red, so an unsorted list shows the shuffling.
    EXPECT_FALSE(std::is_sorted(drawn.begin(), drawn.end(),
                                [](const VColorRGB& a, const VColorRGB& b) { return a.inq_red() < b.inq_red(); }));
}

TEST(VColorModelSparseHist, QuantisedRanksMatchSortedKeys)
{
    std::mt19937 generator(11);
    std::uniform_int_distribution<int> byte(0, 255);
    VImage image(9, 13, 3);
    for (int i = 0; i < image.inq_no_elements(); ++i)
        image.set(i, static_cast<unsigned char>(byte(generator)));
    for (const int bits : {1, 3, 5, 8}) {
        const int s = 8 - bits;
        // A set keeps the distinct keys in ascending order, so the position of a key in it is the
        // rank expected of quantise_image.
        std::set<int> keys;
        std::vector<int> pixel_keys;
        for (int i = 0; i < 9 * 13; ++i) {
            // Builds the key independently of inq_key in the same layout, with red lowest and blue
            // highest. At 1 bit the shift is 7 and only 8 different keys exist, so many pixels
            // share a rank.
            const int key = ((image.inq_blue(i) >> s) << 16) | ((image.inq_green(i) >> s) << 8) | (image.inq_red(i) >> s);
            keys.insert(key);
            pixel_keys.push_back(key);
        }
        // -1 can never be a number of keys, so a count that was not written would fail the check.
        int count = -1;
        const VArrayInt ranks = VColorModelSparseHist::quantise_image(image, bits, &count);
        EXPECT_EQ(count, static_cast<int>(keys.size())) << bits;
        ASSERT_EQ(ranks.inq_no_rows(), 9);
        ASSERT_EQ(ranks.inq_no_cols(), 13);
        // Pixel i lies at row i / 13, column i % 13. Ranks start at 0 for the smallest key and
        // have no gaps, so the largest is count - 1.
        for (int i = 0; i < 9 * 13; ++i)
            EXPECT_EQ(ranks.inq(i / 13, i % 13), std::distance(keys.begin(), keys.find(pixel_keys[static_cast<std::size_t>(i)])))
                << bits << " pixel " << i;
    }
}
