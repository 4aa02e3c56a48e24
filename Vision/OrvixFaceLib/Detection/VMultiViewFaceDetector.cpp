/*
 * Searches a picture for faces by running view and rotation filters over one loaded feature
 * pyramid and grouping the overlapping hits. The route is load_image, then run_view as often as
 * needed into one list of raw boxes, a sort by falling confidence, cluster_and_make_faces and, if
 * wanted, verify_faces with the network. Loading replaces the pyramid that run_view scans, so a
 * change of picture or resolution needs a load before the next run. The coarse-to-fine,
 * around-a-point and two-point searches are built on this route. They share the scanner, the
 * network, the cluster lists and the last window size, which later calls overwrite.
 */
#include "Vision/OrvixFaceLib/Detection/VMultiViewFaceDetector.h"

#include "Vision/OrvixFaceLib/Detection/VFaceDetectorBankData.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VAngles.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// Takes degrees. A yaw exactly on a limit goes to the outer class on both sides: -22.5 gives -1
// and 22.5 gives 1, while -45 gives -2 and 45 gives 2.
int yaw_class_of(double yaw)
{
    if (yaw <= -45.0)
        return -2;
    if (yaw <= -22.5)
        return -1;
    if (yaw < 22.5)
        return 0;
    if (yaw < 45.0)
        return 1;
    return 2;
}

VRect rect_of_box(const VMultiViewFaceDetector::RawDetection& raw)
{
    // The size is right - left without the extra pixel of an inclusive box, so a box from 10 to 50
    // has width 40 and centre 30. The same convention is used for the widths and heights averaged
    // in cluster_and_make_faces.
    return VRect(VPoint2D(0.5 * static_cast<double>(raw.left + raw.right), 0.5 * static_cast<double>(raw.top + raw.bottom)),
                 static_cast<double>(raw.right - raw.left), static_cast<double>(raw.bottom - raw.top), 0.0);
}

double area(const VRect& r) { return r.width * r.height; }

VRect image_rect(int cols, int rows)
{
    return VRect(VPoint2D(0.5 * cols, 0.5 * rows), cols, rows, 0.0);
}

// Angles (radians) moved by whole turns into [first - pi, first + pi).
std::vector<double> unwrapped(std::vector<double> angles)
{
    const double two_pi = 2.0 * std::numbers::pi;
    for (double& a : angles) {
        // The first element maps to itself (floor of 0.5 is 0), so reading front() again on each
        // turn gives the same reference. With 345 and 0 degrees, the 0 becomes 360, and an average
        // then falls between the two instead of on the opposite side of the circle.
        const double first = angles.front();
        a = first + (a - first) - two_pi * std::floor((a - first + std::numbers::pi) / two_pi);
    }
    return angles;
}

} // namespace

struct VMultiViewFaceDetector::Scratch
{
    // The bank's scanner settings and the pyramid of the image last loaded.
    face_scanner_type scanner;
    // This detector's copy of the bank's verifier (the network keeps its
    // outputs while it runs); null without one.
    std::unique_ptr<face_verifier_net_type> verifier;
};

VMultiViewFaceDetector::VMultiViewFaceDetector() : VMultiViewFaceDetector(VFaceDetectorBank::inq_builtin()) {}

VMultiViewFaceDetector::VMultiViewFaceDetector(const std::string& model_folder)
    : VMultiViewFaceDetector(VFaceDetectorBank::inq_from_folder(model_folder))
{
}

// A null bank falls back to the built-in one, so the body and the other methods can use bank
// without a check. bank is declared before scratch and is set by the time the settings are copied
// from it.
VMultiViewFaceDetector::VMultiViewFaceDetector(std::shared_ptr<const VFaceDetectorBank> bank_in)
    : bank(bank_in ? std::move(bank_in) : VFaceDetectorBank::inq_builtin()), scratch(std::make_unique<Scratch>())
{
    const VFaceDetectorBank::Data& data = bank->inq_data();
    // Takes over the settings but no picture; the scanner has nothing to scan until load_image has
    // run.
    scratch->scanner.copy_configuration(data.scanner);
    if (data.verifier)
        scratch->verifier = std::make_unique<face_verifier_net_type>(*data.verifier);
}

