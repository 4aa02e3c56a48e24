/*
 * Exercises the matcher that looks, for each record of a first list, for a partner in a second
 * list inside a position window and accepts it by a ratio test. Each match call replaces
 * matched_points_1, matched_points_2 and match_weights, which run in parallel, so one matcher can
 * be used for several cases. Most tests use hand-made descriptors whose distance is known in
 * advance; one takes real ORB descriptors and compares the accepted pairs with OpenCV's
 * brute-force matcher. The tolerances set the window and must be in place before match is called.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VSystem.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorORB.h"
#include "Vision/OrvixVisionLib/Features/VKeypointMatcher.h"
#include "Vision/OrvixVisionLib/Features/VKeypointORB.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"

#include "KeypointTestSupport.h"
#include "ReportCapture.h"
#include "XmlTestSupport.h"

#include <opencv2/features2d.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace OrvixVisionLib;

namespace {

// A binary record at (x, y) whose 32-byte descriptor has its first `bits`
// bits set: its Hamming similarity to the all-zero descriptor is -bits.
VKeypointDescriptor binary_record(double x, double y, int bits, int bytes = 32)
{
    VImage d(bytes, 1, 1);
    // Bits are filled from the lowest bit of byte 0 upwards: bits = 11 makes byte 0 equal to 255
    // and byte 1 equal to 7. The caller must keep bits within 8 * bytes.
    for (int b = 0; b < bits; ++b)
        d.set(b / 8, 0, static_cast<unsigned char>(d.inq(b / 8, 0) | (1u << (b % 8))));
    VKeypointDescriptor r(VKeypoint(VPoint2D(x, y), 1, 7, 0, 0), d);
    // Without this flag the matcher refuses to compare byte descriptors, as the "bytes without the
    // binary flag" case below shows.
    r.is_binary = true;
    return r;
}

// A record with a column of doubles as descriptor. The binary flag is not set, so such records are
// compared by absolute differences.
VKeypointDescriptor double_record(double x, double y, std::initializer_list<double> values)
{
    VArray d(static_cast<int>(values.size()), 1);
    int i = 0;
    for (double v : values)
        d(i++) = v;
    return VKeypointDescriptor(VKeypoint(VPoint2D(x, y), 1, 7, 0, 0), d);
}

// Far enough from the queries near x = 10 to lie outside the window of a matcher whose tolerances
// were not set.
constexpr double far_away = 1000.0;

} // namespace

TEST(VKeypointMatcher, ScanAndRatioTestCases)
{
    // One query at (10, 10) with the zero descriptor; candidate k scores
    // -bits[k], or lies outside the window when bits[k] < 0.
    struct Case {
        const char* what;
        std::vector<int> bits;
        int partner; // -1: no pair
    };
    // The winner is weighed against the leader it displaced, not against the true second best. In
    // {20, 10, 11} the 10 displaces the 20, the later 11 changes nothing, and 10 against 20 is
    // clear enough. In {10, 9} the displaced leader is too close and no pair is made. In {4, 4}
    // the second record does not displace the first, so there is nothing to weigh against.
    const Case cases[] = {
        {"no candidate in the window", {-1, -1}, -1},
        {"the only in-window candidate leads alone", {-1, 5}, 1},
        {"runner-up close, but the displaced leader is far", {20, 10, 11}, 1},
        {"the leader barely beats the one it displaced", {10, 9}, -1},
        {"the first record competes like the others", {3, 10}, 0},
        {"an identical first record is accepted", {0, 4}, 0},
        {"equal best scores: the lower index", {4, 4}, 0},
        {"equal best after a weak leader", {12, 4, 4}, 1},
        {"later weaker candidates do not displace", {30, 6, 20, 25}, 1},
    };
    for (const Case& c : cases) {
        std::vector<VKeypointDescriptor> set_2;
        // An out-of-window record gets the same zero descriptor as the query, a perfect score, so
        // only its position can keep it from being chosen.
        for (int b : c.bits)
            set_2.push_back(b < 0 ? binary_record(far_away, 10, 0) : binary_record(12, 9, b));
        const std::vector<VKeypointDescriptor> set_1 = {binary_record(10, 10, 0)};
        VKeypointMatcher matcher;
        matcher.match(set_1, set_2);
        if (c.partner < 0) {
            EXPECT_EQ(matcher.matched_points_1.size(), 0) << c.what;
            EXPECT_EQ(matcher.matched_points_2.size(), 0) << c.what;
            EXPECT_TRUE(matcher.match_weights.is_empty()) << c.what;
            continue;
        }
        ASSERT_EQ(matcher.matched_points_1.size(), 1) << c.what;
        ASSERT_EQ(matcher.matched_points_2.size(), 1) << c.what;
        ASSERT_EQ(matcher.match_weights.inq_no_elements(), 1) << c.what;
        EXPECT_EQ(matcher.matched_points_1[0].x, 10);
        EXPECT_TRUE(matcher.matched_points_2[0].valid);
        EXPECT_EQ(matcher.matched_points_2[0].x, 12);
        // The weight is exp(-d / 32), the bit distance divided by the descriptor's 32 bytes. For
        // the case {-1, 5} that is exp(-5 / 32).
        const int d = c.bits[static_cast<std::size_t>(c.partner)];
        EXPECT_DOUBLE_EQ(matcher.match_weights(0), std::exp(-d / 32.0)) << c.what;
    }

    // Eight differing bits of 32 bytes weigh exp(-0.25).
    VKeypointMatcher matcher;
    matcher.match({binary_record(0, 0, 0)}, {binary_record(1, 1, 8)});
    ASSERT_EQ(matcher.match_weights.inq_no_elements(), 1);
    EXPECT_DOUBLE_EQ(matcher.match_weights(0), std::exp(-0.25));
}

TEST(VKeypointMatcher, WindowsPredictionsAndOrder)
{
    // Three queries, each with its partner 30 pixels to the right; with a
    // prediction of that shift a small window finds them.
    std::vector<VKeypointDescriptor> set_1, set_2;
    // The queries stand at x = 10, 50, 90 and their partners at 40, 80, 120. The set bits are 0,
    // 3, 6 against 1, 4, 7, so each partner differs from its query in one bit and the weight is
    // exp(-1 / 32).
    for (int i = 0; i < 3; ++i) {
        set_1.push_back(binary_record(10 + 40 * i, 50, 3 * i));
        set_2.push_back(binary_record(40 + 40 * i, 50, 3 * i + 1));
    }
    // An invalid record is still matched; its flag only travels into the result.
    set_1[1].valid = false;
    VKeypointMatcher matcher;
    matcher.set_tolerances(5, 5);
    matcher.match(set_1, set_2);
    EXPECT_EQ(matcher.matched_points_1.size(), 0) << "the partners lie outside the windows";
    EXPECT_TRUE(matcher.match_weights.is_empty());

    // The prediction moves the queries to 40, 80 and 120, exactly onto the partners, so a window
    // of 5 is enough.
    matcher.match(set_1, set_2, VTransform2DEuc(0.0, 30.0, 0.0));
    ASSERT_EQ(matcher.matched_points_1.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(matcher.matched_points_1[i].x, 10 + 40 * i);
        EXPECT_EQ(matcher.matched_points_2[i].x, 40 + 40 * i);
        EXPECT_DOUBLE_EQ(matcher.match_weights(i), std::exp(-1.0 / 32.0));
    }
    EXPECT_FALSE(matcher.matched_points_1[1].valid) << "the first point keeps its record's flag";
    EXPECT_TRUE(matcher.matched_points_2[1].valid);

    // The window is open: a candidate exactly on its edge is not scored.
    matcher.set_tolerances(30, 5);
    matcher.match({set_1[0]}, {set_2[0]});
    EXPECT_EQ(matcher.matched_points_1.size(), 0);
    matcher.set_tolerances(30.001, 5);
    matcher.match({set_1[0]}, {set_2[0]});
    EXPECT_EQ(matcher.matched_points_1.size(), 1);
}

TEST(VKeypointMatcher, EmptyListsAndDescriptorsThatCannotBeCompared)
{
    VKeypointMatcher matcher;
    // Leaves one pair in the results first, so that the empty results below show that match
    // cleared them.
    matcher.match({binary_record(0, 0, 0)}, {binary_record(1, 1, 2)});
    ASSERT_EQ(matcher.matched_points_1.size(), 1);
    matcher.match({}, {binary_record(1, 1, 2)});
    EXPECT_EQ(matcher.matched_points_1.size(), 0) << "an empty first list empties the results";
    EXPECT_EQ(matcher.matched_points_2.size(), 0);
    EXPECT_TRUE(matcher.match_weights.is_empty());
    matcher.match({binary_record(0, 0, 0)}, {});
    EXPECT_EQ(matcher.matched_points_1.size(), 0) << "an empty second list gives no pair";

    // inq_descriptor gives null for this record, the state in which there is nothing to compare.
    const VKeypointDescriptor without(VKeypoint(VPoint2D(1, 1), 1, 7, 0, 0), VArrayInt(4, 1));
    ASSERT_EQ(without.inq_descriptor(), nullptr);
    VKeypointDescriptor bytes_not_binary = binary_record(1, 1, 0);
    bytes_not_binary.is_binary = false;
    struct Case {
        const char* what;
        VKeypointDescriptor a, b;
    };
    const Case cases[] = {
        {"no descriptor on the second record", binary_record(0, 0, 0), without},
        {"no descriptor on the first record", without, binary_record(0, 0, 0)},
        {"different lengths", binary_record(0, 0, 0), binary_record(1, 1, 0, 16)},
        {"bytes without the binary flag", bytes_not_binary, bytes_not_binary},
        {"bytes against doubles", binary_record(0, 0, 0), double_record(1, 1, {0, 0, 0, 0})},
        {"doubles of different lengths", double_record(0, 0, {1, 2}), double_record(1, 1, {1, 2, 3})},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(VKeypointMatcher::inq_comparable(c.a, c.b)) << c.what;
        // Minus infinity lies below any real score, so a record that cannot be compared cannot
        // win. The match call below checks that it is not paired even when it is the only
        // candidate.
        EXPECT_EQ(VKeypointMatcher::inq_similarity(c.a, c.b), -std::numeric_limits<double>::infinity()) << c.what;
        matcher.match({c.a}, {c.b});
        EXPECT_EQ(matcher.matched_points_1.size(), 0) << c.what;
    }

    // Double descriptors compare by the sum of absolute differences.
    const VKeypointDescriptor p = double_record(0, 0, {1, 2, 3});
    const VKeypointDescriptor q = double_record(1, 1, {2, 0, 3.5});
    // The differences are 1, 2 and 0.5, and their sum 3.5 is negated so that a larger value means
    // more alike. The weight then divides by the 3 elements.
    EXPECT_DOUBLE_EQ(VKeypointMatcher::inq_similarity(p, q), -3.5);
    matcher.match({p}, {q});
    ASSERT_EQ(matcher.match_weights.inq_no_elements(), 1);
    EXPECT_DOUBLE_EQ(matcher.match_weights(0), std::exp(-3.5 / 3.0));
}

TEST(VKeypointMatcher, HammingSimilarityAgainstOpenCvNorm)
{
    std::mt19937 engine(5);
    // The distribution is over int because the standard does not define it for character types.
    std::uniform_int_distribution<int> byte(0, 255);
    // 36 is the length that is not a multiple of 8: 36 / 8 * 8 = 32, so its last four bytes must
    // not affect the result.
    for (int bytes : {8, 32, 64, 36}) {
        VImage a(bytes, 1, 1), b(bytes, 1, 1);
        for (int i = 0; i < bytes; ++i) {
            a.set(i, 0, static_cast<unsigned char>(byte(engine)));
            b.set(i, 0, static_cast<unsigned char>(byte(engine)));
        }
        VKeypointDescriptor ra(VKeypoint(), a), rb(VKeypoint(), b);
        ra.is_binary = rb.is_binary = true;
        // Only whole 64-bit words are compared.
        const int compared = bytes / 8 * 8;
        // These matrices are headers over the images' own memory, so a and b must outlive them.
        const cv::Mat ma(1, compared, CV_8U, a.inq_data_ptr());
        const cv::Mat mb(1, compared, CV_8U, b.inq_data_ptr());
        EXPECT_EQ(VKeypointMatcher::inq_hamming_similarity(ra, rb), -cv::norm(ma, mb, cv::NORM_HAMMING)) << bytes;
    }
}

TEST(VKeypointMatcher, AcceptedPartnersAreTheNearestOfABruteForceMatcher)
{
    const cv::Mat big = texture_mat(300, 300, 77, 1.5);
    // The crops overlap with an offset: a point at (x, y) in a appears at (x - 5, y + 3) in b, so
    // most of the texture is present in both.
    const VImage a = to_vimage(crop(big, 20, 20, 240, 240));
    const VImage b = to_vimage(crop(big, 25, 17, 240, 240));
    VKeypointORB detector_a, detector_b;
    VKeypointDescriptorORB orb;
    const auto da = orb.inq_descriptors(a, detector_a.detect(a), &detector_a);
    const auto db = orb.inq_descriptors(b, detector_b.detect(b), &detector_b);
    ASSERT_GT(da.size(), 200u);

    // Packs the descriptors one per row, since OpenCV's Hamming norm works on byte rows. Row i is
    // record i, which lets the matcher's indices be used on the lists.
    const auto to_mat = [](const std::vector<VKeypointDescriptor>& records) {
        cv::Mat m(static_cast<int>(records.size()), 32, CV_8U);
        for (std::size_t i = 0; i < records.size(); ++i)
            std::memcpy(m.ptr(static_cast<int>(i)), records[i].inq_descriptor()->inq_data(), 32);
        return m;
    };
    std::vector<std::vector<cv::DMatch>> nearest;
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(to_mat(da), to_mat(db), nearest, 1);

    VKeypointMatcher matcher;
    // Wider than the 240-pixel crops, so the window excludes nothing and the search covers the
    // same candidates as the brute-force one.
    matcher.set_tolerances(1000, 1000);
    matcher.match(da, db);
    ASSERT_GT(matcher.matched_points_1.size(), 50);
    // Results come in the first list's order; find each pair's records by position.
    int k = 0;
    // The accepted pairs are a subset of da in the same order, so one pass with k moving only on a
    // hit finds their records.
    for (std::size_t i = 0; i < da.size() && k < matcher.matched_points_1.size(); ++i) {
        if (da[i].x != matcher.matched_points_1[k].x || da[i].y != matcher.matched_points_1[k].y)
            continue;
        const int nearest_distance = static_cast<int>(nearest[i][0].distance);
        const double weight = matcher.match_weights(k);
        // The weight gives the accepted partner's distance back.
        EXPECT_NEAR(-32.0 * std::log(weight), nearest_distance, 1e-9) << i;
        const VKeypointDescriptor& bf_partner = db[static_cast<std::size_t>(nearest[i][0].trainIdx)];
        // Two records can tie for the smallest distance and the matchers may then name different
        // ones, so y is compared only where x already agrees.
        if (-32.0 * std::log(weight) == nearest_distance && bf_partner.x == matcher.matched_points_2[k].x)
            EXPECT_EQ(bf_partner.y, matcher.matched_points_2[k].y);
        ++k;
    }
    // A pair whose record was not found would stop k from advancing, so reaching the size proves
    // that none was skipped.
    EXPECT_EQ(k, matcher.matched_points_1.size()) << "every pair was checked";

    // One thread and eight give the same pairs.
    const int threads = inq_max_threads();
    set_num_threads(1);
    VKeypointMatcher serial;
    serial.set_tolerances(1000, 1000);
    serial.match(da, db);
    set_num_threads(8);
    VKeypointMatcher parallel;
    parallel.set_tolerances(1000, 1000);
    parallel.match(da, db);
    set_num_threads(threads);
    ASSERT_EQ(serial.matched_points_1.size(), parallel.matched_points_1.size());
    for (int i = 0; i < serial.matched_points_1.size(); ++i) {
        EXPECT_EQ(serial.matched_points_1[i].x, parallel.matched_points_1[i].x);
        EXPECT_EQ(serial.matched_points_2[i].x, parallel.matched_points_2[i].x);
        EXPECT_EQ(serial.matched_points_2[i].y, parallel.matched_points_2[i].y);
        // Exact equality: splitting the work among threads must not change even the last bit of a
        // weight.
        EXPECT_EQ(serial.match_weights(i), parallel.match_weights(i));
    }
}

TEST(VKeypointMatcher, ConfigurationAndHyperParameters)
{
    VKeypointMatcher matcher;
    matcher.set_tolerances(12.5, 300);
    const auto read = std::dynamic_pointer_cast<VKeypointMatcher>(config_round_trip(matcher));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->inq_component_name(), VString("VKeypointMatcher"));
    EXPECT_EQ(read->x_tolerance, 12.5);
    EXPECT_EQ(read->y_tolerance, 300);

    VXmlDoc doc;
    VXmlNode node(doc, "VKeypointMatcher");
    // Both values are refused with one report each, so the reader keeps 12.5 and 300 from the
    // round trip.
    node.add_property("x_tolerance", "-4");
    node.add_property("y_tolerance", "nan");
    ParsedNode parsed(node);
    ReportCapture capture;
    EXPECT_TRUE(read->read_config_from_xml(parsed.root));
    EXPECT_EQ(capture.count(), 2);
    EXPECT_EQ(read->x_tolerance, 12.5);
    EXPECT_EQ(read->y_tolerance, 300);

    ASSERT_EQ(matcher.inq_no_opt_parameters(), 2u);
    ASSERT_TRUE(matcher.prepare_opt_parameters());
    EXPECT_EQ(matcher.opt_parameters[0].inq_no_values(), 5);
    // A state selects a tolerance from the parameter's own list, and update_fom_opt_parameters
    // copies the selected values into the members: state 3 gives 200 for x and state 5 gives 400
    // for y.
    matcher.opt_parameters[0].SetState(3);
    matcher.opt_parameters[1].SetState(5);
    ASSERT_TRUE(matcher.update_fom_opt_parameters());
    EXPECT_EQ(matcher.x_tolerance, 200);
    EXPECT_EQ(matcher.y_tolerance, 400);
}
