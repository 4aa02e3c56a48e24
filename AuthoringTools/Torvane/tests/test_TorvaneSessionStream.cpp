#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStoredForm.h"
#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/ImageWarp/WarpParameterInterface.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Network/GAnalytics.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamRead.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/BodySculpting/tests/DataFolderTestSupport.h"
#include "AuthoringTools/BodySculpting/tests/TorsoTemplateTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWFile.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

using BodySculpting::BodyModelProject;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VString;

namespace {

// Big-endian payloads written out by hand, independently of the program's streams.
struct Bytes
{
    QByteArray b;
    Bytes& u8(int v)
    {
        b.append(char(v));
        return *this;
    }
    Bytes& i32(int32_t v)
    {
        const uint32_t u = uint32_t(v);
        for (int shift = 24; shift >= 0; shift -= 8)
            b.append(char((u >> shift) & 0xff));
        return *this;
    }
    Bytes& f32(float v)
    {
        int32_t i = 0;
        std::memcpy(&i, &v, 4);
        return i32(i);
    }
    Bytes& text(const char* s)
    {
        b.append(s);
        b.append('\0');
        return *this;
    }
    Bytes& raw(const QByteArray& more)
    {
        b.append(more);
        return *this;
    }
};

// The body-model project's packets of a project, then the given packets as they are.
class PacketWriter : public BodySculpting::BodyModelProjectStreamWrite
{
public:
    PacketWriter(const BodyModelProject& project_in, std::vector<std::pair<int, QByteArray>> packets_in)
        : BodySculpting::BodyModelProjectStreamWrite(project_in), packets(std::move(packets_in))
    {
    }

protected:
    void write_extra_packets() override
    {
        for (const auto& [type, payload] : packets) {
            begin_packet(type).write(payload.constData(), int(payload.size()));
            end_packet(false, false);
        }
    }

private:
    std::vector<std::pair<int, QByteArray>> packets;
};

// A face editor that keeps the project bytes it was given and writes fixed ones.
class BytesFaceEditor : public BodySculpting::FaceEditorHost
{
public:
    explicit BytesFaceEditor(int mode) : BodySculpting::FaceEditorHost(mode) {}
    bool load_face_editor_data(const ZByteBuffer& data) override
    {
        loaded() = QByteArray(reinterpret_cast<const char*>(data.data), data.size);
        return true;
    }
    bool write_face_editor_data(ZByteBuffer& data) override
    {
        data = ZByteBuffer(written().constData(), int(written().size()));
        return true;
    }
    static QByteArray& loaded()
    {
        static QByteArray bytes;
        return bytes;
    }
    static QByteArray& written()
    {
        static QByteArray bytes;
        return bytes;
    }
};

QByteArray as_bytes(const ZByteBuffer& buffer)
{
    return QByteArray(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

class SessionStreamTest : public SessionFixture
{
protected:
    SessionStreamTest() { QSettings().remove(QStringLiteral("AutosaveThreshold")); }
    ~SessionStreamTest() override
    {
        TorvaneSession::set_save_hook({});
        QSettings().remove(QStringLiteral("AutosaveThreshold"));
    }

    // A photograph of seeded random blocks, opened in lite mode: one person with curve
    // sets, the document in the mode "EDIT_TOOLS".
    void open_person(int width = 360, int height = 320)
    {
        QImage image(width, height, QImage::Format_RGB32);
        QRandomGenerator random(11);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, ((x / 24 + y / 24) % 2) ? qRgb(200, 150, 120) : qRgb(random.bounded(64), 40, 90));
        ASSERT_TRUE(image.save(path("person.png")));
        ASSERT_TRUE(session->open_lite(url("person.png")));
        ASSERT_EQ(session->inq_project()->inq_no_body_models(), 1);
    }

    BodySculpting::ImageWarper* warper() const { return main->inq_image_manipulator()->inq_image_warper(); }

    // Writes the open project's body-model packets and the given packets to a file.
    void write_with_packets(const QString& file_path, std::vector<std::pair<int, QByteArray>> packets)
    {
        PacketWriter writer(*session->inq_project(), std::move(packets));
        ZWFile file;
        ASSERT_TRUE(file.open(ZFilePath(file_path)));
        writer.write(file);
        file.close();
    }

    // Opens the file as a project; the messages shown come back in `messages`.
    bool open_project(const QString& name, QStringList* messages = nullptr)
    {
        QSignalSpy shown(main->inq_signals(), &TorvaneSignals::showMessageDialog);
        const bool ok = session->open(url(name));
        if (messages != nullptr)
            for (const QList<QVariant>& m : shown)
                messages->append(m[1].toString());
        return ok;
    }
};

} // namespace

// A saved document comes back with its own state: person indices, skin settings, the
// warp constraints and brush offsets, the face editor's project, the mode and the lite
// flag.
TEST_F(SessionStreamTest, SavedDocumentReopensWithItsState)
{
    BytesFaceEditor::written() = QByteArray("!#QZX \n\0face-editor-project", 27);
    BodySculpting::FaceEditorHost::install_factory([](int mode) { return std::make_unique<BytesFaceEditor>(mode); });
    struct Restore
    {
        ~Restore() { BodySculpting::FaceEditorHost::install_factory({}); }
    } restore;

    for (const bool lite : {true, false}) {
        SCOPED_TRACE(lite ? "lite" : "full");
        open_person();
        session->set_second_person(4);
        session->set_lite_mode(lite);
        BodySculpting::PhotometricParameters& skin =
            session->inq_current_body_model()->inq_photometric_parameters();
        skin.left_leg_angle = 12.5;
        skin.replace_belly_flag = true;
        skin.tuck_belly = 0.25;
        skin.extra_flag = false;
        skin.belly_button_replacement = 3;
        warper()->inq_constraint_manager_interface()->set_mls_max_weight(7.5);
        BodySculpting::ImageMeshes* meshes = warper()->inq_image_meshes();
        warper()->update_warp();
        VPoint2DVec offsets(meshes->inq_brush_offsets().size());
        ASSERT_GT(offsets.size(), 4);
        QRandomGenerator random(5);
        for (int i = 0; i < offsets.size(); ++i)
            offsets[i] = VPoint2D(random.bounded(8.0) - 4.0, random.bounded(8.0) - 4.0);
        meshes->set_brush_offsets(offsets, true);
        ASSERT_NE(main->inq_image_manipulator()->inq_face_manipulator(), nullptr);

        session->set_modified(true);
        ASSERT_TRUE(session->save_project(url("saved.kzb")));
        EXPECT_FALSE(session->inq_modified());
        EXPECT_EQ(session->inq_filename(), url("saved.kzb"));
        session->close();

        BytesFaceEditor::loaded().clear();
        ASSERT_TRUE(open_project("saved.kzb"));
        EXPECT_EQ(session->inq_current_person(), 0);
        EXPECT_EQ(session->inq_second_person(), 4);
        EXPECT_EQ(session->inq_lite_mode(), lite);
        ASSERT_NE(main->inq_main_mode(), nullptr);
        EXPECT_EQ(main->inq_main_mode()->inq_name(), "EDIT_TOOLS");
        const BodySculpting::PhotometricParameters& back =
            session->inq_current_body_model()->inq_photometric_parameters();
        EXPECT_EQ(back.left_leg_angle, 12.5);
        EXPECT_TRUE(back.replace_belly_flag);
        EXPECT_FALSE(back.replace_left_leg_flag);
        EXPECT_EQ(back.tuck_belly, 0.25);
        EXPECT_FALSE(back.extra_flag);
        EXPECT_EQ(back.belly_button_replacement, 3);
        EXPECT_EQ(warper()->inq_constraint_manager_interface()->inq_mls_max_weight(), 7.5);
        const VPoint2DVec& read = warper()->inq_image_meshes()->inq_brush_offsets();
        ASSERT_EQ(read.size(), offsets.size());
        for (int i = 0; i < read.size(); ++i) {
            EXPECT_NEAR(read[i].x, offsets[i].x, 1e-5) << i;
            EXPECT_NEAR(read[i].y, offsets[i].y, 1e-5) << i;
        }
        EXPECT_EQ(BytesFaceEditor::loaded(), BytesFaceEditor::written());
        EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 360);
        session->close();
    }
}

