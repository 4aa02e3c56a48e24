// The skin section's lifecycle: the working image carries the skin edits at full size once
// the section is left (against the retexturer's own blend of its layers), the right canvas
// never blends them twice, the before/after animation plays them, the skin is found once per
// project under its progress message, a return from the markup stages resets what each
// change invalidates, undo and redo from another section show there and in the export, and
// a reopened tuck is in the export before the section is entered.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/tests/DataFolderTestSupport.h"
#include "AuthoringTools/BodySculpting/tests/TorsoTemplateTestSupport.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/SkinTorsoTestSupport.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using BodySculpting::BodyModel;
using BodySculpting::ImageRetexturer;
using BodySculpting::SkinMap;
using OrvixVisionLib::VPoint2D;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const ZGeneralPixelMap* map)
{
    if (map == nullptr)
        return {};
    const std::size_t row_bytes = std::size_t(map->width) * std::size_t(map->bytes_per_pixel);
    Bytes out(row_bytes * std::size_t(map->height));
    for (int y = 0; y < map->height; ++y)
        std::memcpy(out.data() + row_bytes * std::size_t(y), map->row(y), row_bytes);
    return out;
}

// Pixels (first three bytes) that differ between two maps of one size and type.
int differing_pixels(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (std::memcmp(a.row(y) + x * a.bytes_per_pixel, b.row(y) + x * b.bytes_per_pixel, 3) != 0)
                ++n;
    return n;
}

// The photograph with the test person (belly button, the project's curve priorities) and a
// skin map of probability 180 under the threshold 180, so that every pixel away from the face
// counts half as skin: a layer blended in twice would show.
void open_half_skin_person(TorvaneSession& session, const QString& path)
{
    ASSERT_TRUE(open_person_on(session, squares_photograph(), path));
    BodyModel* model = session.inq_current_body_model();
    ASSERT_NE(model, nullptr);
    model->set_belly_button(VPoint2D(200, 260), true);
    session.inq_project()->inq_curve_priorities()->build_default();
    const QImage photo = squares_photograph();
    OrvixVisionLib::VImage probability(photo.height(), photo.width());
    for (int r = 0; r < photo.height(); ++r)
        for (int c = 0; c < photo.width(); ++c)
            *probability.inq_ptr(r, c, 0) = 180;
    SkinMap map(probability);
    map.set_threshold(180);
    model->set_skin_map(map);
}

class SkinLifecycleTest : public SessionFixture
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_half_skin_person(*session, path("skin.png"))); }

    void start_modes()
    {
        main->init_modes_for_project();
        skin = qobject_cast<TorvaneModeEditSkin*>(main->inq_mode_by_name(QStringLiteral("EDIT_SKIN")));
        ASSERT_NE(skin, nullptr);
    }
    BodyModel* model() const { return session->inq_current_body_model(); }
    ImageRetexturer* retexturer() const { return skin->inq_retexturer(); }
    BodySculpting::BodyModelProjectImage* image() const { return session->inq_project()->inq_image(); }
    const ZGeneralPixelMap& original() const { return *image()->inq_original_image(); }
    // The working image as the sections draw it: the photograph itself while no effect
    // changes it.
    const ZGeneralPixelMap& working() const
    {
        const ZGeneralPixelMap* adjusted = image()->inq_adjusted_image();
        return adjusted != nullptr && adjusted->has_pixels() ? *adjusted : original();
    }
    // The photograph with the skin layers blended in as the retexturer blends them.
    std::unique_ptr<ZGeneralPixelMap> retextured_photograph() const
    {
        auto out = std::make_unique<ZGeneralPixelMap>(original());
        retexturer()->apply(*model(), *out);
        return out;
    }

    // A burn stroke at full strength across the lower left and a smoothing weight of 0.6,
    // each one undo step.
    void burn_and_smooth()
    {
        const int steps = main->inq_undo_stack()->count();
        skin->set_tool(QStringLiteral("burn"));
        skin->set_tool_strength(QStringLiteral("burn"), 1.0);
        ASSERT_TRUE(skin->begin_stroke(QPointF(560, 200), false));
        for (int x = 580; x <= 700; x += 20)
            skin->continue_stroke(QPointF(x, 200));
        skin->end_brush();
        skin->slider_changed(QStringLiteral("smooth_skin"), 0.6);
        ASSERT_EQ(main->inq_undo_stack()->count(), steps + 2);
        ASSERT_DOUBLE_EQ(model()->inq_photometric_parameters().skin_smooth_weight, float(0.6));
    }

    int finding_skin_messages(const QSignalSpy& shown) const
    {
        int n = 0;
        for (const QList<QVariant>& message : shown)
            if (message[0].toString() == QLatin1String("finding skin"))
                ++n;
        return n;
    }

    TorvaneModeEditSkin* skin = nullptr;
};

} // namespace

