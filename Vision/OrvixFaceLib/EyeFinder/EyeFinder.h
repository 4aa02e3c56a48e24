#pragma once

#include "Vision/OrvixFaceLib/EyeFinder/EyeFindResult.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <memory>
#include <string>
#include <vector>

namespace OrvixVisionLib {
class VArrayBase;
class VImage;
class VTransform2DSim;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

class EyeFinderModels;
struct EyeObservation;

// The eye finder's core: its tree set and the main pass, which cuts the eye region out
// of an image, turns it upright, runs the search passes, checks that the two eyes found
// are plausible and maps them back into the image.
class EyeFinder
{
public:
    EyeFinder();
    ~EyeFinder();
    EyeFinder(const EyeFinder&) = delete;
    EyeFinder& operator=(const EyeFinder&) = delete;

    // Loads the compact or the full tree set from `folder`; every tree's feature indices
    // are then checked against its stage's feature vector (an overreaching tree fails the
    // load). The outcome is kept in `loaded`.
    bool load_models(const std::string& folder, bool asian);
    void set_pruned(bool on);
    void set_compact(bool on);
    void set_skip_detection(bool on);
    void set_fast_evaluation(bool on) { fast_evaluation = on; }
    bool is_loaded() const { return loaded; }
    // Why the last load failed ("" after a success): the file that could not be read,
    // or the tree list that tests features beyond its vector.
    const std::string& inq_load_failure() const { return load_failure; }
    const EyeFinderModels* inq_models() const { return models.get(); }

    // The main pass on an 8-bit image with the four corners in its pixel frame.
    EyeFindResult find_eyes(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VPoint2D& left_outer,
                            const OrvixVisionLib::VPoint2D& right_outer, const OrvixVisionLib::VPoint2D& left_inner,
                            const OrvixVisionLib::VPoint2D& right_inner, bool option);
    EyeFindResult find_eyes_in_array(const OrvixVisionLib::VArrayBase& array,
                                     const OrvixVisionLib::VPoint2D& left_outer,
                                     const OrvixVisionLib::VPoint2D& right_outer,
                                     const OrvixVisionLib::VPoint2D& left_inner,
                                     const OrvixVisionLib::VPoint2D& right_inner);

    // The sanity check of the two eyes found, with its report; `back` maps the working
    // image into the image.
    static bool check_eyes(const std::vector<EyeObservation>& observations, const OrvixVisionLib::VTransform2DSim& back,
                           const OrvixVisionLib::VPoint2D& left_outer, const OrvixVisionLib::VPoint2D& right_outer);
    // The result from the first two observations, every point and ellipse mapped by
    // `back` (which also turns the ellipses' angles).
    static EyeFindResult assemble_result(const std::vector<EyeObservation>& observations,
                                         const OrvixVisionLib::VTransform2DSim& back);

private:
    bool fast_evaluation = false;
    bool pruned = false;
    bool compact = false;
    bool skip_detection = false;
    std::unique_ptr<EyeFinderModels> models;
    bool loaded = false;
    bool asian = false;
    std::string load_failure;
};

} // namespace OrvixFaceLib
