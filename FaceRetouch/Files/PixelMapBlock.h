#pragma once

#include <memory>

class ZGeneralPixelMap;
class ZRStream;
class ZWStream;

// The pixel-map block of the face editor's streams: int32 width, int32 height,
// int32 bytes per pixel, then every row from the top row of the picture down,
// width x bytes-per-pixel bytes each, samples as the map stores them (16-bit
// samples low byte first), no padding.

// Writes `map` as a block.
void write_pixel_map_block(ZWStream& out, const ZGeneralPixelMap& map);

// Reads one block from a packet of which `remaining` bytes are left, and takes
// the bytes it consumed off `remaining`. Bytes per pixel 1 give an 8-bit grey
// map, 2 a 16-bit grey map, 3 and 4 an 8-bit BGRA map and 6 and 8 a 16-bit
// BGRA map (3- and 6-byte pixels get an opaque alpha). Null when the width or
// height is not positive, the bytes per pixel are of no kind above, the rows
// stated do not fit in the remaining bytes (checked before anything is
// allocated) or a row cannot be read.
std::unique_ptr<ZGeneralPixelMap> read_pixel_map_block(ZRStream& in, int& remaining);
