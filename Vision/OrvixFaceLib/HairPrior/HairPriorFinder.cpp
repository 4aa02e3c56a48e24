/*
 * Estimates where the hair is in a photograph from its face points. The points choose a view, the
 * view chooses a template frame and a stored prior, and the photograph is warped into that frame,
 * cropped and classified by one network or by several in parallel bands. The resulting map is
 * restricted with the prior and warped back to the photograph. The template frames and the last
 * view are members that each computation changes, so calls on one finder must not overlap.
 */
#include "Vision/OrvixFaceLib/HairPrior/HairPriorFinder.h"

#include "Vision/OrvixFaceLib/HairPrior/HairClassNet.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelMultiView.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Segmentation/VConnectedComponents.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

constexpr int frame_width = 480;
constexpr int frame_height = 640;
// Must equal the height in inq_crop_rect, since the limit on networks is worked out from this
// number.
constexpr int crop_rows = 352;
constexpr const char* shape_model_file = "MultiViewStasmShapeModel.bin";
constexpr const char* network_file = "hair_class_conv_all.net";
// The order is the index formula of prior_for: frontal before three-quarter, male before female
// within each.
constexpr const char* prior_files[4] = {"FrontalMaleStasmHair.png", "FrontalFemaleStasmHair.png",
                                        "ThreeQuartersMaleStasmHair.png", "ThreeQuartersFemaleStasmHair.png"};

// Rows of the network's map for a band of `rows` input rows (three 2 x 2
// poolings, each rounding down).
int map_rows(int rows) { return rows / 2 / 2 / 2; }

// The bands of n networks over `rows` rows, or none when some band would
// keep no map row after trimming (or the bands would not advance).
std::vector<std::pair<int, int>> split_rows(int rows, int n)
{
    // n bands sharing n - 1 overlaps cover n * h - (n - 1) * overlap rows, solved here for h. If
    // the overlap were 40, two bands over 352 rows would have h = 196 and be 0-195 and 156-351.
    const int h = ((n - 1) * HairPriorFinder::band_overlap + rows) / n;
    if (h <= HairPriorFinder::band_overlap)
        return {};
    std::vector<std::pair<int, int>> bands;
    int start = 0;
    for (int k = 0; k < n; ++k) {
        // The division above rounds down, so the last band runs to the final row and takes up the
        // remainder.
        const int end = k + 1 < n ? start + h - 1 : rows - 1;
        const int trimmed = (k > 0 ? HairPriorFinder::seam_trim : 0) + (k + 1 < n ? HairPriorFinder::seam_trim : 0);
        if (end < start || map_rows(end - start + 1) - trimmed < 1)
            return {};
        bands.emplace_back(start, end);
        start += h - HairPriorFinder::band_overlap;
    }
    return bands;
}

// Three views because the caller maps views 0 to 2 to templates, and the internal point count
// because landmarks are converted to that layout before the model sees them.
bool loaded_model_fits(const VFaceShapeModelMultiView& model)
{
    return model.inq_no_views() == 3 && model.inq_no_points() == VFaceFeatures::inq_no_internal_points();
}

} // namespace

VRect HairPriorFinder::inq_crop_rect()
{
    // Spans x 44 to 438 and y 30 to 382 in the 480 x 640 frame.
    return VRect(VPoint2D(44.0 + 394.0 / 2.0, 30.0 + 352.0 / 2.0), 394.0, 352.0, 0.0);
}

std::vector<std::pair<int, int>> HairPriorFinder::inq_bands(int rows, int n)
{
    // Tries fewer bands until a split works, so the result can be shorter than n but not longer
    // than a positive n. With n of 1 or less the loop is skipped and one band covers everything.
    for (int m = std::min(n, rows); m >= 2; --m) {
        std::vector<std::pair<int, int>> bands = split_rows(rows, m);
        if (!bands.empty())
            return bands;
    }
    return {{0, rows - 1}};
}

int HairPriorFinder::inq_max_networks()
{
    int n = 1;
    // Ends because the band height sinks to the overlap as n grows, and split_rows then returns
    // nothing.
    while (static_cast<int>(split_rows(crop_rows, n + 1).size()) == n + 1)
        ++n;
    return n;
}

