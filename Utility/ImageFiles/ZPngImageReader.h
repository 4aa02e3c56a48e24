#pragma once

#include "Utility/ImageFiles/ZImageReaderBase.h"

struct png_struct_def;
struct png_info_def;

// The reader of PNG files, on libpng: 8-bit rasters and 8- or 16-bit pixel maps in the
// system's B, G, R, A order (16-bit samples as host-order words), and the ICC profile of
// an iCCP chunk. Palettes and grey below 8 bits are expanded, a tRNS chunk becomes alpha,
// grey with alpha keeps only the grey, interlaced files give the same pixels as plain
// ones. Resolution, gamma, sRGB and text chunks are not used.
class ZPngImageReader : public ZImageReaderBase
{
public:
    explicit ZPngImageReader(const ZFilePath& path);

    void read_info() override;
    // 8-bit rows only (others raise code 17); the size arguments are not used.
    ZRasterHandle read_raster(int min_width, int min_height) override;
    // Types 0, 3 (8 bits) or 1, 4 (16 bits); the size arguments are not used.
    std::unique_ptr<ZGeneralPixelMap> read_pixel_map(int min_width, int min_height) override;

private:
    ZRasterHandle read_raster_or_map(bool raster, std::unique_ptr<ZGeneralPixelMap>& map);
};

// Have libpng read the whole picture into the pixel map, which the reader has made at the
// picture's size with the type of its bit depth and channels: picture row r lands in map
// row height - 1 - r. By the channel count c that libpng delivers after expansion: 1 the
// grey sample; 2 the grey sample only (alpha dropped); 3 the colour samples and a full
// alpha; 4 the four samples as they come. The reader has set libpng up (png_set_filler,
// png_set_strip_alpha) to deliver rows in exactly that layout. A channel count outside
// 1 ... 4 raises ZImageRWError code 18; a libpng error code 15 with libpng's message.
void copy_png_rows_8(ZGeneralPixelMap& map, const ZPngImageReader& reader, int channels, png_struct_def* png,
                     png_info_def* info);
void copy_png_rows_16(ZGeneralPixelMap& map, const ZPngImageReader& reader, int channels, png_struct_def* png,
                      png_info_def* info);
