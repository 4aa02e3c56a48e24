#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QObject>

#include <memory>

namespace OrvixVisionLib {
class VMesh;
class VTransform2DMLSAff;
} // namespace OrvixVisionLib

namespace BodySculpting {

// Carries the face editor's reshaping into the body warp's mesh: one offset
// per base-mesh vertex, moving the vertices on face points exactly with them
// and those in a narrow band around the face smoothly by an affine
// moving-least-squares warp anchored on the band's outer edge. It also tells
// the image meshes which grid points lie in the face and hands them the face
// outline as mesh lines.
//
// Face points here are image pixels, y down (the face manipulator has
// converted them).
class ImageWarperFace : public QObject
{
    Q_OBJECT

public:
    // base_mesh is the image meshes' base mesh; not owned.
    explicit ImageWarperFace(OrvixVisionLib::VMesh* base_mesh);
    ~ImageWarperFace() override;

    void set_original_face_points(const OrvixVisionLib::VPoint2DVec& points);
    const OrvixVisionLib::VPoint2DVec& inq_original_face_points() const { return original_face_points; }
    void set_face_region_indices(const OrvixVisionLib::VArrayInt& indices);
    void set_face_outline_indices(const OrvixVisionLib::VArrayInt& indices);
    // A different list is stored, the offsets recomputed and the signal
    // sent; an equal list changes nothing.
    void set_warped_face_points(const OrvixVisionLib::VPoint2DVec& points);
    const OrvixVisionLib::VPoint2DVec& inq_warped_face_points() const { return warped_face_points; }
    const OrvixVisionLib::VPoint2DVec& inq_mesh_offsets() const { return mesh_offsets; }
    // Two open contours: the original face points at the first and at the
    // second half of the outline indices.
    OrvixVisionLib::VContourVec inq_face_outline_contours() const;
    // One flag per point (n x 1), 0 for a point inside the face hull
    // widened by 1.5 pixels; the first four points (the image corners) and
    // points on the border (x or y equal to 0 or to the points' largest
    // x or y, truncated) are always 1. The points not on the border within a
    // further band width around it become the band points, warped from the
    // original to the warped face points with the band's outer outline held.
    OrvixVisionLib::VArrayInt update_face_mesh_points(const OrvixVisionLib::VPoint2DVec& points);
    // One offset per base-mesh vertex: the first vertex equal to an original
    // face point goes to its warped point, then the first vertex equal to a
    // band point to the band warp's result; all zero without face points or
    // when the two face lists differ in length.
    void update_mesh_offsets();

signals:
    void warped_qz_mesh_points_changed();

private:
    // 0 without a base mesh.
    int inq_no_mesh_vertices() const;

    std::unique_ptr<OrvixVisionLib::VTransform2DMLSAff> mls_warp;
    OrvixVisionLib::VPoint2DVec original_face_points;
    OrvixVisionLib::VPoint2DVec warped_face_points;
    OrvixVisionLib::VPoint2DVec band_points;
    double band_width = 3.0;
    OrvixVisionLib::VPoint2DVec mesh_offsets;
    OrvixVisionLib::VPoint2DVec anchor_points;
    OrvixVisionLib::VMesh* base_mesh;
    OrvixVisionLib::VArrayInt face_region_indices;
    OrvixVisionLib::VArrayInt face_outline_indices;
};

} // namespace BodySculpting
