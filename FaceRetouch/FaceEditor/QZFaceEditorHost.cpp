/*
 * Runs the face editor for a host program that works in photograph coordinates. It owns the
 * document, the editor on it, the handle editor and the analysis models; the stack is made from a
 * photograph or read from a project, and a failed start or read leaves none. Selecting a face
 * stores the one before, loads the new one and processes it on first use, after which render draws
 * it into a cached image. Points leave with the editor's origin added and come in with it
 * subtracted. current_face is an index kept beside the editor's own face pointer, so the two have
 * to change together; -1 means none.
 */
#include "FaceRetouch/FaceEditor/QZFaceEditorHost.h"

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3FacePointTables.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/AutoMarkupDlgBase.h"
#include "FaceRetouch/FaceEditor/FacePhotoAnalysis.h"
#include "FaceRetouch/FaceEditor/FaceWarpList.h"
#include "FaceRetouch/FaceEditor/MarkupHandleEditor.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/FaceEditor/QZProjectException.h"
#include "FaceRetouch/Files/QZPresetManager.h"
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
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWFile.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixFaceLib/Analysis/FaceAnalysisModels.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QDebug>
#include <QDir>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;

// The order is part of the interface, since callers name a point by its index here. The length 21
// is repeated in the range tests of inq_named_point and set_named_point and has to change with the
// table.
const char* const QZFaceEditorHost::named_points[21] = {
    "##00426", "##00438", "##00423", "##00424", "##00427", "##00425", "##00434",
    "##00435", "##00398", "##00356", "##00359", "##00394", "##00364", "##00345",
    "##00416", "##00422", "##00372", "##00371", "##00343", "##00347", "##00496",
};

namespace {

// The face kind ids of an adult face seen from the front.
constexpr int32_t female_frontal_kind = 1;
// These are starting kinds only: place_face_in_box sets one by gender, and the anchor points may
// then choose another pose.
constexpr int32_t male_frontal_kind = 4;

std::string text_of(const ZException& e) { return e.message().to_qstring().toStdString(); }

// Why a face could not be placed, reported once a run for each reason: the same missing
// model file fails every placing (each Finish of the markup, each reopening) and would
// otherwise fill the console with the same line.
void report_placing_failure(const ZException& e)
{
    // Both statics are shared by all hosts in the process, so a reason reported by one host stays
    // silent in the others.
    static std::mutex reported_mutex;
    static std::set<std::string> reported;
    const std::string reason = text_of(e);
    {
        std::lock_guard<std::mutex> guard(reported_mutex);
        // insert answers false in second when the text is already in the set, so the same reason
        // is printed the first time and skipped the next.
        if (!reported.insert(reason).second)
            return;
    }
    OrvixVisionLib::report_diagnostic("The face cannot be placed: %s\n", reason.c_str());
}

// A face analysis of the host's photograph for the face-finding driver; a null
// listener is the listener without a user interface.
class PhotoAnalysisRequest : public BodySculpting::FaceFindingDriver::Analysis
{
public:
    // The photograph's height is fixed when the request is made, because fit_landmarks needs it to
    // turn rows into heights.
    PhotoAnalysisRequest(std::unique_ptr<FacePhotoAnalysis> analysis_in, int photo_height_in)
        : analysis(std::move(analysis_in)), photo_height(photo_height_in)
    {
    }
    void set_options(bool one, bool two) override
    {
        analysis->set_first_option(one);
        analysis->set_second_option(two);
    }
    bool check_models_ready(AutoMarkupDlgBase* listener) override { return analysis->check_models_ready(to(listener)); }
    bool fit_landmarks(AutoMarkupDlgBase* listener, const OrvixFaceLib::VFaceDetection& face, int) override
    {
        // The body project's face record is in image rows (y down); the analysis works
        // in the photograph's frame (y up).
        OrvixFaceLib::VFaceDetection flipped = face;
        // With a height of 3000, a centre at row 1000 becomes y 2000. The angle changes sign as
        // well, since mirroring the axis reverses the sense of a turn. The caller's record stays
        // as it was.
        flipped.rect.centre.y = photo_height - face.rect.centre.y;
        flipped.rect.angle = -face.rect.angle;
        return analysis->fit_landmarks(flipped, to(listener), true);
    }
    bool find_faces(AutoMarkupDlgBase* listener) override { return analysis->find_faces(to(listener)); }
    bool find_face_from_points(AutoMarkupDlgBase*, const VPoint2D& point, ZDoubleRect& box, double& angle,
                               bool fallback, bool two_points, const VPoint2D& point2) override
    {
        // The points, box and angle go through without the flip made in fit_landmarks, so the
        // caller gives and receives them in the analysis's own frame.
        return analysis->find_face_from_points(point, box, angle, fallback, two_points, point2);
    }
    bool fit_landmarks_with_progress(AutoMarkupDlgBase* listener, int) override
    {
        return analysis->fit_landmarks_with_progress(to(listener), true);
    }

private:
    // The analysis takes its listener by reference, so a null one is replaced by the quiet member,
    // which lives as long as the request.
    AutoMarkupDlgBase& to(AutoMarkupDlgBase* listener) { return listener ? *listener : quiet; }

    std::unique_ptr<FacePhotoAnalysis> analysis;
    AutoMarkupDlgNoUi quiet;
    int photo_height = 0;
};

} // namespace

QZFaceEditorHost::QZFaceEditorHost(int mode) : FaceEditorHost(mode) {}

QZFaceEditorHost::~QZFaceEditorHost()
{
    // The editor stack is taken down before the models, because analyses are built on both of
    // them.
    release_editor();
    models.reset();
}

bool QZFaceEditorHost::init_face_finder(std::string& error)
{
    // Blocks until the models have finished loading. Success needs a finder whose state is 0; on
    // failure the models object stays, so ready_analysis still gets as far as its own check and
    // fails there.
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
    // Limits of 0 are none: the working copy is the photograph's own size.
    start_with_photo_map(std::move(photo), 0, 0);
}