// Reading a project's skin settings and setting up its modes are timed and reported to
// the usage analytics as load timings.
TEST_F(SessionStreamTest, ProjectReadingIsTimedForUsageAnalytics)
{
    const QString consent_key = QStringLiteral("AnalyticsEnabled");
    const QVariant consent_before = QSettings().value(consent_key);
    QSettings().setValue(consent_key, true);
    TorvaneAnalytics analytics;
    main.reset();
    main = std::make_unique<TorvaneMain>(new TorvaneSettings(), &analytics, OrvixVisionLib::VString(), false, false);
    session = main->inq_session();
    open_person();
    ASSERT_TRUE(session->save_project(url("timed.kzb")));
    session->close();
    GAnalytics::instance()->clear_queue();
    ASSERT_TRUE(open_project("timed.kzb"));
    QStringList timings;
    for (const GAnalytics::Hit& hit : GAnalytics::instance()->inq_queue())
        if (hit.kind == GAnalytics::HitKind::timing && hit.category == QLatin1String("LoadTimings"))
            timings.append(hit.action);
    EXPECT_TRUE(timings.contains(QStringLiteral("ReadFromFile_photometric"))) << timings.join(' ').toStdString();
    EXPECT_TRUE(timings.contains(QStringLiteral("InitModesFromFile"))) << timings.join(' ').toStdString();
    session->close();
    main.reset();
    session = nullptr;
    GAnalytics::instance()->clear_queue();
    if (consent_before.isValid())
        QSettings().setValue(consent_key, consent_before);
    else
        QSettings().remove(consent_key);
}

