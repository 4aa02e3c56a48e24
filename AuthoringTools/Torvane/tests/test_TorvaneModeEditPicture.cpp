// The picture section: its slider moves and section switch as undo steps, the layouts it
// hands on when it ends, its kept parameters in the project file and across documents,
// and in the real window (offscreen) a slider dragged with the mouse and the header
// switch, the display checked against the adjuster applied to the rendered photograph.
#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/CommandPictureMoveSlider.h"
#include "AuthoringTools/Torvane/Modes/CommandPictureSectionOnOff.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamRead.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PacketBytesTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using BodySculpting::PictureAdjustmentParameter;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

using Bytes = PacketBytes;

int index_of(const char* name)
{
    return TorvaneModeEditPicture::inq_index_of(QString::fromLatin1(name));
}

// The value a slider position gives a parameter of the adjuster's list.
double value_at(int index, double position)
{
    const PictureAdjustmentParameter p = BodySculpting::make_picture_adjustment_parameter(index);
    return p.minimum + (p.maximum - p.minimum) * position;
}

std::vector<double> values_of(const std::vector<PictureAdjustmentParameter>& parameters)
{
    std::vector<double> v;
    for (const PictureAdjustmentParameter& p : parameters)
        v.push_back(p.value);
    return v;
}

std::vector<double> default_values()
{
    return values_of(BodySculpting::make_picture_adjustment_parameters());
}

// A photograph with smooth colour ramps, so that every adjustment changes it.
QImage ramp_photo()
{
    QImage photo(480, 360, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(40 + x * 180 / 480, 30 + y * 200 / 360, 150 - x * 100 / 480));
    return photo;
}

// A document with a photograph and no person, the picture mode current.
class PictureModeTest : public SessionFixture
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_document("picture.png")); }

    void open_document(const char* name)
    {
        ASSERT_TRUE(ramp_photo().save(path(name)));
        ASSERT_TRUE(session->open(url(name)));
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
        picture = qobject_cast<TorvaneModeEditPicture*>(main->inq_mode_by_name(QStringLiteral("EDIT_PICTURE")));
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(picture->inq_adjuster(), nullptr);
        undo_stack()->clear();
    }
    std::vector<double> adjuster_values() const { return values_of(picture->inq_adjuster()->parameters); }
    double value(const char* name) const { return picture->inq_adjuster()->parameters[index_of(name)].value; }
    QUndoStack* undo_stack() const { return main->inq_undo_stack(); }

    TorvaneModeEditPicture* picture = nullptr;
};

} // namespace

// The slider table is the adjuster's parameter order; every name finds its index.
TEST_F(PictureModeTest, SliderTableFollowsTheAdjustersParameters)
{
    const QVariantList table = picture->inq_slider_table();
    ASSERT_EQ(table.size(), 12);
    const std::vector<PictureAdjustmentParameter> defaults = BodySculpting::make_picture_adjustment_parameters();
    for (int i = 0; i < 12; ++i) {
        const QVariantMap entry = table[i].toMap();
        SCOPED_TRACE(entry[QStringLiteral("name")].toString().toStdString());
        EXPECT_EQ(TorvaneModeEditPicture::inq_index_of(entry[QStringLiteral("name")].toString()), i);
        // The default position of each slider is where the parameter has no effect.
        EXPECT_DOUBLE_EQ(entry[QStringLiteral("position")].toDouble(),
                         BodySculpting::inq_normalised_neutral(defaults[static_cast<std::size_t>(i)]));
        EXPECT_DOUBLE_EQ(picture->inq_slider_position(entry[QStringLiteral("name")].toString()),
                         entry[QStringLiteral("position")].toDouble());
    }
    EXPECT_EQ(TorvaneModeEditPicture::inq_index_of(QStringLiteral("black & white")), -1);
    EXPECT_EQ(table[7].toMap()[QStringLiteral("label")].toString(), QStringLiteral("black & white"));
}

