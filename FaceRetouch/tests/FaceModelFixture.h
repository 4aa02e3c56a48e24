#pragma once

// A face kind for the face model's tests, written by the model-file writer and read back
// through ZbData::read: every face point, sample shapes whose coordinates are exact
// integers (each column spans the rectangle 0 .. 255, so a stored byte is the coordinate
// itself) and a mean shape equal to sample 0, so that a markup made from the mean shape
// lies exactly in the model's span.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/tests/ZbTestWriter.h"
#include "Utility/Files/ZFilePath.h"

namespace FaceModelFixture {

inline ZbTestWriter::Model exact_face(int samples = 64, unsigned seed = 83)
{
    ZbTestWriter::Model m = ZbTestWriter::synthetic_face(seed, samples);
    std::mt19937 random(seed);
    const int p = int(m.names.size());
    for (ZbTestWriter::Column& c : m.columns) {
        c.x0 = 0;
        c.y0 = 0;
        c.x1 = 255 * 32;
        c.y1 = 255 * 32;
        for (uint8_t& b : c.uv)
            b = uint8_t(random());
    }
    // Mean shape = sample 0 in sixteenths.
    std::vector<int16_t>& mean = m.vectors[ZbTestWriter::MEAN_SHAPE];
    mean.assign(size_t(2 * p), 0);
    for (int i = 0; i < 2 * p; ++i)
        mean[size_t(i)] = int16_t(m.columns[0].uv[size_t(i)] * 16);
    // Every point visible, none excluded from the fit but point 7.
    m.vectors[ZbTestWriter::VISIBILITY] = std::vector<int16_t>(size_t(p), 1);
    return m;
}

// The model read through its reader; null (with a test failure) when the read fails.
inline std::unique_ptr<ZbData> read_model(const ZbTestWriter::Model& m, int32_t pose_flag = 0)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("female.zb"));
    const ZbTestWriter::File file = ZbTestWriter::write(m);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    f.write(file.bytes.data(), qint64(file.bytes.size()));
    f.close();
    auto data = std::make_unique<ZbData>();
    data->read(ZFilePath(path), pose_flag);
    return data;
}

// Where the points of an upright face lie, by point number, in a 160 x 200 frame with y
// counted downwards: the outline from the top of the forehead round to the chin and back,
// eyes, brows, nose, mouth, the cheeks and the temples.
inline const std::map<int, std::pair<double, double>>& upright_face_layout()
{
    static const std::map<int, std::pair<double, double>> layout = {
        // Outline: the right side from the forehead's top down to the chin, then the left.
        {496, {80, 14}}, {497, {96, 16}}, {498, {111, 21}}, {492, {124, 30}}, {475, {134, 44}}, {474, {140, 62}},
        {473, {142, 80}}, {469, {140, 100}}, {422, {134, 122}}, {371, {124, 144}}, {347, {112, 162}},
        {346, {97, 176}}, {345, {80, 182}}, {344, {63, 176}}, {343, {48, 162}}, {372, {36, 144}},
        {416, {26, 122}}, {472, {20, 100}}, {476, {18, 80}}, {477, {20, 62}}, {478, {26, 44}}, {486, {36, 30}},
        {494, {49, 21}}, {495, {64, 16}},
        // Eyes: corners, upper lids, lower lids.
        {426, {43, 80}}, {429, {49, 76}}, {427, {55, 74}}, {430, {61, 76}}, {423, {67, 80}}, {428, {49, 84}},
        {425, {55, 86}}, {431, {61, 84}}, {424, {93, 80}}, {433, {99, 76}}, {434, {105, 74}}, {437, {111, 76}},
        {438, {117, 80}}, {432, {99, 84}}, {435, {105, 86}}, {436, {111, 84}},
        // Brows.
        {465, {41, 66}}, {466, {47, 62}}, {449, {53, 61}}, {450, {59, 61}}, {451, {65, 62}}, {464, {69, 66}},
        {448, {50, 66}}, {447, {56, 65}}, {446, {62, 66}}, {459, {91, 66}}, {460, {95, 62}}, {461, {101, 61}},
        {462, {107, 61}}, {463, {113, 62}}, {455, {119, 66}}, {458, {98, 66}}, {457, {104, 65}}, {456, {110, 66}},
        // The middle line from the forehead down the nose, and the nose.
        {489, {80, 40}}, {493, {80, 64}}, {479, {80, 76}}, {405, {80, 86}}, {404, {80, 96}}, {398, {80, 110}},
        {523, {80, 116}}, {397, {80, 121}}, {414, {73, 88}}, {411, {87, 88}}, {418, {74, 100}}, {420, {86, 100}},
        {400, {75, 106}}, {399, {85, 106}}, {412, {71, 117}}, {401, {75, 120}}, {402, {85, 120}}, {413, {89, 117}},
        // Mouth: corners, inner lips, outer lips, the mouth's interior.
        {356, {62, 145}}, {359, {98, 145}}, {389, {68, 143}}, {388, {74, 142}}, {387, {80, 142}},
        {390, {86, 142}}, {391, {92, 143}}, {357, {68, 148}}, {362, {74, 150}}, {360, {80, 150}},
        {361, {86, 150}}, {358, {92, 148}}, {396, {68, 139}}, {395, {74, 137}}, {394, {80, 138}},
        {393, {86, 137}}, {392, {92, 139}}, {367, {68, 153}}, {363, {74, 156}}, {364, {80, 157}},
        {365, {86, 156}}, {366, {92, 153}}, {382, {68, 146}}, {383, {74, 146}}, {384, {80, 146}},
        {385, {86, 146}}, {386, {92, 146}},
        // Under the lower lip and over the chin.
        {369, {80, 164}}, {348, {70, 168}}, {351, {90, 168}}, {352, {80, 172}},
        // Cheeks under the eyes and the temples beside the brows.
        {471, {45, 95}}, {470, {55, 97}}, {403, {65, 95}}, {408, {95, 95}}, {467, {105, 97}}, {468, {115, 95}},
        {453, {30, 60}}, {444, {32, 70}}, {440, {128, 70}}, {442, {130, 60}},
    };
    return layout;
}

