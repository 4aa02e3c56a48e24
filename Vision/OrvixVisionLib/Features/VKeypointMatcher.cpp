/*
 * Pairs the records of two descriptor lists by position and descriptor likeness. match first
 * flattens both lists into small entries, then predicts where each record of the first list should
 * lie and scans the whole second list for the best scoring entry inside the tolerance window.
 * Accepted pairs are written at the record's own index and marked in a mask, which finally
 * squeezes the points and weights down to the accepted rows. The static similarity functions apply
 * the same scoring to two single records.
 */
#include "Vision/OrvixVisionLib/Features/VKeypointMatcher.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Learning/VConfigReading.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace OrvixVisionLib {

namespace {

constexpr const char* reader = "VKeypointMatcher::read_config_from_xml";
// Only a starting value: the first scored candidate takes the lead through the leader < 0 test,
// however low its score is.
constexpr double no_score = -1e20;

// A record's position and descriptor as the matching loop reads them.
struct Entry {
    double x = 0.0;
    double y = 0.0;
    const void* data = nullptr;
    int elements = 0;
    // The descriptor's element type ('c' or 'd'), 0 without one; binary
    // records compare bytes, the others doubles.
    char type = 0;
    bool binary = false;
};

// The entries borrow the descriptor memory, so the records must stay alive and unchanged while the
// entries are in use. A record without a descriptor keeps null data and is later turned down by
// comparable.
std::vector<Entry> entries(const std::vector<VKeypointDescriptor>& records)
{
    std::vector<Entry> result(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const VKeypointDescriptor& r = records[i];
        Entry& e = result[i];
        e.x = r.x;
        e.y = r.y;
        e.binary = r.is_binary;
        if (const VArrayBase* d = r.inq_descriptor()) {
            e.data = d->inq_data();
            e.elements = d->inq_no_elements();
            e.type = d->inq_type();
        }
    }
    return result;
}

// The rule of VKeypointMatcher::inq_comparable on looked-up records.
bool comparable(const Entry& a, const Entry& b)
{
    // The first record's flag picks the element type that both descriptors must have. This test
    // and inq_comparable must be changed together, or match and inq_similarity will disagree.
    const char kind = a.binary ? 'c' : 'd';
    return a.data != nullptr && b.data != nullptr && a.elements == b.elements && a.type == kind && b.type == kind;
}

// The differing bits of the whole 64-bit words, read by memcpy (descriptor
// bytes need not be aligned).
template <class Count>
int differing_bits(const unsigned char* pa, const unsigned char* pb, int words, Count count)
{
    int bits = 0;
    for (int w = 0; w < words; ++w) {
        std::uint64_t wa = 0;
        std::uint64_t wb = 0;
        std::memcpy(&wa, pa + 8 * w, 8);
        std::memcpy(&wb, pb + 8 * w, 8);
        bits += count(wa ^ wb);
    }
    return bits;
}

int differing_bits_portable(const unsigned char* pa, const unsigned char* pb, int words)
{
    return differing_bits(pa, pb, words, [](std::uint64_t v) { return __builtin_popcountll(v); });
}

// The same with the processor's population-count instruction, which the
// portable build may not assume.
__attribute__((target("popcnt"))) int differing_bits_popcnt(const unsigned char* pa, const unsigned char* pb,
                                                             int words)
{
    // The lambda is a function of its own and does not take over the target of the enclosing one,
    // so it needs the attribute too.
    return differing_bits(pa, pb, words, [](std::uint64_t v) __attribute__((target("popcnt"))) {
        return __builtin_popcountll(v);
    });
}

// Asked once at start-up, so that hamming only tests a flag and the popcnt version never runs on a
// processor without the instruction.
const bool has_popcnt = __builtin_cpu_supports("popcnt");

// Minus the differing bits of the whole 64-bit words.
double hamming(const void* a, const void* b, int bytes)
{
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    // The byte count is turned into whole words: 32 bytes give 4 words, while 20 bytes give 2 and
    // leave the last 4 bytes out.
    const int bits = has_popcnt ? differing_bits_popcnt(pa, pb, bytes / 8) : differing_bits_portable(pa, pb, bytes / 8);
    return -static_cast<double>(bits);
}

// Minus the sum of absolute differences.
double l1(const void* a, const void* b, int n)
{
    const auto* pa = static_cast<const double*>(a);
    const auto* pb = static_cast<const double*>(b);
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += std::fabs(pa[k] - pb[k]);
    return -sum;
}

// Call it only after comparable has accepted the pair: the length is taken from a alone, and the
// data pointers are read without a check.
double similarity(const Entry& a, const Entry& b)
{
    return a.binary ? hamming(a.data, b.data, a.elements) : l1(a.data, b.data, a.elements);
}

} // namespace

