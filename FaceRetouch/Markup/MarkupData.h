#pragma once

#include <cstdint>
#include <map>

#include "FaceRetouch/Markup/MarkupPoint.h"
#include "Utility/Core/ZString.h"
#include "Utility/KeyValue/ZObject.h"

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
    int32_t inq_next_id() const { return next_id; }

    // Set by the point-set edits; not stored.
    bool is_changed() const { return changed != 0; }
    void set_changed(bool on) { changed = on ? 1 : 0; }

private:
    std::map<ZString, MarkupPoint> points;
    int32_t next_id = 1;
    uint8_t changed = 0;
    ZString name_tag;
};