void QZFaceEditorHost::start_with_photo_map(std::shared_ptr<ZGeneralPixelMap> photo, int32_t landscape_width,
                                            int32_t portrait_height)
{
    // The old stack goes before the base class hears of the new photograph, and a null photograph
    // therefore leaves the host without an editor.
    release_editor();
    FaceEditorHost::start_with_photo(photo);
    if (!photo)
        return;
    // The pointer is moved from only here, after the base class and the null test have used it.
    auto image = std::make_shared<PhotoImage>(std::move(photo));
    image->set_orientation_limits(landscape_width, portrait_height);
    create_editor_for_photo(std::move(image));
}

bool QZFaceEditorHost::create_editor_for_photo(std::shared_ptr<PhotoImage> photo)
{
    // The release comes before the null test, so a call without a photograph also ends with no
    // stack.
    if (editor || document)
        release_editor();
    if (!photo)
        return false;
    document = std::make_unique<FaceEditorDocument>(std::move(photo));
    make_editor_on_document();
    try {
        editor->start();
    } catch (const ZException& e) {
        // The photograph that cannot be loaded leaves no stack, as when a project is read.
        OrvixVisionLib::report_diagnostic("Exception reading original image: %s\n", text_of(e).c_str());
        release_editor();
        return false;
    }
    // The handle editor is given the engine and the editor as plain pointers, so it is made after
    // a successful start and released before both.
    handle_editor = std::make_unique<MarkupHandleEditor>(editor->inq_engine(), editor.get());
    clear_edited_faces();
    return true;
}

bool QZFaceEditorHost::make_editor()
{
    // An editor that exists is kept as it is; only its absence leads to a new one from the
    // photograph the host holds.
    if (editor)
        return true;
    const std::shared_ptr<ZGeneralPixelMap> photo = inq_photo();
    return photo && create_editor_for_photo(std::make_shared<PhotoImage>(photo));
}

void QZFaceEditorHost::make_editor_on_document()
{
    // The editor holds a plain pointer to the document, so the document has to exist before it and
    // outlive it.
    editor = std::make_unique<QZFaceEditor>(document.get(), inq_mode());
    editor->create_engine(true, true);
    editor->set_markup_template(markup_template);
    // The program's presets: the data folder's built-in ones (read only) and the user's.
    editor->inq_preset_manager().load_program_folders(1);
    // No face is selected in a new editor. With an old index left here, select_face would take
    // that face for selected already and do nothing.
    current_face = -1;
}

void QZFaceEditorHost::release_editor()
{
    // The editor refers to the document and the handle editor to the editor.
    handle_editor.reset();
    editor.reset();
    document.reset();
    // Only the host's own hold on the image ends here; a caller still holding the last rendered
    // picture keeps it.
    render_cache.reset();
    current_face = -1;
    brush_size_factor = DEFAULT_BRUSH_SIZE_FACTOR;
    brush_strength = DEFAULT_BRUSH_STRENGTH;
}

void QZFaceEditorHost::clear_edited_faces()
{
    // One mark for each face, all cleared; without a document the list is empty.
    edited_faces.assign(document ? std::size_t(document->inq_face_count()) : 0, false);
}

bool QZFaceEditorHost::load_face_editor_data(const ZByteBuffer& data)
{
    // ZRMemory is given a pointer to a non-const buffer, which the const argument cannot supply.
    // This buffer is declared before the stream and so outlives it.
    ZByteBuffer copy(data.data, data.size);
    ZRMemory in(&copy);
    return load_face_editor_stream(in);
}

bool QZFaceEditorHost::load_face_editor_file(const ZFilePath& path)
{
    // A failed load leaves no stack, whether the file does not open or does not read.
    ZRFile in;
    // Opening can fail by returning false or by throwing, and both ways lead to the one exit
    // below.
    bool opened = false;
    try {
        opened = in.open(path);
    } catch (const ZException&) {
        opened = false;
    }
    if (!opened) {
        release_editor();
        return false;
    }
    return load_face_editor_stream(in);
}

bool QZFaceEditorHost::load_face_editor_stream(ZRStream& in)
{
    release_editor();
    // The reader fills a document that has no photograph yet; the editor is made only after the
    // reading has succeeded.
    document = std::make_unique<FaceEditorDocument>();
    // Starts as a failure: only a 0 from the reader lets the load go on, and an exception sets it
    // to -1 again.
    int result = -1;
    try {
        QZSuperProjectReader reader(document.get());
        reader.set_photo_size(inq_project_photo_width(), inq_project_photo_height());
        result = reader.read(in, true);
    } catch (const ZException& e) {
        OrvixVisionLib::report_diagnostic("QZFaceEditorHost::load_face_editor_stream -- %s\n", text_of(e).c_str());
        result = -1;
    }
    if (result != 0) {
        release_editor();
        return false;
    }
    clear_edited_faces();
    make_editor_on_document();
    // The project's session presets join the editor's presets.
    document->load_presets(editor->inq_preset_manager());
    // A project without its photograph counts as loaded, but its editor is not started yet.
    // attach_photo supplies the picture later and runs prepare_editor then.
    return !document->inq_photo() || prepare_editor();
}

bool QZFaceEditorHost::attach_photo(std::shared_ptr<ZGeneralPixelMap> photo)
{
    // The base class takes the photograph in any case. The false below only says that there was no
    // open project to join it to.
    FaceEditorHost::attach_photo(photo);
    if (!document || !editor || !photo)
        return false;
    // Through the editor, so that its working images are made from the photograph too.
    editor->set_photo(std::make_shared<PhotoImage>(std::move(photo)));
    return prepare_editor();
}

bool QZFaceEditorHost::prepare_editor()
{
    try {
        editor->start();
    } catch (const ZException& e) {
        OrvixVisionLib::report_diagnostic("Exception reading original image: %s\n", text_of(e).c_str());
        release_editor();
        return false;
    }
    // Clears the index so that select_face(0) really loads the face, even if face 0 was selected
    // before. With no faces in the document the call returns at once and the index stays at -1.
    current_face = -1;
    select_face(0);
    handle_editor = std::make_unique<MarkupHandleEditor>(editor->inq_engine(), editor.get());
    return true;
}

