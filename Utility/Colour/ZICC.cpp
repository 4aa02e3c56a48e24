#include "Utility/Colour/ZICC.h"

#include <lcms2.h>

ZICC::ZICC(const ZByteBuffer& source) : bytes(source)
{
}

ZICC& ZICC::operator=(const ZICC& other)
{
    if (this != &other)
        bytes = other.bytes;
    return *this;
}

bool ZICC::operator==(const ZICC& other) const
{
    return bytes == other.bytes;
}

void* ZICC::open_profile() const
{
    if (is_empty())
        return nullptr;
    return cmsOpenProfileFromMem(bytes.data, static_cast<cmsUInt32Number>(bytes.size));
}

std::shared_ptr<ZICC> make_default_profile()
{
    return std::make_shared<ZICC>();
}