// Leaving the section puts the skin edits into the working image at full size, exactly as
// the retexturer blends its layers; inside the section the working image is the photograph
// (the right canvas blends the layers itself), also after coming back.
TEST_F(SkinLifecycleTest, LeavingTheSectionPutsTheSkinEditsIntoTheWorkingImage)
{
    ASSERT_NO_FATAL_FAILURE(start_modes());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    EXPECT_EQ(bytes_of(&working()), bytes_of(&original()));
    ASSERT_NO_FATAL_FAILURE(burn_and_smooth());
    const std::unique_ptr<ZGeneralPixelMap> expected = retextured_photograph();
    // Both edits show: the burn along its stroke, the smoothing over the skin elsewhere.
    EXPECT_GT(differing_pixels(*expected, original()), 1000);
    EXPECT_EQ(bytes_of(&working()), bytes_of(&original()));

    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    EXPECT_TRUE(bytes_of(&working()) == bytes_of(expected.get())) << "the working image after leaving the section";

    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    EXPECT_TRUE(bytes_of(&working()) == bytes_of(&original())) << "the working image back in the section";
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_TOOLS"), true));
    EXPECT_TRUE(bytes_of(&working()) == bytes_of(expected.get())) << "the working image after leaving again";
}

// Photographs from this many pixels on have their skin found on the skin job; the size
// the program had comes back at the end of the test.
struct BackgroundSearchFrom
{
    int64_t kept = TorvaneModeEditSkin::inq_background_search_pixels();
    explicit BackgroundSearchFrom(int64_t pixels) { TorvaneModeEditSkin::set_background_search_pixels(pixels); }
    ~BackgroundSearchFrom() { TorvaneModeEditSkin::set_background_search_pixels(kept); }
};

Bytes skin_probability_bytes(const BodyModel& model)
{
    const SkinMap* map = model.inq_shared_skin_map();
    return map != nullptr && map->inq_first_pyramid() != nullptr ? bytes_of(&map->inq_first_pyramid()->inq_level(0))
                                                                  : Bytes();
}

