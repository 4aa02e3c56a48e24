/*
 * Connects the people of a body model project with the faces held by a face editor host: it finds
 * or places faces, passes points and slider values both ways, and draws the edited faces into the
 * project's image. Most calls name a person, and select_face turns that into the editor's current
 * face by looking at the centre of the person's face box. The project measures y from the bottom
 * and the editor from the top, so coordinates are flipped on the way through. One lock guards the
 * host and driver and is released before signals go out, while needs_full_render carries edits
 * over to the next render.
 */
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Index k of the full point list becomes k less the hidden points before it.
VArrayInt to_visible_positions(const std::vector<int>& indices, const std::vector<int>& visibility)
{
    // Running totals let each index be mapped with one lookup. With visibility 1, 0, 1 the totals
    // are 0, 0, 1, 1, so index 2 becomes 2 - 1 = 1, its place in the list that visible_flipped
    // makes.
    std::vector<int> hidden_before(visibility.size() + 1, 0);
    for (std::size_t i = 0; i < visibility.size(); ++i)
        hidden_before[i + 1] = hidden_before[i] + (visibility[i] == 0 ? 1 : 0);
    std::vector<int> mapped;
    mapped.reserve(indices.size());
    for (int k : indices) {
        // The clamp only protects the lookup: a negative index comes out unchanged, and one past
        // the flags loses the full hidden count. A hidden point maps to the place of the next
        // visible one.
        const std::size_t before = std::min(static_cast<std::size_t>(std::max(k, 0)), visibility.size());
        mapped.push_back(k - hidden_before[before]);
    }
    return VArrayInt(mapped);
}

// Visible points of the list (a point without a flag counts as visible),
// y turned into height - y.
VPoint2DVec visible_flipped(const VPoint2DVec& points, const std::vector<int>& visibility, double height)
{
    VPoint2DVec out;
    for (int i = 0; i < points.size(); ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (k < visibility.size() && visibility[k] == 0)
            continue;
        out.append_point(VPoint2D(points[i].x, height - points[i].y));
    }
    return out;
}

// Only the top left corner of box is used; the area written has the size of the rendered map,
// which is itself made opaque first.
void paste_opaque(ZGeneralPixelMap& destination, ZGeneralPixelMap& rendered, const ZIntRect& box)
{
    rendered.make_opaque();
    destination.copy_region(rendered, ZIntRect(0, 0, rendered.width, rendered.height), box.inq_top_left(), false);
}

// The face finder reads its models from the data folder; every photograph and project
// opened starts a finder, and a finder that cannot start there is told once a run.
VString finder_data_folder()
{
    return VString(ZFilePath::data_folder().inq_full_path());
}

} // namespace

FaceManipulator::FaceManipulator() = default;

FaceManipulator::FaceManipulator(BodyModelProject* project_in) : project(project_in) {}

FaceManipulator::~FaceManipulator()
{
    // The driver holds a plain pointer to the host, so it has to go first.
    driver.reset();
    host.reset();
}

// ---- set-up -----------------------------------------------------------------

double FaceManipulator::inq_image_height() const
{
    return project && project->inq_image() ? project->inq_image()->inq_image_height() : 0.0;
}

const ZGeneralPixelMap* FaceManipulator::inq_original() const
{
    return project && project->inq_image() ? project->inq_image()->inq_original_image() : nullptr;
}

// The editor reads the photograph itself rather than a copy of it (96 MB at 24
// megapixels): the pointer owns nothing, as the project's image outlives its
// manipulators. Nothing writes through it; set_source_image gives the editor a map of
// its own before pixels that differ from the photograph's are copied in.
std::shared_ptr<ZGeneralPixelMap> FaceManipulator::shared_original() const
{
    const ZGeneralPixelMap* original = inq_original();
    if (original == nullptr)
        return nullptr;
    // Sharing ownership with an empty pointer gives one that reads as non-null but counts and
    // deletes nothing. The const is cast away only to fit the host's type.
    return std::shared_ptr<ZGeneralPixelMap>(std::shared_ptr<ZGeneralPixelMap>(),
                                             const_cast<ZGeneralPixelMap*>(original));
}

