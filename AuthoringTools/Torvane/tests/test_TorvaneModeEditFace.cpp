// The face section's mode against a face editor made in the test (FaceEditorTestSupport.h):
// slider positions to control values and back, one drag as one undo step, the section
// switch with the values kept per person, the kept values' packet byte for byte and
// through a saved and reopened project, and the section disabled without a face editor.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Modes/CommandFaceMoveSlider.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamRead.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/FaceEditorTestSupport.h"
#include "AuthoringTools/Torvane/tests/PacketBytesTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QUndoStack>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

using Bytes = PacketBytes;

// The neutral value vector of the test's control tree, in slider order.
std::vector<int> neutral_values()
{
    std::vector<int> v;
    for (const TorvaneModeEditFace::FaceSlider& s : TorvaneModeEditFace::face_sliders())
        v.push_back(test_face_controls().at(s.control).neutral);
    return v;
}

int slot_of(const char* name)
{
    const auto& sliders = TorvaneModeEditFace::face_sliders();
    for (std::size_t i = 0; i < sliders.size(); ++i)
        if (std::string(sliders[i].name) == name)
            return static_cast<int>(i);
    return -1;
}

// A document with people (each a fitted model with a face box of its own along the top of
// the photograph), the face mode current.
class FaceModeTest : public SessionFixture
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_people(1)); }

    void open_people(int people)
    {
        QImage photo(480, 720, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb((x * 3) % 256, (y * 5) % 256, 120));
        ASSERT_TRUE(photo.save(path("face.png")));
        ASSERT_TRUE(session->open(url("face.png")));
        std::vector<VRect> faces;
        for (int i = 0; i < people; ++i)
            faces.emplace_back(VPoint2D(30 + 40 * i, 600), 30, 40, 0);
        add_face_people(*session->inq_project(), *editor.state, faces);
        session->set_current_person(0);
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_FACE"), true));
        face = qobject_cast<TorvaneModeEditFace*>(main->inq_mode_by_name(QStringLiteral("EDIT_FACE")));
        ASSERT_NE(face, nullptr);
        main->inq_undo_stack()->clear();
    }

    // The control's value in the test editor for a person.
    double control(int person, int id) const { return editor.state->value(person, id); }
    std::vector<int> values_of(int person) const
    {
        std::vector<int> v;
        for (const TorvaneModeEditFace::FaceSlider& s : TorvaneModeEditFace::face_sliders())
            v.push_back(static_cast<int>(control(person, s.control)));
        return v;
    }
    QUndoStack* undo_stack() const { return main->inq_undo_stack(); }

    FaceEditorInstalled editor;
    TorvaneModeEditFace* face = nullptr;
};

} // namespace

// A slider position x becomes trunc((H - lo) x + lo), H being the control's maximum (three
// times it for the smile); the echo sent to QML is (v - lo) / (H - lo) of the value set.
TEST_F(FaceModeTest, SliderPositionsBecomeControlValuesAndBack)
{
    struct Case
    {
        const char* slider;
        int control;
        double position;
        int value;
    };
    const Case cases[] = {
        {"smile", 1801, 1.0, 120},           {"smile", 1801, 0.25, 30},       {"smile", 1801, 0.5, 60},
        {"shape", 1961, 1.0, 100},           {"shape", 1961, 0.3339, 33},     {"widen eyes", 1259, 0.0, -50},
        {"widen eyes", 1259, 0.5, 0},        {"widen eyes", 1259, 1.0, 50},   {"lighting contrast", 1967, 0.123, -75},
        {"lighting contrast", 1967, 0.75, 50}, {"modeling light", 1968, 1.7, 100}, {"smokey eyes", 1974, -3.0, 0},
        {"jaw", 1257, 0.999, 99},
    };
    QSignalSpy echoes(face, &TorvaneModeEditFace::setSlider);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slider) + " at " + std::to_string(c.position));
        echoes.clear();
        face->slider_changed(QString::fromLatin1(c.slider), c.position);
        EXPECT_EQ(control(0, c.control), c.value);
        const TestFaceControl& t = test_face_controls().at(c.control);
        const double reach = c.control == 1801 ? 3.0 * t.maximum : t.maximum;
        bool echoed = false;
        for (const QList<QVariant>& e : echoes)
            if (e[0].toString() == QLatin1String(c.slider)) {
                EXPECT_DOUBLE_EQ(e[1].toDouble(), (c.value - t.minimum) / (reach - t.minimum));
                echoed = true;
            }
        EXPECT_TRUE(echoed);
        EXPECT_DOUBLE_EQ(face->inq_slider_position(QString::fromLatin1(c.slider)),
                         (c.value - t.minimum) / (reach - t.minimum));
    }
    // Nothing for an unknown name or a position that is not a number.
    const int steps = undo_stack()->count();
    face->slider_changed(QStringLiteral("nose"), 0.5);
    face->slider_changed(QStringLiteral("smile"), std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(undo_stack()->count(), steps);
    EXPECT_EQ(control(0, 1801), 60);
}