// Joins the band maps from top to bottom, dropping seam_trim rows on each side of a seam. Rows at
// a band's cut edge were computed with padding in place of the real neighbouring rows. The outer
// edges of the first and last map are kept. The trim and band_overlap depend on each other: a map
// row stands for 8 input rows, and both neighbours lose rows at a seam.
VImage HairPriorFinder::stitch_bands(const std::vector<VImage>& maps)
{
    VImage stitched;
    const int n = static_cast<int>(maps.size());
    for (int k = 0; k < n; ++k) {
        const int rows = maps[static_cast<std::size_t>(k)].inq_no_rows();
        const int first = k > 0 ? seam_trim : 0;
        const int last = k + 1 < n ? rows - 1 - seam_trim : rows - 1;
        if (last < first)
            continue;
        const VImage& map = maps[static_cast<std::size_t>(k)];
        const VImage part = map.inq_sub_array(first, last, 0, map.inq_no_cols() - 1);
        if (stitched.is_empty())
            stitched = part;
        else
            stitched.concat_below(part);
    }
    return stitched;
}

HairPriorFinder::HairPriorFinder(const VString& folder, int no_networks)
    : shape_model(std::make_shared<VFaceShapeModelMultiView>())
{
    std::string folder_text = folder.to_std_string();
    if (folder_text.empty() || folder_text.back() != '/')
        folder_text += '/';
    const VString f(folder_text);

    // A file that cannot be opened throws VException out of the constructor.
    const VString model_path = f + VString(shape_model_file);
    // A model that loads but does not fit is only reported; the finder is still built, and
    // compute_hair_prior then returns an empty image.
    shape_model_usable = shape_model->load(model_path) && loaded_model_fits(*shape_model);
    if (!shape_model_usable)
        report_diagnostic("HairPriorFinder::HairPriorFinder -- %s is not a three-view 77-point shape model\n",
                          model_path.c_str());

    const int most = inq_max_networks();
    if (no_networks > most) {
        report_diagnostic("HairPriorFinder::HairPriorFinder -- %d networks asked for, %d used\n", no_networks, most);
        no_networks = most;
    }
    const std::string net_path = (f + VString(network_file)).to_std_string();
    // Each entry is a separate copy of the same network, because the bands run at the same time
    // and a run changes its network. A count of zero or less loads none, and later computations
    // are refused.
    for (int k = 0; k < no_networks; ++k)
        networks.push_back(std::make_unique<HairClassNet>(net_path));

    if (!frontal_template.setup_frontal(0.3, 0.4) || !three_quarter_template.setup_three_quarter(0.3, 0.4))
        throw VException(VString("HairPriorFinder -- the full mean face templates are not installed"));

    for (int k = 0; k < 4; ++k) {
        const VString path = f + VString(prior_files[k]);
        VImage prior;
        if (!prior.load(path))
            continue; // reported by the load
        // The prior is compared pixel by pixel with a map of the frame's size, so another size
        // cannot be used. A rejected prior leaves its slot empty, and the other combinations still
        // work.
        if (prior.inq_no_layers() != 1 || prior.inq_no_rows() != frame_height || prior.inq_no_cols() != frame_width) {
            report_diagnostic("HairPriorFinder::HairPriorFinder -- %s is not a one-layer 480 x 640 prior\n",
                              path.c_str());
            continue;
        }
        priors[k] = std::move(prior);
    }
}

HairPriorFinder::~HairPriorFinder() = default;

const VImage& HairPriorFinder::prior_for(bool frontal, bool female) const
{
    // Three-quarter female, for example, is 2 + 1 = 3.
    return priors[(frontal ? 0 : 2) + (female ? 1 : 0)];
}

