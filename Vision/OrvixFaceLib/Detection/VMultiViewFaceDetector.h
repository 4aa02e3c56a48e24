#pragma once

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetectorBank.h"

#include <memory>
#include <string>
#include <vector>

namespace OrvixVisionLib {
class VImage;
class VPoint2D;
class VRect;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// Finds faces whatever the head turn and in-plane tilt with a bank of
// sliding-window HOG detectors, one entry per head view ("F", "L", "R", "LP",
// "RP", "A", "B") and in-plane rotation (0, 15, ..., 345 degrees). All entries
// scan one feature pyramid per loaded image.
//
// The bank is shared read-only between detectors (VFaceDetectorBank). A model
// folder's bank has 168 entries and a verifier network that scores, keeps or
// drops and refines faces. The bank of the default constructor is dlib's own
// frontal face detector: its five filters serve the (view, rotation) entries
// they answer and every other entry is absent; it has no verifier network, so
// its faces are never verified (score 0) or refined.
//
// A detector is used by one thread at a time: it keeps the pyramid of the
// image last loaded, its copy of the verifier network, the clustering scratch
// and the window size of the last successful find_face_at.
class VMultiViewFaceDetector
{
public:
    // dlib's built-in frontal detector as the bank.
    VMultiViewFaceDetector();
    // The bank in the model folder's "data/" sub-folder (read once per folder).
    // Throws dlib::serialization_error, naming the file, when one of its files
    // is missing, damaged or does not match the others.
    explicit VMultiViewFaceDetector(const std::string& model_folder);
    explicit VMultiViewFaceDetector(std::shared_ptr<const VFaceDetectorBank> bank_in);
    ~VMultiViewFaceDetector();
    VMultiViewFaceDetector(const VMultiViewFaceDetector&) = delete;
    VMultiViewFaceDetector& operator=(const VMultiViewFaceDetector&) = delete;

    // A raw detection mapped to the image: the entry that fired, its
    // confidence above the entry's threshold and its box.
    struct RawDetection
    {
        double confidence = 0.0;
        int entry = 0;
        long left = 0, top = 0, right = 0, bottom = 0;
    };

    using Entry = VFaceViewDetector;

    // The face around the point, searched in square windows resampled to
    // 133 x 133; size_hint <= 0 means no hint (the last successful size, 80 at
    // first). fallback_rect (may be null) receives the best-scoring window
    // that found nothing, shrunk to 0.8. Empty detection when none.
    VFaceDetection find_face_at(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VPoint2D& point,
                                int size_hint, OrvixVisionLib::VRect* fallback_rect);
    // All faces at full resolution; adjust is added to every threshold. A
    // verify_threshold above -100 verifies them (without refining) when the
    // bank has a verifier.
    std::vector<VFaceDetection> detect(const OrvixVisionLib::VImage& image, double adjust, double verify_threshold);
    // All faces, coarse (larger side 150) to fine, stopping at the first pass
    // that finds any (after verification, when the bank has a verifier); small
    // faces beside a large one are dropped.
    std::vector<VFaceDetection> find_faces(const OrvixVisionLib::VImage& image, double adjust,
                                           double verify_threshold, bool refine);

    // The face inside the square fixed by two points: centred at p1, of side
    // 4 |p2 - p1|, turned so that p1 -> p2 points down it. The best detection
    // overlapping the square's middle (130/200 of its side) by more than 0.2,
    // else that middle square; size is the result's width. Points under a
    // pixel apart (or not finite) give the empty detection.
    VFaceDetection find_face_from_two_points(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VPoint2D& p1,
                                             const OrvixVisionLib::VPoint2D& p2);

    int inq_last_size() const { return last_size; }
    const std::vector<Entry>& inq_entries() const;
    bool has_verifier() const;
    const std::shared_ptr<const VFaceDetectorBank>& inq_bank() const { return bank; }
    // The member indices of each face of the last clustering.
    const std::vector<std::vector<int>>& inq_clusters() const { return clusters; }

