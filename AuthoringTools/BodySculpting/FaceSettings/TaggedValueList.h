#pragma once

#include <cstdint>
#include <list>

class ZRStream;
class ZWStream;

namespace BodySculpting {

// A flag or small number under a two-letter tag.
struct TaggedValue {
    char tag[2] = {0, 0};
    int16_t value = 0;

    bool has_tag(const char* t) const { return tag[0] == t[0] && tag[1] == t[1]; }
};

// Settings of the face editor kept as two-letter tags with 16-bit values, in insertion
// order. Stream form: 4 bytes an entry (the two tag characters, then the value as a
// big-endian 16-bit integer) and no count: the enclosing stream knows the group's length.
class TaggedValueList
{
public:
    // Appends an entry; the tag is its first two characters.
    void add(const char* tag, int16_t value);
    // The value of the first entry whose two tag characters match; false (value untouched)
    // when there is none.
    bool find(const char* tag, int16_t& value) const;
    // Reads the whole entries within byte_count bytes and appends them; bytes of the count
    // beyond the last whole entry are read and skipped, so the stream stays at the next
    // field. Returns 1 as soon as a read fails, otherwise 0.
    int read(ZRStream& stream, int byte_count);
    // Every entry in list order.
    void write(ZWStream& stream) const;

    int inq_count() const { return static_cast<int>(entries.size()); }
    const std::list<TaggedValue>& inq_entries() const { return entries; }

private:
    std::list<TaggedValue> entries;
};

} // namespace BodySculpting
