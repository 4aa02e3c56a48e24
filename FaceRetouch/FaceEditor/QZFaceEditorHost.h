#pragma once

#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"

#include <memory>
#include <string>

class FaceEditorDocument;
class MarkupData;
class QZFaceEditor;

namespace OrvixFaceLib {
class FaceAnalysisModels;
}

// The face editor's host for the body application's face manipulator: owns
// the face-analysis models and the face-editor stack of one photograph (the
// document and the editor with its engine), selects the face being edited,
// reads and writes the face-editor data of a body project, and answers the
// manipulator's point and control queries on the current face.
//
// Points crossing this class are the editor's photograph coordinates (y up).
// Without a stack every query answers empty or zero and every step does
// nothing. No lock of its own: the face manipulator serialises every call.
class QZFaceEditorHost : public BodySculpting::FaceEditorHost
{
public:
    // The named points inq_point addresses by index 0-20.
    static const char* const named_points[21];

    explicit QZFaceEditorHost(int mode);
    ~QZFaceEditorHost() override;

    // Makes the models with the host's mode, starts their loading and waits
    // until it has ended. False, with the face finder's error text, when the
    // face finder did not load; the other models keep their own outcome.
    bool init_face_finder(std::string& error) override;
    // A new stack for the photograph; no face is selected.
    void start_with_photo(std::shared_ptr<ZGeneralPixelMap> photo) override;
    // Reads a face-editor project ("!#QZX \n" stream) into a new stack; false
    // (no stack) when it does not read.
    bool load_face_editor_data(const ZByteBuffer& data) override;
    // The photograph becomes the read document's; the engine takes it and the
    // first face is selected. False without a read document.
    bool attach_photo(std::shared_ptr<ZGeneralPixelMap> photo) override;
    // The engine's settings into the current face, then the document (without
    // its photograph). False without a stack.
    bool write_project(ZByteBuffer& data) override;
    int inq_face_count() const override;
    // A stack is in place.
    bool is_ready() const override;

    std::vector<int> inq_point_visibility() const override;
    OrvixVisionLib::VPoint2DVec inq_original_points() const override;
    OrvixVisionLib::VPoint2DVec inq_warped_points(bool side) const override;
    OrvixVisionLib::VPoint2D inq_point(int index) const override;
    // The five anchor points' indices; the outline has none yet.
    std::vector<int> inq_face_region_indices() const override;
    bool move_point(int index, const OrvixVisionLib::VPoint2D& position, bool side) override;
    std::vector<MarkupPoint> inq_markup_data() const override;

    double inq_control_value(int id) const override;
    bool set_control_value(int id, double value) override;
    std::optional<SliderNode> inq_slider_node(int id) const override;

    void select_face(int index) override;
    void select_last_face() override;
    // The face whose markup box holds the point; the nearest centre when
    // several do.
    bool select_face_at(const OrvixVisionLib::VPoint2D& point) override;
    // 2 female, 1 male, chosen by the user.
    void set_gender(int gender) override;
    bool run_feature_finder(const OrvixFaceLib::VFaceDetection& face, bool option_one, bool option_two) override;
    bool place_face_in_box(const OrvixVisionLib::VRect& box, int gender) override;
    // The engine's result over the box (the photograph's pixel rows, y up) at full size,
    // kept between calls and made again only for another size; null while no face is
    // edited or when the box does not lie whole on the photograph. `full_render` restarts
    // the engine's passes from the start; otherwise only what changed is drawn again.
    std::shared_ptr<ZGeneralPixelMap> render_region(const ZIntRect& box, bool full_render) override;
    // "female.zb", "male.zb" when missing from the data folder's "data" folder.
    std::string inq_missing_face_models() const override;

    // Every face of the photograph through the face analysis, written into
    // the editor (made around the photograph when there is none). False
    // without models, photograph or faces.
    bool find_faces();

    // The markup template of the editors the host makes (the face-kind
    // model's once the face engine has one).
    void set_markup_template(std::shared_ptr<const MarkupData> markup) { markup_template = std::move(markup); }

    OrvixFaceLib::FaceAnalysisModels* inq_models() const { return models.get(); }
    QZFaceEditor* inq_editor() const { return editor.get(); }
    FaceEditorDocument* inq_document() const { return document.get(); }
    // The index of the face being edited; -1 while none is.
    int inq_current_face() const { return current_face; }

private:
    // The document and editor around the present photograph.
    bool make_editor();
    // The editor on the document (its engine made).
    void make_editor_on_document();
    // The engine takes the document's photograph; the first face is selected.
    bool prepare_editor();
    void release_editor();
    const MarkupData* inq_markup() const;
    // Marks the current face processed the first time it is edited.
    void process_current_face();

    std::unique_ptr<OrvixFaceLib::FaceAnalysisModels> models;
    std::shared_ptr<const MarkupData> markup_template;
    std::unique_ptr<FaceEditorDocument> document;
    std::unique_ptr<QZFaceEditor> editor;
    std::shared_ptr<ZGeneralPixelMap> render_cache;
    int current_face = -1;
};

// Makes the face manipulator's hosts of this class (the program calls it at
// start).
void install_face_editor_host();
