/*
 * Builds modes from one table and checks each against its row: name, canvas role, colour muting,
 * editing base and companion. A row carries a function that makes its mode, so three tests can
 * loop over the same table and build the modes anew. The modes get the main object as parent and
 * are left to it for deletion, which the destruction test counts. A last test covers a flag of the
 * face markup mode alone.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditView.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeInitialiser.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionSingle.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupSkeleton.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupView.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupViewMaybeAdjust.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNavigator.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNull.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct ModeCase
{
    // Not unique: "NULL" stands in three rows, told apart by role.
    const char* identifier;
    int role;
    bool muted;
    // Whether the mode derives from TorvaneModeEditBase. EDIT_VIEW does not, in spite of its name.
    bool editing;
    // The companion's identifier, or null for a mode without one (roles 0 and 1).
    const char* companion;
    // Returns a bare pointer; the mode belongs to the main object passed in.
    std::function<TorvaneModeBase*(TorvaneMain*)> make;
};

// Mode cannot be deduced from an argument, so each row names it. The common return type lets
// different classes share one table.
template <class Mode>
std::function<TorvaneModeBase*(TorvaneMain*)> maker()
{
    return [](TorvaneMain* main) { return new Mode(main); };
}

std::function<TorvaneModeBase*(TorvaneMain*)> null_maker(int role)
{
    // The role is captured by value because the parameter is gone by the time the table's function
    // is called.
    return [role](TorvaneMain* main) { return new TorvaneModeNull(main, role); };
}

// Identifier, canvas role, muting and companion of every mode, written out from the
// program's mode table.
const ModeCase mode_cases[] = {
    {"NULL", 0, false, false, nullptr, null_maker(0)},
    {"NULL", 1, false, false, nullptr, null_maker(1)},
    {"NULL", 2, false, false, "NULL", null_maker(2)},
    {"MARKUP_FACE", 2, true, false, "NULL", maker<TorvaneModeMarkupFace>()},
    {"NAVIGATOR", 0, false, false, nullptr, maker<TorvaneModeNavigator>()},
    {"MARKUP_OCCLUSIONS_SINGLE", 2, true, false, "MARKUP_OCCLUSIONS_SINGLE_LEFT",
     maker<TorvaneModeMarkupOcclusionSingle>()},
    {"MARKUP_VIEW", 2, false, false, "NULL", maker<TorvaneModeMarkupView>()},
    {"MARKUP_ADJUST_CURVE", 2, true, false, "NULL", maker<TorvaneModeMarkupAdjustCurve>()},
    {"MARKUP_VIEW_MAYBE_ADJUST", 2, true, false, "NULL", maker<TorvaneModeMarkupViewMaybeAdjust>()},
    {"MARKUP_SKELETON", 2, true, false, "NULL", maker<TorvaneModeMarkupSkeleton>()},
    {"EDIT_VIEW", 1, false, false, nullptr, maker<TorvaneModeEditView>()},
    {"EDIT_SHAPE", 2, false, true, "EDIT_VIEW", maker<TorvaneModeEditShape>()},
    {"EDIT_TOOLS", 2, false, true, "EDIT_VIEW", maker<TorvaneModeEditTools>()},
    {"EDIT_FACE", 2, false, true, "EDIT_FACE_MARKUP", maker<TorvaneModeEditFace>()},
    {"EDIT_SKIN", 2, false, true, "EDIT_SKIN_MARKUP", maker<TorvaneModeEditSkin>()},
    {"EDIT_PICTURE", 2, false, true, "EDIT_VIEW", maker<TorvaneModeEditPicture>()},
    {"EDIT_CONSTRAINTS", 2, false, true, "EDIT_CONSTRAINTS_MARKUP", maker<TorvaneModeEditConstraints>()},
};

// The muting of the left-canvas companions, which only their owners make.
struct CompanionCase
{
    const char* identifier;
    bool muted;
};
// Searched by name; a companion missing here counts as not muted, so a new one that mutes its
// colours needs a row.
const CompanionCase companion_cases[] = {
    {"NULL", false},
    {"MARKUP_OCCLUSIONS_SINGLE_LEFT", true},
    {"EDIT_VIEW", false},
    {"EDIT_FACE_MARKUP", true},
    {"EDIT_SKIN_MARKUP", true},
    {"EDIT_CONSTRAINTS_MARKUP", true},
};

// GoogleTest makes a new fixture for each test, so modes left on one main object never reach the
// next test.
class TorvaneModeClassesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test_application();
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
    }

    // Held by pointer so that a test can destroy it early with reset() and count what goes with
    // it.
    std::unique_ptr<TorvaneMain> main;
};

} // namespace

TEST_F(TorvaneModeClassesTest, IdentifierRoleMutingAndCompanion)
{
    for (const ModeCase& c : mode_cases) {
        SCOPED_TRACE(std::string(c.identifier) + " role " + std::to_string(c.role));
        // Not deleted here: the mode is a QObject child of main, as the next check confirms, and
        // goes with it.
        TorvaneModeBase* mode = c.make(main.get());
        EXPECT_EQ(mode->parent(), main.get());
        EXPECT_EQ(mode->inq_name(), QString::fromLatin1(c.identifier));
        EXPECT_EQ(mode->inq_canvas_role(), c.role);
        EXPECT_EQ(mode->inq_mute_colours(), c.muted);
        EXPECT_EQ(dynamic_cast<TorvaneModeEditBase*>(mode) != nullptr, c.editing);
        EXPECT_FALSE(mode->inq_active());
        EXPECT_FALSE(mode->inq_draw_warped());

        TorvaneModeBase* companion = mode->inq_companion();
        if (c.companion == nullptr) {
            EXPECT_EQ(companion, nullptr);
            continue;
        }
        // An assertion rather than an expectation, since the lines below dereference the pointer;
        // a failure ends the test and leaves later rows unchecked.
        ASSERT_NE(companion, nullptr);
        EXPECT_EQ(companion->inq_name(), QString::fromLatin1(c.companion));
        EXPECT_EQ(companion->inq_canvas_role(), TorvaneModeBase::left_role);
        // The companion's parent is the main object, not the mode that made it.
        EXPECT_EQ(companion->parent(), main.get());
        // Made once, then kept; a companion has no companion of its own.
        EXPECT_EQ(mode->inq_companion(), companion);
        EXPECT_EQ(companion->inq_companion(), nullptr);
        bool companion_muted = false;
        for (const CompanionCase& k : companion_cases)
            if (companion->inq_name() == QString::fromLatin1(k.identifier))
                companion_muted = k.muted;
        EXPECT_EQ(companion->inq_mute_colours(), companion_muted);
    }
}

TEST_F(TorvaneModeClassesTest, OnlyTheFittingStartsOnAWorkerThread)
{
    for (const ModeCase& c : mode_cases) {
        SCOPED_TRACE(c.identifier);
        TorvaneModeBase* mode = c.make(main.get());
        // The caller owns the initialiser, so it is freed at the end of each pass, unlike the
        // mode.
        std::unique_ptr<TorvaneModeInitialiser> initialiser(mode->create_initialiser());
        ASSERT_NE(initialiser, nullptr);
        EXPECT_EQ(initialiser->inq_threaded(), QString::fromLatin1(c.identifier) == "MARKUP_VIEW_MAYBE_ADJUST");
    }
}

TEST_F(TorvaneModeClassesTest, DestroyingTheMainObjectDeletesModesAndCompanions)
{
    int destroyed = 0;
    for (const ModeCase& c : mode_cases) {
        TorvaneModeBase* mode = c.make(main.get());
        // The lambda refers to the local counter, which is still alive because main is reset
        // before the test returns.
        QObject::connect(mode, &QObject::destroyed, [&destroyed] { ++destroyed; });
        // Asking for the companion is what brings it into being; without this call there would be
        // none to count.
        if (TorvaneModeBase* companion = mode->inq_companion())
            QObject::connect(companion, &QObject::destroyed, [&destroyed] { ++destroyed; });
    }
    // Destroyed here instead of with the fixture, so that the count can be read afterwards. Seven
    // markup and null modes plus six editing modes have companions, giving 13, and 30 deletions in
    // all.
    main.reset();
    // 17 modes and the 13 companions of the right-canvas modes, each once.
    EXPECT_EQ(destroyed, 17 + 13);
}

TEST_F(TorvaneModeClassesTest, FaceMarkupCarriesTheSubjectChoice)
{
    // On the stack although it has a parent: it dies before the fixture's main object and leaves
    // its parent's child list, so it is not deleted twice.
    TorvaneModeMarkupFace face(main.get());
    EXPECT_FALSE(face.inq_choose_subject());
    face.set_choose_subject(true);
    EXPECT_TRUE(face.inq_choose_subject());
}
