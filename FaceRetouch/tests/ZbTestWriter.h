#pragma once

// A writer of face-kind model files (".zb") for tests: the program only reads them. It
// lays out a synthetic face section by section, big-endian, and remembers where each
// section ends so that tests can cut the file at every boundary. Shared by the tests of
// the model reader and of the face engine that uses the model.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "FaceRetouch/Markup/MeshData.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/KeyValue/ZObjectWriter.h"
#include "Utility/Streams/ZWMemory.h"

namespace ZbTestWriter {

// Every markup point name the face model's point tables and its deformation mesh look up
// ("##00" and three digits).
inline std::vector<std::string> face_point_names()
{
    static const int numbers[] = {
        343, 344, 345, 346, 347, 348, 351, 352, 356, 357, 358, 359, 360, 361, 362, 363, 364, 365, 366, 367,
        369, 371, 372, 382, 383, 384, 385, 386, 387, 388, 389, 390, 391, 392, 393, 394, 395, 396, 397, 398,
        399, 400, 401, 402, 403, 404, 405, 408, 411, 412, 413, 414, 416, 418, 420, 422, 423, 424, 425, 426,
        427, 428, 429, 430, 431, 432, 433, 434, 435, 436, 437, 438, 440, 442, 444, 446, 447, 448, 449, 450,
        451, 453, 455, 456, 457, 458, 459, 460, 461, 462, 463, 464, 465, 466, 467, 468, 469, 470, 471, 472,
        473, 474, 475, 476, 477, 478, 479, 486, 489, 492, 493, 494, 495, 496, 497, 498, 523};
    std::vector<std::string> names;
    for (int n : numbers)
        names.push_back("##00" + std::to_string(n));
    return names;
}

struct Map
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;   // width x height (x 2 for the two-channel map), row 0 first
};

struct Column
{
    int32_t x0, y0, x1, y1;        // 1/32 pixel
    std::vector<uint8_t> uv;       // P byte pairs
};

// The contents of a model file, as stored (16-bit values before scaling).
struct Model
{
    std::vector<std::string> names;                  // P points, ascending
    std::vector<std::vector<int16_t>> vectors;       // every short vector of sections 1-11, in file order
    std::vector<Column> columns;                     // section 6
    Map maps[3];                                     // sections 12 (two-channel), 13, 14
    MeshData mesh;
    MarkupData markup;
    std::vector<int16_t> section17[2];
    Map maps_18_19[2];
    // Optional sections, written while their number is at most `last_section`.
    int last_section = 23;
    std::vector<int16_t> section20;
    Map maps_21_22[2];
    Map map23;
    std::vector<int16_t> section23;
    bool binary_mesh = true;
    bool binary_markup = false;
};

// Positions of the vectors of sections 1-11 in Model::vectors.
enum VectorIndex
{
    GROUP_MASKS = 0,          // ten
    VISIBILITY = 10,
    MODEL_VECTORS = 11,       // three
    MODEL_INDEX = 14,
    COLOUR_POINT_MAP = 15,
    FIT_EXCLUSION = 16,
    BASIS_MASKS = 17,         // two (section 7)
    SECTION8 = 19,            // thirteen
    BLEND_EXEMPT = 32,
    POSE_VARIANTS = 33,       // three
    MEAN_SHAPE = 36,
    VECTOR_COUNT = 37
};
constexpr int FIRST_AFTER_MATRIX = BASIS_MASKS;

inline Map make_map(std::mt19937& random, int32_t w, int32_t h, int per_pixel)
{
    Map m;
    m.width = w;
    m.height = h;
    m.bytes.resize(size_t(w) * size_t(h) * size_t(per_pixel));
    for (uint8_t& b : m.bytes)
        b = uint8_t(random());
    return m;
}

inline std::vector<int16_t> make_vector(std::mt19937& random, int n)
{
    std::vector<int16_t> v(static_cast<size_t>(n), int16_t(0));
    for (int16_t& x : v)
        x = int16_t(int(random() % 65536) - 32768);
    return v;
}

