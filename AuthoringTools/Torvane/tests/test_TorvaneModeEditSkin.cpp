// The skin section's undo steps: slider drags, the select-skin thresholds, the belly-button
// choice and handle, the section switch with its stash and the revert of the skin brushes,
// each checked against the person's values and against copies of the edit map and of the
// retextured layer taken by the test.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMarkupMoveBellyButton.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMoveSelectSkinSlider.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMoveSmoothSkinSlider.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinValue.h"
#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkinMarkup.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/PacketBytesTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QUndoStack>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using BodySculpting::BodyModel;
using BodySculpting::ImageRetexturer;
using BodySculpting::SkinMap;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;

namespace {

// Every pixel's bytes, row after row.
std::vector<uint8_t> bytes_of(const ZGeneralPixelMap& map)
{
    const std::size_t row_bytes = static_cast<std::size_t>(map.width) * ZGeneralPixelMap::inq_bytes_per_pixel(map.type);
    std::vector<uint8_t> out(row_bytes * static_cast<std::size_t>(map.height));
    for (int y = 0; y < map.height; ++y)
        std::memcpy(out.data() + row_bytes * static_cast<std::size_t>(y), map.row(y), row_bytes);
    return out;
}

// The picture's square photograph with the test person, a skin map of probability 180,
// the skin mode and its retexturer ready.
class SkinModeTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(open_person_on(*session, squares_photograph(), path("skin.png")));
        main->init_modes_for_project();
        skin = qobject_cast<TorvaneModeEditSkin*>(main->inq_mode_by_name(QStringLiteral("EDIT_SKIN")));
        ASSERT_NE(skin, nullptr);
        model = session->inq_current_body_model();
        ASSERT_NE(model, nullptr);
        const QImage photo = squares_photograph();
        OrvixVisionLib::VImage probability(photo.height(), photo.width());
        for (int r = 0; r < photo.height(); ++r)
            for (int c = 0; c < photo.width(); ++c)
                *probability.inq_ptr(r, c, 0) = 180;
        model->set_skin_map(SkinMap(probability));
        retexturer = skin->inq_retexturer();
        ASSERT_NE(retexturer, nullptr);
        ASSERT_NE(retexturer->inq_retextured(), nullptr);
        undo_stack()->clear();
    }

    QUndoStack* undo_stack() const { return main->inq_undo_stack(); }
    const BodySculpting::PhotometricParameters& values() const { return model->inq_photometric_parameters(); }
    void reload_person()
    {
        model = session->inq_current_body_model();
        retexturer = skin->inq_retexturer();
    }
    std::vector<uint8_t> markup() const { return bytes_of(*model->inq_skin_map().inq_edit_map()); }
    std::vector<uint8_t> layer() const { return bytes_of(*retexturer->inq_retextured()); }
    const CommandSkinValue* top_value_command() const
    {
        return dynamic_cast<const CommandSkinValue*>(undo_stack()->command(undo_stack()->count() - 1));
    }

    // Brush work: an add-skin patch in the edit map and, when asked, retouched pixels.
    void paint_edits(bool with_markup, bool with_retouch)
    {
        if (with_markup) {
            ZGeneralPixelMap strokes(40, 30, ZGeneralPixelMap::Alpha8);
            strokes.fill(200);
            model->inq_skin_map().paste_edit_region(strokes, ZIntRect(100, 120, 140, 150));
        }
        if (with_retouch) {
            ZGeneralPixelMap patch(*retexturer->inq_retextured(), ZIntRect(300, 200, 360, 240));
            for (int y = 0; y < patch.height; ++y)
                std::memset(patch.row(y), 17,
                            static_cast<std::size_t>(patch.width) * ZGeneralPixelMap::inq_bytes_per_pixel(patch.type));
            retexturer->paste_patch(patch, ZIntRect(300, 200, 360, 240));
        }
    }

    TorvaneModeEditSkin* skin = nullptr;
    BodyModel* model = nullptr;
    ImageRetexturer* retexturer = nullptr;
};

} // namespace