// The moves of one slider merge into one undo step, whose undo gives the value before the
// first move back and whose redo the last; another slider is a step of its own. QML's
// echo of a value the mode sends pushes nothing; each move is in the usage log.
TEST_F(FaceModeTest, OneDragIsOneUndoStep)
{
    // QML answers every position the mode sends as it would a user's move.
    const QMetaObject::Connection echo = QObject::connect(
        face, &TorvaneModeEditFace::setSlider,
        [this](const QString& name, double position) { face->slider_changed(name, position); });
    for (double x : {0.1, 0.2, 0.35, 0.5})
        face->slider_changed(QStringLiteral("smile"), x);
    EXPECT_EQ(undo_stack()->count(), 1);
    EXPECT_EQ(control(0, 1801), 60);
    face->slider_changed(QStringLiteral("shape"), 0.4);
    face->slider_changed(QStringLiteral("shape"), 0.45);
    QObject::disconnect(echo);
    EXPECT_EQ(undo_stack()->count(), 2);
    EXPECT_EQ(control(0, 1961), 45);

    main->undo();
    EXPECT_EQ(control(0, 1961), 0);
    EXPECT_EQ(control(0, 1801), 60);
    main->undo();
    EXPECT_EQ(control(0, 1801), 0);
    main->redo();
    EXPECT_EQ(control(0, 1801), 60);
    main->redo();
    EXPECT_EQ(control(0, 1961), 45);
    EXPECT_TRUE(face->inq_section_on());

    TorvaneSessionInfo* info = main->inq_session_info();
    ASSERT_NE(info, nullptr);
    const std::vector<OrvixVisionLib::VString>& names = info->inq_event_names();
    EXPECT_NE(std::find(names.begin(), names.end(), OrvixVisionLib::VString("FaceSlider")), names.end());
    EXPECT_DOUBLE_EQ(info->inq_event_value(info->inq_event_count() - 1, OrvixVisionLib::VString("value")), 0.45);
    EXPECT_EQ(info->inq_event_value(info->inq_event_count() - 1, OrvixVisionLib::VString("slider_id")), 1961);
}

// Off sets every control neutral and keeps the values; on brings them back; undo and redo
// restore the controls, the kept vector and the section state at every step. A slider
// moved while the section is off turns it on; its undo turns it off again.
TEST_F(FaceModeTest, SectionSwitchKeepsAndRestoresTheValues)
{
    face->slider_changed(QStringLiteral("smile"), 0.5);
    face->slider_changed(QStringLiteral("around eyes"), 0.3);
    const std::vector<int> edited = values_of(0);
    QSignalSpy states(main->inq_signals(), &TorvaneSignals::setSectionOn);

    face->set_section_on_from_qml(false);
    EXPECT_FALSE(face->inq_section_on());
    EXPECT_EQ(values_of(0), neutral_values());
    EXPECT_EQ(face->inq_saved_values(), edited);
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last()[0].toString(), QStringLiteral("face"));
    EXPECT_FALSE(states.last()[1].toBool());
    // Off again while off is no step: the kept values stay the user's.
    face->set_section_on_from_qml(false);
    EXPECT_EQ(undo_stack()->count(), 3);

    face->set_section_on_from_qml(true);
    EXPECT_TRUE(face->inq_section_on());
    EXPECT_EQ(values_of(0), edited);
    EXPECT_EQ(face->inq_saved_values(), edited);

    main->undo();  // on
    EXPECT_FALSE(face->inq_section_on());
    EXPECT_EQ(values_of(0), neutral_values());
    EXPECT_EQ(face->inq_saved_values(), edited);
    main->undo();  // off
    EXPECT_TRUE(face->inq_section_on());
    EXPECT_EQ(values_of(0), edited);
    EXPECT_TRUE(face->inq_saved_values().empty());
    main->redo();
    EXPECT_FALSE(face->inq_section_on());
    EXPECT_EQ(values_of(0), neutral_values());
    EXPECT_EQ(face->inq_saved_values(), edited);

    // A slider moved while off switches the section on; its undo switches it off.
    face->slider_changed(QStringLiteral("jaw"), 0.2);
    EXPECT_TRUE(face->inq_section_on());
    EXPECT_EQ(control(0, 1257), 20);
    main->undo();
    EXPECT_FALSE(face->inq_section_on());
    EXPECT_EQ(values_of(0), neutral_values());
    main->redo();  // the slider's redo again
    main->undo();
    main->redo();
    EXPECT_TRUE(face->inq_section_on());
}

