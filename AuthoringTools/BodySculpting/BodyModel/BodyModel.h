#pragma once

#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <cstdint>
#include <memory>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VContour;
class VContourVec;
class VFile;
class VRect;
class VTransform2DSim;
class VXmlDoc;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyContours;
class BodyCurve;
class BodyCurveSet;
class BodyCurveSetComputeStats;
class BodyModelFace;
class BodyModelProject;
class HandsFeet;
class SkinMap;

// The complete description of one person in the photograph: the skeleton,
// the five curve sets that outline the arms, torso and legs (0 right arm,
// 1 left arm, 2 torso, 3 right leg, 4 left leg once built; the mirror of
// set i is set 1, 0, 2, 4, 3), the face record, the belly button, the
// per-bone curve priorities and four records that later stages fill in:
// hands and feet, the skin map, the photometric parameters and the bulge
// contours.
//
// Every curve set's owner is this model and every curve's bone is the bone
// of this model's skeleton that carries the curve's bone name; operations
// that replace the skeleton or copy curve sets re-attach the curves. The
// model's documentation and messages call a curve set a "curve".
//
// Not thread-safe: used by one thread at a time; only the face record's
// feature points are guarded (by the face record's lock).
//
// Copies share the skin map (its two full-size maps and pyramids are the
// heaviest member) until one of them asks for it to change: inq_skin_map()
// first gives the asking model its own copy when another model still holds
// the same map, so an edit never shows in any other model. Reads go through
// inq_shared_skin_map(), which never copies.
class BodyModel
{
public:
    // An empty skeleton, no curve sets, a new face record, the belly button at
    // (0, 0) not placed, no priorities, no hands and feet, skin map or
    // contours, default photometric parameters.
    explicit BodyModel(BodyModelProject* project_in = nullptr);
    // Copies with the skin map (shared until either side changes it); the
    // project is the source's (or the given one).
    BodyModel(const BodyModel& other);
    BodyModel(const BodyModel& other, BodyModelProject* project_in);
    // The skeleton assigned from the given one and a face record derived from
    // it; no curve sets.
    BodyModel(const Skeleton& skeleton_in, BodyModelProject* project_in);
    // An empty model bound to the project, then read_xml (node, statistics,
    // rebuild); a record that does not read leaves the empty model.
    BodyModel(const OrvixVisionLib::VXmlNode& node, BodyCurveSetComputeStats* statistics,
              BodyModelProject* project_in, bool rebuild);
    ~BodyModel();
    // Nothing happens when both models hold the same face record; otherwise
    // a deep copy sharing the skin map (the photometric parameters stay).
    BodyModel& operator=(const BodyModel& other);

    // A new model bound to this model's project holding a copy without the
    // skin map.
    std::unique_ptr<BodyModel> clone() const;
    // Makes the storage a fresh model bound to this model's project (default
    // photometric parameters) holding a copy without the skin map.
    void copy_into(BodyModel& storage) const;
    // Makes the target an independent deep copy of this model, the skin map
    // (shared, copied on the first change) only when asked for; the target
    // keeps its photometric parameters.
    void copy_to(BodyModel& target, bool with_skin_map) const;
    // Deletes the curve sets, hands and feet, face record, skin map and
    // contours.
    void free_members();

    BodyModelProject* inq_project() const { return project; }
    void set_project(BodyModelProject* p) { project = p; }
    Skeleton& inq_skeleton() { return skeleton; }
    const Skeleton& inq_skeleton() const { return skeleton; }
    // Null only after free_members.
    BodyModelFace* inq_face() const { return face.get(); }
    // The point with its valid flag saying whether it was placed.
    const OrvixVisionLib::VPoint2D& inq_belly_button() const { return belly_button; }