bool QZFaceEditorHost::write_face_editor_data(ZByteBuffer& data)
{
    if (!editor || !document)
        return false;
    ZWMemory out(&data);
    // The stream's error state is read after the writing, so a buffer that could not take all the
    // data also counts as a failure.
    return write_face_editor_stream(out, false) && out.inq_error_state() == 0;
}

bool QZFaceEditorHost::write_face_editor_stream(ZWStream& out, bool option)
{
    if (!editor || !document)
        return false;
    // The engine holds the latest edits of the current face. Without this store the project would
    // be written with the face as it was last stored.
    editor->store_engine_settings();
    // The session presets travel with the project.
    document->save_presets(editor->inq_preset_manager());
    try {
        QZSuperProjectWriter writer(document.get(), option);
        writer.write(out);
        return true;
    } catch (const ZException& e) {
        OrvixVisionLib::report_diagnostic("QZFaceEditorHost::write_face_editor_stream -- %s\n", text_of(e).c_str());
        return false;
    }
}

bool QZFaceEditorHost::write_face_editor_file(const ZFilePath& path)
{
    if (!editor || !document)
        return false;
    // The whole project is first written into memory, so an error while composing it ends the call
    // before the file on disk is opened.
    ZByteBuffer data;
    {
        // The inner block ends the stream's life before the buffer's bytes are written out below.
        ZWMemory memory(&data);
        if (!write_face_editor_stream(memory, true) || memory.inq_error_state() != 0)
            return false;
    }
    // The file is replaced only once every byte reached the disk.
    try {
        ZWFile file;
        file.open(path);
        file.write(data.data, data.size);
        file.close(true);
        return true;
    } catch (const ZException& e) {
        OrvixVisionLib::report_diagnostic("QZFaceEditorHost::write_face_editor_file -- %s\n", text_of(e).c_str());
        return false;
    }
}

int QZFaceEditorHost::inq_face_count() const { return document ? document->inq_face_count() : 0; }

// True as soon as an editor exists, which includes a loaded project that still waits for its
// photograph.
bool QZFaceEditorHost::is_editor_ready() const { return editor != nullptr; }

// ---- face points ----------------------------------------------------------------------------

const MarkupData* QZFaceEditorHost::inq_markup() const
{
    // Without a current face the answer is null, even if an editor exists. The point queries below
    // rely on this test and then use the editor without another.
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
    // The entries follow the markup's list order, as those of inq_face_points do, so one index
    // fits both results.
    for (const ::MarkupPoint& p : list)
        visible.push_back(p.is_hidden() ? 0 : 1);
    return visible;
}

VPoint2DVec QZFaceEditorHost::inq_face_points() const
{
    VPoint2DVec points;
    const MarkupData* markup = inq_markup();
    if (!markup)
        return points;
    // The markup is in editor coordinates; adding the origin gives the photograph's. A point at
    // 250 with an origin of 40 is returned as 290.
    const ZIntPoint& origin = editor->inq_origin();
    MarkupData::PointList list;
    markup->inq_point_list(list);
    for (const ::MarkupPoint& p : list)
        points.append_point(VPoint2D(p.inq_position().x + origin.x, p.inq_position().y + origin.y));
    return points;
}

VPoint2DVec QZFaceEditorHost::inq_warped_points(bool) const
{
    VPoint2DVec points;
    const MarkupData* markup = inq_markup();
    Beautifier3* engine = editor ? editor->inq_engine() : nullptr;
    if (!markup || !engine)
        return points;
    // The faces rendered before moved the picture under this face; the face's own
    // reshaping, when it has one, moves its points last.
    FaceWarpList warps = editor->inq_face_warps();
    const B3FaceModel& model = engine->inq_face_model();
    // The face's own mesh is appended only when both versions have the same number of points,
    // because the two are matched by index and the triangles refer to either.
    if (engine->is_face_reshaped() && model.inq_mesh_triangles().inq_count() > 0 &&
        model.inq_mesh_points().inq_count() == model.inq_deformed_mesh_points().inq_count())
        warps.append(model.inq_mesh_points(), model.inq_deformed_mesh_points(), model.inq_mesh_triangles());
    ZVector xy;
    markup->inq_points(xy);
    // The warps work in engine coordinates, so the mapping is done first and the origin is added
    // to its result.
    const ZVector moved = map_through_face_warps(warps, xy);
    const ZIntPoint& origin = editor->inq_origin();
    for (int k = 0; k + 1 < moved.inq_count(); k += 2)
        points.append_point(VPoint2D(moved[k] + origin.x, moved[k + 1] + origin.y));
    return points;
}

VPoint2D QZFaceEditorHost::inq_named_point(int index) const
{
    const MarkupData* markup = inq_markup();
    // A bad index or a missing point gives the default VPoint2D, with nothing to tell it from a
    // real position.
    if (!markup || index < 0 || index >= 21)
        return VPoint2D();
    const ::MarkupPoint* p = markup->find_point(ZString(named_points[index]));
    if (!p)
        return VPoint2D();
    const ZIntPoint& origin = editor->inq_origin();
    return VPoint2D(p->inq_position().x + origin.x, p->inq_position().y + origin.y);
}

bool QZFaceEditorHost::set_named_point(int index, const VPoint2D& position, bool stop)
{
    MarkupData* markup = editor && editor->inq_current_face() ? editor->inq_markup_data() : nullptr;
    // Non-finite positions are refused before anything is changed, since one would otherwise
    // spread into the points worked out from this one.
    if (!markup || index < 0 || index >= 21 || !std::isfinite(position.x) || !std::isfinite(position.y))
        return false;
    ::MarkupPoint* point = markup->find_point(ZString(named_points[index]));
    if (!point)
        return false;
    const ZIntPoint& origin = editor->inq_origin();
    // Photograph coordinates come in and markup coordinates are stored, the reverse of
    // inq_named_point.
    point->set_position(ZDoublePoint(position.x - origin.x, position.y - origin.y));
    point->set_set_state(1);
    markup->set_changed(true);
    // The point's new place and its set state are written before this, so that the editor reacts
    // to the finished change. The markup is stored after the editing has been stopped, and the
    // face thus receives what both calls altered.
    editor->apply_point_change(point);
    editor->stop_editing(stop ? 1 : 0);
    editor->store_engine_markup();
    if (Beautifier3* engine = editor->inq_engine())
        engine->invalidate_markup(false);
    return true;
}

