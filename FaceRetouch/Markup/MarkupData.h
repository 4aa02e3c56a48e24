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

    const char* class_name() const override;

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

    // Set by the point-set edits; not stored.
    bool is_changed() const { return changed != 0; }
    void set_changed(bool on) { changed = on ? 1 : 0; }

private:
    std::map<ZString, MarkupPoint> points;
    int32_t next_id = 1;
    uint8_t changed = 0;
    ZString name_tag;
};