// A large photograph's skin is found on the skin job: the section starts at once without
// its maps, the job's progress covers the window, and what needs the maps (a slider, a
// stroke) is refused until the job's end installs them. The maps and layers installed are
// those the search at the section's start makes for the same document.
TEST_F(SkinLifecycleTest, LargePhotographsSkinIsFoundInTheBackgroundWhileTheSectionWaits)
{
    ASSERT_NO_FATAL_FAILURE(start_modes());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    ASSERT_TRUE(skin->inq_skin_ready());
    const Bytes retextured = bytes_of(retexturer()->inq_retextured());
    const Bytes smoothed = bytes_of(retexturer()->inq_smoothed());
    const Bytes probability = skin_probability_bytes(*model());
    ASSERT_FALSE(retextured.empty());
    const double weight = model()->inq_photometric_parameters().skin_smooth_weight;

    BackgroundSearchFrom everything(0);
    ASSERT_NO_FATAL_FAILURE(open_half_skin_person(*session, path("large.png")));
    ASSERT_NO_FATAL_FAILURE(start_modes());
    QSignalSpy ready(skin, &TorvaneModeEditSkin::skinReadyChanged);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    EXPECT_FALSE(skin->inq_skin_ready());
    EXPECT_TRUE(session->inq_skin_job()->is_running());
    EXPECT_TRUE(main->inq_modal()->inq_job_shown());
    EXPECT_FALSE(main->inq_image_manipulator()->has_image_retexturer());
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.6);
    EXPECT_DOUBLE_EQ(model()->inq_photometric_parameters().skin_smooth_weight, weight);
    EXPECT_FALSE(skin->begin_stroke(QPointF(560, 200), false));

    ASSERT_TRUE(QTest::qWaitFor([&] { return skin->inq_skin_ready(); }, 20000)) << "the skin was never found";
    EXPECT_FALSE(ready.isEmpty());
    EXPECT_TRUE(ready.last().at(0).toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main->inq_modal()->inq_job_shown(); }, 30000));
    EXPECT_TRUE(bytes_of(retexturer()->inq_retextured()) == retextured);
    EXPECT_TRUE(bytes_of(retexturer()->inq_smoothed()) == smoothed);
    EXPECT_TRUE(skin_probability_bytes(*model()) == probability);
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.6);
    EXPECT_DOUBLE_EQ(model()->inq_photometric_parameters().skin_smooth_weight, float(0.6));
    EXPECT_NE(skin->inq_brush_engine(), nullptr);
}

// What cannot do without the maps while the search runs waits for it and has them at once;
// a document that goes while its skin is looked for stops the search, and nothing of it
// reaches the next document.
TEST_F(SkinLifecycleTest, SearchIsWaitedForByWhatNeedsItAndStopsWithItsDocument)
{
    BackgroundSearchFrom everything(0);
    ASSERT_NO_FATAL_FAILURE(start_modes());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    ASSERT_TRUE(skin->inq_searching());
    ImageRetexturer* made = skin->inq_retexturer();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(skin->inq_skin_ready());
    EXPECT_NE(made->inq_retextured_pyramid(), nullptr);
    EXPECT_EQ(main->inq_image_manipulator()->inq_image_retexturer(), made);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_skin_job()->is_running(); }, 20000));
    EXPECT_EQ(skin->inq_retexturer(), made);

    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    ASSERT_NO_FATAL_FAILURE(open_half_skin_person(*session, path("second.png")));
    ASSERT_NO_FATAL_FAILURE(start_modes());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    ASSERT_TRUE(skin->inq_searching());
    const uint64_t searched = session->inq_document()->inq_serial();
    ASSERT_NO_FATAL_FAILURE(open_half_skin_person(*session, path("third.png")));
    EXPECT_NE(session->inq_document()->inq_serial(), searched);
    EXPECT_FALSE(skin->inq_searching());
    EXPECT_FALSE(skin->inq_skin_found());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_skin_job()->is_running(); }, 20000));
    EXPECT_FALSE(skin->inq_skin_found());
    EXPECT_FALSE(main->inq_image_manipulator()->has_image_retexturer());
    session->wait_for_released_documents();
    // The next start of the section looks for this document's skin.
    ASSERT_NO_FATAL_FAILURE(start_modes());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return skin->inq_skin_ready(); }, 20000));
    EXPECT_TRUE(main->inq_image_manipulator()->has_image_retexturer());
}

