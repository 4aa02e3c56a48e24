/*
 * Finds the faces around a clicked point of a photograph. The function built by make calls search
 * on a shared finder; search creates the detector on first use, shrinks the photograph to the
 * working size, tries ever wider ways to find a face there and scales the boxes back. One mutex
 * covers the whole search, including the making of the detector.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupFaceFinder.h"

#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetectorBank.h"
#include "Vision/OrvixFaceLib/Detection/VMultiViewFaceDetector.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QCoreApplication>

#include <cmath>
#include <exception>

using OrvixFaceLib::VFaceDetection;
using OrvixFaceLib::VMultiViewFaceDetector;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;

TorvaneMarkupFaceFinder::TorvaneMarkupFaceFinder(QString model_folder_in, Notice notice_in,
                                                 HeadDetector head_detector_in)
    : model_folder(std::move(model_folder_in)), notice(std::move(notice_in)),
      head_detector(std::move(head_detector_in))
{
}

// Defined here because the header only forward-declares the detector, and the unique_ptr needs the
// complete type to delete it.
TorvaneMarkupFaceFinder::~TorvaneMarkupFaceFinder() = default;

TorvaneModeMarkupFace::FaceFinder TorvaneMarkupFaceFinder::make(const QString& model_folder, Notice notice,
                                                                HeadDetector head_detector)
{
    // A std::function must be copyable, which the finder with its mutex is not. Copies of the
    // returned function therefore share one finder, and with it one detector and one lock.
    auto finder =
        std::make_shared<TorvaneMarkupFaceFinder>(model_folder, std::move(notice), std::move(head_detector));
    return [finder](const VImage& photograph, const VPoint2D& point, TorvaneBackgroundJob::Control& control) {
        control.report_progress(0.0);
        std::vector<VFaceDetection> faces = finder->search(photograph, point);
        control.report_progress(100.0);
        return faces;
    };
}

// Called by search with the lock held while there is no detector. Each path that returns leaves
// one in place, so the folder is not looked at again.
void TorvaneMarkupFaceFinder::make_detector()
{
    const std::string folder = model_folder.toStdString();
    if (!OrvixFaceLib::VFaceDetectorBank::has_bank_files(folder)) {
        OrvixVisionLib::report_diagnostic(
            "TorvaneMarkupFaceFinder -- no face detector bank in %s: dlib's built-in frontal face detector looks "
            "for the face (upright faces seen from the front or half turned)\n",
            OrvixFaceLib::VFaceDetectorBank::inq_data_folder(folder).c_str());
        detector = std::make_unique<VMultiViewFaceDetector>();
        return;
    }
    try {
        detector = std::make_unique<VMultiViewFaceDetector>(folder);
    } catch (const std::exception& e) {
        // The bank's constructor threw before the assignment, so the detector is still empty and
        // the built-in one takes its place.
        OrvixVisionLib::report_diagnostic("TorvaneMarkupFaceFinder -- %s\n", e.what());
        detector = std::make_unique<VMultiViewFaceDetector>();
        // This runs under the search lock, so the notice must not start a search of its own and
        // wait for it.
        if (notice)
            notice(QCoreApplication::translate("TorvaneMarkupFaceFinder",
                                               "The face detector files could not be read, so only upright faces "
                                               "seen from the front are looked for.\n%1")
                       .arg(QString::fromLocal8Bit(e.what())));
    }
}

std::vector<VFaceDetection> TorvaneMarkupFaceFinder::search(const VImage& photograph, const VPoint2D& point)
{
    const std::lock_guard<std::mutex> hold(running);
    if (!detector)
        make_detector();
    const int width = photograph.inq_no_cols(), height = photograph.inq_no_rows();
    if (width <= 0 || height <= 0)
        return {};
    // The working image's size: one halving a pyramid level.
    const double scale = std::ldexp(1.0, BodySculpting::BodyModelProjectImage::working_level_for(width, height));
    // Level 2 gives a scale of 4: a click at (400, 200) is then looked for at (100, 50) in the
    // working image. At level 0 the photograph is used at its own size.
    const VImage working = scale > 1.0 ? photograph.inq_scaled_cv(1.0 / scale) : photograph;
    if (working.inq_no_cols() <= 0 || working.inq_no_rows() <= 0)
        return {};
    const VPoint2D at(point.x / scale, point.y / scale);
    std::vector<VFaceDetection> faces;
    const VFaceDetection around = detector->find_face_at(working, at, 0, nullptr);
    // The detector may return a face beside the click, so the box must also hold the point before
    // the full search is skipped.
    if (!around.rect.is_empty() && around.rect.inq_contains_point(at)) {
        faces.push_back(around);
    } else {
        // The markup's thresholds: a little below the detectors' own, no verification.
        for (const VFaceDetection& face : detector->detect(working, -0.5, -1000.0))
            if (face.rect.inq_contains_point(at))
                faces.push_back(face);
    }
    if (faces.empty() && head_detector) {
        const VFaceDetection head = head_detector(working, at);
        if (!head.rect.is_empty() && head.rect.inq_contains_point(at))
            faces.push_back(head);
    }
    // Back to the photograph's pixels by the sizes' own ratio.
    const double back = static_cast<double>(width) / working.inq_no_cols();
    // The shrunk image has whole columns, so the true ratio can differ from the scale: 1001
    // columns shrunk to 500 go back by 2.002, not by 2.
    for (VFaceDetection& face : faces)
        face.rect = face.rect * back;
    return faces;
}