// A synthetic face: every face point name, `samples` jittered sample shapes whose first
// point sits at its rectangle's top-left corner (0, 0) and last at its bottom-right
// (255, 255), a mesh of a few triangles and a group, and every optional section.
inline Model synthetic_face(unsigned seed = 82, int samples = 64)
{
    std::mt19937 random(seed);
    Model m;
    m.names = face_point_names();
    const int p = int(m.names.size());
    m.vectors.resize(VECTOR_COUNT);
    for (int i = 0; i < 10; ++i) {
        m.vectors[GROUP_MASKS + i].resize(size_t(p));
        for (int k = 0; k < p; ++k)
            m.vectors[GROUP_MASKS + i][size_t(k)] = int16_t((k + i) % 3 == 0);
    }
    m.vectors[VISIBILITY] = std::vector<int16_t>(size_t(p), 1);
    m.vectors[VISIBILITY][3] = 0;
    m.vectors[MODEL_VECTORS] = make_vector(random, 5);
    m.vectors[MODEL_VECTORS + 1] = make_vector(random, 0);
    m.vectors[MODEL_VECTORS + 2] = make_vector(random, 9);
    m.vectors[MODEL_INDEX] = make_vector(random, 4);
    m.vectors[COLOUR_POINT_MAP] = make_vector(random, p);
    m.vectors[FIT_EXCLUSION] = std::vector<int16_t>(size_t(p), 0);
    m.vectors[FIT_EXCLUSION][7] = 1;
    m.vectors[BASIS_MASKS] = make_vector(random, samples);
    m.vectors[BASIS_MASKS + 1] = make_vector(random, samples);
    for (int i = 0; i < 13; ++i)
        m.vectors[SECTION8 + i] = make_vector(random, 2 * p);
    m.vectors[BLEND_EXEMPT] = std::vector<int16_t>(size_t(p), 0);
    for (int i = 0; i < 3; ++i)
        m.vectors[POSE_VARIANTS + i] = make_vector(random, 2 * p);
    m.vectors[MEAN_SHAPE] = make_vector(random, 2 * p);

    std::uniform_int_distribution<int32_t> jitter(-200, 200);
    for (int j = 0; j < samples; ++j) {
        Column c;
        c.x0 = 3200 + jitter(random);
        c.y0 = -1600 + jitter(random);
        c.x1 = c.x0 + 6400 + jitter(random);
        c.y1 = c.y0 + 8000 + jitter(random);
        c.uv.resize(size_t(2 * p));
        for (uint8_t& b : c.uv)
            b = uint8_t(random());
        c.uv[0] = c.uv[1] = 0;
        c.uv[size_t(2 * p - 2)] = c.uv[size_t(2 * p - 1)] = 255;
        m.columns.push_back(std::move(c));
    }
    m.maps[0] = make_map(random, 7, 5, 2);
    m.maps[1] = make_map(random, 1024, 3, 1);
    m.maps[2] = make_map(random, 0, 4, 1);
    for (int i = 0; i < p; ++i) {
        MarkupPoint point(m.names[size_t(i)].c_str(), ZDoublePoint(i * 1.5, 200 - i * 0.25));
        point.set_set_state(i % 3);
        m.markup.add_point(point);
    }
    for (int i = 0; i + 2 < p; i += 5) {
        m.mesh.add_connection(m.names[size_t(i)].c_str(), m.names[size_t(i + 1)].c_str());
        m.mesh.add_connection(m.names[size_t(i + 1)].c_str(), m.names[size_t(i + 2)].c_str());
        m.mesh.add_connection(m.names[size_t(i + 2)].c_str(), m.names[size_t(i)].c_str());
    }
    MarkupGroupsTable groups;
    groups.add_group().add_point(m.names[0].c_str());
    m.mesh.set_groups(groups);
    m.section17[0] = make_vector(random, 2 * p);
    m.section17[1] = make_vector(random, 6);
    m.maps_18_19[0] = make_map(random, 16, 16, 1);
    m.maps_18_19[1] = make_map(random, 3, 0, 1);
    m.section20 = make_vector(random, 10);
    m.maps_21_22[0] = make_map(random, 5, 5, 1);
    m.maps_21_22[1] = make_map(random, 1, 1024, 1);
    m.map23 = make_map(random, 2048, 2, 1);
    m.section23 = make_vector(random, 8);
    return m;
}