// Builds a fresh editor on the project's photograph, dropping the old one with its faces and
// selection. The result is true even when the finder cannot start, because faces can still be
// placed by hand; finder_started remembers which case holds.
bool FaceManipulator::init()
{
    {
        QMutexLocker locker(&lock);
        driver.reset();
        host.reset();
        host = FaceEditorHost::create(1);
        selected_model = -1;
        std::string error;
        finder_started = host->init_face_finder(error);
        if (!finder_started)
            report_once_for_file(finder_data_folder(), "Failed to initialise in FaceManipulator::init()\n");
        host->start_with_photo(shared_original());
        host->set_refresh_before_use(true);
        driver = std::make_unique<FaceFindingDriver>(host.get());
        driver->set_option_two(true);
    }
    // No face has been found yet, so people without an ellipse get one from their face box alone.
    set_missing_face_ellipses();
    return true;
}

// Replaces the editor by one read from stored data. On unreadable data it returns false with the
// old host, driver and selection untouched; on success the first person is selected and listeners
// are told that both point sets changed.
bool FaceManipulator::set_qz_face_editor_data(const ZByteBuffer& data)
{
    {
        QMutexLocker locker(&lock);
        // The new editor is read beside the old one, which stays in place
        // when the data cannot be read.
        std::unique_ptr<FaceEditorHost> fresh = FaceEditorHost::create(1);
        // A picture stored in the data is checked against the project's photograph
        // before it is decoded.
        if (const ZGeneralPixelMap* original = inq_original())
            fresh->set_project_photo_size(original->width, original->height);
        std::string error;
        const bool started = fresh->init_face_finder(error);
        if (!started)
            report_once_for_file(finder_data_folder(),
                                 "Failed to initialise in FaceManipulator::set_qz_face_editor_data()\n");
        if (!fresh->load_face_editor_data(data)) {
            report_diagnostic("FaceManipulator::set_qz_face_editor_data() -- the face editor data cannot be read\n");
            return false;
        }
        // The project's photograph is attached after loading, so the editor works on the shared
        // pixels whatever the data held.
        fresh->attach_photo(shared_original());
        fresh->set_refresh_before_use(true);
        // The old driver points at the old host and must be gone before the host is replaced.
        // Until the new driver is stored below, a request that takes the lock finds none, and
        // find_face_features then returns without doing anything.
        driver.reset();
        host = std::move(fresh);
        selected_model = -1;
        finder_started = started;
    }
    // Only this thread replaces the host, so it is still the one just read.
    auto fresh_driver = std::make_unique<FaceFindingDriver>(host.get());
    fresh_driver->set_option_two(true);
    {
        QMutexLocker locker(&lock);
        driver = std::move(fresh_driver);
    }
    select_face(0);
    set_missing_face_ellipses();
    // The lock is free here, so a directly connected slot can ask for the points again without
    // waiting on its own thread.
    emit original_qz_points_changed();
    emit warped_qz_points_changed();
    return true;
}

bool FaceManipulator::write_face_editor_data(ZByteBuffer& data)
{
    QMutexLocker locker(&lock);
    return host && host->write_face_editor_data(data);
}

// ---- faces ------------------------------------------------------------------

bool FaceManipulator::select_face(int model)
{
    BodyModel* m = project ? project->inq_body_model(static_cast<unsigned>(model)) : nullptr;
    if (!m)
        return false;
    // The editor is asked for the face under the centre of the person's box. In an image 1000
    // high, a centre at y = 700 is looked up at 300.
    VPoint2D centre = m->inq_face()->inq_face_rect().centre;
    centre.y = inq_image_height() - centre.y;
    QMutexLocker locker(&lock);
    if (!host || !host->select_face_at(centre))
        return false;
    // Recorded only after the editor has found the face; a failed call leaves both the earlier
    // selection and selected_model as they were.
    selected_model = model;
    return true;
}