// "finding skin" at 65 % shows when the skin is found for a project, at the section's first
// start: once, however often the section is entered; a new project finds it again. The start
// hides the message again. A retexturer made without its layers is made whole, with the
// diagnostic.
TEST_F(SkinLifecycleTest, SkinIsFoundOncePerProjectUnderItsProgressMessage)
{
    QSignalSpy shown(main->inq_modal(), &TorvaneModalDlg::showModalMessage);
    ASSERT_NO_FATAL_FAILURE(start_modes());
    EXPECT_EQ(finding_skin_messages(shown), 0);
    EXPECT_FALSE(skin->inq_skin_found());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    EXPECT_EQ(finding_skin_messages(shown), 1);
    EXPECT_TRUE(skin->inq_skin_found());
    EXPECT_FALSE(main->inq_modal()->inq_wait_cursor_set());
    for (const QList<QVariant>& message : shown) {
        if (message[0].toString() == QLatin1String("finding skin")) {
            EXPECT_DOUBLE_EQ(message[3].toDouble(), 65.0);
        }
    }
    for (const char* mode : {"EDIT_SKIN", "EDIT_SHAPE", "EDIT_SKIN", "EDIT_PICTURE", "EDIT_SKIN"})
        ASSERT_TRUE(main->set_mode(QString::fromLatin1(mode), true));
    EXPECT_EQ(finding_skin_messages(shown), 1);
    ASSERT_NE(retexturer()->inq_retextured_pyramid(), nullptr);

    // The next project: its retexturer made ahead without layers.
    ASSERT_NO_FATAL_FAILURE(open_half_skin_person(*session, path("next.png")));
    EXPECT_FALSE(skin->inq_skin_found());
    ASSERT_TRUE(main->inq_image_manipulator()->create_image_retexturer(0));
    ASSERT_EQ(main->inq_image_manipulator()->inq_image_retexturer()->inq_retextured_pyramid(), nullptr);
    const int reports = quiet.count();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    EXPECT_EQ(finding_skin_messages(shown), 2);
    EXPECT_FALSE(main->inq_modal()->inq_wait_cursor_set());
    ASSERT_NE(retexturer()->inq_retextured_pyramid(), nullptr);
    ASSERT_NE(retexturer()->inq_smoothed_pyramid(), nullptr);
    QStringList diagnostics = quiet.inq_messages().mid(reports);
    EXPECT_EQ(diagnostics.filter(QStringLiteral("TorvaneModeEditSkin::init -- image retexturer wasn't properly "
                                                "initialised, initialising now."))
                  .size(),
              1)
        << diagnostics.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    EXPECT_EQ(finding_skin_messages(shown), 2);
}

