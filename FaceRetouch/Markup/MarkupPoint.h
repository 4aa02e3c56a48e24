#pragma once

#include <cstdint>

#include "Utility/Core/ZString.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/KeyValue/ZObject.h"

// One named point of a face markup: its position in pixels of the image the markup
// describes, whether and how it was placed, and how certain its position is.
//
// The set state is 0 for a point not placed, 1 for a point placed by the user and 2 for
// one placed by the automatic landmark fitting; every non-zero value counts as set and
// any value is kept as given. The certainty is the pair of rows (c0, c1), (c2, c3) of a
// 2 x 2 matrix; the identity (1, 0, 0, 1) is the neutral value.
//
// The name is the point's identity within a markup and its ordering key.
class MarkupPoint : public ZObject
{
public:
    // Empty name, position (0, 0), not set.
    MarkupPoint() = default;
    // The named point at (0, 0), not set.
    explicit MarkupPoint(const ZString& name);
    // The named point at the position, set (state 1).
    MarkupPoint(const ZString& name, const ZDoublePoint& position);

    // From a point dictionary: "name" (one string) and "position" (two floats) required,
    // "set" (one integer) optional with 1 in its absence; every other field at its default.
    // A missing or malformed entry throws the dictionary's ZKVDException.
    MarkupPoint(const ZKVD& dictionary, ZObjectReader& reader, int32_t id);

    const char* class_name() const override;
    // "name", "position" (display precision 6) and "set"; nothing else is stored.
    std::unique_ptr<ZKVD> to_kvd(ZObjectWriter& writer) const override;
    // Files "MarkupPoint" in the object class registry.
    static void register_class();

    const ZString& inq_name() const { return name; }
    const ZDoublePoint& inq_position() const { return position; }
    int32_t inq_set_state() const { return set_state; }
    bool is_set() const { return set_state != 0; }
    bool is_hidden() const { return hidden != 0; }

    // Moves the point; nothing else changes.
    void set_position(const ZDoublePoint& p) { position = p; }
    // Stores the state and resets the certainty to the neutral value: a point that is
    // placed again starts with no positional bias.
    void set_set_state(int32_t state);
    // c0, c1 from the first pair and c2, c3 from the second; the state is unchanged.
    void set_certainty(const ZDoublePoint& first, const ZDoublePoint& second);
    void inq_certainty(ZDoublePoint& first, ZDoublePoint& second) const;
    void set_hidden(bool on) { hidden = on ? 1 : 0; }

    // Fields held for the markup's owner; copied with the point, never stored.
    uint8_t inq_marked() const { return marked; }
    void set_marked(uint8_t value) { marked = value; }
    uint8_t inq_spare_flag() const { return spare_flag; }
    void set_spare_flag(uint8_t value) { spare_flag = value; }
    int32_t inq_spare_value() const { return spare_value; }
    void set_spare_value(int32_t value) { spare_value = value; }
    uint8_t inq_assign_flag() const { return assign_flag; }
    int32_t inq_assign_index() const { return assign_index; }
    void set_assignment(uint8_t flag, int32_t index)
    {
        assign_flag = flag;
        assign_index = index;
    }

    // Orders by name, byte-wise on unsigned values (an empty name first).
    bool operator<(const MarkupPoint& other) const { return name < other.name; }

private:
    friend class MarkupData;
    // Changes the name only; the markup keeps names unique and its set ordered.
    void set_name(const ZString& n) { name = n; }

    ZString name;
    ZDoublePoint position;
    int32_t set_state = 0;
    double certainty[4] = {1.0, 0.0, 0.0, 1.0};
    uint8_t hidden = 0;
    uint8_t spare_flag = 0;
    uint8_t marked = 0;
    int32_t spare_value = 0;
    uint8_t assign_flag = 0;
    int32_t assign_index = 0;
};
