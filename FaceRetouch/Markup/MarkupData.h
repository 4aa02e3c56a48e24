#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "FaceRetouch/Markup/MarkupPoint.h"
#include "Utility/Core/ZOpStack.h"
#include "Utility/Core/ZString.h"
#include "Utility/KeyValue/ZObject.h"

class ZDoubleRect;
class ZIntRect;
class ZIntVector;
class ZShortVector;
class ZVector;

// The markup of one face: a set of named points, unique by name and walked in name
// order (byte-wise, unsigned), so that index i of every per-point array is the i-th
// point in that order.
//
// A pointer handed out by find_point stays valid until that point is removed or the
// markup is cleared, assigned or destroyed. Nothing here locks: the owner serialises
// every use.
class MarkupData : public ZObject
{
public:
    using PointList = std::list<MarkupPoint>;

    // One entry of an assignment table: a text for the owner, an index and a flag.
    struct Assignment
    {
        ZString text;
        int32_t index = 0;
        uint8_t flag = 0;
    };
    using AssignmentTable = std::map<ZString, Assignment>;

    // No points, next generated number 1, not changed.
    MarkupData() = default;

    // From a markup dictionary: "next_id" (required), then p00000, p00001, ... up to the
    // first absent key, each a single nested point dictionary; a repeated name keeps the
    // first point. A missing or malformed entry throws the dictionary's ZKVDException.
    MarkupData(const ZKVD& dictionary, ZObjectReader& reader, int32_t id);

    const char* class_name() const override;
    // One nested point dictionary per point under its key in point order, then "next_id".
    std::unique_ptr<ZKVD> to_kvd(ZObjectWriter& writer) const override;
    // Files "MarkupData" in the object class registry.
    static void register_class();
    // The key of the point at `index` in point order: 'p' and the index with at least five
    // digits (p00000 ... p99999, p100000, ...).
    static ZString point_key(int32_t index);

    // Back to the state of a new markup.
    void clear();
    int32_t inq_point_count() const { return static_cast<int32_t>(points.size()); }
    // The point of exactly that name, or null; an empty name always gives null.
    MarkupPoint* find_point(const ZString& name);
    const MarkupPoint* find_point(const ZString& name) const;
    // Index of the named point in name order; -1 when absent.
    int32_t inq_point_index(const ZString& name) const;

    // Inserts a copy unless a point of that name exists; marks the markup changed either way.
    void add_point(const MarkupPoint& point);
    // Removes the named point, handing back its position when asked; false (and nothing
    // changed) when there is no such point.
    bool remove_point(const ZString& name, ZDoublePoint* position = nullptr);

    // Gives the named point the new name, every other field kept. Refused (false, nothing
    // changed) when the old name is absent or the new one is already in use, since the
    // point would otherwise be lost.
    bool rename_point(const ZString& old_name, const ZString& new_name);
    // "#", the name tag, "#" and next_id with at least five digits; next_id then advances.
    // Adds no point.
    ZString make_point_name();
    void set_name_tag(const ZString& tag) { name_tag = tag; }

    const ZString& inq_name_tag() const { return name_tag; }
    int32_t inq_next_id() const { return next_id; }
    // The names in point order.
    void inq_names(ZStringArray& out) const;

    // Set by the point-set edits; not stored.
    bool is_changed() const { return changed != 0; }
    void set_changed(bool on) { changed = on ? 1 : 0; }

    // The undo history carried with the markup: copied with it (every operation cloned),
    // never stored.
    ZOpStack& inq_op_stack() { return op_stack; }
    const ZOpStack& inq_op_stack() const { return op_stack; }

