#pragma once

// Torso template files written byte by byte in the template format (little-endian int32
// and float64, image records as zlib streams made by zlib), and parts laid exactly on a
// model's torso curves.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace torso_templates {

using OrvixVisionLib::VPoint2D;

inline void put_i32(std::string& b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(char((uint32_t(v) >> (8 * i)) & 0xFF));
}

inline void put_f64(std::string& b, double v)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        b.push_back(char((bits >> (8 * i)) & 0xFF));
}

// rows, columns, layers, the stream's length and zlib's stream of the planes.
inline void put_image(std::string& b, int rows, int cols, int layers, const std::vector<uint8_t>& planes)
{
    put_i32(b, rows);
    put_i32(b, cols);
    put_i32(b, layers);
    uLongf n = compressBound(uLong(planes.size()));
    std::vector<Bytef> packed(n);
    compress2(packed.data(), &n, planes.data(), uLong(planes.size()), 6);
    put_i32(b, int32_t(n));
    b.append(reinterpret_cast<const char*>(packed.data()), n);
}

struct PartSpec
{
    int area = 2;
    double angle = 0.0;
    VPoint2D anchor;
    int rows = 0;
    int cols = 0;
    int layers = 3;
    std::vector<uint8_t> texture; // planes
    std::vector<uint8_t> mask;
    std::vector<std::vector<VPoint2D>> contours;
    std::vector<bool> closed;
};

inline void put_part(std::string& b, const PartSpec& p)
{
    put_i32(b, p.area);
    put_f64(b, p.angle);
    put_f64(b, p.anchor.x);
    put_f64(b, p.anchor.y);
    put_i32(b, p.anchor.valid ? 1 : 0);
    put_image(b, p.rows, p.cols, p.layers, p.texture);
    put_image(b, p.rows, p.cols, 1, p.mask);
    put_i32(b, int32_t(p.contours.size()));
    for (std::size_t i = 0; i < p.contours.size(); ++i) {
        put_i32(b, int32_t(p.contours[i].size()));
        for (const VPoint2D& q : p.contours[i]) {
            put_f64(b, q.x);
            put_f64(b, q.y);
            put_i32(b, q.valid ? 1 : 0);
        }
        put_i32(b, p.closed[i] ? 1 : 0);
    }
}

inline std::string template_file(int area, const std::vector<PartSpec>& parts)
{
    std::string b;
    put_i32(b, area);
    put_i32(b, int32_t(parts.size()));
    for (const PartSpec& p : parts)
        put_part(b, p);
    return b;
}

// A part laid exactly on the model's torso curves over `rect`: its texture is
// the rectangle's size, one grey value (or seeded noise), its mask all 255.
inline PartSpec part_on_model(const BodySculpting::BodyModel& model, const OrvixVisionLib::VRect& rect, double angle,
                              int value, unsigned noise_seed = 0)
{
    PartSpec p;
    p.angle = angle;
    p.rows = int(rect.height);
    p.cols = int(rect.width);
    std::mt19937 random(noise_seed);
    for (int i = 0; i < p.rows * p.cols * 3; ++i)
        p.texture.push_back(noise_seed ? uint8_t(60 + random() % 120) : uint8_t(value));
    p.mask.assign(std::size_t(p.rows * p.cols), 255);
    const OrvixVisionLib::VContourVec curves = model.inq_curve(2)->inq_contours();
    for (int i = 0; i < curves.size(); ++i) {
        std::vector<VPoint2D> points;
        for (int k = 0; k < curves[i].size(); ++k)
            points.push_back(curves[i].inq_point(k) - rect.inq_top_left());
        p.contours.push_back(points);
        p.closed.push_back(curves[i].is_closed());
    }
    return p;
}

} // namespace torso_templates
