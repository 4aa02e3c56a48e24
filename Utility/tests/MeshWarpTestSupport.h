#pragma once

// Helpers shared by the rasteriser and mesh-warp tests: meshes, fixed-point vertex lists
// and synthetic pictures.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace mesh_test {

// Vertex and triangle lists of one warp (vertices in 1/256 pixel).
struct Mesh
{
    ZIntVector source;
    ZIntVector destination;
    ZIntVector triangles;
};

inline int32_t fixed(double v)
{
    return round_half_down(256 * v);
}

// A grid of cols x rows cells over the destination rectangle [x0, x1] x [y0, y1]. Interior
// vertices move by up to `jitter` cells (in steps of half a pixel when `half_pixels`, so
// that many edges pass exactly through pixel centres); the border stays straight. Each
// source vertex is `to_source` of its destination vertex. Cells are split along
// alternating diagonals.
inline Mesh grid_mesh(int cols, int rows, double x0, double y0, double x1, double y1,
                      const std::function<ZDoublePoint(const ZDoublePoint&)>& to_source, double jitter = 0.0,
                      unsigned seed = 1, bool half_pixels = false)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-jitter, jitter);
    const double cw = (x1 - x0) / cols, ch = (y1 - y0) / rows;
    std::vector<int32_t> src, dst, tri;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) {
            ZDoublePoint p(i == cols ? x1 : x0 + i * cw, j == rows ? y1 : y0 + j * ch);
            if (jitter > 0 && i > 0 && i < cols && j > 0 && j < rows) {
                p.x += d(rng) * cw;
                p.y += d(rng) * ch;
                if (half_pixels) {
                    p.x = std::round(2 * p.x) / 2;
                    p.y = std::round(2 * p.y) / 2;
                }
            }
            const ZDoublePoint s = to_source(p);
            dst.push_back(fixed(p.x));
            dst.push_back(fixed(p.y));
            src.push_back(fixed(s.x));
            src.push_back(fixed(s.y));
        }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const int a = j * (cols + 1) + i, b = a + 1, c = a + cols + 1, e = c + 1;
            if ((i + j) % 2 == 0)
                tri.insert(tri.end(), {a, b, e, a, e, c});
            else
                tri.insert(tri.end(), {a, b, c, b, e, c});
        }
    return {ZIntVector(src), ZIntVector(dst), ZIntVector(tri)};
}

inline ZDoublePoint identity(const ZDoublePoint& p)
{
    return p;
}

inline void fill_random(ZGeneralPixelMap& map, unsigned seed)
{
    std::mt19937 rng(seed);
    for (int y = 0; y < map.height; ++y) {
        uint8_t* row = map.row(y);
        for (int i = 0; i < map.width * map.bytes_per_pixel; ++i)
            row[i] = uint8_t(rng());
    }
}

// Sets every alpha sample of a BGRA map to full scale.
inline void make_opaque(ZGeneralPixelMap& map)
{
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            if (map.type == ZGeneralPixelMap::BGRA8)
                map.row(y)[4 * x + 3] = 255;
            else
                reinterpret_cast<uint16_t*>(map.row(y))[4 * x + 3] = 65535;
        }
}

// A smooth, photograph-like BGRA8 picture: low-frequency waves per channel, opaque.
inline void fill_smooth(ZGeneralPixelMap& map)
{
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            uint8_t* p = map.row(y) + 4 * x;
            p[0] = uint8_t(128 + 100 * std::sin(x * 0.05 + y * 0.021));
            p[1] = uint8_t(128 + 90 * std::cos(x * 0.031 - y * 0.043));
            p[2] = uint8_t(128 + 110 * std::sin((x + y) * 0.017 + 1.0));
            p[3] = 255;
        }
}

// Every sample of the map set from one pixel value of bytes_per_pixel bytes.
inline void fill_pixel(ZGeneralPixelMap& map, const void* pixel)
{
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            std::memcpy(map.row(y) + x * map.bytes_per_pixel, pixel, size_t(map.bytes_per_pixel));
}

inline bool same_pixels(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.width != b.width || a.height != b.height || a.bytes_per_pixel != b.bytes_per_pixel)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width) * size_t(a.bytes_per_pixel)) != 0)
            return false;
    return true;
}

} // namespace mesh_test
