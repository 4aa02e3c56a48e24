#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace OrvixFaceLib {
class VMultiViewFaceDetector;
}
namespace OrvixVisionLib {
class VImage;
}

// The face finder the main object installs in the face stage of the markup. It keeps one
// multi-view face detector for its lifetime (the detector remembers the size of the last
// face it found), made by its first search: from the face detector bank in the data
// folder, or dlib's built-in frontal detector when the folder holds no bank (said once in
// the log) or a bank that cannot be read (said once to the user, naming the file, through
// the notice function).
//
// A search looks in the photograph at the size of the project's working image: first for
// the face around the click; when none holds the click, for every face of the picture at
// full resolution, keeping those whose box holds it; when still none holds it and a head
// detector is given (the body-model estimator's, present only with its network file), the
// head it finds there. It runs on the markup's face job; searches run one at a time.
class TorvaneMarkupFaceFinder
{
public:
    // Called on the searching thread with a text for the user; it must pass it on to the
    // GUI thread itself.
    using Notice = std::function<void(const QString&)>;
    // The head around a point of an image (image pixels); an empty box when there is none.
    // Called on the searching thread.
    using HeadDetector =
        std::function<OrvixFaceLib::VFaceDetection(const OrvixVisionLib::VImage&, const OrvixVisionLib::VPoint2D&)>;

    // Bank files are looked for in model_folder's "data/" sub-folder.
    TorvaneMarkupFaceFinder(QString model_folder, Notice notice, HeadDetector head_detector = {});
    ~TorvaneMarkupFaceFinder();
    TorvaneMarkupFaceFinder(const TorvaneMarkupFaceFinder&) = delete;
    TorvaneMarkupFaceFinder& operator=(const TorvaneMarkupFaceFinder&) = delete;

    // A finder ready to install.
    static TorvaneModeMarkupFace::FaceFinder make(const QString& model_folder, Notice notice,
                                                  HeadDetector head_detector = {});

    // The faces around point (image pixels) of the photograph, in image pixels.
    std::vector<OrvixFaceLib::VFaceDetection> search(const OrvixVisionLib::VImage& photograph,
                                                     const OrvixVisionLib::VPoint2D& point);

private:
    void make_detector();

    QString model_folder;
    Notice notice;
    HeadDetector head_detector;
    std::mutex running;
    std::unique_ptr<OrvixFaceLib::VMultiViewFaceDetector> detector;
};