// Defaulted here rather than in the header because unique_ptr needs the complete Scratch type to
// delete it.
VMultiViewFaceDetector::~VMultiViewFaceDetector() = default;

bool VMultiViewFaceDetector::has_verifier() const
{
    return scratch->verifier != nullptr;
}

const std::vector<VMultiViewFaceDetector::Entry>& VMultiViewFaceDetector::inq_entries() const
{
    return bank->inq_entries();
}

void VMultiViewFaceDetector::load_image(const VImage& image)
{
    // Three-layer pictures are turned to grey first, since the scanner is fed one byte per pixel.
    const VImage grey = image.inq_no_layers() == 3 ? image.inq_gray() : image;
    const cv::Mat mat = grey.to_cv_mat_uchar(false);
    dlib::array2d<unsigned char> img(mat.rows, mat.cols);
    // Copied row by row because the rows of a cv::Mat need not lie next to each other in memory.
    for (int r = 0; r < mat.rows; ++r)
        std::copy(mat.ptr<unsigned char>(r), mat.ptr<unsigned char>(r) + mat.cols, &img[r][0]);
    scratch->scanner.load(img);
}

void VMultiViewFaceDetector::adjust_profile_box(const std::string& view, RawDetection& raw)
{
    if (view != "LP" && view != "RP")
        return;
    // The centre has to move before the size shrinks, because the 0.2 or 0.8 is measured on the
    // full width. An "LP" box of 0..120 by 0..120 gets its centre at (24, 60) and size 100, so it
    // becomes about -26..74 by 10..110. The result may stick out of the image.
    VRect r = rect_of_box(raw);
    r.centre = r.inq_point_from_unit_coords(view == "LP" ? 0.2 : 0.8, 0.5);
    r.width /= 1.2;
    r.height /= 1.2;
    const VRect bounds = r.inq_bounding_rect();
    // The casts cut toward zero, so a negative edge moves right or down and a positive one left or
    // up, each by less than a pixel.
    raw.left = static_cast<long>(bounds.centre.x - 0.5 * bounds.width);
    raw.right = static_cast<long>(bounds.centre.x + 0.5 * bounds.width);
    raw.top = static_cast<long>(bounds.centre.y - 0.5 * bounds.height);
    raw.bottom = static_cast<long>(bounds.centre.y + 0.5 * bounds.height);
}

// Appends to out and leaves earlier hits in place, so callers can gather several views and
// rotations in one list. scale and pad must be those with which the loaded picture was made; a
// picture loaded at its own size takes 1.0 and 0.
void VMultiViewFaceDetector::run_view(std::vector<RawDetection>& out, const std::string& view, double rotation,
                                      double adjust, double scale, int pad)
{
    if (rotation < 0.0)
        rotation += 360.0;
    const VFaceDetectorBank::Data& data = bank->inq_data();
    std::vector<std::pair<double, dlib::rectangle>> hits;
    for (std::size_t i = 0; i < data.entries.size(); ++i) {
        const Entry& entry = data.entries[i];
        // The rotation is compared exactly, which works because the callers pass whole degrees. A
        // view or rotation without an entry in the bank adds nothing and is no error.
        if (entry.view != view || entry.rotation != rotation)
            continue;
        scratch->scanner.detect(data.filters[i], hits, data.biases[i] + adjust);
        for (const auto& hit : hits) {
            RawDetection raw;
            // adjust moves the threshold but is left out of the confidence, which keeps hits of
            // entries with different biases comparable. With adjust -0.25, a hit scoring 0.1 below
            // its bias is let through with confidence -0.1.
            raw.confidence = hit.first - data.biases[i];
            raw.entry = static_cast<int>(i);
            // Undoes the padding first and the scaling second, the reverse of how the coarse
            // picture was made. With scale 0.25 and pad 37, the column 112 maps to (112 - 37) * 4
            // = 300.
            const auto back = [&](long v) { return static_cast<long>((static_cast<double>(v) - pad) * (1.0 / scale)); };
            raw.left = back(hit.second.left());
            raw.top = back(hit.second.top());
            raw.right = back(hit.second.right());
            raw.bottom = back(hit.second.bottom());
            adjust_profile_box(view, raw);
            out.push_back(raw);
        }
    }
}