// Makes sure the editor has a face for this person, in three stages: use one already at the face
// box, else fit landmarks from the stored detection record, else place a face by hand in the box.
// The skin map's ellipse is updated whichever stage ends the search. With quiet set no signals go
// out, so that update_faces can send one pair for all people.
void FaceManipulator::find_face_features(int model, bool quiet)
{
    if (select_face(model)) {
        // The face box may have moved since: the skin map follows it.
        update_face_mask(model);
        return;
    }
    BodyModel* m = project ? project->inq_body_model(static_cast<unsigned>(model)) : nullptr;
    if (!m)
        return;
    const int gender = m->inq_face()->is_female() ? 2 : 1;
    bool found = false;
    bool placed = false;
    {
        QMutexLocker locker(&lock);
        if (!host || !driver)
            return;
        // Without a finder the failure was reported once when the editor
        // started; the face is placed by hand at once.
        if (finder_started) {
            // The detection record already says whose face this is, so the faces need no
            // classifying. The option stays off for later requests on this driver.
            driver->set_option_one(false);
            found = driver->fit_landmarks(nullptr, m->inq_face()->inq_detection(), 1);
            if (found) {
                host->set_gender_choice(gender == 2, false);
                host->update_face(0);
            }
        }
    }
    if (!found) {
        if (finder_started)
            report_diagnostic("Feature finder failed\n");
        // A copy of the box is turned into the editor's coordinates. Mirroring top to bottom also
        // reverses the sense of rotation, hence the changed sign of the angle.
        VRect box = m->inq_face()->inq_face_rect();
        box.centre.y = inq_image_height() - box.centre.y;
        box.angle = -box.angle;
        {
            QMutexLocker locker(&lock);
            placed = host && host->place_face_in_box(box, gender);
        }
        if (!placed) {
            // No face to edit: the skin map still keeps the face box out.
            update_face_mask(model);
            return;
        }
    }
    if (!quiet) {
        emit original_qz_points_changed();
        emit warped_qz_points_changed();
    }
    // Neither the fit nor the placing by hand sets selected_model, so the person is selected again
    // now that the editor has a face.
    select_face(model);
    update_face_mask(model);
}

// Brings the editor and the project's people into step: each person whose face box overlaps the
// image gets a face if needed, and the editor's visible points are stored back in the body model.
// People outside the image are passed over.
void FaceManipulator::update_faces()
{
    const int n = project ? project->inq_no_body_models() : 0;
    // A positive count implies that there is a project, so the image is only asked for when the
    // pointer is set.
    const VRect image_rect = n > 0 && project->inq_image() ? project->inq_image()->inq_image_size() : VRect();
    for (int i = 0; i < n; ++i) {
        BodyModel* m = project->inq_body_model(static_cast<unsigned>(i));
        if (!m || !m->inq_face()->inq_face_rect().inq_overlaps(image_rect))
            continue;
        find_face_features(i, true);
        // An editor without this face gives no points: the model keeps its own.
        const VPoint2DVec points = inq_original_face_points();
        if (points.size() > 0)
            m->inq_face()->set_feature_points(points);
    }
    bool has_faces = false;
    {
        QMutexLocker locker(&lock);
        if (host) {
            host->run_processing_step(1);
            has_faces = host->inq_face_count() > 0;
        }
    }
    // Without any face in the editor no point changed.
    if (n > 0 && has_faces) {
        emit original_qz_points_changed();
        emit warped_qz_points_changed();
    }
}

bool FaceManipulator::has_all_faces()
{
    const int n = project ? project->inq_no_body_models() : 0;
    QMutexLocker locker(&lock);
    // Only the totals are compared, not which face belongs to whom. No people and no faces counts
    // as complete, while a missing host does not.
    return host && n == host->inq_face_count();
}