// A smooth-skin drag through 0.1, 0.2, 0.3 is one command from 0 to 0.3; each step records
// the usage event with the value before it. Undo goes back to the value before the drag.
TEST_F(SkinModeTest, SliderDragIsOneCommandWithAnEventPerStep)
{
    TorvaneSessionInfo* info = main->inq_session_info();
    ASSERT_NE(info, nullptr);
    info->clear();
    const double steps[] = {0.1, 0.2, 0.3};
    double before = 0.0;
    for (int i = 0; i < 3; ++i) {
        skin->slider_changed(QStringLiteral("smooth_skin"), steps[i]);
        EXPECT_DOUBLE_EQ(values().skin_smooth_weight, float(steps[i]));
        ASSERT_EQ(info->inq_event_count(), 1);
        EXPECT_EQ(info->inq_event_names()[static_cast<std::size_t>(info->inq_events()[0].kind)], VString("SkinSmoothSkinSlider"));
        EXPECT_EQ(info->inq_events()[0].count, i + 1);
        EXPECT_NEAR(info->inq_event_value(0, VString("value")), before, 1e-6);
        before = steps[i];
    }
    ASSERT_EQ(undo_stack()->count(), 1);
    EXPECT_EQ(undo_stack()->command(0)->id(), CommandSkinMoveSmoothSkinSlider::command_id);
    EXPECT_DOUBLE_EQ(top_value_command()->inq_old_value(), 0.0);
    EXPECT_DOUBLE_EQ(top_value_command()->inq_new_value(), 0.3);
    EXPECT_TRUE(session->inq_modified());
    undo_stack()->undo();
    EXPECT_DOUBLE_EQ(values().skin_smooth_weight, 0.0);
    undo_stack()->redo();
    EXPECT_DOUBLE_EQ(values().skin_smooth_weight, float(0.3));
    // Not a number, an unknown slider and the echo of a value push nothing.
    skin->slider_changed(QStringLiteral("smooth_skin"), std::nan(""));
    skin->slider_changed(QStringLiteral("no_such_slider"), 0.5);
    EXPECT_EQ(undo_stack()->count(), 1);
}

// The slider's value v gives the threshold trunc((1 - v) x 255); undo restores the old one.
TEST_F(SkinModeTest, SelectSkinThresholds)
{
    struct Case { double value; int threshold; };
    for (const Case c : {Case{0.5, 127}, Case{1.0, 0}, Case{0.0, 255}, Case{0.25, 191}, Case{0.999, 0}}) {
        SCOPED_TRACE(c.value);
        const int old = model->inq_skin_map().inq_threshold();
        undo_stack()->clear();
        skin->slider_changed(QStringLiteral("skin_select_slider"), c.value);
        EXPECT_EQ(model->inq_skin_map().inq_threshold(), c.threshold);
        ASSERT_EQ(undo_stack()->count(), 1);
        EXPECT_EQ(undo_stack()->command(0)->id(), CommandSkinMoveSelectSkinSlider::command_id);
        undo_stack()->undo();
        EXPECT_EQ(model->inq_skin_map().inq_threshold(), old);
        undo_stack()->redo();
    }
}

