// Key-value files, text ("ZKVD:A0") and binary ("ZKVD:B0"), read from the input; the
// dictionary read is then written in both forms and read back.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVDInput.h"
#include "Utility/KeyValue/ZKVDOutput.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

namespace {

// The elements of a dictionary and of every dictionary inside it.
int64_t total_elements(const ZKVD& dictionary)
{
    int64_t total = 0;
    for (const ZKV& entry : dictionary) {
        total += entry.count();
        if (entry.inq_type() == ZKV::TYPE_KVD) {
            const auto& nested = static_cast<const ZKVKVD&>(entry);
            for (int32_t i = 0; i < nested.count(); ++i)
                total += total_elements(nested.at(i));
        }
    }
    return total;
}

// A few bytes of the binary form may hold millions of zeros (a zero-width integer
// array); writing those out as text and parsing them again only measures the text
// form's speed under instrumentation, so such dictionaries skip the round trips.
constexpr int64_t round_trip_elements = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZByteBuffer bytes(data, int(size));
    try {
        ZRMemory in(&bytes);
        ZKVDInput input(in);
        const std::unique_ptr<ZKVD> dictionary = input.read();
        if (!dictionary || total_elements(*dictionary) > round_trip_elements)
            return 0;
        for (const bool binary : {false, true}) {
            ZByteBuffer written;
            ZWMemory out(&written);
            ZKVDOutput(out, binary).write(*dictionary);
            ZRMemory again(&written);
            ZKVDInput(again).read();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