void FaceManipulator::refresh_face(int model)
{
    select_face(model);
    QMutexLocker locker(&lock);
    if (host)
        host->refresh_face();
}

// ---- points and indices -----------------------------------------------------

VPoint2DVec FaceManipulator::inq_visible_face_points(bool warped)
{
    VPoint2DVec points;
    std::vector<int> visibility;
    {
        // Points and flags are copied under one lock so that they describe the same face; the
        // filtering and flipping can then run without holding it.
        QMutexLocker locker(&lock);
        if (!host || host->inq_face_count() == 0)
            return VPoint2DVec();
        // The warped points are those of the side last passed to move_face_point.
        points = warped ? host->inq_warped_points(point_side) : host->inq_face_points();
        visibility = host->inq_point_visibility();
    }
    return visible_flipped(points, visibility, inq_image_height());
}

VPoint2DVec FaceManipulator::inq_original_face_points() { return inq_visible_face_points(false); }

VPoint2DVec FaceManipulator::inq_warped_face_points() { return inq_visible_face_points(true); }

VPoint2D FaceManipulator::inq_face_point(int index)
{
    VPoint2D p;
    {
        QMutexLocker locker(&lock);
        if (!host)
            return VPoint2D();
        p = host->inq_named_point(index);
    }
    // An invalid point is returned as it is, so callers have to test valid before using the
    // coordinates.
    if (p.valid)
        p.y = inq_image_height() - p.y;
    return p;
}

// Runs one of the host's index queries and renumbers the result for lists without hidden points.
// The returned positions therefore fit inq_original_face_points and inq_warped_face_points, not
// the editor's full list.
VArrayInt FaceManipulator::inq_visible_positions(std::vector<int> (FaceEditorHost::*query)() const)
{
    std::vector<int> indices;
    std::vector<int> visibility;
    {
        QMutexLocker locker(&lock);
        if (!host)
            return VArrayInt();
        // The query is a member function pointer, called on the host under the same lock as the
        // visibility read, so indices and flags belong together.
        indices = (host.get()->*query)();
        visibility = host->inq_point_visibility();
    }
    return indices.empty() ? VArrayInt() : to_visible_positions(indices, visibility);
}

VArrayInt FaceManipulator::inq_face_region_indices()
{
    return inq_visible_positions(&FaceEditorHost::inq_group_start_indices);
}

VArrayInt FaceManipulator::inq_face_outline_indices()
{
    return inq_visible_positions(&FaceEditorHost::inq_feature_point_indices);
}

VPoint2DVec FaceManipulator::inq_markup_points()
{
    std::vector<FaceEditorHost::MarkupPoint> markup;
    {
        QMutexLocker locker(&lock);
        if (!host)
            return VPoint2DVec();
        markup = host->inq_markup_data();
    }
    const double height = inq_image_height();
    VPoint2DVec points;
    // Hidden points keep their slot as a default point, so positions here match the editor's own
    // markup order. This differs from inq_visible_face_points, which drops them.
    for (const FaceEditorHost::MarkupPoint& p : markup)
        points.append_point(p.hidden ? VPoint2D() : VPoint2D(p.position.x, height - p.position.y));
    return points;
}

void FaceManipulator::move_face_point(int index, const VPoint2D& position, bool side)
{
    const VPoint2D flipped(position.x, inq_image_height() - position.y);
    {
        QMutexLocker locker(&lock);
        // The side is stored even if the move fails, and later decides which warped points are
        // returned.
        point_side = side;
        if (!host || !host->set_named_point(index, flipped, false))
            return;
    }
    needs_full_render = true;
    emit original_qz_points_changed();
    emit warped_qz_points_changed();
}

// ---- sliders ----------------------------------------------------------------

double FaceManipulator::inq_control_value(int id)
{
    QMutexLocker locker(&lock);
    return host ? host->inq_slider_value(id) : 0.0;
}

