// The open document owns its project and every section's edits. A file that cannot be read
// (a damaged project whose section packets were read before the damage, a photograph that
// is not one) leaves the open document open with its edits as they were, and nothing of
// the failed read reaches the modes or the next document. A save's snapshot holds the
// document as it was when taken; carried edits go back only into their own document.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamWrite.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/PacketBytesTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZWFile.h"
#include "Utility/Streams/ZWMemory.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QUndoStack>

#include <memory>
#include <thread>
#include <vector>

using BodySculpting::BodyModel;
using OrvixVisionLib::VPoint2D;

namespace {

// The project's packets and the session's, then one more packet that the reader refuses
// (a picture section of an unknown version): every section packet is read before the
// project fails.
class DamagedAfterSectionsWriter : public TorvaneSessionStreamWrite
{
public:
    using TorvaneSessionStreamWrite::TorvaneSessionStreamWrite;

protected:
    void write_extra_packets() override
    {
        TorvaneSessionStreamWrite::write_extra_packets();
        ZWStream& out = begin_packet(TorvaneModeEditPicture::picture_section_packet);
        const QByteArray bad = PacketBytes().i32(99).u8(0).i32(0).b;
        out.write(bad.constData(), bad.size());
        end_packet(false, false);
    }
};

ZByteBuffer buffer_of(const QByteArray& bytes)
{
    return ZByteBuffer(bytes.constData(), bytes.size());
}

class DocumentTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(open_person_on(*session, squares_photograph(), path("first.png")));
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
        face = qobject_cast<TorvaneModeEditFace*>(main->inq_mode_by_name(QStringLiteral("EDIT_FACE")));
        picture = qobject_cast<TorvaneModeEditPicture*>(main->inq_mode_by_name(QStringLiteral("EDIT_PICTURE")));
        skin = qobject_cast<TorvaneModeEditSkin*>(main->inq_mode_by_name(QStringLiteral("EDIT_SKIN")));
        ASSERT_TRUE(shape && face && picture && skin);
        main->inq_undo_stack()->clear();
    }

    // The open person's body with the left wrist moved, as a joint drag leaves it.
    std::unique_ptr<BodyModel> dragged_body() const
    {
        auto moved = std::make_unique<BodyModel>(*session->inq_project()->inq_body_model(0), session->inq_project());
        const VPoint2D p = moved->inq_skeleton().inq_vertex_position(5);
        moved->inq_skeleton().set_vertex_position(5, VPoint2D(p.x + 30, p.y - 12));
        moved->update_curves(false);
        return moved;
    }

    // A project of the open photograph and person whose every section holds edits of its
    // own (shape values and a dragged body, face values, picture parameters, a skin stash,
    // person 3 current, lite), damaged after them. The open document is left as it was.
    void write_damaged_project(const QString& file_path)
    {
        TorvaneSessionStreamWrite::SessionState state;
        state.current_person = 3;
        state.second_person = 2;
        state.lite_mode = true;
        state.mode_name = QStringLiteral("EDIT_FACE");
        const std::vector<double> kept_values = shape->inq_slider_values();
        shape->set_slider_value(QStringLiteral("waist"), 0.7);
        shape->set_shape_base(0, dragged_body());
        {
            ZWMemory out(&state.shape_sliders);
            shape->write_slider_values(out);
        }
        shape->reset_slider_values();
        for (std::size_t i = 0; i < kept_values.size(); ++i)
            if (kept_values[i] != 0.0)
                ADD_FAILURE() << "the open document had values before";
        std::vector<int> values(TorvaneModeEditFace::face_sliders().size(), 7);
        state.face_section = buffer_of(PacketBytes().i32(1).u8(0).i32(1).values(values).b);
        PacketBytes picture_bytes;
        picture_bytes.i32(1).u8(0).i32(12);
        for (const auto& p : BodySculpting::make_picture_adjustment_parameters())
            picture_bytes.f32(static_cast<float>(p.maximum));
        state.picture_section = buffer_of(picture_bytes.b);
        PacketBytes skin_bytes;
        skin_bytes.i32(1).u8(0).f32(0.25f).f32(0.5f).i32(2);
        skin_bytes.i32(10).i32(20).i32(2).i32(2).i32(ZGeneralPixelMap::Alpha8).u8(9).u8(9).u8(9).u8(9);
        skin_bytes.i32(0).i32(0).i32(0).i32(0).i32(0);
        skin_bytes.i32(0).i32(0).i32(0).i32(0).i32(0);
        state.skin_section = buffer_of(skin_bytes.b);

        DamagedAfterSectionsWriter writer(*session->inq_project(), main->inq_image_manipulator(), &state);
        ZWFile file;
        ASSERT_TRUE(file.open(ZFilePath(file_path)));
        writer.write(file);
        file.close();
    }

    // Every section as a document starts: no values, no dragged body (while there is a
    // person), every section on, nothing kept.
    void expect_sections_at_defaults() const
    {
        for (double v : shape->inq_slider_values())
            EXPECT_EQ(v, 0.0);
        if (session->inq_project() != nullptr && session->inq_project()->inq_no_body_models() > 0) {
            EXPECT_EQ(shape->inq_shape_base(0), session->inq_project()->inq_body_model(0));
        }
        EXPECT_TRUE(shape->inq_carried_edits().edits.empty());
        EXPECT_TRUE(face->inq_section_on());
        EXPECT_TRUE(face->inq_all_saved_values().empty());
        EXPECT_TRUE(picture->inq_section_on());
        const auto defaults = BodySculpting::make_picture_adjustment_parameters();
        ASSERT_EQ(picture->inq_saved_parameters().size(), defaults.size());
        for (std::size_t i = 0; i < defaults.size(); ++i)
            EXPECT_EQ(picture->inq_saved_parameters()[i].value, defaults[i].value) << i;
        EXPECT_TRUE(skin->is_section_on());
        EXPECT_FALSE(skin->inq_stash().has_markup());
        EXPECT_EQ(skin->inq_stash().smooth_weight, 0.0);
        EXPECT_EQ(skin->inq_stash().belly_button, 0);
    }

    TorvaneModeEditShape* shape = nullptr;
    TorvaneModeEditFace* face = nullptr;
    TorvaneModeEditPicture* picture = nullptr;
    TorvaneModeEditSkin* skin = nullptr;
};

} // namespace

