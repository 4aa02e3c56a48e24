#pragma once

#include <cstdint>
#include <vector>

class ZRStream;
class ZWStream;

// One entry of a session's usage statistics: an event kind, how many times in a row it
// happened, and the named values that came with its latest occurrence. The kind and the
// value identifiers are indexes into name lists that the statistics writer keeps.
// Invariant: identifiers and values have the same length; entry i of one belongs to
// entry i of the other.
class TorvaneSessionInfoRecord
{
public:
    // Count 1 and no values; the writer sets the kind before the entry is used.
    TorvaneSessionInfoRecord();

    // Binary form, every number 32 bits big-endian: kind, n = number of values, n pairs
    // (identifier, value narrowed to a float), count. 12 + 8 x n bytes.
    void write(ZWStream& stream) const;
    // Clears both lists and reads the binary form back, each float widened to a double.
    // True when everything up to the count was read; false when the stream ends early or
    // the value count is negative or more than the stream can hold.
    bool read(ZRStream& stream);

    int32_t count = 1;
    int32_t kind = 0;
    std::vector<int32_t> identifiers;
    std::vector<double> values;
};