std::optional<FaceEditorHost::SliderNode> FaceManipulator::inq_slider_node(int id)
{
    QMutexLocker locker(&lock);
    return host ? host->inq_slider_node(id) : std::nullopt;
}

int FaceManipulator::inq_slider_value(int id)
{
    // The four slider readers fall back to fixed values when the host has no such slider: value 0,
    // range 0 to 100 and neutral 0.
    const std::optional<FaceEditorHost::SliderNode> node = inq_slider_node(id);
    return node ? node->value : 0;
}

int FaceManipulator::inq_slider_maximum(int id)
{
    const std::optional<FaceEditorHost::SliderNode> node = inq_slider_node(id);
    return node ? node->maximum : 100;
}

int FaceManipulator::inq_slider_minimum(int id)
{
    const std::optional<FaceEditorHost::SliderNode> node = inq_slider_node(id);
    return node ? node->minimum : 0;
}

int FaceManipulator::inq_slider_neutral(int id)
{
    const std::optional<FaceEditorHost::SliderNode> node = inq_slider_node(id);
    return node ? node->neutral : 0;
}

// Sets one slider on the person's face. Nothing is marked or signalled when the value is not
// finite, equals the present one after rounding, or is refused by the host.
void FaceManipulator::set_control_value(int model, int id, double value)
{
    select_face(model);
    {
        QMutexLocker locker(&lock);
        // Slider values are whole numbers: a value between two is rounded.
        if (!host || !std::isfinite(value))
            return;
        // Halves round away from zero, so 12.5 becomes 13 and -2.5 becomes -3. The clamp comes
        // before the cast because converting a double outside the range of int is undefined.
        const int whole = static_cast<int>(std::clamp(std::round(value), -2147483648.0, 2147483647.0));
        if (whole == host->inq_slider_value(id))
            return;
        if (!host->set_slider_value(id, whole, 0))
            return;
    }
    // The point controls move points only: after a render they need no full
    // render of their own.
    if (needs_full_render || !is_point_control(id))
        needs_full_render = true;
    // Sliders act on the warped shape, so only the warped points are announced.
    emit warped_qz_points_changed();
}

std::map<int, int> FaceManipulator::inq_slider_values(int model)
{
    // Another person's values are never taken for this one's.
    if (!select_face(model))
        return {};
    QMutexLocker locker(&lock);
    return host ? host->inq_slider_values() : std::map<int, int>();
}

// Puts stored slider values back on the person's own face. If that face cannot be selected the
// call does nothing, so the values never land on somebody else's.
void FaceManipulator::restore_slider_values(int model, const std::map<int, int>& values)
{
    if (!select_face(model))
        return;
    {
        QMutexLocker locker(&lock);
        if (!host || values.empty() || !host->restore_slider_values(values))
            return;
    }
    needs_full_render = true;
    emit warped_qz_points_changed();
}

// Decides whether a slider change can skip the full render. An id that is not listed counts as
// changing pixels, which costs time but keeps the picture right.
bool FaceManipulator::is_point_control(int id)
{
    switch (id) {
    case 1254:
    case 1280:
    case 1282:
    case 1284:
    case 1286:
    case 1000:
    case 1961:
        return true;
    default:
        return false;
    }
}

void FaceManipulator::set_special_control(int model, int id, double value)
{
    // The selection changes even if the id is then ignored.
    select_face(model);
    if (id != special_control_id)
        return;
    QMutexLocker locker(&lock);
    if (host)
        host->set_special_control(id, value);
}

bool FaceManipulator::inq_special_control(int id)
{
    if (id != special_control_id)
        return false;
    QMutexLocker locker(&lock);
    return host && host->inq_special_control(id);
}

bool FaceManipulator::is_editor_ready()
{
    QMutexLocker locker(&lock);
    return host && host->is_editor_ready();
}

