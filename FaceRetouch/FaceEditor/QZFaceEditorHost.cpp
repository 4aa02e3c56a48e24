#include "FaceRetouch/FaceEditor/QZFaceEditorHost.h"

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/AutoMarkupDlgBase.h"
#include "FaceRetouch/FaceEditor/FacePhotoAnalysis.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/FaceEditor/QZProjectException.h"
#include "FaceRetouch/Files/QZSuperProjectReader.h"
#include "FaceRetouch/Files/QZSuperProjectWriter.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixFaceLib/Analysis/FaceAnalysisModels.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <cmath>
#include <limits>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;

const char* const QZFaceEditorHost::named_points[21] = {
    "##00426", "##00438", "##00423", "##00424", "##00427", "##00425", "##00434",
    "##00435", "##00398", "##00356", "##00359", "##00394", "##00364", "##00345",
    "##00416", "##00422", "##00372", "##00371", "##00343", "##00347", "##00496",
};

namespace {

// The face kind ids of an adult face seen from the front.
constexpr int32_t female_frontal_kind = 1;
constexpr int32_t male_frontal_kind = 4;


} // namespace

QZFaceEditorHost::QZFaceEditorHost(int mode) : FaceEditorHost(mode) {}

QZFaceEditorHost::~QZFaceEditorHost()
{
    release_editor();
    models.reset();
}

bool QZFaceEditorHost::init_face_finder(std::string& error)
{
    models = std::make_unique<OrvixFaceLib::FaceAnalysisModels>(inq_mode());
    models->start_initialisation();
    models->wait_until_initialised();
    const std::shared_ptr<OrvixFaceLib::VFaceFinderBase> finder = models->inq_face_finder();
    if (finder && finder->inq_state() == 0)
        return true;
    error = models->inq_error_string().to_qstring().toStdString();
    return false;
}

// ---- the stack ----------------------------------------------------------------------------

void QZFaceEditorHost::start_with_photo(std::shared_ptr<ZGeneralPixelMap> photo)
{
    release_editor();
    FaceEditorHost::start_with_photo(std::move(photo));
    if (make_editor())
        editor->start();
}

bool QZFaceEditorHost::make_editor()
{
    if (editor)
        return true;
    const std::shared_ptr<ZGeneralPixelMap> photo = inq_photo();
    if (!photo)
        return false;
    document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(photo));
    make_editor_on_document();
    return true;
}

void QZFaceEditorHost::make_editor_on_document()
{
    editor = std::make_unique<QZFaceEditor>(document.get(), inq_mode());
    editor->create_engine(true, true);
    editor->set_markup_template(markup_template);
    current_face = -1;
}

void QZFaceEditorHost::release_editor()
{
    // The editor refers to the document: it goes first.
    editor.reset();
    document.reset();
    render_cache.reset();
    current_face = -1;
}

bool QZFaceEditorHost::load_face_editor_data(const ZByteBuffer& data)
{
    release_editor();
    document = std::make_unique<FaceEditorDocument>();
    int result = -1;
    try {
        ZByteBuffer copy(data.data, data.size);
        ZRMemory in(&copy);
        QZSuperProjectReader reader(document.get());
        result = reader.read(in, true);
    } catch (const ZException& e) {
        OrvixVisionLib::report_diagnostic("QZFaceEditorHost::load_face_editor_data -- %s\n",
                                          e.message().to_qstring().toUtf8().constData());
        result = -1;
    }
    if (result != 0) {
        release_editor();
        return false;
    }
    make_editor_on_document();
    return !document->inq_photo() || prepare_editor();
}

bool QZFaceEditorHost::attach_photo(std::shared_ptr<ZGeneralPixelMap> photo)
{
    FaceEditorHost::attach_photo(photo);
    if (!document || !editor || !photo)
        return false;
    document->set_photo(std::make_shared<PhotoImage>(std::move(photo)));
    return prepare_editor();
}

bool QZFaceEditorHost::prepare_editor()
{
    try {
        editor->start();
    } catch (const ZException& e) {
        OrvixVisionLib::report_diagnostic("Exception reading original image: %s\n",
                                          e.message().to_qstring().toUtf8().constData());
        release_editor();
        return false;
    }
    current_face = -1;
    select_face(0);
    return true;
}

bool QZFaceEditorHost::write_project(ZByteBuffer& data)
{
    if (!editor || !document)
        return false;
    editor->store_engine_settings();
    try {
        ZWMemory out(&data);
        QZSuperProjectWriter writer(document.get(), false);
        writer.write(out);
        return out.inq_error_state() == 0;
    } catch (const ZException& e) {
        OrvixVisionLib::report_diagnostic("QZFaceEditorHost::write_project -- %s\n",
                                          e.message().to_qstring().toUtf8().constData());
        return false;
    }
}

