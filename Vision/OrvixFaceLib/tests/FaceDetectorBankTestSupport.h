#pragma once

// Face detector banks written by tests: dlib's built-in frontal filters at the entries
// they answer, filters that never fire elsewhere, and a verifier of set weights.

#include "Vision/OrvixFaceLib/Detection/VFaceDetectorBank.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetectorBankData.h"

#include <dlib/image_processing/frontal_face_detector.h>

#include <filesystem>
#include <string>
#include <utility>

namespace OrvixFaceLib {

// The entries dlib's built-in filters answer, in its filter order.
inline const std::pair<const char*, int> builtin_at[5] = {{"F", 0}, {"L", 0}, {"R", 0}, {"F", 345}, {"F", 15}};

// A verifier whose every weight is 0 and whose last bias is `output`: it scores
// every patch `output`.
inline face_verifier_net_type constant_verifier(float output)
{
    face_verifier_net_type net;
    net(dlib::matrix<unsigned char>(dlib::zeros_matrix<unsigned char>(48, 48))); // allocates the layers
    dlib::visit_layer_parameters(net, [](dlib::tensor& t) {
        float* p = t.host();
        for (std::size_t k = 0; k < t.size(); ++k)
            p[k] = 0.0f;
    });
    dlib::tensor& last = dlib::layer<1>(net).layer_details().get_layer_params();
    last.host()[last.size() - 1] = output;
    return net;
}

// A bank in the 168-file layout: dlib's built-in filters at their entries,
// the same frontal filter with a bias it never reaches everywhere else, and a
// verifier scoring every patch `verifier_output`.
inline void write_test_bank(const std::string& model_folder, float verifier_output)
{
    const std::string data = VFaceDetectorBank::inq_data_folder(model_folder);
    std::filesystem::create_directories(data);
    const dlib::frontal_face_detector builtin = dlib::get_frontal_face_detector();
    for (const VFaceDetectorBank::View& view : VFaceDetectorBank::inq_views()) {
        for (int rotation = 0; rotation < 360; rotation += 15) {
            dlib::matrix<double, 0, 1> w = builtin.get_w(0);
            w(w.size() - 1) = 1e12; // never reached
            for (int k = 0; k < 5; ++k)
                if (builtin_at[k].first == std::string(view.name) && builtin_at[k].second == rotation)
                    w = builtin.get_w(static_cast<unsigned long>(k));
            const face_entry_detector_type entry(builtin.get_scanner(), builtin.get_overlap_tester(), w);
            dlib::serialize(data + VFaceDetectorBank::view_model_file_name(view.name, rotation)) << entry;
        }
    }
    face_verifier_net_type net = constant_verifier(verifier_output);
    dlib::serialize(data + VFaceDetectorBank::verifier_file_name) << net;
}

} // namespace OrvixFaceLib