// One hand-written packet after the body-model project's packets, and what it leaves in
// the reopened document.
TEST_F(SessionStreamTest, EachSessionPacketReadsIntoItsObject)
{
    open_person();
    const QByteArray skin = Bytes()
                                .f32(-3.0f)
                                .f32(20.0f)
                                .u8(0)
                                .u8(1)
                                .u8(1)
                                .f32(0.5f)
                                .f32(0.75f)
                                .f32(1.0f)
                                .f32(2.0f)
                                .b;
    // The constraint manager's state in the current layout, and the older one (two
    // layouts before 0x2102) that adds four strengths around the maximum weight.
    BodySculpting::ImageWarpConstraintManagerInterface fresh(session->inq_project()->inq_image()->inq_image_size());
    fresh.set_mls_max_weight(6.5);
    ZByteBuffer state;
    {
        ZWMemory out(&state);
        fresh.write_stream(out);
    }
    const QByteArray current = as_bytes(state);
    const QByteArray older = Bytes().f32(0.9f).raw(current.left(4)).f32(0.8f).f32(0.7f).f32(0.6f).raw(current.mid(4)).b;
    const BodySculpting::ImageMeshes* meshes = warper()->inq_image_meshes();
    warper()->update_warp();
    const int vertices = meshes->inq_brush_offsets().size();
    ASSERT_GT(vertices, 4);
    Bytes one_short;
    one_short.i32(vertices - 1);
    for (int i = 0; i < vertices - 1; ++i)
        one_short.f32(1.0f).f32(1.0f).u8(1);

    // A view rectangle: width, height, angle, then the centre (x, y and its valid flag).
    const QByteArray view = Bytes().f32(100.0f).f32(80.0f).f32(0.0f).f32(150.0f).f32(140.0f).u8(1).b;
    struct Case
    {
        const char* what;
        int type;
        QByteArray payload;
        std::function<void()> check;
    };
    const auto mode_is = [this](const char* name) {
        return [this, name] {
            ASSERT_NE(main->inq_main_mode(), nullptr);
            EXPECT_EQ(main->inq_main_mode()->inq_name(), name);
        };
    };
    const auto max_weight_is = [this](double w) {
        return [this, w] { EXPECT_FLOAT_EQ(warper()->inq_constraint_manager_interface()->inq_mls_max_weight(), w); };
    };
    const std::vector<Case> cases = {
        {"one person index", 0x1200, Bytes().i32(0).b,
         [this] {
             EXPECT_EQ(session->inq_current_person(), 0);
             EXPECT_EQ(session->inq_second_person(), -1);
         }},
        {"two person indices", 0x1200, Bytes().i32(0).i32(9).b, [this] { EXPECT_EQ(session->inq_second_person(), 9); }},
        {"skin settings", 0x1701, skin,
         [this] {
             const BodySculpting::PhotometricParameters& p =
                 session->inq_current_body_model()->inq_photometric_parameters();
             EXPECT_EQ(p.left_leg_angle, -3.0);
             EXPECT_EQ(p.right_leg_angle, 20.0);
             EXPECT_FALSE(p.replace_belly_flag);
             EXPECT_TRUE(p.replace_left_leg_flag);
             EXPECT_TRUE(p.replace_right_leg_flag);
             EXPECT_EQ(p.tuck_belly, 0.5);
             EXPECT_EQ(p.skin_smooth_weight, 0.75);
             EXPECT_TRUE(p.extra_flag);
             EXPECT_EQ(p.belly_button_replacement, 2);
         }},
        {"skin settings and a retexturer's state", 0x1701, skin + QByteArray(13, '\x5a'), [] {}},
        {"picture adjustments without an adjuster", 0x2000, Bytes().i32(12).raw(QByteArray(48, '\0')).b, [] {}},
        {"constraints 0x2100", 0x2100, older, max_weight_is(6.5)},
        {"constraints 0x2101", 0x2101, older, max_weight_is(6.5)},
        {"constraints 0x2102", 0x2102, current, max_weight_is(6.5)},
        {"constraints 0x2103", 0x2103, current, max_weight_is(6.5)},
        {"shape sliders", 0x2200, Bytes().i32(1).i32(1).i32(5).raw("waist").i32(0x3FE00000).i32(0).b,
         [this] {
             auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
             ASSERT_NE(shape, nullptr);
             EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), 0.5);
         }},
        {"one brush offset short", 0x2300, one_short.b,
         [this] {
             for (const VPoint2D& p : warper()->inq_image_meshes()->inq_brush_offsets().inq_points())
                 ASSERT_EQ(p.x, 0.0);
         }},
        {"EDIT_BACKGROUND", 0x2400, Bytes().text("EDIT_BACKGROUND").raw(view).b,
         mode_is("EDIT_CONSTRAINTS")},
        {"EDIT_SKIN", 0x2400, Bytes().text("EDIT_SKIN").raw(view).b, mode_is("EDIT_SKIN")},
        {"a mode of the navigator", 0x2400, Bytes().text("NAVIGATOR").raw(view).b,
         mode_is("EDIT_SHAPE")},
        {"no such mode", 0x2400, Bytes().text("EDIT_NOTHING").raw(view).b, mode_is("EDIT_SHAPE")},
        {"the null mode", 0x2400, Bytes().text("NULL").raw(view).b, mode_is("EDIT_SHAPE")},
        {"lite", 0x2500, Bytes().u8(1).b, [this] { EXPECT_TRUE(session->inq_lite_mode()); }},
        {"not lite", 0x2500, Bytes().u8(0).b, [this] { EXPECT_FALSE(session->inq_lite_mode()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_with_packets(path("packet.kzb"), {{c.type, c.payload}});
        ReportCapture reports;
        QStringList messages;
        ASSERT_TRUE(open_project("packet.kzb", &messages));
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        c.check();
        if (c.type == 0x2300) {
            EXPECT_EQ(reports.inq_messages().count("TorvaneSessionStreamRead::read_warp_offsets -- Number of offsets "
                                                   "different from number of mesh points\n"),
                      1);
        }
        // The next file is written from the project just read: its body-model packets are
        // the same.
    }
}

// The face editor's project travels as it is when no face editor takes it; a stated length
// beyond the data is a read error.
TEST_F(SessionStreamTest, FaceEditorProjectIsKeptWithoutAFaceEditor)
{
    open_person();
    const QByteArray project_bytes("!#QZX \n\0kept bytes", 18);
    write_with_packets(path("face.kzb"), {{0x1900, project_bytes}});
    ASSERT_TRUE(open_project("face.kzb"));
    ASSERT_TRUE(session->save_project(url("again.kzb")));
    session->close();

    BodyModelProject project;
    TorvaneSessionStreamRead reader(&project, nullptr, nullptr);
    ZRFile file;
    ASSERT_TRUE(file.open(ZFilePath(path("again.kzb"))));
    ASSERT_EQ(reader.read_project(file), 0);
    EXPECT_EQ(as_bytes(reader.inq_unclaimed_face_editor_data()), project_bytes);

    ZByteBuffer short_payload(QByteArray("abc"));
    ZRMemory in(&short_payload);
    EXPECT_EQ(reader.handle_packet(in, 0x1900, 4), 5);
}

// The skin work is saved with the project: the smoothing weight, the tummy tuck, the belly-button
// choice and the retouched pixels of the skin layers come back; the layer is stored without the
// tuck, and the reopened layers prepared again show the tucked torso byte for byte.
TEST_F(SessionStreamTest, SkinLayersReopenWithTheProject)
{
    const auto same_pixels = [](const ZGeneralPixelMap& a, const ZGeneralPixelMap& b) {
        if (a.width != b.width || a.height != b.height || a.type != b.type)
            return false;
        for (int y = 0; y < a.height; ++y)
            if (std::memcmp(a.row(y), b.row(y), size_t(a.width * a.bytes_per_pixel)) != 0)
                return false;
        return true;
    };
    // The person: the upright test body with a face box 40 high (scale unit 2).
    open_person(400, 720);
    BodySculpting::BodyModel& person = *session->inq_current_body_model();
    {
        ReportCapture quiet;
        person = *fitted_model();
    }
    person.inq_face()->set_face_rect(OrvixVisionLib::VRect(VPoint2D(200, 30), 40, 40, 0));
    // Held as a session holds its people: as the project file keeps them.
    BodySculpting::round_to_stored_form(person);
    person.inq_photometric_parameters().skin_smooth_weight = 0.375;
    BodySculpting::ImageRetexturer* retexturer = main->inq_image_manipulator()->inq_image_retexturer();
    ASSERT_NE(retexturer, nullptr);

    // Torso templates laid on the person's own torso, for the retexturer made here and the one
    // the reader makes.
    const OrvixVisionLib::VRect torso = retexturer->inq_curve_set_rect(person, 2);
    ASSERT_FALSE(torso.is_empty());
    QTemporaryDir data;
    const std::string templates =
        torso_templates::template_file(2, {torso_templates::part_on_model(person, torso, 0, 0, 23)});
    for (const char* name : {"torso_female.bin", "torso_male.bin"}) {
        QFile file(data.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(templates.data(), qint64(templates.size()));
    }
    const ScopedDataFolder scoped(data.path());
    {
        ReportCapture quiet;
        retexturer->reset_gender(person.inq_face()->is_female());
    }
    retexturer->reset_layers(false);
    const ZGeneralPixelMap& photo = *session->inq_project()->inq_image()->inq_original_image();
    ZGeneralPixelMap patch(25, 18, photo.type);
    QRandomGenerator random(31);
    for (int y = 0; y < patch.height; ++y)
        for (int i = 0; i < patch.width * patch.bytes_per_pixel; ++i)
            patch.row(y)[i] = uint8_t(random.bounded(256));
    retexturer->paste_patch(patch, ZIntRect(40, 60, 65, 78));
    const ZGeneralPixelMap retouched(*retexturer->inq_retextured());

    person.set_belly_button(torso.centre, true);
    person.inq_photometric_parameters().set_tuck_belly(0.5);
    person.inq_photometric_parameters().belly_button_replacement = 2;
    {
        ReportCapture quiet;
        retexturer->prepare_torso(person);
    }
    ASSERT_NE(retexturer->inq_belly_patch(), nullptr);
    retexturer->apply_tummy_tuck(person);
    const ZGeneralPixelMap tucked(*retexturer->inq_retextured());
    ASSERT_FALSE(same_pixels(tucked, retouched));
    ASSERT_TRUE(session->save_project(url("skin.kzb")));
    EXPECT_TRUE(same_pixels(*retexturer->inq_retextured(), tucked));
    session->close();

    ASSERT_TRUE(open_project("skin.kzb"));
    BodySculpting::BodyModel& back_person = *session->inq_current_body_model();
    const BodySculpting::PhotometricParameters& values = back_person.inq_photometric_parameters();
    EXPECT_EQ(values.skin_smooth_weight, 0.375);
    EXPECT_EQ(values.tuck_belly, 0.5);
    EXPECT_EQ(values.belly_button_replacement, 2);
    ASSERT_TRUE(main->inq_image_manipulator()->has_image_retexturer());
    BodySculpting::ImageRetexturer* reopened = main->inq_image_manipulator()->inq_image_retexturer();
    ASSERT_NE(reopened->inq_retextured(), nullptr);
    // The saved tuck is put back as soon as the project is open, so that the picture and
    // an export carry it before the skin section is entered; the layer under it is the
    // one saved.
    EXPECT_TRUE(same_pixels(*reopened->inq_retextured(), tucked));
    EXPECT_EQ(reopened->remove_tuck_and_find_changed_box(), ZIntRect(40, 60, 65, 78));
    EXPECT_TRUE(same_pixels(*reopened->inq_retextured(), retouched));
    ASSERT_NE(reopened->inq_smoothed_torso(), nullptr);
    reopened->prepare_torso(back_person);
    reopened->apply_tummy_tuck(back_person);
    EXPECT_TRUE(same_pixels(*reopened->inq_retextured(), tucked));
}

// Without a session the session's own packets are not this reader's.
TEST_F(SessionStreamTest, SessionPacketsNeedASession)
{
    BodyModelProject project;
    TorvaneSessionStreamRead reader(&project, nullptr, nullptr);
    for (const auto& [type, payload] : std::vector<std::pair<int, QByteArray>>{
             {0x1200, Bytes().i32(1).i32(2).b}, {0x2200, Bytes().i32(0).b}, {0x2500, Bytes().u8(1).b},
             {0x2A00, Bytes().i32(1).i32(0).b}}) {
        ZByteBuffer bytes(payload);
        ZRMemory in(&bytes);
        EXPECT_EQ(reader.handle_packet(in, type, int(payload.size())), 4) << type;
    }
}

// Damaged project files are refused with the reader's message, never a crash.
TEST_F(SessionStreamTest, DamagedProjectFilesAreRefused)
{
    open_person(320, 300);
    warper()->update_warp();
    ASSERT_TRUE(session->save_project(url("whole.kzb")));
    session->close();
    const QByteArray whole = picture_oracle::file_bytes(path("whole.kzb"));
    ASSERT_GT(whole.size(), 1000);

    QRandomGenerator random(23);
    std::vector<std::pair<QString, QByteArray>> damaged;
    for (int cut : {0, 4, 8, 9, 40, int(whole.size()) / 2, int(whole.size()) - 300, int(whole.size()) - 40,
                    int(whole.size()) - 1})
        damaged.emplace_back(QString("cut at %1").arg(cut), whole.left(cut));
    // Flips anywhere, and more of them among the document's own packets at the end.
    for (int i = 0; i < 48; ++i) {
        const int span = i < 24 ? int(whole.size()) : 600;
        const int at = int(whole.size()) - span + int(random.bounded(span));
        QByteArray flipped = whole;
        flipped[at] = char(flipped[at] ^ (1 << random.bounded(8)));
        damaged.emplace_back(QString("bit flip at %1").arg(at), flipped);
    }
    int refused = 0;
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what.toStdString());
        QFile file(path("damaged.kzb"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        QStringList messages;
        const bool opened = open_project("damaged.kzb", &messages);
        if (what.startsWith("cut")) {
            EXPECT_FALSE(opened);
        }
        if (!opened) {
            ++refused;
            ASSERT_EQ(messages.size(), 1);
            // The file, then the reason on the next line.
            EXPECT_TRUE(messages[0].startsWith("Failed to read project file from: " + path("damaged.kzb") + "\n"))
                << messages[0].toStdString();
            EXPECT_FALSE(messages[0].section('\n', 1).trimmed().isEmpty()) << messages[0].toStdString();
            EXPECT_FALSE(session->inq_file_is_open());
        }
        session->close();
    }
    EXPECT_GE(refused, 9);
}

// A save that fails leaves the old project file and the autosave file byte for byte, and
// the document keeps its address and its unsaved changes.
TEST_F(SessionStreamTest, FailedSaveLeavesTheOldFiles)
{
    open_person();
    ASSERT_TRUE(session->save_project(url("old.kzb")));
    const QByteArray old_bytes = picture_oracle::file_bytes(path("old.kzb"));
    QSettings().setValue("AutosaveThreshold", 0);
    session->set_modified(true);
    session->autosave_if_due();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_autosave_job()->is_running(); }, 20000));
    const QString autosave = session->inq_autosave_path(false);
    const QByteArray autosave_bytes = picture_oracle::file_bytes(autosave);
    ASSERT_FALSE(autosave_bytes.isEmpty());
    session->inq_current_body_model()->inq_photometric_parameters().tuck_belly = 0.5;
    session->set_modified(true);

    const bool root = ::geteuid() == 0;
    for (const char* how : {"hook throws", "read-only folder"}) {
        SCOPED_TRACE(how);
        QString target = path("old.kzb");
        if (QByteArray(how) == "hook throws") {
            TorvaneSession::set_save_hook([](const QString&) { throw std::runtime_error("disk full"); });
        } else {
            if (root)
                continue;  // the superuser writes into read-only folders
            TorvaneSession::set_save_hook({});
            ASSERT_TRUE(QDir().mkpath(path("locked")));
            ASSERT_TRUE(QFile::copy(path("old.kzb"), path("locked/old.kzb")));
            ASSERT_EQ(::chmod(QFile::encodeName(path("locked")).constData(), 0555), 0);
            target = path("locked/old.kzb");
        }
        QSignalSpy shown(main->inq_signals(), &TorvaneSignals::showMessageDialog);
        QSignalSpy title(main->inq_signals(), &TorvaneSignals::updateTitleBarFilename);
        EXPECT_FALSE(session->save_project(QUrl::fromLocalFile(target).toString()));
        ASSERT_EQ(shown.count(), 1);
        EXPECT_EQ(shown[0][0].toString(), "Error");
        // The message says why.
        EXPECT_TRUE(shown[0][1].toString().startsWith("Failed to write project file to " + target + "\n"));
        if (QByteArray(how) == "hook throws")
            EXPECT_EQ(shown[0][1].toString(), "Failed to write project file to " + target + "\ndisk full");
        else
            EXPECT_GT(shown[0][1].toString().size(), ("Failed to write project file to " + target + "\n").size());
        EXPECT_EQ(title.count(), 0);
        EXPECT_EQ(picture_oracle::file_bytes(target), old_bytes);
        EXPECT_EQ(picture_oracle::file_bytes(autosave), autosave_bytes);
        EXPECT_EQ(session->inq_filename(), url("old.kzb"));
        EXPECT_TRUE(session->inq_modified());
        EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::Files).filter("old.kzb").size(), 1);
        ::chmod(QFile::encodeName(path("locked")).constData(), 0755);
    }
}