int QZFaceEditorHost::inq_face_count() const { return document ? document->inq_face_count() : 0; }

bool QZFaceEditorHost::is_ready() const { return editor != nullptr; }

// ---- face points ----------------------------------------------------------------------------

const MarkupData* QZFaceEditorHost::inq_markup() const
{
    return editor && editor->inq_current_face() ? editor->inq_markup_data() : nullptr;
}

std::vector<int> QZFaceEditorHost::inq_point_visibility() const
{
    const MarkupData* markup = inq_markup();
    if (!markup)
        return {};
    MarkupData::PointList list;
    markup->inq_point_list(list);
    std::vector<int> visible;
    visible.reserve(list.size());
    for (const ::MarkupPoint& p : list)
        visible.push_back(p.is_hidden() ? 0 : 1);
    return visible;
}

VPoint2DVec QZFaceEditorHost::inq_original_points() const
{
    VPoint2DVec points;
    const MarkupData* markup = inq_markup();
    if (!markup)
        return points;
    const ZIntPoint& origin = editor->inq_origin();
    MarkupData::PointList list;
    markup->inq_point_list(list);
    for (const ::MarkupPoint& p : list)
        points.append_point(VPoint2D(p.inq_position().x + origin.x, p.inq_position().y + origin.y));
    return points;
}

// The engine draws the reshaped face itself: the body warp sees the points where they are.
VPoint2DVec QZFaceEditorHost::inq_warped_points(bool) const { return inq_original_points(); }

VPoint2D QZFaceEditorHost::inq_point(int index) const
{
    const MarkupData* markup = inq_markup();
    if (!markup || index < 0 || index >= 21)
        return VPoint2D();
    const ::MarkupPoint* p = markup->find_point(ZString(named_points[index]));
    if (!p)
        return VPoint2D();
    const ZIntPoint& origin = editor->inq_origin();
    return VPoint2D(p->inq_position().x + origin.x, p->inq_position().y + origin.y);
}

std::vector<int> QZFaceEditorHost::inq_face_region_indices() const
{
    const MarkupData* markup = inq_markup();
    if (!markup)
        return {};
    std::vector<int> indices;
    for (const char* name : QZFaceEditor::anchor_point_names) {
        const int32_t k = markup->inq_point_index(ZString(name));
        if (k < 0)
            return {};
        indices.push_back(k);
    }
    return indices;
}

bool QZFaceEditorHost::move_point(int index, const VPoint2D& position, bool)
{
    MarkupData* markup = editor && editor->inq_current_face() ? editor->inq_markup_data() : nullptr;
    if (!markup || index < 0 || index >= markup->inq_point_count())
        return false;
    MarkupData::PointList list;
    markup->inq_point_list(list);
    auto it = list.begin();
    std::advance(it, index);
    ::MarkupPoint* point = markup->find_point(it->inq_name());
    if (!point)
        return false;
    const ZIntPoint& origin = editor->inq_origin();
    point->set_position(ZDoublePoint(position.x - origin.x, position.y - origin.y));
    point->set_set_state(1);
    markup->set_changed(true);
    editor->apply_point_change(point);
    editor->store_engine_markup();
    if (Beautifier3* engine = editor->inq_engine())
        engine->invalidate_markup(false);
    return true;
}

std::vector<BodySculpting::FaceEditorHost::MarkupPoint> QZFaceEditorHost::inq_markup_data() const
{
    std::vector<FaceEditorHost::MarkupPoint> out;
    const MarkupData* markup = inq_markup();
    if (!markup)
        return out;
    const ZIntPoint& origin = editor->inq_origin();
    MarkupData::PointList list;
    markup->inq_point_list(list);
    for (const ::MarkupPoint& p : list) {
        FaceEditorHost::MarkupPoint m;
        m.position = VPoint2D(p.inq_position().x + origin.x, p.inq_position().y + origin.y);
        m.hidden = p.is_hidden();
        out.push_back(m);
    }
    return out;
}

// ---- controls -------------------------------------------------------------------------------

double QZFaceEditorHost::inq_control_value(int id) const
{
    const FaceControlSet* controls = editor ? editor->inq_controls() : nullptr;
    int32_t value = 0;
    if (!controls || !controls->inq_slider_value(id, value))
        return 0.0;
    return value;
}

bool QZFaceEditorHost::set_control_value(int id, double value)
{
    FaceControlSet* controls = editor ? editor->inq_controls() : nullptr;
    ZBaseNode* node = controls ? controls->find_control(id) : nullptr;
    if (!node || node->inq_kind() != ZBaseNode::KIND_SLIDER || !std::isfinite(value))
        return false;
    const double held = std::clamp(value, double(std::numeric_limits<int32_t>::min()),
                                   double(std::numeric_limits<int32_t>::max()));
    if (!controls->set_slider_value(id, static_cast<int32_t>(held)))
        return false;
    editor->control_changed(*node);
    return true;
}

