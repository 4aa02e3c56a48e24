#pragma once

// A standing figure and seeded training files of figures around it, in the
// layout of the skeleton positioners' training file "skeletons.bin".

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

// A standing figure in a 1000 x 1400 image, joints in the standard order.
inline constexpr double pose[16][2] = {
    {500, 100}, {500, 200}, {500, 300}, {580, 280}, {620, 420}, {640, 550}, {420, 280}, {380, 420},
    {360, 550}, {500, 600}, {550, 620}, {560, 850}, {565, 1080}, {450, 620}, {440, 850}, {435, 1080},
};

inline OrvixVisionLib::VPoint2DVec pose_points()
{
    OrvixVisionLib::VPoint2DVec points;
    for (const auto& p : pose)
        points.append_point(OrvixVisionLib::VPoint2D(p[0], p[1]));
    return points;
}

// The training-file layout written byte by byte, little-endian.
struct TrainingFileWriter
{
    QByteArray bytes;
    void int32(std::int32_t v)
    {
        const std::int32_t le = qToLittleEndian(v);
        bytes.append(reinterpret_cast<const char*>(&le), 4);
    }
    void float64(double v)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        const std::uint64_t le = qToLittleEndian(bits);
        bytes.append(reinterpret_cast<const char*>(&le), 8);
    }
    void point(double x, double y, bool valid)
    {
        float64(x);
        float64(y);
        int32(valid ? 1 : 0);
    }
};

struct TrainingSet
{
    std::vector<OrvixVisionLib::VPoint2DVec> skeletons;
    std::vector<std::pair<double, double>> sizes;
};

// Figures near the pose with seeded joint noise, shifted, in images of
// varied size.
inline TrainingSet make_training_set(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 12.0);
    std::uniform_real_distribution<double> shift(-40.0, 40.0);
    std::uniform_real_distribution<double> extra(0.0, 300.0);
    TrainingSet set;
    for (int k = 0; k < count; ++k) {
        const double dx = shift(rng);
        const double dy = shift(rng);
        OrvixVisionLib::VPoint2DVec points;
        for (const auto& p : pose) {
            // The face is drawn steadier than the limbs.
            const double f = points.size() < 2 ? 0.25 : 1.0;
            points.append_point(OrvixVisionLib::VPoint2D(p[0] + dx + f * noise(rng), p[1] + dy + f * noise(rng)));
        }
        set.skeletons.push_back(points);
        set.sizes.emplace_back(std::floor(1000.0 + extra(rng)), std::floor(1400.0 + extra(rng)));
    }
    return set;
}

inline QByteArray training_file_bytes(const TrainingSet& set)
{
    TrainingFileWriter w;
    w.int32(static_cast<std::int32_t>(set.skeletons.size()));
    for (const OrvixVisionLib::VPoint2DVec& points : set.skeletons) {
        w.int32(points.size());
        for (int j = 0; j < points.size(); ++j)
            w.point(points[j].x, points[j].y, points[j].valid);
    }
    w.int32(static_cast<std::int32_t>(set.sizes.size()));
    for (const auto& [width, height] : set.sizes)
        w.point(width, height, true);
    return w.bytes;
}

inline void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}