// A damaged project, or a photograph that cannot be read, leaves the open document open
// with its own edits, names and person; the failure is told once and no home page shows.
TEST_F(DocumentTest, FailedOpenLeavesThePreviousDocumentOpen)
{
    ASSERT_NO_FATAL_FAILURE(write_damaged_project(path("damaged.kzb")));
    {
        QFile corrupt(path("corrupt.jpg"));
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
        corrupt.write(QByteArray(3000, '\x33'));
    }
    shape->move_slider(QStringLiteral("waist"), 0.4);
    ASSERT_TRUE(session->save_project(url("good.kzb")));
    ASSERT_TRUE(session->open(url("good.kzb")));
    const TorvaneDocument* open_document = session->inq_document();
    const BodySculpting::BodyModelProject* open_project = session->inq_project();
    ASSERT_NE(open_document, nullptr);

    for (const char* name : {"damaged.kzb", "corrupt.jpg", "missing.kzb"}) {
        SCOPED_TRACE(name);
        QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);
        QSignalSpy home(main->inq_signals(), &TorvaneSignals::showHomePage);
        EXPECT_FALSE(session->open(url(name)));
        EXPECT_EQ(messages.count(), 1);
        EXPECT_EQ(home.count(), 0);
        ASSERT_TRUE(session->inq_file_is_open());
        EXPECT_EQ(session->inq_document(), open_document);
        EXPECT_EQ(session->inq_project(), open_project);
        EXPECT_EQ(session->inq_filename(), url("good.kzb"));
        EXPECT_EQ(session->inq_file_path().to_qstring(), path("good.kzb"));
        EXPECT_EQ(session->inq_current_person(), 0);
        EXPECT_FALSE(session->inq_lite_mode());
        EXPECT_NE(main->inq_image_manipulator(), nullptr);
        EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), 0.4);
        EXPECT_EQ(shape->inq_shape_base(0), session->inq_project()->inq_body_model(0));
        EXPECT_TRUE(face->inq_section_on());
        EXPECT_TRUE(face->inq_all_saved_values().empty());
        EXPECT_TRUE(picture->inq_section_on());
        EXPECT_TRUE(skin->is_section_on());
        EXPECT_FALSE(skin->inq_stash().has_markup());
        EXPECT_FALSE(session->inq_modified());
    }
    // The document still works: its edits save and read back.
    shape->move_slider(QStringLiteral("waist"), -0.2);
    ASSERT_TRUE(session->save_project(url("good.kzb")));
    ASSERT_TRUE(session->open(url("good.kzb")));
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), -0.2);
}

// Nothing a failed read took from its file stays: not while no document is open, and not
// in the next photograph's document, whatever address its project gets.
TEST_F(DocumentTest, NoStateOfAFailedReadReachesTheNextDocument)
{
    ASSERT_NO_FATAL_FAILURE(write_damaged_project(path("damaged.kzb")));
    session->close();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(session->open(url("damaged.kzb")));
        EXPECT_FALSE(session->inq_file_is_open());
        EXPECT_EQ(session->inq_document(), nullptr);
        EXPECT_FALSE(session->inq_lite_mode());
        expect_sections_at_defaults();

        ASSERT_TRUE(open_person_on(*session, squares_photograph(), path("next.png")));
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        EXPECT_FALSE(session->inq_lite_mode());
        EXPECT_EQ(session->inq_current_person(), 0);
        expect_sections_at_defaults();
        // Saved, the next document writes none of it.
        ASSERT_TRUE(session->save_project(url("next.kzb")));
        ASSERT_TRUE(session->open(url("next.kzb")));
        expect_sections_at_defaults();
        session->close();
    }
}