// The point groups of the upright face: 7 the jaw and chin, 9 the forehead, 0 the cheeks
// and temples, 2 the eyes, 3 the brows, 4 the nose, 5 the lips, 6 the mouth's inside.
inline int upright_face_group(int number)
{
    static const std::map<int, std::set<int>> groups = {
        {7, {422, 371, 347, 346, 345, 344, 343, 372, 416, 369, 348, 351, 352}},
        {9, {496, 497, 498, 492, 486, 494, 495, 489, 493}},
        {0, {475, 474, 473, 469, 472, 476, 477, 478, 471, 470, 403, 408, 467, 468, 453, 444, 440, 442}},
        {2, {423, 424, 425, 426, 427, 428, 429, 430, 431, 432, 433, 434, 435, 436, 437, 438}},
        {3, {446, 447, 448, 449, 450, 451, 455, 456, 457, 458, 459, 460, 461, 462, 463, 464, 465, 466}},
        {4, {479, 405, 404, 398, 523, 397, 414, 411, 418, 420, 400, 399, 412, 401, 402, 413}},
        {5, {356, 359, 392, 393, 394, 395, 396, 363, 364, 365, 366, 367}},
        {6, {357, 358, 360, 361, 362, 382, 383, 384, 385, 386, 387, 388, 389, 390, 391}},
    };
    for (const auto& [group, members] : groups)
        if (members.count(number) != 0)
            return group;
    return -1;
}

