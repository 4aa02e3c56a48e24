#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class ConstrainedRegionsModel;
class ConstrainedWarpingInterfaceConfig;
class ConstraintMode;
class DrawConstraintRegion;
class QUndoCommand;

namespace OrvixVisionLib {
class ConstraintCompositePatch;
class VCharCompressedArray;
class VConstrainedWarpRegionBase;
class VImage;
class VPoint2D;
} // namespace OrvixVisionLib

namespace BodySculpting {
class ImageWarpConstraintManagerInterface;
}

// What the constraint section of the interface works with: the current drawing tool
// ("brush", "line", "select", "subtract"), the brush settings, the list of constraint
// regions (ConstrainedRegionsModel) with the selection, each region's kind, strength and
// stickiness as slider positions, and the picture border's strength. Every change the user
// makes becomes an undo step (the Command* classes of this folder); several regions
// changed by one action make one step (ZQCompoundUndoCommand).
//
// Slider positions (0 ... 1) become the values the regions store through the mappings of
// the warp's parameter interface, so a position means the same on every photograph.
//
// The regions themselves belong to the image warper of the open project; the subclass
// says where they are (inq_constraint_manager_interface), where the steps go
// (push_command) and what follows an edit (regions_edited). Regions of a person's face are
// made and kept by the program: they can be retyped and tuned but not drawn into, taken
// apart, joined or removed.
class ConstrainedWarpingInterface : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString current_tool READ inq_current_tool WRITE set_current_tool NOTIFY currentToolChanged)
    Q_PROPERTY(QStringList tools READ inq_tools CONSTANT)
    Q_PROPERTY(QStringList kinds READ inq_kinds CONSTANT)
    Q_PROPERTY(ConstrainedRegionsModel* regions READ inq_regions_model CONSTANT)
    Q_PROPERTY(ConstrainedWarpingInterfaceConfig* config READ inq_config CONSTANT)
    Q_PROPERTY(int selected_count READ inq_selected_count NOTIFY selectionChanged)
    Q_PROPERTY(bool can_merge READ can_merge NOTIFY selectionChanged)
    Q_PROPERTY(bool can_split READ can_split NOTIFY selectionChanged)
    Q_PROPERTY(bool can_remove READ can_remove NOTIFY selectionChanged)
    Q_PROPERTY(double border_strength READ inq_border_strength NOTIFY bordersChanged)
    Q_PROPERTY(bool editing_enabled READ inq_editing_enabled NOTIFY editingEnabledChanged)
    Q_PROPERTY(bool line_detection_available READ inq_line_detection_available CONSTANT)
    Q_PROPERTY(double line_threshold_position READ inq_line_threshold_position NOTIFY lineThresholdChanged)