// A drag of one slider is one undo step keeping the first old and the last new position;
// the next slider is a step of its own. Echoes, unknown names and positions that are no
// number push nothing; positions outside [0, 1] are held to it.
TEST_F(PictureModeTest, OneDragIsOneUndoStep)
{
    session->set_modified(false);
    for (double p : {0.6, 0.7, 0.85})
        picture->slider_changed(QStringLiteral("contrast"), p);
    ASSERT_EQ(undo_stack()->count(), 1);
    EXPECT_TRUE(session->inq_modified());
    const auto* move = dynamic_cast<const CommandPictureMoveSlider*>(undo_stack()->command(0));
    ASSERT_NE(move, nullptr);
    EXPECT_DOUBLE_EQ(move->inq_old_position(), 0.5);
    EXPECT_DOUBLE_EQ(move->inq_new_position(), 0.85);
    EXPECT_DOUBLE_EQ(value("contrast"), float(value_at(index_of("contrast"), 0.85)));

    picture->slider_changed(QStringLiteral("sepia"), 1.7);
    picture->slider_changed(QStringLiteral("nonsense"), 0.3);
    picture->slider_changed(QStringLiteral("tint"), std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(undo_stack()->count(), 2);
    EXPECT_DOUBLE_EQ(value("sepia"), 1.0);

    // What QML sends back while the mode sets a slider is no move of the user's.
    QObject::connect(picture, &TorvaneModeEditPicture::setSlider, picture,
                     [this](QString, double) { picture->slider_changed(QStringLiteral("blacks"), 0.1); });
    undo_stack()->undo();
    EXPECT_EQ(undo_stack()->count(), 2);
    EXPECT_DOUBLE_EQ(value("sepia"), 0.0);
    undo_stack()->undo();
    EXPECT_EQ(adjuster_values(), default_values());
    undo_stack()->redo();
    EXPECT_DOUBLE_EQ(value("contrast"), float(value_at(index_of("contrast"), 0.85)));
    EXPECT_DOUBLE_EQ(value("blacks"), 0.0);
}

// Off keeps the parameters and shows the defaults; on brings them back; undoing each puts
// parameters, kept parameters and the state back. A move while off switches the section
// on and its undo switches it off. QML hears every state.
TEST_F(PictureModeTest, SectionOffOnAndUndo)
{
    QSignalSpy states(main->inq_signals(), &TorvaneSignals::setSectionOn);
    const auto last_state = [&states] {
        int told = -1;
        for (const QList<QVariant>& s : states)
            if (s[0].toString() == QLatin1String("picture"))
                told = s[1].toBool() ? 1 : 0;
        return told;
    };
    picture->slider_changed(QStringLiteral("exposure"), 0.8);
    picture->slider_changed(QStringLiteral("grayscale"), 0.4);
    const std::vector<double> edited = adjuster_values();

    picture->set_section_on_from_qml(false);
    EXPECT_FALSE(picture->inq_section_on());
    EXPECT_EQ(last_state(), 0);
    EXPECT_EQ(adjuster_values(), default_values());
    EXPECT_EQ(values_of(picture->inq_saved_parameters()), edited);
    // Switching to the state it is in pushes nothing.
    picture->set_section_on_from_qml(false);
    EXPECT_EQ(undo_stack()->count(), 3);

    picture->set_section_on_from_qml(true);
    EXPECT_TRUE(picture->inq_section_on());
    EXPECT_EQ(last_state(), 1);
    EXPECT_EQ(adjuster_values(), edited);

    undo_stack()->undo();  // the switch on
    EXPECT_FALSE(picture->inq_section_on());
    EXPECT_EQ(last_state(), 0);
    EXPECT_EQ(adjuster_values(), default_values());

    // A move while off switches on; its undo switches off again.
    picture->slider_changed(QStringLiteral("tint"), 0.2);
    EXPECT_TRUE(picture->inq_section_on());
    EXPECT_EQ(last_state(), 1);
    undo_stack()->undo();
    EXPECT_FALSE(picture->inq_section_on());
    EXPECT_EQ(last_state(), 0);
    EXPECT_EQ(adjuster_values(), default_values());

    undo_stack()->undo();  // the switch off
    EXPECT_TRUE(picture->inq_section_on());
    EXPECT_EQ(adjuster_values(), edited);
    EXPECT_EQ(values_of(picture->inq_saved_parameters()), default_values());
    undo_stack()->redo();
    EXPECT_EQ(values_of(picture->inq_saved_parameters()), edited);
    EXPECT_EQ(adjuster_values(), default_values());
}

// Leaving the mode hands its layout to the tools and shape modes, and with both canvases
// to the constraints and skin modes as well.
TEST_F(PictureModeTest, EndOfModeLayoutTable)
{
    const char* const receivers[] = {"EDIT_TOOLS", "EDIT_SHAPE", "EDIT_CONSTRAINTS", "EDIT_SKIN"};
    struct Case
    {
        const char* layout;
        bool taken[4];
    };
    const Case cases[] = {
        {"BOTH_CANVASES", {true, true, true, true}},
        {"RIGHT_CANVAS_ONLY", {true, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
        for (const char* name : receivers)
            main->inq_mode_by_name(QString::fromLatin1(name))->set_saved_canvas_visibility(VString("LEFT_CANVAS_ONLY"));
        main->inq_view_manager()->set_canvas_visibility(QString::fromLatin1(c.layout));
        picture->end_mode(VString("EDIT_VIEW"));
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(receivers[i]);
            EXPECT_EQ(main->inq_mode_by_name(QString::fromLatin1(receivers[i]))->inq_canvas_visibility(),
                      VString(c.taken[i] ? c.layout : "LEFT_CANVAS_ONLY"));
        }
    }
}

// ---- the kept parameters' packet --------------------------------------------------------------

namespace {

bool read_payload(TorvaneModeEditPicture& picture, const QByteArray& bytes, std::string& error)
{
    ZByteBuffer buffer(bytes.size());
    if (bytes.size() > 0)
        std::memcpy(buffer.data, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ZRMemory in(&buffer);
    return picture.read_section_values(in, bytes.size(), error);
}

Bytes twelve_values(Bytes b, const std::vector<double>& values)
{
    b.i32(static_cast<int32_t>(values.size()));
    for (double v : values)
        b.f32(static_cast<float>(v));
    return b;
}

} // namespace

TEST_F(PictureModeTest, KeptParametersPacketLayoutAndDamagedPayloads)
{
    picture->slider_changed(QStringLiteral("saturation"), 0.75);
    picture->slider_changed(QStringLiteral("auto_levels"), 0.5);
    picture->set_section_on_from_qml(false);
    const std::vector<double> kept = values_of(picture->inq_saved_parameters());
    ZByteBuffer written;
    {
        ZWMemory out(&written);
        picture->write_section_values(out);
    }
    const QByteArray expected = twelve_values(Bytes().i32(1).u8(0), kept).b;
    ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(written.data), written.size), expected);
    EXPECT_EQ(TorvaneModeEditPicture::picture_section_packet, TorvaneSessionStreamRead::PACKET_PICTURE_SECTION);

    session->close();
    ASSERT_NO_FATAL_FAILURE(open_document("second.png"));
    std::string error;
    ASSERT_TRUE(read_payload(*picture, expected, error)) << error;
    EXPECT_FALSE(picture->inq_section_on());
    EXPECT_EQ(values_of(picture->inq_saved_parameters()), kept);

    // Every shortened payload is refused and changes nothing.
    session->close();
    ASSERT_NO_FATAL_FAILURE(open_document("second.png"));
    for (int n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(read_payload(*picture, expected.left(n), error));
        EXPECT_TRUE(picture->inq_section_on());
        EXPECT_EQ(values_of(picture->inq_saved_parameters()), default_values());
    }
    std::vector<double> short_list = {0.1, -0.1};
    std::vector<double> long_list = default_values();
    long_list.push_back(5.0);
    std::vector<double> wild = default_values();
    wild[2] = 7.0;  // exposure reaches 2.5
    std::vector<double> not_a_number = default_values();
    not_a_number[4] = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        QByteArray payload;
        bool read;
    };
    const Case cases[] = {
        {"fewer values: the rest defaults", twelve_values(Bytes().i32(1).u8(0), short_list).b, true},
        {"more values: the rest dropped", twelve_values(Bytes().i32(1).u8(1), long_list).b, true},
        {"another version", twelve_values(Bytes().i32(2).u8(0), kept).b, false},
        {"a state that is neither", twelve_values(Bytes().i32(1).u8(2), kept).b, false},
        {"negative count", Bytes().i32(1).u8(0).i32(-1).b, false},
        {"count past the payload", Bytes().i32(1).u8(0).i32(1000000000).f32(0).b, false},
        {"a value past its range", twelve_values(Bytes().i32(1).u8(0), wild).b, false},
        {"a value that is no number", twelve_values(Bytes().i32(1).u8(0), not_a_number).b, false},
        {"bytes left over", twelve_values(Bytes().i32(1).u8(0), kept).u8(0).b, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session->close();
        ASSERT_NO_FATAL_FAILURE(open_document("second.png"));
        EXPECT_EQ(read_payload(*picture, c.payload, error), c.read) << error;
        if (!c.read) {
            EXPECT_TRUE(picture->inq_section_on());
            EXPECT_EQ(values_of(picture->inq_saved_parameters()), default_values());
        }
    }
    session->close();
    ASSERT_NO_FATAL_FAILURE(open_document("second.png"));
    ASSERT_TRUE(read_payload(*picture, cases[0].payload, error)) << error;
    const std::vector<double> got = values_of(picture->inq_saved_parameters());
    EXPECT_NEAR(got[0], 0.1, 1e-7);
    EXPECT_NEAR(got[1], -0.1, 1e-7);
    const std::vector<double> defaults = default_values();
    EXPECT_EQ(std::vector<double>(got.begin() + 2, got.end()), std::vector<double>(defaults.begin() + 2, defaults.end()));
}

// A document saved with the section off keeps the parameters in the packet and reopens
// with the section off (QML told so); switching on gives the values back. Saved with the
// section on, no packet is written. The next document shows none of it.
TEST_F(PictureModeTest, SectionOffTravelsWithTheProject)
{
    picture->slider_changed(QStringLiteral("temperature"), 0.8);
    picture->slider_changed(QStringLiteral("sepia"), 0.6);
    const std::vector<double> edited = adjuster_values();
    ASSERT_TRUE(session->save_project(url("on.kzb")));
    picture->set_section_on_from_qml(false);
    ASSERT_TRUE(session->save_project(url("off.kzb")));

    QFile on_file(path("on.kzb"));
    QFile off_file(path("off.kzb"));
    ASSERT_TRUE(on_file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(off_file.open(QIODevice::ReadOnly));
    const QByteArray payload = twelve_values(Bytes().i32(1).u8(0), edited).b;
    EXPECT_TRUE(off_file.readAll().contains(payload));
    EXPECT_FALSE(on_file.readAll().contains(payload));

    session->close();
    EXPECT_EQ(values_of(picture->inq_saved_parameters()), default_values());
    QSignalSpy states(main->inq_signals(), &TorvaneSignals::setSectionOn);
    ASSERT_TRUE(session->open(url("off.kzb")));
    main->init_modes_for_project();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    EXPECT_FALSE(picture->inq_section_on());
    EXPECT_EQ(adjuster_values(), default_values());
    bool told_off = false;
    for (const QList<QVariant>& s : states)
        if (s[0].toString() == QLatin1String("picture"))
            told_off = !s[1].toBool();
    EXPECT_TRUE(told_off);
    picture->set_section_on_from_qml(true);
    const std::vector<double> back = adjuster_values();
    for (std::size_t i = 0; i < edited.size(); ++i)
        EXPECT_NEAR(back[i], edited[i], 1e-6) << i;

    // The next document: nothing kept, the section on, the defaults.
    picture->set_section_on_from_qml(false);
    ASSERT_NO_FATAL_FAILURE(open_document("next.png"));
    EXPECT_TRUE(picture->inq_section_on());
    EXPECT_EQ(values_of(picture->inq_saved_parameters()), default_values());
    EXPECT_EQ(adjuster_values(), default_values());
    picture->set_section_on_from_qml(false);
    picture->set_section_on_from_qml(true);
    EXPECT_EQ(adjuster_values(), default_values());
}

// ---- in the window --------------------------------------------------------------------------

namespace {

// The main window on a document without a person, the picture section current.
class PictureWindowTest : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(ramp_photo().save(path("picture.png")));
        ASSERT_TRUE(session->open(url("picture.png")));
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
        picture = qobject_cast<TorvaneModeEditPicture*>(main->inq_mode_by_name(QStringLiteral("EDIT_PICTURE")));
        ASSERT_NE(picture, nullptr);
        main->inq_undo_stack()->clear();
        main->inq_view_manager()->show_picture();
        settle();
    }
    void TearDown() override { engine.reset(); }

    void settle() { wait_for_window_at_rest(window, main.get()); }
    QQuickItem* find_item(const QString& name) const { return find_window_item(window, name); }
    // Scrolls the control column until the item shows in its middle.
    void bring_into_view(QQuickItem* item)
    {
        for (QQuickItem* p = item->parentItem(); p != nullptr; p = p->parentItem())
            if (p->inherits("QQuickFlickable")) {
                const double item_y = item->mapToScene(QPointF(0, item->height() / 2)).y();
                const double middle = p->mapToScene(QPointF(0, p->height() / 2)).y();
                const double most = std::max(0.0, p->property("contentHeight").toDouble() - p->height());
                p->setProperty("contentY", std::clamp(p->property("contentY").toDouble() + item_y - middle, 0.0, most));
                settle();
                return;
            }
    }
    void drag(QQuickItem* slider, double from, double to)
    {
        bring_into_view(slider);
        const auto at = [slider](double f) {
            return slider->mapToScene(QPointF(8 + (slider->width() - 16) * f, slider->height() / 2)).toPoint();
        };
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(from));
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(window, at(from + (to - from) * step / 5));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(to));
        settle();
    }
    // The display as the mode shows it must be the photograph rendered for the view, then
    // the adjuster applied over the part of the display that shows the photograph; the
    // background around it is left as rendered.
    void expect_display_is_adjusted_render()
    {
        ASSERT_FALSE(picture->has_pending_display());
        BodySculpting::BodyModelProjectImage* image = session->inq_project()->inq_image();
        const ZGeneralPixelMap shown(*image->inq_display_image());
        ASSERT_EQ(shown.type, ZGeneralPixelMap::BGRA8);
        const VQCanvas* drawing = main->inq_right_canvas()->inq_canvas();
        const VRect view = drawing->inq_visible_image_rect();
        const double ratio = image->inq_device_pixel_ratio();
        main->inq_image_manipulator()->render_warped_display_image(VRect(QRectF(drawing->rect())), ratio, view, true);
        const ZGeneralPixelMap rendered(*image->inq_display_image());
        ZGeneralPixelMap adjusted(rendered);
        picture->inq_adjuster()->adjust_image(rendered, adjusted, VRect(adjusted));
        const ZIntRect photo = image->inq_display_rect(view, false).to_box(rendered.height);
        int mismatches = 0;
        int inside = 0;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x) {
                const bool in_photo = x >= std::min(photo.left, photo.right) && x < std::max(photo.left, photo.right) &&
                                      y >= std::min(photo.top, photo.bottom) && y < std::max(photo.top, photo.bottom);
                inside += in_photo;
                const ZGeneralPixelMap& expected = in_photo ? adjusted : rendered;
                mismatches += std::memcmp(shown.row(y) + 4 * x, expected.row(y) + 4 * x, 3) != 0;
            }
        EXPECT_GT(inside, shown.width * shown.height / 10);
        EXPECT_EQ(mismatches, 0);
        // Put back what the mode showed.
        picture->update_display_now();
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    TorvaneModeEditPicture* picture = nullptr;
};

} // namespace