// The saved file's name always ends in ".kzb"; the document is bound to the file written.
TEST_F(SessionStreamTest, SavePathGetsTheProjectExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/p/a.jpg", "/p/a.kzb"},     {"/p/a.KZB", "/p/a.kzb"},         {"/p/a.kzb", "/p/a.kzb"},
        {"/p/a.b.png", "/p/a.b.kzb"}, {"/p.x/noext", "/p.x/noext.kzb"}, {"/p/a.qzb", "/p/a.kzb"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TorvaneSession::project_save_path(in), out) << in;

    // Nothing open: nothing written, and the answer is true.
    EXPECT_TRUE(session->save_project(url("nothing.kzb")));
    EXPECT_FALSE(QFile::exists(path("nothing.kzb")));

    open_person();
    ASSERT_TRUE(session->save_project(url("photo.jpg")));
    EXPECT_TRUE(QFile::exists(path("photo.kzb")));
    EXPECT_FALSE(QFile::exists(path("photo.jpg")));
    EXPECT_EQ(session->inq_filename(), url("photo.kzb"));
    ASSERT_TRUE(session->save_project(url("upper.KZB")));
    EXPECT_TRUE(QFileInfo(path("upper.kzb")).exists());
    EXPECT_TRUE(QDir(dir.path()).entryList({"upper.*"}).contains("upper.kzb"));
}

