#pragma once

// Independent readers of the picture files the program writes, each through its format's
// own library (libjpeg, libpng, libtiff), and the test pictures compared with them.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace picture_oracle {

// A decoded picture file: samples R, G, B per pixel, top row first, as the file's own
// library gives them.
struct Decoded
{
    int width = 0;
    int height = 0;
    int bits = 0;
    int compression = 0;  // TIFF only
    std::vector<int> samples;
};

struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

inline Decoded decode_jpeg(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Decoded();
    const QByteArray bytes = file.readAll();
    Decoded out;
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegError*>(common->err)->jump, 1);
    };
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return Decoded();
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.bits = 8;
    std::vector<JSAMPLE> row(static_cast<size_t>(out.width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        out.samples.insert(out.samples.end(), row.begin(), row.end());
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

inline Decoded decode_png(const QString& path)
{
    Decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, QFile::encodeName(path).constData()))
        return out;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr))
        return out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.bits = 8;
    out.samples.assign(buffer.begin(), buffer.end());
    return out;
}

inline Decoded decode_tiff(const QString& path)
{
    Decoded out;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (tiff == nullptr)
        return out;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, compression = 0, planar = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (samples != 3 || planar != PLANARCONFIG_CONTIG || (bits != 8 && bits != 16)) {
        TIFFClose(tiff);
        return out;
    }
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) {
            TIFFClose(tiff);
            return Decoded();
        }
        for (uint32_t i = 0; i < width * 3; ++i)
            out.samples.push_back(bits == 8 ? row[i] : reinterpret_cast<const uint16_t*>(row.data())[i]);
    }
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.bits = bits;
    out.compression = compression;
    TIFFClose(tiff);
    return out;
}

// A smooth photograph (JPEG keeps it close) with a hard-edged corner block that shows any
// turn or mirror of the picture.
inline QImage test_picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool marker = x < 60 && y < 40;
            image.setPixel(x, y, marker ? qRgb(250, 20, 30)
                                        : qRgb((x * 255) / width, (y * 255) / height, 128 + ((x + y) % 64)));
        }
    return image;
}

// The largest and the mean absolute difference of the decoded samples from the picture's
// R, G, B at 8 bits; max -1 when the sizes differ.
struct Difference
{
    int max = -1;
    double mean = 0.0;
};

inline Difference difference(const Decoded& decoded, const QImage& picture)
{
    Difference d;
    if (decoded.width != picture.width() || decoded.height != picture.height() ||
        decoded.samples.size() != static_cast<size_t>(picture.width()) * picture.height() * 3)
        return d;
    d.max = 0;
    double sum = 0.0;
    size_t i = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            for (int c : {qRed(p), qGreen(p), qBlue(p)}) {
                const int e = std::abs(decoded.samples[i++] - c);
                d.max = std::max(d.max, e);
                sum += e;
            }
        }
    d.mean = sum / static_cast<double>(decoded.samples.size());
    return d;
}

inline QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Occurrences of a PDF name pair not continued by a further letter ("/Type /Page" is not
// counted inside "/Type /Pages").
inline int count_pdf_names(const QByteArray& pdf, const QByteArray& names)
{
    int n = 0;
    for (int at = pdf.indexOf(names); at >= 0; at = pdf.indexOf(names, at + 1)) {
        const int next = at + names.size();
        n += next >= pdf.size() || !std::isalpha(static_cast<unsigned char>(pdf[next])) ? 1 : 0;
    }
    return n;
}

} // namespace picture_oracle