// The contrast slider dragged with the mouse is one undo step and shows at once on the
// right canvas; the display is the rendered photograph adjusted over its visible part,
// zoomed in as well. The header switch shows the photograph unadjusted and back.
TEST_F(PictureWindowTest, DraggedSliderAndSwitchAdjustTheDisplay)
{
    ASSERT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    QQuickItem* slider = find_item(QStringLiteral("picture_slider_contrast"));
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->isVisible());
    for (const TorvaneModeEditPicture::PictureSlider& s : TorvaneModeEditPicture::picture_sliders())
        EXPECT_NE(find_item(QStringLiteral("picture_slider_") + QLatin1String(s.name)), nullptr) << s.name;
    save_test_picture(grab_window_picture(window), "picture_window");
    const QImage before = right_canvas_picture(window);

    drag(slider, 0.5, 0.95);
    drag(find_item(QStringLiteral("picture_slider_grayscale")), 0.0, 0.6);
    EXPECT_EQ(main->inq_undo_stack()->count(), 2);
    EXPECT_GT(picture->inq_slider_position(QStringLiteral("contrast")), 0.85);
    EXPECT_GT(picture->inq_slider_position(QStringLiteral("grayscale")), 0.5);
    const QImage after = right_canvas_picture(window);
    save_test_picture(grab_window_picture(window), "picture_window_contrast");
    const QRect photo = right_canvas_rect_of(window, *main, QRectF(0, 0, 480, 360));
    EXPECT_GT(changed_fraction(before, after, photo.adjusted(2, 2, -2, -2)), 0.5);
    ASSERT_NO_FATAL_FAILURE(expect_display_is_adjusted_render());

    // Zoomed in on a corner: only the visible part is adjusted, and all of it.
    picture->show_view_rect(VRect(OrvixVisionLib::VPoint2D(120, 90), 160, 120, 0));
    picture->update_display_now();
    settle();
    ASSERT_NO_FATAL_FAILURE(expect_display_is_adjusted_render());
    save_test_picture(grab_window_picture(window), "picture_window_zoomed");
    picture->show_view_rect(VRect(OrvixVisionLib::VPoint2D(240, 180), 480, 360, 0));
    picture->update_display_now();
    settle();

    QQuickItem* header_switch = find_item(QStringLiteral("section_switch_picture"));
    ASSERT_NE(header_switch, nullptr);
    bring_into_view(header_switch);
    ASSERT_TRUE(header_switch->isVisible());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      header_switch->mapToScene(QPointF(header_switch->width() / 2, header_switch->height() / 2)).toPoint());
    settle();
    EXPECT_FALSE(picture->inq_section_on());
    EXPECT_EQ(main->inq_undo_stack()->count(), 3);
    const QImage off = right_canvas_picture(window);
    save_test_picture(grab_window_picture(window), "picture_window_off");
    EXPECT_LT(changed_fraction(before, off, photo.adjusted(2, 2, -2, -2)), 0.01);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      header_switch->mapToScene(QPointF(header_switch->width() / 2, header_switch->height() / 2)).toPoint());
    settle();
    EXPECT_TRUE(picture->inq_section_on());
    EXPECT_LT(changed_fraction(after, right_canvas_picture(window), photo.adjusted(2, 2, -2, -2)), 0.01);

    // A double click puts the slider back to the middle, as one more undo step.
    bring_into_view(slider);
    const QPoint near_end = slider->mapToScene(QPointF(slider->width() * 0.8, slider->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, near_end);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, near_end);
    settle();
    EXPECT_EQ(main->inq_undo_stack()->count(), 5);
    EXPECT_DOUBLE_EQ(picture->inq_slider_position(QStringLiteral("contrast")), 0.5);
    EXPECT_NEAR(slider->property("value").toDouble(), 0.5, 1e-9);
    save_test_picture(grab_window_picture(window), "picture_window_reset");

    // Undo back to the start shows the photograph as it came, and the sliders follow.
    while (main->inq_undo_stack()->canUndo())
        main->inq_undo_stack()->undo();
    settle();
    EXPECT_LT(changed_fraction(before, right_canvas_picture(window), photo.adjusted(2, 2, -2, -2)), 0.01);
    EXPECT_NEAR(slider->property("value").toDouble(), 0.5, 1e-9);
}

