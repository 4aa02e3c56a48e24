/*
 * Builds skin and hair mattes by handing the matting one set of priors and a description of the
 * face. The constructor fetches the face-kind model once, while the pyramid, markup and gender are
 * read from the engine at each matte request. Both public matte calls run through compute_matte,
 * which differs between them only in the skin flag. With no model or no pyramid the matte is
 * cleared instead of computed.
 */
#include "FaceRetouch/Engine/SkinHairFinderThirdParty.h"

#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Engine/HairPriorMask.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MeshData.h"
#include "SkinHairFinder/Finder/SkinHairFinderFactory.h"
#include "SkinHairFinder/Matting/B3Matte.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <mutex>
#include <set>
#include <string>

namespace {

// Reports a face kind's unreadable model once a run.
void report_missing_model(const B3FaceKind& kind, const ZException& e)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    const ZString key = kind.inq_zb_key();
    const std::string name = key.inq_text() ? key.inq_text() : "";
    {
        // The lock covers only the set, and is released before the message is written. insert
        // gives false for a name already there, so a second failure of the same kind returns
        // silently.
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert(name).second)
            return;
    }
    qWarning("%s", qPrintable(QStringLiteral("The face model of the kind \"%1\" could not be read (%2); the skin and "
                                             "hair mattes of such faces stay empty.")
                                  .arg(QString::fromUtf8(name.c_str()), e.message().to_qstring())));
}

} // namespace

// The engine is kept as a plain pointer and used again at each matte request, so it must outlive
// the finder. The model stays null, without a report, when there is no engine or its face-kind
// models are switched off. A later change of the engine's face kind does not reach a finder
// already made.
SkinHairFinderThirdParty::SkinHairFinderThirdParty(Beautifier3* engine) : beautifier(engine)
{
    if (beautifier == nullptr || !beautifier->inq_face_kind_models_enabled())
        return;
    try {
        face_kind_model = ZbData::inq_cached(beautifier->inq_face_kind());
    } catch (const ZException& e) {
        report_missing_model(beautifier->inq_face_kind(), e);
        face_kind_model.reset();
    }
}

SkinHairFinderThirdParty::~SkinHairFinderThirdParty() = default;

void SkinHairFinderThirdParty::compute_skin_matte(ZGeneralPixelMap& matte)
{
    compute_matte(matte, true);
}

void SkinHairFinderThirdParty::compute_hair_matte(ZGeneralPixelMap& matte)
{
    compute_matte(matte, false);
}

void SkinHairFinderThirdParty::compute_matte(ZGeneralPixelMap& matte, bool skin)
{
    ZPixelMapPyramid* pyramid = beautifier ? beautifier->inq_pyramid() : nullptr;
    if (!face_kind_model || pyramid == nullptr) {
        matte.clear();
        return;
    }
    MatteModel model;
    model.segmenter_folder = ZFilePath::data_file(QStringLiteral("shf")).inq_full_path().to_qstring().toStdString();
    model.skin_prior_map = face_kind_model->skin_prior_map;
    model.skin_prior_points = face_kind_model->skin_prior_points;
    model.hair_prior_map = face_kind_model->hair_prior_map;
    model.hair_prior_points = face_kind_model->hair_prior_points;
    model.extra_prior_map = face_kind_model->extra_prior_map;
    model.extra_prior_points = face_kind_model->extra_prior_points;
    const std::shared_ptr<MarkupData> markup = beautifier->inq_face_model().inq_markup();
    // The function holds its own shared reference to the markup, so the markup lives as long as
    // the function does. Without markup no hair prior function is set.
    if (markup) {
        // Called by the matting under its hair prior lock.
        model.hair_prior = [markup](const ZGeneralPixelMap& crop, double scale, const ZIntPoint& offset, bool not_male,
                                    ZGeneralPixelMap& hair_map) {
            // The result is not passed on: on false the hair map simply keeps what the matting put
            // in it.
            compute_hair_prior(shared_hair_prior_holder(), crop, *markup, scale, ZDoublePoint(offset.x, offset.y),
                               not_male, hair_map);
        };
    }
    b3_compute_matte(model, *pyramid, matte_face_of(*beautifier), matte, skin, inq_colour_rule_enabled());
}

// Any gender other than MALE gives male = false. Without markup only the size unit and gender are
// filled in, and the points, triangles and eye groups keep their initial state.
MatteFace matte_face_of(Beautifier3& engine)
{
    MatteFace face;
    B3FaceModel& model = engine.inq_face_model();
    face.scale_unit = model.inq_scale_unit();
    face.male = engine.inq_face_kind().inq_gender() == B3FaceKind::MALE;
    if (!model.inq_markup())
        return face;
    face.points = model.inq_markup_positions();
    face.triangles = model.inq_markup_triangles();
    for (int eye = 0; eye < 2; ++eye) {
        const int32_t* group = model.inq_eye_group(eye);
        // Copies five indices, so a group must hold at least five; an eye without a group keeps
        // its initial list.
        if (group != nullptr)
            face.eye_groups[eye].assign(group, group + 5);
    }
    return face;
}

void install_skin_hair_finder_factory()
{
    set_skin_hair_finder_factory(
        [](Beautifier3* engine) -> std::unique_ptr<SkinHairFinderBase> { return std::make_unique<SkinHairFinderThirdParty>(engine); });
}