// Sliders that move each other (a group and its members): undoing the switch puts every
// value back as it was, not as the last of them to be set leaves the others.
TEST_F(FaceModeTest, SectionSwitchUndoRestoresSlidersThatMoveEachOther)
{
    face->slider_changed(QStringLiteral("jaw"), 0.2);
    face->slider_changed(QStringLiteral("forehead"), 0.6);
    const std::vector<int> edited = values_of(0);
    ASSERT_NE(control(0, 1257), control(0, 1258));
    editor.state->moves_with = {{1257, 1258}, {1258, 1257}};

    face->set_section_on_from_qml(false);
    main->undo();
    EXPECT_TRUE(face->inq_section_on());
    EXPECT_EQ(values_of(0), edited);
    main->redo();
    main->undo();
    EXPECT_EQ(values_of(0), edited);
    face->set_section_on_from_qml(false);
    const std::vector<int> off = values_of(0);
    face->set_section_on_from_qml(true);
    const std::vector<int> on = values_of(0);
    main->undo();
    EXPECT_EQ(values_of(0), off);
    main->redo();
    EXPECT_EQ(values_of(0), on);
}

// Each person keeps values of their own, also past the tenth; switching on for a person
// whose values were never kept gives the neutral values, not zeros.
TEST_F(FaceModeTest, KeptValuesBelongToTheirPerson)
{
    session->close();
    ASSERT_NO_FATAL_FAILURE(open_people(11));
    ASSERT_EQ(editor.state->centres.size(), 11u);

    session->set_current_person(10);
    face->slider_changed(QStringLiteral("smile"), 0.75);
    face->slider_changed(QStringLiteral("modeling light"), 0.6);
    const std::vector<int> eleventh = values_of(10);
    face->set_section_on_from_qml(false);
    EXPECT_EQ(values_of(10), neutral_values());
    EXPECT_EQ(values_of(0), neutral_values());

    session->set_current_person(0);
    EXPECT_TRUE(face->inq_saved_values().empty());
    face->slider_changed(QStringLiteral("lighting contrast"), 0.9);
    EXPECT_EQ(control(0, 1967), 80);
    face->set_section_on_from_qml(false);
    EXPECT_EQ(face->inq_saved_values()[static_cast<std::size_t>(slot_of("lighting contrast"))], 80);

    session->set_current_person(10);
    face->set_section_on_from_qml(true);
    EXPECT_EQ(values_of(10), eleventh);
    EXPECT_EQ(values_of(0), neutral_values());

    // A person who never had the section off: on gives neutral values (smooth skin 5,
    // modeling light 10), not zeros.
    session->set_current_person(4);
    face->slider_changed(QStringLiteral("smooth skin"), 0.9);
    face->set_section_on(false);
    face->set_section_on_from_qml(true);
    EXPECT_EQ(values_of(4), neutral_values());
    EXPECT_EQ(control(4, 1968), 10);
}