// Works on its own sorted copy. With 21 values the indices run from 1 to 19, dropping the smallest
// and the largest. From 2 to 20 values the first index is 0 and the last is n - 2, so just the
// largest is dropped: {10, 20} gives 10.
double VMultiViewFaceDetector::inq_trimmed_mean(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const double n1 = static_cast<double>(values.size() - 1);
    const auto first = static_cast<std::size_t>(n1 * 0.05);
    const auto last = static_cast<std::size_t>(n1 * 0.95);
    double sum = 0.0;
    for (std::size_t k = first; k <= last; ++k)
        sum += values[k];
    return sum / static_cast<double>(last - first + 1);
}

// Groups greedily: each box joins the first group whose founding box it overlaps by more than
// 0.25, or else founds a new one. The founding box stands for its group unchanged, so the result
// depends on the order of raw, which has to be sorted by falling confidence. The lists kept in
// clusters are indices into this raw and mean nothing once the caller sorts or extends it.
std::vector<VFaceDetection> VMultiViewFaceDetector::cluster_and_make_faces(const std::vector<RawDetection>& raw,
                                                                           const VRect& reference)
{
    clusters.clear();
    std::vector<VRect> representatives;
    for (std::size_t k = 0; k < raw.size(); ++k) {
        const VRect r = rect_of_box(raw[k]);
        // Boxes hanging more than half out of the reference are left out of clusters altogether,
        // so the indices there can have gaps.
        if (area(r.inq_intersection(reference)) < 0.5 * area(r))
            continue;
        std::size_t g = 0;
        while (g < representatives.size() && representatives[g].inq_overlap_ratio(r) <= 0.25)
            ++g;
        if (g == representatives.size()) {
            representatives.push_back(r);
            clusters.emplace_back();
        }
        clusters[g].push_back(static_cast<int>(k));
    }

    constexpr double radians = std::numbers::pi / 180.0;
    std::vector<VFaceDetection> faces;
    for (const std::vector<int>& members : clusters) {
        // The first member is the most confident one, as raw is sorted. It alone gives the yaw
        // class, yaw, roll and rotation, while the *_mean fields and the rectangle come from all
        // members.
        const Entry& strongest = bank->inq_entries()[static_cast<std::size_t>(raw[static_cast<std::size_t>(members.front())].entry)];
        VFaceDetection face;
        face.yaw_class = yaw_class_of(strongest.yaw);
        face.yaw = strongest.yaw * radians;
        face.rotation = strongest.rotation * radians;
        face.roll = strongest.roll * radians;
        std::vector<double> yaws, rolls, rotations, widths, heights, xs, ys;
        for (int m : members) {
            const RawDetection& d = raw[static_cast<std::size_t>(m)];
            const Entry& e = bank->inq_entries()[static_cast<std::size_t>(d.entry)];
            yaws.push_back(e.yaw * radians);
            rolls.push_back(e.roll * radians);
            rotations.push_back(e.rotation * radians);
            widths.push_back(static_cast<double>(d.right - d.left));
            heights.push_back(static_cast<double>(d.bottom - d.top));
            xs.push_back(0.5 * static_cast<double>(d.left + d.right));
            ys.push_back(0.5 * static_cast<double>(d.top + d.bottom));
        }
        // Angles are unwrapped around the strongest member before averaging and brought back into
        // range afterwards. Rotations of 345, 0 and 15 degrees become 345, 360 and 375; the
        // trimmed mean drops the 375 and gives 352.5, where the plain values would give 7.5.
        face.yaw_mean = normalise_angle(inq_trimmed_mean(unwrapped(yaws)));
        face.roll_mean = normalise_angle(inq_trimmed_mean(unwrapped(rolls)));
        face.rotation_mean = normalise_angle(inq_trimmed_mean(unwrapped(rotations)));
        // Centre and size are trimmed separately, so the rectangle need not match the box of a
        // single member. The raw boxes are upright; the tilt comes from the rotations of the
        // entries that fired.
        face.rect = VRect(VPoint2D(inq_trimmed_mean(xs), inq_trimmed_mean(ys)), inq_trimmed_mean(widths),
                          inq_trimmed_mean(heights), face.rotation_mean);
        faces.push_back(face);
    }
    return faces;
}