std::vector<int> QZFaceEditorHost::named_indices(const char* const* names, int count) const
{
    const MarkupData* markup = inq_markup();
    if (!markup || !names)
        return {};
    std::vector<int> indices;
    for (int k = 0; k < count; ++k) {
        // All or nothing: a single null or unknown name empties the result. In a filled one, entry
        // k therefore belongs to name k.
        if (!names[k])
            return {};
        const int32_t index = markup->inq_point_index(ZString(names[k]));
        if (index < 0)
            return {};
        indices.push_back(index);
    }
    return indices;
}

std::vector<int> QZFaceEditorHost::inq_group_start_indices() const
{
    return named_indices(QZFaceEditor::anchor_point_names, 5);
}

std::vector<int> QZFaceEditorHost::inq_feature_point_indices() const
{
    // Either 14 indices come back, the first contour in 0 to 6 and the second in 7 to 13, or none
    // at all. A half-filled list would make the second contour pass for the first.
    std::vector<int> indices = named_indices(inq_side_contour_names(false), 7);
    const std::vector<int> second = named_indices(inq_side_contour_names(true), 7);
    if (indices.empty() || second.empty())
        return {};
    indices.insert(indices.end(), second.begin(), second.end());
    return indices;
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
    // The leading :: is needed to reach the markup's own point type, because inside this class the
    // plain name means the nested type of the base class.
    for (const ::MarkupPoint& p : list) {
        FaceEditorHost::MarkupPoint m;
        m.position = VPoint2D(p.inq_position().x + origin.x, p.inq_position().y + origin.y);
        m.hidden = p.is_hidden();
        out.push_back(m);
    }
    return out;
}

void QZFaceEditorHost::update_face_model()
{
    Beautifier3* engine = editor ? editor->inq_engine() : nullptr;
    if (!engine || !engine->is_face_installed())
        return;
    B3FaceModel& model = engine->inq_face_model();
    // Without point tables or a current shape there is nothing to fit.
    if (!model.inq_point_tables() || model.inq_current_shape().inq_count() == 0)
        return;
    // The fit comes first, because the mesh is to follow the fitted shape.
    engine->fit_face_shape(false);
    model.build_mesh_points();
}

VPoint2DVec QZFaceEditorHost::inq_face_model_points(int face)
{
    VPoint2DVec points;
    if (!document || !editor || face < 0 || face >= document->inq_face_count())
        return points;
    // A query with a side effect: the face asked for becomes the current one, and it is processed
    // if it never was.
    select_face(face);
    Beautifier3* engine = editor->inq_engine();
    // select_face can refuse without a word, so the index is compared to make sure that the engine
    // holds this face.
    if (current_face != face || !engine)
        return points;
    if (inq_refresh_before_use())
        update_face_model();
    const B3FaceModel& model = engine->inq_face_model();
    // The deformed shape is preferred when there is one; a face that has not been reshaped answers
    // with its current shape.
    const ZVector& shape =
        model.inq_deformed_shape().inq_count() > 0 ? model.inq_deformed_shape() : model.inq_current_shape();
    const ZIntPoint& origin = editor->inq_origin();
    for (int k = 0; k + 1 < shape.inq_count(); k += 2)
        points.append_point(VPoint2D(shape[k] + origin.x, shape[k + 1] + origin.y));
    return points;
}

// ---- sliders --------------------------------------------------------------------------------

int QZFaceEditorHost::inq_slider_value(int id) const
{
    const FaceControlSet* controls = editor ? editor->inq_controls() : nullptr;
    int32_t value = 0;
    // A missing slider gives 0, the same as a slider standing at 0. inq_slider_node tells the two
    // apart by returning nothing.
    if (!controls || !controls->inq_slider_value(id, value))
        return 0;
    return value;
}

bool QZFaceEditorHost::set_slider_value(int id, int value, int tag)
{
    FaceControlSet* controls = editor ? editor->inq_controls() : nullptr;
    ZBaseNode* node = controls ? controls->find_control(id) : nullptr;
    if (!node || node->inq_kind() != ZBaseNode::KIND_SLIDER)
        return false;
    // A group slider moves its members and a member its groups, as the editor's own
    // sliders do.
    auto* slider = static_cast<ZSliderNode*>(node);
    // The section is prepared before the value is set, as its reset to defaults would otherwise
    // wipe the new value.
    prepare_section_for_edit(*slider);
    slider->set_value(value, uint32_t(tag));
    slider->commit(uint32_t(tag));
    editor->control_changed(*node);
    return true;
}

void QZFaceEditorHost::prepare_section_for_edit(ZSliderNode& slider)
{
    // A slider outside any section needs no preparation.
    ZSectionNode* section = slider.inq_section();
    if (!section)
        return;
    // A section no slider of which has been moved starts the edit from its defaults. Its
    // check boxes and integer choices are the face's own choices, which the section's edit
    // mark does not count: they keep their values through the reset.
    std::vector<std::pair<ZCheckboxNode*, bool>> boxes;
    std::vector<std::pair<ZIntegerComboNode*, int32_t>> choices;
    // The values are gathered before prepare_for_edit, because after the reset they could no
    // longer be read.
    section->for_each_node([&](ZBaseNode& n) {
        if (n.inq_kind() == ZBaseNode::KIND_CHECKBOX) {
            auto& box = static_cast<ZCheckboxNode&>(n);
            boxes.emplace_back(&box, box.inq_checked());
        } else if (n.inq_kind() == ZBaseNode::KIND_INTEGER_COMBO) {
            auto& choice = static_cast<ZIntegerComboNode&>(n);
            choices.emplace_back(&choice, choice.inq_value());
        }
    });
    // A false answer means that nothing was reset, so there is nothing to put back.
    if (!section->prepare_for_edit())
        return;
    // A box ticked by the user whose default is unticked comes out of the reset unticked and is
    // ticked again here.
    for (const auto& [box, checked] : boxes)
        box->set_checked(checked, 0);
    for (const auto& [choice, value] : choices)
        choice->set_value(value, 0);
}