// Undo and redo change the person the step was made for, whoever is selected by then: a
// slider move and a switch off for the first person, undone and redone with the second
// selected, give the first person's values and kept values back and leave the second's
// alone; the same slider moved for another person is a step of its own.
TEST_F(FaceModeTest, StepsChangeThePersonTheyWereMadeFor)
{
    session->close();
    ASSERT_NO_FATAL_FAILURE(open_people(2));
    face->slider_changed(QStringLiteral("smile"), 0.5);
    const std::vector<int> edited = values_of(0);
    ASSERT_NE(edited, neutral_values());
    face->set_section_on_from_qml(false);
    session->set_current_person(1);
    face->slider_changed(QStringLiteral("smile"), 0.2);
    ASSERT_EQ(undo_stack()->count(), 3);
    const std::vector<int> second = values_of(1);

    main->undo();  // the second person's move
    EXPECT_EQ(values_of(1), neutral_values());
    main->undo();  // the first person's switch off
    EXPECT_EQ(values_of(0), edited);
    EXPECT_EQ(values_of(1), neutral_values());
    ASSERT_GE(face->inq_all_saved_values().size(), 1u);
    EXPECT_TRUE(face->inq_all_saved_values()[0].empty());
    EXPECT_TRUE(face->inq_all_saved_values().size() < 2 || face->inq_all_saved_values()[1].empty());
    main->undo();  // the first person's move
    EXPECT_EQ(values_of(0), neutral_values());
    EXPECT_EQ(values_of(1), neutral_values());
    main->redo();
    main->redo();
    EXPECT_EQ(values_of(0), neutral_values());
    EXPECT_EQ(face->inq_all_saved_values()[0], edited);
    EXPECT_EQ(values_of(1), neutral_values());
    main->redo();
    EXPECT_EQ(values_of(1), second);
    EXPECT_EQ(values_of(0), neutral_values());
}

// The kept values and the section state belong to the document: a closed or new document
// starts with none and the section on.
TEST_F(FaceModeTest, ClosingOrANewDocumentEmptiesTheKeptValues)
{
    face->slider_changed(QStringLiteral("smile"), 0.5);
    face->set_section_on_from_qml(false);
    ASSERT_FALSE(face->inq_all_saved_values().empty());
    session->close();
    EXPECT_TRUE(face->inq_all_saved_values().empty());
    EXPECT_TRUE(face->inq_section_on());

    ASSERT_NO_FATAL_FAILURE(open_people(1));
    face->slider_changed(QStringLiteral("smile"), 0.5);
    face->set_section_on_from_qml(false);
    ASSERT_NO_FATAL_FAILURE(open_people(1));
    EXPECT_TRUE(face->inq_all_saved_values().empty());
    EXPECT_TRUE(face->inq_section_on());
}

// Resetting the edits (the markup changed under them) puts every person's face controls
// back to their neutral values, empties the kept values and turns the section on; QML is
// told the neutral positions. Nothing goes onto the undo stack.
TEST_F(FaceModeTest, ResettingTheEditsResetsEveryPersonsFace)
{
    session->close();
    ASSERT_NO_FATAL_FAILURE(open_people(3));
    session->set_current_person(0);
    face->slider_changed(QStringLiteral("jaw"), 0.2);
    face->slider_changed(QStringLiteral("modeling light"), 0.6);
    session->set_current_person(2);
    face->slider_changed(QStringLiteral("smile"), 0.75);
    face->set_section_on_from_qml(false);
    ASSERT_NE(values_of(0), neutral_values());
    ASSERT_FALSE(face->inq_all_saved_values().empty());
    ASSERT_FALSE(face->inq_section_on());
    const int steps = undo_stack()->count();
    QSignalSpy sliders(face, &TorvaneModeEditFace::setSlider);
    QSignalSpy states(main->inq_signals(), &TorvaneSignals::setSectionOn);

    session->reset_edits();
    for (int person = 0; person < 3; ++person)
        EXPECT_EQ(values_of(person), neutral_values()) << "person " << person;
    EXPECT_TRUE(face->inq_all_saved_values().empty());
    EXPECT_TRUE(face->inq_section_on());
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last()[0].toString(), QStringLiteral("face"));
    EXPECT_TRUE(states.last()[1].toBool());
    EXPECT_EQ(undo_stack()->count(), steps);
    // QML hears every slider at the position of its neutral value.
    std::map<QString, double> told;
    for (const QList<QVariant>& call : sliders)
        told[call[0].toString()] = call[1].toDouble();
    ASSERT_EQ(told.size(), TorvaneModeEditFace::face_sliders().size());
    for (const TorvaneModeEditFace::FaceSlider& s : TorvaneModeEditFace::face_sliders())
        EXPECT_DOUBLE_EQ(told[QString::fromLatin1(s.name)],
                         face->inq_position_for(s.control, test_face_controls().at(s.control).neutral))
            << s.name;
    // Switched off and on again, the person gets the neutral values, not the old ones.
    session->set_current_person(2);
    face->set_section_on_from_qml(false);
    face->set_section_on_from_qml(true);
    EXPECT_EQ(values_of(2), neutral_values());
}