// Zooming with the wheel and panning with a Ctrl-drag on the right canvas redraw the
// display at once: after each move it is the rendered display adjusted over its visible
// part, without the mode being asked to redraw.
TEST_F(PictureWindowTest, WheelAndCtrlDragRedrawTheAdjustedVisiblePart)
{
    picture->slider_changed(QStringLiteral("contrast"), 0.9);
    picture->slider_changed(QStringLiteral("temperature"), 0.2);
    settle();
    const QQuickItem* canvas = find_item(QStringLiteral("right_canvas"));
    ASSERT_NE(canvas, nullptr);
    const QPoint centre = canvas->mapToScene(QPointF(canvas->width() / 2, canvas->height() / 2)).toPoint();
    const VRect whole = picture->inq_visible_image_rect();
    for (int turn = 0; turn < 4; ++turn) {
        QWheelEvent wheel(QPointF(centre), QPointF(window->mapToGlobal(centre)), QPoint(), QPoint(0, 600), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
    }
    settle();
    const VRect zoomed = picture->inq_visible_image_rect();
    ASSERT_LT(zoomed.height, whole.height * 0.8);
    ASSERT_NO_FATAL_FAILURE(expect_display_is_adjusted_render());
    save_test_picture(grab_window_picture(window), "picture_window_wheel");

    const QPoint to = centre + QPoint(90, -60);
    QTest::mouseMove(window, centre);
    QTest::mousePress(window, Qt::LeftButton, Qt::ControlModifier, centre);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(window, centre + (to - centre) * step / 4);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::ControlModifier, to);
    settle();
    const VRect panned = picture->inq_visible_image_rect();
    EXPECT_GT(std::abs(panned.centre.x - zoomed.centre.x), 20.0);
    EXPECT_GT(std::abs(panned.centre.y - zoomed.centre.y), 10.0);
    EXPECT_EQ(main->inq_undo_stack()->count(), 2);
    ASSERT_NO_FATAL_FAILURE(expect_display_is_adjusted_render());
    save_test_picture(grab_window_picture(window), "picture_window_panned");
}