std::map<int, int> QZFaceEditorHost::inq_slider_values() const
{
    const FaceControlSet* controls = editor ? editor->inq_controls() : nullptr;
    std::map<int, int> values;
    if (controls)
        for (const auto& [id, value] : controls->inq_slider_values())
            values.emplace(id, value);
    return values;
}

bool QZFaceEditorHost::restore_slider_values(const std::map<int, int>& values)
{
    FaceControlSet* controls = editor ? editor->inq_controls() : nullptr;
    if (!controls)
        return false;
    // Each value is stored as it was: committing one would move its group's members or
    // masters away from their own kept values.
    ZBaseNode* changed = nullptr;
    for (const auto& [id, value] : values) {
        ZBaseNode* node = controls->find_control(id);
        // Ids that no longer exist, or that belong to another kind of control, are skipped, and
        // the rest are still restored.
        if (!node || node->inq_kind() != ZBaseNode::KIND_SLIDER)
            continue;
        auto* slider = static_cast<ZSliderNode*>(node);
        // Values already in place do not count as changes, so restoring an identical set sends
        // nothing to the engine.
        if (slider->inq_current() == value)
            continue;
        slider->store_value(value);
        changed = node;
    }
    // The engine takes every control of the face from one change.
    if (changed)
        editor->control_changed(*changed);
    // True means that a face with controls was there, not that a value changed.
    return true;
}

std::optional<BodySculpting::FaceEditorHost::SliderNode> QZFaceEditorHost::inq_slider_node(int id) const
{
    const FaceControlSet* controls = editor ? editor->inq_controls() : nullptr;
    const ZBaseNode* node = controls ? controls->find_control(id) : nullptr;
    // Controls of another kind are treated as missing, since only a slider has the limits read
    // below.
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
    // Selecting the face already current does nothing, which keeps repeated calls from storing and
    // loading it again. Code that needs a fresh load sets current_face to -1 first.
    if (!editor || !document || index == current_face || index < 0 || index >= document->inq_face_count())
        return;
    FaceEditState* face = document->inq_face(index);
    if (!face)
        return;
    current_face = index;
    // Stores the settings of the face being left and loads the new one, so it has to come before
    // the processing, which works on the editor's current face.
    editor->set_current_face(face);
    process_current_face();
    // The other faces baked into the engine's source follow the face now edited.
    editor->apply_change(false);
}

void QZFaceEditorHost::process_current_face()
{
    FaceEditState* face = editor ? editor->inq_current_face() : nullptr;
    // Faces already processed pass through untouched, so this may be called after every selection.
    if (!face || face->inq_processed() != 0)
        return;
    // A face edited for the first time: the engine prepares it from the markup it holds
    // (the face's own, or what a fit or a hand placement just found when the face was in
    // the engine already, with its rough irises), its controls act from now on and the
    // engine's settings are kept with the face.
    editor->process_face();
    // process_face stores the markup and the masks by itself; this adds the looks, values and
    // flags.
    editor->store_engine_settings();
}

void QZFaceEditorHost::select_last_face()
{
    if (!document)
        return;
    // The marks are kept by index, so after the face list has changed they are all started afresh.
    clear_edited_faces();
    // In a document without faces the index is -1, which select_face refuses.
    select_face(document->inq_face_count() - 1);
}

bool QZFaceEditorHost::select_face_at(const VPoint2D& point)
{
    // The editor's face at the point: the bounds of its visible points. The editor is made
    // with the document, so a document without one has no face to select.
    if (!document || !editor)
        return false;
    // The query already makes the found face current in the editor. select_face is still needed,
    // as it brings the host's index along and processes the face.
    const int index = editor->inq_face_index_at(ZDoublePoint(point.x, point.y));
    if (index < 0)
        return false;
    select_face(index);
    return true;
}

void QZFaceEditorHost::set_gender_choice(bool female, bool)
{
    // The face stores 2 for female and 1 for male, the coding place_face_in_box expects as well.
    // The second parameter is not read.
    if (editor)
        editor->set_current_gender(female ? 2 : 1, true);
}

void QZFaceEditorHost::set_child_flag(int value)
{
    if (editor)
        editor->set_current_child_flag(value != 0 ? 1 : 0);
}

std::unique_ptr<BodySculpting::FaceFindingDriver::Analysis> QZFaceEditorHost::create_analysis()
{
    // The editor is made on demand here, so an analysis can be asked for as soon as the models and
    // a photograph are there.
    if (!models || !make_editor())
        return nullptr;
    // The analysis works through plain pointers to the models and the editor, so the request may
    // not be used once the host has released either.
    return std::make_unique<PhotoAnalysisRequest>(FacePhotoAnalysis::create(models.get(), editor.get()),
                                                  editor->inq_photo_height());
}

bool QZFaceEditorHost::is_face_placed_by_hand() const
{
    const FaceEditState* face = editor ? editor->inq_current_face() : nullptr;
    return face && face->inq_placed_by_hand() != 0;
}

bool QZFaceEditorHost::is_face_edited(int index) const
{
    // An index without a mark counts as not edited. A mark is set by apply_as_slider_step.
    return index >= 0 && std::size_t(index) < edited_faces.size() && edited_faces[std::size_t(index)];
}

std::unique_ptr<FacePhotoAnalysis> QZFaceEditorHost::ready_analysis(AutoMarkupDlgBase& listener)
{
    if (!models || !make_editor())
        return nullptr;
    std::unique_ptr<FacePhotoAnalysis> analysis = FacePhotoAnalysis::create(models.get(), editor.get());
    // An analysis whose models are not ready is dropped here, so callers need only test for null.
    if (!analysis->check_models_ready(listener))
        return nullptr;
    return analysis;
}

