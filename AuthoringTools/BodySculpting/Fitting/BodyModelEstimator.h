#pragma once

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <memory>

namespace OrvixVisionLib {
class VArray;
class VPoint2D;
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModel;
class CurveEstimator;
class HeatMapComputer;
class OcclusionEstimator;
class SkeletonEstimator;
class VHeadDetect;

// Fits a new body model to a photograph of a person around the head the user
// confirmed. The photograph is normalised first: scaled so that the head is
// the network's reference height, turned upright by quarter turns and cut to
// a window around the head whose size suits the network's stride. The pose
// network then runs once, and its maps go to the skeleton estimator, the
// curve estimator and the occlusion estimator in turn. The model is built in
// heat-map cells and carried back onto the photograph at the end.
//
// One estimator per session, held by a shared pointer and used by one thread
// at a time. Every estimate refills and returns the same model object.
class BodyModelEstimator
{
public:
    // The heat-map layer count of the joint maps the skeleton step reads.
    static constexpr int part_layers = 41;
    // The names of the data files the estimator needs.
    static constexpr const char* network_file_name = "pe.zsd";
    static constexpr const char* skeleton_file_name = "skeletons.bin";

    // Creates the model, the skeleton estimator, the curve estimator, the
    // heat-map computer on the graph models_folder + network_file (joined as
    // they are, no separator added), the occlusion estimator and the head
    // detector. Stride is the network-input pixels per heat-map cell, face
    // size the reference head height (truncated). A graph that cannot be
    // loaded throws (std::runtime_error) and no estimator is made.
    BodyModelEstimator(const OrvixVisionLib::VString& models_folder, const OrvixVisionLib::VString& network_file,
                       bool option, int stride, double face_size);
    // The same with a heat-map computer made elsewhere. Without one, the
    // normalisation and the steps after the network run still work; the
    // operations that run the network report and give nothing.
    BodyModelEstimator(std::shared_ptr<HeatMapComputer> computer, const OrvixVisionLib::VString& models_folder,
                       bool option, int stride, double face_size);
    BodyModelEstimator(const BodyModelEstimator&) = delete;
    BodyModelEstimator& operator=(const BodyModelEstimator&) = delete;
    ~BodyModelEstimator();

    // The session's estimator for the data folder: made only when the folder
    // holds the pose network "pe.zsd" and the skeleton file "skeletons.bin"
    // (its skeleton positioner's training data), with stride 8, head size 48
    // and the curve estimator's score floor at -1e10. Otherwise, or when the
    // network does not load, one report naming the folder and null: the user
    // then places skeleton, curves and overlaps by hand.
    static std::shared_ptr<BodyModelEstimator> create_for_data_folder(const OrvixVisionLib::VString& folder);

    // Loads and runs the network once on a small plain image, so that the
    // first photograph does not wait for it. Nothing of the result is used.
    void initialise();
    // Normalises the photograph at one pyramid level around the head
    // rectangle (both in that level's pixels; scale is the level's factor to
    // the full-size photograph) with the window on, and returns the
    // rectangle covering the network input (empty when it failed).
    OrvixVisionLib::VRect prepare_image(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VRect& head_rect,
                                        double scale);
    // Runs the network on the normalised image and builds the model from its
    // maps (estimate_from_heat_maps). Null, reported, when the last
    // normalisation failed or there is no network; network failures throw.
    std::shared_ptr<BodyModel> estimate(int female, int curve_option);
    // The work after the network run, on maps the caller supplies (the joint
    // maps of 41 layers, the curve maps, the priority maps, all in heat-map
    // cells of the normalised image): skeleton, gender and curve option,
    // curves (fitted when the curve switch is on, else laid out), the
    // occlusion order (from the priority maps when that switch is on, else
    // the default order), the curves' visibility from that order inside the
    // photograph, then the model carried from cells onto the full-size
    // photograph. Returns the estimator's model; null, reported, when the
    // last normalisation failed or the joint maps are not 41 layers.
    std::shared_ptr<BodyModel> estimate_from_heat_maps(const OrvixVisionLib::VArray& part_maps,
                                                       const OrvixVisionLib::VArray& curve_maps,
                                                       const OrvixVisionLib::VArray& priority_maps, int female,
                                                       int curve_option);
    // Head detection by the pose network alone; the point is not used.
    OrvixFaceLib::VFaceDetection detect_head(const OrvixVisionLib::VImage& image, OrvixVisionLib::VPoint2D point);
    std::shared_ptr<CurveEstimator> inq_curve_estimator() const { return curve_estimator; }
    std::shared_ptr<BodyModel> inq_model() const { return model; }

    // The normalisation. The photograph is scaled by face size / the head's
    // height; turned by the quarter turn of the head's up direction; cut to
    // the 640 x 640 window whose top-left corner lies (320, 100) above and
    // left of the head's centre (window on) or kept whole (window off),
    // clipped to the turned image; and sized to a width of whole cells and a
    // height of whole cells plus 48 (at most 640 with the window on). A head
    // rectangle without area or less than a pixel high, a stride or head
    // size that is not positive, a scale that is not
    // positive, a head so small that the scaled photograph would exceed 2^27
    // pixels, or an empty cut is reported, clears the working state and
    // answers false.
    bool normalise_image(const OrvixVisionLib::VRect& head_rect, const OrvixVisionLib::VImage& image, double scale,
                         bool window);
    // The direction from the head rectangle's bottom-left to its top-left
    // corner in clock hours in [0, 12): 0 up, 3 right, 6 down, 9 left.
    static double inq_up_direction(const OrvixVisionLib::VRect& head_rect);
    // The quarter turn (degrees, as the image rotation takes them) that
    // brings that direction up: 270 for hours in (1.5, 4.5], 180 for
    // (4.5, 7.5], 90 for (7.5, 10.5], otherwise 0.
    static int inq_quarter_turn(double hours);

    // The working state of the last normalisation.
    bool is_normalised() const { return normalised; }
    const OrvixVisionLib::VImage& inq_network_input() const { return network_input; }
    // Top-left (0, 0), the input's width and the cut's height (network-input
    // pixels).
    const OrvixVisionLib::VRect& inq_search_rect() const { return search_rect; }
    // The head rectangle in network-input pixels.
    const OrvixVisionLib::VRect& inq_head_rect() const { return head_rect; }
    // Network-input pixels to full-size photograph pixels.
    const OrvixVisionLib::VTransform2DSim& inq_photograph_transform() const { return photograph_transform; }
    // The full-size photograph's rectangle in network-input pixels
    // (axis-aligned).
    const OrvixVisionLib::VRect& inq_photograph_rect() const { return photograph_rect; }

private:
    void clear_working_state();

    std::shared_ptr<BodyModel> model;
    std::shared_ptr<HeatMapComputer> heat_map_computer;
    std::shared_ptr<VHeadDetect> head_detector;
    std::shared_ptr<SkeletonEstimator> skeleton_estimator;
    std::shared_ptr<CurveEstimator> curve_estimator;
    std::shared_ptr<OcclusionEstimator> occlusion_estimator;
    bool option = false;

    int stride = 8;
    int face_size = 48;
    bool curve_switch = true;
    bool polygon_switch = true;
    bool priority_switch = true;
    int extra_setting = 48;

    bool normalised = false;
    OrvixVisionLib::VImage scaled_image;
    OrvixVisionLib::VImage network_input;
    OrvixVisionLib::VRect search_rect;
    OrvixVisionLib::VRect head_rect;
    OrvixVisionLib::VTransform2DSim photograph_transform;
    OrvixVisionLib::VRect photograph_rect;
};

} // namespace BodySculpting
