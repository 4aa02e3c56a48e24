#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManagerInterfaceBase.h"

#include <QObject>

#include <memory>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VCharCompressedArray;
class VLineConstraintBuilder;
class VTransform2DConstrainedMLSBase;
class VWarpConstraintSettings;
class VXmlDoc;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModelFace;
class BodyModels;

// What a setting of the automatic straight lines changes: the current
// manager's regions in order (the objects themselves), each region's line
// segments, and the builder (a copy).
struct ImageWarpLineState {
    std::vector<std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>> regions;
    std::vector<std::vector<OrvixVisionLib::VLineSegment2D>> segments;
    std::shared_ptr<const OrvixVisionLib::VLineConstraintBuilder> builder;
};

// The application's set of constraint regions: the object through which the
// constraint tools, the constraint modes and the warper reach the regions.
// Besides the editing front it keeps a main and a spare manager (the spare,
// always empty, is current while constraints are off), the face region of
// every body model, the straight lines found in the photograph, and the
// stream and XML forms of the whole set.
//
// The notifications of the editing front are Qt signals here:
// constraints_updated() and mesh_lines_updated() are the front's own
// notifications, emitted wherever it sends them.
//
// Face regions are remembered by identity, so the face index table stays in
// step when regions are removed, inserted or merged: a face region that is
// gone reads -1, and a stored index at or past the region count reads -1.
//
// Straight lines of the photograph are found once (detect_lines) and handed
// to the owned line-constraint builder, which turns the lines the warp bends
// into automatic "Translation" regions when the auto-constraint threshold is
// set. The builder shares the warp's transform (set_detector_transform) and
// is saved in the XML form's side file after the manager.
//
// GUI thread only.
class ImageWarpConstraintManagerInterface : public QObject, public OrvixVisionLib::VWarpConstraintManagerInterfaceBase
{
    Q_OBJECT

public:
    explicit ImageWarpConstraintManagerInterface(const OrvixVisionLib::VRect& image_rect, QObject* parent = nullptr);
    ~ImageWarpConstraintManagerInterface() override;

    std::shared_ptr<OrvixVisionLib::VWarpConstraintManager> inq_warp_constraint_manager() override;
    // Sets a zero vector direction from the detected lines over the region's
    // mask and reports every vector region's angle; other regions tell the
    // weight cache. Then constraints_updated().
    void constraint_changed(int index) override;
    // With constraints off: the main manager is emptied and becomes current.
    void prepare_constraint_addition(const OrvixVisionLib::VConstrainedWarpRegionBase* region) override;

    void set_constraints_off(bool off);
    bool inq_constraints_off() const { return constraints_off; }

    // The project's settings, which the main and the spare manager share
    // (a new interface makes its own). Setting them gives every region the
    // project's outline spacing; when that changes outlines, the mesh lines
    // are rebuilt and both change signals go out.
    OrvixVisionLib::VWarpConstraintSettings& inq_settings() const;
    void set_settings(std::shared_ptr<OrvixVisionLib::VWarpConstraintSettings> settings);

    // One face region per body model, following each face's outline (the
    // table grows to one row per model). The face region of a row past the
    // last model (a person who was removed) is removed with it. Nothing while
    // constraints are off.
    void update_face_constraints(const BodyModels& models);
    // The face region of body model `model` follows the face's outline: its
    // mask is replaced when it changed, or a new region is made. Nothing
    // while constraints are off.
    void update_face_constraint(const BodyModelFace& face, int model);
    // A region object that took another's place (a kind change that converts it) keeps
    // the other's role as a person's face region.
    void replace_face_region(const std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>& from,
                             const std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>& to);
    // Column 0: each model's face region index (-1: none); columns 1 to 4 -1.
    OrvixVisionLib::VArray inq_limb_constraint_indices() const;

