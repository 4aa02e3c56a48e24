#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QStringList>

#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"

class ImageSeparator;
class SwatchBytesReader;
class SwatchBytesWriter;
class SwatchModelSlider;
class ZGeneralPixelMap;
class ZICC;

// The colours of a kind of image region as small linear models of palettes. A palette is a
// list of colours sampled from the region (B, G, R triples of 8-bit values); each model holds
// a reference palette (to order sampled palettes), a mean palette and a basis, so that a
// palette projects to a short parameter vector and is reconstructed from it. Named sliders
// move the parameters; `apply` recolours a region from its current palette to the moved one
// through a fitted colour cube and per-channel gain curves.
//
// Models are read from a swatch model file ("col.zd"); an empty model (none read) still
// samples and pairs palettes. A model is used by one thread at a time.
class SwatchModel
{
public:
    SwatchModel();
    virtual ~SwatchModel();
    SwatchModel(const SwatchModel&) = delete;
    SwatchModel& operator=(const SwatchModel&) = delete;

    // Frees every model and slider: the empty model.
    void release();

    // Reads a model file (path in UTF-8). With a profile the mean palettes are converted
    // from sRGB into it. False, with a warning naming what failed and the model unchanged,
    // when the file cannot be read or any count, size or slider kind is refused.
    bool load(const std::string& path, const ZICC* profile);
    // The same from bytes in memory.
    bool load_bytes(const uint8_t* bytes, size_t size, const ZICC* profile);
    // The last refusal's reason (empty after a successful load).
    const std::string& inq_load_error() const { return load_error; }

    int inq_model_count() const { return int(means.size()); }
    // Parameters of model i (its basis columns); -1 for no such model.
    int inq_parameter_count(int i) const;
    ZVector inq_column_weights(int i) const;
    const ZShortVector& inq_reference_palette(int i) const { return palettes[size_t(i)]; }
    bool is_luminance_matched() const { return luminance_match; }

    int inq_slider_count() const { return int(sliders.size()); }
    QString inq_slider_name(int i) const;
    QStringList inq_slider_names() const;
    const SwatchModelSlider* inq_slider(int i) const { return sliders[size_t(i)].get(); }

    // Samples a palette of the region where the mask (or the whole image without one)
    // reaches the threshold: `out` receives min(count, 2048) colours as (B, G, R) values in
    // 8-bit units (16-bit images divided by 257); count 0 takes the colour count of the
    // first model's mean (128 for an empty model).
    void extract_palette(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, ZShortVector& out,
                         double threshold, int count) const;

    // use_given: orders the palette to pair with model index's reference; otherwise orders
    // it against each model's reference in turn and chooses the model whose pairing costs
    // least (index -1 and out empty for an empty model). out receives the ordered palette.
    void match_model(bool use_given, ZShortVector& palette, int& index, ZShortVector& out) const;

    // Parameters: projection of (palette - mean); a palette of another length gives zeros.
    ZVector project(const ZShortVector& palette, int index) const;
    // Palette: mean + basis x parameters, halves rounding down, saturated to 16 bits.
    ZShortVector reconstruct(const ZVector& parameters, int index) const;

    // The recoloured palette for the slider values (one per slider, in order); out equals
    // the reference when no slider acts. The parameters end moved by the relative sliders.
    void apply_sliders(ZShortVector& out, ZVector& parameters, const ZVector& values, int index,
                       const ZShortVector& reference, double luminance_strength) const;

    // Recolours the masked region of a BGRA8 or BGRA16 image in place (mask: one channel of
    // the image's depth and size, or null); `out` receives the new palette. False (image
    // unchanged) for no such model or unsuitable maps.
    bool apply(int index, ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, const ZVector& values, double blend,
               double luminance_strength, ZShortVector* out) const;

    // Minimum-cost pairing of palette colours with reference colours by local search over
    // swaps: permutation[j] is the palette colour paired with reference colour j. Strides
    // are values per colour (at least 3). Only the colours both palettes hold are paired.
    static int64_t palette_assignment_cost(const ZShortVector& reference, const ZShortVector& palette,
                                           std::vector<int>& permutation, int reference_stride, int palette_stride);
    // Reorders the palette's entries (palette_stride values each) to pair with the reference.
    static int64_t reorder_palette_to_match(ZShortVector& palette, const ZShortVector& reference, int palette_stride,
                                            int reference_stride);

    // The separator the model owns (null unless a caller installs one) with its value.
    void set_separator(std::unique_ptr<ImageSeparator> separator, int32_t value);
    ImageSeparator* inq_separator() const { return separator.get(); }
    int32_t inq_separator_value() const { return separator_value; }

protected:
    // Bytes after the sliders; the base reads and writes none.
    virtual void read_extension(SwatchBytesReader& /*in*/) {}
    virtual void write_extension(SwatchBytesWriter& /*out*/) const {}

private:
    bool refuse(const std::string& why);

    std::vector<ZVector> means;
    std::vector<ZShortVector> palettes;
    std::vector<ZMatrix> bases;
    std::vector<ZMatrix> projections;
    std::vector<ZVector> column_weights;
    bool luminance_match = true;
    std::vector<std::unique_ptr<SwatchModelSlider>> sliders;
    std::unique_ptr<ImageSeparator> separator;
    int32_t separator_value = 0;
    std::string load_error;
};