bool QZFaceEditorHost::find_faces()
{
    AutoMarkupDlgNoUi listener;
    const std::unique_ptr<FacePhotoAnalysis> analysis = ready_analysis(listener);
    return analysis && analysis->find_faces(listener);
}

void QZFaceEditorHost::auto_find_faces()
{
    AutoMarkupDlgNoUi listener;
    if (const std::unique_ptr<FacePhotoAnalysis> analysis = ready_analysis(listener))
        analysis->auto_find_faces(listener);
}

bool QZFaceEditorHost::find_or_add_face_at(const VPoint2D& point)
{
    // A face already known at the point wins, and the finder runs only where there is none. A
    // second click on the same face thus selects it and does not add another.
    if (select_face_at(point))
        return true;
    AutoMarkupDlgNoUi listener;
    const std::unique_ptr<FacePhotoAnalysis> analysis = ready_analysis(listener);
    if (!analysis || !analysis->find_face_at(point, listener))
        return false;
    // The face just found stands at the end of the list.
    select_last_face();
    return true;
}

// ---- rendering ------------------------------------------------------------------------------

void QZFaceEditorHost::render(std::shared_ptr<ZGeneralPixelMap>& out, ZIntRect& rect, int level, bool full,
                              bool finish, int cap)
{
    // Cleared first, so that each early return below leaves the caller with no picture rather than
    // an old one.
    out.reset();
    Beautifier3* engine = editor ? editor->inq_engine() : nullptr;
    // Levels beyond the pyramid's reach would shift past the integers' width.
    if (current_face < 0 || !engine || level < 0 || level > 24)
        return;
    // After a point has been moved the masks may still lie on the old places, and they have to
    // follow before anything is drawn.
    editor->place_masks_on_moved_points();
    if (inq_refresh_before_use())
        update_face_model();
    // The rectangle at the level: outwards to whole pixels there, within the photograph.
    const int64_t step = int64_t(1) << level;
    // At level 2 a pixel covers 4 of the photograph: a left of 10 gives 2 and a right of 21 gives
    // (21 + 3) >> 2 = 6, which is 8 to 24 in the photograph. The 64-bit type keeps the additions
    // from overflowing.
    int64_t left = std::max<int64_t>(0, int64_t(rect.left) >> level);
    int64_t top = std::max<int64_t>(0, int64_t(rect.top) >> level);
    int64_t right = (int64_t(rect.right) + step - 1) >> level;
    int64_t bottom = (int64_t(rect.bottom) + step - 1) >> level;
    if (const std::shared_ptr<ZGeneralPixelMap> photo = inq_photo_map()) {
        // The photograph's size is rounded down at the level: a width of 1001 at level 2 allows
        // 250 columns.
        right = std::min<int64_t>(right, photo->width >> level);
        bottom = std::min<int64_t>(bottom, photo->height >> level);
    }
    const int64_t width = right - left;
    const int64_t height = bottom - top;
    // Nothing of the rectangle on the photograph: nothing drawn.
    if (width <= 0 || height <= 0)
        return;
    // The caller's rectangle is replaced by the area the picture covers, in photograph pixels, and
    // this is where the picture is to be pasted.
    rect = ZIntRect(int(left << level), int(top << level), int((left + width) << level), int((top + height) << level));

    // The picture has the depth of the engine's source: 16 bits for two bytes per channel,
    // otherwise 8, also when there is no source.
    const std::shared_ptr<ZGeneralPixelMap>& source = engine->inq_source_image();
    const int type = source && source->inq_bytes_per_channel() == 2 ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8;
    // The image is used again while size and type stay the same, so the next render of that size
    // draws over the picture handed out before. A caller that wants to keep one has to copy it.
    if (!render_cache || render_cache->width != width || render_cache->height != height || render_cache->type != type)
        render_cache = std::make_shared<ZGeneralPixelMap>(int(width), int(height), type);
    const ZIntPoint& origin = editor->inq_origin();
    ZIntRect region = rect.translated(ZIntPoint(-origin.x, -origin.y));
    // render_region may shrink the region it is given, so the wanted one is kept for the
    // comparison below.
    const ZIntRect asked = region;
    const int drawn = engine->render_region(render_cache.get(), region, level, finish, full ? 0 : 1, finish, 0.5, cap);
    // A region the engine clipped would be pasted out of place: only a whole one is handed on.
    if (drawn == 0 || !(region == asked))
        return;
    out = render_cache;
}

std::string QZFaceEditorHost::inq_missing_face_models() const
{
    // Named inside the data folder: the user is told which file is missing, not where the
    // program's folders lie on this computer.
    const QDir data(ZFilePath::data_folder().inq_full_path().to_qstring());
    // Stays empty when both frontal models are there, so an empty answer means that nothing is
    // missing.
    std::string missing;
    for (const int32_t gender : {1, B3FaceKind::MALE}) {
        const ZFilePath path = ZbData::inq_model_path(B3FaceKind(gender, 1, B3FaceKind::FRONTAL));
        if (path.exists())
            continue;
        if (!missing.empty())
            missing += ", ";
        missing += data.relativeFilePath(path.inq_full_path().to_qstring()).toStdString();
    }
    return missing;
}

const ZGeneralPixelMap* QZFaceEditorHost::inq_engine_image(int index) const
{
    Beautifier3* engine = editor ? editor->inq_engine() : nullptr;
    return engine && (index == 0 || index == 1) ? engine->inq_image(index) : nullptr;
}

std::shared_ptr<ZGeneralPixelMap> QZFaceEditorHost::inq_photo_map() const
{
    return editor ? editor->inq_photo_pixels() : nullptr;
}

