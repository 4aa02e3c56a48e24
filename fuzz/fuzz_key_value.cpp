// Key-value files, text ("ZKVD:A0") and binary ("ZKVD:B0"), read from the input; the
// dictionary read is then written in both forms and read back.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDInput.h"
#include "Utility/KeyValue/ZKVDOutput.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZByteBuffer bytes(data, int(size));
    try {
        ZRMemory in(&bytes);
        ZKVDInput input(in);
        const std::unique_ptr<ZKVD> dictionary = input.read();
        if (!dictionary)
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