std::string FaceManipulator::inq_missing_face_models()
{
    QMutexLocker locker(&lock);
    return host ? host->inq_missing_face_models() : std::string();
}

// ---- rendering --------------------------------------------------------------

void FaceManipulator::set_source_image(const ZGeneralPixelMap& image)
{
    QMutexLocker locker(&lock);
    if (!host)
        return;
    std::shared_ptr<ZGeneralPixelMap> photo = host->inq_photo();
    if (!photo)
        return;
    // Three cases follow, told apart by address and not by content: the photograph itself is
    // shared again, other pixels get a new map while the editor still shares the photograph, and a
    // map the editor already has to itself is overwritten in place.
    const ZGeneralPixelMap* original = inq_original();
    if (&image == original) {
        // The photograph's own pixels: shared again, the editor's copy released.
        if (photo.get() != original) {
            photo = shared_original();
            host->set_source_photo(photo);
        }
    } else if (photo.get() == original) {
        // Other pixels never go into the shared photograph: the editor gets its own map.
        photo = std::make_shared<ZGeneralPixelMap>(image);
        host->set_source_photo(photo);
    } else {
        photo->copy_pixels(image);
    }
    // The engine is handed the source each time, since the pixels may have changed behind an
    // unchanged pointer.
    host->set_engine_source_image(photo);
}

// Gives the pixel box of a person's face, measured from the top of the image: the bounds of the
// skin map's exclusion ellipse, rounded and cut to the image. Without a person or an image the box
// is empty.
ZIntRect FaceManipulator::inq_face_box(int model) const
{
    BodyModel* m = project ? project->inq_body_model(static_cast<unsigned>(model)) : nullptr;
    if (!m || !project->inq_image())
        return ZIntRect();
    BodyModelProjectImage* image = project->inq_image();
    const VRect face = m->inq_skin_map().inq_exclusion_ellipse().inq_bounding_rect().inq_rounded();
    return face.inq_intersection(image->inq_image_size()).to_box(image->inq_image_height());
}

// Draws the face into the project's adjusted image and returns the changed area in rect. The model
// only chooses the box; the host draws the face it has selected, so the person has to be selected
// beforehand.
VRect FaceManipulator::render_face_effects(VRect& rect, const VRect&, int model)
{
    BodyModelProjectImage* image = project ? project->inq_image() : nullptr;
    if (!image || !project->inq_body_model(static_cast<unsigned>(model))) {
        rect = VRect();
        return rect;
    }
    const ZIntRect box = inq_face_box(model);
    const ZGeneralPixelMap* photo = image->inq_original_image();
    if (photo && photo->width > 50 && photo->height > 50) {
        std::shared_ptr<ZGeneralPixelMap> rendered;
        // The host clips the box to the photograph: the map goes where it says.
        ZIntRect region = box;
        {
            QMutexLocker locker(&lock);
            if (host)
                host->render(rendered, region, 0, needs_full_render, false, -1);
        }
        if (rendered && rendered->has_pixels()) {
            // The adjusted image is made on the first effect that changes the photograph.
            if (!image->inq_adjusted_pyramid())
                image->set_adjusted_image(*photo);
            // The region is in photograph pixels, so the paste goes to level 0 of the pyramid.
            paste_opaque(image->inq_adjusted_pyramid()->inq_level(0), *rendered, region);
        }
    }
    rect = VRect(box, image->inq_image_height());
    // From here on point controls can be rendered without a full render, until another edit sets
    // the flag again.
    needs_full_render = false;
    return rect;
}