// A return from the markup stages, by change: none keeps everything; any change resets the
// skin values and the brush, puts the photograph back under the skin edits' box (retouching
// elsewhere and the edits themselves stay) and finds the skin again at the next start;
// the torso follows the first change that applies: gender takes the other templates, body
// vertices, curves or occlusions make the torso layers again, the face alone smooths the
// torso from the photograph. The smoothed torso brushed before the return tells them apart.
TEST_F(SkinLifecycleTest, ReturnFromMarkupResetsWhatEachChangeInvalidates)
{
    QTemporaryDir data, empty_data;
    ASSERT_TRUE(write_torso_templates_for(session->inq_project(), *session->inq_current_body_model(), data.path(),
                                          empty_data.path()));
    const ScopedDataFolder data_folder(data.path());
    struct Case
    {
        const char* name;
        bool face, gender, vertices, curves, occlusions;
    };
    const Case cases[] = {{"none", false, false, false, false, false},   {"face", true, false, false, false, false},
                          {"gender", false, true, false, false, false},  {"vertices", false, false, true, false, false},
                          {"curves", false, false, false, true, false},  {"occlusions", false, false, false, false, true},
                          {"face and curves", true, false, false, true, false}};
    int project = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (project++ > 0) {
            ASSERT_NO_FATAL_FAILURE(open_half_skin_person(*session, path(QStringLiteral("p%1.png").arg(project))));
        }
        ASSERT_NO_FATAL_FAILURE(start_modes());
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
        ImageRetexturer* layers = retexturer();
        ASSERT_NE(layers->inq_torso_backup(), nullptr) << "the torso templates were not taken up";
        const ZIntRect torso = layers->inq_torso_box();
        const int width = original().width;
        // Edits away from the torso: a skin-markup patch top left with a retouch inside it,
        // and a retouch top right.
        const ZIntRect markup_box(10, 10, 60, 50), inner(20, 20, 40, 35), outer(width - 60, 10, width - 20, 40);
        ASSERT_FALSE(markup_box.intersects(torso) || outer.intersects(torso));
        ZGeneralPixelMap marks(markup_box.inq_width(), markup_box.inq_height(), ZGeneralPixelMap::Alpha8);
        marks.fill(200);
        model()->inq_skin_map().paste_edit_region(marks, markup_box);
        for (const ZIntRect& box : {inner, outer}) {
            ZGeneralPixelMap patch(*layers->inq_retextured(), box);
            patch.fill(17);
            layers->paste_patch(patch, box);
        }
        skin->slider_changed(QStringLiteral("smooth_skin"), 0.5);
        skin->set_belly_button_replacement(1);
        skin->set_tuck_belly_amount(0.4);
        // Brushed as the skin commands brush it: the backups back in first.
        ZGeneralPixelMap brushed(20, 20, layers->inq_retextured()->type);
        brushed.fill(90);
        layers->restore_torso_backups(false);
        layers->set_smoothed_torso_patch(brushed, ZIntRect(0, 0, 20, 20), *model());
        skin->set_tool(QStringLiteral("burn"));
        const bool female = model()->inq_face()->is_female();
        if (c.gender)
            model()->inq_face()->set_female(!female);
        const Bytes edits = bytes_of(model()->inq_skin_map().inq_edit_map());
        const Bytes brushed_torso = bytes_of(layers->inq_smoothed_torso());
        const std::unique_ptr<ZGeneralPixelMap> inner_before(new ZGeneralPixelMap(*layers->inq_retextured(), inner));
        const std::unique_ptr<ZGeneralPixelMap> outer_before(new ZGeneralPixelMap(*layers->inq_retextured(), outer));
        QSignalSpy shown(main->inq_modal(), &TorvaneModalDlg::showModalMessage);

        EXPECT_TRUE(skin->update_for_markup_changes(c.face, c.gender, c.vertices, c.curves, c.occlusions));

        const bool changed = c.face || c.gender || c.vertices || c.curves || c.occlusions;
        const auto& values = model()->inq_photometric_parameters();
        EXPECT_EQ(values.skin_smooth_weight, changed ? 0.0 : 0.5);
        EXPECT_EQ(values.tuck_belly, changed ? 0.0 : double(float(0.4)));
        EXPECT_EQ(values.belly_button_replacement, changed ? 0 : 1);
        EXPECT_EQ(skin->inq_skin_found(), !changed);
        EXPECT_EQ(skin->inq_brush_engine() == nullptr, changed);
        // The section entered again.
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
        EXPECT_EQ(finding_skin_messages(shown), changed ? 1 : 0);
        EXPECT_TRUE(skin->inq_skin_found());
        ASSERT_NE(skin->inq_brush_engine(), nullptr);
        EXPECT_EQ(skin->inq_brush_engine()->inq_tool_kind(), changed ? SkinToolAddSkin : SkinToolBurn);
        EXPECT_TRUE(bytes_of(model()->inq_skin_map().inq_edit_map()) == edits) << "the skin edits stay";
        const ZGeneralPixelMap inner_now(*layers->inq_retextured(), inner), outer_now(*layers->inq_retextured(), outer);
        const ZGeneralPixelMap inner_photo(original(), inner);
        EXPECT_TRUE(bytes_of(&inner_now) == bytes_of(changed ? &inner_photo : inner_before.get())) << "under the edits";
        EXPECT_TRUE(bytes_of(&outer_now) == bytes_of(outer_before.get())) << "retouching elsewhere";
        // The torso layers are there again whatever the change.
        ASSERT_NE(layers->inq_torso_backup(), nullptr);
        ZGeneralPixelMap photograph_torso;
        ASSERT_TRUE(layers->inq_smoothed_original_torso(photograph_torso));
        const Bytes smoothed_now = bytes_of(layers->inq_smoothed_torso());
        if (changed)
            EXPECT_TRUE(smoothed_now == bytes_of(&photograph_torso)) << "the torso smoothed from the photograph";
        else
            EXPECT_TRUE(smoothed_now == brushed_torso) << "the brushed torso kept";
        EXPECT_EQ(layers->is_female(), c.gender ? !female : female);
    }
}

