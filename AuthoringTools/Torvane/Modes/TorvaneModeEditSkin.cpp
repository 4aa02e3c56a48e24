#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCircleCursor.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFace.h"
#include "AuthoringTools/Torvane/Draw/VQImageDraw.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinApplyRetextureBrush.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMarkupApplyBrush.h"
#include "AuthoringTools/Torvane/Modes/SkinStrokeContext.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageWarp/BellyButtonExemplars.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinChooseBellyButtonReplacement.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMoveSelectSkinSlider.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMoveSmoothSkinSlider.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMoveTuckBellySlider.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinRevertSkinBrushes.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinSectionOnOff.h"
#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"
#include "AuthoringTools/Torvane/Modes/SkinDisplayComposer.h"
#include "AuthoringTools/Torvane/Modes/TorvaneGuiThread.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkinMarkup.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QPointer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUndoStack>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

using BodySculpting::BodyModel;
using BodySculpting::ImageRetexturer;

namespace {

const QString select_slider = QStringLiteral("skin_select_slider");
const QString smooth_slider = QStringLiteral("smooth_skin");
const QString tuck_slider = QStringLiteral("tuck_belly");
const QString belly_combobox = QStringLiteral("belly_button");

// The whole photograph as a box of the retextured layer.
ZIntRect whole_layer(const ImageRetexturer& retexturer)
{
    const ZGeneralPixelMap* layer = retexturer.inq_retextured();
    return layer != nullptr ? ZIntRect(0, 0, layer->width, layer->height) : ZIntRect();
}

// One map of the packet: left, top, width, height, type, rows.
void write_map(ZWStream& out, const ZIntRect& rect, const ZGeneralPixelMap* map)
{
    const bool present = map != nullptr && map->has_pixels();
    out.write_int32(present ? rect.left : 0);
    out.write_int32(present ? rect.top : 0);
    out.write_int32(present ? map->width : 0);
    out.write_int32(present ? map->height : 0);
    out.write_int32(present ? map->type : 0);
    if (!present)
        return;
    const int row_bytes = map->width * ZGeneralPixelMap::inq_bytes_per_pixel(map->type);
    for (int y = 0; y < map->height; ++y)
        out.write(map->row(y), row_bytes);
}

// Reads one map, `left` counting down the payload's bytes; sizes are checked against what
// is left before anything is allocated.
bool read_map(ZRStream& in, int64_t& left, ZIntRect& rect, std::unique_ptr<ZGeneralPixelMap>& map,
              std::string& error)
{
    int32_t x = 0, y = 0, width = 0, height = 0, type = 0;
    if (left < 20 || !in.read_int32(x) || !in.read_int32(y) || !in.read_int32(width) || !in.read_int32(height) ||
        !in.read_int32(type)) {
        error = "the payload ends inside a map's header";
        return false;
    }
    left -= 20;
    if (width == 0 && height == 0) {
        rect = ZIntRect();
        map.reset();
        return true;
    }
    const int bytes_per_pixel =
        type >= 0 && type <= ZGeneralPixelMap::BGRA64 ? ZGeneralPixelMap::inq_bytes_per_pixel(type) : 0;
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || bytes_per_pixel <= 0) {
        error = "a map of " + std::to_string(width) + " x " + std::to_string(height) + " at " + std::to_string(x) +
                ", " + std::to_string(y) + " of pixel type " + std::to_string(type) + " is refused";
        return false;
    }
    const int64_t row_bytes = int64_t(width) * bytes_per_pixel;
    if (row_bytes > std::numeric_limits<int>::max() || int64_t(height) * row_bytes > left ||
        int64_t(x) + width > std::numeric_limits<int32_t>::max() || int64_t(y) + height > std::numeric_limits<int32_t>::max()) {
        error = "a map of " + std::to_string(width) + " x " + std::to_string(height) + " is more than the payload holds";
        return false;
    }
    auto read = std::make_unique<ZGeneralPixelMap>(width, height, type);
    for (int r = 0; r < height; ++r)
        if (!in.read(read->row(r), static_cast<int>(row_bytes))) {
            error = "the payload ends inside a map's rows";
            return false;
        }
    left -= int64_t(height) * row_bytes;
    rect = ZIntRect(x, y, x + width, y + height);
    map = std::move(read);
    return true;
}

// The keys of the skin brushes' values and the next tool, which the companion handles
// (it then goes on to the modes' default key handling itself).
bool is_skin_key(int key)
{
    switch (key) {
    case Qt::Key_ParenLeft:
    case Qt::Key_ParenRight:
    case Qt::Key_9:
    case Qt::Key_0:
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
    case Qt::Key_BraceLeft:
    case Qt::Key_BraceRight:
    case Qt::Key_Tab:
        return true;
    default:
        return false;
    }
}

bool tuck_or_belly_button(const BodyModel& model)
{
    const auto& p = model.inq_photometric_parameters();
    return p.tuck_belly > 0.0 || p.belly_button_replacement > 0;
}

} // namespace

TorvaneModeEditSkin::TorvaneModeEditSkin(TorvaneMain* main_in)
    : TorvaneModeEditBase(main_in), composer(std::make_unique<SkinDisplayComposer>()),
      right_cursor(new TorvaneDrawCircleCursor(this))
{
    qml_echo_guard = false;
}

TorvaneModeEditSkin::~TorvaneModeEditSkin()
{
    if (stroke_draw != nullptr)
        stroke_draw->image = nullptr;
    // The drawer belongs to the canvas.
    right_cursor->forget_drawer();
    delete right_cursor;
}

bool TorvaneModeEditSkin::end_mode(const OrvixVisionLib::VString& next_mode)
{
    if (stroke_draw != nullptr)
        stroke_draw->image = nullptr;
    stroke_overlay.reset();
    stroke_in_progress = false;
    // Export, saving and the other sections take the working image: it carries the skin
    // edits at full size from here on. A running animation stops first, since its end
    // rebuilds the working image without them.
    if (animating)
        stop_animation();
    if (session != nullptr && session->inq_file_is_open())
        rebuild_working_image(true);
    return TorvaneModeEditBase::end_mode(next_mode);
}

void TorvaneModeEditSkin::rebuild_working_image(bool all_effects)
{
    working_rebuild_pending = false;
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    if (manipulator == nullptr)
        return;
    manipulator->update_working_image(all_effects, true, all_effects, inq_working_person());
}

void TorvaneModeEditSkin::start_animation()
{
    rebuild_working_image(true);
    working_rebuild_pending = true;
    TorvaneModeEditBase::start_animation();
}

void TorvaneModeEditSkin::add_draws(TorvaneCanvasController* controller)
{
    TorvaneModeEditBase::add_draws(controller);
    if (draw_canvas == nullptr)
        return;
    stroke_draw = new VQImageDraw(stroke_overlay.get(), QColor(0, 0, 0, 0), false);
    stroke_draw->set_z_order(10);
    stroke_draw->visible = false;
    draw_canvas->add_draw(stroke_draw);
    right_cursor->attach_to_canvas();
    // The face box stands where the reshaped face is.
    BodyModel* model = inq_body_model();
    OrvixVisionLib::VRect box = model != nullptr ? TorvaneModeEditSkinMarkup::inq_face_box(*model) : OrvixVisionLib::VRect();
    if (const BodySculpting::ImageMeshes* meshes = inq_meshes(); meshes != nullptr && !box.is_empty())
        box.centre = meshes->map_to_warped(box.centre);
    face_box_draw = TorvaneModeEditSkinMarkup::make_face_box_draw(box);
    draw_canvas->add_draw(face_box_draw);
    // The base drew the canvas before the mode was active, without the skin layers.
    update_display_image();
}

void TorvaneModeEditSkin::remove_draws()
{
    stroke_draw = nullptr;
    right_cursor->forget_drawer();
    face_box_draw = nullptr;
    TorvaneModeEditBase::remove_draws();
}