// A face kind shaped like a face, for tests that look at what the engine draws: its own
// markup is the upright face (every point set, y counted upwards as the face editor counts
// it), the mean shape the same, and the sample shapes variations of it in the 0 .. 255
// frame, seen turned up to 14 degrees sideways and 9 up or down, whose jaws are 14 to 24 %
// narrower and chins a little higher, with eyes up to 6 % larger and half a pixel of noise; every reshaping field but the smile's (mouth corners
// up and out by 3 pixels) is zero, the point frames are the identity, the mesh is the
// points' Delaunay triangulation and the feature maps are empty (all 0).
inline ZbTestWriter::Model upright_face(int samples = 64, unsigned seed = 85)
{
    ZbTestWriter::Model m = ZbTestWriter::synthetic_face(seed, samples);
    const int p = int(m.names.size());
    std::vector<double> x(static_cast<size_t>(p), 0.0), y(static_cast<size_t>(p), 0.0);
    std::vector<int> numbers(static_cast<size_t>(p), 0), groups(static_cast<size_t>(p), -1);
    for (int i = 0; i < p; ++i) {
        numbers[size_t(i)] = std::stoi(m.names[size_t(i)].substr(2));
        const auto& at = upright_face_layout().at(numbers[size_t(i)]);
        // y upwards: the forehead above the chin in the editor's frame.
        x[size_t(i)] = at.first + 40;
        y[size_t(i)] = 220 - at.second;
        groups[size_t(i)] = upright_face_group(numbers[size_t(i)]);
    }
    for (int g = 0; g < 10; ++g)
        for (int i = 0; i < p; ++i)
            m.vectors[size_t(ZbTestWriter::GROUP_MASKS + g)][size_t(i)] = int16_t(groups[size_t(i)] == g);
    m.vectors[ZbTestWriter::VISIBILITY] = std::vector<int16_t>(size_t(p), 1);
    m.vectors[ZbTestWriter::FIT_EXCLUSION] = std::vector<int16_t>(size_t(p), 0);
    m.vectors[ZbTestWriter::BLEND_EXEMPT] = std::vector<int16_t>(size_t(p), 0);
    m.vectors[ZbTestWriter::BASIS_MASKS] = std::vector<int16_t>(size_t(samples), 1);
    m.vectors[ZbTestWriter::BASIS_MASKS + 1] = std::vector<int16_t>(size_t(samples), 1);
    std::vector<int16_t> mean(size_t(2 * p));
    for (int i = 0; i < p; ++i) {
        mean[size_t(2 * i)] = int16_t(std::lround(16 * x[size_t(i)]));
        mean[size_t(2 * i + 1)] = int16_t(std::lround(16 * y[size_t(i)]));
    }
    m.vectors[ZbTestWriter::MEAN_SHAPE] = mean;
    // Reshaping shapes (1/16, the mean plus the field): zero fields, but the smile's.
    for (int k = 0; k < 13; ++k)
        m.vectors[size_t(ZbTestWriter::SECTION8 + k)] = mean;
    for (int k = 0; k < 3; ++k)
        m.vectors[size_t(ZbTestWriter::POSE_VARIANTS + k)] = mean;
    std::vector<int16_t> quarters(size_t(2 * p));
    for (int r = 0; r < 2 * p; ++r)
        quarters[size_t(r)] = int16_t(mean[size_t(r)] / 4);
    m.vectors[size_t(ZbTestWriter::SECTION8 + 12)] = quarters;
    std::vector<int16_t>& smile = m.vectors[size_t(ZbTestWriter::SECTION8 + 5)];
    for (int i = 0; i < p; ++i)
        if (numbers[size_t(i)] == 356 || numbers[size_t(i)] == 359) {
            smile[size_t(2 * i)] = int16_t(smile[size_t(2 * i)] + (numbers[size_t(i)] == 356 ? -48 : 48));
            smile[size_t(2 * i + 1)] = int16_t(smile[size_t(2 * i + 1)] + 48);
        }
    m.section17[0] = std::vector<int16_t>(size_t(2 * p), 0);

    // Sample shapes in the 0 .. 255 frame: a stored byte is the coordinate.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jaw(0.76, 0.86), chin(2.0, 5.0), eyes(1.0, 1.06), noise(-0.5, 0.5),
        turn(-0.25, 0.25);
    const double cx = 120.0, cy = 120.0;
    m.columns.clear();
    for (int j = 0; j < samples; ++j) {
        const double narrow = jaw(random), raise = chin(random), open = eyes(random);
        // Each sample is the face seen turned a little sideways and up or down.
        const double yaw = turn(random), pitch = 0.6 * turn(random);
        ZbTestWriter::Column c;
        c.x0 = c.y0 = 0;
        c.x1 = c.y1 = 255 * 32;
        c.uv.resize(size_t(2 * p));
        for (int i = 0; i < p; ++i) {
            double u = x[size_t(i)], v = y[size_t(i)];
            if (groups[size_t(i)] == 7) {
                u = cx + (u - cx) * narrow;
                v += raise * (1.0 - (v - 38) / 60.0);
            } else if (groups[size_t(i)] == 2) {
                const double ex = numbers[size_t(i)] <= 431 && numbers[size_t(i)] != 424 ? 95.0 : 145.0;
                u = ex + (u - ex) * open;
                v = 140 + (v - 140) * open;
            }
            // Depth: a rounded face, the nose standing out of it.
            const double dx = (x[size_t(i)] - cx) / 70.0, dy = (y[size_t(i)] - cy) / 95.0;
            double z = 45.0 * std::sqrt(std::max(0.0, 1.0 - dx * dx - dy * dy));
            if (groups[size_t(i)] == 4)
                z += numbers[size_t(i)] == 398 ? 22.0 : 12.0;
            const double tu = std::cos(yaw) * (u - cx) + std::sin(yaw) * z;
            const double tz = -std::sin(yaw) * (u - cx) + std::cos(yaw) * z;
            const double tv = std::cos(pitch) * (v - cy) + std::sin(pitch) * tz;
            u = cx + tu + noise(random);
            v = cy + tv + noise(random);
            c.uv[size_t(2 * i)] = uint8_t(std::clamp(std::lround(u), 0L, 255L));
            c.uv[size_t(2 * i + 1)] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
        m.columns.push_back(std::move(c));
    }

    // The markup: every point set where the face has it.
    m.markup = MarkupData();
    for (int i = 0; i < p; ++i) {
        MarkupPoint point(m.names[size_t(i)].c_str(), ZDoublePoint(x[size_t(i)], y[size_t(i)]));
        point.set_set_state(1);
        m.markup.add_point(point);
    }
    // The mesh: the points' Delaunay triangles as connections.
    m.mesh = MeshData();
    cv::Subdiv2D subdivision(cv::Rect(0, 0, 256, 256));
    std::map<std::pair<int, int>, int> index_of;
    for (int i = 0; i < p; ++i) {
        subdivision.insert(cv::Point2f(float(x[size_t(i)]), float(y[size_t(i)])));
        index_of[{int(std::lround(x[size_t(i)])), int(std::lround(y[size_t(i)]))}] = i;
    }
    std::vector<cv::Vec6f> triangles;
    subdivision.getTriangleList(triangles);
    std::set<std::pair<int, int>> joined;
    for (const cv::Vec6f& t : triangles) {
        int corner[3];
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            const auto it = index_of.find({int(std::lround(t[2 * k])), int(std::lround(t[2 * k + 1]))});
            inside = inside && it != index_of.end();
            corner[k] = inside ? it->second : -1;
        }
        if (!inside)
            continue;
        for (int k = 0; k < 3; ++k) {
            const int a = std::min(corner[k], corner[(k + 1) % 3]), b = std::max(corner[k], corner[(k + 1) % 3]);
            if (joined.insert({a, b}).second)
                m.mesh.add_connection(m.names[size_t(a)].c_str(), m.names[size_t(b)].c_str());
        }
    }
    MarkupGroupsTable mesh_groups;
    mesh_groups.add_group().add_point(m.names[0].c_str());
    m.mesh.set_groups(mesh_groups);

    // Feature maps: empty, the first in the 256 x 256 frame of the mean shape.
    auto blank = [](int32_t w, int32_t h, int per_pixel) {
        ZbTestWriter::Map map;
        map.width = w;
        map.height = h;
        map.bytes.assign(size_t(w) * size_t(h) * size_t(per_pixel), 0);
        return map;
    };
    m.maps[0] = blank(256, 256, 2);
    m.maps[1] = blank(64, 64, 1);
    m.maps[2] = blank(64, 64, 1);
    m.maps_18_19[0] = blank(64, 64, 1);
    m.maps_18_19[1] = blank(64, 64, 1);
    m.maps_21_22[0] = blank(64, 64, 1);
    m.maps_21_22[1] = blank(64, 64, 1);
    m.map23 = blank(64, 64, 1);
    return m;
}