namespace {

// The real window offscreen with the skin section open on both canvases.
class SkinLifecycleWindowTest : public SkinLifecycleTest
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        SkinLifecycleTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_modes());
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
        main->inq_undo_stack()->clear();
        main->inq_view_manager()->show_picture();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        settle();
    }
    void TearDown() override { engine.reset(); }

    void settle() { wait_for_window_at_rest(window, main.get()); }
    VQCanvas* right() const { return main->inq_right_canvas()->inq_canvas(); }
    Bytes display() const { return bytes_of(image()->inq_display_image()); }
    // The picture drawn warped into a map of the display's size over the right canvas's
    // visible part, as every section draws the working image.
    Bytes warped_display_of(const ZGeneralPixelMap& picture) const
    {
        ZGeneralPixelMap copy(picture);
        const std::unique_ptr<ZPixelMapPyramid> pyramid = ImageRetexturer::make_pyramid(copy);
        const ZGeneralPixelMap* shown = image()->inq_display_image();
        ZGeneralPixelMap out(shown->width, shown->height, shown->type);
        main->inq_image_manipulator()->inq_image_warper()->render_warped_image(*pyramid, out,
                                                                              right()->inq_visible_image_rect(), 1.0);
        return bytes_of(&out);
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};

} // namespace

// The right canvas in another section shows the skin edits (the picture with the layers
// blended at full size, drawn warped); back in the skin section it shows what it showed
// before leaving, byte for byte: the layers are blended in once.
TEST_F(SkinLifecycleWindowTest, OtherSectionsShowTheEditsAndTheSkinCanvasNeverDoublesThem)
{
    ASSERT_NO_FATAL_FAILURE(burn_and_smooth());
    settle();
    const Bytes in_section = display();
    const OrvixVisionLib::VRect view = right()->inq_visible_image_rect();
    save_test_picture(grab_window_picture(window), "skin_lifecycle_in_section");
    const std::unique_ptr<ZGeneralPixelMap> expected = retextured_photograph();
    EXPECT_NE(in_section, warped_display_of(original())) << "the edits show in the section";

    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    settle();
    ASSERT_EQ(right()->inq_visible_image_rect(), view);
    EXPECT_TRUE(display() == warped_display_of(*expected)) << "another section shows the edits";
    save_test_picture(grab_window_picture(window), "skin_lifecycle_other_section");

    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    settle();
    ASSERT_EQ(right()->inq_visible_image_rect(), view);
    EXPECT_TRUE(display() == in_section) << "the skin canvas after the round trip";
    save_test_picture(grab_window_picture(window), "skin_lifecycle_back");
}

// The before/after animation plays the picture with the skin edits (its edited end, t = 1,
// is the picture with the layers blended at full size); stopping it shows the section's own
// canvas again, the working image the photograph once more; leaving the section while it
// plays leaves the edits in the working image.
TEST_F(SkinLifecycleWindowTest, AnimationPlaysTheSkinEdits)
{
    ASSERT_NO_FATAL_FAILURE(burn_and_smooth());
    settle();
    const Bytes in_section = display();
    const std::unique_ptr<ZGeneralPixelMap> expected = retextured_photograph();
    skin->start_animation();
    ASSERT_TRUE(skin->inq_animating());
    EXPECT_TRUE(bytes_of(&working()) == bytes_of(expected.get())) << "the animation's working image";
    const VQCanvas* drawing = right();
    main->inq_image_manipulator()->render_animation_frame(OrvixVisionLib::VRect(QRectF(drawing->rect())),
                                                          drawing->devicePixelRatioF(),
                                                          drawing->inq_visible_image_rect(), 1.0);
    EXPECT_TRUE(display() == warped_display_of(*expected)) << "the edited end of the animation";
    skin->stop_animation();
    settle();
    EXPECT_TRUE(bytes_of(&working()) == bytes_of(&original())) << "the working image after the animation";
    EXPECT_TRUE(display() == in_section) << "the section's canvas after the animation";

    // Leaving the section while the animation plays still leaves the edits in the working image.
    skin->start_animation();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    EXPECT_FALSE(skin->inq_animating());
    EXPECT_TRUE(bytes_of(&working()) == bytes_of(expected.get())) << "leaving during the animation";
}