VKeypointMatcher::VKeypointMatcher() = default;

VKeypointMatcher::~VKeypointMatcher() = default;

bool VKeypointMatcher::init_opt_parameters()
{
    if (opt_parameters.size() < 2)
        opt_parameters.resize(2);
    const double tolerances[] = {50, 100, 200, 300, 400};
    opt_parameters[0].SetPossibleValues("x_tolerance", VArray(tolerances, 5));
    opt_parameters[1].SetPossibleValues("y_tolerance", VArray(tolerances, 5));
    return true;
}

bool VKeypointMatcher::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 2) {
        report_diagnostic("VKeypointMatcher::update_fom_opt_parameters -- the parameters are not declared\n");
        return false;
    }
    opt_parameters[0].GetValue(x_tolerance);
    opt_parameters[1].GetValue(y_tolerance);
    return true;
}

VXmlNode VKeypointMatcher::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VKeypointMatcher");
    node.add_property("x_tolerance", x_tolerance);
    node.add_property("y_tolerance", y_tolerance);
    return node;
}

bool VKeypointMatcher::read_config_from_xml(const VXmlNode& node)
{
    // Zero is accepted, but the window test in match is strict, so a tolerance of zero lets no
    // candidate through.
    read_config_value(node, reader, "x_tolerance", x_tolerance, 0.0, 1e12);
    read_config_value(node, reader, "y_tolerance", y_tolerance, 0.0, 1e12);
    return true;
}

void VKeypointMatcher::set_tolerances(double x, double y)
{
    x_tolerance = x;
    y_tolerance = y;
}

bool VKeypointMatcher::inq_comparable(const VKeypointDescriptor& a, const VKeypointDescriptor& b)
{
    const VArrayBase* da = a.inq_descriptor();
    const VArrayBase* db = b.inq_descriptor();
    if (da == nullptr || db == nullptr || da->inq_no_elements() != db->inq_no_elements())
        return false;
    const char kind = a.is_binary ? 'c' : 'd';
    return da->inq_type() == kind && db->inq_type() == kind;
}

// Both records must have byte descriptors, and b's must be at least as long as a's, because a
// gives the length. inq_similarity checks this before it calls here.
double VKeypointMatcher::inq_hamming_similarity(const VKeypointDescriptor& a, const VKeypointDescriptor& b)
{
    return hamming(a.inq_descriptor()->inq_data(), b.inq_descriptor()->inq_data(),
                   a.inq_descriptor()->inq_no_elements());
}

// The same precondition holds as for the Hamming form, but with double elements.
double VKeypointMatcher::inq_l1_similarity(const VKeypointDescriptor& a, const VKeypointDescriptor& b)
{
    return l1(a.inq_descriptor()->inq_data(), b.inq_descriptor()->inq_data(), a.inq_descriptor()->inq_no_elements());
}

double VKeypointMatcher::inq_similarity(const VKeypointDescriptor& a, const VKeypointDescriptor& b)
{
    // Minus infinity ranks below every real score, so a pair that cannot be compared loses to any
    // that can.
    if (!inq_comparable(a, b))
        return -std::numeric_limits<double>::infinity();
    return a.is_binary ? inq_hamming_similarity(a, b) : inq_l1_similarity(a, b);
}

