#pragma once

// The dlib side of a face detector bank: included only by the .cpp files of the
// detector and of its tests, never by other headers.

#include "Vision/OrvixFaceLib/Detection/VFaceDetectorBank.h"

#include <dlib/dnn.h>
#include <dlib/image_processing.h>

namespace OrvixFaceLib {

using face_scanner_type = dlib::scan_fhog_pyramid<dlib::pyramid_down<6>>;
using face_entry_detector_type = dlib::object_detector<face_scanner_type>;

// The face-patch verifier: a 48 x 48 grey patch through two convolution and
// pooling stages and three fully connected layers; its raw output scores the
// patch (above 0 = face).
using face_verifier_net_type = dlib::loss_binary_log<
    dlib::fc<1, dlib::relu<dlib::fc<84, dlib::relu<dlib::fc<120,
    dlib::max_pool<2, 2, 2, 2, dlib::relu<dlib::con<16, 5, 5, 1, 1,
    dlib::max_pool<2, 2, 2, 2, dlib::relu<dlib::con<6, 5, 5, 1, 1,
    dlib::input<dlib::matrix<unsigned char>>>>>>>>>>>>>>;

// The side of the patch the verifier scores.
constexpr long face_verifier_patch_side = 48;

struct VFaceDetectorBank::Data
{
    // Holds the settings every entry's filter was made for (no pyramid).
    face_scanner_type scanner;
    std::vector<VFaceViewDetector> entries;
    std::vector<face_scanner_type::fhog_filterbank> filters;
    // The bias of each entry: the last element of its weight vector.
    std::vector<double> biases;
    // Null without a verifier.
    std::unique_ptr<face_verifier_net_type> verifier;
};

} // namespace OrvixFaceLib
