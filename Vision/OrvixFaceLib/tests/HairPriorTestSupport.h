#pragma once

// Hair-prior data written by tests: hair networks of set weights serialised
// with dlib, three-view shape models of the synthetic face and prior images.

#include "FaceShapeTestSupport.h"

#include "Vision/OrvixFaceLib/HairPrior/HairClassNetLayers.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelMultiView.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <random>
#include <string>
#include <vector>

namespace OrvixFaceLib::test_faces {

// Every weight 0 and the output bias `bias`: every block gets the label of
// `bias`. With `position_gain` not 0, one path of single centre taps carries
// the row-position channel (plus 1, to stay above the ReLUs) through every
// layer, so that the output is gain x (y + 1) + bias, y the position channel
// of the pooled rows.
inline hair_class_net_type make_hair_network(float bias, float position_gain = 0.0f)
{
    hair_class_net_type net;
    std::vector<rgbxy> samples = {{OrvixVisionLib::VImage::zeros_image(16, 16, 3),
                                   OrvixVisionLib::VRect(OrvixVisionLib::VPoint2D(8, 8), 16, 16, 0)}};
    std::vector<OrvixVisionLib::VImage> labels(1);
    net(samples.begin(), samples.end(), labels.begin()); // allocates the layers
    dlib::visit_layer_parameters(net, [](dlib::tensor& t) {
        float* p = t.host();
        for (std::size_t k = 0; k < t.size(); ++k)
            p[k] = 0.0f;
    });
    dlib::tensor& last = dlib::layer<1>(net).layer_details().get_layer_params();
    last.host()[last.size() - 1] = bias;
    if (position_gain != 0.0f) {
        last.host()[0] = position_gain;
        // Filter 0 of each convolution: its centre tap on channel 0 (the
        // first convolution: on the row-position channel 4, bias 1).
        auto centre_tap = [](dlib::tensor& params, int channels, int side, int channel) {
            params.host()[(channel * side + side / 2) * side + side / 2] = 1.0f;
            (void)channels;
        };
        centre_tap(dlib::layer<3>(net).layer_details().get_layer_params(), 120, 7, 0);
        centre_tap(dlib::layer<5>(net).layer_details().get_layer_params(), 32, 7, 0);
        centre_tap(dlib::layer<8>(net).layer_details().get_layer_params(), 16, 5, 0);
        centre_tap(dlib::layer<11>(net).layer_details().get_layer_params(), 6, 5, 0);
        dlib::tensor& first = dlib::layer<14>(net).layer_details().get_layer_params();
        centre_tap(first, 5, 5, 4);
        first.host()[6 * 5 * 25] = 1.0f; // bias of filter 0
    }
    return net;
}

inline void write_hair_network(const std::string& path, float bias, float position_gain = 0.0f)
{
    hair_class_net_type net = make_hair_network(bias, position_gain);
    dlib::serialize(path) << net;
}

// A view without modes: fits are the mean placed by the shape's pose.
inline VFaceShapeModelLinear mean_only_view(const OrvixVisionLib::VPoint2DVec& mean)
{
    OrvixVisionLib::VArray m(154, 1);
    for (int i = 0; i < 77; ++i) {
        m(2 * i) = mean[i].x;
        m(2 * i + 1) = mean[i].y;
    }
    VFaceShapeModelLinear view;
    view.set_model(m, OrvixVisionLib::VArray::zeros_array(154, 154, 1), OrvixVisionLib::VArray(),
                   OrvixVisionLib::VArray(), 1, VFaceShapeModelLinear::kind_77);
    return view;
}

// A view trained from an annotated set of the face under random
// similarities, with its mouth opening and eyebrows rising a little.
inline VFaceShapeModelLinear trained_view(const OrvixVisionLib::VPoint2DVec& face, unsigned seed)
{
    using namespace OrvixVisionLib;
    std::mt19937 rng(seed);
    std::normal_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    VAnnotatedImageSet set;
    set.add_object_type("face");
    for (int k = 1; k <= 77; ++k)
        set.add_point_info("face", VString(("point_" + std::to_string(k)).c_str()));
    for (int s = 0; s < 40; ++s) {
        const double mouth = 0.02 * unit(rng), brow = 0.01 * unit(rng);
        VPoint2DVec shape(face);
        for (int k : {69, 70, 71, 72, 73, 74, 75, 76, 4, 5, 6, 7, 8})
            shape[k] = VPoint2D(shape[k].x, shape[k].y + mouth);
        for (int k = 16; k <= 27; ++k)
            shape[k] = VPoint2D(shape[k].x, shape[k].y - brow);
        shape = VTransform2DSim(0.2 * (u(rng) - 0.5), 150.0 + 80.0 * u(rng), 300.0, 300.0) * shape;
        for (int k = 0; k < 77; ++k)
            shape[k] = VPoint2D(shape[k].x + 0.2 * unit(rng), shape[k].y + 0.2 * unit(rng));
        VAnnotatedImage* image = set.add_image(VString(("f" + std::to_string(s) + ".png").c_str()));
        set.add_object_instance("face", "f");
        VFaceFeatures::write_points(shape, *image, VString("point"));
    }
    VFaceShapeModelLinear view;
    view.create_from_set(set, VFaceShapeModelLinear::kind_77, -1, VString());
    return view;
}

// Views 0 (the three-quarter face mirrored), 1 (frontal), 2 (three-quarter),
// each trained from its own annotated set.
inline VFaceShapeModelMultiView three_view_model()
{
    VFaceShapeModelMultiView model;
    OrvixVisionLib::VPoint2DVec turned = synthetic_three_quarter_face();
    OrvixVisionLib::VPoint2DVec mirrored = turned;
    for (int i = 0; i < mirrored.size(); ++i)
        mirrored[i].x = -mirrored[i].x;
    model.views = {trained_view(VFaceFeatures::inq_internal_mirror_order(mirrored), 1),
                   trained_view(synthetic_frontal_face(), 2), trained_view(turned, 3)};
    return model;
}

inline const char* const hair_prior_file_names[4] = {"FrontalMaleStasmHair.png", "FrontalFemaleStasmHair.png",
                                                     "ThreeQuartersMaleStasmHair.png",
                                                     "ThreeQuartersFemaleStasmHair.png"};

// A finder's folder: the three-view model, the network (unless
// network_bias is NaN) and the four priors (frontal male, frontal female,
// three-quarter male, three-quarter female).
inline void write_hair_prior_folder(const std::string& folder, float network_bias,
                                    const std::vector<OrvixVisionLib::VImage>& priors, float position_gain = 0.0f)
{
    three_view_model().save(OrvixVisionLib::VString(folder + "/MultiViewStasmShapeModel.bin"), true);
    if (!std::isnan(network_bias))
        write_hair_network(folder + "/hair_class_conv_all.net", network_bias, position_gain);
    for (std::size_t k = 0; k < priors.size() && k < 4; ++k)
        priors[k].save(OrvixVisionLib::VString(folder + "/" + hair_prior_file_names[k]));
}

} // namespace OrvixFaceLib::test_faces
