/*
 * Loads, saves, edits and measures a map of named face points kept sorted by name. The bulk
 * setters and getters walk that map from its start and pair the i-th entry with slot i of a flat
 * array, so adding, removing or renaming a point between a read and a write shifts the slots.
 * Operations between two markups match points by equal keys instead. A point carries its own name
 * beside the map key, and the edits here keep the two equal. The one-pass name tests depend on
 * both sides being in the map's order.
 */
#include "FaceRetouch/Markup/MarkupData.h"

#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZObjectClassInfo.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <set>

namespace {

constexpr const char* kSource = "MarkupData";

// Truncation toward zero, held inside the 32-bit range.
int32_t truncate_to_int(double v)
{
    // The range is tested before the cast because converting a double that does not fit an int32_t
    // is undefined in C++. Inside the range the cast drops the fraction: 2.9 gives 2 and -2.9
    // gives -2, while 3e9 is held at INT32_MAX.
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

} // namespace

const char* MarkupData::class_name() const
{
    return "MarkupData";
}

void MarkupData::clear()
{
    points.clear();
    next_id = 1;
    changed = 0;
    name_tag.clear();
    op_stack.clear();
}

MarkupPoint* MarkupData::find_point(const ZString& name)
{
    // The pointer returned below leads into the map, so callers can edit the point in place. Its
    // name must not be changed that way, because the map key would stay behind; rename_point moves
    // both together.
    if (name.inq_length() == 0)
        return nullptr;
    const auto it = points.find(name);
    return it == points.end() ? nullptr : &it->second;
}

const MarkupPoint* MarkupData::find_point(const ZString& name) const
{
    // The non-const overload reads the map without modifying it, so one search serves both, and
    // the result becomes const again on return.
    return const_cast<MarkupData*>(this)->find_point(name);
}

int32_t MarkupData::inq_point_index(const ZString& name) const
{
    // Counts the entries passed before the match, since map iterators carry no index; the cost
    // grows with the number of points. With points a, c and d, the name c gives 1.
    int32_t index = 0;
    for (const auto& entry : points) {
        if (entry.first.compare_equal(name))
            return index;
        ++index;
    }
    return -1;
}

void MarkupData::add_point(const MarkupPoint& point)
{
    // The key comes from the point itself, which keeps key and name equal. emplace leaves an
    // existing entry untouched.
    points.emplace(point.inq_name(), point);
    changed = 1;
}

bool MarkupData::remove_point(const ZString& name, ZDoublePoint* position)
{
    const auto it = points.find(name);
    if (it == points.end())
        return false;
    // The position has to be copied out before the erase below destroys the entry.
    if (position)
        *position = it->second.inq_position();
    points.erase(it);
    changed = 1;
    return true;
}

MarkupData::MarkupData(const ZKVD& dictionary, ZObjectReader& reader, int32_t id) : ZObject(reader, id)
{
    next_id = dictionary.get_int("next_id");
    // A gap in the numbering ends the load: with p00000, p00001 and p00003 stored, the last one is
    // not read. The map sorts by name, so the stored order does not matter for distinct names.
    for (int32_t k = 0; k < INT32_MAX; ++k) {
        const ZString key = point_key(k);
        if (!dictionary.contains(key))
            break;
        MarkupPoint point(dictionary.get_kvd(key), reader, 0);
        // The pair's key is constructed before its value, so the name is copied before the point's
        // contents are moved away.
        points.emplace(point.inq_name(), std::move(point));
    }
}

std::unique_ptr<ZKVD> MarkupData::to_kvd(ZObjectWriter& writer) const
{
    std::unique_ptr<ZKVD> dictionary = ZObject::to_kvd(writer);
    // Keys are numbered without gaps from 0, which the loading constructor needs because it stops
    // at the first absent key.
    int32_t index = 0;
    for (const auto& entry : points)
        dictionary->add_kvd(point_key(index++), entry.second.to_kvd(writer));
    dictionary->add_int("next_id", next_id);
    return dictionary;
}

void MarkupData::register_class()
{
    // A function-local static is constructed on the first call, so repeated calls register nothing
    // more.
    static const ZObjectClassInfo record("MarkupData", "ZObject", &ZObjectClassInfo::construct<MarkupData>);
}

ZString MarkupData::point_key(int32_t index)
{
    // Sixteen bytes hold the letter, the longest 32-bit number with its sign (11 characters) and
    // the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "p%05d", static_cast<int>(index));
    return ZString(text);
}

bool MarkupData::rename_point(const ZString& old_name, const ZString& new_name)
{
    const auto it = points.find(old_name);
    // Renaming a point to its present name is refused too, because the point itself occupies that
    // name.
    if (it == points.end() || points.count(new_name) != 0)
        return false;
    // Map keys cannot be changed in place, so the point is copied, erased and inserted again.
    // Pointers to the old entry become invalid, and the point may land at another index in the
    // order.
    MarkupPoint renamed = it->second;
    renamed.set_name(new_name);
    points.erase(it);
    points.emplace(new_name, std::move(renamed));
    changed = 1;
    return true;
}

ZString MarkupData::make_point_name()
{
    char number[16];
    std::snprintf(number, sizeof number, "%05d", static_cast<int>(next_id));
    // The counter stays at INT32_MAX because going past it would be signed overflow; from then on
    // the same number is handed out again.
    if (next_id < INT32_MAX)
        ++next_id;
    // With the tag "A" and next_id 7 the result is "#A#00007", and next_id is already 8.
    ZString name("#");
    name += name_tag;
    name += "#";
    name += number;
    return name;
}

void MarkupData::inq_names(ZStringArray& out) const
{
    out.resize(inq_point_count());
    int32_t i = 0;
    for (const auto& entry : points)
        out.at(i++) = entry.first;
}

// ---- point-set edits ----------------------------------------------------------------------

bool MarkupData::has_points(const ZStringArray& names) const
{
    // i moves on only when the current point matches the name being waited for. With points a, b
    // and c, the list a, c gives true; the list c, a gives false, because a has already been
    // passed when c is met.
    int32_t i = 0;
    for (auto it = points.begin(); it != points.end() && i < names.count; ++it)
        if (it->first.compare_equal(names.at(i)))
            ++i;
    return i >= names.count;
}

void MarkupData::add_missing_points(const ZStringArray& names)
{
    // This is a shortcut only. A list out of point order may fail the test although nothing is
    // missing, and the lookups below then find every name and insert nothing.
    if (has_points(names))
        return;
    for (int32_t i = 0; i < names.count; ++i) {
        if (find_point(names.at(i)) == nullptr) {
            points.emplace(names.at(i), MarkupPoint(names.at(i)));
            changed = 1;
        }
    }
}

void MarkupData::merge_points(const MarkupData& other)
{
    // emplace does nothing for a key already present, so this markup's own version of a shared
    // point wins.
    for (const auto& entry : other.points)
        points.emplace(entry.first, entry.second);
}

void MarkupData::adopt_points(const MarkupData& other)
{
    // The reset must come before the copying, because the copies bring their own set state and a
    // later reset would wipe it. Points the other markup lacks end up unset but stay in the map.
    set_all_set_states(0);
    for (auto& entry : points) {
        const auto it = other.points.find(entry.first);
        if (it != other.points.end())
            entry.second = it->second;
    }
    changed = 1;
}

void MarkupData::copy_positions(const MarkupData& other)
{
    for (auto& entry : points) {
        const auto it = other.points.find(entry.first);
        if (it != other.points.end())
            entry.second.set_position(it->second.inq_position());
    }
    changed = 1;
}

void MarkupData::set_positions(const PointList& list)
{
    // Listed names that are not present here are skipped, so the list may come from a markup with
    // other points.
    for (const MarkupPoint& p : list)
        if (MarkupPoint* here = find_point(p.inq_name()))
            here->set_position(p.inq_position());
    changed = 1;
}

// ---- bulk arrays --------------------------------------------------------------------------

void MarkupData::set_points(const ZVector& xy)
{
    // The loop indexes xy without further checks, so the length must match exactly: three points
    // need six values, laid out x0, y0, x1, y1, x2, y2.
    if (xy.inq_count() != 2 * inq_point_count()) {
        report_program_error(ZUString("MarkupData::set_points() invalid call."), kSource, __LINE__);
        return;
    }
    int32_t i = 0;
    for (auto& entry : points) {
        entry.second.set_position(ZDoublePoint(xy[2 * i], xy[2 * i + 1]));
        ++i;
    }
}

void MarkupData::set_points(const ZShortVector& xy)
{
    if (xy.inq_count() != 2 * inq_point_count()) {
        report_program_error(ZUString("MarkupData::set_points() invalid call."), kSource, __LINE__);
        return;
    }
    int32_t i = 0;
    for (auto& entry : points) {
        // 0.0625 is one sixteenth, so a stored 40 becomes 2.5 pixels. The product is exact in a
        // double.
        entry.second.set_position(ZDoublePoint(xy[2 * i] * 0.0625, xy[2 * i + 1] * 0.0625));
        ++i;
    }
}

void MarkupData::inq_points(ZVector& out) const
{
    out.resize(2 * inq_point_count(), true);
    int32_t i = 0;
    for (const auto& entry : points) {
        out[2 * i] = entry.second.inq_position().x;
        out[2 * i + 1] = entry.second.inq_position().y;
        ++i;
    }
}

void MarkupData::inq_points(ZShortVector& out) const
{
    bool saturated = false;
    // Sixteenths rounded half down; beyond the 16-bit range the nearest end, so that a
    // point off a large photograph is not carried to the opposite side.
    auto fixed = [&saturated](double c) -> int16_t {
        // Subtracting a half and rounding up sends ties downward: 2.53125 pixels is 40.5
        // sixteenths and becomes 40, and -0.03125 is -0.5 sixteenths and becomes -1.
        const double v = std::ceil(c * 16.0 - 0.5);
        if (v >= -32768.0 && v <= 32767.0)
            return static_cast<int16_t>(v);
        saturated = true;
        // 3000 pixels would be 48000 sixteenths and is stored as 32767. A NaN fails the range test
        // and this comparison as well, so it becomes -32768.
        return v > 0.0 ? int16_t(32767) : int16_t(-32768);
    };
    out.resize(2 * inq_point_count());
    int32_t i = 0;
    for (const auto& entry : points) {
        out[2 * i] = fixed(entry.second.inq_position().x);
        out[2 * i + 1] = fixed(entry.second.inq_position().y);
        ++i;
    }
    // Reported after the loop, so the output is complete and several saturated coordinates cause a
    // single report.
    if (saturated)
        report_program_error(ZUString("MarkupData::inq_points() - point beyond the 16-bit range"), kSource, __LINE__);
}

void MarkupData::set_are_set(const ZIntVector& states)
{
    if (states.inq_count() != inq_point_count()) {
        report_program_error(ZUString("MarkupData::set_are_set() - invalid call"), kSource, __LINE__);
        return;
    }
    int32_t i = 0;
    for (auto& entry : points)
        entry.second.set_set_state(states[i++]);
}

void MarkupData::inq_are_set(ZIntVector& out) const
{
    out.resize(inq_point_count());
    int32_t i = 0;
    for (const auto& entry : points)
        out[i++] = entry.second.inq_set_state();
}

void MarkupData::set_all_set_states(int32_t state)
{
    for (auto& entry : points)
        entry.second.set_set_state(state);
}

void MarkupData::set_certainties(const ZVector& values)
{
    if (values.inq_count() != 4 * inq_point_count()) {
        report_program_error(ZUString("MarkupData::set_certainties() invalid call"), kSource, __LINE__);
        return;
    }
    int32_t i = 0;
    for (auto& entry : points) {
        // Four values belong to each point: the first two form the first pair and the last two the
        // second. inq_certainties writes the same layout, so its output can be passed back here.
        entry.second.set_certainty(ZDoublePoint(values[4 * i], values[4 * i + 1]),
                                   ZDoublePoint(values[4 * i + 2], values[4 * i + 3]));
        ++i;
    }
}

void MarkupData::inq_certainties(ZVector& out) const
{
    out.resize(4 * inq_point_count(), true);
    int32_t i = 0;
    for (const auto& entry : points) {
        ZDoublePoint c01, c23;
        entry.second.inq_certainty(c01, c23);
        out[4 * i] = c01.x;
        out[4 * i + 1] = c01.y;
        out[4 * i + 2] = c23.x;
        out[4 * i + 3] = c23.y;
        ++i;
    }
}

void MarkupData::set_points_visible(const ZShortVector& visible)
{
    if (visible.inq_count() != inq_point_count()) {
        report_program_error(ZUString("MarkupData::set_points_visible() - invalid call"), kSource, __LINE__);
        return;
    }
    int32_t i = 0;
    // The array says visible while the point stores hidden, hence the inversion. Any non-zero
    // value shows the point, and inq_points_visible reads it back as 1.
    for (auto& entry : points)
        entry.second.set_hidden(visible[i++] == 0);
}

void MarkupData::inq_points_visible(ZShortVector& out) const
{
    out.resize(inq_point_count());
    int32_t i = 0;
    for (const auto& entry : points)
        out[i++] = entry.second.is_hidden() ? 0 : 1;
}

void MarkupData::inq_point_arrays(std::vector<ZDoublePoint>& positions, std::vector<ZDoublePoint>& c01,
                                  std::vector<ZDoublePoint>& c23) const
{
    // The three arrays are resized together and share one index, so element i of each describes
    // the same point.
    const size_t n = points.size();
    positions.resize(n);
    c01.resize(n);
    c23.resize(n);
    size_t i = 0;
    for (const auto& entry : points) {
        positions[i] = entry.second.inq_position();
        entry.second.inq_certainty(c01[i], c23[i]);
        ++i;
    }
}

MarkupPoint* MarkupData::set_point_visible(const ZString& name, bool visible)
{
    MarkupPoint* p = find_point(name);
    if (p)
        p->set_hidden(!visible);
    return p;
}

void MarkupData::set_all_visible(bool visible)
{
    for (auto& entry : points)
        entry.second.set_hidden(!visible);
}

// ---- queries and placement ----------------------------------------------------------------

void MarkupData::inq_point_list(PointList& list) const
{
    for (const auto& entry : points)
        list.push_back(entry.second);
}

void MarkupData::inq_marked_point_list(PointList& list) const
{
    for (const auto& entry : points)
        if (entry.second.inq_marked() != 0)
            list.push_back(entry.second);
}

void MarkupData::inq_unset_point_list(PointList& list) const
{
    for (const auto& entry : points)
        if (entry.second.inq_set_state() == 0)
            list.push_back(entry.second);
}

void MarkupData::inq_assigned_point_list(PointList& list, int32_t index) const
{
    // Only the assignment index is compared; the flag set with it by apply_assignments plays no
    // part.
    for (const auto& entry : points)
        if (entry.second.inq_assign_index() == index)
            list.push_back(entry.second);
}

int32_t MarkupData::inq_marked_count() const
{
    int32_t n = 0;
    for (const auto& entry : points)
        n += entry.second.inq_marked() != 0 ? 1 : 0;
    return n;
}

int32_t MarkupData::inq_set_count() const
{
    int32_t n = 0;
    for (const auto& entry : points)
        n += entry.second.is_set() ? 1 : 0;
    return n;
}

int32_t MarkupData::inq_unset_count() const
{
    // Defined as the complement of inq_set_count, so the two counts add up to the number of
    // points.
    return inq_point_count() - inq_set_count();
}

int32_t MarkupData::inq_first_marked(ZString& name) const
{
    int32_t n = 0;
    for (const auto& entry : points) {
        if (entry.second.inq_marked() == 0)
            continue;
        // The post-increment makes this true for the first marked point alone, while the loop runs
        // on to count the rest. With none marked, name keeps what the caller had in it.
        if (n++ == 0)
            name = entry.first;
    }
    return n;
}

void MarkupData::set_all_marked(uint8_t flag)
{
    for (auto& entry : points)
        entry.second.set_marked(flag);
}

void MarkupData::mark_points(const PointList& list)
{
    for (const MarkupPoint& p : list)
        if (MarkupPoint* here = find_point(p.inq_name()))
            here->set_marked(1);
}

void MarkupData::copy_marks(const MarkupData& other)
{
    for (auto& entry : points) {
        // Points the other markup lacks keep their present mark.
        const auto it = other.points.find(entry.first);
        if (it != other.points.end())
            entry.second.set_marked(it->second.inq_marked());
    }
}

void MarkupData::inq_marked(ZIntVector& out) const
{
    out.resize(inq_point_count());
    int32_t i = 0;
    for (const auto& entry : points)
        out[i++] = entry.second.inq_marked();
}

void MarkupData::clear_spare_flags()
{
    for (auto& entry : points)
        entry.second.set_spare_flag(0);
}

void MarkupData::apply_assignments(const AssignmentTable& table)
{
    // Earlier assignments are cleared first, so a point without a row in the table ends with flag
    // 0 and index 0. Rows naming absent points are skipped.
    for (auto& entry : points)
        entry.second.set_assignment(0, 0);
    for (const auto& row : table)
        if (MarkupPoint* p = find_point(row.first))
            p->set_assignment(row.second.flag, row.second.index);
}

void MarkupData::inq_bounds(ZDoubleRect& out) const
{
    // With no points the rectangle is left in its empty state, so callers have to allow for that.
    out.set_empty();
    for (const auto& entry : points)
        out.extend(entry.second.inq_position());
}

void MarkupData::inq_visible_bounds(ZDoubleRect& out) const
{
    out.set_empty();
    for (const auto& entry : points)
        if (!entry.second.is_hidden())
            out.extend(entry.second.inq_position());
}

void MarkupData::inq_int_bounds(ZIntRect& out) const
{
    out.set_empty();
    for (const auto& entry : points) {
        const ZDoublePoint& p = entry.second.inq_position();
        // Each coordinate is cut toward zero before the rectangle grows, so a point at (-3.7,
        // 10.9) counts as (-3, 10).
        out.extend(ZIntPoint(truncate_to_int(p.x), truncate_to_int(p.y)));
    }
}

double MarkupData::inq_roll_angle() const
{
    const MarkupPoint* a = find_point(ZString("##00426"));
    const MarkupPoint* b = find_point(ZString("##00438"));
    if (!a || !b)
        return 0.0;
    const ZDoublePoint d = b->inq_position() - a->inq_position();
    // The negated comparison also catches a NaN distance, which a test for equality with zero
    // would let through. For a step of (100, 50) the result below is atan2(50, 100), about 0.464.
    if (!(d.x * d.x + d.y * d.y > 0.0))
        return 0.0;
    return std::atan2(d.y, d.x);
}

ZDoublePoint MarkupData::inq_centroid() const
{
    // Returning early avoids dividing by zero below. Hidden and unset points count toward the mean
    // like the others.
    if (points.empty())
        return ZDoublePoint(0.0, 0.0);
    double sx = 0.0, sy = 0.0;
    for (const auto& entry : points) {
        sx += entry.second.inq_position().x;
        sy += entry.second.inq_position().y;
    }
    const double f = 1.0 / static_cast<double>(points.size());
    return ZDoublePoint(f * sx, f * sy);
}

double MarkupData::inq_rms_radius(const ZDoublePoint& centre) const
{
    if (points.empty())
        return 0.0;
    double sum = 0.0;
    for (const auto& entry : points) {
        const double dx = entry.second.inq_position().x - centre.x;
        const double dy = entry.second.inq_position().y - centre.y;
        sum += dx * dx + dy * dy;
    }
    // The mean is taken over squared distances: points (0, 0) and (6, 8) around the centre (3, 4)
    // both lie 5 away, so the result is 5.
    return std::sqrt(sum / static_cast<double>(points.size()));
}

void MarkupData::place_unset_points(const MarkupData& model, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || model.points.empty())
        return;
    const ZDoublePoint m = model.inq_centroid();
    const double r = model.inq_rms_radius(m);
    // A template whose points practically coincide has no usable size, and the division below
    // would blow up the scale. A NaN radius is turned away here too.
    if (!(r > 1e-6))
        return;
    // One factor from the width serves both axes, so the template keeps its proportions. A width
    // of 800 and a radius of 50 give a scale of 2.
    const double s = width / (8.0 * r);
    for (auto& entry : points) {
        if (entry.second.inq_set_state() != 0)
            continue;
        const auto it = model.points.find(entry.first);
        if (it == model.points.end())
            continue;
        const ZDoublePoint& t = it->second.inq_position();
        // Moves the template's centroid to the image centre. With scale 2, an 800 by 600 image,
        // centroid (100, 120) and template point (110, 120), the point lands at (420, 300).
        entry.second.set_position(
            ZDoublePoint(width * 0.5 - m.x * s + t.x * s, height * 0.5 - m.y * s + t.y * s));
    }
}