// Tuck then smoothing are two commands; undoing the second leaves the tuck. A change made
// with the section off switches it on, and its undo off again. Choosing the entry already
// chosen still is a step.
TEST_F(SkinModeTest, ValueCommandsKeepTheirOwnValueAndTheSection)
{
    skin->slider_changed(QStringLiteral("tuck_belly"), 0.4);
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.6);
    ASSERT_EQ(undo_stack()->count(), 2);
    undo_stack()->undo();
    EXPECT_DOUBLE_EQ(values().tuck_belly, float(0.4));
    EXPECT_DOUBLE_EQ(values().skin_smooth_weight, 0.0);
    // The tuck amount is held to [0, 1].
    skin->slider_changed(QStringLiteral("tuck_belly"), 1.7);
    EXPECT_DOUBLE_EQ(values().tuck_belly, 1.0);

    skin->set_section_on_from_qml(false);
    ASSERT_FALSE(skin->is_section_on());
    const int before = undo_stack()->count();
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.5);
    EXPECT_TRUE(skin->is_section_on());
    undo_stack()->undo();
    EXPECT_FALSE(skin->is_section_on());
    EXPECT_EQ(undo_stack()->index(), before);

    skin->set_section_on_from_qml(true);
    undo_stack()->clear();
    QSignalSpy combobox(skin, &TorvaneModeEditSkin::setCombobox);
    skin->set_belly_button_combobox(2);
    skin->set_belly_button_combobox(2);
    ASSERT_EQ(undo_stack()->count(), 2);
    EXPECT_EQ(values().belly_button_replacement, 2);
    undo_stack()->undo();
    EXPECT_EQ(values().belly_button_replacement, 2);
    undo_stack()->undo();
    EXPECT_EQ(values().belly_button_replacement, 0);
    ASSERT_EQ(combobox.count(), 4);
    EXPECT_EQ(combobox.last()[1].toInt(), 0);
    skin->set_belly_button_combobox(6);
    EXPECT_EQ(undo_stack()->index(), 0);
}

// A value set while the section is off switches it on with the stashed edits back, in one
// step; undoing that step leaves the section off with the edits stashed again.
TEST_F(SkinModeTest, ValueWhileOffBringsTheStashedEditsBack)
{
    paint_edits(true, true);
    const std::vector<uint8_t> edited_markup = markup();
    skin->set_section_on_from_qml(false);
    ASSERT_NE(markup(), edited_markup);
    const int before = undo_stack()->count();
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.5);
    EXPECT_TRUE(skin->is_section_on());
    EXPECT_EQ(undo_stack()->count(), before + 1);
    EXPECT_EQ(markup(), edited_markup);
    EXPECT_DOUBLE_EQ(values().skin_smooth_weight, 0.5);
    undo_stack()->undo();
    EXPECT_FALSE(skin->is_section_on());
    EXPECT_TRUE(skin->inq_stash().has_markup());
    skin->set_belly_button_combobox(1);
    EXPECT_TRUE(skin->is_section_on());
    EXPECT_EQ(markup(), edited_markup);
    EXPECT_EQ(values().belly_button_replacement, 1);
}

// Undoing a belly-button drag puts the person's point and the handle back; redo moves both
// to the released position again.
TEST_F(SkinModeTest, BellyButtonDragUndoMovesPointAndHandleBack)
{
    auto* markup = qobject_cast<TorvaneModeEditSkinMarkup*>(skin->inq_companion());
    ASSERT_NE(markup, nullptr);
    const VPoint2D first(600, 300);
    model->set_belly_button(first, true);
    markup->set_belly_button_handle(first);
    QSignalSpy used(markup, &TorvaneModeEditSkinMarkup::touchup_brush_used);
    const VPoint2D released(620.5, 280.25);
    undo_stack()->push(new CommandSkinMarkupMoveBellyButton(markup, model, released));
    EXPECT_EQ(model->inq_belly_button(), released);
    EXPECT_EQ(markup->inq_belly_button_handle(), released);
    EXPECT_TRUE(model->inq_belly_button().valid);
    undo_stack()->undo();
    EXPECT_EQ(model->inq_belly_button(), first);
    EXPECT_EQ(markup->inq_belly_button_handle(), first);
    undo_stack()->redo();
    EXPECT_EQ(model->inq_belly_button(), released);
    EXPECT_EQ(markup->inq_belly_button_handle(), released);
    EXPECT_EQ(used.count(), 3);
    EXPECT_TRUE(session->inq_modified());
}

