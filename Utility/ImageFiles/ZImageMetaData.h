#pragma once

#include <memory>

#include "Utility/Core/ZByteBuffer.h"

class ZExifData;
class ZICC;
class ZImageExtraInformation;

// A block of bytes carried through unchanged: the IPTC (Photoshop resources) and XMP
// payloads of an image file.
class ZData
{
public:
    ZData() = default;
    explicit ZData(const ZByteBuffer& bytes) : bytes(bytes) {}
    ZData(const void* p, int n) : bytes(p, n) {}

    ZByteBuffer bytes;
};

// The metadata that travels with a photograph from the file it was read from to the files
// it is exported to: resolution, ICC profile, IPTC, XMP and EXIF, each shared and each may
// be absent. Readers fill the first four; the caller loads the EXIF block from the same
// file (ZExifData::load) and sets it.
//
// Invariant: an EXIF block's ColorSpace equals the ICC profile's EXIF colour-space code,
// or 0 without a profile. The constructors and set_exif / set_icc_profile keep it (they
// change the shared EXIF block in place).
// An IPTC block that parses as Photoshop image resources is kept without its embedded
// thumbnails (resources 1033 and 1036), which describe the old pixels.
class ZImageMetaData
{
public:
    ZImageMetaData() = default;
    ZImageMetaData(std::shared_ptr<ZImageExtraInformation> extra_information, std::shared_ptr<ZICC> icc_profile,
                   std::shared_ptr<ZData> iptc, std::shared_ptr<ZData> xmp);
    ZImageMetaData(std::shared_ptr<ZImageExtraInformation> extra_information, std::shared_ptr<ZICC> icc_profile,
                   std::shared_ptr<ZExifData> exif);
    // Copies share the pointed-to records.
    ZImageMetaData(const ZImageMetaData&) = default;
    ZImageMetaData& operator=(const ZImageMetaData&) = default;

    void set_exif(std::shared_ptr<ZExifData> exif);
    void set_icc_profile(std::shared_ptr<ZICC> profile);
    void set_iptc(std::shared_ptr<ZData> iptc);
    void set_xmp(std::shared_ptr<ZData> xmp);
    // Drops the thumbnail resources from the IPTC block when it parses.
    void normalise_iptc();
    // Writes the profile's colour-space code (0 without a profile) into the EXIF block.
    void update_exif_colour_space();

    std::shared_ptr<ZImageExtraInformation> extra_information;
    std::shared_ptr<ZICC> icc_profile;
    std::shared_ptr<ZData> iptc;
    std::shared_ptr<ZData> xmp;
    std::shared_ptr<ZExifData> exif;
};

// The Photoshop image-resource block ("Photoshop 3.0", then "8BIM" resources) without the
// resources whose identifiers are 1033 and 1036. False, and `out` untouched, when the
// block does not parse.
bool filter_photoshop_resources(const ZByteBuffer& block, ZByteBuffer& out);