bool MarkupData::are_points_set(const ZStringArray& names) const
{
    if (points.empty())
        return false;
    int32_t i = 0;
    for (auto it = points.begin(); it != points.end() && i < names.count; ++it) {
        if (it->first.compare_equal(names.at(i))) {
            // One listed point that is unset settles the answer; unset points outside the list are
            // passed over. An empty list gives true once the markup has any point.
            if (it->second.inq_set_state() == 0)
                return false;
            ++i;
        }
    }
    return i >= names.count;
}

bool MarkupData::misses_points_of(const MarkupData& other) const
{
    // Both maps are sorted, so here can advance on every step while there waits for its match.
    // With a, b, c here and b, d there, b is matched, d is not, and running out of own points
    // gives true.
    auto here = points.begin();
    auto there = other.points.begin();
    while (true) {
        if (there == other.points.end())
            return false;
        if (here == points.end())
            return true;
        if (here->first.compare_equal(there->first))
            ++there;
        ++here;
    }
}

bool MarkupData::is_covered_by(const MarkupData& other) const
{
    // The full subset test: every name here is met, in order, in the other's names.
    auto here = points.begin();
    for (auto there = other.points.begin(); there != other.points.end() && here != points.end(); ++there)
        if (here->first.compare_equal(there->first))
            ++here;
    return here == points.end();
}

int32_t MarkupData::inq_names_checksum() const
{
    // The sum is unsigned because its wrap-around is defined. A byte 0xFF is widened to -1 and so
    // subtracts 1. Order does not matter: "ab" and "ba" both give 195.
    uint32_t sum = 0;
    for (const auto& entry : points)
        for (int k = 0; k < entry.first.inq_length(); ++k)
            sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(entry.first.inq_char(k))));
    return static_cast<int32_t>(sum);
}
