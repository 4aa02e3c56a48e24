#pragma once

#include "Vision/OrvixFaceLib/EyeFinder/EyeFindResult.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QMutex>
#include <QWaitCondition>

#include <cstdint>
#include <memory>
#include <string>

namespace OrvixFaceLib {

class AutoMarkupImage;
class EyeFinder;

enum EyeIrisFinderState : int32_t { not_started = 0, loading = 1, ready = 2, failed = 3 };

// The four eye corners of a face in photograph coordinates: eye 0 (outer, inner), then
// eye 1.
struct EyeCornerPoints {
    OrvixVisionLib::VPoint2D outer[2];
    OrvixVisionLib::VPoint2D inner[2];
};

// The process-wide eye and iris finder: loaded once, in the background, from the "eif"
// tree folder; requests wait up to 10 s for the load and then search both eyes in the
// analysis copy of a photograph.
//
// Photograph points are in the pixel map's stored frame (row 0 at the bottom); the
// finder's frame is the analysis image's (row 0 at the top). Both conversions use pixel
// centres: a photograph pixel and the analysis pixel that covers it map onto each other.
class EyeIrisFinder
{
public:
    static EyeIrisFinder& instance();
    ~EyeIrisFinder();

    // The tree folder of the program: "eif" in the data folder.
    static std::string data_folder_path();

    // Loads the compact tree set (detection skipped). Only the first call of the process
    // does anything; the outcome is the state. A failure is reported once, naming the
    // folder and the first bad file.
    void initialise(const std::string& folder, bool asian);
    EyeIrisFinderState inq_state() const;

    // Waits once (at most `wait_ms`) while loading, then runs find_eyes when ready.
    bool find_eyes_when_ready(const AutoMarkupImage& image, const EyeCornerPoints& corners, EyeFindResult& result,
                              unsigned long wait_ms = 10000);
    // Both eyes searched; `result` (in the analysis frame) is filled when usable.
    bool find_eyes(const AutoMarkupImage& image, const EyeCornerPoints& corners, EyeFindResult& result);

    // Photograph point -> analysis-image point for an analysis image of height H at
    // scale s, and back.
    static OrvixVisionLib::VPoint2D to_finder_frame(const OrvixVisionLib::VPoint2D& p, int height, double scale);
    static OrvixVisionLib::VPoint2D from_finder_frame(const OrvixVisionLib::VPoint2D& p, int height, double scale);
    // The shift that makes the (x / s, (H - y) / s) conversion of an ellipse centre agree
    // with from_finder_frame.
    static OrvixVisionLib::VPoint2D ellipse_shift(double scale);

private:
    EyeIrisFinder();

    EyeIrisFinderState state = not_started;
    std::unique_ptr<EyeFinder> finder;
    mutable QMutex mutex;
    QWaitCondition ready_condition;
};

} // namespace OrvixFaceLib
