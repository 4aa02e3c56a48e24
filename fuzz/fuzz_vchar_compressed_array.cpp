// VCharCompressedArray::read (the stream form) on the input.

#include <cstddef>
#include <cstdint>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"

// Wraps the input in a memory stream and has a compressed array parse it once; whatever the read
// returns is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZByteBuffer bytes(data, int(size));
    ZRMemory in(&bytes);
    OrvixVisionLib::VCharCompressedArray compressed;
    compressed.read(in);
    return 0;
}
