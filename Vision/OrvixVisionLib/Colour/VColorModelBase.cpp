/*
 * Turns images and masks into sample sets for a concrete colour model and scores whole arrays with
 * it. The training and updating overloads pick pixel positions, by mask or at random, gather those
 * pixels as columns and pass them to the overloads the concrete class implements. Scoring goes the
 * other way, splitting an image or sample set into single samples for inq_one_log_probability. It
 * relies on no_channels, which nothing here sets: the concrete class must do so when it trains.
 */
#include "Vision/OrvixVisionLib/Colour/VColorModelBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"

namespace OrvixVisionLib {

VColorModelBase::~VColorModelBase() = default;

VArray VColorModelBase::inq_mask_indices(const VArray& mask, bool invert)
{
    // The comparison is exact, so a mask of 0 and 255 selects nothing unless inverted.
    const double wanted = invert ? 0.0 : 1.0;
    const int n = mask.inq_no_elements();
    int count = 0;
    for (int i = 0; i < n; ++i)
        count += mask(i) == wanted;
    VArray indices(1, count);
    int j = 0;
    for (int i = 0; i < n; ++i)
        if (mask(i) == wanted)
            indices(j++) = i;
    return indices;
}

VArray VColorModelBase::inq_pixel_vectors(const VArray& image, const VArray& positions)
{
    const int d = image.inq_no_layers(), n = positions.inq_no_elements();
    const int cols = image.inq_no_cols(), pixels = image.inq_no_pixels();
    VArray samples(d, n);
    for (int j = 0; j < n; ++j) {
        // Positions run along the rows: with 640 columns, position 1300 is row 2, column 20.
        const int p = static_cast<int>(positions(j));
        // A position outside the image is skipped but keeps its column, so columns still match
        // positions and any weights built from them.
        if (p < 0 || p >= pixels)
            continue;
        for (int l = 0; l < d; ++l)
            samples(l, j) = image(p / cols, p % cols, l);
    }
    return samples;
}

VArray VColorModelBase::inq_random_positions(const VArray& image, int count, const VArray& mask, bool invert)
{
    const int pixels = image.inq_no_pixels();
    if (count <= 0 || pixels <= 0)
        return VArray(1, 0);
    const VRandPerm permutation(pixels);
    // Reported only; the mask is still used through its linear indices.
    if (mask.inq_no_dims() > 2)
        report_diagnostic("VColorModelBase::train_model -- mask should only have 2 dimensions\n");
    std::vector<double> taken;
    if (mask.is_empty()) {
        for (int i = 0; i < std::min(count, pixels); ++i)
            taken.push_back(permutation.inq(i));
    } else {
        const double wanted = invert ? 0.0 : 1.0;
        // Lets a mask smaller than the image be used: pixels beyond its end are never chosen.
        const int limit = std::min(pixels, mask.inq_no_elements());
        // Walking a permutation means no pixel is taken twice. The walk ends at count hits or
        // after all pixels, so a mask with 30 matches gives 30 positions when 100 are asked for.
        for (int i = 0; i < pixels && static_cast<int>(taken.size()) < count; ++i) {
            const int p = permutation.inq(i);
            if (p < limit && mask(p) == wanted)
                taken.push_back(p);
        }
    }
    return VArray(1, static_cast<int>(taken.size()), taken.data());
}

void VColorModelBase::train_model(const VArray& image, const VArray& mask, const VArray& extra)
{
    const VArray positions = inq_mask_indices(mask, false);
    const VArray samples = inq_pixel_vectors(image, positions);
    if (extra.inq_no_elements() != mask.inq_no_elements()) {
        train_model(samples);
        return;
    }
    // Read through the same positions as the samples, so weight j belongs to column j.
    VArray weights(1, positions.inq_no_elements());
    for (int j = 0; j < positions.inq_no_elements(); ++j)
        weights(j) = extra(static_cast<int>(positions(j)));
    update_model(samples, weights);
}

void VColorModelBase::train_model(const VArray& image, const VArray& mask, bool invert)
{
    train_model(inq_pixel_vectors(image, inq_mask_indices(mask, invert)));
}

// A new permutation is built on each call, so the chosen pixels need not be the same from one call
// to the next.
void VColorModelBase::train_model(const VArray& image, int count, const VArray& mask, bool invert)
{
    train_model(inq_pixel_vectors(image, inq_random_positions(image, count, mask, invert)));
}

void VColorModelBase::update_model(const VArray& image, const VArray& mask, bool invert)
{
    update_model(inq_pixel_vectors(image, inq_mask_indices(mask, invert)));
}

void VColorModelBase::update_model(const VArray& image, int count, const VArray& mask, bool invert)
{
    update_model(inq_pixel_vectors(image, inq_random_positions(image, count, mask, invert)));
}

VArray VColorModelBase::inq_log_probability(const VArray& test_data) const
{
    // The image test comes first, so with 3 channels a 3 x 10 x 3 array is scored as 30 pixels,
    // not as a sample set. An untrained model has no_channels 0, fails both tests and ends at the
    // report.
    if (no_channels > 0 && test_data.inq_no_layers() == no_channels && !test_data.is_empty()) {
        const int rows = test_data.inq_no_rows(), cols = test_data.inq_no_cols();
        VArray result(rows, cols);
        // One column is refilled for every pixel, which avoids an allocation per pixel.
        VArray sample(no_channels, 1);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                for (int l = 0; l < no_channels; ++l)
                    sample(l) = test_data(y, x, l);
                result(y, x) = inq_one_log_probability(sample);
            }
        return result;
    }
    if (no_channels > 0 && test_data.inq_no_rows() == no_channels && test_data.inq_no_layers() == 1) {
        const int n = test_data.inq_no_cols();
        VArray result(1, n);
        for (int j = 0; j < n; ++j)
            result(j) = inq_one_log_probability(test_data.inq_col(j));
        return result;
    }
    report_diagnostic("VColorModelBase::inq_log_probability -- input array (test_data) has wrong number of "
                      "dimensions\n");
    return VArray();
}

} // namespace OrvixVisionLib