TorvaneModeEditSkinMarkup* TorvaneModeEditSkin::inq_markup() const
{
    return qobject_cast<TorvaneModeEditSkinMarkup*>(companion);
}

const BodySculpting::ImageMeshes* TorvaneModeEditSkin::inq_meshes()
{
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    BodySculpting::ImageWarper* warper = manipulator != nullptr ? manipulator->inq_image_warper() : nullptr;
    return warper != nullptr ? warper->inq_image_meshes() : nullptr;
}

void TorvaneModeEditSkin::prepare_stroke_overlay()
{
    if (!stroke_overlay || !brush_engine)
        return;
    const SkinToolKind kind = brush_engine->inq_tool_kind();
    const bool shown = kind >= SkinToolSmoothSkin;
    if (stroke_draw != nullptr) {
        stroke_draw->image = stroke_overlay.get();
        stroke_draw->visible = shown;
    }
    if (!shown)
        return;
    const double strength = brush_engine->inq_strength();
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i) {
        switch (kind) {
        case SkinToolRestore: table[i] = qRgba(255, 255, 255, i); break;
        case SkinToolDodge: table[i] = qRgba(255, 255, 255, static_cast<int>(i * 0.2 * strength)); break;
        case SkinToolBurn: table[i] = qRgba(0, 0, 0, static_cast<int>(i * 0.08 * strength)); break;
        default: table[i] = qRgba(255, 0, 0, i); break;
        }
    }
    stroke_overlay->setColorTable(table);
}

void TorvaneModeEditSkin::clear_stroke_overlay()
{
    if (stroke_overlay)
        stroke_overlay->fill(0);
    if (stroke_draw != nullptr)
        stroke_draw->visible = false;
}

void TorvaneModeEditSkin::create_companion()
{
    if (!companion)
        companion = new TorvaneModeEditSkinMarkup(main);
    auto* markup = qobject_cast<TorvaneModeEditSkinMarkup*>(companion);
    if (markup == nullptr)
        return;
    const auto unique = Qt::UniqueConnection;
    connect(markup, &TorvaneModeEditSkinMarkup::skin_brush_used, this, &TorvaneModeEditSkin::update_after_retexture_brush, unique);
    connect(markup, &TorvaneModeEditSkinMarkup::touchup_brush_used, this, &TorvaneModeEditSkin::update_after_retexture_brush,
            unique);
    connect(markup, &TorvaneModeEditSkinMarkup::set_section_on, this, &TorvaneModeEditSkin::set_section_on, unique);
    connect(markup, &TorvaneModeEditSkinMarkup::update_tuck_belly_slider_state, this,
            &TorvaneModeEditSkin::update_tuck_belly_slider_state, unique);
    connect(markup, &TorvaneModeEditSkinMarkup::end_brush_right_canvas, this, &TorvaneModeEditSkin::end_brush, unique);
    // What the companion asks of QML goes out through this mode, QML's skin_mode.
    connect(markup, &TorvaneModeEditSkinMarkup::setCurrentToolRadius, this, &TorvaneModeEditSkin::setCurrentToolRadius,
            unique);
    connect(markup, &TorvaneModeEditSkinMarkup::setCurrentToolStrength, this,
            &TorvaneModeEditSkin::setCurrentToolStrength, unique);
    connect(markup, &TorvaneModeEditSkinMarkup::setCurrentTool, this, &TorvaneModeEditSkin::setCurrentTool, unique);
    connect(markup, &TorvaneModeEditSkinMarkup::nextTool, this, &TorvaneModeEditSkin::nextTool, unique);
    // The skin selection on the left follows every change of the skin map or threshold.
    connect(this, &TorvaneModeEditSkin::update_skin_map_display, markup,
            qOverload<>(&TorvaneModeEditSkinMarkup::update_thresholded_skin_map_display), unique);
}

void TorvaneModeEditSkin::update_canvas_titles()
{
    send_canvas_titles(tr("Skin selection"), tr("After"));
}


void TorvaneModeEditSkin::key_press_event(QKeyEvent* event)
{
    if (event != nullptr && companion != nullptr && is_skin_key(event->key()) && !is_command_chord(event)) {
        companion->key_press_event(event);
        return;
    }
    TorvaneModeEditBase::key_press_event(event);
}

void TorvaneModeEditSkin::key_release_event(QKeyEvent* event)
{
    if (event != nullptr && companion != nullptr && is_skin_key(event->key())) {
        companion->key_release_event(event);
        return;
    }
    TorvaneModeEditBase::key_release_event(event);
}

void TorvaneModeEditSkin::reset()
{
    TorvaneModeEditBase::reset();
    reset_view_state();
    working_rebuild_pending = false;
    // The kept canvas maps belong to the document that was open.
    composer->forget();
    // Pixels and values of another photograph must never be pasted into this one: the
    // stash is the open document's, and the one kept while none was open goes.
    detached_state.clear();
    section_on = inq_state().section_on;
    skin_estimate_noted = false;
    if (!section_note.isEmpty()) {
        section_note.clear();
        emit sectionNoteChanged(section_note);
    }
}

void TorvaneModeEditSkin::add_note(const QString& note)
{
    if (note.isEmpty() || section_note.contains(note))
        return;
    section_note = section_note.isEmpty() ? note : section_note + QLatin1Char('\n') + note;
    emit sectionNoteChanged(section_note);
}

bool TorvaneModeEditSkin::update_for_markup_changes(bool face_changed, bool gender_changed, bool vertices_changed,
                                                    bool curves_changed, bool occlusions_changed)
{
    // The skin is found again at the section's next start, once the markup is final.
    if (!(face_changed || gender_changed || vertices_changed || curves_changed || occlusions_changed))
        return true;
    reset_view_state();
    BodyModel* model = inq_body_model();
    if (model != nullptr) {
        model->inq_photometric_parameters() = BodySculpting::PhotometricParameters();
        BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
        ImageRetexturer* retexturer =
            manipulator != nullptr && manipulator->has_image_retexturer() ? manipulator->inq_image_retexturer() : nullptr;
        if (retexturer != nullptr) {
            retexturer->restore_torso_backups(false);
            if (model->has_skin_map()) {
                const ZIntRect edited = model->inq_skin_map().inq_edit_bounds();
                if (!edited.is_empty())
                    retexturer->restore_original(edited);
            }
            if (gender_changed) {
                const BodySculpting::BodyModelFace* face = model->inq_face();
                retexturer->reset_gender(face != nullptr ? face->is_female() : retexturer->is_female());
            } else if (vertices_changed || curves_changed || occlusions_changed) {
                retexturer->reset_torso_layers();
            } else {
                // The face moved alone: the torso stays, its smoothing starts from the photograph.
                ZGeneralPixelMap original_torso;
                if (retexturer->inq_smoothed_original_torso(original_torso))
                    retexturer->set_smoothed_torso_patch(
                        original_torso, retexturer->map_box_to_torso(whole_layer(*retexturer), true), *model);
            }
        }
    }
    return true;
}

void TorvaneModeEditSkin::reset_view_state()
{
    // A search still running belongs to what went (its answer is dropped).
    search.reset();
    stroke_in_progress = false;
    clear_stroke_overlay();
    brush_engine.reset();
    skin_found = false;
    saved_view_rect = OrvixVisionLib::VRect();
}

void TorvaneModeEditSkin::initialise_skin()
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr || project->inq_image() == nullptr || project->inq_image()->inq_image_pyramid() == nullptr)
        return;
    if (!skin_found && !search)
        find_skin(*project);
    if (skin_found)
        prepare_brushes();
}