std::vector<VFaceDetection> VMultiViewFaceDetector::drop_small_faces(const std::vector<VFaceDetection>& faces)
{
    if (faces.size() < 2)
        return faces;
    double widest = 0.0;
    for (const VFaceDetection& f : faces)
        widest = std::max(widest, f.rect.width);
    // A widest face of 101.7 counts as 101 and gives a limit of 50.5; a face exactly that wide is
    // dropped.
    const double limit = 0.5 * static_cast<double>(static_cast<long>(widest));
    std::vector<VFaceDetection> kept;
    for (const VFaceDetection& f : faces)
        if (f.rect.width > limit)
            kept.push_back(f);
    return kept;
}

namespace {

void sort_by_confidence(std::vector<VMultiViewFaceDetector::RawDetection>& raw)
{
    // The stable sort keeps equally confident hits in the order in which the views were run, so
    // the same input gives the same founding boxes.
    std::stable_sort(raw.begin(), raw.end(), [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
}

} // namespace

// Adds to raw the hits for one tilt to both sides. The frontal view is tried at five rotations
// around the tilt, the other views just at the tilt itself. The picture must have been loaded at
// its own size, as the boxes are mapped with scale 1 and no padding.
void VMultiViewFaceDetector::run_full_resolution_pass(std::vector<RawDetection>& raw, int i, double adjust)
{
    static const char* const others[] = {"L", "R", "LP", "RP", "A", "B"};
    const auto pass = [&](int base) {
        for (int d : {0, 15, 30, 330, 345})
            run_view(raw, "F", base + d, adjust, 1.0, 0);
        for (const char* v : others)
            run_view(raw, v, base, adjust, 1.0, 0);
    };
    pass(i);
    // A tilt of 0 has no other side; a second pass would enter its boxes twice and give them
    // double weight in the means. Negative sums such as -30 + 15 are wrapped to 345 by run_view.
    if (i > 0)
        pass(-i);
}

VImage VMultiViewFaceDetector::inq_coarse_image(const VImage& image, double& scale, double& pad, VRect& reference)
{
    const int cols = image.inq_no_cols(), rows = image.inq_no_rows();
    // The outputs are set before the first return, so a caller gets defined values with an empty
    // picture too.
    scale = 1.0;
    pad = 0.0;
    reference = VRect();
    if (cols <= 0 || rows <= 0 || image.inq_no_layers() <= 0)
        return VImage();
    // Small pictures are enlarged by the same rule. A 600 x 300 image gets scale 0.25, becomes 150
    // x 75 and is padded by 37.5 to 225 x 150.
    scale = 150.0 / std::max(cols, rows);
    const VImage scaled = image.inq_scaled(scale);
    if (scaled.is_empty())
        return VImage();
    pad = 0.25 * std::max(scaled.inq_no_cols(), scaled.inq_no_rows());
    // The resampled image's rectangle grown by pad: the block taken from it
    // with the border mirrored, and, moved by (pad, pad), the same rectangle
    // in the padded picture's coordinates.
    const VRect block = image_rect(scaled.inq_no_cols(), scaled.inq_no_rows()).inq_inflated(pad);
    reference = block + VPoint2D(pad, pad);
    return scaled.inq_sub_image_reflected(block);
}

// Widens the search step by step and returns at the first step that leaves a face. raw is never
// cleared in between, so each step groups the new hits together with those of the earlier steps,
// including ones the verifier has turned down.
std::vector<VFaceDetection> VMultiViewFaceDetector::search_coarse_to_fine(const VImage& image, double adjust,
                                                                          bool whole_image,
                                                                          const Verification& verification)
{
    const int cols = image.inq_no_cols(), rows = image.inq_no_rows();
    if (cols <= 0 || rows <= 0 || image.inq_no_layers() <= 0)
        return {};
    double scale = 1.0, pad = 0.0;
    VRect padded_rect;
    const VImage padded = inq_coarse_image(image, scale, pad, padded_rect);
    if (padded.is_empty())
        return {};
    // run_view takes whole pixels, so the padding is cut to an integer here, 37.5 to 37.
    const int ipad = static_cast<int>(pad);
    const VRect own = image_rect(cols, rows);
    const VRect& coarse_reference = whole_image ? own : padded_rect;

    std::vector<RawDetection> raw;
    load_image(padded);
    const auto first_pass = [&](const char* view, std::initializer_list<int> rotations) {
        for (int r : rotations)
            run_view(raw, view, r, adjust, scale, ipad);
    };
    first_pass("F", {0, 15, 30, 45, 345, 330, 315});
    first_pass("L", {0, 15, 30, 45, 345, 330, 315});
    first_pass("R", {0, 15, 30, 345, 330, 45, 315});
    // Profile views join the coarse search just for whole images, and upright only; a window
    // search first meets them in the full-resolution passes.
    if (whole_image) {
        first_pass("RP", {0});
        first_pass("LP", {0});
    }
    // raw is sorted again each time because the latest hits were appended at its end. The boxes
    // are already in the coordinates of image, so the verifier cuts its windows from image and not
    // from the padded picture.
    const auto faces_of = [&](const VRect& reference) {
        sort_by_confidence(raw);
        std::vector<VFaceDetection> found = cluster_and_make_faces(raw, reference);
        if (verification.on)
            found = verify_faces(image, std::move(found), verification.threshold, verification.refine);
        return found;
    };
    std::vector<VFaceDetection> faces = faces_of(coarse_reference);
    if (!faces.empty())
        return drop_small_faces(faces);

    // Still scans the coarse pyramid: strong tilts of the frontal view are cheaper to try here
    // than at full resolution.
    first_pass("F", {60, 300, 90, 270});
    faces = faces_of(coarse_reference);
    if (!faces.empty())
        return drop_small_faces(faces);

    // From here on the pyramid is that of the image itself, which is why the passes below use its
    // own rectangle as reference in both modes.
    load_image(image);
    for (int i : {0, 30, 60, 90}) {
        run_full_resolution_pass(raw, i, adjust);
        faces = faces_of(own);
        if (!faces.empty())
            return drop_small_faces(faces);
    }
    return {};
}

std::vector<VFaceDetection> VMultiViewFaceDetector::detect_in_window(const VImage& window, double adjust)
{
    return search_coarse_to_fine(window, adjust, false, Verification{});
}

std::vector<VFaceDetection> VMultiViewFaceDetector::find_faces(const VImage& image, double adjust,
                                                               double verify_threshold, bool refine)
{
    return search_coarse_to_fine(image, adjust, true, Verification{true, verify_threshold, refine});
}

// Unlike the coarse-to-fine search, this runs every tilt before grouping, so faces of different
// tilts can come back together, and small ones are not dropped.
std::vector<VFaceDetection> VMultiViewFaceDetector::detect(const VImage& image, double adjust, double verify_threshold)
{
    const int cols = image.inq_no_cols(), rows = image.inq_no_rows();
    if (cols <= 0 || rows <= 0 || image.inq_no_layers() <= 0)
        return {};
    load_image(image);
    std::vector<RawDetection> raw;
    for (int i : {0, 30, 60, 90})
        run_full_resolution_pass(raw, i, adjust);
    sort_by_confidence(raw);
    std::vector<VFaceDetection> faces = cluster_and_make_faces(raw, image_rect(cols, rows));
    if (verify_threshold > -100.0)
        faces = verify_faces(image, std::move(faces), verify_threshold, false);
    return faces;
}

VFaceDetection VMultiViewFaceDetector::detect_at(const VImage& image, const VRect& window, const VRect& templ,
                                                 bool want_score)
{
    // Maps the window onto templ; its inverse brings the face found in the cut-out back to the
    // image.
    const VTransform2DSim s(window, templ);
    const VImage window_image = s.apply(image, templ);
    const std::vector<VFaceDetection> faces = detect_in_window(window_image, -0.25);
    if (faces.empty()) {
        VFaceDetection none;
        // The rectangle of none stays empty, which is how find_face_at recognises a miss. The
        // score is worked out just on request because it costs a network run, and it lets the
        // caller rank windows without a face.
        if (want_score) {
            const VRect own = image_rect(window_image.inq_no_cols(), window_image.inq_no_rows());
            none.score = score_patch(window_image, own * 0.8);
        }
        return none;
    }
    const VPoint2D centre = window_image.inq_centre();
    std::size_t nearest = 0;
    // The face nearest to the window's middle wins, not the most confident one, since the window
    // was centred on the point asked for.
    for (std::size_t k = 1; k < faces.size(); ++k)
        if (faces[k].rect.centre.inq_dist(centre) < faces[nearest].rect.centre.inq_dist(centre))
            nearest = k;
    VFaceDetection face = faces[nearest];
    face.rect = s.inq_inverse() * face.rect;
    return face;
}

VFaceDetection VMultiViewFaceDetector::find_face_at(const VImage& image, const VPoint2D& point, int size_hint,
                                                    VRect* fallback_rect)
{
    const int cols = image.inq_no_cols(), rows = image.inq_no_rows();
    if (cols <= 0 || rows <= 0 || image.inq_no_layers() <= 0 || !std::isfinite(point.x) || !std::isfinite(point.y))
        return VFaceDetection();
    double target = size_hint;
    if (size_hint <= 0) {
        // The layer count takes part in the minimum, so a one- or three-layer image starts at 80.
        // The value is stored before the search and stays even if no face is found.
        if (last_size == 0)
            last_size = std::max(80, std::min({cols, rows, image.inq_no_layers()}) / 3);
        target = last_size;
    }
    const VRect bounds = image_rect(cols, rows);
    std::vector<int> sizes = {133};
    // Sizes grow as 133, 166, 207, 258 and so on while the window around the point stays inside
    // the image. The 133 is in the list regardless, so there is at least one window to try.
    for (int s = static_cast<int>(1.25 * 133); VRect(point, s, s, 0.0).inq_is_inside_rect(bounds);
         s = static_cast<int>(1.25 * s))
        sizes.push_back(s);
    const auto misfit = [target](int s) { return std::max(s / target, target / s); };
    // Tries the sizes nearest to the target by ratio first. For a target of 200 the order of the
    // first four is 207, 166, 258, 133, with misfits of about 1.04, 1.20, 1.29 and 1.50.
    std::stable_sort(sizes.begin(), sizes.end(), [&](int a, int b) { return misfit(a) < misfit(b); });

    const VRect templ(VPoint2D(66.0, 66.0), 133.0, 133.0, 0.0);
    double best = -1e10;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const VRect window(point, sizes[k], sizes[k], 0.0);
        VFaceDetection r = detect_at(image, window, templ, fallback_rect != nullptr);
        if (r.rect.is_empty()) {
            // The strict comparison keeps the earlier window on a tie. Without a verifier the
            // scores are 0, so the fallback is the window whose size fits the target best.
            if (fallback_rect && r.score > best) {
                best = r.score;
                *fallback_rect = VRect(point, 0.8 * sizes[k], 0.8 * sizes[k], 0.0);
            }
            continue;
        }
        // After the first hit the next size in line gets one try and wins on an equal score.
        // Window searches run unverified and leave the scores alone, so a face found there
        // replaces the first one.
        if (k + 1 < sizes.size()) {
            const VFaceDetection r2 =
                detect_at(image, VRect(point, sizes[k + 1], sizes[k + 1], 0.0), templ, false);
            if (!r2.rect.is_empty() && r2.score >= r.score)
                r = r2;
        }
        // Remembers the window size of the first hit, even when the face returned came from the
        // next size.
        last_size = sizes[k];
        return r;
    }
    return VFaceDetection();
}

double VMultiViewFaceDetector::score_patch(const VImage& image, const VRect& rect)
{
    if (!scratch->verifier)
        return 0.0;
    VImage patch = image.inq_sub_image(rect);
    if (patch.inq_no_cols() <= 0 || patch.inq_no_rows() <= 0)
        return 0.0;
    patch.resize_to(static_cast<double>(face_verifier_patch_side), static_cast<double>(face_verifier_patch_side));
    const cv::Mat first = patch.inq_layer(0).to_cv_mat_uchar(false);
    // The loop below reads a full patch without bounds checks, so another size must not reach it.
    if (first.rows != face_verifier_patch_side || first.cols != face_verifier_patch_side)
        return 0.0;
    dlib::matrix<unsigned char> input(face_verifier_patch_side, face_verifier_patch_side);
    for (long r = 0; r < face_verifier_patch_side; ++r)
        for (long c = 0; c < face_verifier_patch_side; ++c)
            input(r, c) = first.at<unsigned char>(static_cast<int>(r), static_cast<int>(c));
    return static_cast<double>((*scratch->verifier)(input));
}

// Improves angle, size and position one after the other, each stage starting from the best of the
// stage before. That takes 1 + 7 + 7 + 25 = 40 scorings instead of the 1225 of a full grid. The
// zero step in each stage repeats the current best and cannot replace it, as a candidate must
// score higher.
VRect VMultiViewFaceDetector::refine_by_score(const VImage& image, const VRect& rect)
{
    constexpr double radians = std::numbers::pi / 180.0;
    VRect best = rect;
    double best_score = score_patch(image, rect);
    const auto consider = [&](const VRect& candidate) {
        const double score = score_patch(image, candidate);
        if (score > best_score) {
            best_score = score;
            best = candidate;
        }
    };
    for (int d = -15; d <= 15; d += 5) {
        VRect candidate = rect;
        candidate.angle += d * radians;
        consider(candidate);
    }
    const VRect turned = best;
    for (int k = 7; k <= 13; ++k) {
        VRect candidate = turned;
        candidate.width *= 0.1 * k;
        candidate.height *= 0.1 * k;
        consider(candidate);
    }
    const VRect scaled = best;
    for (int dx = -2; dx <= 2; ++dx) {
        for (int dy = -2; dy <= 2; ++dy) {
            VRect candidate = scaled;
            // The shifts follow the picture's axes, even when the best rectangle so far is turned.
            candidate.centre.x += 0.1 * dx * scaled.width;
            candidate.centre.y += 0.1 * dy * scaled.height;
            consider(candidate);
        }
    }
    return best;
}

VImage VMultiViewFaceDetector::normalised_window(const VImage& image, const VRect& window)
{
    constexpr int side = 200;
    const VImage cut = image.inq_sub_image(window);
    if (cut.inq_no_cols() <= 0 || cut.inq_no_rows() <= 0)
        return VImage(cv::Mat(side, side, CV_8UC1, cv::Scalar(128)), false);
    cv::Mat values;
    // Resampling and grey conversion work on floats, so rounding to bytes happens once, at the
    // end.
    cut.to_cv_mat_uchar(true).convertTo(values, CV_32F);
    cv::resize(values, values, cv::Size(side, side), 0.0, 0.0, cv::INTER_LINEAR);
    if (values.channels() == 3)
        cv::cvtColor(values, values, cv::COLOR_BGR2GRAY);
    else if (values.channels() != 1)
        cv::extractChannel(values, values, 0);
    cv::Scalar mean, deviation;
    cv::meanStdDev(values, mean, deviation);
    cv::Mat grey(side, side, CV_8UC1, cv::Scalar(128));
    // A flat window has no contrast to stretch: it stays mid-grey.
    if (std::isfinite(deviation[0]) && deviation[0] > 0.0)
        values.convertTo(grey, CV_8U, 50.0 / deviation[0], 128.0 - 50.0 * mean[0] / deviation[0]);
    return VImage(grey, false);
}

std::vector<VFaceDetection> VMultiViewFaceDetector::verify_faces(const VImage& image, std::vector<VFaceDetection> faces,
                                                                 double threshold, bool refine)
{
    if (!scratch->verifier)
        return faces;
    // The window is twice the face's size, so the face spans 100 of the 200 pixels and this square
    // takes in 1.2 times the face.
    const VRect centre(VPoint2D(100.0, 100.0), 120.0, 120.0, 0.0);
    std::vector<VFaceDetection> kept;
    for (VFaceDetection& face : faces) {
        const VImage normalised = normalised_window(image, face.rect.inq_scaled_size(2.0));
        cv::Mat mirror;
        cv::flip(normalised.to_cv_mat_uchar(false), mirror, 1);
        const double score = 0.5 * score_patch(normalised, centre) + 0.5 * score_patch(VImage(mirror, false), centre);
        // Written as a negation so that a score that is not a number is rejected too.
        if (!(score > threshold))
            continue;
        face.score = score;
        if (refine)
            face.rect = VTransform2DSim(centre, face.rect) * refine_by_score(normalised, centre);
        kept.push_back(face);
    }
    if (kept.size() < 2)
        return kept;
    std::vector<VFaceDetection> result;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        bool beaten = false;
        // Compares with every kept face, including ones that are beaten themselves, so the order
        // of the faces does not matter. Nested faces with equal scores both stay.
        for (std::size_t j = 0; j < kept.size() && !beaten; ++j)
            beaten = j != i && kept[j].score > kept[i].score &&
                     (kept[i].rect.inq_is_inside_rect(kept[j].rect) || kept[j].rect.inq_is_inside_rect(kept[i].rect));
        if (!beaten)
            result.push_back(kept[i]);
    }
    return result;
}

