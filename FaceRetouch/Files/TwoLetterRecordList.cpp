/*
 * Keeps 16-bit values under two-letter keys in a plain vector; add and read both append, so
 * repeated keys are kept and find returns the earliest.
 */
#include "FaceRetouch/Files/TwoLetterRecordList.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

void TwoLetterRecordList::add(const char* key, int value)
{
    Record r;
    r.key[0] = key[0];
    // An empty key has no second character to read, so both letters become zero.
    r.key[1] = key[0] != 0 ? key[1] : 0;
    // Only the low 16 bits are kept: -1 is stored as 65535, and 65541 as 5.
    r.value = uint16_t(value);
    records.push_back(r);
}

bool TwoLetterRecordList::find(const char* key, uint16_t& value) const
{
    for (const Record& r : records)
        if (r.key[0] == key[0] && r.key[1] == key[1]) {
            value = r.value;
            return true;
        }
    return false;
}

int TwoLetterRecordList::read(ZRStream& in, int length)
{
    for (int done = 0; done < length; done += 4) {
        uint8_t a = 0;
        uint8_t b = 0;
        uint16_t v = 0;
        if (!in.read_uint8(a) || !in.read_uint8(b) || !in.read_uint16(v))
            return 1;
        Record r;
        r.key[0] = char(a);
        r.key[1] = char(b);
        r.value = v;
        records.push_back(r);
    }
    return 0;
}

void TwoLetterRecordList::write(ZWStream& out) const
{
    for (const Record& r : records) {
        out.write_uint8(uint8_t(r.key[0]));
        out.write_uint8(uint8_t(r.key[1]));
        out.write_uint16(r.value);
    }
}
