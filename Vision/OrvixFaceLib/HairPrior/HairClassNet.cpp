/*
 * Loads a trained hair network from a file, refuses one whose parameters do not fit, and turns
 * batches of equally sized pictures into label images. The constructor does all the checking of
 * weights, so a constructed object holds a complete network. A run changes the network's internal
 * tensors and the stored output, so one instance must not run on two threads at once.
 */
#include "Vision/OrvixFaceLib/HairPrior/HairClassNet.h"

#include "Vision/OrvixFaceLib/HairPrior/HairClassNetLayers.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <cmath>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// Weights and biases of the layers with parameters, output layer first: the
// 1 x 1 convolution over 84 maps, the 7 x 7 convolutions 84 x 120 and
// 120 x 32, the 5 x 5 convolutions 32 x 16, 16 x 6 and 6 x 5.
const std::vector<std::size_t> expected_parameter_counts = {
    84 + 1, 84 * 120 * 49 + 84, 120 * 32 * 49 + 120, 32 * 16 * 25 + 32, 16 * 6 * 25 + 16, 6 * 5 * 25 + 6};

// Collects the size of each non-empty parameter tensor and compares the list, order included, with
// the expected one. Layers without parameters are skipped; a convolution never set up is skipped
// too, so its missing entry makes the lists differ.
void check_network(hair_class_net_type& net, const std::string& file_name)
{
    std::vector<std::size_t> counts;
    bool finite = true;
    dlib::visit_layer_parameters(net, [&](dlib::tensor& t) {
        if (t.size() == 0)
            return;
        counts.push_back(t.size());
        const float* p = t.host();
        for (std::size_t k = 0; k < t.size(); ++k)
            finite = finite && std::isfinite(p[k]);
    });
    if (counts != expected_parameter_counts)
        throw dlib::serialization_error("HairClassNet -- " + file_name + " does not hold a trained hair network.");
    if (!finite)
        throw dlib::serialization_error("HairClassNet -- " + file_name + " holds a weight that is not a finite number.");
}

} // namespace

HairClassNet::HairClassNet(const std::string& file_name) : net(std::make_unique<Net>())
{
    dlib::deserialize(file_name) >> net->net;
    check_network(net->net, file_name);
}

// Defined here because the unique_ptr can destroy Net only where its type is complete.
HairClassNet::~HairClassNet() = default;

std::vector<VImage> HairClassNet::run(const std::vector<rgbxy>& samples)
{
    if (samples.empty()) {
        report_diagnostic("HairClassNet::run -- no samples\n");
        return {};
    }
    const int rows = samples.front().image.inq_no_rows();
    const int cols = samples.front().image.inq_no_cols();
    for (const rgbxy& s : samples) {
        // Three poolings need at least 8 x 8 pixels for one output value.
        if (s.image.inq_no_layers() != 3 || s.image.inq_no_rows() != rows || s.image.inq_no_cols() != cols ||
            rows < 8 || cols < 8) {
            report_diagnostic("HairClassNet::run -- every sample needs three layers, at least 8 x 8 pixels and the "
                              "first sample's size\n");
            return {};
        }
    }
    std::vector<VImage> labels(samples.size());
    net->net(samples.begin(), samples.end(), labels.begin());
    // Reached only by a successful run; rejected input leaves the earlier output in place.
    output = labels.front();
    return labels;
}

} // namespace OrvixFaceLib