VImage HairPriorFinder::compute_hair_prior(const VImage& photograph, VPoint2DVec points, bool female)
{
    // Reset first, so that an early return does not leave the previous photograph's view behind.
    last_view = -1;
    if (networks.empty()) {
        report_diagnostic("HairPriorFinder::compute_hair_prior -- no hair network is loaded\n");
        return VImage();
    }
    if (!shape_model_usable) {
        report_diagnostic("HairPriorFinder::compute_hair_prior -- the shape model could not be read\n");
        return VImage();
    }
    VImage picture;
    if (photograph.inq_no_layers() == 3)
        picture = photograph;
    else if (photograph.inq_no_layers() == 1)
        picture = photograph.gray_to_rgb();
    if (picture.is_empty()) {
        report_diagnostic("HairPriorFinder::compute_hair_prior -- the photograph needs one or three layers\n");
        return VImage();
    }

    // A point at exactly (0, 0) counts as not found. It is marked before the conversions and
    // before missing points are filled in.
    for (int i = 0; i < points.size(); ++i)
        if (points[i].x == 0.0 && points[i].y == 0.0)
            points[i].valid = false;
    // The fitter's 51 points are the 49-point layout and two more.
    if (points.size() == 51)
        points = points.inq(0, VFaceFeatures::inq_no_points() - 1);
    // The order of the tests matters: 51 points become 49 above, 49 become 77 here, and the next
    // test accepts nothing but 77.
    if (points.size() == VFaceFeatures::inq_no_points())
        points = VFaceFeatures::inq_internal_from_points(points);
    if (points.size() != VFaceFeatures::inq_no_internal_points()) {
        report_diagnostic("HairPriorFinder::compute_hair_prior -- %d face points given, 49, 51 or 77 needed\n",
                          points.size());
        return VImage();
    }
    points = shape_model->fill_missing_points(points, no_modes);

    const VArray probabilities = shape_model->inq_view_probabilities(points, no_modes).inq_probabilities();
    int view = -1;
    // Picks the most probable view; 0.2, 0.5, 0.3 gives view 1. On a tie the lower index wins, and
    // with no probabilities the view stays -1 and is refused below.
    for (int k = 0; k < probabilities.inq_no_elements(); ++k)
        if (view < 0 || probabilities(k) > probabilities(view))
            view = k;
    last_view = view;
    if (view < 0 || view > 2) {
        report_diagnostic("HairPriorFinder::compute_hair_prior -- view %d has no template\n", view);
        return VImage();
    }
    const bool frontal = view == 1;
    // Checked before the warp and the networks, whose work would be wasted without a prior.
    if (prior_for(frontal, female).is_empty()) {
        report_diagnostic("HairPriorFinder::compute_hair_prior -- the %s %s hair prior could not be read\n",
                          frontal ? "frontal" : "three-quarter", female ? "female" : "male");
        return VImage();
    }

    // View 0 is the three-quarter view turned the other way: handled on the
    // mirrored photograph and mirrored back at the end.
    HairPriorTemplate& frame = frontal ? frontal_template : three_quarter_template;
    // Points and picture must be mirrored together, about the same width, or the face would no
    // longer lie under its points.
    const VPoint2DVec face =
        view == 0 ? VFaceFeatures::inq_mirrored_internal_points(points, picture.inq_no_cols()) : points;
    if (view == 0)
        picture = picture.inq_flipped_x();
    // The frame must have its face points before anything is warped into it, just as the return
    // points below must be set before warping back.
    if (!frame.set_face_points(face))
        return VImage(); // reported by the template
    VImage warped;
    frame.warp_into_frame(warped, picture);
    if (warped.is_empty()) {
        report_diagnostic("HairPriorFinder::compute_hair_prior -- the face could not be warped into the frame\n");
        return VImage();
    }

    // The same rectangle cuts the crop, gives a single network its position channels and later
    // puts the map back, so the three stay aligned.
    const VRect crop_rect = inq_crop_rect();
    const VImage crop = warped.inq_sub_image(crop_rect);
    VImage network_map;
    if (networks.size() < 2) {
        const std::vector<VImage> labels = networks.front()->run({rgbxy{crop, crop_rect}});
        if (!labels.empty())
            network_map = labels.front();
    } else {
        network_map = classify_in_bands(crop);
    }
    if (network_map.is_empty()) {
        report_diagnostic("HairPriorFinder::compute_hair_prior -- the network gave no map\n");
        return VImage();
    }
    // A 394 x 352 crop gives a single network's map of 49 x 44 values, which is spread over the
    // crop's place here. The rest of the frame stays zero and so has no hair.
    const VImage map = VWarpImage::insert_quad_into_image(VImage::zeros_image(frame_height, frame_width, 1),
                                                          crop_rect, network_map);
    const VImage restricted = restrict_to_prior(map, frontal, female);
    if (restricted.is_empty())
        return VImage(); // reported

    if (!frame.set_return_points(photograph.inq_rect(), face))
        return VImage();
    VImage prior;
    frame.warp_back(prior, restricted);
    // The return used the mirrored points, so for view 0 the result is still mirrored and is
    // turned back last.
    if (view == 0 && !prior.is_empty())
        prior.flip_x();
    return prior;
}

