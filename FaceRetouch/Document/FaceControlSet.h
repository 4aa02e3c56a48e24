#pragma once

#include <cstdint>
#include <map>
#include <vector>

class ZRStream;
class ZWStream;

// The values of one face's editor controls as its streams carry them: the
// integer value of every slider by control id, and the open flag of every
// top-level section in tree order. The control trees themselves (the nodes,
// their ranges and their bindings to the face engine) are not built here: an
// id that a stream names becomes a slider or a section of this set.
class FaceControlSet
{
public:
    struct Section {
        int32_t id = 0;
        bool open = false;
    };

    void set_slider_value(int32_t id, int32_t value);
    // False when there is no slider with the id.
    bool inq_slider_value(int32_t id, int32_t& value) const;
    const std::map<int32_t, int32_t>& inq_slider_values() const { return slider_values; }

    // Sets the flag of the section with the id, appending the section when it
    // is not there yet.
    void set_section_open(int32_t id, bool open);
    const std::vector<Section>& inq_sections() const { return sections; }

    // The slider value list: (int32 id, int32 value) pairs ending with id -1.
    void write_flagged_slider_values(ZWStream& out) const;
    // Reads a slider value list and sets the sliders; true when the end mark
    // was read, false when the data ended before it (the pairs read stay).
    bool read_slider_values(ZRStream& in);

    // The section list: int32 id and an int8 flag per top-level section.
    void write_section_flags(ZWStream& out) const;
    // Reads 5-byte section records while `length` bytes hold a whole one; the
    // bytes of a last incomplete record are skipped.
    void read_section_flags(ZRStream& in, int length);

private:
    std::map<int32_t, int32_t> slider_values;
    std::vector<Section> sections;
};