// Draws each person's face into the map that working supplies, then puts the earlier selection
// back. It asks for full renders throughout and leaves needs_full_render alone, so the next
// render_face_effects is not affected.
void FaceManipulator::render_face_effects_all(const std::function<ZGeneralPixelMap&()>& working)
{
    const int n = project ? project->inq_no_body_models() : 0;
    // The selection as found: the person and the face the editor edits.
    int kept = -1;
    int kept_face = -1;
    {
        QMutexLocker locker(&lock);
        kept = selected_model;
        kept_face = host ? host->inq_current_face() : -1;
    }
    for (int i = 0; i < n; ++i) {
        // The editor draws the face it has selected: each box with its own person's face.
        select_face(i);
        const ZIntRect box = inq_face_box(i);
        std::shared_ptr<ZGeneralPixelMap> rendered;
        ZIntRect region = box;
        {
            QMutexLocker locker(&lock);
            if (host)
                host->render(rendered, region, 0, true, false, -1);
        }
        // The destination is requested only once there are pixels to paste, so a caller can put
        // off making it until then.
        if (rendered && rendered->has_pixels())
            paste_opaque(working(), *rendered, region);
    }
    // The loop moved both the person and the editor's face, so both are restored. They are kept
    // apart because the editor may have had a face that matched no selected person.
    QMutexLocker locker(&lock);
    selected_model = kept;
    if (host && kept_face >= 0)
        host->select_face(kept_face);
}

std::shared_ptr<ZGeneralPixelMap> FaceManipulator::inq_effect_mask()
{
    QMutexLocker locker(&lock);
    return host ? host->inq_effect_mask() : nullptr;
}

VEllipse FaceManipulator::inq_face_ellipse(int model, bool with_points)
{
    BodyModel* m = project ? project->inq_body_model(static_cast<unsigned>(model)) : nullptr;
    if (!m)
        return VEllipse();
    // The face box, narrowed, then widened until the chosen face points
    // (cheeks, chin and jaw) lie within half its smaller side of its
    // vertical centre line; scaled by 1.2.
    VRect face = m->inq_face()->inq_face_rect();
    // For a box of 200 by 200 the width becomes 150. A point 90 from the centre line gives t = 180
    // / 150 = 1.2, so the box grows to 180 by 240, and the final scaling makes the ellipse 216 by
    // 288.
    face.width *= 0.75;
    if (with_points) {
        VPoint2DVec points;
        for (int index : {0, 1, 13, 14, 15, 16, 17, 20})
            points.append_point(inq_face_point(index));
        for (int i = 0; i < points.size(); ++i) {
            // Points the editor does not have come back invalid and must not stretch the box.
            if (!points[i].valid)
                continue;
            // The centre line runs between the middles of the top and bottom edges, so it follows
            // the angle of the box. It is worked out anew for each point because the box may have
            // grown.
            const VPoint2D top = (face.inq_top_left() + face.inq_top_right()) * 0.5;
            const VPoint2D bottom = (face.inq_bottom_left() + face.inq_bottom_right()) * 0.5;
            const VPoint2D axis = bottom - top;
            const double length = std::hypot(axis.x, axis.y);
            // A box without height has no centre line, and the distance below would divide by
            // zero.
            if (length == 0.0)
                break;
            const VPoint2D d = points[i] - top;
            // The cross product divided by the length of the axis is the perpendicular distance.
            // An axis of (0, -200) and an offset of (90, -50) give 18000 / 200 = 90.
            const double distance = std::fabs(axis.x * d.y - axis.y * d.x) / length;
            const double t = 2.0 * distance / std::min(face.width, face.height);
            // The box only ever grows, and both sides by the same factor, so points that already
            // fitted stay inside and the proportions hold.
            if (t > 1.0) {
                face.width *= t;
                face.height *= t;
            }
        }
    }
    return VEllipse(face.inq_scaled_size(1.2));
}

void FaceManipulator::set_missing_face_ellipses()
{
    const int n = project ? project->inq_no_body_models() : 0;
    for (int i = 0; i < n; ++i) {
        BodyModel* m = project->inq_body_model(static_cast<unsigned>(i));
        // An ellipse with a positive width is kept, so only people without a usable one are
        // changed.
        if (!m || (m->has_skin_map() && m->inq_shared_skin_map()->inq_exclusion_ellipse().width > 0.0))
            continue;
        // The points are left out because the editor's current face may belong to another person.
        const VEllipse ellipse = inq_face_ellipse(i, false);
        if (ellipse.width > 0.0 && ellipse.height > 0.0)
            m->inq_skin_map().set_exclusion_ellipse(ellipse);
    }
}

