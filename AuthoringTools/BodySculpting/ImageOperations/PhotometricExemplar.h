#pragma once

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VArray;
class VFile;
class VMesh;
class VRect;
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModel;

// One exemplar of one body area (2 torso, 3 right leg, 4 left leg): a colour crop
// of the exemplar photograph, a soft mask of the area, the area's curves and anchor
// point in crop coordinates, and the exemplar's pose angle in degrees. It warps
// itself onto the same area of another body model.
class PhotometricExemplarPart
{
public:
    // One part record from a file open for binary reading: area, angle, anchor
    // (x, y, valid flag), the texture and mask image records and the curves. A record
    // that is cut short or damaged (image sizes beyond what their zlib streams can
    // inflate to, an inflate of another size, a mask that is not one layer of the
    // texture's size, curves longer than the file) is refused: false.
    bool read(OrvixVisionLib::VFile& file);

    // The texture warped onto the model's curve set of this part's area, covering
    // `rect` (photograph coordinates), and in `weights` the warped mask as 0 .. 1;
    // both of the rectangle's size. With `set_area` 2 and a valid anchor the anchor's
    // neighbourhood moves rigidly onto the model's belly button. Curves whose point
    // counts disagree with the model's are reported and give zeros.
    OrvixVisionLib::VImage inq_warped_target(const BodyModel& model, int set_area, const OrvixVisionLib::VRect& rect,
                                             OrvixVisionLib::VArray& weights) const;
    // The texture's corners, a grid of about 20 points along its longer side and the
    // valid anchor, triangulated with the curves as constraint edges.
    void build_source_mesh(OrvixVisionLib::VMesh& mesh) const;
    // The model's point matching the anchor: belly button (area 2), right or left
    // knee (areas 3, 4); (0, 0) invalid for any other area.
    OrvixVisionLib::VPoint2D inq_anchor(const BodyModel& model) const;

    int area = 0;
    OrvixVisionLib::VImage texture;
    OrvixVisionLib::VImage mask;
    OrvixVisionLib::VContourVec contours;
    OrvixVisionLib::VPoint2D anchor;
    double angle = 0.0;
};

// The exemplar parts of one body area read from a template file, queried by pose
// angle.
class PhotometricExemplar
{
public:
    PhotometricExemplar() = default;
    // Opens the file for binary reading (VFile throws VException when it cannot be
    // opened) and reads the set.
    explicit PhotometricExemplar(const OrvixVisionLib::VString& file_name);
    explicit PhotometricExemplar(OrvixVisionLib::VFile& file);
    PhotometricExemplar(const PhotometricExemplar&) = delete;
    PhotometricExemplar& operator=(const PhotometricExemplar&) = delete;

    // Area, part count and the parts. Reading stops at the first part that is
    // refused (reported); the parts read before it are kept. False then, or when the
    // header itself is cut short.
    bool read(OrvixVisionLib::VFile& file);

    // The warp of the part nearest in angle when it matches exactly, else the blend
    // of the two nearest weighted by their distances in angle; `weights` holds the
    // second part's weights. A set without parts gives a zero 3-layer image and zero
    // weights of the rectangle's size.
    OrvixVisionLib::VImage inq_blended_target(const BodyModel& model, const OrvixVisionLib::VRect& rect, double angle,
                                              OrvixVisionLib::VArray& weights) const;

    int area = 0;
    std::vector<std::unique_ptr<PhotometricExemplarPart>> parts;
};

} // namespace BodySculpting