// Classifies the crop in overlapping bands, one network each, and returns the joined map at the
// crop's own size. There are never more bands than networks, so the band index is also a valid
// network index.
VImage HairPriorFinder::classify_in_bands(const VImage& crop)
{
    if (networks.empty()) {
        report_diagnostic("HairPriorFinder::classify_in_bands -- no hair network is loaded\n");
        return VImage();
    }
    const int rows = crop.inq_no_rows();
    const int cols = crop.inq_no_cols();
    const std::vector<std::pair<int, int>> bands = inq_bands(rows, static_cast<int>(networks.size()));
    const int n = static_cast<int>(bands.size());
    std::vector<VImage> maps(bands.size());
    // One band per network instance: nothing is shared between iterations.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static) if (n >= 2)
    // An exception must not leave an OpenMP region, so failures are caught inside each iteration
    // and rethrown after the loop. Each iteration writes only its own slot of the presized vector.
    for (int k = 0; k < n; ++k)
        failure.run([&] {
            const auto [first, last] = bands[static_cast<std::size_t>(k)];
            rgbxy sample{crop.inq_sub_array(first, last, 0, cols - 1),
                         VRect(VPoint2D(cols / 2.0, first + (last - first + 1) / 2.0), cols, last - first + 1, 0.0)};
            const std::vector<VImage> labels = networks[static_cast<std::size_t>(k)]->run({sample});
            if (!labels.empty())
                maps[static_cast<std::size_t>(k)] = labels.front();
        });
    failure.rethrow_if_failed();
    // One missing band discards the whole result, because joining the others would move the rows
    // below it upwards.
    for (const VImage& m : maps)
        if (m.is_empty()) {
            report_diagnostic("HairPriorFinder::classify_in_bands -- a band gave no map\n");
            return VImage();
        }
    VImage stitched = stitch_bands(maps);
    stitched.resize_to(cols, rows);
    return stitched;
}

// Uses the prior to choose regions rather than to clip them: hair regions above the map threshold
// are kept if they touch the area where the prior is above its own threshold, and small ones are
// then removed. Both images must have the same size, as they are compared by pixel position.
VImage HairPriorFinder::restrict_to_prior(const VImage& map, bool frontal, bool female) const
{
    const VImage& prior = prior_for(frontal, female);
    if (prior.is_empty() || map.inq_no_layers() != 1 || prior.inq_no_rows() != map.inq_no_rows() ||
        prior.inq_no_cols() != map.inq_no_cols()) {
        report_diagnostic("HairPriorFinder::restrict_to_prior -- no %s %s prior of the map's size\n",
                          frontal ? "frontal" : "three-quarter", female ? "female" : "male");
        return VImage();
    }
    const VImage hair = map.inq_greater_than(map_threshold);
    const VImage inside = prior.inq_greater_than(prior_threshold);
    const VImage kept = remove_small_regions(components_touching_seeds(hair, inside), true, true, min_region);
    // Multiplying by the map brings back its graded values where regions were kept, instead of
    // returning a bare mask.
    return kept.inq_pointwise_product(map);
}

} // namespace OrvixFaceLib