    // Once per interface: the straight lines of the (reduced) image, merged
    // and scaled back to the photograph by `scale`, become the detected lines
    // and the builder's candidates. Nothing when lines are already there.
    void detect_lines(const OrvixVisionLib::VArray& image, double scale);
    const std::vector<OrvixVisionLib::VLineSegment2D>& inq_detected_lines() const { return detected_lines; }
    // Stores the threshold (auto_contraint_threshold_changed); a rise first
    // removes the automatic regions (their indices go to `removed`) and gives
    // their lines back to the builder. Then the builder constrains the bent
    // lines and touching regions are merged: the indices of the regions added
    // (a column). Without a transform only the threshold changes.
    OrvixVisionLib::VArray set_auto_constraint_threshold(float threshold, OrvixVisionLib::VArray& removed);
    double inq_auto_constraint_threshold() const;
    void set_auto_constraint_threshold_value(double threshold);
    void set_detector_transform(std::shared_ptr<OrvixVisionLib::VTransform2DConstrainedMLSBase> transform);
    // The people's regions in the photograph. While the builder constrains
    // lines (set_auto_constraint_threshold) they are its mask, filled and
    // widened by line_mask_margin pixels, so that the figure's own straight
    // outlines never become automatic regions; the mask is dropped again
    // afterwards (a photograph-sized array is neither kept nor saved).
    void set_line_mask_regions(const OrvixVisionLib::VContourVec& regions);
    const OrvixVisionLib::VContourVec& inq_line_mask_regions() const { return line_mask_regions; }
    // rows x cols of the photograph: 255 on and near the regions, else 0;
    // empty without regions.
    OrvixVisionLib::VArray inq_line_mask() const;
    static constexpr int line_mask_margin = 6;
    // Lines the user adds as constraint groups of their own, or takes away.
    // The state a threshold setting changes, and that state put back: regions
    // not in it leave, its regions take their places and line segments, the
    // builder becomes a copy of its builder; the mesh lines are rebuilt and
    // the threshold announced. A state without builder changes nothing.
    ImageWarpLineState inq_line_state();
    void set_line_state(const ImageWarpLineState& state);
    void add_line_groups(const std::vector<OrvixVisionLib::VLineSegment2D>& lines);
    void remove_line_groups(const std::vector<OrvixVisionLib::VLineSegment2D>& lines);
    const OrvixVisionLib::VLineConstraintBuilder& inq_line_builder() const { return *line_builder; }
    OrvixVisionLib::VLineConstraintBuilder& inq_line_builder() { return *line_builder; }

    double inq_mls_weight_parameter();
    void set_mls_weight_parameter(double exponent, double scale);
    double inq_mls_max_weight();
    void set_mls_max_weight(double weight);
    void update_default_parameters();
    double inq_region_influence_limit(int index);
    void set_region_influence_limit(int index, double limit);
    std::vector<std::vector<OrvixVisionLib::VLineSegment2D>> inq_region_line_segments();
    std::vector<OrvixVisionLib::VCharCompressedArray> inq_region_masks();
    // Every region removed, the face table back to one row of -1, a fresh
    // builder that shares the old one's transform.
    void reset();

    // The main manager (also while constraints are off), the face index
    // table, the detected lines, the image rectangle and the builder's lines
    // (form 1: groups, candidates, threshold; not its mask). Reading refuses a
    // table that is not rows x 5, an unknown builder form and a damaged
    // manager or builder part (all then stay as they were); a record that
    // ends after the rectangle still reads, its detected lines becoming the
    // builder's candidates. Afterwards the mesh lines are rebuilt.
    void write_stream(ZWStream& stream) const;
    bool read_stream(ZRStream& stream, const OrvixVisionLib::VPoint2DVec& mesh_points, unsigned short version);

    // Element "ImageWarpConstraintManager"; the main manager goes to the
    // binary side file at binary_path, whose bare name is stored.
    OrvixVisionLib::VXmlNode write_xml(OrvixVisionLib::VXmlNode& parent, const OrvixVisionLib::VString& binary_path,
                                       OrvixVisionLib::VXmlDoc& doc);
    // The side file is opened in `folder` (the XML file's); a name with a
    // folder part is refused. False when a property or the side file fails;
    // a side file that ends after the manager (no builder part) still reads.
    bool read_xml(const OrvixVisionLib::VXmlNode& node, const OrvixVisionLib::VString& folder);

signals:
    void constraints_updated();
    void mesh_lines_updated();
    void auto_contraint_threshold_changed(double threshold);
    void vector_constraint_direction_changed(double angle);
    void warp_constraint_manager_changed();

private:
    void rebuild_mesh_lines(int version);
    // The current index of model i's face region; -1 when it is gone.
    int inq_face_index(int model) const;
    // Face regions from stored indices (out of range: none).
    void adopt_face_indices(const OrvixVisionLib::VArray& table);

    std::shared_ptr<OrvixVisionLib::VWarpConstraintManager> main_manager;
    std::shared_ptr<OrvixVisionLib::VWarpConstraintManager> spare_manager;
    std::vector<std::weak_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>> face_regions;
    std::vector<OrvixVisionLib::VLineSegment2D> detected_lines;
    std::unique_ptr<OrvixVisionLib::VLineConstraintBuilder> line_builder;
    OrvixVisionLib::VContourVec line_mask_regions;
    bool constraints_off = false;
};

} // namespace BodySculpting
