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
constexpr double no_score = -1e20;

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

double VKeypointMatcher::inq_hamming_similarity(const VKeypointDescriptor& a, const VKeypointDescriptor& b)
{
    const auto* pa = static_cast<const unsigned char*>(a.inq_descriptor()->inq_data());
    const auto* pb = static_cast<const unsigned char*>(b.inq_descriptor()->inq_data());
    const int words = a.inq_descriptor()->inq_no_elements() / 8;
    int bits = 0;
    for (int w = 0; w < words; ++w) {
        std::uint64_t wa = 0;
        std::uint64_t wb = 0;
        std::memcpy(&wa, pa + 8 * w, 8);
        std::memcpy(&wb, pb + 8 * w, 8);
        bits += __builtin_popcountll(wa ^ wb);
    }
    return -static_cast<double>(bits);
}

double VKeypointMatcher::inq_l1_similarity(const VKeypointDescriptor& a, const VKeypointDescriptor& b)
{
    const auto* pa = static_cast<const double*>(a.inq_descriptor()->inq_data());
    const auto* pb = static_cast<const double*>(b.inq_descriptor()->inq_data());
    const int n = a.inq_descriptor()->inq_no_elements();
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += std::fabs(pa[k] - pb[k]);
    return -sum;
}

double VKeypointMatcher::inq_similarity(const VKeypointDescriptor& a, const VKeypointDescriptor& b)
{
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
    matched_points_1.resize(n1);
    matched_points_2.resize(n1);
    VArray mask(n1, 1, 1);
    match_weights.zeros(n1, 1, 1);

    // The scores of one thread's candidates live in its own column; only
    // entry i of the results, the mask and the weights is written for i.
#pragma omp parallel if (n1 >= parallel_threshold && n2 > 0)
    {
        std::vector<double> scores(static_cast<std::size_t>(n2));
#pragma omp for schedule(static)
        for (int i = 0; i < n1; ++i) {
            const VKeypointDescriptor& record = set_1[static_cast<std::size_t>(i)];
            const VPoint2D p = transform.apply(VPoint2D(record.x, record.y));
            for (int j = 0; j < n2; ++j) {
                const VKeypointDescriptor& candidate = set_2[static_cast<std::size_t>(j)];
                double& s = scores[static_cast<std::size_t>(j)];
                s = no_score;
                if (std::fabs(candidate.x - p.x) < x_tolerance && std::fabs(candidate.y - p.y) < y_tolerance &&
                    inq_comparable(record, candidate))
                    s = record.is_binary ? inq_hamming_similarity(record, candidate)
                                         : inq_l1_similarity(record, candidate);
            }
            // Only scored candidates lead; the first one leads without
            // displacing anyone.
            int leader = -1;
            int displaced = -1;
            double best = no_score;
            for (int j = 0; j < n2; ++j) {
                const double s = scores[static_cast<std::size_t>(j)];
                if (s == no_score)
                    continue;
                if (leader < 0 || s > best) {
                    displaced = leader;
                    leader = j;
                    best = s;
                }
            }
            if (leader < 0)
                continue;
            if (displaced >= 0 && !(best > scores[static_cast<std::size_t>(displaced)] * ratio_threshold))
                continue;
            const VKeypointDescriptor& partner = set_2[static_cast<std::size_t>(leader)];
            VPoint2D first(record.x, record.y);
            first.valid = record.valid;
            matched_points_1[i] = first;
            matched_points_2[i] = VPoint2D(partner.x, partner.y);
            mask(i) = 1.0;
            const double length = partner.inq_descriptor()->inq_no_elements();
            match_weights(i) = std::exp(best / (length * score_scale));
        }
    }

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
