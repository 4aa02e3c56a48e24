/*
 * Holds the contour lists of one record and turns them into drawable segments, brushed proportions
 * and stored forms. set_bulges fills the lists and has estimate_warp_targets place a target point
 * for each estimated point. Proportions above 0 then decide which runs of points append_segments
 * cuts out, and the estimated, markup and warped queries differ only in the point they pick for
 * each index. Brushing returns a new array, which changes the record only when handed to
 * set_proportions. The two readers fill a separate record and move it in after its lengths and
 * values have been checked.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"

#include "AuthoringTools/BodySculpting/BodyModel/StoredValues.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VMathFunction.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

bool in_range(int i, int n)
{
    return i >= 0 && i < n;
}

// Proportion j of an array, 0 where the array holds none.
double proportion_at(const VArray& x, int j)
{
    return j < x.inq_no_elements() ? x(j) : 0.0;
}

// The runs [first, last] of consecutive points 0 ... m - 1 whose proportion
// is above 0.
std::vector<std::pair<int, int>> positive_runs(const VArray& x, int m)
{
    std::vector<std::pair<int, int>> runs;
    // start is -1 while no run is open. With proportions 0, 0.5, 0.2, 0, 0.7 the run opened at 1
    // closes at 3 as (1, 2); the one opened at 4 is still open when the loop ends, so the check
    // after it adds (4, 4).
    int start = -1;
    for (int j = 0; j < m; ++j) {
        const bool positive = proportion_at(x, j) > 0.0;
        if (positive && start < 0)
            start = j;
        if (!positive && start >= 0) {
            runs.emplace_back(start, j - 1);
            start = -1;
        }
    }
    if (start >= 0)
        runs.emplace_back(start, m - 1);
    return runs;
}

// Point j of a contour, or the fallback when the contour is shorter.
VPoint2D point_or(const VContour& c, int j, const VPoint2D& fallback)
{
    return j < c.size() ? c.inq_points()[j] : fallback;
}

bool same_sign(double a, double b)
{
    return (a >= 0.0 && b >= 0.0) || (a < 0.0 && b < 0.0);
}

// The warp-target contour of one estimated contour (see estimate_warp_targets).
VContour warp_target(const VContour& estimated, const VContour& markup, const VArray* amounts,
                     const VArray* positions)
{
    const int m = estimated.size();
    // Arrays shorter than the contour are dropped as a whole, not used as far as they reach.
    const bool have_data =
        amounts && positions && amounts->inq_no_elements() >= m && positions->inq_no_elements() >= m;
    VContour target(false);
    VArray weights(m, 1);
    VArray values(m, 1);
    for (int k = 0; have_data && k < m; ++k)
        values(k) = (*amounts)(k);
    for (int j = 0; j < m; ++j) {
        const VPoint2D e = estimated.inq_points()[j];
        // Falling back to e makes e - mk zero, so a point without markup stays at e whatever t is.
        const VPoint2D mk = point_or(markup, j, e);
        double t = 0.0;
        if (have_data) {
            const VArray& a = *amounts;
            const VArray& b = *positions;
            // Weights fall with the distance between positions: a point 2 away counts exp(-1),
            // about 0.37, against 1 for j itself. They are refilled for each j, so the work grows
            // with the square of m.
            for (int k = 0; k < m; ++k)
                weights(k) = std::exp(-0.5 * std::fabs(b(j) - b(k)));
            const double smoothed_mean = VMathFunction::trimmed_weighted_mean(values, weights, 0.1);
            // A mean of the opposite sign counts as 0, so t is never negative and the target never
            // lies beyond the markup on the side away from the estimate.
            const double smoothed = same_sign(smoothed_mean, a(j)) ? smoothed_mean : 0.0;
            // A raw amount of 0 has no finite ratio: the point stays on the markup.
            if (a(j) != 0.0) {
                // A raw amount of 4 smoothed to 3 gives t = 0.75, three quarters of the way to the
                // estimate; smoothed to 6 it gives 1.5, past the estimate, as t has no upper
                // limit.
                t = smoothed / a(j);
                if (!std::isfinite(t))
                    t = 0.0;
            }
        }
        target.append_point(mk + (e - mk) * t);
    }
    return target;
}

// write_xml and read_xml both index this array, and the lists array in read_xml must keep the same
// order.
const char* const xml_list_keys[3] = {"estimated_contours", "markup_contours", "warp_target_contours"};

} // namespace

// inq_contour_refs leaves owner_index at -1, so its references stay unusable until a caller sets
// an owner.
bool BulgeContourRef::is_usable() const
{
    return owner_index != -1 && contour_index != -1 && estimated && warp_target && proportions;
}

void BodyContours::clear()
{
    estimated_contours.clear();
    markup_contours.clear();
    warp_target_contours.clear();
    warp_proportions.clear();
}

VContour BodyContours::inq_markup_contour(int i) const
{
    return in_range(i, markup_contours.size()) ? markup_contours[i] : VContour(false);
}

const VArray& BodyContours::inq_proportions(int i) const
{
    static const VArray empty;
    return in_range(i, static_cast<int>(warp_proportions.size())) ? warp_proportions[static_cast<std::size_t>(i)]
                                                                    : empty;
}

// The length is not compared with the contour, yet the readers demand one proportion per estimated
// point, so callers need to pass that many.
bool BodyContours::set_proportions(int i, const VArrayBase& array)
{
    if (!in_range(i, static_cast<int>(warp_proportions.size())))
        return false;
    warp_proportions[static_cast<std::size_t>(i)] = array;
    return true;
}

void BodyContours::set_bulges(const VContourVec& estimated, const VContourVec& markup,
                              const std::vector<VArray>& raw_amounts, const std::vector<VArray>& positions)
{
    estimated_contours = estimated;
    markup_contours = markup;
    // Earlier brushing is discarded here. The contour lists must already be stored when the
    // targets are computed below, because estimate_warp_targets reads them from the record.
    warp_proportions.assign(static_cast<std::size_t>(estimated.size()), VArray());
    for (int i = 0; i < estimated.size(); ++i)
        warp_proportions[static_cast<std::size_t>(i)] = VArray(estimated[i].size(), 1);
    estimate_warp_targets(raw_amounts, positions);
}

void BodyContours::estimate_warp_targets(const std::vector<VArray>& raw_amounts, const std::vector<VArray>& positions)
{
    const int n = estimated_contours.size();
    warp_target_contours.resize(n);
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // A missing amount or position array becomes null, which warp_target treats as no data for
        // the whole contour. The proportions are not touched, so painted corrections survive a new
        // estimate.
        const VArray* a = at < raw_amounts.size() ? &raw_amounts[at] : nullptr;
        const VArray* b = at < positions.size() ? &positions[at] : nullptr;
        const VContour markup = in_range(i, markup_contours.size()) ? markup_contours[i] : VContour(false);
        warp_target_contours[i] = warp_target(estimated_contours[i], markup, a, b);
    }
}

std::vector<BulgeContourRef> BodyContours::inq_contour_refs() const
{
    std::vector<BulgeContourRef> refs;
    for (int i = 0; i < estimated_contours.size(); ++i) {
        BulgeContourRef r;
        r.contour_index = i;
        r.estimated = &estimated_contours[i];
        r.warp_target = i < warp_target_contours.size() ? &warp_target_contours[i] : nullptr;
        r.proportions = i < static_cast<int>(warp_proportions.size()) ? &warp_proportions[static_cast<std::size_t>(i)]
                                                                       : nullptr;
        refs.push_back(r);
    }
    return refs;
}

// Runs depend on the proportions and the estimated length alone, so all three kinds of segment are
// cut at the same indexes. pick returns a point and whether to keep it; a run whose points are all
// refused still passes its empty contour on.
template <class Pick>
void BodyContours::append_segments(int i, VContourVec& out, Pick pick) const
{
    if (!in_range(i, estimated_contours.size()))
        return;
    const VArray& x = inq_proportions(i);
    for (const auto& [first, last] : positive_runs(x, estimated_contours[i].size())) {
        VContour segment(false);
        for (int j = first; j <= last; ++j)
            if (const auto p = pick(i, j, proportion_at(x, j)); p.second)
                segment.append_point(p.first);
        out.append_contour(segment);
    }
}

VContourVec BodyContours::inq_estimated_segments(int i) const
{
    VContourVec out;
    append_segments(i, out, [this](int c, int j, double) {
        return std::make_pair(estimated_contours[c].inq_points()[j], true);
    });
    return out;
}

VContourVec BodyContours::inq_estimated_segments() const
{
    VContourVec out;
    for (int i = 0; i < estimated_contours.size(); ++i)
        out.append(inq_estimated_segments(i));
    return out;
}

VContourVec BodyContours::inq_markup_segments(int i) const
{
    VContourVec out;
    append_segments(i, out, [this](int c, int j, double) {
        // Runs reaching past a shorter markup contour are cut at its end.
        const bool held = c < markup_contours.size() && j < markup_contours[c].size();
        return std::make_pair(held ? markup_contours[c].inq_points()[j] : VPoint2D(), held);
    });
    return out;
}

VContourVec BodyContours::inq_markup_segments() const
{
    VContourVec out;
    for (int i = 0; i < estimated_contours.size(); ++i)
        out.append(inq_markup_segments(i));
    return out;
}

VContourVec BodyContours::inq_warped_segments(int i) const
{
    VContourVec out;
    append_segments(i, out, [this](int c, int j, double x) {
        const VPoint2D e = estimated_contours[c].inq_points()[j];
        const VPoint2D w = c < warp_target_contours.size() ? point_or(warp_target_contours[c], j, e) : e;
        // A proportion of 0.25 moves the point a quarter of the way: from (10, 0) towards (18, 0)
        // it gives (12, 0). Without a target w equals e and the point stays.
        return std::make_pair(e * (1.0 - x) + w * x, true);
    });
    return out;
}

VContourVec BodyContours::inq_warped_segments() const
{
    VContourVec out;
    for (int i = 0; i < estimated_contours.size(); ++i)
        out.append(inq_warped_segments(i));
    return out;
}

VContourVec BodyContours::inq_bulge_regions() const
{
    VContourVec out;
    for (int i = 0; i < estimated_contours.size(); ++i) {
        VContour region = estimated_contours[i];
        // Reversing the target lets the outline run out along one contour and back along the
        // other, as E0 E1 E2 W2 W1 W0; in the same direction the joining edges could cross.
        if (i < warp_target_contours.size())
            region = region + warp_target_contours[i].inq_reversed();
        region.set_closed(true);
        out.append_contour(region);
    }
    return out;
}

// Finds the contour point nearest to p and spreads the stroke from it both ways, weakening with
// the path length walked, not with the distance from p. Each walk ends at the first point outside
// r, so a part of the contour that comes back into the circle later is not painted.
VArray BodyContours::inq_brushed_proportions(const VPoint2D& p, double r, double b, const BulgeContourRef& ref) const
{
    if (!ref.is_usable())
        return VArray();
    const VPoint2DVec& e = ref.estimated->inq_points();
    VArray x = *ref.proportions;
    // Only points that have a proportion can be brushed.
    const int m = std::min(e.size(), x.inq_no_elements());
    int d = -1;
    double nearest = 1e10;
    for (int k = 0; k < m; ++k) {
        const double dist = e[k].inq_dist(p);
        if (dist < nearest) {
            nearest = dist;
            d = k;
        }
    }
    // Distances are not negative, so getting past this test means r is above 0 and can be divided
    // by below.
    if (d < 0 || !(nearest < r))
        return x;
    // With b = 0.5 and r = 10 the nearest point gains 0.5 and a point 10 further along gains 0.5 *
    // exp(-0.2), about 0.41. The clamp turns 0.8 + 0.41 into 1.
    const auto add = [&](int k, double s) { x(k) = std::clamp(x(k) + b * std::exp(-0.2 * s / r), 0.0, 1.0); };
    add(d, 0.0);
    double s = 0.0;
    for (int k = d + 1; k < m && e[k].inq_dist(p) <= r; ++k) {
        s += e[k].inq_dist(e[k - 1]);
        add(k, s);
    }
    // The path length starts again at 0 for the other side. Both walks begin beside d, so d itself
    // is changed just once.
    s = 0.0;
    for (int k = d - 1; k >= 0 && e[k].inq_dist(p) <= r; --k) {
        s += e[k].inq_dist(e[k + 1]);
        add(k, s);
    }
    return x;
}

bool BodyContours::equals(const BodyContours& other) const
{
    return warp_proportions == other.warp_proportions && estimated_contours == other.estimated_contours &&
           markup_contours == other.markup_contours;
}

bool BodyContours::has_consistent_lengths(const char* method) const
{
    const int n = estimated_contours.size();
    bool ok = markup_contours.size() == n && warp_target_contours.size() == n &&
              static_cast<int>(warp_proportions.size()) == n;
    // Testing ok first keeps the loop from indexing warp_proportions when the counts above already
    // differ. Point counts of markup and target contours are not compared; the segment queries
    // handle shorter ones.
    for (int i = 0; ok && i < n; ++i)
        ok = warp_proportions[static_cast<std::size_t>(i)].inq_no_elements() == estimated_contours[i].size();
    if (!ok) {
        report_diagnostic("BodyContours::%s -- the contour lists and proportion arrays differ in length\n", method);
        return false;
    }
    ok = are_stored_contours(estimated_contours) && are_stored_contours(markup_contours) &&
         are_stored_contours(warp_target_contours) &&
         std::all_of(warp_proportions.begin(), warp_proportions.end(), [](const VArray& a) { return is_stored_array(a); });
    if (!ok)
        report_diagnostic("BodyContours::%s -- a contour or proportion is not finite\n", method);
    return ok;
}

VXmlNode BodyContours::write_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "bulges");
    node.add_property(xml_list_keys[0], estimated_contours, doc);
    node.add_property(xml_list_keys[1], markup_contours, doc);
    node.add_property(xml_list_keys[2], warp_target_contours, doc);
    node.add_property("no_contours", static_cast<int>(warp_proportions.size()));
    for (std::size_t i = 0; i < warp_proportions.size(); ++i)
        node.add_property(VString::format("warp_proportions%d", static_cast<int>(i)), warp_proportions[i], doc);
    return node;
}

bool BodyContours::read_xml(const VXmlNode& node)
{
    // Each item is read only when the one before it was.
    BodyContours read;
    VContourVec* lists[3] = {&read.estimated_contours, &read.markup_contours, &read.warp_target_contours};
    for (int k = 0; k < 3; ++k)
        if (!node.has_child(xml_list_keys[k]) || !node.inq_prop_val(xml_list_keys[k], *lists[k]))
            return false;
    int count = 0;
    if (!node.inq_prop_val("no_contours", count))
        return false;
    // The count is checked against the contours before any array is made.
    if (count != read.estimated_contours.size()) {
        report_diagnostic("BodyContours::read_xml -- the contour lists and proportion arrays differ in length\n");
        return false;
    }
    // count equals a number of contours here, so it is not negative and the cast cannot wrap to a
    // huge size.
    read.warp_proportions.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const VString key = VString::format("warp_proportions%d", i);
        if (!node.has_child(key) || !node.inq_prop_val(key, read.warp_proportions[static_cast<std::size_t>(i)]))
            return false;
    }
    // The checks run on the local record, and the move after them is the only write to this one,
    // which is how a failed read leaves it intact.
    if (!read.has_consistent_lengths("read_xml"))
        return false;
    *this = std::move(read);
    return true;
}

// The items carry no names, so their order is the format: read_stream has to take the three lists,
// the count and the arrays in this same sequence.
void BodyContours::write_stream(ZWStream& stream) const
{
    estimated_contours.write(stream);
    markup_contours.write(stream);
    warp_target_contours.write(stream);
    stream.write_uint32(static_cast<uint32_t>(warp_proportions.size()));
    for (const VArray& x : warp_proportions)
        x.Write(stream);
}

bool BodyContours::read_stream(ZRStream& stream)
{
    BodyContours read;
    uint32_t count = 0;
    if (!read.estimated_contours.read(stream) || !read.markup_contours.read(stream) ||
        !read.warp_target_contours.read(stream) || !stream.read_uint32(count))
        return false;
    // The stored count comes from outside: it must match the contours before
    // any array is made.
    if (count != static_cast<uint32_t>(read.estimated_contours.size())) {
        report_diagnostic("BodyContours::read_stream -- the contour lists and proportion arrays differ in length\n");
        return false;
    }
    read.warp_proportions.resize(count);
    for (VArray& x : read.warp_proportions)
        if (!x.Read(stream))
            return false;
    if (!read.has_consistent_lengths("read_stream"))
        return false;
    *this = std::move(read);
    return true;
}

} // namespace BodySculpting