double TorvaneModeEditSkin::initial_brush_radius() const
{
    // The brush starts at the size the right cursor shows. After the first start that is 0
    // (the first tool is a markup tool, whose cursor is on the left): the left cursor keeps
    // the add-skin size then, and a brush of no size is never made.
    double radius = right_cursor->inq_radius();
    if (TorvaneModeEditSkinMarkup* markup = inq_markup(); !(radius > 0.0) && markup != nullptr)
        radius = markup->inq_cursor()->inq_radius();
    if (!(radius > 0.0))
        radius = 0.5 * right_cursor->inq_face_width();
    return radius;
}

void TorvaneModeEditSkin::prepare_brushes(std::unique_ptr<SkinBrushEngine> made)
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr || project->inq_image() == nullptr || project->inq_image()->inq_image_pyramid() == nullptr)
        return;
    if (!brush_engine) {
        const BodyModel* model = inq_body_model();
        const OrvixVisionLib::VEllipse face =
            model != nullptr && model->has_skin_map()
                ? model->inq_shared_skin_map()->inq_exclusion_ellipse()
                : OrvixVisionLib::VEllipse();
        brush_engine = made ? std::move(made)
                            : std::make_unique<SkinBrushEngine>(*project->inq_image()->inq_image_pyramid(),
                                                                initial_brush_radius(), face);
        // The first tool is a markup tool: no cursor on the right until a touch-up tool.
        right_cursor->set_relative_radius(0.0, true);
        brush_engine->set_tool(QStringLiteral("add skin"));
        echo([&] { emit setCurrentTool(QStringLiteral("add skin")); });
    }
    add_note(brush_engine->take_brush_notice());
}

namespace {

std::atomic<int64_t>& background_search_pixels()
{
    // About 80 ms of the GUI thread's time at the section's start on this size.
    static std::atomic<int64_t> pixels{4'000'000};
    return pixels;
}

int people_without_skin(BodySculpting::BodyModels& people)
{
    int count = 0;
    for (int i = 0; i < people.inq_no_body_models(); ++i) {
        BodyModel* model = people.inq(static_cast<unsigned>(i));
        if (model != nullptr && model->inq_no_curves() > 0 && !model->inq_skin_map().is_initialised())
            ++count;
    }
    return count;
}

} // namespace

int64_t TorvaneModeEditSkin::inq_background_search_pixels()
{
    return background_search_pixels().load();
}

void TorvaneModeEditSkin::set_background_search_pixels(int64_t pixels)
{
    background_search_pixels().store(std::max<int64_t>(0, pixels));
}

// The skin search on copies: the people who have no skin map yet are copied (their maps
// shared until written), estimated, and their maps handed back; a retexturer is made with
// its layers when the document has none. The project's photograph and pyramids are read,
// never written; nothing else of the document is touched until install_search.
struct TorvaneModeEditSkin::SkinSearch
{
    uint64_t serial = 0;
    BodySculpting::BodyModelProject* project = nullptr;
    // Copies of the people to estimate, and their places in the project.
    std::unique_ptr<BodySculpting::BodyModels> people;
    std::vector<int> places;
    // A copy of the current person for the torso layers (when not among `people`).
    std::unique_ptr<BodyModel> current_copy;
    int current_place = -1;
    bool make_retexturer = false;
    double scale = 0.0;
    bool female = true;
    std::unique_ptr<ImageRetexturer> retexturer;
    // The brush engine over the photograph's pyramid, made here when the section has none.
    ZPixelMapPyramid* pyramid = nullptr;
    double brush_radius = 0.0;
    std::unique_ptr<SkinBrushEngine> brushes;
    // How many people got their skin from the face's colours.
    int estimated_from_face = 0;
    // run() came to its end.
    std::atomic<bool> done{false};

    const BodyModel* torso_model() const
    {
        for (std::size_t k = 0; k < places.size(); ++k)
            if (places[k] == current_place)
                return people->inq(static_cast<unsigned>(k));
        return current_copy.get();
    }

    void run(TorvaneBackgroundJob::Control* control)
    {
        const auto step = [control](double percent) {
            if (control != nullptr) {
                control->throw_if_cancelled();
                control->report_progress(percent);
            }
        };
        if (people->inq_no_body_models() > 0) {
            if (auto* network = project->inq_skin_model())
                people->estimate_skin_maps(network, false);
            step(30.0);
            // Without the skin network nobody's skin map is made: the skin is estimated
            // from the colours of each person's face.
            const int before = people_without_skin(*people);
            if (before > 0) {
                people->compute_skin_maps_gaussian();
                estimated_from_face = before - people_without_skin(*people);
            }
        }
        step(40.0);
        if (make_retexturer) {
            retexturer = std::make_unique<ImageRetexturer>(project, scale, female);
            retexturer->create_retextured_layer();
            step(55.0);
            retexturer->create_smoothed_layer(true);
            step(90.0);
            if (const BodyModel* model = torso_model()) {
                retexturer->prepare_torso(*model);
                retexturer->apply_tummy_tuck(*model);
            }
        }
        if (pyramid != nullptr) {
            const BodyModel* model = torso_model();
            const OrvixVisionLib::VEllipse face = model != nullptr && model->has_skin_map()
                                                      ? model->inq_shared_skin_map()->inq_exclusion_ellipse()
                                                      : OrvixVisionLib::VEllipse();
            brushes = std::make_unique<SkinBrushEngine>(*pyramid, brush_radius, face);
        }
        step(100.0);
        done = true;
    }
};

void TorvaneModeEditSkin::find_skin(BodySculpting::BodyModelProject& project)
{
    const TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    BodySculpting::BodyModels* models = project.inq_body_models();
    if (document == nullptr || manipulator == nullptr || models == nullptr)
        return;
    // Without the skin network the user is told once (the project's own report).
    if (project.inq_skin_model() == nullptr)
        project.estimate_skin_maps(false);
    auto made = std::make_shared<SkinSearch>();
    made->serial = document->inq_serial();
    made->project = &project;
    made->people = std::make_unique<BodySculpting::BodyModels>(&project);
    for (int i = 0; i < models->inq_no_body_models(); ++i) {
        const BodyModel* model = models->inq(static_cast<unsigned>(i));
        const BodySculpting::SkinMap* map = model != nullptr ? model->inq_shared_skin_map() : nullptr;
        if (model == nullptr || model->inq_no_curves() == 0 || (map != nullptr && map->is_initialised()))
            continue;
        made->people->add_body_model(std::make_unique<BodyModel>(*model, &project));
        made->places.push_back(i);
    }
    made->current_place = session->inq_current_person();
    if (const BodyModel* current = inq_body_model())
        made->current_copy = std::make_unique<BodyModel>(*current, &project);
    made->make_retexturer =
        !manipulator->has_image_retexturer() && manipulator->inq_retexturer_settings(0, made->scale, made->female);
    const BodySculpting::BodyModelProjectImage* image = project.inq_image();
    const int64_t pixels = static_cast<int64_t>(image->inq_image_width()) * image->inq_image_height();
    TorvaneBackgroundJob* job = session->inq_skin_job();
    const bool background = pixels >= inq_background_search_pixels() && !job->is_running();
    if (!background) {
        TorvaneModalDlg* modal = main != nullptr ? main->inq_modal() : nullptr;
        if (modal != nullptr)
            modal->display_message(OrvixVisionLib::VString(tr("finding skin")), 65.0);
        made->run(nullptr);
        search = made;
        install_search(made, false);
        if (modal != nullptr)
            modal->hide_message();
        return;
    }
    // The brush engine's maps are the photograph's size: made on the job too.
    if (!brush_engine) {
        made->pyramid = image->inq_image_pyramid();
        made->brush_radius = initial_brush_radius();
    }
    search = made;
    emit skinReadyChanged(false);
    QPointer<TorvaneModeEditSkin> self(this);
    job->start(
        tr("Finding skin"), [made](TorvaneBackgroundJob::Control& control) { made->run(&control); },
        [self, made](const TorvaneBackgroundJob::Outcome& outcome) {
            if (!self || self->search != made)
                return;
            if (outcome.state == TorvaneBackgroundJob::State::Done) {
                self->install_search(made, true);
                return;
            }
            // Not found (memory, a stop): the next start of the section looks again.
            self->search.reset();
            if (outcome.state == TorvaneBackgroundJob::State::Failed && self->main != nullptr &&
                self->main->inq_signals() != nullptr)
                emit self->main->inq_signals()->showMessageDialog(
                    tr("Skin"), tr("The skin could not be found: %1").arg(outcome.reason));
            emit self->skinReadyChanged(self->inq_skin_ready());
        });
}

