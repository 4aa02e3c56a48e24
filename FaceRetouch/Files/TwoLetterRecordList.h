#pragma once

#include <cstdint>
#include <vector>

class ZRStream;
class ZWStream;

// A small list of 16-bit values, each under a key of two letters: the face
// editor's flags and small numbers in its project and state streams. The
// binary form is 4 bytes a record (letter, letter, uint16 big-endian) with
// nothing between records; the packet length ends the list.
class TwoLetterRecordList
{
public:
    struct Record {
        char key[2] = {0, 0};
        uint16_t value = 0;
    };

    // Appends a record; `key` is two characters (a shorter text is padded
    // with zero).
    void add(const char* key, int value);
    // The value of the first record with the key; false when none has it.
    bool find(const char* key, uint16_t& value) const;

    // Appends 4-byte records while fewer than `length` bytes were read.
    // 0, or 1 when a record cannot be read (the records read before stay).
    int read(ZRStream& in, int length);
    // Every record in order.
    void write(ZWStream& out) const;

    const std::vector<Record>& inq_records() const { return records; }

private:
    std::vector<Record> records;
};
