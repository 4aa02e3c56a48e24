#pragma once

// JPEG files that libjpeg opens with a warning instead of an error, made by editing the
// bytes of a whole baseline JPEG the way copies and other programs leave them: padding
// before the end marker, the entropy-coded data cut short before the end marker, an ICC
// chunk with a bogus sequence number, the end marker missing. libjpeg decodes each around
// what is wrong, the same way every time.

#include <QByteArray>

#include <vector>

namespace jpeg_warning_test {

struct WarnedJpeg
{
    const char* name;
    QByteArray bytes;
    // Part of libjpeg's warning for damaged data it decodes around; empty where the
    // warning only says the file ended (its data is all there).
    const char* warning;
};

// The edited copies of `jpeg` (a baseline JPEG that starts with its start marker and ends
// with its end marker, one scan); empty when it is not such a file.
inline std::vector<WarnedJpeg> warned_jpegs(const QByteArray& jpeg)
{
    const QByteArray start("\xFF\xD8", 2);
    const QByteArray end("\xFF\xD9", 2);
    const int scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    if (!jpeg.startsWith(start) || !jpeg.endsWith(end) || scan < 0 || scan + 4 > jpeg.size())
        return {};
    const int header = (static_cast<unsigned char>(jpeg[scan + 2]) << 8) | static_cast<unsigned char>(jpeg[scan + 3]);
    const int data = scan + 2 + header;
    const int data_end = jpeg.size() - 2;
    if (data_end - data < 64)
        return {};
    const QByteArray body = jpeg.left(data_end);

    std::vector<WarnedJpeg> copies;
    // More zeroes than the decoder's bit buffer takes in ahead of need.
    copies.push_back({"sixteen zero bytes before the end marker", body + QByteArray(16, '\0') + end,
                      "extraneous bytes before marker 0xd9"});

    // The coded data stops at 70%, short of the picture: the end marker arrives early
    // and libjpeg fills the rest in. A stuffed 0xFF is not left without its zero.
    int cut = data + (data_end - data) * 7 / 10;
    while (static_cast<unsigned char>(jpeg[cut - 1]) == 0xFF)
        --cut;
    copies.push_back({"coded data cut short before the end marker", jpeg.left(cut) + end,
                      "premature end of data segment"});

    // An ICC chunk numbered 0 of 1 right after the start marker: libjpeg drops the
    // profile and says so.
    QByteArray icc("\xFF\xE2", 2);
    const QByteArray chunk = QByteArray("ICC_PROFILE\0", 12) + QByteArray("\x00\x01", 2) + QByteArray("abcd", 4);
    icc.append(char((chunk.size() + 2) >> 8));
    icc.append(char((chunk.size() + 2) & 0xFF));
    icc += chunk;
    copies.push_back({"an ICC chunk numbered 0", start + icc + jpeg.mid(2), "bad ICC marker"});

    copies.push_back({"the end marker missing", body, ""});
    return copies;
}

} // namespace jpeg_warning_test