// Off, on, undo, undo with markup, retouched pixels and values, against copies the test
// took: off clears everything into the stash, on brings it back byte for byte, undoing the
// switch-on clears it again, undoing the switch-off brings the edits and the old stash back.
TEST_F(SkinModeTest, SectionOffOnUndoUndo)
{
    const std::vector<uint8_t> neutral_markup = markup();
    const std::vector<uint8_t> original_layer = layer();
    paint_edits(true, true);
    skin->set_smooth_skin_weight(0.35);
    skin->set_belly_button_replacement(1);
    const std::vector<uint8_t> edited_markup = markup();
    const std::vector<uint8_t> edited_layer = layer();
    ASSERT_NE(edited_markup, neutral_markup);
    ASSERT_NE(edited_layer, original_layer);

    skin->set_section_on_from_qml(false);
    EXPECT_FALSE(skin->is_section_on());
    EXPECT_EQ(markup(), neutral_markup);
    EXPECT_EQ(layer(), original_layer);
    EXPECT_DOUBLE_EQ(values().skin_smooth_weight, 0.0);
    EXPECT_EQ(values().belly_button_replacement, 0);
    EXPECT_DOUBLE_EQ(skin->inq_stash().smooth_weight, float(0.35));
    EXPECT_EQ(skin->inq_stash().belly_button, 1);
    EXPECT_TRUE(skin->inq_stash().has_markup());
    EXPECT_TRUE(skin->inq_stash().has_image());

    skin->set_section_on_from_qml(true);
    EXPECT_TRUE(skin->is_section_on());
    EXPECT_EQ(markup(), edited_markup);
    EXPECT_EQ(layer(), edited_layer);
    EXPECT_DOUBLE_EQ(values().skin_smooth_weight, float(0.35));
    EXPECT_EQ(values().belly_button_replacement, 1);

    undo_stack()->undo();
    EXPECT_FALSE(skin->is_section_on());
    EXPECT_EQ(markup(), neutral_markup);
    EXPECT_EQ(layer(), original_layer);
    EXPECT_DOUBLE_EQ(values().skin_smooth_weight, 0.0);

    undo_stack()->undo();
    EXPECT_TRUE(skin->is_section_on());
    EXPECT_EQ(markup(), edited_markup);
    EXPECT_EQ(layer(), edited_layer);
    EXPECT_DOUBLE_EQ(values().skin_smooth_weight, float(0.35));
    EXPECT_EQ(values().belly_button_replacement, 1);
    EXPECT_FALSE(skin->inq_stash().has_markup());
    EXPECT_FALSE(skin->inq_stash().has_image());
    EXPECT_DOUBLE_EQ(skin->inq_stash().smooth_weight, 0.0);

    // Switching to the state the section is in pushes nothing.
    const int count = undo_stack()->count();
    skin->set_section_on_from_qml(true);
    EXPECT_EQ(undo_stack()->count(), count);
}

// Touch-up pixels without any markup still come back when the section is switched on, and
// when a switch-off is undone.
TEST_F(SkinModeTest, RetouchedPixelsWithoutMarkupComeBack)
{
    const std::vector<uint8_t> original_layer = layer();
    paint_edits(false, true);
    const std::vector<uint8_t> edited_layer = layer();
    ASSERT_NE(edited_layer, original_layer);
    skin->set_section_on_from_qml(false);
    EXPECT_EQ(layer(), original_layer);
    undo_stack()->undo();
    EXPECT_EQ(layer(), edited_layer);
    undo_stack()->redo();
    skin->set_section_on_from_qml(true);
    EXPECT_EQ(layer(), edited_layer);
}

// The revert clears markup and retouched pixels, keeps values and section, marks the
// document modified; its undo gives back exactly what was there. Without markup edits the
// retouched pixels still come back.
TEST_F(SkinModeTest, RevertAndItsUndo)
{
    const std::vector<uint8_t> neutral_markup = markup();
    const std::vector<uint8_t> original_layer = layer();
    paint_edits(true, true);
    skin->set_smooth_skin_weight(0.5);
    const std::vector<uint8_t> edited_markup = markup();
    const std::vector<uint8_t> edited_layer = layer();
    ASSERT_NE(edited_layer, original_layer);
    session->set_modified(false);

    skin->revert_skin_brushes();
    ASSERT_EQ(undo_stack()->count(), 1);
    EXPECT_TRUE(session->inq_modified());
    EXPECT_EQ(markup(), neutral_markup);
    EXPECT_EQ(layer(), original_layer);
    EXPECT_DOUBLE_EQ(values().skin_smooth_weight, 0.5);
    EXPECT_TRUE(skin->is_section_on());
    undo_stack()->undo();
    EXPECT_EQ(markup(), edited_markup);
    EXPECT_EQ(layer(), edited_layer);
    undo_stack()->redo();
    EXPECT_EQ(layer(), original_layer);

    undo_stack()->clear();
    paint_edits(false, true);
    skin->revert_skin_brushes();
    EXPECT_EQ(layer(), original_layer);
    undo_stack()->undo();
    EXPECT_EQ(layer(), edited_layer);
    EXPECT_EQ(markup(), neutral_markup);
}