    // ---- curve sets ------------------------------------------------------------
    // Null with a report for an index at or beyond the count.
    BodyCurveSet* inq_curve(unsigned index) const;
    int inq_no_curves() const { return static_cast<int>(curve_sets.size()); }
    // The curve sets in order (the model keeps them).
    std::vector<BodyCurveSet*> inq_curve_sets() const;
    // The first own set whose sorted bone names equal the given set's; -1
    // with a report when none does.
    int inq_curve_set_index(const BodyCurveSet& set) const;
    // Every curve of every set, set by set.
    std::vector<BodyCurve*> collect_curves() const;
    // Every curve's contour in the same order (an empty open contour for an
    // invalid curve).
    OrvixVisionLib::VContourVec inq_curve_contours() const;
    // Per set, the curves on the skeleton's bone (mode true) or the curves
    // outlining its region (mode false); empty for an index with no bone.
    std::vector<BodyCurve*> inq_curves_on_bone(int bone_index, bool mode) const;
    std::vector<BodyCurve*> inq_curves_on_bones(const std::vector<SkeletonEdge*>& bones) const;
    // The first curve on the named bone on the given side; null when none.
    BodyCurve* inq_curve_by_bone_name(const OrvixVisionLib::VString& name, bool left) const;
    // Per name the left then the right curve (either may be null).
    std::vector<BodyCurve*> inq_curve_pairs_by_bone_names(const std::vector<OrvixVisionLib::VString>& names) const;
    // The skeleton index of the curve's bone name; -1 when none.
    int inq_curve_bone_index(const BodyCurve& curve) const;
    BodyCurveSet* inq_curve_set_of_bone(int bone_index) const;
    BodyCurveSet* inq_curve_set_at_joint(int joint_index) const;

    // ---- passes over the curve sets ----------------------------------------------
    void clear_curve_sets();
    // Installs a list of curve sets in place of the current ones, each
    // owned by this model.
    void set_curve_sets(std::vector<std::unique_ptr<BodyCurveSet>> sets);
    // Every curve's bone becomes the skeleton's bone of its bone name (none
    // when the skeleton has no such bone).
    void relink_curve_bones();
    void set_skeleton(const Skeleton& skeleton_in);
    // The five standard sets for the current skeleton, then the statistics.
    void rebuild_curve_sets(BodyCurveSetComputeStats* statistics);
    // Every set's positioner takes its prior: the statistics' model of the
    // set given the skeleton, or without statistics (or with empty ones) the
    // neutral prior, a mean of ones and unit variances over the set's knots
    // (correlated along each curve); the positioner's reference copy is made
    // equal to it.
    void set_curve_statistics(BodyCurveSetComputeStats* statistics);
    // The female statistics when the face record says female, else the male.
    void apply_gender_statistics(bool refresh, BodyCurveSetComputeStats* male, BodyCurveSetComputeStats* female);
    void update_curves(bool refresh);
    // The positioners brought up to date with the curves as a reader left them
    // (update_curves(true)), the curves then keeping the values they were read
    // with: those are what the session that wrote them drew, which the positioners'
    // recomputation from the stored single-precision joints and knots would move by
    // a rounding, and the picture with them.
    void update_positioners_keeping_curves();
    void update_all_curves();
    void refresh_positioner_parameters();
    void refit_curve_sets();

    // ---- attached records and small members ---------------------------------------
    // Each is created on first use: default hands and feet, an empty bulge
    // record, an empty skin map (threshold 128, not initialised). The skin
    // map returned is this model's alone: one still shared with a copy is
    // copied first.
    HandsFeet& inq_hands_feet();
    BodyContours& inq_contours();
    SkinMap& inq_skin_map();
    // The skin map for reading, perhaps shared with copies of this model;
    // null when the model has none. Never copies or creates one.
    const SkinMap* inq_shared_skin_map() const { return skin_map.get(); }
    bool has_hands_feet() const { return hands_feet != nullptr; }
    bool has_contours() const { return contours != nullptr; }
    bool has_skin_map() const { return skin_map != nullptr; }
    // Stores a new copy of the given map.
    void set_skin_map(const SkinMap& map);
    // Takes the other model's skin map as it is (shared, copied on the first change on
    // either side); a model without one loses its own.
    void share_skin_map(const BodyModel& other) { skin_map = other.skin_map; }
    PhotometricParameters& inq_photometric_parameters() { return photometric_parameters; }
    const PhotometricParameters& inq_photometric_parameters() const { return photometric_parameters; }
    void set_belly_button(const OrvixVisionLib::VPoint2D& p, bool placed);
    std::vector<int32_t> inq_curve_priority_list() const { return curve_priorities; }
    void set_curve_priority_list(const std::vector<int32_t>& list) { curve_priorities = list; }
    // 0, 1, ..., b - 1 for a skeleton of b bones.
    void reset_curve_priority_list();
    // Forehead then chin; a missing joint gives (0, 0) not valid.
    OrvixVisionLib::VPoint2DVec inq_face_line() const;
    // Replaces the face record's feature points under its write lock.
    void set_face_feature_points(const OrvixVisionLib::VPoint2DVec& points);

