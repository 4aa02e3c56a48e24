/*
 * Keeps a two-valued function on the real line as a start value and a sorted list of points where
 * the value flips. The region setters edit that list in place, and the queries walk it from the
 * left, flipping a running value at each boundary. Complementing only inverts the start value, so
 * the negative variants, intersection, nand and nor are all derived from the positive operations
 * and the union. Two record forms store the same state, one with float boundaries and one with
 * doubles.
 */
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include <algorithm>
#include <cstdint>

namespace OrvixVisionLib {

VPartitionSegment::VPartitionSegment(double start_in, double end_in)
{
    set(start_in, end_in);
}

void VPartitionSegment::set(double start_in, double end_in)
{
    // The negated test also rejects NaN ends.
    if (!(start_in < end_in)) {
        report_diagnostic("VPartitionSegment::set -- end value is not greater than start value");
        return;
    }
    start = start_in;
    end = end_in;
}

VPartition::VPartition(int sign_in) : sign(sign_in != 0) {}

VPartition::VPartition(const VArray& values)
{
    // Neighbouring elements merge as they are added: after [2, 3), adding [3, 4) erases the
    // boundary 3 and appends 4, leaving {2, 4}.
    for (int i = 0; i < values.inq_no_elements(); ++i)
        if (values(i) != 0)
            set_positve_region(i, i + 1);
}

void VPartition::reset(int sign_in)
{
    boundaries.clear();
    sign = sign_in != 0;
}

bool VPartition::inq_value(double x) const
{
    bool v = sign;
    for (const double b : boundaries) {
        // A boundary equal to x has already flipped the value: with a negative start and {2, 4}, 2
        // is positive and 4 is negative.
        if (b > x)
            break;
        v = !v;
    }
    return v;
}

VPartition VPartition::inq_complement() const
{
    VPartition result = *this;
    result.sign = !sign;
    return result;
}

// Makes [a, b) positive in three steps: settle the boundary at a, settle the one at b, then remove
// those strictly between. For {2, 4, 8, 9} with a negative start, setting [3, 8) leaves a alone as
// 3 is already positive, erases 8 because a positive stretch starts there, and removes 4, giving
// {2, 9}.
void VPartition::set_positve_region(double a, double b)
{
    if (!(a < b)) {
        report_diagnostic("VPartition::set_positve_region -- invalid region\n");
        return;
    }
    // The value just below a, and the first boundary at or above it.
    bool v = sign;
    auto it = boundaries.begin();
    while (it != boundaries.end() && *it < a) {
        v = !v;
        ++it;
    }
    bool changed = false;
    if (it != boundaries.end()) {
        // A new start is needed only where the value before a is negative. If a itself ended a
        // positive stretch, that boundary goes instead and the two stretches join.
        if (*it > a && !v) {
            boundaries.insert(it, a);
            changed = true;
        } else if (*it == a && v) {
            boundaries.erase(it);
            changed = true;
        }
    }
    const bool any_above =
        std::any_of(boundaries.begin(), boundaries.end(), [a](double boundary) { return boundary >= a; });
    // Nothing is left at or above a, so the region lies past the last boundary or continues the
    // stretch whose end at a was just erased.
    if (!any_above) {
        if (!v) {
            boundaries.push_back(a);
            boundaries.push_back(b);
        } else if (!sign) {
            boundaries.push_back(b);
        }
        return;
    }
    // The end b, judged by the list's values before the change at a.
    bool w = changed ? !sign : sign;
    it = boundaries.begin();
    while (it != boundaries.end() && *it < b) {
        w = !w;
        ++it;
    }
    if (it == boundaries.end()) {
        // The number of boundaries is even, so the value after the last one equals sign; b has to
        // end the region only if that is negative.
        if (!sign)
            boundaries.push_back(b);
    } else if (*it > b) {
        if (!w)
            boundaries.insert(it, b);
    } else if (!w) {
        // The stretch from b on was already positive, so its start goes and it joins the region.
        boundaries.erase(it);
    }
    boundaries.remove_if([a, b](double boundary) { return boundary > a && boundary < b; });
}

void VPartition::set_negative_region(double a, double b)
{
    if (!(a < b)) {
        report_diagnostic("VPartition::set_negative_region -- invalid region\n");
        return;
    }
    // Inverting sign inverts the value everywhere, so making the region positive here makes it
    // negative once sign is inverted back.
    sign = !sign;
    set_positve_region(a, b);
    sign = !sign;
}

void VPartition::and_region(double a, double b)
{
    if (!(a < b)) {
        report_diagnostic("VPartition::and -- invalid region\n");
        return;
    }
    // Toggling a boundary at a point flips every value from there on. Doing so at a and again at b
    // leaves only [a, b) flipped: {2, 6} with [4, 6) becomes {2, 4}.
    for (const double x : {a, b}) {
        auto it = std::lower_bound(boundaries.begin(), boundaries.end(), x);
        if (it != boundaries.end() && *it == x)
            boundaries.erase(it);
        else
            boundaries.insert(it, x);
    }
}

std::vector<VPartitionSegment> VPartition::inq_positive_segments(double start, double end) const
{
    std::vector<VPartitionSegment> result;
    if (!(end > start))
        return result;
    // No boundary lies inside the range, so its value is sign throughout.
    if (boundaries.empty() || boundaries.front() > end) {
        if (sign)
            result.emplace_back(start, end);
        return result;
    }
    bool v = sign;
    double m = start;
    for (const double q : boundaries) {
        if (q > end)
            break;
        // Boundaries at or before start only update the value; later ones close a stretch. For {2,
        // 4, 6, 9} with a negative start, the range [3, 7) gives [3, 4) and [6, 7).
        if (q > start) {
            if (v)
                result.emplace_back(m, q);
            m = q;
        }
        v = !v;
    }
    // A boundary exactly at end leaves m == end, and the test then avoids an empty segment.
    if (v && m != end)
        result.emplace_back(m, end);
    return result;
}

std::vector<VPartitionSegment> VPartition::inq_negative_segments(double start, double end) const
{
    return inq_complement().inq_positive_segments(start, end);
}

double VPartition::inq_positive_length(double start, double end) const
{
    double length = 0.0;
    for (const VPartitionSegment& s : inq_positive_segments(start, end))
        length += s.inq_end() - s.inq_start();
    return length;
}

bool VPartition::inq_has_segments(int start, int end) const
{
    return !inq_positive_segments(start, end).empty() || !inq_negative_segments(start, end).empty();
}

// Adds the other's positive stretches to a copy of this one, region by region. Stretches reaching
// to infinity cannot be set as regions, so they are cut at one unit beyond the outermost
// boundaries of both and opened again at the end.
VPartition VPartition::inq_union(const VPartition& other) const
{
    if (other.boundaries.empty())
        return other.sign ? VPartition(1) : *this;
    double lo = other.boundaries.front(), hi = other.boundaries.back();
    if (!boundaries.empty()) {
        lo = std::min(lo, boundaries.front());
        hi = std::max(hi, boundaries.back());
    }
    // The other's values on [lo - 1, hi + 1) as bounded positive stretches.
    VPartition bounded = other;
    // The extra boundaries and the inverted sign cancel out inside the range, so the other's
    // values there are kept.
    bounded.boundaries.push_front(lo - 1);
    bounded.boundaries.push_back(hi + 1);
    bounded.sign = !other.sign;
    VPartition result = *this;
    for (const VPartitionSegment& s : bounded.inq_positive_segments(lo - 1, hi + 1))
        result.set_positve_region(s.inq_start(), s.inq_end());
    // The other is positive towards both infinities, so the artificial outer boundaries are
    // dropped and the start value becomes positive. For {2, 4} united with a positive start and
    // {3, 6}, {1, 4, 6, 7} becomes {4, 6}, negative only on [4, 6).
    if (other.sign && !result.sign && !result.boundaries.empty()) {
        result.sign = true;
        result.boundaries.pop_front();
        if (!result.boundaries.empty())
            result.boundaries.pop_back();
    }
    return result;
}

VPartition VPartition::inq_intersection(const VPartition& other) const
{
    // De Morgan: the intersection is the complement of the union of the complements.
    return inq_complement().inq_union(other.inq_complement()).inq_complement();
}

VPartition VPartition::inq_nand(const VPartition& other) const
{
    return inq_complement().inq_union(other.inq_complement());
}

VPartition VPartition::inq_nor(const VPartition& other) const
{
    return inq_union(other).inq_complement();
}

void VPartition::unite_with(const VPartition& other)
{
    *this = inq_union(other);
}

void VPartition::intersect_with(const VPartition& other)
{
    *this = inq_intersection(other);
}

void VPartition::nand_with(const VPartition& other)
{
    *this = inq_nand(other);
}

void VPartition::nor_with(const VPartition& other)
{
    *this = inq_nor(other);
}

VPartition VPartition::inq_remove_positive_segments_smaller_than(double x) const
{
    if (boundaries.size() < 2)
        return *this;
    VPartition result(sign);
    const std::vector<double> b(boundaries.begin(), boundaries.end());
    bool v = sign;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // While v is negative, b[i] starts a positive stretch and b[i + 1] ends it, so dropping
        // both leaves the value negative. An unbounded stretch lacks one of the two and is kept.
        // With x = 1, {0, 1, 5, 9} becomes {5, 9}.
        if (!v && i + 1 < b.size() && b[i + 1] - b[i] <= x) {
            ++i; // the pair goes; the value stays as before it
            continue;
        }
        result.boundaries.push_back(b[i]);
        v = !v;
    }
    return result;
}

