#pragma once

#include "AuthoringTools/BodySculpting/ImageOperations/PMOInternal.h"
#include "Vision/OrvixFaceLib/Swatch/ColourCube.h"
#include "Utility/Maths/ZShortVector.h"

#include <array>
#include <memory>
#include <vector>

class SwatchModel;

namespace BodySculpting {

// Recolours pixel maps through a colour table learnt from colour samples: the samples of
// an image are taken once, turned into target colours by the picture sliders' colour
// model, a colour cube is fitted from the samples to the targets and applied block by
// block through `process`.
class SwatchInternal : public PMOInternal
{
public:
    // The 18 amounts of the colour model, in its order: auto levels, exposure, exposure
    // recovery, fill light, blacks, a mode, contrast, two further, vibrance, saturation, two
    // further, temperature, tint, three further. Only the named ones act.
    using Amounts = std::array<double, 18>;

    SwatchInternal();
    ~SwatchInternal() override;

    // Takes new samples of the image (BGRA 8-bit or 16-bit; mask optional): 128 colours
    // in 8-bit units. New samples that differ from the previous ones by a squared sum below
    // 10 per value keep the previous ones. State 1 afterwards.
    void analyse_image(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask);
    // From state 1: the samples become the basis (state 2). From state 2: the targets are
    // the basis developed with gamma and the amounts, and the cube is fitted from the
    // samples to them (state 3). States 0 and 3: nothing.
    void set_adjustments(const std::vector<double>& slider_weights, double strength, double gamma,
                         const Amounts& amounts);
    // State 3 steps back to 2, so the next set_adjustments fits again; returns the state.
    int invalidate_colour_table();

    // inputs[0] over rects[0] mapped through the cube into outputs[0] at the origin; with
    // the second-input flag inputs[1] over rects[1] is the mask. Blocks must not overlap.
    void process(std::span<const ZGeneralPixelMap* const> inputs, std::span<const ZIntRect> rects,
                 std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin, void* aux,
                 int slot) override;

    int inq_state() const { return state; }
    const ZShortVector& inq_samples() const { return samples; }
    const ZShortVector& inq_target_samples() const { return target_samples; }
    const ColourCube& inq_colour_table() const { return colour_table; }

    bool use_second_input = false;
    bool blend_with_mask = true;

private:
    int state = 0;
    ZShortVector samples;
    ZShortVector basis_samples;
    ZShortVector target_samples;
    double sampling_parameter = 0.5;
    std::unique_ptr<SwatchModel> model;
    ColourCube colour_table;
};

} // namespace BodySculpting