std::optional<BodySculpting::FaceEditorHost::SliderNode> QZFaceEditorHost::inq_slider_node(int id) const
{
    const FaceControlSet* controls = editor ? editor->inq_controls() : nullptr;
    const ZBaseNode* node = controls ? controls->find_control(id) : nullptr;
    if (!node || node->inq_kind() != ZBaseNode::KIND_SLIDER)
        return std::nullopt;
    const auto* slider = static_cast<const ZSliderNode*>(node);
    SliderNode out;
    out.value = slider->inq_value();
    out.minimum = slider->inq_minimum();
    out.maximum = slider->inq_maximum();
    out.neutral = slider->inq_default();
    return out;
}

// ---- faces ----------------------------------------------------------------------------------

void QZFaceEditorHost::select_face(int index)
{
    if (!editor || !document || index == current_face || index < 0 || index >= document->inq_face_count())
        return;
    FaceEditState* face = document->inq_face(index);
    if (!face)
        return;
    current_face = index;
    editor->set_current_face(face);
    process_current_face();
}

void QZFaceEditorHost::process_current_face()
{
    FaceEditState* face = editor ? editor->inq_current_face() : nullptr;
    if (!face || face->inq_processed() != 0)
        return;
    // A face edited for the first time: its controls act from now on, loaded into the
    // engine with it, and the engine's settings are kept with the face.
    face->set_processed(1);
    editor->load_current_face();
    editor->store_engine_settings();
}

void QZFaceEditorHost::select_last_face()
{
    if (document)
        select_face(document->inq_face_count() - 1);
}