uint32_t QZFaceEditorHost::inq_contrast_colour() const
{
    constexpr uint32_t white = 0xFFFFFFFFu;
    constexpr uint32_t black = 0xFF000000u;
    Beautifier3* engine = editor ? editor->inq_engine() : nullptr;
    const MarkupData* markup = inq_markup();
    const std::shared_ptr<ZGeneralPixelMap> source = engine ? engine->inq_source_image() : nullptr;
    // The loop below reads four bytes per pixel, which fits BGRA8 alone; other formats get white.
    if (!markup || !source || !source->has_pixels() || source->type != ZGeneralPixelMap::BGRA8)
        return white;
    // The mean brightness of the face's box, its rows counted from the bottom.
    const ZIntRect face = engine->inq_face_model().inq_markup_rect().intersection(ZIntRect(0, 0, source->width, source->height));
    if (face.is_empty())
        return white;
    double sum = 0.0;
    for (int y = face.top; y < face.bottom; ++y) {
        // The face's box counts rows upwards and the image stores them downwards: in an image of
        // 100 rows, y 0 is row 99.
        const uint8_t* row = source->row(source->height - 1 - y);
        for (int x = face.left; x < face.right; ++x)
            sum += 0.114 * row[4 * x] + 0.587 * row[4 * x + 1] + 0.299 * row[4 * x + 2];
    }
    const double mean = sum / (double(face.inq_width()) * face.inq_height());
    // The threshold is the middle of that range: a bright face gets black and a dark one white, as
    // does a mean of exactly 127.5.
    return mean > 127.5 ? black : white;
}

// ---- presets, undo and brushes --------------------------------------------------------------

bool QZFaceEditorHost::resolve_preset_path(const std::string& name, bool must_exist, ZFilePath& path) const
{
    const QString file = QString::fromStdString(name) + QStringLiteral(".qzr");
    // Both forms have to be bare file names, so a name cannot lead out of the presets folder.
    if (!ZFilePath::is_bare_name(QString::fromStdString(name)) || !ZFilePath::is_bare_name(file))
        return false;
    // The built-in presets folder the editor's presets were loaded from.
    const ZFilePath builtin =
        editor ? editor->inq_preset_manager().inq_builtin_folder() : QZPresetManager::builtin_presets_folder();
    if (builtin.is_empty())
        return false;
    // Mode 2 looks in its own subfolder first and falls back to the common folder, so the
    // subfolder need hold only the presets that differ.
    const bool far_eastern = inq_mode() == 2;
    path = builtin;
    if (far_eastern)
        path.add_directory("FarEastern");
    path.set_name(file);
    // With must_exist false the first choice is returned without a look at the disk, which in mode
    // 2 is the path in the subfolder.
    if (!must_exist || path.exists())
        return true;
    if (far_eastern) {
        path = builtin;
        path.set_name(file);
        if (path.exists())
            return true;
    }
    qDebug().noquote() << "Couldn't find:" << path.inq_full_path().to_qstring();
    return false;
}

bool QZFaceEditorHost::apply_preset(const std::string& name)
{
    if (!editor || !editor->inq_current_face())
        return false;
    const QZPresetManager& presets = editor->inq_preset_manager();
    ZFilePath path;
    // A slash of either kind makes the name a path, taken as given and without an added extension.
    // A name without one, such as "Soft", is looked up as "Soft.qzr".
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
        // The caller's own path to a preset file.
        path = ZFilePath(QString::fromStdString(name));
        if (!path.exists())
            return false;
    } else {
        // The user's own preset of that file name, else the built-in file.
        const ZUString file = ZUString::from_qstring(QString::fromStdString(name) + QStringLiteral(".qzr"));
        const std::shared_ptr<QZPreset> own =
            is_acceptable_preset_file_name(file) ? presets.find_preset(QZPreset::TYPE_USER, file) : nullptr;
        if (own)
            path = presets.preset_path(*own);
        else if (!resolve_preset_path(name, true, path))
            return false;
    }
    return apply_as_slider_step([&] { return presets.apply_preset_file(*editor, path); });
}

bool QZFaceEditorHost::apply_preset(const QZPreset& preset)
{
    // apply_as_slider_step uses the editor without a test, so both forms of apply_preset check it
    // first.
    if (!editor || !editor->inq_current_face())
        return false;
    const QZPresetManager& presets = editor->inq_preset_manager();
    return apply_as_slider_step([&] { return presets.apply_preset(*editor, preset); });
}

bool QZFaceEditorHost::apply_as_slider_step(const std::function<bool()>& apply)
{
    QUndoStack* stack = editor->inq_undo_stack();
    // The macro gathers all that the preset changes into one step for undo. Its end and the end of
    // the slider edit are reached for either result, so both pairs stay balanced.
    stack->beginMacro(QStringLiteral("Slider"));
    editor->begin_slider_edit(QStringLiteral("Slider"), nullptr);
    const bool applied = apply();
    editor->end_slider_edit();
    stack->endMacro();
    if (!applied) {
        // Nothing changed: the empty step goes again.
        stack->undo();
        return false;
    }
    if (current_face >= 0) {
        // The list can be shorter than the document when faces were added since it was last sized,
        // so it grows up to the index before the mark is set.
        if (edited_faces.size() <= std::size_t(current_face))
            edited_faces.resize(std::size_t(current_face) + 1, false);
        edited_faces[std::size_t(current_face)] = true;
    }
    return true;
}

bool QZFaceEditorHost::undo()
{
    QUndoStack* stack = editor ? editor->inq_undo_stack() : nullptr;
    if (!stack || !stack->canUndo())
        return false;
    stack->undo();
    // An undone step may have made another face current in the editor, and the host's index has to
    // follow or later calls would act on the wrong one.
    follow_editor_face();
    return true;
}

void QZFaceEditorHost::follow_editor_face()
{
    // A step makes the face it was made on current in the editor.
    const FaceEditState* face = editor ? editor->inq_current_face() : nullptr;
    current_face = face && document ? document->index_of_face(face) : -1;
}

bool QZFaceEditorHost::redo()
{
    QUndoStack* stack = editor ? editor->inq_undo_stack() : nullptr;
    if (!stack || !stack->canRedo())
        return false;
    stack->redo();
    follow_editor_face();
    return true;
}

const QUndoCommand* QZFaceEditorHost::inq_last_command() const
{
    QUndoStack* stack = editor ? editor->inq_undo_stack() : nullptr;
    // index counts the steps in force: with three commands and one undone it is 2, and command(1)
    // is the last one still applied. At 0 there is none.
    return stack && stack->index() > 0 ? stack->command(stack->index() - 1) : nullptr;
}

