#pragma once

// Helpers shared by the classifier tests: side files written byte by byte,
// and two-class sample sets drawn from Gaussian blobs.

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <cmath>
#include <random>

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

// Appends raw little-endian values to a byte array.
struct SideFileBytes {
    SideFileBytes& i32(int32_t v)
    {
        bytes.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    SideFileBytes& f64(double v)
    {
        bytes.append(reinterpret_cast<const char*>(&v), 8);
        return *this;
    }
    SideFileBytes& f64s(std::initializer_list<double> values)
    {
        for (double v : values)
            f64(v);
        return *this;
    }
    QByteArray bytes;
};

// A two-class set: n samples per class, class 1 shifted by `shift` in every
// dimension, unit spread; data d x 2n with the classes alternating, labels
// 1 x 2n.
struct Blobs {
    OrvixVisionLib::VArray data;
    OrvixVisionLib::VArray labels;
};

inline Blobs make_blobs(int d, int n, double shift, unsigned int seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    Blobs blobs {OrvixVisionLib::VArray(d, 2 * n), OrvixVisionLib::VArray(1, 2 * n)};
    for (int i = 0; i < 2 * n; ++i) {
        const int label = i % 2;
        blobs.labels(i) = label;
        for (int j = 0; j < d; ++j)
            blobs.data(j, i) = normal(engine) + label * shift + 0.5 * j;
    }
    return blobs;
}

// A set of k classes: n samples per class, class c centred at
// (3 cos(2 pi c / k), 3 sin(2 pi c / k), 0, ...) with its own spread per
// dimension (0.6 + 0.3 c, shrinking along the dimensions) and a correlation
// between the first two; data d x kn with the classes interleaved, labels
// 1 x kn.
inline Blobs make_class_blobs(int d, int n, int k, unsigned int seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    Blobs blobs {OrvixVisionLib::VArray(d, k * n), OrvixVisionLib::VArray(1, k * n)};
    for (int i = 0; i < k * n; ++i) {
        const int label = i % k;
        blobs.labels(i) = label;
        const double angle = 6.283185307179586 * label / k;
        const double spread = 0.6 + 0.3 * label;
        double previous = 0.0;
        for (int j = 0; j < d; ++j) {
            const double centre = j == 0 ? 3.0 * std::cos(angle) : j == 1 ? 3.0 * std::sin(angle) : 0.0;
            const double z = normal(engine);
            blobs.data(j, i) = centre + spread * z / (1.0 + 0.5 * j) + (j == 1 ? 0.4 * previous : 0.0);
            previous = z;
        }
    }
    return blobs;
}
