/*
 * Keeps a profile as raw bytes and lets Little CMS interpret them only when asked. Each query
 * opens its own handle from the bytes, takes its answer and closes the handle again, so no handle
 * is stored in the object and repeated queries parse the profile anew.
 */
#include "Utility/Colour/ZICC.h"

#include <lcms2.h>

#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZRFile.h"

namespace {

ZString profile_text(const ZICC& profile, cmsInfoType info)
{
    cmsHPROFILE handle = static_cast<cmsHPROFILE>(profile.open_profile());
    if (handle == nullptr)
        return ZString();
    // Holds at most 511 characters and the terminator; longer text is cut, so searches in a
    // description see only that part.
    char text[512] = {};
    const cmsUInt32Number n = cmsGetProfileInfoASCII(handle, info, cmsNoLanguage, cmsNoCountry, text, sizeof text);
    cmsCloseProfile(handle);
    return n > 0 ? ZString(text) : ZString();
}

}  // namespace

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
    // Little CMS works on its own copy of the memory block, so the handle stays usable if bytes
    // changes later.
    return cmsOpenProfileFromMem(bytes.data, static_cast<cmsUInt32Number>(bytes.size));
}

bool ZICC::is_rgb() const
{
    cmsHPROFILE handle = static_cast<cmsHPROFILE>(open_profile());
    if (handle == nullptr)
        return false;
    const bool rgb = cmsGetColorSpace(handle) == cmsSigRgbData;
    cmsCloseProfile(handle);
    return rgb;
}

ZString ZICC::inq_description() const
{
    return profile_text(*this, cmsInfoDescription);
}

ZString ZICC::inq_manufacturer() const
{
    return profile_text(*this, cmsInfoManufacturer);
}

ZString ZICC::inq_model() const
{
    return profile_text(*this, cmsInfoModel);
}

int ZICC::inq_exif_colour_space() const
{
    ZString description = inq_description();
    description.make_lower();
    // sRGB is tested first here and case is ignored, whereas ZColourProfileFolder::scan tests
    // Adobe RGB first and respects case.
    if (description.find("srgb") >= 0)
        return 1;
    if (description.find("adobe rgb") >= 0)
        return 2;
    return 0xFFFF;
}

bool ZICC::load(const ZFilePath& path)
{
    // Emptied before anything can fail, so a failed load never leaves the previous profile behind;
    // the handlers below likewise drop a partly read file.
    bytes.reset();
    if (!path.is_file())
        return false;
    try {
        read_file(path, bytes);
    } catch (const ZException&) {
        bytes.reset();
        return false;
    } catch (const std::bad_alloc&) {
        bytes.reset();
        return false;
    }
    // Success means that bytes were read, not that they form a profile; open_profile or is_rgb
    // tells that.
    return bytes.size > 0;
}

std::shared_ptr<ZICC> make_empty_profile()
{
    return std::make_shared<ZICC>();
}

bool profiles_equal(const std::shared_ptr<ZICC>& a, const std::shared_ptr<ZICC>& b)
{
    // A null pointer equals only another null, so a missing profile and an empty one differ.
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}
