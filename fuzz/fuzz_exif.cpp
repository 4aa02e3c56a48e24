// The EXIF reader on a file holding the input (read as TIFF directories, or as a JPEG
// file's EXIF segment).

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "Utility/ImageFiles/ZExifData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZExifData::load(ZFilePath(fuzz_support::input_file(data, size, ".tif").c_str()));
    return 0;
}