void VPartition::remove_positive_segments_smaller_than(double x)
{
    *this = inq_remove_positive_segments_smaller_than(x);
}

VPartition VPartition::inq_remove_negative_segments_smaller_than(double x) const
{
    return inq_complement().inq_remove_positive_segments_smaller_than(x).inq_complement();
}

void VPartition::remove_negative_segments_smaller_than(double x)
{
    *this = inq_remove_negative_segments_smaller_than(x);
}

VImage VPartition::to_image(double a, double b, int n) const
{
    VImage image(100, std::max(n, 0));
    for (int i = 0; i < n; ++i) {
        // A single column samples a, which avoids dividing by n - 1 = 0.
        const double x = n > 1 ? a + i * (b - a) / (n - 1) : a;
        const unsigned char value = inq_value(x) ? 255 : 0;
        for (int r = 0; r < 100; ++r)
            image.set(r, i, value);
    }
    return image;
}

void VPartition::write(ZWStream& stream) const
{
    stream.write_bool(sign);
    stream.write_int32(static_cast<std::int32_t>(boundaries.size()));
    for (const double b : boundaries)
        stream.write_float(static_cast<float>(b));
}

bool VPartition::read(ZRStream& stream)
{
    bool flag = false;
    std::int32_t count = 0;
    if (!stream.read_bool(flag) || !stream.read_int32(count) || count < 0)
        return false;
    // Read in full before anything changes; the count only bounds the loop.
    std::list<double> read_boundaries;
    for (std::int32_t k = 0; k < count; ++k) {
        float b = 0;
        if (!stream.read_float(b))
            return false;
        read_boundaries.push_back(b);
    }
    sign = flag;
    boundaries = std::move(read_boundaries);
    return true;
}

bool VPartition::write_file(VFile& file) const
{
    return file.write(sign) && file.write(boundaries);
}

bool VPartition::read_file(VFile& file)
{
    bool flag = false;
    if (!file.read(flag))
        return false;
    std::list<double> read_boundaries;
    if (!file.read(read_boundaries))
        return false;
    // Assigned only after both reads succeeded, so a failed read leaves the partition as it was.
    sign = flag;
    boundaries = std::move(read_boundaries);
    return true;
}

} // namespace OrvixVisionLib