// The stash belongs to its document: after a switch-off, closing the document and opening
// another leaves nothing to paste and the section on.
TEST_F(SkinModeTest, NewDocumentEmptiesTheStash)
{
    paint_edits(true, true);
    skin->set_smooth_skin_weight(0.2);
    skin->set_section_on_from_qml(false);
    ASSERT_TRUE(skin->inq_stash().has_markup());
    session->close();
    EXPECT_FALSE(skin->inq_stash().has_markup());
    EXPECT_FALSE(skin->inq_stash().has_image());
    EXPECT_DOUBLE_EQ(skin->inq_stash().smooth_weight, 0.0);
    EXPECT_TRUE(skin->is_section_on());
}

// ---- the skin section packet ------------------------------------------------------------------

namespace {

QByteArray payload_of(const TorvaneModeEditSkin& skin)
{
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        skin.write_section_values(out);
    }
    return QByteArray(reinterpret_cast<const char*>(buffer.data), static_cast<int>(buffer.size));
}

bool read_payload(TorvaneModeEditSkin& skin, const QByteArray& bytes, std::string& error)
{
    ZByteBuffer buffer(bytes.size());
    if (bytes.size() > 0)
        std::memcpy(buffer.data, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ZRMemory in(&buffer);
    return skin.read_section_values(in, bytes.size(), error);
}

} // namespace

// The payload's layout against hand-written bytes; it reads back into the same stash; cut
// short anywhere, with a map bigger than the payload, a map type that does not fit, another
// version or bytes left over it is refused and the stash is kept.
TEST_F(SkinModeTest, SkinSectionPacketLayoutAndDamagedPayloads)
{
    paint_edits(true, true);
    skin->set_smooth_skin_weight(0.25);
    skin->set_section_on_from_qml(false);
    const QByteArray payload = payload_of(*skin);
    const QByteArray header = PacketBytes().i32(1).u8(0).f32(0.25f).f32(0.0f).i32(0).i32(100).i32(120).i32(40).i32(30).i32(0).b;
    ASSERT_TRUE(payload.startsWith(header));
    // Markup rows of 200, then the retouched box's header.
    EXPECT_EQ(payload.mid(header.size(), 1200), QByteArray(1200, char(200)));
    const int bpp = ZGeneralPixelMap::inq_bytes_per_pixel(retexturer->inq_retextured()->type);
    EXPECT_EQ(payload.mid(header.size() + 1200, 20),
              PacketBytes().i32(300).i32(200).i32(60).i32(40).i32(retexturer->inq_retextured()->type).b);
    EXPECT_EQ(payload.size(), header.size() + 1200 + 20 + 60 * 40 * bpp + 20 +
                                  (skin->inq_stash().layer ? skin->inq_stash().layer->width * skin->inq_stash().layer->height * bpp : 0));

    const SkinEditSnapshot kept = skin->inq_stash();
    std::string error;
    ASSERT_TRUE(read_payload(*skin, payload, error)) << error;
    EXPECT_FALSE(skin->is_section_on());
    ASSERT_TRUE(skin->inq_stash().has_markup());
    EXPECT_EQ(bytes_of(*skin->inq_stash().markup), bytes_of(*kept.markup));
    EXPECT_EQ(bytes_of(*skin->inq_stash().image), bytes_of(*kept.image));
    EXPECT_TRUE(skin->inq_stash().retouched_rect == kept.retouched_rect);

    struct Case { const char* what; QByteArray bytes; };
    std::vector<Case> cases;
    for (const int cut : {0, 4, 16, 17, 30, 36, 37, 500, 1237, int(payload.size()) - 1})
        cases.push_back({"cut short", payload.left(cut)});
    cases.push_back({"bytes left over", payload + QByteArray(1, '\0')});
    cases.push_back({"another version", PacketBytes().i32(2).b + payload.mid(4)});
    cases.push_back({"a tuck beyond 1", PacketBytes().i32(1).u8(0).f32(0.25f).f32(1.5f).b + payload.mid(13)});
    cases.push_back({"a huge map", PacketBytes().i32(1).u8(0).f32(0.f).f32(0.f).i32(0).i32(0).i32(0).i32(1 << 30).i32(1 << 30).i32(0).b});
    cases.push_back({"a negative width", PacketBytes().i32(1).u8(0).f32(0.f).f32(0.f).i32(0).i32(0).i32(0).i32(-4).i32(2).i32(0).b});
    cases.push_back({"markup of four bytes a pixel",
                     PacketBytes().i32(1).u8(0).f32(0.f).f32(0.f).i32(0).i32(0).i32(0).i32(1).i32(1).i32(3).i32(7).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).b});
    cases.push_back({"an unknown pixel type", PacketBytes().i32(1).u8(0).f32(0.f).f32(0.f).i32(0).i32(0).i32(0).i32(1).i32(1).i32(42).b});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(c.bytes.size());
        error.clear();
        EXPECT_FALSE(read_payload(*skin, c.bytes, error));
        EXPECT_FALSE(error.empty());
        ASSERT_TRUE(skin->inq_stash().has_markup());
        EXPECT_EQ(bytes_of(*skin->inq_stash().markup), bytes_of(*kept.markup));
        EXPECT_DOUBLE_EQ(skin->inq_stash().smooth_weight, 0.25);
    }
}