// The before/after animation and leaving the section bake the adjustments into the
// working image; afterwards, and coming back, they are taken out again (the display adds
// them itself).
TEST_F(PictureWindowTest, LeavingBakesTheAdjustmentsIn)
{
    BodySculpting::BodyModelProjectImage* image = session->inq_project()->inq_image();
    // The working image's pixel: the photograph's while no effect made a working copy.
    const auto working_pixel = [image] {
        const ZGeneralPixelMap* working =
            image->inq_adjusted_image() != nullptr ? image->inq_adjusted_image() : image->inq_original_image();
        const uint8_t* p = working->row(working->height / 2) + 4 * (working->width / 2);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> plain = working_pixel();
    picture->slider_changed(QStringLiteral("exposure"), 0.9);
    settle();
    EXPECT_EQ(working_pixel(), plain);
    // The before/after animation plays the adjusted working image; its end takes the
    // adjustments out again.
    picture->start_animation();
    EXPECT_NE(working_pixel(), plain);
    picture->stop_animation();
    EXPECT_EQ(working_pixel(), plain);
    ASSERT_NO_FATAL_FAILURE(expect_display_is_adjusted_render());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    settle();
    EXPECT_NE(working_pixel(), plain);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    settle();
    EXPECT_EQ(working_pixel(), plain);
    ASSERT_NO_FATAL_FAILURE(expect_display_is_adjusted_render());
}

// A slider dragged and the header switch clicked in this section, then undone and redone
// from the shape section: its canvas and the export follow each step, against the canvas
// and export the shape section made when entered fresh with and without the adjustment.
TEST_F(PictureWindowTest, UndoAndRedoFromTheShapeSectionShowThereAndInTheExport)
{
    BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
    const auto exported = [manipulator] {
        const std::unique_ptr<ZGeneralPixelMap> result = manipulator->render_result_image();
        const std::size_t row = static_cast<std::size_t>(4 * result->width);
        std::vector<uint8_t> bytes;
        for (int y = 0; y < result->height; ++y)
            bytes.insert(bytes.end(), result->row(y), result->row(y) + row);
        return bytes;
    };
    const auto enter = [this](const char* mode) {
        ASSERT_TRUE(main->set_mode(QString::fromLatin1(mode), true));
        settle();
    };
    ASSERT_NO_FATAL_FAILURE(enter("EDIT_SHAPE"));
    const QImage plain = right_canvas_picture(window);
    const std::vector<uint8_t> plain_export = exported();
    ASSERT_NO_FATAL_FAILURE(enter("EDIT_PICTURE"));
    drag(find_item(QStringLiteral("picture_slider_contrast")), 0.5, 0.95);
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    ASSERT_NO_FATAL_FAILURE(enter("EDIT_SHAPE"));
    const QImage adjusted = right_canvas_picture(window);
    const std::vector<uint8_t> adjusted_export = exported();
    const QRect photo = right_canvas_rect_of(window, *main, QRectF(0, 0, 480, 360)).adjusted(2, 2, -2, -2);
    ASSERT_GT(changed_fraction(plain, adjusted, photo), 0.5);
    ASSERT_NE(plain_export, adjusted_export);

    // The step and the state it must show in the shape section: plain or adjusted.
    const auto expect_shape_shows = [&](bool with_adjustment, const char* what) {
        settle();
        EXPECT_EQ(right_canvas_picture(window), with_adjustment ? adjusted : plain) << what;
        EXPECT_EQ(exported(), with_adjustment ? adjusted_export : plain_export) << what;
        // The export leaves the canvas as it was.
        main->inq_right_canvas()->refresh(QRect());
        settle();
        EXPECT_EQ(right_canvas_picture(window), with_adjustment ? adjusted : plain) << what << ", after the export";
    };
    main->inq_undo_stack()->undo();
    expect_shape_shows(false, "the slider undone");
    save_test_picture(grab_window_picture(window), "picture_undo_shape_undone");
    main->inq_undo_stack()->redo();
    expect_shape_shows(true, "the slider redone");
    save_test_picture(grab_window_picture(window), "picture_undo_shape_redone");

    // The header switch turned off in this section, undone and redone from the shape section.
    ASSERT_NO_FATAL_FAILURE(enter("EDIT_PICTURE"));
    QQuickItem* header_switch = find_item(QStringLiteral("section_switch_picture"));
    ASSERT_NE(header_switch, nullptr);
    bring_into_view(header_switch);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      header_switch->mapToScene(QPointF(header_switch->width() / 2, header_switch->height() / 2)).toPoint());
    settle();
    ASSERT_FALSE(picture->inq_section_on());
    ASSERT_EQ(main->inq_undo_stack()->count(), 2);
    ASSERT_NO_FATAL_FAILURE(enter("EDIT_SHAPE"));
    expect_shape_shows(false, "the section switched off");
    main->inq_undo_stack()->undo();
    expect_shape_shows(true, "the switch undone");
    main->inq_undo_stack()->redo();
    expect_shape_shows(false, "the switch redone");
    main->inq_undo_stack()->undo();
    main->inq_undo_stack()->undo();
    expect_shape_shows(false, "both steps undone in one go");

    // Back in this section the sliders and its own canvas show the state the undo left.
    ASSERT_NO_FATAL_FAILURE(enter("EDIT_PICTURE"));
    EXPECT_DOUBLE_EQ(picture->inq_slider_position(QStringLiteral("contrast")), 0.5);
    ASSERT_NO_FATAL_FAILURE(expect_display_is_adjusted_render());
}