bool FaceManipulator::is_face_placed_by_hand(int model)
{
    if (!select_face(model))
        return false;
    QMutexLocker locker(&lock);
    return host && host->is_face_placed_by_hand();
}

// Fits the exclusion ellipse of the person's skin map to the face, then trims the editor's effect
// mask to the same ellipse. An ellipse without area stops the update and leaves the earlier one in
// place.
void FaceManipulator::update_face_mask(int model)
{
    BodyModel* m = project ? project->inq_body_model(static_cast<unsigned>(model)) : nullptr;
    if (!m)
        return;
    // The face points count only when the editor holds this person's face.
    const bool with_points = select_face(model);
    const VEllipse ellipse = inq_face_ellipse(model, with_points);
    if (ellipse.width <= 0.0 || ellipse.height <= 0.0)
        return;
    const VEllipse kept = m->has_skin_map() ? m->inq_shared_skin_map()->inq_exclusion_ellipse() : VEllipse();
    // The ellipse is written only when a value differs. Exact comparison is enough, since the same
    // box and points give the same numbers again.
    if (!m->has_skin_map() || kept.centre.x != ellipse.centre.x || kept.centre.y != ellipse.centre.y || kept.width != ellipse.width ||
        kept.height != ellipse.height || kept.angle != ellipse.angle)
        m->inq_skin_map().set_exclusion_ellipse(ellipse);

    // Without this person's face in the editor the mask would be that of another face, so it is
    // not touched.
    const std::shared_ptr<ZGeneralPixelMap> mask = with_points ? inq_effect_mask() : nullptr;
    // The loop below treats a row as one byte per pixel, which only holds for the Alpha8 type.
    if (!mask || !mask->has_pixels() || mask->type != ZGeneralPixelMap::Alpha8)
        return;
    // The effect mask fades out between half and 0.6 of the ellipse's size and
    // is cleared outside the box 1.2 times the ellipse's.
    const VTransform2DAff to_unit = ellipse.inq_transform();
    // The enlarged box may be rotated; its bounding rectangle gives upright limits that can be
    // compared with plain column and row numbers.
    const VRect outer = VRect(ellipse.centre, ellipse.width, ellipse.height, ellipse.angle).inq_scaled_size(1.2).inq_bounding_rect();
    const double left = std::round(outer.centre.x - outer.width / 2);
    const double right = std::round(outer.centre.x + outer.width / 2);
    const double top = std::round(outer.centre.y - outer.height / 2);
    const double bottom = std::round(outer.centre.y + outer.height / 2);

    ZGeneralPixelMap& map = *mask;
    const int rows = map.height;
    const int cols = map.width;
#pragma omp parallel for schedule(static)
    // The rows can run in parallel because each pass writes only its own row and otherwise reads
    // values fixed before the loop.
    for (int i = 0; i < rows; ++i) {
        uint8_t* row = map.row(i);
        // Rows count from the top but the ellipse is measured from the bottom: in a map of 100
        // rows, row 0 has y = 99.
        const double y = rows - i - 1;
        for (int j = 0; j < cols; ++j) {
            if (j < left || j > right || y < top || y > bottom) {
                row[j] = 0;
                continue;
            }
            const VPoint2D q = to_unit.apply(VPoint2D(j, y));
            const double r = std::hypot(q.x, q.y);
            if (r > 0.6)
                row[j] = 0;
            else if (r > 0.5)
                row[j] = static_cast<uint8_t>(std::lround(row[j] * (1.0 - 10.0 * (r - 0.5))));
        }
    }
}

} // namespace BodySculpting
