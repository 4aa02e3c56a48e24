// Face-kind model files (".zb"): any bytes are read into a record or refused with the
// file or key-value exception, never a crash or an allocation the file does not hold; a
// record that is read agrees with its own point count.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FuzzSupport.h"
#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFilePath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::silence_reports();
    ZbData model;
    try {
        model.read(ZFilePath(fuzz_support::input_file(data, size, ".zb").c_str()), 1);
    } catch (const ZException&) {
        return 0;
    }
    const int32_t p = model.inq_point_count();
    if (model.markup == nullptr || model.markup->inq_point_count() != p || model.sample_matrix.inq_rows() != 2 * p ||
        model.fit_exclusion_flags.inq_count() != p)
        std::abort();
    for (int j = 0; j < model.sample_matrix.inq_columns(); ++j)
        for (int i = 0; i < model.sample_matrix.inq_rows(); ++i)
            fuzz_support::require_finite(model.sample_matrix(i, j));
    return 0;
}