void TorvaneModeEditSkin::refuse_while_searching()
{
    // The window is covered by the search's progress meanwhile: only a call from elsewhere
    // gets here, and it is told in the log.
    OrvixVisionLib::report_diagnostic("TorvaneModeEditSkin -- refused while the skin is being found\n");
}

void TorvaneModeEditSkin::complete_search_now()
{
    if (!search || session == nullptr)
        return;
    std::shared_ptr<SkinSearch> waited = search;
    if (!waited->done)
        session->inq_skin_job()->wait();
    if (waited->done)
        install_search(waited, false);
    else
        search.reset();
}

void TorvaneModeEditSkin::install_search(const std::shared_ptr<SkinSearch>& done, bool from_job)
{
    if (!done || search != done)
        return;
    search.reset();
    const TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    BodySculpting::BodyModelProject* project = inq_project();
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    if (document == nullptr || document->inq_serial() != done->serial || project != done->project ||
        manipulator == nullptr)
        return;
    if (BodySculpting::BodyModels* models = project->inq_body_models()) {
        for (std::size_t k = 0; k < done->places.size(); ++k) {
            BodyModel* target = done->places[k] < models->inq_no_body_models()
                                    ? models->inq(static_cast<unsigned>(done->places[k]))
                                    : nullptr;
            if (target != nullptr)
                target->share_skin_map(*done->people->inq(static_cast<unsigned>(k)));
        }
    }
    if (done->estimated_from_face > 0 && !skin_estimate_noted) {
        skin_estimate_noted = true;
        add_note(tr("Skin was estimated from the face's colours: check the skin selection and paint in "
                    "what is missing."));
    }
    if (!done->retexturer || !manipulator->adopt_image_retexturer(std::move(done->retexturer))) {
        // The document's own retexturer: a retexturer made before without its layers is
        // made whole again; its torso follows the person's curves.
        if (manipulator->has_image_retexturer()) {
            ImageRetexturer* made = manipulator->inq_image_retexturer();
            if (made->inq_retextured_pyramid() == nullptr) {
                OrvixVisionLib::report_diagnostic(
                    "TorvaneModeEditSkin::init -- image retexturer wasn't properly initialised, initialising now.\n");
                made->reset_layers(true);
            }
        }
        skin_found = true;
        if (ImageRetexturer* retexturer = inq_retexturer(); retexturer != nullptr) {
            if (BodyModel* model = inq_body_model()) {
                retexturer->prepare_torso(*model);
                retexturer->apply_tummy_tuck(*model);
            }
        }
    }
    skin_found = true;
    // The section was started before its maps were there: what it shows and offers now
    // follows them.
    if (main != nullptr && main->inq_main_mode() == this) {
        prepare_brushes(std::move(done->brushes));
        if (const BodyModel* model = inq_body_model()) {
            const int threshold = model->has_skin_map() ? model->inq_shared_skin_map()->inq_threshold() : 128;
            echo([&] { emit setSlider(select_slider, 1.0 - threshold / 255.0); });
        }
        update_tuck_belly_slider_state();
        update_display_image();
        // The skin selection over the whole photograph is drawn in a step of its own after
        // the job's end, so that neither step holds the window for long.
        if (from_job)
            QMetaObject::invokeMethod(this, [this] { emit update_skin_map_display(); }, Qt::QueuedConnection);
        else
            emit update_skin_map_display();
    }
    emit skinReadyChanged(true);
}

void TorvaneModeEditSkin::set_tool(QString tool_name)
{
    if (qml_echo_guard || !brush_engine || SkinBrushEngine::inq_tool_kind(tool_name) == SkinToolNone)
        return;
    brush_engine->set_tool(tool_name);
    add_note(brush_engine->take_brush_notice());
    // The markup tools show their cursor on the left canvas only, the touch-up tools on the
    // right only: the other cursor gets radius 0.
    if (TorvaneModeEditSkinMarkup* markup = inq_markup())
        markup->set_cursor_radius(brush_engine->inq_left_cursor_radius(), true);
    right_cursor->set_radius(brush_engine->inq_right_cursor_radius(), false);
}

void TorvaneModeEditSkin::set_tool_radius(QString tool_name, double radius)
{
    if (!brush_engine || !std::isfinite(radius))
        return;
    const QString opposite = brush_engine->inq_opposite_tool();
    if (!opposite.isEmpty())
        emit setToolRadius(opposite, radius);
    const double v = std::clamp(radius, -1.0, 1.0);
    double r = (v + 1.0) / 2.0;
    const BodyModel* model = inq_body_model();
    if (model != nullptr) {
        const BodySculpting::BodyModelFace* face = model->inq_face();
        double face_width = face != nullptr ? face->inq_face_rect().width : 0.0;
        // A person without a face box would get a brush of 2 pixels at every size: the
        // brush is then measured against a tenth of the photograph's width instead.
        const BodySculpting::BodyModelProject* project = inq_project();
        if (face_width <= 0.0 && project != nullptr && project->inq_image() != nullptr &&
            project->inq_image()->inq_original_image() != nullptr)
            face_width = project->inq_image()->inq_original_image()->width / 10.0;
        r = std::max(2.0, face_width * 0.5 * (v + 1.0) / 2.0);
    }
    Q_UNUSED(tool_name);
    brush_engine->set_radius(r);
    if (brush_engine->is_markup_tool()) {
        if (TorvaneModeEditSkinMarkup* markup = inq_markup())
            markup->set_cursor_radius(r, true);
    } else if (brush_engine->is_touchup_tool()) {
        right_cursor->set_radius(r, false);
    }
}

void TorvaneModeEditSkin::set_tool_strength(QString tool_name, double strength)
{
    if (!brush_engine || !std::isfinite(strength))
        return;
    const QString opposite = brush_engine->inq_opposite_tool();
    if (!opposite.isEmpty())
        emit setToolStrength(opposite, strength);
    Q_UNUSED(tool_name);
    brush_engine->set_strength(std::clamp(strength, 0.0, 1.0));
}

void TorvaneModeEditSkin::set_tool_detector_size(QString tool_name, double detector_size)
{
    if (!brush_engine || !std::isfinite(detector_size))
        return;
    const QString opposite = brush_engine->inq_opposite_tool();
    if (!opposite.isEmpty())
        emit setToolStrength(opposite, detector_size);
    Q_UNUSED(tool_name);
    brush_engine->set_detector_size(std::clamp(detector_size, 0.0, 1.0));
    // The add- and remove-skin cursor shows the detector size as its inner ring.
    if (TorvaneModeEditSkinMarkup* markup = inq_markup(); markup != nullptr && brush_engine->is_markup_tool())
        markup->inq_cursor()->set_inner_ratio(brush_engine->inq_detector_size());
}