    // With two or more faces, keeps those wider than half the widest width
    // (truncated to an integer); order kept.
    static std::vector<VFaceDetection> drop_small_faces(const std::vector<VFaceDetection>& faces);
    // The box's rectangle, and for "LP" ("RP") boxes re-centred at 20 % (80 %)
    // of the width and shrunk by 1/1.2.
    static void adjust_profile_box(const std::string& view, RawDetection& raw);
    // Trimmed mean with trim 0.1: the sorted elements from int((n-1) 0.05)
    // to int((n-1) 0.95) inclusive; 0 for an empty list.
    static double inq_trimmed_mean(std::vector<double> values);
    // One face per group of raw detections (sorted by confidence), skipping
    // those less than half inside the reference rectangle.
    std::vector<VFaceDetection> cluster_and_make_faces(const std::vector<RawDetection>& sorted_raw,
                                                       const OrvixVisionLib::VRect& reference);
    // Loads the image's pyramid and runs every entry with the given view and
    // rotation (negative rotations wrap once).
    void load_image(const OrvixVisionLib::VImage& image);
    void run_view(std::vector<RawDetection>& out, const std::string& view, double rotation, double adjust,
                  double scale, int pad);

    // The verifier's score of the picture under rect, resampled to 48 x 48; 0
    // without a verifier.
    double score_patch(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VRect& rect);
    // Rotation (-15 ... 15 degrees), then scale (0.7 ... 1.3), then shift (-0.2
    // ... 0.2 of the size) of rect, keeping a candidate that scores strictly
    // higher.
    OrvixVisionLib::VRect refine_by_score(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VRect& rect);
    // Scores each face on its window twice its size normalised to 200 x 200
    // (and its mirror), keeps those above threshold, refines them when asked,
    // and drops a face nested with a higher-scoring one. Unchanged without a
    // verifier.
    std::vector<VFaceDetection> verify_faces(const OrvixVisionLib::VImage& image, std::vector<VFaceDetection> faces,
                                             double threshold, bool refine);
    // The picture of the coarse passes: the image resampled so that its larger
    // side is 150 (VImage::inq_scaled), extended on every side by a quarter of
    // the resampled larger side, the border mirrored (the edge pixel
    // repeated). scale and pad receive the factor and that quarter (the
    // detections are mapped back with scale and int(pad)); reference receives
    // the resampled image's rectangle grown by pad on every side, in the
    // padded picture's coordinates. Empty for an empty image.
    static OrvixVisionLib::VImage inq_coarse_image(const OrvixVisionLib::VImage& image, double& scale, double& pad,
                                                   OrvixVisionLib::VRect& reference);
    // The 200 x 200 grey window of verify_faces: mean 128, standard deviation 50;
    // a flat window is mid-grey.
    static OrvixVisionLib::VImage normalised_window(const OrvixVisionLib::VImage& image,
                                                    const OrvixVisionLib::VRect& window);

private:
    struct Scratch;
    struct Verification
    {
        bool on = false;
        double threshold = 0.0;
        bool refine = false;
    };
    std::vector<VFaceDetection> detect_in_window(const OrvixVisionLib::VImage& window, double adjust);
    std::vector<VFaceDetection> search_coarse_to_fine(const OrvixVisionLib::VImage& image, double adjust,
                                                      bool whole_image, const Verification& verification);
    VFaceDetection detect_at(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VRect& window,
                             const OrvixVisionLib::VRect& templ, bool want_score);
    void run_full_resolution_pass(std::vector<RawDetection>& raw, int i, double adjust);

    std::shared_ptr<const VFaceDetectorBank> bank;
    std::unique_ptr<Scratch> scratch;
    std::vector<std::vector<int>> clusters;
    int last_size = 0;
};

} // namespace OrvixFaceLib