// The upright face's skin prior added: a 256 x 256 map in the frame of the mean shape, 255
// over the face inside its outline with the eyes, brows and lips left out, 0 outside, its
// edges softened over a few pixels; placed by the mean shape's points (the second vector of
// section 17, in quarter pixels).
inline ZbTestWriter::Model with_skin_prior(ZbTestWriter::Model m)
{
    const int p = int(m.names.size());
    std::map<int, cv::Point> at;
    const std::vector<int16_t>& mean = m.vectors[ZbTestWriter::MEAN_SHAPE];
    for (int i = 0; i < p; ++i)
        at[std::stoi(m.names[size_t(i)].substr(2))] =
            cv::Point(int(std::lround(mean[size_t(2 * i)] / 16.0)), int(std::lround(mean[size_t(2 * i + 1)] / 16.0)));
    const auto polygon = [&at](std::initializer_list<int> numbers) {
        std::vector<cv::Point> points;
        for (int n : numbers)
            points.push_back(at.at(n));
        return points;
    };
    cv::Mat prior(256, 256, CV_8UC1, cv::Scalar(0));
    cv::fillPoly(prior, std::vector<std::vector<cv::Point>> {polygon({496, 497, 498, 492, 475, 474, 473, 469, 422, 371,
                                                                       347, 346, 345, 344, 343, 372, 416, 472, 476, 477,
                                                                       478, 486, 494, 495})},
                 cv::Scalar(255));
    const std::vector<std::vector<cv::Point>> holes = {
        polygon({426, 429, 427, 430, 423, 431, 425, 428}), polygon({424, 433, 434, 437, 438, 436, 435, 432}),
        polygon({465, 466, 449, 450, 451, 464, 446, 447, 448}), polygon({459, 460, 461, 462, 463, 455, 456, 457, 458}),
        polygon({356, 396, 395, 394, 393, 392, 359, 366, 365, 364, 363, 367})};
    for (const std::vector<cv::Point>& hole : holes) {
        cv::fillPoly(prior, std::vector<std::vector<cv::Point>> {hole}, cv::Scalar(0));
        cv::polylines(prior, std::vector<std::vector<cv::Point>> {hole}, true, cv::Scalar(0), 5);
    }
    cv::erode(prior, prior, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    cv::GaussianBlur(prior, prior, cv::Size(0, 0), 1.5);
    ZbTestWriter::Map map;
    map.width = map.height = 256;
    map.bytes.assign(prior.data, prior.data + 256 * 256);
    m.maps_21_22[0] = map;
    std::vector<int16_t> quarters(size_t(2 * p));
    for (int r = 0; r < 2 * p; ++r)
        quarters[size_t(r)] = int16_t(mean[size_t(r)] / 4);
    m.section17[1] = quarters;
    return m;
}

// The engine's skin texture ("SkinTextures/Img0087.jpg" in the data folder, which the skin
// smoothing needs): 32 x 32 pixels of fine grain about mid-grey; false when it cannot be
// written.
inline bool write_skin_texture(const QString& data_folder)
{
    if (!QDir().mkpath(data_folder + QStringLiteral("/SkinTextures")))
        return false;
    std::mt19937 random(5);
    QImage texture(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int v = 110 + int(random() % 40);
            texture.setPixel(x, y, qRgb(v, v + 5, v - 5));
        }
    return texture.save(data_folder + QStringLiteral("/SkinTextures/Img0087.jpg"));
}

// Writes the adult face kinds of every pose ("female.zb", "maleleft.zb", ..., all the
// given face, by default the exact face) into the "data" folder of a data folder; false
// when a file cannot be written.
inline bool write_face_kind_models(const QString& data_folder, const ZbTestWriter::Model& model = exact_face())
{
    const QString folder = data_folder + QStringLiteral("/data");
    if (!QDir().mkpath(folder))
        return false;
    const ZbTestWriter::File file = ZbTestWriter::write(model);
    for (const char* gender : {"female", "male"})
        for (const char* pose : {"", "left", "right", "profileleft", "profileright"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(gender) + QLatin1String(pose) + QLatin1String(".zb"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        if (f.write(file.bytes.data(), qint64(file.bytes.size())) != qint64(file.bytes.size()))
            return false;
        }
    return true;
}

} // namespace FaceModelFixture