VFaceDetection VMultiViewFaceDetector::find_face_from_two_points(const VImage& image, const VPoint2D& p1,
                                                                 const VPoint2D& p2)
{
    const double distance = p1.inq_dist(p2);
    if (!std::isfinite(distance) || distance < 1.0 || image.inq_no_cols() <= 0 || image.inq_no_rows() <= 0)
        return VFaceDetection();
    // Unit-square points (0.5, 0.5) -> p1 and (0.5, 0.75) -> p2.
    const VTransform2DSim to_square(VPoint2D(0.5, 0.5), VPoint2D(0.5, 0.75), p1, p2);
    const VRect q = to_square * VRect::unit_square();
    const VImage cut = image.inq_sub_image(q);
    if (cut.inq_no_cols() <= 0 || cut.inq_no_rows() <= 0)
        return VFaceDetection();
    // Brings the square to 200 pixels wide whatever the distance of the points. Points 25 apart
    // give a side of 100 and a factor of 2, so the default square of 130 ends up 65 wide in the
    // image.
    const double a = 200.0 / cut.inq_no_cols();
    const VImage scaled = cut.inq_scaled(a);
    const VPoint2D middle(0.5 * scaled.inq_no_cols(), 0.5 * scaled.inq_no_rows());
    const VRect f(middle, 130.0, 130.0, 0.0);

    VFaceDetection result;
    result.rect = f;
    double best = 0.2;
    for (const VFaceDetection& face : detect(scaled, -0.25, 0.0)) {
        const double overlap = face.rect.inq_overlap_ratio(f);
        if (overlap > best) {
            best = overlap;
            result = face;
        }
    }
    const VRect cut_rect(VPoint2D(0.5 * cut.inq_no_cols(), 0.5 * cut.inq_no_rows()), cut.inq_no_cols(),
                         cut.inq_no_rows(), 0.0);
    // The division returns to the pixels of the cut-out, and the transform then turns and moves
    // the result into the image. The order matters, as cut_rect is measured before scaling.
    result.rect = VTransform2DSim(cut_rect, q) * (result.rect / a);
    result.size = result.rect.width;
    return result;
}

} // namespace OrvixFaceLib
