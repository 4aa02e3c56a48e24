#pragma once

// Colour profiles made by the tests through Little CMS, as the bytes it saves.

#include <cstdint>
#include <vector>

#include <lcms2.h>

#include "Utility/Core/ZByteBuffer.h"

namespace profile_test {

// The bytes Little CMS saves for `profile`, which is closed afterwards.
inline std::vector<uint8_t> saved_profile_bytes(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// The same bytes held in a buffer.
inline ZByteBuffer saved_profile(cmsHPROFILE profile)
{
    const std::vector<uint8_t> bytes = saved_profile_bytes(profile);
    return ZByteBuffer(bytes.data(), int(bytes.size()));
}

}  // namespace profile_test
