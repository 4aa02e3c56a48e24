#pragma once

#include <functional>

namespace OrvixVisionLib {
class VArray;
class VImage;
class VProbModelMVarGauss;
class VRect;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModel;

// Skin-probability and body-part maps of a body model's photograph: the skin map learnt
// from the colours inside the face rectangle, the map of which body part covers which
// pixel, and the guided smoothing both use. Free functions; no state between calls.
class SkinMapEstimator
{
public:
    // The skin map of the person: an 8-bit one-layer image of the image's size, high
    // where the colour is like the inner face's, confined to the body's neighbourhood
    // and 0 over the face's box. A face too small or outside the image gives zeros; an
    // image of other than 1 or 3 layers is reported and gives an empty image.
    static OrvixVisionLib::VImage compute_skin_map_gaussian(const OrvixVisionLib::VImage& image,
                                                            const BodyModel& model);
    // For an axis-aligned rectangle of the image, the index of the body model's curve
    // set covering each pixel (255: none), of the rectangle's size (truncated). The
    // labels are found on a grid of at most 100 x 100 cells and every pixel takes its
    // cell's label; where two parts overlap, the bone later in the model's
    // curve-priority list wins.
    static OrvixVisionLib::VImage compute_part_label_map(const OrvixVisionLib::VRect& rect, const BodyModel& model);

    // The colour features of every pixel as a D x N array (N = rows x cols, column
    // c + r x cols): the first two layers over the layers' sum for 3 layers ((0, 0)
    // where the sum is 0), the grey value for 1 layer. Other layer counts: empty.
    static OrvixVisionLib::VArray skin_features(const OrvixVisionLib::VImage& image);
    // The weighted maximum-likelihood Gaussian (full covariance, sums divided by the
    // total weight, no regulariser) of the feature columns with positive weight; the
    // empty Gaussian when no weight is positive.
    static OrvixVisionLib::VProbModelMVarGauss fit_skin_gaussian(const OrvixVisionLib::VArray& features,
                                                                 const OrvixVisionLib::VArray& weights);
    // exp(log density) of every feature column, rescaled linearly to 0 .. 255 (minimum
    // to 0, maximum to 255) as a rows x cols image. Densities that do not vary, or are
    // not finite, give 0.
    static OrvixVisionLib::VImage density_image(const OrvixVisionLib::VProbModelMVarGauss& gaussian,
                                                const OrvixVisionLib::VArray& features, int rows, int cols);

    // The cross smart blur of an 8-bit one-layer target guided by an 8-bit image of 1 or 3
    // layers of its size, at full quality and threshold 0.2, in one call on this thread.
    // An empty target is reported and gives an empty image; a guide of another size is
    // reported and gives the target unchanged.
    static OrvixVisionLib::VImage cross_smart_blur(const OrvixVisionLib::VImage& guide,
                                                   const OrvixVisionLib::VImage& target, double radius);

    // The function the body-model set's skin pass runs for the Gaussian colour-model
    // skin map of a person: an 8-bit one-layer image of the input's size from an image
    // of 1 or 3 layers and the person's model in its coordinates. compute_skin_map_gaussian
    // is installed from the start.
    using GaussianSkinMap =
        std::function<OrvixVisionLib::VImage(const OrvixVisionLib::VImage& image, const BodyModel& model)>;
    // An empty function uninstalls it. Either way the next request without
    // one reports again.
    static void install_gaussian_skin_map(GaussianSkinMap function);
    // The installed function; an empty one when none is installed, after
    // reporting that the Gaussian skin estimate is unavailable on the first
    // such request since the last installation.
    static GaussianSkinMap acquire_gaussian_skin_map();
};

} // namespace BodySculpting
