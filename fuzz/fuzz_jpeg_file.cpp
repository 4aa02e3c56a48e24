// The JPEG file reader on a file holding the input.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "Utility/ImageFiles/ZJpgImageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_support::read_image_file<ZJpgImageReader>(data, size, ".jpg");
}