void TorvaneModeEditSkin::dab_at(const QPointF& displayed)
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (!brush_engine || project == nullptr || project->inq_image() == nullptr)
        return;
    OrvixVisionLib::VPoint2D q(displayed.x(), displayed.y());
    if (const BodySculpting::ImageMeshes* meshes = inq_meshes())
        q = meshes->map_to_original(q);
    const ZGeneralPixelMap& mask = brush_engine->inq_stroke_mask();
    const int height = mask.height;
    // The engine's rows count from the bottom of the photograph.
    const ZIntRect rect = brush_engine->dab_segment(static_cast<int>(std::floor(q.x)), static_cast<int>(height - 1 - q.y));
    if (brush_engine->is_markup_tool()) {
        // Skin added or removed here shows in the skin selection on the left, under the
        // companion's cursor at the unwarped point.
        if (TorvaneModeEditSkinMarkup* markup = inq_markup()) {
            markup->update_thresholded_skin_map_display_temporary(rect);
            if (markup->inq_cursor()->has_drawer())
                markup->inq_cursor()->set_centre(q);
            markup->repaint();
        }
        return;
    }
    if (!stroke_overlay || !brush_engine->is_touchup_tool() || rect.is_empty())
        return;
    // The stroke drawn where it shows: shifted by the warp's offset at the point, keeping
    // the larger value where dabs overlap.
    const int dx = static_cast<int>(displayed.x() - q.x);
    const int dy = static_cast<int>(displayed.y() - q.y);
    QImage& overlay = *stroke_overlay;
    for (int i = std::max(0, rect.top); i < std::min(mask.height, rect.bottom); ++i) {
        const int row = height - 1 - i + dy;
        if (row < 0 || row >= overlay.height())
            continue;
        const uint8_t* from = mask.row(i);
        uchar* to = overlay.scanLine(row);
        for (int j = std::max(0, rect.left); j < std::min(mask.width, rect.right); ++j) {
            const int column = j + dx;
            if (column >= 0 && column < overlay.width())
                to[column] = std::max<uchar>(to[column], from[j]);
        }
    }
    if (canvas != nullptr)
        canvas->refresh(QRect());
}

bool TorvaneModeEditSkin::begin_stroke(const QPointF& displayed, bool opposite)
{
    if (!brush_engine || inq_body_model() == nullptr || brush_engine->inq_tool_kind() == SkinToolNone)
        return false;
    tool_before_stroke.clear();
    const QString opposite_tool = brush_engine->inq_opposite_tool();
    if (opposite && !opposite_tool.isEmpty()) {
        tool_before_stroke = SkinBrushEngine::inq_tool_name(brush_engine->inq_tool_kind());
        brush_engine->set_tool(opposite_tool);
        echo([&] { emit setCurrentTool(opposite_tool); });
    }
    stroke_in_progress = true;
    brush_engine->clear_stroke();
    prepare_stroke_overlay();
    dab_at(displayed);
    return true;
}

void TorvaneModeEditSkin::continue_stroke(const QPointF& displayed)
{
    if (stroke_in_progress)
        dab_at(displayed);
}

void TorvaneModeEditSkin::end_brush()
{
    if (!stroke_in_progress || !brush_engine)
        return;
    stroke_in_progress = false;
    BodyModel* model = inq_body_model();
    const SkinToolKind kind = brush_engine->inq_tool_kind();
    if (model != nullptr && main != nullptr && main->inq_undo_stack() != nullptr &&
        !brush_engine->inq_stroke_rect().is_empty()) {
        // A stroke made while the section is off switches it on first, so that its stashed
        // edits come back before the stroke's command takes its copies.
        const bool switched_on = begin_switch_on_for_value();
        SkinStrokeContext context;
        context.engine = brush_engine.get();
        context.body = model;
        context.section_on = section_on;
        context.session = session;
        context.session_info = main->inq_session_info();
        context.retexturer = inq_retexturer();
        BodySculpting::BodyModelProject* project = inq_project();
        context.original = project != nullptr && project->inq_image() != nullptr ? project->inq_image()->inq_original_image()
                                                                                 : nullptr;
        context.set_section_on = [this](bool on) { set_section_on(on); };
        context.after_change = [this, kind] {
            update_after_retexture_brush();
            update_tuck_belly_slider_state();
            if (kind < SkinToolRemoveBlemish)
                emit update_skin_map_display();
        };
        if (kind >= SkinToolRemoveBlemish)
            push_command(new CommandSkinApplyRetextureBrush(context));
        else
            push_command(new CommandSkinMarkupApplyBrush(context));
        if (switched_on)
            main->inq_undo_stack()->endMacro();
    }
    brush_engine->reset_stroke_mask();
    clear_stroke_overlay();
    TorvaneModeEditSkinMarkup::leave_face_box(face_box_draw);
    // An add- or remove-skin stroke painted here leaves no cursor on either canvas.
    if (kind == SkinToolAddSkin || kind == SkinToolRemoveSkin) {
        if (TorvaneModeEditSkinMarkup* markup = inq_markup(); markup != nullptr && markup->inq_cursor()->has_drawer())
            markup->inq_cursor()->hide();
        if (right_cursor->has_drawer()) {
            right_cursor->set_radius(0.0, true);
            right_cursor->set_visible(false);
        }
    }
    if (!tool_before_stroke.isEmpty()) {
        brush_engine->set_tool(tool_before_stroke);
        echo([&] { emit setCurrentTool(tool_before_stroke); });
        tool_before_stroke.clear();
    }
}

void TorvaneModeEditSkin::update_display_image()
{
    if (working_rebuild_pending && !animating)
        rebuild_working_image(false);
    // While the mode is not shown, an animation plays, Return shows the photograph as it
    // came or the picture is shown unwarped, the editing base draws the canvas alone.
    if (!active || canvas == nullptr || draw_canvas == nullptr || animating || !inq_own_display_update() ||
        !inq_draw_warped()) {
        TorvaneModeEditBase::update_display_image();
        return;
    }
    BodySculpting::BodyModelProject* project = inq_project();
    BodySculpting::BodyModelProjectImage* image = project != nullptr ? project->inq_image() : nullptr;
    // A hidden right place gets no picture.
    if (image == nullptr || main == nullptr || !TorvaneImageCanvas::place_shown(main, false, true))
        return;
    const ZGeneralPixelMap* shown = compose_skin_display();
    if (shown == nullptr) {
        // Without the skin layers, the picture adjusted.
        ZGeneralPixelMap* picture = inq_display_image();
        if (picture == nullptr || !picture->has_pixels())
            return;
        if (mute_colours)
            apply_muted_colours(*picture);
        apply_picture_adjustments(*picture);
        shown = picture;
    }
    canvas->set_image(shown, image->inq_device_pixel_ratio());
}

std::optional<SkinDisplayComposer::Finish> TorvaneModeEditSkin::picture_adjustments(const ZGeneralPixelMap& display)
{
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    BodySculpting::BodyModelProject* project = inq_project();
    if (manipulator == nullptr || project == nullptr || project->inq_image() == nullptr || draw_canvas == nullptr)
        return std::nullopt;
    const BodySculpting::ImageAdjuster* adjuster = manipulator->inq_image_global_effects();
    if (adjuster == nullptr || adjuster->is_all_neutral())
        return std::nullopt;
    // The visible part of the photograph in display pixels (y up, as the adjuster takes it).
    const OrvixVisionLib::VRect shown = project->inq_image()
                                            ->inq_display_rect(draw_canvas->inq_visible_image_rect(), false)
                                            .inq_intersection(OrvixVisionLib::VRect(display));
    SkinDisplayComposer::Finish finish;
    finish.apply = [manipulator, shown](ZGeneralPixelMap& map) { manipulator->apply_global_effects(map, shown); };
    return finish;
}

void TorvaneModeEditSkin::apply_picture_adjustments(ZGeneralPixelMap& display)
{
    if (const std::optional<SkinDisplayComposer::Finish> finish = picture_adjustments(display))
        finish->apply(display);
}

void TorvaneModeEditSkin::forget_skin_layers()
{
    composer->forget();
}

