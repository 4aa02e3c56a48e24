#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <functional>
#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VFile;
class VPoint2DVec;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

class VCascadedRegressionModelBase;
class VCascadedRegressionModelRefiner;
class VCascadedRegressionSession;
class VFaceShapeModelBase;
struct VFaceDetection;

// The face finder that places landmarks by cascaded regression: the
// cascades of one model file under the data folder, the point network that
// gives each fit its start, and a session per photograph.
//
// Without the model file init fails (state 2, the report as error text).
// Without a point network (none installed, or its files missing) fits start
// from the cascade's mean shape (reported once).
class VCascadedRegression : public VFaceFinderBase
{
public:
    // Makes the point network for a data folder (with trailing slash) and the
    // tracking flag; throws when its files are missing.
    using PointPredictorCreator = std::function<std::shared_ptr<VFFInitBase>(const OrvixVisionLib::VString&, bool)>;
    // Installed once at start-up by the library that owns the network.
    static void install_point_predictor_creator(PointPredictorCreator creator);

    // Mode 0: the still-photograph model file.
    explicit VCascadedRegression(const ZUString& data_folder);
    VCascadedRegression(const OrvixVisionLib::VString& data_folder, int mode_in);
    explicit VCascadedRegression(std::shared_ptr<VCascadedRegressionModelBase> model_in);
    VCascadedRegression();
    ~VCascadedRegression() override;

    int init() override;
    std::shared_ptr<VFaceFinderSessionBase> create_session(std::shared_ptr<const OrvixVisionLib::VImage> image) override;

    std::shared_ptr<VCascadedRegressionSession> create_cascade_session(
        std::shared_ptr<const OrvixVisionLib::VImage> image) const;
    void set_shape_model(std::shared_ptr<VFaceShapeModelBase> model_in);
    std::vector<OrvixVisionLib::VPoint2DVec> fit_face_list(const OrvixVisionLib::VImage& image,
                                                           const std::vector<VFaceDetection>& faces) const;
    OrvixVisionLib::VPoint2DVec fit_single_face(const OrvixVisionLib::VImage& image, const VFaceDetection& face) const;
    // The data folder, a "/" when it ends in neither "/" nor "\", and the
    // mode's file name; empty for a mode without one.
    OrvixVisionLib::VString inq_model_file_name() const;
    // The models of the file, in order; throws VException when it cannot be
    // opened.
    void load_models(const OrvixVisionLib::VString& path);
    // The point network from the installed creator (empty when none is
    // installed); exceptions of its construction pass.
    std::shared_ptr<VFFInitBase> create_point_predictor(const OrvixVisionLib::VString& folder, bool tracking) const;

    std::shared_ptr<VCascadedRegressionModelBase> model;
    std::vector<std::shared_ptr<VCascadedRegressionModelRefiner>> refiners;
    std::shared_ptr<VFaceShapeModelBase> shape_model;
    std::shared_ptr<VFFInitBase> cascade_initialiser;
    int mode = 2;

private:
    OrvixVisionLib::VString data_folder_text() const;
};

// The model of one record (int32 kind, then its body); empty at the end of
// the file, for an unknown kind or a refused body.
std::shared_ptr<VCascadedRegressionModelBase> read_cascade_model(OrvixVisionLib::VFile& file);
// A one-layer image replaced by a three-layer copy; others unchanged.
void expand_to_three_layers(std::shared_ptr<const OrvixVisionLib::VImage>& image);

} // namespace OrvixFaceLib