    // ---- point-set edits ----
    // Whether every listed name is met in one forward pass over the points: the list must
    // be in point order without repeats. An empty list gives true.
    bool has_points(const ZStringArray& names) const;
    // Unless has_points holds, inserts an unset point for every listed name not present.
    void add_missing_points(const ZStringArray& names);
    // Inserts copies of the other's points whose names are not present here.
    void merge_points(const MarkupData& other);
    // Unsets every point, then overwrites each point that the other markup has with a full
    // copy of it; the other's further points are not added.
    void adopt_points(const MarkupData& other);
    // Each point that the other markup has takes its position.
    void copy_positions(const MarkupData& other);
    // Each listed point present here takes the listed position.
    void set_positions(const PointList& list);

    // ---- bulk arrays in point order (n points) ----
    // Wrong lengths are reported and change nothing.
    void set_points(const ZVector& xy);                  // 2n doubles
    void set_points(const ZShortVector& xy);             // 2n sixteenths of a pixel
    void inq_points(ZVector& out) const;
    // Sixteenths of a pixel, rounded half down; a coordinate beyond -2048 .. 2047.9375
    // pixels is saturated to the 16-bit range (reported once per call) instead of wrapping.
    void inq_points(ZShortVector& out) const;
    void set_are_set(const ZIntVector& states);          // n; resets every certainty
    void inq_are_set(ZIntVector& out) const;
    void set_all_set_states(int32_t state);
    void set_certainties(const ZVector& values);         // 4n
    void inq_certainties(ZVector& out) const;
    void set_points_visible(const ZShortVector& visible); // n; 0 hides
    void inq_points_visible(ZShortVector& out) const;
    void inq_point_arrays(std::vector<ZDoublePoint>& positions, std::vector<ZDoublePoint>& c01,
                          std::vector<ZDoublePoint>& c23) const;
    // The named point, made visible or hidden; null when absent.
    MarkupPoint* set_point_visible(const ZString& name, bool visible);
    void set_all_visible(bool visible);

    // ---- queries and placement (none marks the markup changed) ----
    // The list operations append copies in point order.
    void inq_point_list(PointList& list) const;
    void inq_marked_point_list(PointList& list) const;
    void inq_unset_point_list(PointList& list) const;
    void inq_assigned_point_list(PointList& list, int32_t index) const;
    int32_t inq_marked_count() const;
    int32_t inq_set_count() const;
    int32_t inq_unset_count() const;
    // The number of marked points; the first one's name goes to `name` when there is one.
    int32_t inq_first_marked(ZString& name) const;
    void set_all_marked(uint8_t flag);
    void mark_points(const PointList& list);
    void copy_marks(const MarkupData& other);
    void inq_marked(ZIntVector& out) const;
    void clear_spare_flags();
    void apply_assignments(const AssignmentTable& table);
    void inq_bounds(ZDoubleRect& out) const;
    void inq_visible_bounds(ZDoubleRect& out) const;
    void inq_int_bounds(ZIntRect& out) const;
    ZDoublePoint inq_centroid() const;
    // Angle (radians, atan2) of the line from eye corner "##00426" to eye corner
    // "##00438": the face's roll. 0 when either is missing or the two coincide.
    double inq_roll_angle() const;
    double inq_rms_radius(const ZDoublePoint& centre) const;
    // Places the unset points at the template's same-named points, the template scaled so
    // that its RMS radius is an eighth of the width and centred on the image.
    void place_unset_points(const MarkupData& model, int32_t width, int32_t height);
    // False for an empty markup; otherwise the has_points pass with every met point set.
    bool are_points_set(const ZStringArray& names) const;
    // Whether the other markup has a name that this one lacks.
    bool misses_points_of(const MarkupData& other) const;
    // Whether every name of this markup is in the other.
    bool is_covered_by(const MarkupData& other) const;
    // Sum of every byte of every name as a signed 8-bit value, wrapping at 32 bits.
    int32_t inq_names_checksum() const;

private:
    std::map<ZString, MarkupPoint> points;
    int32_t next_id = 1;
    uint8_t changed = 0;
    ZString name_tag;
    ZOpStack op_stack;
};