public:
    // The kind a newly drawn region gets: it holds its part of the picture in place.
    static constexpr const char* new_region_kind = "Fixed";

    explicit ConstrainedWarpingInterface(QObject* parent = nullptr);
    ~ConstrainedWarpingInterface() override;

    // The project file keeps region values and line coordinates as 32-bit floats: values
    // the section sets are held at what the file can hold, so a saved and reopened project
    // warps exactly as before.
    static double storable(double value);
    static OrvixVisionLib::VPoint2D storable(const OrvixVisionLib::VPoint2D& p);

    // The section's classes as types of the QML module (none can be made in QML).
    static void register_qml_types(const char* module);

    // ---- what the subclass supplies ---------------------------------------------------------
    // The warp's regions; null while there are none to edit (no project or no person).
    virtual BodySculpting::ImageWarpConstraintManagerInterface* inq_constraint_manager_interface() = 0;
    // Takes the step over and runs it (its redo).
    virtual void push_command(QUndoCommand* command) = 0;
    // True when the user may draw and change regions now.
    virtual bool inq_editing_enabled() const;
    // After every step: the list, the selection and the border follow the regions, the
    // views are out of date (overlaysChanged). The subclass then redraws.
    virtual void regions_edited();
    // The automatic straight-line regions changed (outside the undo steps): the document
    // is changed and the warp must take the regions in.
    virtual void line_regions_changed() {}

    // ---- tools and settings -------------------------------------------------------------------
    QString inq_current_tool() const { return current_tool; }
    // One of inq_tools; any other name is ignored.
    Q_INVOKABLE void set_current_tool(QString tool);
    QStringList inq_tools() const;
    // The seven region kinds, "Fixed" to "VectorGlobal".
    QStringList inq_kinds() const;
    ConstraintMode* inq_current_mode() const;
    ConstraintMode* inq_mode(const QString& tool) const;
    ConstrainedWarpingInterfaceConfig* inq_config() const { return config; }
    ConstrainedRegionsModel* inq_regions_model() const { return regions_model; }
    // The straight lines of the photograph can be found and kept straight automatically.
    bool inq_line_detection_available() const { return true; }
    // The "automatic straight lines" slider. A straight line of the photograph that the
    // warp bends by more than a threshold becomes an automatic region that moves it as a
    // whole. The bending score is 100 times the squared log of how much the warp's local
    // linear part changes along the line: a door frame bowed by 2 pixels over 500 scores
    // about 0.01. The slider position p sets the threshold on a log scale, 10^(1 - 4p):
    // just above 0 only lines bent as strongly as the builder's default of 10, 0.5 gives
    // 0.1, 1 gives 0.001 (every visibly bent line). Position 0 is off: no line is kept
    // straight (line_threshold_off).
    static constexpr double line_threshold_off = 1e16;
    static double line_threshold_for(double position);
    // The inverse, clamped to 0 ... 1; at or above line_threshold_off 0.
    static double line_position_for(double threshold);
    // The slider's position for the open project's threshold (0 without regions).
    double inq_line_threshold_position();
    // The automatic regions follow the threshold of the position (clamped to 0 ... 1):
    // a rise takes the automatic regions away first, then the lines bent beyond the
    // threshold are constrained. Each setting is one undo step (CommandConstraintLineThreshold).
    Q_INVOKABLE void set_line_threshold_position(double position);
    // The brush radius in pixels for the open photograph (0 without one).
    double inq_brush_radius();

    // ---- the list and the selection ---------------------------------------------------------
    int inq_selected_count() const;
    bool can_merge() const;
    bool can_split() const;
    bool can_remove() const;
    // add: the row joins the selection (or leaves it when it is in it); otherwise it
    // becomes the only selected row. A row out of range with add false clears the selection.
    Q_INVOKABLE void select_row(int row, bool add);
    Q_INVOKABLE void clear_selection();
    // The selected regions in list order.
    std::vector<std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>> inq_selected_regions() const;
    bool is_face_region(const std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>& region);

    // ---- changes from the list (each an undo step) -------------------------------------------
    Q_INVOKABLE void set_row_kind(int row, QString kind);
    // Slider positions 0 ... 1 (clamped); a drag's settings merge into one step.
    Q_INVOKABLE void set_row_strength(int row, double position);
    Q_INVOKABLE void set_row_stickiness(int row, double position);
    Q_INVOKABLE void remove_selected();
    Q_INVOKABLE void merge_selected();
    Q_INVOKABLE void split_selected();
    double inq_border_strength();
    Q_INVOKABLE void set_border_strength(double position);

    // ---- changes from the drawing tools (each an undo step) ----------------------------------
    // The first region whose drawn shape covers the point; null when none.
    std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase> inq_region_at(const OrvixVisionLib::VPoint2D& p);
    // A photograph-sized image, non-zero where regions other than `except` lie: a stroke
    // for `except` (or a new region, for null) never paints there.
    OrvixVisionLib::VImage inq_lock_mask(const std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>& except);
    // The region a brush stroke or a line goes into: the one selected region when it may
    // be drawn into, else null (a new region).
    std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase> inq_drawing_target();
    // A painted mask (255 inside) added to the drawing target, or a new region of it, which
    // becomes the selection. Nothing for a mask without painted pixels.
    void add_brush_mask(const OrvixVisionLib::VCharCompressedArray& mask);
    // The mask taken away from the drawn areas of the selected regions (of every region
    // when none is selected); a region left without any drawn area is removed.
    void subtract_mask(const OrvixVisionLib::VCharCompressedArray& mask);
    // A line from a to b, width pixels wide, added to the drawing target or as a new region.
    void add_line(const OrvixVisionLib::VPoint2D& a, const OrvixVisionLib::VPoint2D& b, double width);
    // The region's drawn shape becomes `after` as one step.
    void change_region_shape(const std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>& region,
                             std::unique_ptr<OrvixVisionLib::ConstraintCompositePatch> after);

signals:
    void currentToolChanged(QString tool);
    void selectionChanged();
    void bordersChanged();
    void editingEnabledChanged();
    // The regions changed (after every step).
    void regionsChanged();
    // What the patch views show changed: the canvas must draw them anew.
    void overlaysChanged();
    void lineThresholdChanged();

protected:
    // One step, or several as one compound step; nothing for none.
    void push_steps(std::vector<QUndoCommand*> steps);
    // The shorter side of the photograph the regions belong to (0 without regions).
    double inq_shorter_side();

private:
    // A region's strength or stickiness from a slider position, as one step.
    void set_row_parameter(int row, double position, bool stickiness);
    // A region to draw into: listed, not a face region.
    bool is_drawable(const std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>& region);
    void select_only(const std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>& region);
    // A new region holding the composite, as one step; it becomes the selection.
    void add_new_region(std::unique_ptr<OrvixVisionLib::ConstraintCompositePatch> patch);

    QString current_tool;
    ConstrainedWarpingInterfaceConfig* config = nullptr;
    ConstrainedRegionsModel* regions_model = nullptr;
    std::vector<ConstraintMode*> modes;
};
