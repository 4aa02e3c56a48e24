/*
 * Keeps colour samples, a fitted colour cube and a state number that ties the steps together.
 * Analysis stores samples and sets state 1; the adjustments grade a copy of them, fit the cube
 * towards the result and set state 3. Drawing doesn't consult the state: it applies whatever the
 * cube holds, which before the first fit is the one built by the constructor.
 */
#include "AuthoringTools/BodySculpting/ImageOperations/SwatchInternal.h"

#include "AuthoringTools/BodySculpting/ImageOperations/SwatchColourGrading.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModel.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace BodySculpting {

SwatchInternal::SwatchInternal() : model(std::make_unique<SwatchModel>()), colour_table(create_colour_cube(3)) {}

SwatchInternal::~SwatchInternal() = default;

void SwatchInternal::analyse_image(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask)
{
    ZShortVector fresh;
    model->extract_palette(image, mask, fresh, sampling_parameter, 0);
    // Small changes of the image keep the old samples (and so the fitted table).
    const int count = fresh.inq_count();
    if (samples.inq_count() == count) {
        int64_t difference = 0;
        for (int i = 0; i < count; ++i) {
            // Widened before the subtraction, so the square of a large 16-bit difference cannot
            // overflow.
            const int64_t d = static_cast<int64_t>(fresh[i]) - samples[i];
            difference += d * d;
        }
        // With 384 values the limit is 3840: a shift of 3 in every value sums to 3456 and keeps
        // the old samples, a shift of 4 sums to 6144 and replaces them.
        if (difference < 10 * static_cast<int64_t>(count))
            fresh = samples;
    }
    samples = fresh;
    // Set even when the old samples were kept, so the next set_adjustments refreshes the basis and
    // fits again.
    state = 1;
}

void SwatchInternal::set_adjustments(const std::vector<double>& /*slider_weights*/, double /*strength*/,
                                     double gamma, const Amounts& a)
{
    // The slider weights and the strength act only through a model with swatches; the
    // empty model takes the samples as they are.
    if (state == 1) {
        basis_samples = samples;
        state = 2;
    }
    // State 1 has just become 2 and goes on to the fit in the same call. In state 3 new amounts
    // are ignored until invalidate_colour_table is called.
    if (state != 2)
        return;
    target_samples = grade_swatch_colours(basis_samples, gamma, a[13], a[14], a[1], a[0], a[6], a[9], a[10], a[2],
                                          a[3], a[4]);
    fit_colour_cube(colour_table, target_samples, samples);
    state = 3;
}

int SwatchInternal::invalidate_colour_table()
{
    // The basis stays, so the next fit needs no new analysis; lower states are returned unchanged.
    if (state >= 3)
        state = 2;
    return state;
}

void SwatchInternal::process(std::span<const ZGeneralPixelMap* const> inputs, std::span<const ZIntRect> rects,
                             std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin, void*, int)
{
    if (inputs.empty() || rects.empty() || outputs.empty() || inputs[0] == nullptr || outputs[0] == nullptr)
        return;
    const ZIntRect& rect = rects[0];
    if (rect.is_empty())
        return;
    // The source is only read through its view.
    ZGeneralPixelMap& input = const_cast<ZGeneralPixelMap&>(*inputs[0]);
    const ZGeneralPixelMap source = ZGeneralPixelMap::view_of(input, rect);
    ZGeneralPixelMap destination =
        ZGeneralPixelMap::view_of(*outputs[0], ZIntRect(origin, rect.inq_width(), rect.inq_height()));
    if (use_second_input && inputs.size() > 1 && rects.size() > 1 && inputs[1] != nullptr) {
        ZGeneralPixelMap& mask_map = const_cast<ZGeneralPixelMap&>(*inputs[1]);
        const ZGeneralPixelMap mask = ZGeneralPixelMap::view_of(mask_map, rects[1]);
        apply_colour_cube(source, destination, &mask, colour_table, blend_with_mask);
    } else {
        apply_colour_cube(source, destination, nullptr, colour_table, blend_with_mask);
    }
}

} // namespace BodySculpting
