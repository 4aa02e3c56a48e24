#pragma once

#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"

#include <QObject>
#include <QString>

#include <memory>

namespace OrvixVisionLib {
class VConstrainedWarpRegionBase;
}

// One constraint region as the section shows it: in the region list (its title, kind,
// strength and stickiness as slider positions, whether it is selected, whether it is a
// person's automatic face region) and on the left canvas, where its patch views are
// drawn. It watches the region's drawn shape (the composite patch and its members) and
// says `changed` whenever the shape, a member or a member's selection changes, so that
// the views are drawn anew.
//
// It holds the region object, so the composite it listens to lives as long as it does.
class DrawConstraintRegion : public QObject,
                             public OrvixVisionLib::ConstraintCompositePatchListener,
                             public OrvixVisionLib::ConstraintPatchChangeListener
{
    Q_OBJECT
    Q_PROPERTY(QString title READ inq_title NOTIFY valuesChanged)
    Q_PROPERTY(QString kind READ inq_kind NOTIFY valuesChanged)
    Q_PROPERTY(double strength READ inq_strength NOTIFY valuesChanged)
    Q_PROPERTY(double stickiness READ inq_stickiness NOTIFY valuesChanged)
    Q_PROPERTY(bool selected READ is_selected NOTIFY valuesChanged)
    Q_PROPERTY(bool face READ is_face NOTIFY valuesChanged)

public:
    using RegionPtr = std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>;

    explicit DrawConstraintRegion(RegionPtr region_in, QObject* parent = nullptr);
    ~DrawConstraintRegion() override;

    const RegionPtr& inq_region() const { return region; }
    QString inq_title() const { return title; }
    QString inq_kind() const;
    double inq_strength() const { return strength; }
    double inq_stickiness() const { return stickiness; }
    bool is_selected() const { return selected; }
    bool is_face() const { return face; }

    // What the list shows; valuesChanged when anything differs.
    void set_values(const QString& title_in, double strength_in, double stickiness_in, bool face_in);
    void set_selected(bool on);

    // ---- the composite's notifications -------------------------------------------------
    void line_patch_added(OrvixVisionLib::ConstraintCompositePatch*, OrvixVisionLib::ConstraintLinePatch*) override;
    void line_patch_removed(OrvixVisionLib::ConstraintCompositePatch*, OrvixVisionLib::ConstraintLinePatch*) override;
    void brush_patch_added(OrvixVisionLib::ConstraintCompositePatch*, OrvixVisionLib::ConstraintBrushPatch*) override;
    void brush_patch_removed(OrvixVisionLib::ConstraintCompositePatch*, OrvixVisionLib::ConstraintBrushPatch*) override;
    void member_selection_changed(OrvixVisionLib::ConstraintCompositePatch*,
                                  OrvixVisionLib::ConstraintPatchBase*) override;
    void patch_changed(OrvixVisionLib::ConstraintPatchBase*) override;

signals:
    // The list's values changed.
    void valuesChanged();
    // The drawn shape or a member's selection changed: the views are out of date.
    void changed();

private:
    RegionPtr region;
    QString title;
    double strength = 0.0;
    double stickiness = 0.0;
    bool selected = false;
    bool face = false;
};