    // ---- geometry of the whole model --------------------------------------------
    // Curves, joints, belly button (when placed) and face about the origin.
    void scale(double s);
    // Curve sets, joints, belly button (when placed) and face by the
    // similarity. The positioners' models are left as they are.
    void transform(const OrvixVisionLib::VTransform2DSim& sim);
    // Mirrors the model about x = width / 2: the skeleton left for right,
    // the curves' splines and constrained points flipped, the curve sets
    // exchanged left for right (set i takes set 1, 0, 2, 4, 3) with each
    // set's left and right curves of a bone exchanged (their side and bone
    // names with them, and the positioner's prior permuted to match), the
    // belly button flipped when placed.
    void mirror(double width);

    // ---- contour geometry (BodyModelContours.cpp) ---------------------------------
    // These need the five standard curve sets.
    // The side outlines of the five sets joined where torso and legs meet,
    // for the given skeleton (this model's own when null).
    OrvixVisionLib::VContourVec inq_side_contours(const Skeleton* other_skeleton) const;
    // Shoulder marks, then the torso cross lines at 0.2 and 0.8.
    OrvixVisionLib::VContourVec inq_further_warp_contours(const BodyModel* other) const;
    // The region of bone i: empty when the bone is not valid and not folded
    // at its second joint (unless forced), or when no set has a curve on it.
    OrvixVisionLib::VContour inq_bone_contour(int bone_index, bool force, bool alternative) const;
    OrvixVisionLib::VContourVec inq_bone_contours() const;
    // 20 contours: the regions of bones 2 ... 14, the five junction
    // regions, the upper-body and the lower-body polygon.
    OrvixVisionLib::VContourVec inq_region_contours() const;
    // The merged outline of the region contours.
    OrvixVisionLib::VContour inq_outline() const;

    // ---- hand and foot regions (HandFootRegions.cpp) --------------------------------
    // The region where a hand or foot begins: the closed quadrilateral A,
    // A - 15v, B - 15v, B over the limb end segment AB of the arm or leg set
    // and its direction v (BodyCurveSet::inq_limb_end_segment), that is the
    // base and its copy 15 units further out beyond the wrist or ankle, in
    // this model's coordinates. A missing set is reported and gives the
    // region of an empty segment.
    OrvixVisionLib::VContour compute_hand_foot_contour(bool left, bool hand) const;
    // Left hand, right hand, left foot, right foot.
    OrvixVisionLib::VContourVec compute_hand_foot_contours() const;

    // ---- occlusion (CurveOcclusion.cpp) ------------------------------------------
    // BodyCurve::occlude on every curve on the bone (every set's curves on it).
    void occlude_bone_curves(int bone, const OrvixVisionLib::VContour& region, double occluder_growth);
    // The visibility of this person's curves from its own back-to-front list
    // of bone indices: every curve reset, hidden behind the regions in front
    // of its bone, behind the limb junctions and faces, stretches no longer
    // than min_visible_fraction of the curve (a quarter of that on the spine)
    // dropped, then hidden outside the image.
    void apply_curve_priorities(const OrvixVisionLib::VRect& image_rect, double min_visible_fraction,
                                double occluder_growth);
    // Only the reset and the hiding outside the image.
    void apply_image_border_occlusion(const OrvixVisionLib::VRect& image_rect);

