// rexamo: Torvane's RAW helper. It decodes camera RAW files with LibRaw so that the program
// itself never links a RAW decoder, and answers three command lines:
//
//   rexamo -e                  the RAW file extensions it reads, lower case, one a line
//   rexamo -v                  its version text
//   rexamo -c <raw> <output>   converts the RAW file into a 16-bit RGB TIFF file
//
// The two paths of -c are the UTF-8 bytes of the full paths in standard base64 (line
// breaks inside the text are allowed and ignored), so no path can be taken for an option.
// Exit codes: 0 success; 10 the RAW file does not exist; 11 it cannot be read as a RAW
// file; 12 the TIFF file cannot be written; 64 the command line is wrong. A failed
// conversion leaves no output file.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <libraw/libraw.h>
#include <tiffio.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFileNotFound = 10;
constexpr int kExitReadFailed = 11;
constexpr int kExitWriteFailed = 12;
constexpr int kExitUsage = 64;

constexpr const char* kVersion = "1.0";

// Extensions of the camera RAW formats LibRaw decodes.
constexpr const char* kExtensions[] = {
    "3fr", "ari", "arw", "bay", "cap", "cr2", "cr3", "crw", "dcr", "dcs", "dng", "drf",
    "eip", "erf", "fff", "iiq", "k25", "kdc", "mdc", "mef", "mos", "mrw", "nef", "nrw",
    "orf", "pef", "ptx", "pxn", "raf", "raw", "rw2", "rwl", "sr2", "srf", "srw",
};

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Standard base64 with "=" padding; CR and LF are skipped. False for anything else.
bool base64_decode(const char* text, std::string& out)
{
    out.clear();
    uint32_t bits = 0;
    int held = 0;
    int padding = 0;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\r' || *p == '\n')
            continue;
        if (*p == '=') {
            ++padding;
            continue;
        }
        const int v = base64_value(*p);
        if (v < 0 || padding > 0)
            return false;
        bits = (bits << 6) | uint32_t(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(char((bits >> held) & 0xFF));
        }
    }
    return padding <= 2 && !out.empty() && out.find('\0') == std::string::npos;
}

void list_extensions()
{
    for (const char* extension : kExtensions)
        std::printf("%s\n", extension);
}

void print_version()
{
    std::printf("Rexamo %s (LibRaw %s)", kVersion, LibRaw::version());
}

// Writes the decoded picture (16-bit RGB, host-order words, rows top first).
bool write_tiff(const std::string& path, const libraw_processed_image_t& image)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    const size_t row_bytes = size_t(image.width) * 3 * 2;
    bool written = true;
    for (uint32_t row = 0; row < image.height && written; ++row) {
        auto* data = const_cast<unsigned char*>(image.data) + row_bytes * row;
        written = TIFFWriteScanline(tif, data, row, 0) >= 0;
    }
    if (written)
        written = TIFFFlush(tif) == 1;
    TIFFClose(tif);
    return written;
}

int convert(const char* encoded_raw, const char* encoded_output)
{
    std::string raw_path;
    std::string output_path;
    if (!base64_decode(encoded_raw, raw_path) || !base64_decode(encoded_output, output_path)) {
        std::fprintf(stderr, "rexamo: the paths must be base64 text\n");
        return kExitUsage;
    }

    struct stat info;
    if (::stat(raw_path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? kExitFileNotFound : kExitReadFailed;
    if (!S_ISREG(info.st_mode))
        return kExitReadFailed;

    auto decoder = std::make_unique<LibRaw>();
    decoder->imgdata.params.output_bps = 16;
    decoder->imgdata.params.use_camera_wb = 1;
    decoder->imgdata.params.output_color = 1;  // sRGB
    int result = decoder->open_file(raw_path.c_str());
    if (result == LIBRAW_SUCCESS)
        result = decoder->unpack();
    if (result == LIBRAW_SUCCESS)
        result = decoder->dcraw_process();
    if (result != LIBRAW_SUCCESS) {
        std::fprintf(stderr, "rexamo: %s\n", libraw_strerror(result));
        return kExitReadFailed;
    }
    libraw_processed_image_t* image = decoder->dcraw_make_mem_image(&result);
    if (image == nullptr || image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 16) {
        std::fprintf(stderr, "rexamo: %s\n", libraw_strerror(result));
        LibRaw::dcraw_clear_mem(image);
        return kExitReadFailed;
    }
    const bool written = write_tiff(output_path, *image);
    LibRaw::dcraw_clear_mem(image);
    if (!written) {
        ::unlink(output_path.c_str());
        std::fprintf(stderr, "rexamo: cannot write the TIFF file\n");
        return kExitWriteFailed;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "-e") == 0) {
        list_extensions();
        return kExitOk;
    }
    if (argc == 2 && std::strcmp(argv[1], "-v") == 0) {
        print_version();
        return kExitOk;
    }
    if (argc == 4 && std::strcmp(argv[1], "-c") == 0)
        return convert(argv[2], argv[3]);
    std::fprintf(stderr, "usage: rexamo -e | -v | -c <base64 RAW path> <base64 TIFF path>\n");
    return kExitUsage;
}
