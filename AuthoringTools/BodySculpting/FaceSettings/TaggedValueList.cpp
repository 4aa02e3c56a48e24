/*
 * Keeps small tagged settings in a list and moves them to and from a stream in four-byte entries.
 * Both add and read append without looking for an equal tag, and find returns the earliest match,
 * so a later duplicate stays hidden but is still written. The caller supplies the byte count to
 * read, since write stores none.
 */
#include "AuthoringTools/BodySculpting/FaceSettings/TaggedValueList.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

namespace BodySculpting {

void TaggedValueList::add(const char* tag, int16_t value)
{
    TaggedValue entry;
    entry.tag[0] = tag[0];
    // The second character is read only when the first is not the terminator, so an empty tag is
    // not read past its end.
    entry.tag[1] = tag[0] != 0 ? tag[1] : 0;
    entry.value = value;
    entries.push_back(entry);
}

bool TaggedValueList::find(const char* tag, int16_t& value) const
{
    for (const TaggedValue& entry : entries)
        if (entry.has_tag(tag)) {
            value = entry.value;
            return true;
        }
    return false;
}

int TaggedValueList::read(ZRStream& stream, int byte_count)
{
    if (byte_count <= 0)
        return 0;
    // A count of 10 gives two entries here and leaves two bytes for the skipping loop.
    for (int i = 0; i < byte_count / 4; ++i) {
        uint8_t first, second;
        int16_t value;
        // Entries appended before a failed read stay in the list.
        if (!stream.read_uint8(first) || !stream.read_uint8(second) || !stream.read_int16(value))
            return 1;
        TaggedValue entry;
        entry.tag[0] = static_cast<char>(first);
        entry.tag[1] = static_cast<char>(second);
        entry.value = value;
        entries.push_back(entry);
    }
    for (int i = 0; i < byte_count % 4; ++i) {
        uint8_t skipped;
        if (!stream.read_uint8(skipped))
            return 1;
    }
    return 0;
}

void TaggedValueList::write(ZWStream& stream) const
{
    for (const TaggedValue& entry : entries) {
        stream.write_uint8(static_cast<uint8_t>(entry.tag[0]));
        stream.write_uint8(static_cast<uint8_t>(entry.tag[1]));
        // The cast keeps the bit pattern, so -1 goes out as 0xFFFF and is read back as -1.
        stream.write_uint16(static_cast<uint16_t>(entry.value));
    }
}

} // namespace BodySculpting
