#pragma once

// Synthetic RAW files for the RAW loader's tests and the program's (a small DNG written with
// libtiff), and the application folder where the RAW helper is looked for.

#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

#include <QString>

#include "Utility/Files/ZFilePath.h"

namespace UtilityTestSupport {

// Points the library's application folder (where the RAW helper is looked for) somewhere
// else for the length of a test.
class ApplicationFolder
{
public:
    explicit ApplicationFolder(const QString& folder) : previous(ZFilePath::application_folder())
    {
        ZFilePath::set_application_folder(ZFilePath(folder, true));
    }
    ~ApplicationFolder() { ZFilePath::set_application_folder(previous); }
    ApplicationFolder(const ApplicationFolder&) = delete;
    ApplicationFolder& operator=(const ApplicationFolder&) = delete;

private:
    ZFilePath previous;
};

// A small DNG file made with libtiff: a 16-bit RGGB mosaic, bright in its left half and dark
// in its right half, with the colour matrix and neutral a raw converter needs.
inline bool write_dng(const std::string& path, uint32_t width, uint32_t height)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return false;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif, TIFFTAG_MAKE, "Korvalin");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test Camera");
    const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Korvalin Test Camera");
    const uint16_t repeat[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    const uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    const float neutral[3] = {1, 1, 1};
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    const uint32_t white = 65535;
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    std::vector<uint16_t> row(width);
    bool written = true;
    for (uint32_t y = 0; y < height && written; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            row[x] = x < width / 2 ? 40000 : 4000;
        written = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    TIFFClose(tif);
    return written;
}

} // namespace UtilityTestSupport