const ZGeneralPixelMap* TorvaneModeEditSkin::compose_skin_display()
{
    // While the skin is looked for the picture shows without the layers.
    if (search)
        return nullptr;
    BodyModel* model = inq_body_model();
    ImageRetexturer* retexturer = model != nullptr && model->has_skin_map() ? inq_retexturer() : nullptr;
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    BodySculpting::BodyModelProjectImage* image = inq_project() != nullptr ? inq_project()->inq_image() : nullptr;
    if (retexturer == nullptr || manipulator == nullptr || image == nullptr)
        return nullptr;
    BodySculpting::SkinMap& skin_map = model->inq_skin_map();
    ZPixelMapPyramid* const sources[SkinDisplayComposer::layer_count] = {
        retexturer->inq_retextured_pyramid(), retexturer->inq_smoothed_pyramid(), skin_map.inq_first_pyramid_to_read(),
        skin_map.inq_second_pyramid_to_read()};
    for (ZPixelMapPyramid* source : sources)
        if (source == nullptr)
            return nullptr;
    // The display's size as drawing the picture sets it: the right canvas's widget at the
    // left canvas's pixel ratio.
    const TorvaneCanvas* left = main->inq_left_canvas();
    const double ratio = left != nullptr && left->inq_canvas() != nullptr ? left->inq_canvas()->devicePixelRatioF() : 1.0;
    image->set_display_size(OrvixVisionLib::VRect(QRectF(draw_canvas->rect())), ratio);
    ZGeneralPixelMap* display = image->inq_display_image();
    if (display == nullptr || !display->has_pixels())
        return nullptr;
    composer->set_frame(manipulator->inq_image_warper(), draw_canvas->inq_visible_image_rect(), *display);
    // The picture is drawn from the working image, the photograph before there is one.
    const ZPixelMapPyramid* drawn_from =
        image->inq_adjusted_pyramid() != nullptr ? image->inq_adjusted_pyramid() : image->inq_image_pyramid();
    const SkinDisplayComposer::PictureSource source{drawn_from != nullptr ? drawn_from->inq_revision() : 0, mute_colours};
    if (!composer->has_picture(source)) {
        ZGeneralPixelMap* picture = inq_display_image();
        if (picture == nullptr || !picture->has_pixels())
            return nullptr;
        if (mute_colours)
            apply_muted_colours(*picture);
        composer->set_picture(*picture, source);
    }
    const std::optional<SkinDisplayComposer::Finish> finish = picture_adjustments(*display);
    // The display map holds what the canvas shows, as in every other section.
    return composer->compose(*model, sources, finish ? &*finish : nullptr, display);
}

void TorvaneModeEditSkin::mouse_press_event(QMouseEvent* event)
{
    if (event != nullptr && draw_canvas != nullptr &&
        (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) &&
        begin_stroke(draw_canvas->map_to_image(*event),
                     event->button() == Qt::RightButton || (event->modifiers() & Qt::ShiftModifier)) &&
        right_cursor->has_drawer()) {
        // The brush shows at its size while it paints, whatever the tool.
        right_cursor->set_radius(brush_engine->inq_radius(), true);
        right_cursor->set_visible(true);
    }
    TorvaneModeEditBase::mouse_press_event(event);
}

void TorvaneModeEditSkin::mouse_move_event(QMouseEvent* event)
{
    if (event != nullptr && draw_canvas != nullptr && active) {
        if (right_cursor->has_drawer())
            right_cursor->update_at_mouse(event);
        if (stroke_in_progress) {
            const QPointF displayed = draw_canvas->map_to_image(*event);
            continue_stroke(displayed);
            if (TorvaneModeEditSkinMarkup::hover_face_box(face_box_draw,
                                                          OrvixVisionLib::VPoint2D(displayed.x(), displayed.y())))
                draw_canvas->update();
        }
    }
    TorvaneModeEditBase::mouse_move_event(event);
}

void TorvaneModeEditSkin::mouse_release_event(QMouseEvent* event)
{
    if (right_cursor->has_drawer())
        right_cursor->stop_fade();
    end_brush();
    TorvaneModeEditBase::mouse_release_event(event);
}

void TorvaneModeEditSkin::mouse_right_release_event(QMouseEvent* event)
{
    if (right_cursor->has_drawer())
        right_cursor->stop_fade();
    end_brush();
    TorvaneModeEditBase::mouse_right_release_event(event);
}

void TorvaneModeEditSkin::leave_event()
{
    if (active && right_cursor->has_drawer()) {
        right_cursor->hide();
        TorvaneModeEditSkinMarkup::leave_face_box(face_box_draw);
        if (canvas != nullptr)
            canvas->refresh(QRect());
    }
    TorvaneModeEditBase::leave_event();
}

void TorvaneModeEditSkin::enter_event()
{
    if (active && right_cursor->has_drawer()) {
        right_cursor->show_cursor();
        if (canvas != nullptr)
            canvas->refresh(QRect());
    }
    TorvaneModeEditBase::enter_event();
}

bool TorvaneModeEditSkin::init_for_project()
{
    const bool initialised = TorvaneModeEditBase::init_for_project();
    BodyModel* model = inq_body_model();
    if (model != nullptr && tuck_or_belly_button(*model)) {
        if (ImageRetexturer* retexturer = inq_retexturer()) {
            retexturer->prepare_torso(*model);
            retexturer->apply_tummy_tuck(*model);
        }
    }
    return initialised;
}

void TorvaneModeEditSkin::start_mode(const OrvixVisionLib::VString& argument)
{
    initialise_skin();
    stroke_overlay.reset();
    if (BodySculpting::BodyModelProject* project = inq_project(); project != nullptr && project->inq_image() != nullptr) {
        stroke_overlay = std::make_unique<QImage>(project->inq_image()->inq_image_width(),
                                                  project->inq_image()->inq_image_height(), QImage::Format_Indexed8);
        QVector<QRgb> table(256);
        for (int i = 0; i < 256; ++i)
            table[i] = qRgba(255, 0, 0, i / 2);
        stroke_overlay->setColorTable(table);
        stroke_overlay->fill(0);
        if (stroke_draw != nullptr)
            stroke_draw->image = stroke_overlay.get();
    }
    // The display blends the skin layers in itself, and adjusts the picture over what it
    // shows: the working image must carry neither, or they would count twice.
    post_to_gui_thread([this] { rebuild_working_image(false); }, this);
    TorvaneModeEditBase::start_mode(argument);
    // The skeleton and the curves stay hidden over the skin.
    show_skeleton = false;
    show_curves = false;
    post_to_gui_thread(
        [this] {
            if (TorvaneSignals* hub = inq_hub())
                echo([&] {
                    emit hub->gotoQMLEditMode(inq_name());
                    emit hub->setSectionOn(QString::fromLatin1(section_handle), section_on);
                });
            if (const BodyModel* model = inq_body_model()) {
                const auto& p = model->inq_photometric_parameters();
                const int threshold = model->has_skin_map() ? model->inq_shared_skin_map()->inq_threshold() : 128;
                echo([&] {
                    emit setSlider(select_slider, 1.0 - threshold / 255.0);
                    emit setSlider(smooth_slider, p.skin_smooth_weight);
                    emit setSlider(tuck_slider, p.tuck_belly);
                    emit setCombobox(belly_combobox, p.belly_button_replacement);
                });
            }
            update_tuck_belly_slider_state();
        },
        this);
}

void TorvaneModeEditSkin::push_command(QUndoCommand* command)
{
    main->inq_undo_stack()->push(command);
}

BodyModel* TorvaneModeEditSkin::inq_body_model() const
{
    return session != nullptr ? session->inq_current_body_model() : nullptr;
}

