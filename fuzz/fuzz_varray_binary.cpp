// VArray's binary file form (load_binary) on a file holding the input.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OrvixVisionLib::VArray array;
    try {
        array.load_binary(OrvixVisionLib::VString(fuzz_support::input_file(data, size, ".bin").c_str()));
    } catch (const std::exception&) {
    }
    return 0;
}