// ---- the kept values' packet ------------------------------------------------------------------

namespace {

bool read_payload(TorvaneModeEditFace& face, const QByteArray& bytes, std::string& error)
{
    ZByteBuffer buffer(bytes.size());
    if (bytes.size() > 0)
        std::memcpy(buffer.data, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ZRMemory in(&buffer);
    return face.read_section_values(in, bytes.size(), error);
}

} // namespace

TEST_F(FaceModeTest, KeptValuesPacketLayoutAndDamagedPayloads)
{
    session->set_current_person(0);
    face->slider_changed(QStringLiteral("smile"), 0.5);
    face->set_section_on_from_qml(false);
    const std::vector<int> kept = face->inq_saved_values();
    ZByteBuffer written;
    {
        ZWMemory out(&written);
        face->write_section_values(out);
    }
    const QByteArray expected = Bytes().i32(1).u8(0).i32(1).values(kept).b;
    ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(written.data), written.size), expected);
    EXPECT_EQ(TorvaneModeEditFace::face_section_packet, TorvaneSessionStreamRead::PACKET_FACE_SECTION);

    // Read back into a document with the section on and nothing kept.
    session->close();
    ASSERT_NO_FATAL_FAILURE(open_people(1));
    std::string error;
    ASSERT_TRUE(read_payload(*face, expected, error)) << error;
    EXPECT_FALSE(face->inq_section_on());
    EXPECT_EQ(face->inq_saved_values(), kept);

    // Every shortened payload is refused and changes nothing.
    session->close();
    ASSERT_NO_FATAL_FAILURE(open_people(1));
    for (int n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(read_payload(*face, expected.left(n), error));
        EXPECT_TRUE(face->inq_section_on());
        EXPECT_TRUE(face->inq_all_saved_values().empty());
    }
    struct Case
    {
        const char* what;
        QByteArray payload;
        bool read;
    };
    const std::vector<int> ten(10, 7);
    const Case cases[] = {
        {"two persons, one never off", Bytes().i32(1).u8(0).i32(2).values({}).values(ten).b, true},
        {"no persons, section on", Bytes().i32(1).u8(1).i32(0).b, true},
        {"another version", Bytes().i32(2).u8(0).i32(1).values(ten).b, false},
        {"a state that is neither", Bytes().i32(1).u8(2).i32(0).b, false},
        {"negative person count", Bytes().i32(1).u8(0).i32(-1).b, false},
        {"person count past the payload", Bytes().i32(1).u8(0).i32(1000000).values(ten).b, false},
        {"values of another length", Bytes().i32(1).u8(0).i32(1).values(std::vector<int>(9, 1)).b, false},
        {"value count past the payload", Bytes().i32(1).u8(0).i32(1).i32(10).i32(1).b, false},
        {"bytes left over", Bytes().i32(1).u8(0).i32(1).values(ten).u8(0).b, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session->close();
        ASSERT_NO_FATAL_FAILURE(open_people(1));
        EXPECT_EQ(read_payload(*face, c.payload, error), c.read) << error;
        if (!c.read) {
            EXPECT_TRUE(face->inq_section_on());
            EXPECT_TRUE(face->inq_all_saved_values().empty());
        }
    }
}

