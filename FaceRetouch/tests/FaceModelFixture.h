#pragma once

// A face kind for the face model's tests, written by the model-file writer and read back
// through ZbData::read: every face point, sample shapes whose coordinates are exact
// integers (each column spans the rectangle 0 .. 255, so a stored byte is the coordinate
// itself) and a mean shape equal to sample 0, so that a markup made from the mean shape
// lies exactly in the model's span.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <random>
#include <string>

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

// Writes the adult face kinds of every pose ("female.zb", "maleleft.zb", ..., all the
// exact face) into the "data" folder of a data folder; false when a file cannot be written.
inline bool write_face_kind_models(const QString& data_folder)
{
    const QString folder = data_folder + QStringLiteral("/data");
    if (!QDir().mkpath(folder))
        return false;
    const ZbTestWriter::File file = ZbTestWriter::write(exact_face());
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