// The autosave of a changed document is written when the file is missing (this instance
// wrote none, or the file was deleted since) or at least the threshold old, on the
// autosave's own thread.
TEST_F(SessionStreamTest, AutosaveFollowsItsThreshold)
{
    open_person();
    session->set_modified(true);
    const QString autosave = session->inq_autosave_path(true);
    TorvaneBackgroundJob* job = session->inq_autosave_job();
    // Asks for the autosave over a file marked "old"; true when it was written.
    const auto written_when_asked = [&] {
        QFile file(autosave);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("old") == 3);
        file.close();
        session->autosave_if_due();
        EXPECT_TRUE(QTest::qWaitFor([job] { return !job->is_running(); }, 20000));
        return picture_oracle::file_bytes(autosave).startsWith("!#QZB \n");
    };
    const struct
    {
        const char* when;
        int threshold;
        bool written;
    } cases[] = {
        {"none written yet", 300, true}, {"written a moment ago", 300, false}, {"threshold 0", 0, true},
        {"a moment ago, 1 s threshold", 1, false},
    };
    QFile::remove(autosave);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        QSettings().setValue("AutosaveThreshold", c.threshold);
        EXPECT_EQ(written_when_asked(), c.written);
    }
    // At least the threshold old.
    EXPECT_TRUE(QTest::qWaitFor(written_when_asked, 20000));
    // Deleted by the session (the work was saved), then changed again.
    QSettings().setValue("AutosaveThreshold", 300);
    ASSERT_TRUE(session->save_project(url("saved.kzb")));
    ASSERT_FALSE(QFile::exists(autosave));
    session->set_modified(true);
    EXPECT_TRUE(written_when_asked());
    EXPECT_FALSE(written_when_asked());
}

