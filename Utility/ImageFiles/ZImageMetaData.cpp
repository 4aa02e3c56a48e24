/*
 * Keeps a photograph's shared metadata records consistent as they are set. Each change of the EXIF
 * block or the profile rewrites the colour-space code in the EXIF block, and each new IPTC block
 * is passed through the resource filter below. Both steps alter the pointed-to record itself, so
 * other holders see the result.
 */
#include "Utility/ImageFiles/ZImageMetaData.h"

#include <cstring>

#include "Utility/Colour/ZICC.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZImageAttrs.h"

ZImageMetaData::ZImageMetaData(std::shared_ptr<ZImageExtraInformation> extra_information,
                               std::shared_ptr<ZICC> icc_profile, std::shared_ptr<ZData> iptc,
                               std::shared_ptr<ZData> xmp)
    : extra_information(std::move(extra_information)),
      icc_profile(std::move(icc_profile)),
      iptc(std::move(iptc)),
      xmp(std::move(xmp))
{
    normalise_iptc();
}

ZImageMetaData::ZImageMetaData(std::shared_ptr<ZImageExtraInformation> extra_information,
                               std::shared_ptr<ZICC> icc_profile, std::shared_ptr<ZExifData> exif)
    : extra_information(std::move(extra_information)), icc_profile(std::move(icc_profile)), exif(std::move(exif))
{
    // No IPTC block can be present here, so only the colour space needs settling.
    update_exif_colour_space();
}

void ZImageMetaData::set_exif(std::shared_ptr<ZExifData> block)
{
    exif = std::move(block);
    update_exif_colour_space();
}

void ZImageMetaData::set_icc_profile(std::shared_ptr<ZICC> profile)
{
    icc_profile = std::move(profile);
    update_exif_colour_space();
}

void ZImageMetaData::set_iptc(std::shared_ptr<ZData> block)
{
    iptc = std::move(block);
    normalise_iptc();
}

void ZImageMetaData::set_xmp(std::shared_ptr<ZData> block)
{
    xmp = std::move(block);
}

void ZImageMetaData::normalise_iptc()
{
    // A block that does not parse stays as it is, because the filter reports false.
    if (!iptc)
        return;
    ZByteBuffer filtered;
    if (filter_photoshop_resources(iptc->bytes, filtered))
        iptc->bytes = std::move(filtered);
}

void ZImageMetaData::update_exif_colour_space()
{
    if (exif)
        exif->set_colour_space(icc_profile ? icc_profile->inq_exif_colour_space() : 0);
}

namespace {

uint32_t be16(const uint8_t* p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}

uint32_t be32(const uint8_t* p)
{
    // The cast comes before the shift so that a top byte of 0x80 or more does not reach a signed
    // int's sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

bool filter_photoshop_resources(const ZByteBuffer& block, ZByteBuffer& out)
{
    const uint8_t* b = block.data;
    const uint64_t n = uint64_t(block.size > 0 ? block.size : 0);
    if (n <= 13 || std::memcmp(b, "Photoshop 3.0", 13) != 0)
        return false;
    ZByteBuffer result(b, 14);
    uint64_t p = 14;
    while (p < n) {
        // Signature, identifier and at least the name's length byte.
        if (n - p < 7 || std::memcmp(b + p, "8BIM", 4) != 0)
            return false;
        const uint32_t id = be16(b + p + 4);
        // The length byte and name together are padded to an even size: a 4-character name takes 5
        // bytes, rounded to 6, while an empty one takes 2.
        uint64_t name_field = uint64_t(b[p + 6]) + 1;
        name_field += name_field & 1;
        const uint64_t size_at = p + 6 + name_field;
        if (size_at + 4 > n)
            return false;
        const uint64_t size = be32(b + size_at);
        const uint64_t data_at = size_at + 4;
        // Compared by subtraction with what is left, so a huge stated size is refused before any
        // byte is copied.
        if (size > n - data_at)
            return false;
        // The padding byte of an odd size may be missing at the very end.
        const uint64_t end = std::min(n, data_at + size + (size & 1));
        // A kept resource is copied whole, with its header, name and padding.
        if (id != 1033 && id != 1036)
            result.append(b + p, int(end - p));
        p = end;
    }
    // Assigned only after the last resource has parsed, so a failure midway leaves the caller's
    // buffer alone.
    out = std::move(result);
    return true;
}
