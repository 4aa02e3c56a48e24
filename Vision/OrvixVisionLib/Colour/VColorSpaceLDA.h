#pragma once

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VDimRedLDA;

// A two-dimensional colour space learned from pixels labelled 0 and 1: every
// pixel is described by twelve channels (the image as RGB, Lab, HSV and
// YCrCb) and projected onto the two discriminant directions of an LDA
// (principal-component pre-reduction to 30 dimensions).
class VColorSpaceLDA
{
public:
    VColorSpaceLDA();
    ~VColorSpaceLDA();
    VColorSpaceLDA(const VColorSpaceLDA&) = delete;
    VColorSpaceLDA& operator=(const VColorSpaceLDA&) = delete;

    // 12 x n: the stacked channels of the pixels where the mask is non-zero,
    // in scan order.
    VArray inq_features(const VArray& image, const VArray& mask) const;
    // Class 0: pixels labelled exactly 0; class 1: exactly 1; other labels
    // take no part. A new LDA replaces the previous one when the training
    // succeeds; false when it does not (nothing changed).
    bool train(const std::vector<VArray>& images, const std::vector<VArray>& labels);
    bool train(const VArray& image, const VArray& labels);
    bool is_trained() const { return lda != nullptr; }

    // 2 x n of the masked pixels; empty without a trained LDA.
    VArray project(const VArray& image, const VArray& mask) const;
    // 2 x (rows cols) of every pixel in scan order.
    VArray project_image(const VArray& image) const;
    // 2 x 1: the projection of one colour (red, green, blue), taken as a
    // one-pixel image through the same twelve channels as project_image;
    // empty without a trained LDA.
    VArray project_color(const unsigned char color[3]) const;

    const std::vector<int>& inq_color_codes() const { return color_codes; }

private:
    std::vector<int> color_codes;
    std::unique_ptr<VDimRedLDA> lda;
};

} // namespace OrvixVisionLib