// The snapshot is the project file as it stood when it was taken: edits made afterwards

// Opening the next file, and closing, hand the previous document over to be freed once
// every mode has let go of it: it is freed off the GUI thread, nothing is left of it
// afterwards, and the sections go on working in the next document.
TEST_F(DocumentTest, PreviousDocumentIsFreedOffTheGuiThreadOnceTheModesLetGo)
{
    session->wait_for_released_documents();
    const int open_alone = TorvaneDocument::inq_live_count();
    ASSERT_GE(open_alone, 1);
    shape->set_slider_value(QStringLiteral("waist"), 0.4);
    for (const char* name : {"second.png", "third.png"}) {
        SCOPED_TRACE(name);
        const uint64_t before = session->inq_document()->inq_serial();
        ASSERT_TRUE(open_person_on(*session, squares_photograph(), path(name)));
        ASSERT_NE(session->inq_document()->inq_serial(), before);
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        shape->set_slider_value(QStringLiteral("waist"), 0.4);
        main->inq_undo_stack()->clear();
        session->wait_for_released_documents();
        EXPECT_EQ(TorvaneDocument::inq_live_count(), open_alone);
        EXPECT_NE(TorvaneDocument::inq_last_freed_on(), std::this_thread::get_id());
    }
    for (const char* mode : {"EDIT_SKIN", "EDIT_FACE", "EDIT_PICTURE", "EDIT_SHAPE"})
        EXPECT_TRUE(main->set_mode(QString::fromLatin1(mode), true)) << mode;
    session->close();
    EXPECT_EQ(session->inq_document(), nullptr);
    session->wait_for_released_documents();
    EXPECT_EQ(TorvaneDocument::inq_live_count(), open_alone - 1);
    EXPECT_NE(TorvaneDocument::inq_last_freed_on(), std::this_thread::get_id());
}

// are not in it, and the document on screen keeps its curves' visibility. The photograph's
// bytes are shared with the snapshot.
TEST_F(DocumentTest, SnapshotHoldsTheDocumentAsItWasTaken)
{
    shape->move_slider(QStringLiteral("waist"), 0.4);
    shape->set_shape_base(0, dragged_body());
    shape->update_targets_now();
    TorvaneDocument::SessionPart part;
    part.mode_name = QStringLiteral("EDIT_SHAPE");
    const std::shared_ptr<const ZByteBuffer>& photograph = session->inq_project()->inq_image()->inq_shared_file_bytes();
    ASSERT_NE(photograph, nullptr);
    const long photograph_holders = photograph.use_count();
    const TorvaneDocument::Snapshot snapshot = session->inq_document()->take_snapshot(part, true);
    ASSERT_GT(snapshot.recording.inq_payload_bytes(), photograph->size);
    // The photograph's bytes are held by the snapshot, not copied on the GUI thread: they
    // are copied where the snapshot is written.
    EXPECT_EQ(photograph.use_count(), photograph_holders + 1);
    const std::vector<double> dragged = vector_of(*shape->inq_shape_base(0));

    shape->move_slider(QStringLiteral("waist"), -0.6);
    shape->reset_slider_values();
    {
        QFile file(path("snapshot.kzb"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Deflated and written once the document has moved on.
        const ZByteBuffer bytes = snapshot.inq_bytes();
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes.data), bytes.size), bytes.size);
    }
    ASSERT_TRUE(session->open(url("snapshot.kzb")));
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), 0.4);
    ASSERT_NE(shape->inq_shape_base(0), session->inq_project()->inq_body_model(0));
    const std::vector<double> reopened = vector_of(*shape->inq_shape_base(0));
    ASSERT_EQ(reopened.size(), dragged.size());
    for (std::size_t i = 0; i < dragged.size(); ++i)
        EXPECT_NEAR(reopened[i], dragged[i], 1e-3) << i;
}

// Carried edits taken in one document are never put back into another, even one made at
// the same address.
TEST_F(DocumentTest, CarriedEditsGoBackOnlyIntoTheirOwnDocument)
{
    shape->set_shape_base(0, dragged_body());
    const TorvaneModeEditShape::CarriedEdits taken = shape->inq_carried_edits();
    ASSERT_EQ(taken.document, session->inq_document()->inq_serial());
    for (int attempt = 0; attempt < 3; ++attempt) {
        session->close();
        ASSERT_TRUE(open_person_on(*session, squares_photograph(), path("first.png")));
        shape->set_carried_edits(taken);
        EXPECT_EQ(shape->inq_shape_base(0), session->inq_project()->inq_body_model(0)) << attempt;
    }
}