ImageRetexturer* TorvaneModeEditSkin::inq_retexturer()
{
    // The layers being made for this document come from the search, not made twice.
    complete_search_now();
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    ImageRetexturer* retexturer = manipulator != nullptr ? manipulator->inq_image_retexturer() : nullptr;
    if (retexturer != nullptr) {
        // Each is built once, when absent.
        retexturer->create_retextured_layer();
        retexturer->create_smoothed_layer(true);
    }
    return retexturer;
}

// ---- QML entry points ------------------------------------------------------------------

void TorvaneModeEditSkin::slider_changed(QString slider_name, double value)
{
    // The skin maps are still being looked for: the section's progress covers it.
    if (search) {
        refuse_while_searching();
        return;
    }
    BodyModel* model = inq_body_model();
    if (qml_echo_guard || model == nullptr || !std::isfinite(value) || main == nullptr ||
        main->inq_undo_stack() == nullptr)
        return;
    if (slider_name != select_slider && slider_name != smooth_slider && slider_name != tuck_slider)
        return;
    const bool switched_on = begin_switch_on_for_value();
    const auto& p = model->inq_photometric_parameters();
    if (slider_name == select_slider) {
        const double old_threshold = model->has_skin_map() ? model->inq_shared_skin_map()->inq_threshold() : 128;
        const double v = std::clamp(value, 0.0, 1.0);
        push_command(new CommandSkinMoveSelectSkinSlider(this, old_threshold, std::trunc((1.0 - v) * 255.0)));
    } else if (slider_name == smooth_slider) {
        push_command(new CommandSkinMoveSmoothSkinSlider(this, p.skin_smooth_weight, value));
    } else {
        push_command(new CommandSkinMoveTuckBellySlider(this, p.tuck_belly, value));
    }
    if (switched_on)
        main->inq_undo_stack()->endMacro();
}

bool TorvaneModeEditSkin::begin_switch_on_for_value()
{
    // A value set while the section is off switches it on first, its stashed edits put
    // back, in the same undo step: the value is then set over them, and nothing is lost.
    if (section_on)
        return false;
    main->inq_undo_stack()->beginMacro(tr("change skin value"));
    push_command(new CommandSkinSectionOnOff(this, true));
    return true;
}

void TorvaneModeEditSkin::set_section_on_from_qml(bool section_on_in)
{
    // The skin maps are still being looked for: the section's progress covers it.
    if (search) {
        refuse_while_searching();
        return;
    }
    if (qml_echo_guard || session == nullptr || !session->inq_file_is_open() || main == nullptr ||
        main->inq_undo_stack() == nullptr)
        return;
    // The state the section is in already would stash nothing and empty the values.
    if (section_on_in == section_on || inq_body_model() == nullptr)
        return;
    push_command(new CommandSkinSectionOnOff(this, section_on_in));
}

void TorvaneModeEditSkin::set_belly_button_combobox(int index)
{
    // The skin maps are still being looked for: the section's progress covers it.
    if (search) {
        refuse_while_searching();
        return;
    }
    BodyModel* model = inq_body_model();
    if (qml_echo_guard || model == nullptr || index < 0 || index > 5 || main == nullptr ||
        main->inq_undo_stack() == nullptr)
        return;
    const bool switched_on = begin_switch_on_for_value();
    push_command(
        new CommandSkinChooseBellyButtonReplacement(this, model->inq_photometric_parameters().belly_button_replacement, index));
    if (switched_on)
        main->inq_undo_stack()->endMacro();
}

void TorvaneModeEditSkin::revert_skin_brushes()
{
    // The skin maps are still being looked for: the section's progress covers it.
    if (search) {
        refuse_while_searching();
        return;
    }
    if (inq_body_model() == nullptr || main == nullptr || main->inq_undo_stack() == nullptr)
        return;
    push_command(new CommandSkinRevertSkinBrushes(this));
}

// ---- setters -------------------------------------------------------------------------------

void TorvaneModeEditSkin::set_select_skin_threshold(int threshold)
{
    BodyModel* model = inq_body_model();
    if (model == nullptr)
        return;
    threshold = std::clamp(threshold, 0, 255);
    model->inq_skin_map().set_threshold(threshold);
    update_after_retexture_brush();
    emit update_skin_map_display();
    echo([&] { emit setSlider(select_slider, 1.0 - threshold / 255.0); });
}

void TorvaneModeEditSkin::set_smooth_skin_weight(double weight)
{
    BodyModel* model = inq_body_model();
    if (model == nullptr)
        return;
    // Held as the project file keeps it, in single precision: the smoothing shown is the
    // one a save and a reopening give back (the blend's whole levels turn on its last bits).
    weight = static_cast<float>(weight);
    model->inq_photometric_parameters().skin_smooth_weight = weight;
    update_after_retexture_brush();
    echo([&] { emit setSlider(smooth_slider, weight); });
}

void TorvaneModeEditSkin::set_tuck_belly_amount(double amount)
{
    BodyModel* model = inq_body_model();
    if (model == nullptr)
        return;
    // In single precision, as the project file keeps it.
    const double stored = model->inq_photometric_parameters().set_tuck_belly(static_cast<float>(amount));
    if (ImageRetexturer* retexturer = inq_retexturer())
        retexturer->apply_tummy_tuck(*model);
    update_after_retexture_brush();
    echo([&] { emit setSlider(tuck_slider, stored); });
}

void TorvaneModeEditSkin::set_belly_button_replacement(int index)
{
    BodyModel* model = inq_body_model();
    if (model == nullptr)
        return;
    index = std::clamp(index, 0, 5);
    model->inq_photometric_parameters().belly_button_replacement = index;
    if (ImageRetexturer* retexturer = inq_retexturer()) {
        retexturer->restore_torso_backups(false);
        retexturer->update_belly_button(*model);
        retexturer->apply_tummy_tuck(*model);
    }
    update_after_retexture_brush();
    // The choice box sent the index itself: no guard, so that a choice made elsewhere
    // (undo) still reaches it.
    emit setCombobox(belly_combobox, index);
}

TorvaneDocument::SkinState& TorvaneModeEditSkin::inq_state()
{
    TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    return document != nullptr ? document->inq_skin_state() : detached_state;
}

const TorvaneDocument::SkinState& TorvaneModeEditSkin::inq_state() const
{
    const TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    return document != nullptr ? document->inq_skin_state() : detached_state;
}

void TorvaneModeEditSkin::set_section_on(bool on)
{
    section_on = on;
    inq_state().section_on = on;
    if (TorvaneSignals* hub = inq_hub())
        echo([&] { emit hub->setSectionOn(QString::fromLatin1(section_handle), on); });
}

void TorvaneModeEditSkin::update_tuck_belly_slider_state()
{
    // The search's end sets the controls.
    if (search)
        return;
    BodyModel* model = inq_body_model();
    ImageRetexturer* retexturer = model != nullptr ? inq_retexturer() : nullptr;
    // The torso layers are made on first use; without the torso templates they stay absent.
    if (retexturer != nullptr && retexturer->inq_torso_backup() == nullptr)
        retexturer->prepare_torso(*model);
    const bool torso = retexturer != nullptr && retexturer->inq_torso_backup() != nullptr;
    const bool exemplars = retexturer != nullptr && retexturer->inq_belly_buttons().inq_no_exemplars() >= 3;
    echo([&] {
        emit setSliderEnabled(tuck_slider, torso,
                              torso ? QString() : tr("The tummy tuck needs the torso templates, which are not installed."));
        for (int entry = 3; entry <= 5; ++entry)
            emit setComboboxEntryEnabled(belly_combobox, entry, exemplars,
                                         exemplars ? QString()
                                                   : tr("The stored belly buttons are not installed."));
    });
}

void TorvaneModeEditSkin::update_after_retexture_brush()
{
    if (active && canvas != nullptr) {
        update_display_image();
        return;
    }
    // One undo step may change several layers and values: the shown section is refreshed
    // once, after the step.
    queue_shown_section_refresh();
}

