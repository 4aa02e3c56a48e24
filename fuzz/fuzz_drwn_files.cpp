// The machine-learning framework's readers: the input as an object file of the logistic
// classifier and of the feature whitener, and as a binary dataset file. A loaded model
// is then used once, so that any count it accepted is also one it can serve.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Learning/drwnDataset.h"
#include "MachineLearning/Learning/drwnFeatureWhitener.h"
#include "MachineLearning/Learning/drwnMultiClassLogistic.h"

namespace {

// Refusals are logged: dropped here, since most inputs are refused.
void silence_logger()
{
    static const bool silenced = [] {
        auto drop = [](const char*) {};
        drwnLogger::setFatalCallback(drop);
        drwnLogger::setErrorCallback(drop);
        drwnLogger::setWarningCallback(drop);
        drwnLogger::setMessageCallback(drop);
        drwnLogger::setStatusCallback(drop);
        return true;
    }();
    (void)silenced;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    silence_logger();
    const char* file = fuzz_support::input_file(data, size, ".xml").c_str();

    drwnMultiClassLogistic logistic;
    if (logistic.readFile(file)) {
        std::vector<double> x(size_t(logistic.numFeatures()), 0.0);
        std::vector<double> scores;
        logistic.classScores(x, scores);
        for (double s : scores)
            fuzz_support::require_finite(s);
    }

    drwnFeatureWhitener whitener;
    if (whitener.readFile(file)) {
        std::vector<double> x(size_t(whitener.numFeatures()), 0.0);
        whitener.transform(x);
    }

    drwnDataset dataset;
    dataset.read(file, 0, 2147483647, false);
    if (!dataset.empty()) {
        for (const std::vector<double>& f : dataset.features) {
            if (int(f.size()) != dataset.numFeatures())
                std::abort();
        }
    }
    return 0;
}