// Stashed values outside [0, 1] are written at the nearest end, so the payload reads back.
TEST_F(SkinModeTest, StashedValuesOutsideTheirRangeAreWrittenReadable)
{
    skin->set_section_on_from_qml(false);
    for (const auto& [smooth, tuck, smooth_read, tuck_read] :
         std::vector<std::tuple<double, double, double, double>>{{1.5, -0.2, 1.0, 0.0}, {-3.0, 7.0, 0.0, 1.0}}) {
        skin->inq_stash().smooth_weight = smooth;
        skin->inq_stash().tuck_amount = tuck;
        std::string error;
        ASSERT_TRUE(read_payload(*skin, payload_of(*skin), error)) << error;
        EXPECT_DOUBLE_EQ(skin->inq_stash().smooth_weight, smooth_read);
        EXPECT_DOUBLE_EQ(skin->inq_stash().tuck_amount, tuck_read);
    }
}

// A document saved with the section off reopens with it off; switching on gives back the
// values, markup and retouched pixels. Saved with the section on, no packet is written.
// The next document shows none of it.
TEST_F(SkinModeTest, SectionOffTravelsWithTheProject)
{
    paint_edits(true, true);
    skin->set_smooth_skin_weight(0.3);
    const std::vector<uint8_t> edited_markup = markup();
    const std::vector<uint8_t> edited_layer = layer();
    ASSERT_TRUE(session->save_project(url("on.kzb")));
    skin->set_section_on_from_qml(false);
    ASSERT_TRUE(session->save_project(url("off.kzb")));
    const QByteArray header = PacketBytes().i32(1).u8(0).f32(0.3f).b;
    QFile on_file(path("on.kzb"));
    ASSERT_TRUE(on_file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(on_file.readAll().contains(header));

    session->close();
    ASSERT_TRUE(session->open(url("off.kzb")));
    main->init_modes_for_project();
    reload_person();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(retexturer, nullptr);
    EXPECT_FALSE(skin->is_section_on());
    EXPECT_DOUBLE_EQ(values().skin_smooth_weight, 0.0);
    EXPECT_NE(markup(), edited_markup);
    EXPECT_NE(layer(), edited_layer);
    skin->set_section_on_from_qml(true);
    EXPECT_TRUE(skin->is_section_on());
    EXPECT_NEAR(values().skin_smooth_weight, 0.3, 1e-6);
    EXPECT_EQ(markup(), edited_markup);
    EXPECT_EQ(layer(), edited_layer);

    skin->set_section_on_from_qml(false);
    session->close();
    ASSERT_TRUE(open_person_on(*session, squares_photograph(), path("next.png")));
    main->init_modes_for_project();
    EXPECT_TRUE(skin->is_section_on());
    EXPECT_FALSE(skin->inq_stash().has_markup());
    EXPECT_FALSE(skin->inq_stash().has_image());
    EXPECT_DOUBLE_EQ(skin->inq_stash().smooth_weight, 0.0);
}

// Without torso templates and stored belly buttons (none are installed for the tests) the
// tummy-tuck slider and the entries 3 to 5 are disabled, each with its reason.
TEST_F(SkinModeTest, UnavailableTuckAndBellyButtonsAreDisabledWithTheirReason)
{
    QSignalSpy sliders(skin, &TorvaneModeEditSkin::setSliderEnabled);
    QSignalSpy entries(skin, &TorvaneModeEditSkin::setComboboxEntryEnabled);
    skin->update_tuck_belly_slider_state();
    ASSERT_EQ(sliders.count(), 1);
    EXPECT_EQ(sliders[0][0].toString(), QStringLiteral("tuck_belly"));
    EXPECT_FALSE(sliders[0][1].toBool());
    EXPECT_FALSE(sliders[0][2].toString().isEmpty());
    ASSERT_EQ(entries.count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i][1].toInt(), 3 + i);
        EXPECT_FALSE(entries[i][2].toBool());
        EXPECT_FALSE(entries[i][3].toString().isEmpty());
    }
}

