// The binary classifiers' side-file readers on a file holding the input: the first
// byte picks the reader (logistic, boosted RBF-projection, boosted arc-tangent), the
// rest is the file. A model that is read is applied to one sample of its length.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTan.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

namespace {

// Applies a classifier that read its file to a sample of d values; the answer must
// be two probabilities.
void apply_model(OrvixVisionLib::VClassifyBinaryBase& classifier, uint32_t d)
{
    if (d > 4096)
        return;
    OrvixVisionLib::VArray sample(static_cast<int>(d), 1);
    for (uint32_t j = 0; j < d; ++j)
        sample(static_cast<int>(j)) = 0.5 * j - 1.0;
    const OrvixVisionLib::VArray p = classifier.classify_one(sample);
    if (d > 0 && p.inq_no_elements() != 2)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::silence_reports();
    if (size < 1)
        return 0;
    const OrvixVisionLib::VString file(fuzz_support::input_file(data + 1, size - 1, ".bin").c_str());
    try {
        switch (data[0] % 3) {
        case 0: {
            OrvixVisionLib::VClassifyLogReg logreg;
            if (logreg.load(file))
                apply_model(logreg, logreg.no_dimensions);
            break;
        }
        case 1: {
            OrvixVisionLib::VClassifyLogBoostRBFProj rbf;
            if (rbf.load(file))
                apply_model(rbf, rbf.no_dimensions);
            break;
        }
        default: {
            OrvixVisionLib::VClassifyLogBoostArcTan arctan;
            if (arctan.load(file))
                apply_model(arctan, arctan.no_dimensions);
            break;
        }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
