// Face-kind colour model files (".zc"): any bytes are read into a model or refused with
// the file exception, never a crash or an allocation the file does not hold; a model
// that is read agrees with its own frame size and holds finite numbers only.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FaceRetouch/Files/ZcData.h"
#include "FuzzSupport.h"
#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

void require_finite(const ZMatrix& m)
{
    for (int j = 0; j < m.inq_columns(); ++j)
        for (int i = 0; i < m.inq_rows(); ++i)
            fuzz_support::require_finite(m(i, j));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::silence_reports();
    ZcData model;
    try {
        model.read(ZFilePath(fuzz_support::input_file(data, size, ".zc").c_str()), nullptr);
    } catch (const ZException&) {
        return 0;
    }
    if (!model.mask || !model.aux_image)
        std::abort();
    const int64_t dimension = int64_t(3) * model.inq_width() * model.inq_height();
    if (model.dimension != dimension || model.mean.inq_count() != dimension || model.basis.inq_rows() != dimension ||
        (model.has_factor_basis() &&
         (model.factor_basis.inq_rows() != dimension || model.factor_basis.inq_columns() != ZcData::FACTOR_COLUMNS)))
        std::abort();
    for (int i = 0; i < model.point_indices.inq_count(); ++i)
        if (model.point_indices[i] < 0 || 2 * model.point_indices[i] + 1 >= model.points.inq_count())
            std::abort();
    require_finite(model.basis);
    require_finite(model.projection);
    require_finite(model.factor_basis);
    require_finite(model.directions_positive);
    require_finite(model.directions_negative);
    for (int e = 0; e < model.mean.inq_count(); ++e)
        fuzz_support::require_finite(model.mean[e]);
    // The model in use: factors of 13 attributes and the factor channels of a frame image.
    if (model.has_factor_basis()) {
        ZVector attributes(ZcData::FACTOR_COLUMNS);
        for (int a = 0; a < ZcData::FACTOR_COLUMNS; ++a)
            attributes[a] = 0.25 * a - 1.0;
        ZVector factors;
        model.inq_factor_vector(factors, attributes);
        for (int e = 0; e < factors.inq_count(); ++e)
            fuzz_support::require_finite(factors[e]);
        ZGeneralPixelMap image(model.inq_width(), model.inq_height(), ZGeneralPixelMap::BGRA8);
        model.render_factor_channels(image);
    }
    return 0;
}