// The picture adjustments count once: the skin canvas adjusts its composed display over the
// visible part (its working image carries none), and the working image after leaving is the
// retextured photograph adjusted as a whole.
TEST_F(SkinLifecycleWindowTest, PictureAdjustmentsCountOnce)
{
    ASSERT_NO_FATAL_FAILURE(burn_and_smooth());
    settle();
    ZGeneralPixelMap unadjusted(*image()->inq_display_image());
    BodySculpting::ImageAdjuster* adjuster = main->inq_image_manipulator()->inq_image_global_effects();
    ASSERT_NE(adjuster, nullptr);
    adjuster->set_slider_position(0, 0.8);
    ASSERT_FALSE(adjuster->is_all_neutral());
    skin->update_display_image();
    EXPECT_TRUE(bytes_of(&working()) == bytes_of(&original())) << "the working image in the section";
    const OrvixVisionLib::VRect shown =
        image()->inq_display_rect(right()->inq_visible_image_rect(), false).inq_intersection(OrvixVisionLib::VRect(unadjusted));
    adjuster->adjust_image(unadjusted, unadjusted, shown);
    EXPECT_TRUE(display() == bytes_of(&unadjusted)) << "the skin canvas adjusted once";
    EXPECT_NE(display(), warped_display_of(original()));
    save_test_picture(grab_window_picture(window), "skin_lifecycle_adjusted");

    const std::unique_ptr<ZGeneralPixelMap> expected = retextured_photograph();
    adjuster->adjust_image(*expected, *expected, OrvixVisionLib::VRect(*expected));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    EXPECT_TRUE(bytes_of(&working()) == bytes_of(expected.get())) << "the working image after leaving";
}

// A burn stroke dragged on the skin canvas, then undone and redone from the picture section:
// the picture section's canvas follows each step (against the retexturer's own blend drawn
// warped), and so does the exported picture (against the same blend drawn warped at full
// size). An export made there leaves the picture section's canvas as it was: its working
// image gets back without the adjustments it adds itself.
TEST_F(SkinLifecycleWindowTest, UndoAndRedoFromAnotherSectionShowThereAndInTheExport)
{
    wait_for_settled_right_canvas(window, *main);
    skin->set_tool(QStringLiteral("burn"));
    skin->set_tool_strength(QStringLiteral("burn"), 1.0);
    drag_on_right_canvas(window, *main, VPoint2D(560, 200), VPoint2D(700, 240));
    settle();
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    const std::unique_ptr<ZGeneralPixelMap> burnt = retextured_photograph();
    ASSERT_GT(differing_pixels(*burnt, original()), 500) << "the burn shows in the skin layers";
    BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
    const auto full_size = [&](const ZGeneralPixelMap& picture) {
        ZGeneralPixelMap copy(picture);
        const std::unique_ptr<ZPixelMapPyramid> pyramid = ImageRetexturer::make_pyramid(copy);
        ZGeneralPixelMap out(picture.width, picture.height, picture.type);
        manipulator->inq_image_warper()->render_warped_image(*pyramid, out, image()->inq_image_size(), 1.0);
        return bytes_of(&out);
    };
    const auto exported = [&] {
        const std::unique_ptr<ZGeneralPixelMap> result = manipulator->render_result_image();
        return bytes_of(result.get());
    };

    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    settle();
    const Bytes with_burn = warped_display_of(*burnt);
    EXPECT_TRUE(display() == with_burn) << "the picture section shows the burn";
    save_test_picture(right_canvas_picture(window), "skin_undo_picture_burnt");

    main->inq_undo_stack()->undo();
    settle();
    const std::unique_ptr<ZGeneralPixelMap> undone = retextured_photograph();
    EXPECT_EQ(differing_pixels(*undone, original()), 0) << "the undo takes the burn out of the layers";
    EXPECT_TRUE(display() == warped_display_of(*undone)) << "the picture section after the undo";
    EXPECT_NE(display(), with_burn);
    save_test_picture(right_canvas_picture(window), "skin_undo_picture_undone");
    EXPECT_TRUE(exported() == full_size(*undone)) << "the export after the undo";

    main->inq_undo_stack()->redo();
    settle();
    EXPECT_TRUE(display() == with_burn) << "the picture section after the redo";
    save_test_picture(right_canvas_picture(window), "skin_undo_picture_redone");
    EXPECT_TRUE(exported() == full_size(*burnt)) << "the export after the redo";

    // With an adjustment the picture section adds over its canvas, an export made there
    // leaves its canvas as it was.
    auto* picture = qobject_cast<TorvaneModeEditPicture*>(main->inq_mode_by_name(QStringLiteral("EDIT_PICTURE")));
    ASSERT_NE(picture, nullptr);
    picture->slider_changed(QStringLiteral("exposure"), 0.8);
    picture->update_display_now();
    const Bytes adjusted = display();
    ASSERT_NE(adjusted, with_burn);
    exported();
    picture->update_display_now();
    EXPECT_TRUE(display() == adjusted) << "the picture section's canvas after an export";

    // Back in the skin section and out again to the shape section: one burn, blended once.
    main->inq_undo_stack()->undo();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    main->inq_undo_stack()->undo();
    settle();
    EXPECT_TRUE(display() == warped_display_of(*undone)) << "the shape section after undoing the burn";
    main->inq_undo_stack()->redo();
    settle();
    EXPECT_TRUE(display() == with_burn) << "the shape section after redoing it";
}

