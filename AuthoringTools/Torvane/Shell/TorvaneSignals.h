#pragma once

#include <QObject>
#include <QString>

class TorvaneMain;

namespace OrvixVisionLib {
class VString;
}

// The one object through which the program's own objects tell the QML interface what to
// show. QML reaches it as qz_signals and handles its signals in Connections elements, by
// the parameter names declared here. It has no state of its own; every signal is emitted
// on the GUI thread and QML's handlers run inside the emission.
class TorvaneSignals : public QObject
{
    Q_OBJECT

public:
    // The main object is not owned; the two helpers reach the session through it.
    explicit TorvaneSignals(TorvaneMain* main_object);
    ~TorvaneSignals() override;

    // setHelpPanel(name, the current person's female flag, true); with no person the
    // female variant.
    void set_help_panel(const OrvixVisionLib::VString& name);
    // Asks whether the markup is finished: showFinishMarkupDialog(true), then the finished
    // markup's help ("markup_finish") for the current person, as set_help_panel gives it.
    void ask_to_finish_markup();
    // setShapeModeGender with the current person's female flag; nothing without a person.
    void update_shape_mode_gender();

signals:
    void setShapeModeGender(bool genderFemale);
    void showMessageDialog(QString message_title, QString message_text);
    void showMessageAfterFirstMarkup();
    void hideHelpPanel();
    void setHelpPanel(QString help_panel_name, bool isFemale, bool reset_panel_index);
    void updateCanSave(bool can_save);
    void updateUndoRedo(bool can_undo, bool can_redo);
    void showMaleFemaleDialog(bool male_female_visible);
    void gotoQMLMarkupStage(int new_markup_stage);
    void setStage2ControlsBeenOn();
    void allowQMLMarkupStage(int new_markup_stage);
    void resetQMLCumulativeMarkupStage(int new_cumulative_markup_stage);
    void gotoQMLEditMode(QString section_name_from_cpp);
    void setSectionOn(QString section_name_from_cpp, bool section_on_from_cpp);
    void setSectionEnabled(QString section_name_from_cpp, bool section_enabled_from_cpp);
    void closeAllEditSections();
    void initialisationCompleted();
    void projectOpenedOrClosed();
    // The open document was closed to make room for one being opened, which the window
    // hears of (projectOpenedOrClosed) once it is shown: what belonged to the closed one
    // goes, the window keeps a document open meanwhile.
    void projectReplaced();
    void configureInterface(bool lite_mode);
    // Answered by a receiver; false when nothing is connected.
    bool windowModified();
    void updateTitleBarFilename(QString filenameString);
    void updateTitleBarModified(bool modified);
    void setAlreadyEditedFlag(bool already_edited_flag);
    void enableZoomToFace(bool zoom_to_face_enabled);
    void checkOverwrite(QString filenameString);
    void setFilePath(QString file_path_from_cpp);
    void setCurveWidgetFemale(bool female);
    void setCurveWidgetSet(int curve_set);
    void setLeftRightCanvasTitleText(QString new_left_text, QString new_right_text);
    void setLeftRightCanvasTitleBackgroundColor(QString new_color);
    void setSlider(QString slider_name_from_cpp, double slider_value_from_cpp, bool slider_disabled_from_cpp);
    void setSliderEnabled(QString slider_name_from_cpp, bool slider_enabled_from_cpp);
    void closeSliderHierarchy();
    void showFinishMarkupDialog(bool show_dialog_from_cpp);
    void setToolsModeTool(QString tool_name_from_cpp);
    void showFaceNotFrontalCheckbox(bool show_dialog_from_cpp);
    void returnKeyboardFocusToQML();
    void setShowEnhanced(bool showing_enhanced_from_cpp);
    // A note over the right canvas about the reshaped picture; empty hides it.
    void setWarpNote(QString warp_note_from_cpp);
    void setAnimating(bool selected_from_cpp);
    void resetQMLAfterProjectClose();
    void showHomePage();
    void showFaceMessageDialog(QString text_from_cpp, bool visibility_from_cpp);
    void showMissedFaceBox();
    void showShouldersFlippedDialog();
    void showHipsFlippedDialog();
    void sessionStarted();
    void addRecentFile(QString file_url);
    void showWarpFixerRightCanvasDialog();
    void setTutorial(QString tutorial_id);
    void setNextPrevArrowsVisible(bool next_visible_from_cpp, bool prev_visible_from_cpp);

private:
    // True with the flag when the open project has a current person.
    bool find_current_person_female(bool& female) const;

    TorvaneMain* main = nullptr;
};
