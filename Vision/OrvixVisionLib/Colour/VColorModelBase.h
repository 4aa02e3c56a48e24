#pragma once

#include <cstdint>
#include <memory>

namespace OrvixVisionLib {

class VArray;

// The interface of a probability model of pixel colours: a colour sample is a
// column of one value per colour channel, a sample set d x n (one sample per
// column). Images are rows x cols x d arrays, masks rows x cols arrays and
// pixel positions linear indices y * cols + x. Models are owned through base
// pointers and copied with clone.
class VColorModelBase
{
public:
    VColorModelBase() = default;
    virtual ~VColorModelBase();

    // ---- training ------------------------------------------------------------
    virtual void train_model(const VArray& samples) = 0;
    // The pixels of the image where the mask is 1, each weighted by the extra
    // array's value at its position (an extra array of another size trains
    // unweighted).
    virtual void train_model(const VArray& image, const VArray& mask, const VArray& extra);
    // The pixels where the mask is exactly 1 (exactly 0 when inverted).
    virtual void train_model(const VArray& image, const VArray& mask, bool invert);
    // At most count such pixels, chosen at random (every pixel of the image
    // when the mask is empty).
    virtual void train_model(const VArray& image, int count, const VArray& mask, bool invert);
    // weights: 1 x n, one per sample.
    virtual void update_model(const VArray& samples, const VArray& weights) = 0;
    virtual void update_model(const VArray& samples) = 0;
    virtual void update_model(const VArray& image, const VArray& mask, bool invert);
    virtual void update_model(const VArray& image, int count, const VArray& mask, bool invert);

    // ---- evaluation ----------------------------------------------------------
    // Data with no_channels layers is an image: rows x cols of log
    // probabilities. Else data with no_channels rows is a sample set: 1 x n.
    // Anything else (every input of an untrained model) is reported and
    // gives an empty array.
    virtual VArray inq_log_probability(const VArray& test_data) const;
    virtual double inq_one_log_probability(const VArray& sample) const = 0;

    // A new copy of the model; the caller owns it.
    virtual std::unique_ptr<VColorModelBase> clone() const = 0;
    // The model's parameters as one column.
    virtual VArray inq_parameters() const = 0;

    // The number of colour channels the model was trained on; 0 until then.
    int inq_no_channels() const { return no_channels; }

    // 1 x n of the positions whose mask value is exactly 1 (exactly 0 when
    // inverted), in increasing order. The list is counted before it is
    // filled, so masks holding other values are safe (those elements are
    // simply not listed).
    static VArray inq_mask_indices(const VArray& mask, bool invert);
    // d x n: column j holds the layers of pixel positions(j).
    static VArray inq_pixel_vectors(const VArray& image, const VArray& positions);
    // 1 x k (k <= count) of positions taken along a random permutation of
    // the image's pixels: those whose mask value is 1 (0 when inverted), or
    // the first count of the permutation when the mask is empty.
    static VArray inq_random_positions(const VArray& image, int count, const VArray& mask, bool invert);

protected:
    VColorModelBase(const VColorModelBase&) = default;
    VColorModelBase& operator=(const VColorModelBase&) = default;

    std::int32_t no_channels = 0;
};

} // namespace OrvixVisionLib