// An editing section's start asks for the autosave: it is written on the autosave's own
// thread while the section is shown and answers, and leaves the document's address and
// unsaved state alone.
TEST_F(SessionStreamTest, SectionStartAutosavesBesideTheWindow)
{
    open_person();
    session->set_modified(true);
    QSettings().setValue("AutosaveThreshold", 0);
    const QString autosave = session->inq_autosave_path(true);
    QFile::remove(autosave);
    // The write is held on its thread until let go; one on the window thread is noted.
    std::promise<void> let_go;
    const std::shared_future<void> released = let_go.get_future().share();
    std::atomic<bool> on_window{false};
    std::atomic<bool> held{false};
    TorvaneSession::set_save_hook([&, released](const QString&) {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            on_window = true;
            return;
        }
        held = true;
        released.wait_for(std::chrono::seconds(60));
    });
    ASSERT_TRUE(main->set_mode("EDIT_SHAPE", false));
    EXPECT_FALSE(on_window.load()) << "the autosave was written on the window thread";
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 20000));
    EXPECT_TRUE(session->inq_autosave_job()->is_running());
    EXPECT_FALSE(QFile::exists(autosave));
    let_go.set_value();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session->inq_autosave_job()->is_running(); }, 20000));
    TorvaneSession::set_save_hook({});
    EXPECT_TRUE(picture_oracle::file_bytes(autosave).startsWith("!#QZB \n"));
    EXPECT_TRUE(session->inq_filename().isEmpty());
    EXPECT_TRUE(session->inq_modified());
}