    // ---- stored forms (BodyModelStorage.cpp) -----------------------------------
    // Three forms hold the skeleton and the curve sets (at most five, one per
    // standard set; a model without curve sets stores none and reads back
    // without any): an XML element, which also holds the belly button, the
    // face record, the bulge contours and the hands and feet; a big-endian
    // stream, which also holds the belly button (32-bit floats) and the curve
    // priorities; and a VFile record. None holds the skin map or the
    // photometric parameters.
    //
    // Every reader is all or nothing: it reads into a scratch model and takes
    // the result over only when the whole record read, so a damaged record
    // is reported, gives false and leaves this model as it was. More than
    // five curve sets are refused.
    //
    // Element "body_model": the skeleton's element, "curve_sets" (attribute
    // "no_curve_sets", one child per set), "belly_button" (attributes "_x",
    // "_y", "_set_flag"), "body_model_face", then "bulges" and "hands_feet"
    // when the model has them.
    OrvixVisionLib::VXmlNode write_xml(OrvixVisionLib::VXmlDoc& doc) const;
    // The skeleton is the first child, whatever its name; the curve sets are
    // rebuilt as the standard sets for it (prior from the statistics when
    // given, refitted when they hold data) and filled from the next sibling's
    // children with the rebuild flag. Optional children that are missing
    // leave their member as it was (the face box is then derived from the
    // skeleton).
    bool read_xml(const OrvixVisionLib::VXmlNode& node, BodyCurveSetComputeStats* statistics, bool rebuild);
    // Skeleton, int32 set count, each set, belly button x and y as floats and
    // its flag byte, int32 priority count and the priorities.
    void write_stream(ZWStream& stream) const;
    bool read_stream(ZRStream& stream);
    // The reference prior of every set's positioner, set by set.
    void write_positioner_models(ZWStream& stream) const;
    // One prior per curve set, each of the set's knot count (or empty for a
    // set written without one); every positioner takes its prior as working
    // and reference model, then the curves are updated. A missing or
    // misfitting prior fails the read and changes nothing.
    bool read_positioner_models(ZRStream& stream);
    // Skeleton, the set count and each set; belly button and priorities are
    // not in this form and stay as they are when read.
    bool write_binary(OrvixVisionLib::VFile& file) const;
    bool read_binary(OrvixVisionLib::VFile& file, BodyCurveSetComputeStats* statistics, bool rebuild);
    // Reads a body-model stream file (BodyModelStream.h): each model packet
    // replaces the one before. True when the whole file read and held a
    // model; otherwise reported, false, and the model is as it was.
    bool load_stream_file(const OrvixVisionLib::VString& path);
    // Writes this model as a body-model stream file; an existing file is
    // replaced only once the new one is complete. False, reported, when the
    // file cannot be written.
    bool save_stream_file(const OrvixVisionLib::VString& path) const;

private:
    // Takes over the skeleton and curve sets of a model just read (the sets
    // re-bound to this model and their curves to this skeleton).
    void take_skeleton_and_sets(BodyModel& read);

    BodyModelProject* project = nullptr;
    Skeleton skeleton;
    std::vector<std::unique_ptr<BodyCurveSet>> curve_sets;
    std::unique_ptr<BodyModelFace> face;
    OrvixVisionLib::VPoint2D belly_button;
    std::vector<int32_t> curve_priorities;
    std::unique_ptr<HandsFeet> hands_feet;
    // Shared between copies; changed in place only while no other model holds it.
    std::shared_ptr<SkinMap> skin_map;
    PhotometricParameters photometric_parameters;
    std::unique_ptr<BodyContours> contours;
};

// A copy of the curve set mirrored about x = width / 2 for the mirrored
// skeleton, held by the model: every curve's spline and placed points are
// flipped, its side and the left and right of its bone name exchanged, and
// each bone's two curves change places so that the left curve still comes
// first; the positioner's priors follow the knots.
std::unique_ptr<BodyCurveSet> mirrored_curve_set(const BodyCurveSet& source, BodyModel* model,
                                                 const Skeleton& skeleton, double width);

} // namespace BodySculpting
