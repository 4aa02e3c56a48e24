#pragma once

#include <QObject>

// Where the user has been in the markup and editing workflow, and what markup has
// changed since the editing modes were last prepared. The session owns it; QML reads it
// as the context property "progress"; the main object hands the change flags to the
// modes when a project is prepared.
class TorvaneModeProgress : public QObject
{
    Q_OBJECT

public:
    TorvaneModeProgress();
    ~TorvaneModeProgress() override;

signals:
    void processing_changed();

public:
    Q_INVOKABLE bool inq_been_in_editing_mode() { return been_in_editing_mode; }
    Q_INVOKABLE bool inq_been_in_gender_mode() { return been_in_gender_mode; }
    Q_INVOKABLE bool inq_been_in_curve_mode() { return been_in_curve_mode; }
    Q_INVOKABLE bool inq_been_in_skeleton_mode() { return been_in_skeleton_mode; }
    Q_INVOKABLE bool inq_been_in_occlusion_mode() { return been_in_occlusion_mode; }
    Q_INVOKABLE bool inq_processing() { return processing; }
    Q_INVOKABLE void reset_changed_flags();

    // Emits processing_changed() when the value changes.
    void set_processing(bool b);
    // The visit flags, then the change flags.
    void reset_all();

    void set_been_in_editing_mode(bool b) { been_in_editing_mode = b; }
    void set_been_in_gender_mode(bool b) { been_in_gender_mode = b; }
    void set_been_in_curve_mode(bool b) { been_in_curve_mode = b; }
    void set_been_in_skeleton_mode(bool b) { been_in_skeleton_mode = b; }
    void set_been_in_occlusion_mode(bool b) { been_in_occlusion_mode = b; }
    // The gender, skeleton, curve and overlap visit flags together.
    void set_been_in_markup_modes(bool b);

    void set_face_changed(bool b) { face_changed = b; }
    void set_gender_changed(bool b) { gender_changed = b; }
    void set_vertices_changed(bool b) { vertices_changed = b; }
    void set_curves_changed(bool b) { curves_changed = b; }
    void set_occlusions_changed(bool b) { occlusions_changed = b; }
    bool inq_face_changed() const { return face_changed; }
    bool inq_gender_changed() const { return gender_changed; }
    bool inq_vertices_changed() const { return vertices_changed; }
    bool inq_curves_changed() const { return curves_changed; }
    bool inq_occlusions_changed() const { return occlusions_changed; }
    bool inq_any_markup_changed() const;

private:
    bool been_in_editing_mode = false;
    bool been_in_gender_mode = false;
    bool been_in_curve_mode = false;
    bool been_in_skeleton_mode = false;
    bool been_in_occlusion_mode = false;
    bool face_changed = false;
    bool gender_changed = false;
    bool vertices_changed = false;
    bool curves_changed = false;
    bool occlusions_changed = false;
    bool processing = false;
};