void QZFaceEditorHost::clear_undo_stack()
{
    if (editor)
        editor->clear_undo_stack();
}

bool QZFaceEditorHost::brush_stroke(int mask, const std::vector<ZDoublePoint>& points, double radius, bool add)
{
    Beautifier3* engine = editor ? editor->inq_engine() : nullptr;
    // Written as !(radius > 0.0) beside the finite test, so zero and negative radii are turned
    // away too.
    if (!engine || points.empty() || (mask != 0 && mask != 1) || !std::isfinite(radius) || !(radius > 0.0))
        return false;
    // All the points are checked before the mask edit begins, so a stroke with one bad point
    // leaves the mask untouched.
    for (const ZDoublePoint& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    if (!engine->begin_mask_edit(mask))
        return false;
    // The factor scales the stroke as a whole: a radius of 20 with a factor of 1.5 paints with 30,
    // and the quarter passed on below becomes 7.5.
    const double scaled = radius * brush_size_factor;
    engine->brush_paint(mask, points, scaled, add ? 1.0 : 0.0, brush_strength, 0.25 * scaled, false);
    // Follows the painting, as the stroke recorded for undo is the one just made.
    editor->push_brush_stroke(nullptr);
    return true;
}

void QZFaceEditorHost::set_brush_size_factor(double factor)
{
    // A factor that is not finite or not positive is ignored and the old one stays; a strength
    // outside its range is clamped instead.
    if (std::isfinite(factor) && factor > 0.0)
        brush_size_factor = factor;
}

void QZFaceEditorHost::set_brush_strength(double strength)
{
    if (std::isfinite(strength))
        brush_strength = std::clamp(strength, 0.0, 1.0);
}

void QZFaceEditorHost::reset_brush()
{
    brush_size_factor = DEFAULT_BRUSH_SIZE_FACTOR;
    brush_strength = DEFAULT_BRUSH_STRENGTH;
}

bool QZFaceEditorHost::place_face_in_box(const VRect& box, int gender)
{
    // The comparisons are negated so that a NaN size is refused as well.
    if (!make_editor() || !(box.width > 0.0) || !(box.height > 0.0))
        return false;
    // The face is in the document from here on, so each failure below deletes it again and sets
    // current_face to -1.
    FaceEditState* face = editor->add_face();
    if (!face)
        return false;
    face->set_gender(gender, 1);
    face->set_kind(gender == 2 ? female_frontal_kind : male_frontal_kind);
    Beautifier3* engine = editor->inq_engine();
    try {
        editor->setup_engine_for_kind(*face);
    } catch (const QZProjectException& e) {
        report_placing_failure(e);
        editor->delete_face(face);
        current_face = -1;
        return false;
    }
    MarkupData* markup = editor->inq_markup_data();
    // A model without points has nothing to place on the box.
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
        // Hidden points do not count for the bounds, but the loop that places the points moves
        // them with the rest.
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
    // Needs a visible point and a real height, because the height is the divisor of the scale.
    if (!any || !(high > low)) {
        editor->delete_face(face);
        current_face = -1;
        return false;
    }
    // Points from 100 to 300 in a box 400 high give a scale of 2. The box's width has no part in
    // it, so the face keeps its proportions.
    const double scale = box.height / (high - low);
    const double c = std::cos(box.angle), s = std::sin(box.angle);
    const double mx = 0.5 * (left + right), my = 0.5 * (low + high);
    const ZIntPoint& origin = editor->inq_origin();
    const auto place = [&](const ZDoublePoint& q) {
        // The offset from the middle of the bounds is scaled, turned by the angle and carried to
        // the box's centre. With a scale of 2 and no turn, a point 50 above the middle lands 100
        // above the centre.
        const double dx = scale * (q.x - mx), dy = scale * (q.y - my);
        return ZDoublePoint(box.centre.x + c * dx - s * dy - origin.x, box.centre.y + s * dx + c * dy - origin.y);
    };
    for (const ::MarkupPoint& p : list)
        if (::MarkupPoint* target = markup->find_point(p.inq_name()))
            target->set_position(place(p.inq_position()));
    ZDoublePoint anchors[5];
    for (int k = 0; k < 5; ++k) {
        const ::MarkupPoint* a = markup->find_point(ZString(QZFaceEditor::anchor_point_names[k]));
        // An anchor the markup lacks falls back to the box's centre, so all five are always
        // filled.
        anchors[k] = a ? a->inq_position() : ZDoublePoint(box.centre.x - origin.x, box.centre.y - origin.y);
    }
    face->set_found(1);
    face->set_kept(1);
    try {
        // The anchors choose the face's pose, whose model is read then.
        editor->set_anchor_points(anchors);
        // Asked for again, because choosing the pose may have read another model, and the pointer
        // from before may then no longer be the right one.
        markup = editor->inq_markup_data();
        if (markup) {
            editor->regularise_markup();
            markup->set_changed(true);
            editor->store_engine_markup();
        }
    } catch (const ZException& e) {
        report_placing_failure(e);
        // An exception is treated like a missing markup, so both leave through the clean-up below.
        markup = nullptr;
    }
    if (!markup) {
        editor->delete_face(face);
        current_face = -1;
        return false;
    }
    engine->invalidate_markup(false);
    face->set_placed_by_hand(1);
    // The index is set directly and not through select_face, which would store and load again; the
    // processing that select_face does is called below.
    current_face = document->index_of_face(face);
    // Here the list is only lengthened, so the other faces keep their marks, unlike in
    // select_last_face.
    edited_faces.resize(std::size_t(document->inq_face_count()), false);
    process_current_face();
    return true;
}

void install_face_editor_host()
{
    // Once this has run, the base class's factory makes hosts of this type, so it has to be called
    // before the first one is asked for.
    BodySculpting::FaceEditorHost::install_factory(
        [](int mode) { return std::make_unique<QZFaceEditorHost>(mode); });
}
