#pragma once

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <memory>

namespace OrvixVisionLib {
class VArray;
class VPoint2DVec;
class VTransform2DSim;
} // namespace OrvixVisionLib

namespace BodySculpting {

// The feature vector that the skeleton positioners model: the 16 joint
// positions of a standard skeleton in an image of a given width and height
// turned into a vector (inq_vector) and back (inq_points). Positions are image
// pixels. The positioners keep the first no_values_per_joint x 16 +
// no_global_values values and carry the rest through.
//
// Decoders refuse (report, empty result) a vector shorter than their layout
// for 16 joints.
class SkeletonRepresentationBase
{
public:
    virtual ~SkeletonRepresentationBase();

    // "x_y", "rotated_x_y", "orientation_distance" or
    // "parent_orientation_distance" in any case; null for any other name.
    static std::unique_ptr<SkeletonRepresentationBase> create(const OrvixVisionLib::VString& name);

    virtual void inq_vector(OrvixVisionLib::VArray& vector, const OrvixVisionLib::VPoint2DVec& points,
                            const unsigned& width, const unsigned& height) const = 0;
    virtual void inq_points(OrvixVisionLib::VPoint2DVec& points, const OrvixVisionLib::VArray& vector,
                            const unsigned& width, const unsigned& height) const = 0;
    void inq_vector(OrvixVisionLib::VArray& vector, const Skeleton& skeleton, const unsigned& width,
                    const unsigned& height) const;
    // Encodes and decodes the points; false when a point comes back more than
    // 0.001 pixels away.
    bool check_round_trip(const OrvixVisionLib::VPoint2DVec& points, const unsigned& width,
                          const unsigned& height) const;

    const OrvixVisionLib::VString& inq_name() const { return name; }
    int inq_no_global_values() const { return no_global_values; }
    int inq_no_values_per_joint() const { return no_values_per_joint; }
    // The length of an encoded vector for 16 joints.
    virtual int inq_vector_length() const = 0;

protected:
    SkeletonRepresentationBase(const char* name_in, int global_values, int values_per_joint);
    // A vector shorter than the layout is reported (false).
    bool check_length(const OrvixVisionLib::VArray& vector, const char* method) const;

    OrvixVisionLib::VString name;
    int no_global_values = 0;
    int no_values_per_joint = 0;
    // A standard skeleton on the unit square: joints by name and the walk
    // from parent to child.
    Skeleton skeleton;
};

// The unit-frame positions x0, y0, x1, y1, ..., then W / H.
class SkeletonRepresentationXY : public SkeletonRepresentationBase
{
public:
    SkeletonRepresentationXY();
    void inq_vector(OrvixVisionLib::VArray& vector, const OrvixVisionLib::VPoint2DVec& points, const unsigned& width,
                    const unsigned& height) const override;
    void inq_points(OrvixVisionLib::VPoint2DVec& points, const OrvixVisionLib::VArray& vector, const unsigned& width,
                    const unsigned& height) const override;
    int inq_vector_length() const override { return 33; }
    using SkeletonRepresentationBase::inq_vector;
};

// Positions in the frame of the face: the anchor joint (the chin) at the
// origin, the forehead at about (-1, 0); then anchor.x / W, anchor.y / H,
// f / max(W, H), W / H and the face angle, with f the face length.
class SkeletonRepresentationRotatedXY : public SkeletonRepresentationBase
{
public:
    SkeletonRepresentationRotatedXY();
    void inq_vector(OrvixVisionLib::VArray& vector, const OrvixVisionLib::VPoint2DVec& points, const unsigned& width,
                    const unsigned& height) const override;
    void inq_points(OrvixVisionLib::VPoint2DVec& points, const OrvixVisionLib::VArray& vector, const unsigned& width,
                    const unsigned& height) const override;
    int inq_vector_length() const override { return 37; }
    using SkeletonRepresentationBase::inq_vector;

    OrvixVisionLib::VString anchor_name = "chin";
};

// Per joint the cosine, sine and distance from a point one face length
// beyond the chin, in the face's frame; then a, W / H, S.x, S.y, theta.
class SkeletonRepresentationOrientationDistance : public SkeletonRepresentationBase
{
public:
    SkeletonRepresentationOrientationDistance();
    void inq_vector(OrvixVisionLib::VArray& vector, const OrvixVisionLib::VPoint2DVec& points, const unsigned& width,
                    const unsigned& height) const override;
    void inq_points(OrvixVisionLib::VPoint2DVec& points, const OrvixVisionLib::VArray& vector, const unsigned& width,
                    const unsigned& height) const override;
    int inq_vector_length() const override { return 53; }
    using SkeletonRepresentationBase::inq_vector;
};

// The root's unit-frame position, then per joint the angle to its parent's
// bone and the bone's length, walking the tree from the forehead; then W / H
// and the reference angle.
class SkeletonRepresentationParentOrientationDistance : public SkeletonRepresentationBase
{
public:
    SkeletonRepresentationParentOrientationDistance();
    void inq_vector(OrvixVisionLib::VArray& vector, const OrvixVisionLib::VPoint2DVec& points, const unsigned& width,
                    const unsigned& height) const override;
    void inq_points(OrvixVisionLib::VPoint2DVec& points, const OrvixVisionLib::VArray& vector, const unsigned& width,
                    const unsigned& height) const override;
    int inq_vector_length() const override { return 34; }
    using SkeletonRepresentationBase::inq_vector;
};

// The map P -> R(-b) (P - A) / F: anchor A at the origin, scaled by the
// whole-number face length F and turned by -b.
OrvixVisionLib::VTransform2DSim rotated_frame_transform(double width, double height, const OrvixVisionLib::VPoint2D& anchor,
                                                        int face_length, double angle);

} // namespace BodySculpting