// A document saved with the section off writes the kept values and reopens with the
// section off (QML told so) and the values kept; switching on brings them back. Saved
// with the section on, no packet is written.
TEST_F(FaceModeTest, SectionOffTravelsWithTheProject)
{
    face->slider_changed(QStringLiteral("smile"), 0.5);
    face->slider_changed(QStringLiteral("forehead"), 0.25);
    const std::vector<int> edited = values_of(0);
    ASSERT_TRUE(session->save_project(url("on.kzb")));
    face->set_section_on_from_qml(false);
    ASSERT_TRUE(session->save_project(url("off.kzb")));

    QFile on_file(path("on.kzb"));
    QFile off_file(path("off.kzb"));
    ASSERT_TRUE(on_file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(off_file.open(QIODevice::ReadOnly));
    // The packet's payload (its layout is checked above) is in the one file only.
    const QByteArray payload = Bytes().i32(1).u8(0).i32(1).values(edited).b;
    EXPECT_TRUE(off_file.readAll().contains(payload));
    EXPECT_FALSE(on_file.readAll().contains(payload));

    session->close();
    EXPECT_TRUE(face->inq_all_saved_values().empty());
    QSignalSpy states(main->inq_signals(), &TorvaneSignals::setSectionOn);
    ASSERT_TRUE(session->open(url("off.kzb")));
    EXPECT_FALSE(face->inq_section_on());
    EXPECT_EQ(face->inq_saved_values(), edited);
    bool told_off = false;
    for (const QList<QVariant>& s : states)
        if (s[0].toString() == QLatin1String("face"))
            told_off = !s[1].toBool();
    EXPECT_TRUE(told_off);
    face->set_section_on_from_qml(true);
    EXPECT_EQ(values_of(0), edited);
}

// Without a face editor the section is disabled and says why; the sliders push nothing.
namespace {
class FaceModeWithoutEditor : public SessionFixture
{
};
} // namespace

TEST_F(FaceModeWithoutEditor, SectionDisabledWithItsReason)
{
    QImage photo(320, 400, QImage::Format_RGB32);
    photo.fill(qRgb(120, 100, 90));
    ASSERT_TRUE(photo.save(path("plain.png")));
    ASSERT_TRUE(session->open(url("plain.png")));
    // No editor is installed: the state only lays out the person.
    TestFaceEditorState unused;
    add_face_people(*session->inq_project(), unused, {VRect(VPoint2D(200, 300), 40, 50, 0)});
    auto* face = qobject_cast<TorvaneModeEditFace*>(main->inq_mode_by_name(QStringLiteral("EDIT_FACE")));
    ASSERT_NE(face, nullptr);
    QSignalSpy enabled(main->inq_signals(), &TorvaneSignals::setSectionEnabled);
    main->init_modes_for_project();
    bool disabled = false;
    for (const QList<QVariant>& e : enabled)
        if (e[0].toString() == QLatin1String("face"))
            disabled = !e[1].toBool();
    EXPECT_TRUE(disabled);
    EXPECT_EQ(face->inq_unavailable_text(), QStringLiteral("face editing is not available yet"));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_FACE"), true));
    main->inq_undo_stack()->clear();
    face->slider_changed(QStringLiteral("smile"), 0.5);
    EXPECT_EQ(main->inq_undo_stack()->count(), 0);
    EXPECT_EQ(face->inq_control_value(1801), 0);
    session->close();
    EXPECT_TRUE(face->inq_unavailable_text().isEmpty());
}

// The face mode's canvases: "Markup" beside "After", both canvases shown, the view on the
// face enlarged 1.5 times; the companion on the left is the face markup.
TEST_F(FaceModeTest, CanvasTitlesAndLayout)
{
    QSignalSpy titles(main->inq_signals(), &TorvaneSignals::setLeftRightCanvasTitleText);
    face->update_canvas_titles();
    ASSERT_EQ(titles.count(), 1);
    EXPECT_EQ(titles[0][0].toString(), QStringLiteral("Markup"));
    EXPECT_EQ(titles[0][1].toString(), QStringLiteral("After"));
    EXPECT_EQ(face->inq_default_canvas_visibility(), OrvixVisionLib::VString("BOTH_CANVASES"));
    const VRect view = face->inq_default_view_rect();
    EXPECT_NEAR(view.centre.inq_dist(VPoint2D(30, 600)), 0.0, 1e-9);
    EXPECT_NEAR(view.width, 45.0, 1e-9);
    ASSERT_NE(face->inq_companion(), nullptr);
    EXPECT_EQ(face->inq_companion()->inq_name(), QStringLiteral("EDIT_FACE_MARKUP"));
}