// A project saved with a tummy tuck and reopened: the working image and an export carry the
// tuck before the skin section is entered, as they did before the save.
TEST_F(SkinLifecycleTest, ReopenedTuckIsInTheExportBeforeTheSectionIsEntered)
{
    QTemporaryDir data, empty_data;
    ASSERT_TRUE(write_torso_templates_for(session->inq_project(), *session->inq_current_body_model(), data.path(),
                                          empty_data.path()));
    const ScopedDataFolder data_folder(data.path());
    ASSERT_NO_FATAL_FAILURE(start_modes());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    ASSERT_NE(retexturer()->inq_torso_backup(), nullptr) << "the torso templates were not taken up";
    BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
    const std::unique_ptr<ZGeneralPixelMap> plain = manipulator->render_result_image();
    skin->slider_changed(QStringLiteral("tuck_belly"), 0.5);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    const std::unique_ptr<ZGeneralPixelMap> tucked = manipulator->render_result_image();
    ASSERT_GT(differing_pixels(*tucked, *plain), 200) << "the tuck shows in the export";
    ASSERT_TRUE(session->save_project(url("tucked.kzb")));
    session->close();

    ASSERT_TRUE(session->open(url("tucked.kzb")));
    ASSERT_NE(model(), nullptr);
    EXPECT_DOUBLE_EQ(model()->inq_photometric_parameters().tuck_belly, 0.5);
    EXPECT_FALSE(skin->inq_skin_found()) << "the skin section was not entered";
    const std::unique_ptr<ZGeneralPixelMap> reopened = main->inq_image_manipulator()->render_result_image();
    ASSERT_NE(reopened, nullptr);
    // The project keeps the curves in single precision: the warp may round a level apart.
    int most = 0;
    const Bytes a = bytes_of(reopened.get()), b = bytes_of(tucked.get());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    EXPECT_LE(most, 1) << "the reopened export carries the tuck";
    // The working image as the reopened project's first section draws it carries it too.
    EXPECT_TRUE(bytes_of(&working()) == bytes_of(retextured_photograph().get()));
    EXPECT_GT(differing_pixels(working(), original()), 200);
}