// Strokes on the right canvas, with the mode started: the start makes the brush engine, with
// no note about the smart brushes (they follow colour edges); a touch-up stroke is exactly one
// undo step that changes the retextured layer and whose undo gives it back byte for byte.
TEST_F(SkinModeTest, RightCanvasStrokeIsOneCommand)
{
    QSignalSpy notes(skin, &TorvaneModeEditSkin::sectionNoteChanged);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    ASSERT_NE(skin->inq_brush_engine(), nullptr);
    skin->set_tool(QStringLiteral("smooth skin"));
    EXPECT_FALSE(skin->inq_section_note().contains(QStringLiteral("not available yet")));
    const int noted = notes.count();
    skin->set_tool(QStringLiteral("add skin"));
    skin->set_tool(QStringLiteral("smooth skin"));
    EXPECT_EQ(notes.count(), noted);

    retexturer = skin->inq_retexturer();
    skin->set_tool(QStringLiteral("burn"));
    const std::vector<uint8_t> before = layer();
    undo_stack()->clear();
    ASSERT_TRUE(skin->begin_stroke(QPointF(200, 200), false));
    for (int x = 205; x <= 260; x += 5)
        skin->continue_stroke(QPointF(x, 200));
    EXPECT_EQ(undo_stack()->count(), 0);
    skin->end_brush();
    EXPECT_FALSE(skin->is_stroke_in_progress());
    ASSERT_EQ(undo_stack()->count(), 1);
    const std::vector<uint8_t> burnt = layer();
    EXPECT_NE(burnt, before);
    skin->end_brush();
    EXPECT_EQ(undo_stack()->count(), 1);
    undo_stack()->undo();
    EXPECT_EQ(layer(), before);
    undo_stack()->redo();
    EXPECT_EQ(layer(), burnt);
}