// Each running instance writes an autosave file of its own: neither offers, writes nor
// deletes the other's while both run. When one ends without removing its file (as a
// crash leaves it), the other offers it.
TEST_F(SessionStreamTest, EachInstanceHasItsOwnAutosave)
{
    open_person();
    session->set_modified(true);
    session->autosave_now();
    const QString autosave = session->inq_autosave_path(false);
    const QByteArray first = picture_oracle::file_bytes(autosave);
    ASSERT_TRUE(first.startsWith("!#QZB \n"));
    EXPECT_FALSE(session->autosave_file_exists());

    std::unique_ptr<TorvaneMain> other = make_main();
    TorvaneSession* second = other->inq_session();
    const QString second_autosave = second->inq_autosave_path(true);
    EXPECT_NE(second_autosave, autosave);
    EXPECT_TRUE(second->holds_autosave_lock());
    EXPECT_FALSE(second->autosave_file_exists());
    ASSERT_TRUE(QFile::copy(path("person.png"), path("other.png")));
    ASSERT_TRUE(second->open_lite(QUrl::fromLocalFile(path("other.png")).toString()));
    second->set_modified(true);
    second->autosave_now();
    EXPECT_TRUE(picture_oracle::file_bytes(second_autosave).startsWith("!#QZB \n"));
    second->open_autosaved_project();
    ASSERT_TRUE(wait_for_opening(second));
    EXPECT_EQ(second->inq_file_path().to_qstring(), path("other.png"));
    second->close();
    EXPECT_FALSE(QFile::exists(second_autosave));
    EXPECT_EQ(picture_oracle::file_bytes(autosave), first);
    EXPECT_FALSE(session->autosave_file_exists());

    // The first instance ends without removing its file: the second offers it.
    main.reset();
    session = nullptr;
    EXPECT_TRUE(QFile::exists(autosave));
    EXPECT_EQ(second->inq_recoverable_autosave_files(), QStringList{QFileInfo(autosave).absoluteFilePath()});
    second->open_autosaved_project();
    ASSERT_TRUE(wait_for_opening(second));
    ASSERT_TRUE(second->inq_file_is_open());
    EXPECT_TRUE(second->inq_modified());
    EXPECT_FALSE(QFile::exists(autosave));
    EXPECT_EQ(picture_oracle::file_bytes(second_autosave), first);
    second->close();
    EXPECT_FALSE(QFile::exists(second_autosave));
    main = std::move(other);
}

// A lite document read from a project file named in upper case becomes a full project of
// its photograph, which is first written to a file of its own.
TEST_F(SessionStreamTest, FullProjectFromALiteProjectFileInUpperCase)
{
    open_person();
    for (const char* name : {"lite.KZB"}) {
        SCOPED_TRACE(name);
        BodySculpting::BodyModelProjectStreamWrite writer(*session->inq_project());
        ZWFile file;
        ASSERT_TRUE(file.open(ZFilePath(path(name))));
        writer.write(file);
        file.close();
        ASSERT_TRUE(session->open_lite(url(name)));
        session->newFromLiteMode();
        ASSERT_TRUE(wait_for_opening(session));
        ASSERT_TRUE(session->inq_file_is_open());
        EXPECT_FALSE(session->inq_lite_mode());
        const QFileInfo written(session->inq_file_path().to_qstring());
        EXPECT_TRUE(written.fileName().startsWith("QZB-"));
        EXPECT_EQ(written.suffix(), "png");
        EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 360);
        QFile::remove(written.absoluteFilePath());
    }
}

