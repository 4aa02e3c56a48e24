#pragma once

#include "Vision/OrvixFaceLib/HairPrior/HairPriorTemplate.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <memory>
#include <utility>
#include <vector>

namespace OrvixFaceLib {

class HairClassNet;
class VFaceShapeModelMultiView;

// A per-pixel prior of where hair lies around a face: a one-layer 8-bit image
// of the photograph's size. The face is warped into the template frame
// (480 x 640) by its landmarks, a fixed 394 x 352 crop of the frame is
// classified by the hair network, the hair regions that agree with the stored
// hair layout of the face's view and the person's sex are kept, and the result
// is warped back onto the photograph.
//
// Data folder (given with or without a trailing "/"): the three-view shape
// model "MultiViewStasmShapeModel.bin", the network "hair_class_conv_all.net"
// and the four priors "FrontalMaleStasmHair.png", "FrontalFemaleStasmHair.png",
// "ThreeQuartersMaleStasmHair.png", "ThreeQuartersFemaleStasmHair.png"
// (one layer, 480 x 640).
//
// The constructor throws when a file cannot be opened (VException for the
// shape model, dlib::serialization_error for the network) and VException when
// the full mean face templates are not installed; its creator reports that
// and goes on without a prior. A shape model or prior that opens but cannot be
// used is reported once and makes compute_hair_prior give an empty image.
// One compute_hair_prior at a time: the templates and networks keep per-run
// state.
class HairPriorFinder
{
public:
    // no_networks instances of the network, one per band classified in
    // parallel; counts above inq_max_networks() are reported and lowered.
    HairPriorFinder(const OrvixVisionLib::VString& folder, int no_networks);
    ~HairPriorFinder();
    HairPriorFinder(const HairPriorFinder&) = delete;
    HairPriorFinder& operator=(const HairPriorFinder&) = delete;

    // The prior for one face: points are its landmarks in photograph
    // coordinates, 49 (49-point layout), 51 (the landmark fitter's: the
    // 49-point layout and two points left aside) or 77 (internal layout); a
    // point exactly at (0, 0) counts as missing. Empty (reported) for another
    // count, a view outside 0-2, a finder without network, or a shape model
    // or prior that could not be read.
    OrvixVisionLib::VImage compute_hair_prior(const OrvixVisionLib::VImage& photograph,
                                              OrvixVisionLib::VPoint2DVec points, bool female);
    // The network map of a crop (a three-layer image) in horizontal bands,
    // one per network, overlapping by 32 rows, each band's map trimmed by 2
    // rows at every inner seam, stitched and resized to the crop's size.
    // As many bands as the crop's rows allow (see inq_bands); one band runs
    // network 0 over the whole crop.
    OrvixVisionLib::VImage classify_in_bands(const OrvixVisionLib::VImage& crop);
    // The map's hair regions (values above 128) that touch the prior (values
    // above 75), cleaned of regions and holes under 400 pixels, with the map's
    // values inside them and 0 elsewhere. Empty (reported) when the prior is
    // missing or of another size than the map.
    OrvixVisionLib::VImage restrict_to_prior(const OrvixVisionLib::VImage& map, bool frontal, bool female) const;

    // The bands (first row, last row) of a crop of `rows` rows for n
    // networks: height ((n - 1) 32 + rows) / n, each starting 32 rows before
    // the previous one ends, the last ending at the crop's last row. Fewer
    // bands when some band would keep no rows after trimming; one band
    // (the whole crop) when n < 2 or no split works.
    static std::vector<std::pair<int, int>> inq_bands(int rows, int n);
    // The band maps stitched top to bottom, 2 rows dropped on each side of
    // every seam.
    static OrvixVisionLib::VImage stitch_bands(const std::vector<OrvixVisionLib::VImage>& maps);
    // The largest network count whose bands all keep rows over the 352-row
    // crop.
    static int inq_max_networks();

    int inq_no_networks() const { return static_cast<int>(networks.size()); }
    const HairPriorTemplate& inq_frontal_template() const { return frontal_template; }
    const HairPriorTemplate& inq_three_quarter_template() const { return three_quarter_template; }
    const std::shared_ptr<VFaceShapeModelMultiView>& inq_shape_model() const { return shape_model; }
    // The view of the last compute_hair_prior (0 turned one way and handled
    // mirrored, 1 frontal, 2 three-quarter), -1 before any.
    int inq_last_view() const { return last_view; }

    // The crop of the frame that the network sees.
    static OrvixVisionLib::VRect inq_crop_rect();
    static constexpr int map_threshold = 128;
    static constexpr int prior_threshold = 75;
    static constexpr int min_region = 400;
    static constexpr int band_overlap = 32;
    static constexpr int seam_trim = 2;
    static constexpr int no_modes = 40;

private:
    const OrvixVisionLib::VImage& prior_for(bool frontal, bool female) const;

    std::shared_ptr<VFaceShapeModelMultiView> shape_model;
    bool shape_model_usable = false;
    std::vector<std::unique_ptr<HairClassNet>> networks;
    HairPriorTemplate frontal_template;
    HairPriorTemplate three_quarter_template;
    // Frontal male, frontal female, three-quarter male, three-quarter female;
    // an unusable file leaves its entry empty.
    OrvixVisionLib::VImage priors[4];
    int last_view = -1;
};

} // namespace OrvixFaceLib
