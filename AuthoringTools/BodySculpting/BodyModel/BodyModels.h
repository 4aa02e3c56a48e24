#pragma once

#include <memory>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VArray;
class VContour;
class VContourVec;
class VFile;
class VImage;
class VPoint2DVec;
class VRect;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyContours;
class BodyCurve;
class BodyCurveImageFitter;
class BodyCurveSet;
class BodyCurveSetComputeStats;
class BodyModel;
class BodyModelProject;
class Skeleton;
class SkeletonEdge;
class SkeletonVertex;
class VBodySkinDetectionTF;

// The people of one photograph, one body model each, owned by the set. The
// position in the set is the person index used everywhere; the bones of all
// people are numbered person × 15 + bone. A project owns two sets: the
// original models as marked up and fitted, and the target models that shape
// editing changes.
//
// Lists of all curves and all curve sets run person by person, set by set,
// curve by curve. Not thread-safe: one thread at a time.
class BodyModels
{
public:
    explicit BodyModels(BodyModelProject* project_in = nullptr);
    ~BodyModels();
    BodyModels(const BodyModels&) = delete;
    // Deep copies with skin maps; nothing happens when both sets hold the
    // same model pointers in the same order. The project is taken over.
    BodyModels& operator=(const BodyModels& other);

    // A new set bound to the same project holding copies without skin maps.
    std::unique_ptr<BodyModels> clone() const;

    BodyModelProject* inq_project() const { return project; }
    void set_project(BodyModelProject* p) { project = p; }
    // The set and every model it holds belong to the project.
    void bind_to_project(BodyModelProject* p);

    // ---- ownership -------------------------------------------------------------
    void add_body_model(std::unique_ptr<BodyModel> model);
    void remove_last_body_model();
    // Nothing for an index outside the set.
    void remove_body_model(int index);
    void clear();
    // Null with a report for an index at or beyond the count.
    BodyModel* inq(unsigned index) const;
    int inq_no_body_models() const { return static_cast<int>(body_models.size()); }

    // ---- gathering queries -----------------------------------------------------
    std::vector<BodyCurve*> inq_curves() const;
    std::vector<BodyCurveSet*> inq_curve_sets() const;
    // Set j of every person; null (after the model's report) for a person
    // without it.
    std::vector<BodyCurveSet*> inq_curve_sets_at(unsigned j) const;
    std::vector<SkeletonEdge*> inq_bones() const;
    std::vector<SkeletonVertex*> inq_vertices() const;
    std::vector<Skeleton*> inq_skeletons() const;
    // Forehead and chin of every person, concatenated.
    OrvixVisionLib::VPoint2DVec inq_face_lines() const;
    std::vector<OrvixVisionLib::VRect> inq_face_rects() const;
    // Per person the side contours and further warp contours, computed with
    // person i of the other set (or none). With starts, the index of each
    // person's first contour in the list goes there (one entry per person).
    OrvixVisionLib::VContourVec inq_warp_contours(const BodyModels* other, std::vector<int>* starts = nullptr) const;
    // Bones 0 ... 14 of every person, person by person.
    OrvixVisionLib::VContourVec inq_bone_contours() const;
    std::vector<OrvixVisionLib::VContourVec> inq_region_contours() const;
    OrvixVisionLib::VContourVec inq_curve_contours() const;
    bool inq_has_overlapping_bones() const;
    // Each person's record is created on first use.
    std::vector<BodyContours*> inq_contours() const;
    std::vector<BodyContours> inq_contours_copies() const;
    std::vector<std::vector<OrvixVisionLib::VArray>> inq_warp_proportions() const;
    void set_warp_proportions(const std::vector<std::vector<OrvixVisionLib::VArray>>& proportions);
    void set_bulges(std::vector<BodyContours> records);
    int inq_no_constrained_points() const;
    double inq_longest_bone() const;
    bool inq_all_have_curve_sets() const;

    // ---- searches --------------------------------------------------------------
    int inq_body_model_index(const BodyCurveSet* set) const;
    int inq_curve_set_index(const BodyCurveSet* set) const;
    BodyCurveSet* inq_curve_set(const BodyCurve* curve) const;
    // The global bone slot person × 15 + bone of curve index (over all curves).
    int inq_curve_priority(int index) const;

    // ---- storage (BodyModelsStorage.cpp) ---------------------------------------
    // Each form is the person count and every model's own form (see
    // BodyModel). The readers are all or nothing: a model that does not read,
    // or a count the data cannot hold, is reported and gives false with the
    // set unchanged; a count of 0 empties the set (a negative one too, but
    // gives false). The binary and stream readers recompute every curve's
    // cached bone transforms.
    // Element "body_models" with "no_body_models" and one "body_model" child
    // per person.
    OrvixVisionLib::VXmlNode write_xml() const;
    // Takes a "body_models" element, or a first "body_model" element followed
    // by the others as its siblings.
    bool read_xml(const OrvixVisionLib::VXmlNode& node, BodyCurveSetComputeStats* statistics, bool rebuild);
    bool write_binary(OrvixVisionLib::VFile& file) const;
    // A stored count above 1,000,000 is cut to 1,000,000.
    bool read_binary(OrvixVisionLib::VFile& file, BodyCurveSetComputeStats* statistics, bool rebuild);
    void write_stream(ZWStream& stream) const;
    bool read_stream(ZRStream& stream);

    // ---- passes over every person (BodyModelsPasses.cpp) -----------------------
    void compute_curve_stats();
    void build_missing_curve_sets(BodyCurveImageFitter* fitter);
    void rebuild_curves();
    void update_positioner_means();
    void compute_hands_feet();
    void compute_skin_maps_gaussian();
    void estimate_skin_maps(VBodySkinDetectionTF* skin_model, bool whole_image);
    bool read_positioner_models(ZRStream& stream);
    void write_positioner_models(ZWStream& stream) const;
    void copy_positioner_models(const BodyModels& other);
    void append_mirrored_copies();

    // ---- occlusion (CurveOcclusion.cpp) ----------------------------------------
    // Curve visibility from the back-to-front order of bone slots.
    void apply_curve_priorities(const std::vector<int>& order, const OrvixVisionLib::VRect& image_rect,
                                double min_visible_fraction, double occluder_growth);
    void apply_image_border_occlusion(const OrvixVisionLib::VRect& image_rect);

private:
    BodyModelProject* project = nullptr;
    std::vector<std::unique_ptr<BodyModel>> body_models;
};

} // namespace BodySculpting
