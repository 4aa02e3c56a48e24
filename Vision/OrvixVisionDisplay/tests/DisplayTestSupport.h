#pragma once

#include <QImage>
#include <QString>

#include <png.h>

#include <vector>

// The picture of a PNG file as libpng decodes it (8-bit RGB); a null image
// when it cannot be read.
inline QImage decode_png(const QString& file_name)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    const QByteArray name = file_name.toLocal8Bit();
    if (!png_image_begin_read_from_file(&png, name.constData()))
        return QImage();
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> buffer(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, buffer.data(), 0, nullptr)) {
        png_image_free(&png);
        return QImage();
    }
    QImage out(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const unsigned char* p = buffer.data() + (static_cast<size_t>(y) * png.width + x) * 3;
            out.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    return out;
}

// Equal sizes and equal colours at every pixel (alpha ignored).
inline bool same_pixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                return false;
    return true;
}
