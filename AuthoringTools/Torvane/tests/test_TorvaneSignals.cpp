/*
 * Checks the signal hub that QML listens to, through Qt's meta-object data and through live
 * emissions. The first test rebuilds each signal's text from the meta-object and compares it with
 * a fixed list, so renaming, reordering, adding or removing a signal or a parameter fails here.
 * The other two build a hub from a null pointer and look at what it returns or emits when nothing
 * is connected or no person is present.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QStringList>

#include <vector>

// Every signal that QML handles, in declaration order, with the parameter names its
// handlers use.
TEST(TorvaneSignals, SignalsAndParameterNames)
{
    // The texts must match the rebuilt ones character for character: a comma without a space
    // between parameters, one space between type and name, and no return type. A changed signal
    // needs its entry changed at the same position.
    const char* const expected[] = {
        "setShapeModeGender(bool genderFemale)",
        "showMessageDialog(QString message_title,QString message_text)",
        "showMessageAfterFirstMarkup()",
        "hideHelpPanel()",
        "setHelpPanel(QString help_panel_name,bool isFemale,bool reset_panel_index)",
        "updateCanSave(bool can_save)",
        "updateUndoRedo(bool can_undo,bool can_redo)",
        "showMaleFemaleDialog(bool male_female_visible)",
        "gotoQMLMarkupStage(int new_markup_stage)",
        "setStage2ControlsBeenOn()",
        "allowQMLMarkupStage(int new_markup_stage)",
        "resetQMLCumulativeMarkupStage(int new_cumulative_markup_stage)",
        "gotoQMLEditMode(QString section_name_from_cpp)",
        "setSectionOn(QString section_name_from_cpp,bool section_on_from_cpp)",
        "setSectionEnabled(QString section_name_from_cpp,bool section_enabled_from_cpp)",
        "closeAllEditSections()",
        "initialisationCompleted()",
        "projectOpenedOrClosed()",
        "projectReplaced()",
        "configureInterface(bool lite_mode)",
        "windowModified()",
        "updateTitleBarFilename(QString filenameString)",
        "updateTitleBarModified(bool modified)",
        "setAlreadyEditedFlag(bool already_edited_flag)",
        "enableZoomToFace(bool zoom_to_face_enabled)",
        "checkOverwrite(QString filenameString)",
        "setFilePath(QString file_path_from_cpp)",
        "setCurveWidgetFemale(bool female)",
        "setCurveWidgetSet(int curve_set)",
        "setLeftRightCanvasTitleText(QString new_left_text,QString new_right_text)",
        "setLeftRightCanvasTitleBackgroundColor(QString new_color)",
        "setSlider(QString slider_name_from_cpp,double slider_value_from_cpp,bool slider_disabled_from_cpp)",
        "setSliderEnabled(QString slider_name_from_cpp,bool slider_enabled_from_cpp)",
        "closeSliderHierarchy()",
        "showFinishMarkupDialog(bool show_dialog_from_cpp)",
        "setToolsModeTool(QString tool_name_from_cpp)",
        "showFaceNotFrontalCheckbox(bool show_dialog_from_cpp)",
        "returnKeyboardFocusToQML()",
        "setShowEnhanced(bool showing_enhanced_from_cpp)",
        "setWarpNote(QString warp_note_from_cpp)",
        "setAnimating(bool selected_from_cpp)",
        "resetQMLAfterProjectClose()",
        "showHomePage()",
        "showFaceMessageDialog(QString text_from_cpp,bool visibility_from_cpp)",
        "showMissedFaceBox()",
        "showShouldersFlippedDialog()",
        "showHipsFlippedDialog()",
        "sessionStarted()",
        "addRecentFile(QString file_url)",
        "showWarpFixerRightCanvasDialog()",
        "setTutorial(QString tutorial_id)",
        "setNextPrevArrowsVisible(bool next_visible_from_cpp,bool prev_visible_from_cpp)",
    };

    const QMetaObject& meta = TorvaneSignals::staticMetaObject;
    std::vector<QByteArray> declared;
    // Starting at methodOffset() leaves out the methods inherited from QObject, such as
    // destroyed().
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // A slot or invokable method declared in the class would also turn up in this range, and
        // stops the test here.
        ASSERT_EQ(method.methodType(), QMetaMethod::Signal) << method.methodSignature().constData();
        QByteArray text = method.name() + '(';
        const QList<QByteArray> types = method.parameterTypes();
        const QList<QByteArray> names = method.parameterNames();
        // For updateUndoRedo, p = 0 appends "bool can_undo" and p = 1 appends ",bool can_redo"; a
        // signal without parameters skips the loop and ends as "name()".
        for (int p = 0; p < types.size(); ++p)
            text += (p > 0 ? "," : "") + types[p] + ' ' + names[p];
        declared.push_back(text + ')');
    }
    // Has to be fatal, because the loop below indexes both lists by the same i.
    ASSERT_EQ(declared.size(), std::size(expected));
    for (std::size_t i = 0; i < declared.size(); ++i)
        EXPECT_EQ(declared[i], QByteArray(expected[i])) << "signal " << i;

    // The texts compared above carry no return type, so the one signal checked for a result is
    // looked up separately; indexOfSignal gives -1 when the signature is absent.
    const int window_modified = meta.indexOfSignal("windowModified()");
    ASSERT_GE(window_modified, 0);
    EXPECT_EQ(meta.method(window_modified).returnType(), static_cast<int>(QMetaType::Bool));
}

TEST(TorvaneSignals, WindowModifiedIsFalseWithoutReceiver)
{
    TorvaneSignals hub(nullptr);
    // With no slot connected, the emission returns a value-initialised bool, which is false.
    EXPECT_FALSE(hub.windowModified());
}

TEST(TorvaneSignals, HelpPanelWithoutPersonIsFemale)
{
    TorvaneSignals hub(nullptr);
    QStringList names;
    std::vector<std::pair<bool, bool>> flags;
    // Without a receiver object the lambda runs directly inside the emission, so the lists are
    // filled by the time the call returns and no event loop is needed.
    QObject::connect(&hub, &TorvaneSignals::setHelpPanel, [&](QString name, bool female, bool reset) {
        names << name;
        flags.emplace_back(female, reset);
    });
    int genders = 0;
    // Connected before both calls below, so the final count of 0 covers set_help_panel as well as
    // update_shape_mode_gender.
    QObject::connect(&hub, &TorvaneSignals::setShapeModeGender, [&genders](bool) { ++genders; });

    hub.set_help_panel(OrvixVisionLib::VString("MarkupFace"));
    // Exactly one emission is expected, and the fatal check guards the indexing of names and flags
    // that follows.
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0], QStringLiteral("MarkupFace"));
    // The pair holds isFemale first, then reset_panel_index.
    EXPECT_EQ(flags[0], std::make_pair(true, true));
    // Without a person there is no gender to send.
    hub.update_shape_mode_gender();
    EXPECT_EQ(genders, 0);
}
