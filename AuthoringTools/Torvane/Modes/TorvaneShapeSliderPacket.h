#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZRStream;
class ZWStream;

// The shape sliders' values as a project file keeps them: a versioned payload of slider
// names and values. Big-endian, as every packet stream:
//   int32 version (1)
//   int32 count
//   count times: int32 byte length of the name (1 ... 255), the name in UTF-8 (no zero
//   byte), the value as an IEEE double (its 64 bits, high word first).
// Names travel instead of positions so that a slider added or dropped later does not
// shift the others; a reader ignores names it does not know.
struct ShapeSliderEntry
{
    std::string name;
    double value = 0.0;
};

class TorvaneShapeSliderPacket
{
public:
    static constexpr int32_t version = 1;
    static constexpr int32_t longest_name = 255;

    static void write(ZWStream& out, const std::vector<ShapeSliderEntry>& entries);
    // Reads a payload of `length` bytes (the packet's length). False, with the reason in
    // `error`, for another version, a count or name length the payload cannot hold, a
    // value that is not a finite number or a payload that ends early; `entries` is then
    // left empty.
    static bool read(ZRStream& in, int64_t length, std::vector<ShapeSliderEntry>& entries, std::string& error);
};
