#pragma once

// Writers of makeup look files and point files with the byte layout spelled out here,
// a small grid face to fit them to, and a catcher of the debug output's lines.

#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include "FaceRetouch/Looks/MakeupGroup.h"
#include "FaceRetouch/Looks/MakeupLayer.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"

namespace makeup_test {

inline void put32(QByteArray& out, int32_t v)
{
    const uint32_t u = uint32_t(v);
    out.append(char(u >> 24)).append(char(u >> 16)).append(char(u >> 8)).append(char(u));
}

inline void put16(QByteArray& out, int v)
{
    const uint16_t u = uint16_t(int16_t(v));
    out.append(char(u >> 8)).append(char(u));
}

inline void put_text(QByteArray& out, const QString& text)
{
    for (QChar c : text)
        out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    out.append('\0').append('\0');
}

// A layer image before coding: a colour image holds B, G, R, A per pixel; a tone image
// holds tone, alpha per pixel.
struct TestImage
{
    int kind = 1;
    int x = 0;
    int y = 0;
    int width = 1;
    int height = 1;
    std::vector<uint8_t> pixels;

    static TestImage colour(int x, int y, int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
    {
        TestImage t{1, x, y, w, h, {}};
        for (int i = 0; i < w * h; ++i)
            t.pixels.insert(t.pixels.end(), {b, g, r, a});
        return t;
    }
    static TestImage tone(int x, int y, int w, int h, uint8_t tone_value, uint8_t a)
    {
        TestImage t{0, x, y, w, h, {}};
        for (int i = 0; i < w * h; ++i)
            t.pixels.insert(t.pixels.end(), {tone_value, a});
        return t;
    }
};

// Row coding: the first pixel whole (alpha first), then per pixel the alpha difference and,
// unless the new alpha is below 2, the differences of the colour (or tone) from the last
// pixel's, a transparent pixel counting as 127.
inline void put_image(QByteArray& out, const TestImage& t)
{
    put32(out, t.kind);
    put32(out, t.x);
    put32(out, t.y);
    put32(out, t.width);
    put32(out, t.height);
    const int channels = t.kind == 1 ? 3 : 1;
    const int stride = channels + 1;
    for (int row = 0; row < t.height; ++row) {
        uint8_t last[4] = {0, 0, 0, 0};  // alpha, then channels
        for (int i = 0; i < t.width; ++i) {
            const uint8_t* p = &t.pixels[size_t((row * t.width + i) * stride)];
            const uint8_t alpha = p[channels];
            uint8_t values[3];
            for (int c = 0; c < channels; ++c)
                values[c] = alpha < 2 ? 127 : p[c];
            if (i == 0) {
                out.append(char(alpha));
                for (int c = 0; c < channels; ++c)
                    out.append(char(values[c]));
            } else {
                out.append(char(uint8_t(alpha - last[0])));
                if (alpha >= 2)
                    for (int c = 0; c < channels; ++c)
                        out.append(char(uint8_t(values[c] - last[1 + c])));
            }
            last[0] = alpha;
            for (int c = 0; c < channels; ++c)
                last[1 + c] = values[c];
        }
    }
}

// A look file holding its own body: the reference points (version other than 4) or one set
// per record (version 4), then the records, each with one image per layer.
inline QByteArray body_look(int version, const std::vector<int16_t>& reference,
                            const std::vector<std::vector<TestImage>>& records)
{
    QByteArray out;
    put32(out, version);
    if (version != 4)
        for (int16_t v : reference)
            put16(out, v);
    put32(out, int32_t(records.size()));
    for (const std::vector<TestImage>& record : records) {
        if (version == 4)
            for (int16_t v : reference)
                put16(out, v);
        for (const TestImage& image : record)
            put_image(out, image);
    }
    return out;
}

// A look that names a base look and carries a palette (versions 1 to 3).
inline QByteArray redirect_look(int version, int shine, const QString& base, const std::vector<uint8_t>& palette)
{
    QByteArray out;
    put32(out, version);
    if (version == 3)
        out.append(char(shine));
    put_text(out, base);
    put32(out, int32_t(palette.size()));
    for (uint8_t v : palette)
        out.append(char(v));
    return out;
}

inline bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An 8 x 8 grid face: point (c, r) at (20 + 10 c, 20 + 10 r) in canvas pixels, two
// triangles per cell.
constexpr int GRID = 8;
inline int grid_index(int c, int r) { return r * GRID + c; }

inline ZVector grid_points(double scale = 1.0, double dx = 0.0, double dy = 0.0)
{
    ZVector v(2 * GRID * GRID);
    for (int r = 0; r < GRID; ++r)
        for (int c = 0; c < GRID; ++c) {
            v[2 * grid_index(c, r)] = (20 + 10 * c) * scale + dx;
            v[2 * grid_index(c, r) + 1] = (20 + 10 * r) * scale + dy;
        }
    return v;
}

inline ZIntVector grid_triangles()
{
    std::vector<int32_t> t;
    for (int r = 0; r + 1 < GRID; ++r)
        for (int c = 0; c + 1 < GRID; ++c) {
            const int a = grid_index(c, r), b = grid_index(c + 1, r), d = grid_index(c, r + 1),
                      e = grid_index(c + 1, r + 1);
            t.insert(t.end(), {a, b, e, a, e, d});
        }
    return ZIntVector(t);
}

// The reference face of the looks: the same grid, in 1/2 pixel.
inline std::vector<int16_t> grid_reference()
{
    const ZVector p = grid_points();
    std::vector<int16_t> r(size_t(p.inq_count()));
    for (int k = 0; k < p.inq_count(); ++k)
        r[size_t(k)] = int16_t(2 * p[k]);
    return r;
}

inline std::vector<int> grid_row(int r, int c0, int n)
{
    std::vector<int> v;
    for (int c = c0; c < c0 + n; ++c)
        v.push_back(grid_index(c, r));
    return v;
}

inline MakeupPointLists grid_lists()
{
    MakeupPointLists l;
    l.extra_eye_points = {grid_index(0, 0), grid_index(7, 0), grid_index(3, 0)};
    l.eye_lid_lists = {{grid_row(1, 0, 5), grid_row(2, 0, 5)}, {grid_row(1, 3, 5), grid_row(2, 3, 5)}};
    l.outer_eye_lists = {{grid_row(3, 0, 6), grid_row(3, 0, 6)}, {grid_row(3, 2, 6), grid_row(3, 2, 6)}};
    l.mouth_lists = {{grid_row(5, 0, 7), grid_row(6, 0, 7)}, {grid_row(6, 1, 7), grid_row(7, 1, 7)}};
    l.mouth_extra_points = {grid_index(7, 5), grid_index(7, 6), grid_index(0, 7), grid_index(3, 4), grid_index(4, 4)};
    return l;
}

// Collects the lines the debug output writes while it lives.
class DebugLines
{
public:
    DebugLines()
    {
        current() = &lines;
        previous = qInstallMessageHandler(&DebugLines::handler);
    }
    ~DebugLines()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    std::vector<std::string> lines;

private:
    static std::vector<std::string>*& current()
    {
        static std::vector<std::string>* target = nullptr;
        return target;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (current())
            current()->push_back(text.toStdString());
    }
    QtMessageHandler previous = nullptr;
};

}  // namespace makeup_test