// ---- skin edits -----------------------------------------------------------------------------

void TorvaneModeEditSkin::capture_values(SkinEditSnapshot& snapshot) const
{
    const BodyModel* model = inq_body_model();
    if (model == nullptr)
        return;
    const auto& p = model->inq_photometric_parameters();
    snapshot.smooth_weight = p.skin_smooth_weight;
    snapshot.tuck_amount = p.tuck_belly;
    snapshot.belly_button = p.belly_button_replacement;
}

void TorvaneModeEditSkin::capture_edits(SkinEditSnapshot& snapshot)
{
    snapshot.markup_rect = ZIntRect();
    snapshot.markup.reset();
    snapshot.retouched_rect = ZIntRect();
    snapshot.image.reset();
    snapshot.layer.reset();
    BodyModel* model = inq_body_model();
    if (model == nullptr)
        return;
    if (model->has_skin_map()) {
        snapshot.markup_rect = model->inq_skin_map().inq_edit_bounds();
        if (!snapshot.markup_rect.is_empty())
            snapshot.markup = model->inq_skin_map().copy_edit_region(snapshot.markup_rect);
    }
    ImageRetexturer* retexturer = inq_retexturer();
    if (retexturer == nullptr)
        return;
    // Puts the torso backups back first: neither tuck nor belly button counts as retouching.
    snapshot.retouched_rect = retexturer->remove_tuck_and_find_changed_box();
    if (!snapshot.retouched_rect.is_empty() && retexturer->inq_retextured() != nullptr) {
        snapshot.image = std::make_unique<ZGeneralPixelMap>(*retexturer->inq_retextured(), snapshot.retouched_rect);
        snapshot.layer = retexturer->inq_smoothed_torso_patch(retexturer->map_box_to_torso(snapshot.retouched_rect, true));
    }
    if (tuck_or_belly_button(*model))
        retexturer->apply_tummy_tuck(*model);
}

void TorvaneModeEditSkin::clear_edit_regions(const ZIntRect& markup_rect, const ZIntRect& retouched_rect)
{
    BodyModel* model = inq_body_model();
    if (model == nullptr)
        return;
    if (!markup_rect.is_empty() && model->has_skin_map()) {
        ZGeneralPixelMap neutral(markup_rect.inq_width(), markup_rect.inq_height(), ZGeneralPixelMap::Alpha8);
        neutral.fill(BodySculpting::SkinMap::neutral_edit_value);
        model->inq_skin_map().paste_edit_region(neutral, markup_rect);
    }
    if (ImageRetexturer* retexturer = inq_retexturer()) {
        if (retouched_rect.is_empty()) {
            if (tuck_or_belly_button(*model))
                retexturer->apply_tummy_tuck(*model);
        } else {
            retexturer->restore_torso_backups(false);
            retexturer->restore_original(retouched_rect);
            ZGeneralPixelMap original_torso;
            if (retexturer->inq_smoothed_original_torso(original_torso))
                retexturer->set_smoothed_torso_patch(original_torso,
                                                     retexturer->map_box_to_torso(whole_layer(*retexturer), true), *model);
            else if (tuck_or_belly_button(*model))
                retexturer->apply_tummy_tuck(*model);
        }
    }
    update_after_retexture_brush();
    emit update_skin_map_display();
}

void TorvaneModeEditSkin::reapply_edits(const SkinEditSnapshot& snapshot)
{
    BodyModel* model = inq_body_model();
    if (model == nullptr)
        return;
    if (snapshot.has_markup() && model->has_skin_map())
        model->inq_skin_map().paste_edit_region(*snapshot.markup, snapshot.markup_rect);
    if (ImageRetexturer* retexturer = inq_retexturer()) {
        // Retouched pixels come back whether or not markup was captured with them.
        if (snapshot.has_image()) {
            retexturer->restore_torso_backups(false);
            retexturer->paste_patch(*snapshot.image, snapshot.retouched_rect);
            if (snapshot.layer != nullptr && snapshot.layer->has_pixels())
                retexturer->set_smoothed_torso_patch(*snapshot.layer,
                                                     retexturer->map_box_to_torso(snapshot.retouched_rect, true), *model);
            else if (tuck_or_belly_button(*model))
                retexturer->apply_tummy_tuck(*model);
        } else if (tuck_or_belly_button(*model)) {
            retexturer->apply_tummy_tuck(*model);
        }
    }
    update_after_retexture_brush();
    emit update_skin_map_display();
}

// ---- the project file ---------------------------------------------------------------------------

void TorvaneModeEditSkin::write_section_values(ZWStream& out) const
{
    write_section_values(inq_state(), out);
}

void TorvaneModeEditSkin::write_section_values(const TorvaneDocument::SkinState& state, ZWStream& out)
{
    const SkinEditSnapshot& stash = state.stash;
    out.write_int32(skin_section_packet_version);
    out.write_uint8(state.section_on ? 1 : 0);
    // Written inside [0, 1] (anything else as 0), the range the reader accepts.
    const auto unit = [](double v) { return static_cast<float>(v > 0.0 ? std::min(v, 1.0) : 0.0); };
    out.write_float(unit(stash.smooth_weight));
    out.write_float(unit(stash.tuck_amount));
    out.write_int32(stash.belly_button);
    write_map(out, stash.markup_rect, stash.markup.get());
    write_map(out, stash.retouched_rect, stash.image.get());
    write_map(out, ZIntRect(), stash.layer.get());
}

bool TorvaneModeEditSkin::read_section_values(ZRStream& in, int64_t length, std::string& error)
{
    if (!read_section_values(inq_state(), in, length, error))
        return false;
    section_on = inq_state().section_on;
    return true;
}

bool TorvaneModeEditSkin::read_section_values(TorvaneDocument& document, ZRStream& in, int64_t length,
                                             std::string& error)
{
    return read_section_values(document.inq_skin_state(), in, length, error);
}

bool TorvaneModeEditSkin::read_section_values(TorvaneDocument::SkinState& state, ZRStream& in, int64_t length,
                                             std::string& error)
{
    int32_t version = 0;
    uint8_t on = 0;
    float smooth = 0.0f, tuck = 0.0f;
    int32_t belly = 0;
    if (length < 17 || !in.read_int32(version) || !in.read_uint8(on) || !in.read_float(smooth) ||
        !in.read_float(tuck) || !in.read_int32(belly)) {
        error = "the payload ends before its maps";
        return false;
    }
    if (version != skin_section_packet_version) {
        error = "skin section values of version " + std::to_string(version) + " are not known";
        return false;
    }
    if (on > 1 || !std::isfinite(smooth) || smooth < 0.0f || smooth > 1.0f || !std::isfinite(tuck) || tuck < 0.0f ||
        tuck > 1.0f || belly < 0 || belly > 5) {
        error = "the section state or a skin value lies outside its range";
        return false;
    }
    int64_t left = length - 17;
    SkinEditSnapshot read;
    read.smooth_weight = smooth;
    read.tuck_amount = tuck;
    read.belly_button = belly;
    ZIntRect layer_rect;
    if (!read_map(in, left, read.markup_rect, read.markup, error) ||
        !read_map(in, left, read.retouched_rect, read.image, error) || !read_map(in, left, layer_rect, read.layer, error))
        return false;
    if (read.markup != nullptr && read.markup->type != ZGeneralPixelMap::Alpha8) {
        error = "the edit-map bytes are not of one byte per pixel";
        return false;
    }
    if (read.layer != nullptr && (read.image == nullptr || read.layer->type != read.image->type)) {
        error = "the smoothed torso does not go with the retouched pixels";
        return false;
    }
    if (left != 0) {
        error = "the payload holds " + std::to_string(left) + " bytes after the last map";
        return false;
    }
    state.stash = std::move(read);
    state.section_on = on != 0;
    return true;
}