void VKeypointMatcher::match(const std::vector<VKeypointDescriptor>& set_1,
                             const std::vector<VKeypointDescriptor>& set_2)
{
    const VTransform2DEuc identity;
    match(set_1, set_2, identity);
}

void VKeypointMatcher::match(const std::vector<VKeypointDescriptor>& set_1,
                             const std::vector<VKeypointDescriptor>& set_2, const VTransform2DBase& transform)
{
    const int n1 = static_cast<int>(set_1.size());
    const int n2 = static_cast<int>(set_2.size());
    // The results are sized for the whole first list before the loop, so threads can write by
    // index without any container growing.
    matched_points_1.resize(n1);
    matched_points_2.resize(n1);
    VArray mask(n1, 1, 1);
    match_weights.zeros(n1, 1, 1);

    // Each record's position and descriptor, looked up once.
    const std::vector<Entry> entries_1 = entries(set_1);
    const std::vector<Entry> entries_2 = entries(set_2);

    // Each thread writes only entry i of the results, the mask and the weights
    // for its own i. Scanning the candidates in order, a scored candidate
    // above the leader takes the lead and the leader it displaces is kept for
    // the ratio test.
#pragma omp parallel for schedule(static) if (n1 >= parallel_threshold && n2 > 0)
    for (int i = 0; i < n1; ++i) {
        const Entry& record = entries_1[static_cast<std::size_t>(i)];
        // Threads share the one transform, so its apply must tolerate concurrent calls.
        const VPoint2D p = transform.apply(VPoint2D(record.x, record.y));
        int leader = -1;
        double best = no_score;
        bool displaced = false;
        double displaced_score = no_score;
        for (int j = 0; j < n2; ++j) {
            const Entry& candidate = entries_2[static_cast<std::size_t>(j)];
            // The negated form also skips candidates whose position, or whose prediction, is NaN,
            // since each comparison with NaN is false. The cheap window test comes before the
            // descriptor check.
            if (!(std::fabs(candidate.x - p.x) < x_tolerance && std::fabs(candidate.y - p.y) < y_tolerance) ||
                !comparable(record, candidate))
                continue;
            const double score = similarity(record, candidate);
            if (leader < 0 || score > best) {
                // The old leader must be saved before it is overwritten. With scores -40, -30 and
                // -10 in scan order, -10 ends as leader and -30 as the displaced score. An equal
                // score does not take the lead, so the earlier candidate wins a tie.
                displaced = leader >= 0;
                displaced_score = best;
                leader = j;
                best = score;
            }
        }
        if (leader < 0)
            continue;
        // Scores are never positive, so the ratio moves the limit towards zero: with 0.8 and a
        // displaced score of -20 the limit is -16, which -10 passes and -18 fails. A leader that
        // displaced nobody skips the test.
        if (displaced && !(best > displaced_score * ratio_threshold))
            continue;
        const Entry& partner = entries_2[static_cast<std::size_t>(leader)];
        // Only the first point takes over its record's valid flag; the partner is built from
        // coordinates alone.
        VPoint2D first(record.x, record.y);
        first.valid = set_1[static_cast<std::size_t>(i)].valid;
        matched_points_1[i] = first;
        matched_points_2[i] = VPoint2D(partner.x, partner.y);
        mask(i) = 1.0;
        // A perfect match weighs 1. With 32 bytes, 16 differing bits and a scale of 1, the weight
        // is exp(-16 / 32), about 0.61.
        match_weights(i) = std::exp(best / (partner.elements * score_scale));
    }

    // One mask filters all three results, so row i of each still describes the same pair. Without
    // any accepted pair they are emptied, so that no unfilled entries remain.
    if (mask.inq_sum() > 0.0) {
        match_weights = match_weights.inq_rows(mask);
        matched_points_1 = matched_points_1.inq_selected(mask);
        matched_points_2 = matched_points_2.inq_selected(mask);
    } else {
        matched_points_1.clear();
        matched_points_2.clear();
        match_weights.clear();
    }
}

} // namespace OrvixVisionLib
