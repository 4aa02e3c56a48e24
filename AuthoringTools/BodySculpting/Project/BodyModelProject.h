#pragma once

#include <memory>

namespace OrvixFaceLib {
struct VFaceDetection;
}

namespace OrvixVisionLib {
class VImage;
class VRect;
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyCurveSetComputeStats;
class BodyModel;
class BodyModelProjectImage;
class BodyModels;
class CurvePriorities;
class SkeletonPositionerBase;
class VBodySkinDetectionTF;

// The body engine's document: one photograph, the original body models that
// markup and fitting produce, the target models that shape editing changes,
// the depth order of every bone, and the statistical models every body model
// needs (curve statistics of each sex, the skeleton positioner, the skin
// network). The target set holds no models or exactly one edited copy of
// each original, in the same order.
//
// No lock of its own: the GUI thread and the mode initialiser's worker thread
// use it in turn, never together.
class BodyModelProject
{
public:
    // Members set up and the statistical models loaded from the data folder.
    BodyModelProject();
    // As the empty project, then the file: a photograph (status = the image
    // loader's code) or, for the extensions "kzb" and "KZB", a project stream
    // (status 0 only after a complete read).
    explicit BodyModelProject(const OrvixVisionLib::VString& path);
    // The photograph set from the image (status 0 when it is not empty).
    explicit BodyModelProject(const OrvixVisionLib::VImage& image);
    // Deep copies of both model sets (skin maps included), the priorities and
    // the photograph, and a clone of the skeleton positioner. The curve
    // statistics never change once loaded and are shared with the source.
    // The skin network is not copied: a copy starts without one. Assignment
    // does nothing when both projects hold the same positioner.
    BodyModelProject(const BodyModelProject& other);
    BodyModelProject& operator=(const BodyModelProject& other);
    ~BodyModelProject();

    // 1 after set-up, 0 after a successful load, else the loader's code.
    int inq_status() const { return status; }
    void set_status(int s) { status = s; }

    BodyModels* inq_body_models() const { return body_models.get(); }
    BodyModels* inq_target_body_models() const { return target_body_models.get(); }
    int inq_no_body_models() const;
    int inq_no_target_body_models() const;
    // Null with the set's report when i is not below the count.
    BodyModel* inq_body_model(unsigned i) const;
    BodyModel* inq_target_body_model(unsigned i) const;
    BodyModelProjectImage* inq_image() const { return image.get(); }
    CurvePriorities* inq_curve_priorities() const { return curve_priorities.get(); }
    std::shared_ptr<SkeletonPositionerBase> inq_skeleton_positioner() const { return skeleton_positioner; }
    BodyCurveSetComputeStats* inq_male_curve_stats() const { return male_curve_stats.get(); }
    BodyCurveSetComputeStats* inq_female_curve_stats() const { return female_curve_stats.get(); }
    // Null until a skin network is available.
    VBodySkinDetectionTF* inq_skin_model() const { return skin_model.get(); }

    // ---- model sets --------------------------------------------------------------
    // A deep copy of the source, skin maps included, bound to this project.
    void set_body_models(const BodyModels& source);
    // A copy of the source without skin maps.
    void set_target_body_models(const BodyModels& source);
    // With force false and targets present nothing happens; otherwise the
    // targets become a copy of the originals without skin maps.
    void reset_target_body_models(bool force);
    // The originals become one copy of the model, its face box derived from
    // its skeleton.
    void replace_body_models(const BodyModel& model);
    // A person for a face box: the skeleton's forehead and chin from the box,
    // the other joints placed by the positioner for the photograph's size
    // (left unplaced when it has no model), the whole detection kept, the
    // belly button a default a quarter of the way from pelvis to chest.
    // False, with nothing added, for a box without area or one overlapping an
    // existing face rectangle by a ratio above 0.5.
    bool add_body_model_for_face(const OrvixFaceLib::VFaceDetection& face);
    // Appends a copy of the model, its face box derived from its skeleton,
    // then builds the default depth order when none is set.
    void add_body_model_copy(const BodyModel& model);

    // ---- workflow ----------------------------------------------------------------
    // Every original and then target model takes its curve priors from the
    // statistics of its sex and rebuilds its curves.
    void update_curve_models(bool flag);
    // The same for one model; an index out of range is reported by the set.
    void update_body_model_curves(unsigned index, bool target, bool flag = false);
    // The first curve set of the originals has a prior with a mean.
    bool has_curve_statistics() const;
    void apply_curve_priorities(double min_visible_fraction, double occluder_growth);
    void update_edge_validity(const OrvixVisionLib::VRect& image_rect, double x);
    void update_edge_validity_in_image();
    void update_curve_validity();
    void estimate_skin_maps(bool whole_image);
    // Mirrors the depth order, every model of both sets and the photograph
    // left for right.
    void mirror();

    // ---- data-set form (XML or binary file beside a PNG of the photograph) -----
    // A path ending in "xml" or "bin"; any other writes nothing. The
    // photograph goes beside it as <name>_bwp.png. An existing file is
    // replaced only once the new one is complete. False on any failure.
    bool write_data_set(const OrvixVisionLib::VString& path) const;
    // Reads either form into this project. The photograph's name must be a
    // bare file name, opened in the document's folder; any other name, a
    // named photograph that does not load, an unreadable document or a
    // wrong root refuses the whole read with a report and changes nothing.
    // A document without a photograph keeps the project's current one. True
    // when the data set was read and installed; the status is then 0 when
    // the project holds a photograph, else 1.
    bool read_data_set(const OrvixVisionLib::VString& path);

    // ---- set-up --------------------------------------------------------------------
    void init_members();
    // Curve statistics, skeleton positioner and skin network from the data
    // folder; each missing file is reported once and leaves its model empty.
    void load_models();

private:
    void copy_from(const BodyModelProject& other);

    int status = 1;
    std::unique_ptr<BodyModels> body_models;
    std::unique_ptr<BodyModels> target_body_models;
    std::unique_ptr<CurvePriorities> curve_priorities;
    std::unique_ptr<BodyModelProjectImage> image;
    std::shared_ptr<SkeletonPositionerBase> skeleton_positioner;
    std::shared_ptr<BodyCurveSetComputeStats> male_curve_stats;
    std::shared_ptr<BodyCurveSetComputeStats> female_curve_stats;
    std::unique_ptr<VBodySkinDetectionTF> skin_model;
};

} // namespace BodySculpting
