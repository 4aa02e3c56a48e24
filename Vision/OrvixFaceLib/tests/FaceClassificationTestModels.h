#pragma once

// Face classification models trained in the test on synthetic aligned faces,
// written with the vision library's own writers into a model folder.

#include "Vision/OrvixFaceLib/Analysis/GenderClassifier.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorr.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorrUChar.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Learning/VPreProcChain.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <QDir>
#include <QString>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace face_models {

using namespace OrvixVisionLib;
using OrvixFaceLib::FaceTemplate;

// A 64 x 74 aligned face of class 1 (a dark bar across the lower face) or
// class 0 (a dark bar down the middle), both symmetric left-right, with two
// dark eyes on the eye row, shifted by (dx, dy) and with noise of the seed.
inline VImage synthetic_face(int label, double dx, double dy, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    VImage face(FaceTemplate::height, FaceTemplate::width, 1);
    for (int y = 0; y < FaceTemplate::height; ++y)
        for (int x = 0; x < FaceTemplate::width; ++x) {
            const double u = x - dx;
            const double v = y - dy;
            double value = 170.0;
            for (double ex : {15.2, 48.8})
                if ((u - ex) * (u - ex) + (v - FaceTemplate::eye_row) * (v - FaceTemplate::eye_row) < 16.0)
                    value = 40.0;
            if (label == 1 && v > 50 && v < 58 && u > 14 && u < 50)
                value = 50.0;
            if (label == 0 && u > 28 && u < 36 && v > 40 && v < 64)
                value = 50.0;
            value += noise(random);
            *face.inq_ptr(y, x) = static_cast<unsigned char>(std::min(255.0, std::max(0.0, std::round(value))));
        }
    return face;
}

// The image a classification sees after its crop and pre-processing.
inline VArray prepared(const VImage& face, double crop, const char* steps)
{
    VArray image(face);
    if (crop != 1.0) {
        const VRect centred(VPoint2D(image.inq_no_cols() / 2, image.inq_no_rows() / 2), image.inq_no_cols() * crop,
                            image.inq_no_rows() * crop, 0.0);
        image = image.inq_sub_image(centred);
    }
    VPreProcChain chain;
    chain.set_chain(steps);
    return chain.apply(image);
}

inline VString vpath(const QString& path)
{
    return VString(path.toStdString());
}

// Trains and writes one model pair: the classifier as <base>.bin (beside its
// XML) and the descriptor as descriptor_name (8-bit when it contains
// "uchar"). Class 1 is `positive`'s faces.
inline bool write_model_pair(const QString& folder, const QString& base, const QString& descriptor_name, double crop,
                             const char* steps, unsigned seed)
{
    std::vector<VArray> examples;
    std::vector<int> labels;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> shift(-1.0, 1.0);
    for (int i = 0; i < 40; ++i) {
        const int label = i % 2;
        examples.push_back(prepared(synthetic_face(label, shift(random), shift(random), seed * 1000 + i), crop, steps));
        labels.push_back(label);
    }
    std::unique_ptr<VRegionDescriptorCrossCorrBase> descriptor;
    const bool uchar = descriptor_name.contains("uchar");
    if (uchar)
        descriptor = std::make_unique<VRegionDescriptorCrossCorrUChar>();
    else
        descriptor = std::make_unique<VRegionDescriptorCrossCorr>();
    descriptor->set_min_width(6);
    descriptor->set_max_width(14);
    descriptor->set_min_height(6);
    descriptor->set_max_height(14);
    descriptor->set_no_features(24);
    set_random_seed(static_cast<int>(seed));
    if (!descriptor->train(examples))
        return false;
    const int n = static_cast<int>(examples.size());
    VArray data(descriptor->inq_descriptor_length(), n);
    VArray label_row(1, n);
    for (int i = 0; i < n; ++i) {
        const VArray f = descriptor->compute(examples[static_cast<std::size_t>(i)]);
        if (f.inq_length() != data.inq_no_rows())
            return false;
        for (int k = 0; k < f.inq_length(); ++k)
            data(k, i) = f(k);
        label_row(0, i) = labels[static_cast<std::size_t>(i)];
    }
    VClassifyLogBoostRBFProj rbf;
    rbf.n_weak = 3;
    if (!rbf.train_classifier(data, label_row, 2))
        return false;
    QDir().mkpath(folder);
    if (!rbf.save(vpath(folder + "/" + base + ".xml")))
        return false;
    const VString descriptor_path = vpath(folder + "/" + descriptor_name);
    if (uchar)
        return static_cast<VRegionDescriptorCrossCorrUChar*>(descriptor.get())->save_templates(descriptor_path);
    return static_cast<VRegionDescriptorCrossCorr*>(descriptor.get())->save(descriptor_path);
}

// The six files of a model folder "c": frontal gender (crop 0.85, "blur"),
// three-quarter gender (crop 0.85, "blur_uchar"), child/adult (whole
// template, "blur_uchar").
inline bool write_classification_folder(const QString& folder)
{
    return write_model_pair(folder, "fc1", "fc1_uchar.bin", 0.85, "blur", 11) &&
           write_model_pair(folder, "fc2", "fc2_uchar.bin", 0.85, "blur_uchar", 12) &&
           write_model_pair(folder, "fc3", "fc3_uchar.bin", 1.0, "blur_uchar", 13);
}

// A photograph (rows top-down) of the given size, grey 170, holding the
// template of a face warped so that template point t1 lands on a and t2 on b.
inline VImage photograph_with_face(int width, int height, const VImage& face, const VPoint2D& a, const VPoint2D& b,
                                   const VPoint2D& t1, const VPoint2D& t2)
{
    // Template -> photograph.
    const VTransform2DSim s(t1, t2, a, b);
    VImage photo = s.apply(face, VRect(width, height));
    // Outside the warped template: the background grey.
    const VTransform2DSim back = s.inq_inverse();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const VPoint2D q = back.apply(VPoint2D(x, y));
            if (q.x < 0.5 || q.y < 0.5 || q.x > FaceTemplate::width - 1.5 || q.y > FaceTemplate::height - 1.5)
                *photo.inq_ptr(y, x) = 170;
        }
    return photo;
}

// The frontal targets of the eye points (position fraction 0.5).
inline VPoint2D frontal_t1() { return VPoint2D(13.2 + FaceTemplate::margin, FaceTemplate::eye_row); }
inline VPoint2D frontal_t2() { return VPoint2D(46.8 + FaceTemplate::margin, FaceTemplate::eye_row); }
inline VPoint2D three_quarter_t1() { return VPoint2D(FaceTemplate::three_quarter_x1, FaceTemplate::eye_row); }
inline VPoint2D three_quarter_t2() { return VPoint2D(FaceTemplate::three_quarter_x2, FaceTemplate::eye_row); }

} // namespace face_models
