// VImage::read_from_stream on the input.

#include <cstddef>
#include <cstdint>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

// Has an image read itself from a memory stream over the input; any result of the read goes
// unused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZByteBuffer bytes(data, int(size));
    ZRMemory in(&bytes);
    OrvixVisionLib::VImage image;
    image.read_from_stream(in);
    return 0;
}
