/*
 * Computes a hair prior map for a crop from its pixels and the face's markup points.
 * compute_hair_prior makes sure the holder has a finder, turns the markup into landmarks in the
 * crop's frame, runs the finder and copies the result out once its size and type fit. The finder
 * stays in the caller's holder until it is reset, so later calls skip making it.
 */
#include "FaceRetouch/Engine/HairPriorMask.h"

#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/HairPrior/HairPriorFinder.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <exception>

using OrvixFaceLib::HairPriorFinder;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VString;

namespace {

constexpr int kLandmarkCount = 49;

VString hair_folder()
{
    const ZFilePath path = ZFilePath::data_file(QStringLiteral("bgmask"), QStringLiteral("Hair"));
    return VString(path.inq_full_path().to_qstring().toUtf8().constData());
}

} // namespace

void reset_hair_prior_finder(HairPriorHolder& holder)
{
    holder.reset();
}

HairPriorHolder create_hair_prior_finder(const VString& folder)
{
    return std::make_unique<HairPriorFinder>(folder, 1);
}

bool ensure_hair_prior_finder(HairPriorHolder& holder)
{
    return ensure_hair_prior_finder(holder, hair_folder());
}

// A finder already in the holder is kept whatever folder is given, so changing the folder takes
// effect only after a reset. A failed attempt is not remembered: the next call tries to make the
// finder again.
bool ensure_hair_prior_finder(HairPriorHolder& holder, const VString& folder)
{
    if (holder)
        return true;
    // One flag serves all holders, and it is atomic because a caller's lock covers its own holder,
    // not this flag.
    static std::atomic<bool> reported{false};
    QString reason;
    try {
        holder = create_hair_prior_finder(folder);
        return true;
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        reason = QStringLiteral("the hair finder's files could not be read from ") +
                 QString::fromUtf8(folder.to_std_string().c_str());
    }
    holder.reset();
    // Reported in the diagnostic log (the hair matte runs on the engine's thread), once a run.
    if (!reported.exchange(true))
        qWarning("%s", qPrintable(QStringLiteral("Error initializing hair finder\n") + reason));
    return false;
}

// Example: a point at y = 30 with scale 2 and offset 10 lands at y = 70 in the crop; with height
// 100 it is stored as 30.
VPoint2DVec markup_face_landmarks(const MarkupData& markup, double scale, const ZDoublePoint& offset, int height)
{
    VPoint2DVec points(kLandmarkCount);
    for (int i = 0; i < kLandmarkCount; ++i) {
        const char* name = OrvixFaceLib::face_landmark_markup_name(i, 255);
        const MarkupPoint* point = name ? markup.find_point(ZString(name)) : nullptr;
        if (point == nullptr)
            continue;
        const double x = point->inq_position().x * scale + offset.x;
        const double y = point->inq_position().y * scale + offset.y;
        points.set(static_cast<unsigned>(i), VPoint2D(x, height - y));
    }
    return points;
}

bool compute_hair_prior(HairPriorHolder& holder, const ZGeneralPixelMap& crop, const MarkupData& markup, double scale,
                        const ZDoublePoint& offset, bool female, ZGeneralPixelMap& hair_map)
{
    // The pixel test comes first, so an empty crop never causes a finder to be made.
    if (!crop.has_pixels() || !ensure_hair_prior_finder(holder))
        return false;
    const VImage image(crop);
    const VImage prior = holder->compute_hair_prior(image, markup_face_landmarks(markup, scale, offset, crop.height),
                                                    female);
    const std::unique_ptr<ZGeneralPixelMap> map = prior.convert_to_new_z_general_pixel_map(false, true);
    // Checked before the copy, so a result of another size or type leaves the caller's map as it
    // was.
    if (!map || map->width != crop.width || map->height != crop.height || map->type != ZGeneralPixelMap::Alpha8)
        return false;
    hair_map = *map;
    return true;
}

void delete_hair_prior_finder(HairPriorHolder& holder)
{
    holder.reset();
}

HairPriorHolder& shared_hair_prior_holder()
{
    static HairPriorHolder holder;
    return holder;
}
