#pragma once

// Helpers shared by the image-file, EXIF and colour-profile tests: a private temporary
// folder, whole-file reads and writes, JPEG files written through libjpeg itself, the
// reference command-line tools started with an argument list, the samples of a pixel
// map in picture order, and the code of a raised image-file error.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <jpeglib.h>

#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace image_file_test {

using Bytes = std::vector<uint8_t>;

// A private temporary folder that lives as long as the object.
class TempFolder
{
public:
    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    ZFilePath file(const std::string& name) const { return ZFilePath(path(name).c_str()); }
    bool is_valid() const { return dir.isValid(); }

private:
    QTemporaryDir dir;
};

inline void write_file(const std::string& path, const Bytes& bytes)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

inline Bytes read_file(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray a = f.readAll();
    return Bytes(a.begin(), a.end());
}

// Random bytes from a fixed seed.
inline Bytes random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes b(n);
    for (auto& v : b)
        v = uint8_t(random() >> 24);
    return b;
}

// A smooth picture with some detail, top row first, `components` bytes per pixel.
inline Bytes test_picture(int width, int height, int components, uint32_t seed = 1)
{
    std::mt19937 random(seed);
    Bytes p(size_t(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                const int v = (x * (c + 1) * 255 / std::max(1, width - 1) + y * (3 - c % 3) * 255 / std::max(1, height - 1)) / 3;
                p[(size_t(y) * width + x) * components + c] = uint8_t((v + int(random() % 24)) & 0xFF);
            }
    return p;
}

// A JPEG file made by libjpeg: `pixels` top row first with `components` (1, 3 or 4)
// bytes per pixel; markers (APPn code, payload) are written after the JFIF header, the
// ICC profile (when not empty) through libjpeg's own profile writer.
struct JpegOptions
{
    int quality = 90;
    std::vector<std::pair<int, Bytes>> markers;
    Bytes icc;
    bool jfif = true;
    int density_unit = 1;
    int x_density = 72;
    int y_density = 72;
    bool progressive = false;
};

inline Bytes encode_jpeg(const Bytes& pixels, int width, int height, int components, const JpegOptions& options = {})
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    cinfo.write_JFIF_header = options.jfif ? TRUE : FALSE;
    cinfo.density_unit = UINT8(options.density_unit);
    cinfo.X_density = UINT16(options.x_density);
    cinfo.Y_density = UINT16(options.y_density);
    if (options.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    for (const auto& [code, payload] : options.markers)
        jpeg_write_marker(&cinfo, code, payload.data(), unsigned(payload.size()));
    if (!options.icc.empty())
        jpeg_write_icc_profile(&cinfo, options.icc.data(), unsigned(options.icc.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes result(out, out + out_size);
    free(out);
    return result;
}

// Runs a program with an argument list (no shell) and a timeout; returns its exit code
// (-1 when it did not start or finish) and its standard output.
inline int run_tool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
                    int timeout_seconds = 60)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(timeout_seconds * 1000))
        return -1;
    process.closeWriteChannel();
    if (!process.waitForFinished(timeout_seconds * 1000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output != nullptr)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A binary PNM file (P5 grey or P6 RGB, maxval 255) as written by djpeg.
struct Pnm
{
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes pixels;  // top row first
};

inline bool parse_pnm(const QByteArray& data, Pnm& pnm)
{
    const char* p = data.constData();
    const char* end = p + data.size();
    int fields[3];
    if (data.size() < 2 || p[0] != 'P' || (p[1] != '5' && p[1] != '6'))
        return false;
    pnm.components = p[1] == '5' ? 1 : 3;
    p += 2;
    for (int i = 0; i < 3; ++i) {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
        int v = 0;
        bool any = false;
        while (p < end && *p >= '0' && *p <= '9') {
            v = v * 10 + (*p - '0');
            ++p;
            any = true;
        }
        if (!any)
            return false;
        fields[i] = v;
    }
    ++p;  // the single white-space byte before the pixels
    pnm.width = fields[0];
    pnm.height = fields[1];
    if (fields[2] != 255)
        return false;
    const size_t n = size_t(pnm.width) * pnm.height * pnm.components;
    if (size_t(end - p) < n)
        return false;
    pnm.pixels.assign(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + n);
    return true;
}

// Channel c of the pixel at (x, y) of a map stored bottom-up, y = 0 being the picture's
// top row; 16-bit channels as their values.
inline uint16_t map_sample(const ZGeneralPixelMap& map, int x, int y, int c)
{
    const uint8_t* p = map.row(map.height - 1 - y) + ptrdiff_t(x) * map.bytes_per_pixel;
    if (map.inq_bytes_per_channel() != 2)
        return p[c];
    uint16_t v;
    std::memcpy(&v, p + 2 * c, 2);
    return v;
}

// The code of the image-file error a call raises (0 when it raises none); its text goes
// to `text` when given.
template <class F>
int error_code_of(F&& f, std::string* text = nullptr)
{
    try {
        f();
    } catch (const ZImageRWError& e) {
        if (text != nullptr)
            *text = e.text.inq_text() ? e.text.inq_text() : "";
        return e.code;
    }
    return 0;
}

}  // namespace image_file_test
