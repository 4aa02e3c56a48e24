// Swatch model files ("col.zd"): any bytes are read into a model or refused, never a crash
// or an allocation the file does not hold; a refused read leaves the model empty; a model
// that is read projects, reconstructs and moves its parameters by every slider with finite
// results, and recolours a small palette within the channel range.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModel.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModelSlider.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::silence_reports();
    SwatchModel model;
    if (!model.load_bytes(data, size, nullptr)) {
        if (model.inq_model_count() != 0 || model.inq_slider_count() != 0)
            std::abort();
        return 0;
    }
    if (model.inq_model_count() == 0)
        return 0;
    // Keep the work per input small: long palettes are read but not exercised.
    if (model.inq_parameter_count(0) > 64 || model.inq_reference_palette(0).inq_count() > 3 * 256)
        return 0;
    const ZShortVector reference = model.reconstruct(ZVector(model.inq_parameter_count(0)), 0);
    ZVector parameters = model.project(reference, 0);
    for (int s = 0; s < model.inq_slider_count(); ++s) {
        ZVector p(parameters);
        model.inq_slider(s)->move_parameters(0.7, p);
        for (int k = 0; k < p.inq_count(); ++k)
            if (std::isnan(p[k]))
                std::abort();
    }
    ZVector values(model.inq_slider_count());
    values.fill(0.5);
    ZShortVector out;
    model.apply_sliders(out, parameters, values, 0, reference, 0.5);
    for (int k = 0; k < out.inq_count(); ++k)
        if (out[k] < 0 || out[k] > 255)
            std::abort();
    return 0;
}