// The border strength chosen with no border held: a payload that is short, long, of no
// known layout or out of range is refused and leaves the warper's value as it was; a
// later layout is skipped; a good one is taken.
TEST_F(SessionStreamTest, BorderStrengthPacketIsChecked)
{
    open_person();
    const auto parameters = warper()->inq_warp_parameter_interface();
    ASSERT_NE(parameters, nullptr);
    TorvaneSessionStreamRead reader(session->inq_project(), main->inq_image_manipulator(), nullptr);
    const auto read = [&](const QByteArray& payload) {
        ZByteBuffer bytes(payload);
        ZRMemory in(&bytes);
        return reader.handle_packet(in, TorvaneSessionStreamRead::PACKET_BORDER_STRENGTH, int(payload.size()));
    };
    ASSERT_EQ(read(Bytes().i32(1).f32(12.5f).b), 0);
    ASSERT_EQ(parameters->inq_chosen_border_strength(), std::optional<double>(12.5));
    const struct {
        const char* what;
        QByteArray payload;
        int result;
    } cases[] = {
        {"not a number", Bytes().i32(1).f32(std::nanf("")).b, 5},
        {"infinite", Bytes().i32(1).f32(INFINITY).b, 5},
        {"zero", Bytes().i32(1).f32(0.0f).b, 5},
        {"negative", Bytes().i32(1).f32(-3.0f).b, 5},
        {"too strong", Bytes().i32(1).f32(2e7f).b, 5},
        {"layout 0", Bytes().i32(0).f32(3.0f).b, 5},
        {"ends early", Bytes().i32(1).b, 1},
        {"no version", Bytes().u8(1).b, 1},
        {"more than its record", Bytes().i32(1).f32(3.0f).u8(0).b, 2},
        {"a later layout", Bytes().i32(2).f32(3.0f).f32(4.0f).b, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.payload), c.result);
        EXPECT_EQ(parameters->inq_chosen_border_strength(), std::optional<double>(12.5));
    }
}

// The entry naming the photograph a project was made from holds a relative path when the
// project was moved by hand or written by another tool: the project opens, the path read
// against the project's folder, and an export over that photograph is still refused.
TEST_F(SessionStreamTest, RelativeSourcePhotographPathIsReadAgainstTheProjectFolder)
{
    open_person();
    const QString folder = QFileInfo(path("person.png")).absolutePath();
    const struct {
        const char* what;
        const char* written;
        QString expected;
    } cases[] = {
        {"beside the project", "person.png", folder + "/person.png"},
        {"in a folder beside it", "photographs/messi5-enlarged-6000px.jpg",
         folder + "/photographs/messi5-enlarged-6000px.jpg"},
        {"in the folder above", "../elsewhere/./p.jpg", QDir::cleanPath(folder + "/../elsewhere/p.jpg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_with_packets(path("relative.kzb"), {{TorvaneSessionStreamRead::PACKET_SOURCE_PHOTOGRAPH,
                                                   Bytes().i32(1).text(c.written).b}});
        QStringList messages;
        ASSERT_TRUE(open_project("relative.kzb", &messages)) << messages.join('|').toStdString();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        ASSERT_NE(session->inq_document(), nullptr);
        EXPECT_EQ(session->inq_document()->inq_source_photograph(), c.expected);
    }
    // The photograph beside the project is the one it was made from.
    write_with_packets(path("relative.kzb"),
                       {{TorvaneSessionStreamRead::PACKET_SOURCE_PHOTOGRAPH, Bytes().i32(1).text("person.png").b}});
    ASSERT_TRUE(open_project("relative.kzb"));
    EXPECT_TRUE(session->is_source_photograph(path("person.png")));

    // A reader that does not know the project's folder sets the relative path aside.
    TorvaneDocument document(std::make_unique<BodyModelProject>());
    TorvaneSessionStreamRead reader(document.inq_project(), nullptr, session, &document);
    const QByteArray payload = Bytes().i32(1).text("person.png").b;
    ZByteBuffer bytes(payload);
    ZRMemory in(&bytes);
    EXPECT_EQ(reader.handle_packet(in, TorvaneSessionStreamRead::PACKET_SOURCE_PHOTOGRAPH, int(payload.size())), 0);
    EXPECT_TRUE(document.inq_source_photograph().isEmpty());
}

// A project refused over a damaged part says which part in words, never by its packet.
TEST_F(SessionStreamTest, DamagedPartsAreNamedInWords)
{
    open_person();
    const struct {
        int type;
        QByteArray payload;
        const char* part;
    } cases[] = {
        {TorvaneSessionStreamRead::PACKET_SOURCE_PHOTOGRAPH, Bytes().i32(0).text("a.jpg").b,
         "the note of the photograph it was made from"},
        {TorvaneSessionStreamRead::PACKET_SOURCE_PHOTOGRAPH, Bytes().i32(1).text("").b,
         "the note of the photograph it was made from"},
        {TorvaneSessionStreamRead::PACKET_BORDER_STRENGTH, Bytes().i32(1).f32(-3.0f).b, "the picture border's strength"},
        {TorvaneSessionStreamRead::PACKET_CONSTRAINTS_SECTION, Bytes().u8(7).b, "the protection switch"},
        {TorvaneSessionStreamRead::PACKET_LITE, QByteArray(), "the lite mode switch"},
        {BodySculpting::BodyModelProjectStreamRead::PACKET_FACES, Bytes().u8(1).b, "the faces"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        write_with_packets(path("damaged part.kzb"), {{c.type, c.payload}});
        QStringList messages;
        ASSERT_FALSE(open_project("damaged part.kzb", &messages));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].section('\n', 1), QStringLiteral("a part of the project (%1) is damaged").arg(c.part));
        EXPECT_FALSE(messages[0].contains(QLatin1String("packet")) || messages[0].contains(QLatin1String("0x")))
            << messages[0].toStdString();
        // The next file is written from the project open before.
        ASSERT_TRUE(session->inq_file_is_open());
    }
}