// Right-button and Shift strokes paint with the opposite tool (dodge for burn) and the tool
// goes back when the stroke ends; smooth skin has no opposite and stays.
TEST_F(SkinModeTest, OppositeStrokeUsesTheOppositeToolAndSwitchesBack)
{
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    SkinBrushEngine* engine = skin->inq_brush_engine();
    ASSERT_NE(engine, nullptr);
    retexturer = skin->inq_retexturer();
    const std::vector<uint8_t> before = layer();
    skin->set_tool(QStringLiteral("burn"));
    ASSERT_TRUE(skin->begin_stroke(QPointF(300, 220), true));
    EXPECT_EQ(engine->inq_tool_kind(), SkinToolDodge);
    skin->end_brush();
    EXPECT_EQ(engine->inq_tool_kind(), SkinToolBurn);
    // Dodge brightens: the stroke's centre is lighter than before.
    const std::vector<uint8_t> after = layer();
    long long sum_before = 0, sum_after = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        sum_before += before[i];
        sum_after += after[i];
    }
    EXPECT_GT(sum_after, sum_before);

    skin->set_tool(QStringLiteral("smooth skin"));
    ASSERT_TRUE(skin->begin_stroke(QPointF(300, 220), true));
    EXPECT_EQ(engine->inq_tool_kind(), SkinToolSmoothSkin);
    skin->end_brush();
    EXPECT_EQ(engine->inq_tool_kind(), SkinToolSmoothSkin);
}

// A stroke made with the section off switches it on first, the stashed edits back, in the
// same undo step; its undo switches the section off again with the stash kept.
TEST_F(SkinModeTest, StrokeWhileOffBringsTheStashedEditsBack)
{
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    retexturer = skin->inq_retexturer();
    paint_edits(true, false);
    const std::vector<uint8_t> edited_markup = markup();
    skin->set_section_on_from_qml(false);
    ASSERT_NE(markup(), edited_markup);
    const int steps = undo_stack()->count();
    skin->set_tool(QStringLiteral("burn"));
    ASSERT_TRUE(skin->begin_stroke(QPointF(400, 100), false));
    skin->end_brush();
    EXPECT_TRUE(skin->is_section_on());
    EXPECT_EQ(undo_stack()->count(), steps + 1);
    // The stashed patch is back; the stroke itself only marks its own pixels, far from it.
    const std::vector<uint8_t> now = markup();
    const int width = model->inq_skin_map().inq_edit_map()->width;
    for (int y = 120; y < 150; ++y)
        for (int x = 100; x < 140; ++x)
            ASSERT_EQ(now[std::size_t(y) * width + x], edited_markup[std::size_t(y) * width + x]) << x << ", " << y;
    undo_stack()->undo();
    EXPECT_FALSE(skin->is_section_on());
    EXPECT_TRUE(skin->inq_stash().has_markup());
}

// Switching the section off and on, and undoing both, leaves the working image byte for
// byte as it was: the smoothed layer between two retouched places, inside the box that
// the switch takes out and pastes back, comes back as it was made.
TEST_F(SkinModeTest, OffOnLeavesTheWorkingImageExactly)
{
    paint_edits(true, true);
    ZGeneralPixelMap second(*retexturer->inq_retextured(), ZIntRect(60, 40, 90, 70));
    for (int y = 0; y < second.height; ++y)
        std::memset(second.row(y), 90,
                    static_cast<std::size_t>(second.width) * ZGeneralPixelMap::inq_bytes_per_pixel(second.type));
    retexturer->paste_patch(second, ZIntRect(60, 40, 90, 70));
    skin->set_smooth_skin_weight(0.35);
    const ZGeneralPixelMap base(*retexturer->inq_retextured());
    const auto working = [&] {
        ZGeneralPixelMap out(base);
        retexturer->apply(*model, out);
        return bytes_of(out);
    };
    const auto bytes_off = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        std::size_t off = a.size() == b.size() ? 0 : a.size() + b.size();
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            off += a[i] != b[i];
        return off;
    };
    const std::vector<uint8_t> image = working(), smoothed = bytes_of(*retexturer->inq_smoothed());
    skin->set_section_on_from_qml(false);
    EXPECT_NE(bytes_off(working(), image), 0u);
    skin->set_section_on_from_qml(true);
    EXPECT_EQ(bytes_off(bytes_of(*retexturer->inq_smoothed()), smoothed), 0u);
    EXPECT_EQ(bytes_off(working(), image), 0u);
    undo_stack()->undo();
    undo_stack()->undo();
    EXPECT_TRUE(skin->is_section_on());
    EXPECT_EQ(bytes_off(working(), image), 0u);
}