bool QZFaceEditorHost::select_face_at(const VPoint2D& point)
{
    if (!document)
        return false;
    int best = -1;
    double best_distance = 0.0;
    for (int i = 0; i < document->inq_face_count(); ++i) {
        const FaceEditState* face = document->inq_face(i);
        const ZVector& xy = face ? face->inq_points() : ZVector();
        if (xy.inq_count() < 2)
            continue;
        double left = xy[0], right = xy[0], bottom = xy[1], top = xy[1];
        for (int k = 0; k + 1 < xy.inq_count(); k += 2) {
            left = std::min(left, xy[k]);
            right = std::max(right, xy[k]);
            bottom = std::min(bottom, xy[k + 1]);
            top = std::max(top, xy[k + 1]);
        }
        if (point.x < left || point.x > right || point.y < bottom || point.y > top)
            continue;
        const double d = std::hypot(point.x - 0.5 * (left + right), point.y - 0.5 * (bottom + top));
        if (best < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    if (best < 0)
        return false;
    select_face(best);
    return true;
}

void QZFaceEditorHost::set_gender(int gender)
{
    if (editor)
        editor->set_current_gender(gender, true);
}

bool QZFaceEditorHost::run_feature_finder(const OrvixFaceLib::VFaceDetection& face, bool option_one, bool option_two)
{
    if (!models || !make_editor())
        return false;
    AutoMarkupDlgNoUi listener;
    const std::unique_ptr<FacePhotoAnalysis> analysis = FacePhotoAnalysis::create(models.get(), editor.get());
    analysis->set_first_option(option_one);
    analysis->set_second_option(option_two);
    if (!analysis->check_models_ready(listener))
        return false;
    // The body project's face record is in image rows (y down); the analysis works
    // in the photograph's frame (y up).
    OrvixFaceLib::VFaceDetection flipped = face;
    flipped.rect.centre.y = editor->inq_photo_height() - face.rect.centre.y;
    flipped.rect.angle = -face.rect.angle;
    return analysis->fit_landmarks(flipped, listener, true);
}

bool QZFaceEditorHost::place_face_in_box(const VRect& box, int gender)
{
    if (!make_editor() || !(box.width > 0.0) || !(box.height > 0.0))
        return false;
    FaceEditState* face = editor->add_face();
    if (!face)
        return false;
    face->set_gender(gender, 1);
    face->set_kind(gender == 2 ? female_frontal_kind : male_frontal_kind);
    Beautifier3* engine = editor->inq_engine();
    try {
        editor->setup_engine_for_kind(*face);
    } catch (const QZProjectException& e) {
        OrvixVisionLib::report_diagnostic("The face cannot be placed: %s\n",
                                          e.message().to_qstring().toUtf8().constData());
        editor->delete_face(face);
        current_face = -1;
        return false;
    }
    MarkupData* markup = editor->inq_markup_data();
    if (!engine || !markup || markup->inq_point_count() == 0) {
        editor->delete_face(face);
        current_face = -1;
        return false;
    }
    // The model's own markup: its visible points' bounds go onto the box by a
    // similarity (the box's height gives the scale, its angle the turn).
    MarkupData::PointList list;
    markup->inq_point_list(list);
    double left = 0, right = 0, low = 0, high = 0;
    bool any = false;
    for (const ::MarkupPoint& p : list) {
        if (p.is_hidden())
            continue;
        const ZDoublePoint& q = p.inq_position();
        if (!any) {
            left = right = q.x;
            low = high = q.y;
            any = true;
        }
        left = std::min(left, q.x);
        right = std::max(right, q.x);
        low = std::min(low, q.y);
        high = std::max(high, q.y);
    }
    if (!any || !(high > low)) {
        editor->delete_face(face);
        current_face = -1;
        return false;
    }
    const double scale = box.height / (high - low);
    const double c = std::cos(box.angle), s = std::sin(box.angle);
    const double mx = 0.5 * (left + right), my = 0.5 * (low + high);
    const ZIntPoint& origin = editor->inq_origin();
    const auto place = [&](const ZDoublePoint& q) {
        const double dx = scale * (q.x - mx), dy = scale * (q.y - my);
        return ZDoublePoint(box.centre.x + c * dx - s * dy - origin.x, box.centre.y + s * dx + c * dy - origin.y);
    };
    for (const ::MarkupPoint& p : list)
        if (::MarkupPoint* target = markup->find_point(p.inq_name()))
            target->set_position(place(p.inq_position()));
    ZDoublePoint anchors[5];
    for (int k = 0; k < 5; ++k) {
        const ::MarkupPoint* a = markup->find_point(ZString(QZFaceEditor::anchor_point_names[k]));
        anchors[k] = a ? a->inq_position() : ZDoublePoint(box.centre.x - origin.x, box.centre.y - origin.y);
    }
    face->set_found(1);
    face->set_kept(1);
    try {
        // The anchors choose the face's pose, whose model is read then.
        editor->set_anchor_points(anchors);
        markup = editor->inq_markup_data();
        if (markup) {
            editor->regularise_markup();
            markup->set_changed(true);
            editor->store_engine_markup();
        }
    } catch (const ZException& e) {
        OrvixVisionLib::report_diagnostic("The face cannot be placed: %s\n",
                                          e.message().to_qstring().toUtf8().constData());
        markup = nullptr;
    }
    if (!markup) {
        editor->delete_face(face);
        current_face = -1;
        return false;
    }
    engine->invalidate_markup(false);
    current_face = document->index_of_face(face);
    process_current_face();
    return true;
}

std::shared_ptr<ZGeneralPixelMap> QZFaceEditorHost::render_region(const ZIntRect& box, bool full_render)
{
    Beautifier3* engine = editor ? editor->inq_engine() : nullptr;
    if (!engine || current_face < 0 || box.inq_width() <= 0 || box.inq_height() <= 0)
        return nullptr;
    const std::shared_ptr<ZGeneralPixelMap>& source = engine->inq_source_image();
    const int type = source && source->inq_bytes_per_channel() == 2 ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8;
    if (!render_cache || render_cache->width != box.inq_width() || render_cache->height != box.inq_height() ||
        render_cache->type != type)
        render_cache = std::make_shared<ZGeneralPixelMap>(box.inq_width(), box.inq_height(), type);
    const ZIntPoint& origin = editor->inq_origin();
    ZIntRect region = box.translated(ZIntPoint(-origin.x, -origin.y));
    const int drawn = engine->render_region(render_cache.get(), region, 0, false, full_render ? 0 : 1, false, 0.5, -1);
    // A box clipped by the engine would be pasted out of place: only a whole one is handed on.
    if (drawn == 0 || region.inq_width() != box.inq_width() || region.inq_height() != box.inq_height())
        return nullptr;
    return render_cache;
}

std::string QZFaceEditorHost::inq_missing_face_models() const
{
    std::string missing;
    for (const int32_t gender : {1, B3FaceKind::MALE}) {
        const ZFilePath path = ZbData::inq_model_path(B3FaceKind(gender, 1, B3FaceKind::FRONTAL));
        if (path.exists())
            continue;
        if (!missing.empty())
            missing += ", ";
        missing += path.inq_full_path().to_qstring().toStdString();
    }
    return missing;
}

bool QZFaceEditorHost::find_faces()
{
    if (!models || !make_editor())
        return false;
    AutoMarkupDlgNoUi listener;
    const std::unique_ptr<FacePhotoAnalysis> analysis = FacePhotoAnalysis::create(models.get(), editor.get());
    if (!analysis->check_models_ready(listener))
        return false;
    return analysis->find_faces(listener);
}

void install_face_editor_host()
{
    BodySculpting::FaceEditorHost::install_factory(
        [](int mode) { return std::make_unique<QZFaceEditorHost>(mode); });
}