// The bytes of a model file and the offset at which each section ends (ends[k] for
// section k; sections left out keep the offset of the last one written).
struct File
{
    std::string bytes;
    int64_t ends[24] = {};
};

class Bytes
{
public:
    explicit Bytes(std::string& out) : out(out) {}
    void int32(int32_t v)
    {
        const uint32_t u = uint32_t(v);
        for (int s = 24; s >= 0; s -= 8)
            out += char((u >> s) & 0xFF);
    }
    void int16(int16_t v)
    {
        out += char((uint16_t(v) >> 8) & 0xFF);
        out += char(uint16_t(v) & 0xFF);
    }
    void vector(const std::vector<int16_t>& v)
    {
        int32(int32_t(v.size()));
        for (int16_t x : v)
            int16(x);
    }
    void map(const Map& m)
    {
        int32(m.width);
        int32(m.height);
        out.append(reinterpret_cast<const char*>(m.bytes.data()), m.bytes.size());
    }
    void object(const ZObject& object, bool binary)
    {
        ZByteBuffer buffer;
        {
            ZWMemory memory(&buffer);
            ZObjectWriter writer(memory, binary);
            writer.write_root_inline(object);
        }
        out.append(reinterpret_cast<const char*>(buffer.data), size_t(buffer.size));
    }

private:
    std::string& out;
};

inline File write(const Model& m)
{
    File f;
    Bytes b(f.bytes);
    auto end = [&](int section) { f.ends[section] = int64_t(f.bytes.size()); };
    for (int i = 0; i < 10; ++i)
        b.vector(m.vectors[size_t(GROUP_MASKS + i)]);
    end(1);
    b.vector(m.vectors[VISIBILITY]);
    end(2);
    for (int i = 0; i < 3; ++i)
        b.vector(m.vectors[size_t(MODEL_VECTORS + i)]);
    end(3);
    b.vector(m.vectors[MODEL_INDEX]);
    end(4);
    b.vector(m.vectors[COLOUR_POINT_MAP]);
    b.vector(m.vectors[FIT_EXCLUSION]);
    end(5);
    b.int32(int32_t(m.columns.size()));
    for (const Column& c : m.columns) {
        b.int32(c.x0);
        b.int32(c.y0);
        b.int32(c.x1);
        b.int32(c.y1);
        f.bytes.append(reinterpret_cast<const char*>(c.uv.data()), c.uv.size());
    }
    end(6);
    b.vector(m.vectors[BASIS_MASKS]);
    b.vector(m.vectors[BASIS_MASKS + 1]);
    end(7);
    for (int i = 0; i < 13; ++i)
        b.vector(m.vectors[size_t(SECTION8 + i)]);
    end(8);
    b.vector(m.vectors[BLEND_EXEMPT]);
    end(9);
    for (int i = 0; i < 3; ++i)
        b.vector(m.vectors[size_t(POSE_VARIANTS + i)]);
    end(10);
    b.vector(m.vectors[MEAN_SHAPE]);
    end(11);
    b.map(m.maps[0]);
    end(12);
    b.map(m.maps[1]);
    end(13);
    b.map(m.maps[2]);
    end(14);
    b.object(m.mesh, m.binary_mesh);
    end(15);
    b.object(m.markup, m.binary_markup);
    end(16);
    b.vector(m.section17[0]);
    b.vector(m.section17[1]);
    end(17);
    b.map(m.maps_18_19[0]);
    end(18);
    b.map(m.maps_18_19[1]);
    end(19);
    for (int s = 20; s <= 23; ++s)
        f.ends[s] = f.ends[19];
    if (m.last_section >= 20) {
        b.vector(m.section20);
        for (int s = 20; s <= 23; ++s)
            end(s);
    }
    for (int k = 0; k < 2; ++k) {
        if (m.last_section >= 21 + k) {
            b.map(m.maps_21_22[k]);
            for (int s = 21 + k; s <= 23; ++s)
                end(s);
        }
    }
    if (m.last_section >= 23) {
        b.map(m.map23);
        b.vector(m.section23);
        end(23);
    }
    return f;
}

} // namespace ZbTestWriter
