#pragma once

#include <cstdint>
#include <functional>

class ZExifData;
class ZFilePath;
class ZRStream;
class ZWStream;

// Writes at `target` a copy of the strip TIFF file at `source` whose directories carry the
// photograph's EXIF and GPS data: the source's directories are read, `exif`'s export tags
// and GPS directory are merged in (ZExifData::merge_from), the Photoshop resources tag is
// dropped, and the strips follow the new directories without gaps, in strip order, their
// offsets recomputed (and written as LONG; the source's strip tags may be SHORT or LONG).
// The target is written beside itself and only put in place when complete (ZWFile).
// Raises ZException kind "ZEXIF": code 1 when the source's TIFF header or first directory
// cannot be read, code 3 when its strips cannot be found or copied; the file classes raise
// their own exceptions when a file cannot be opened. `may_replace` (when set) is asked just
// before the complete file takes the target's place; false when it refused (the target as
// it was), true once the file is in place.
bool copy_exif_block(const ZFilePath& source, const ZFilePath& target, const ZExifData& exif,
                     const std::function<bool()>& may_replace = {});

// Copies each strip in turn from `offsets[i]` of the source, `byte_counts[i]` bytes, to the
// target, in pieces of at most 4 MiB. False as soon as a piece cannot be read or written.
bool copy_strips(ZRStream& source, ZWStream& target, int count, const uint32_t* offsets,
                 const uint32_t* byte_counts);
