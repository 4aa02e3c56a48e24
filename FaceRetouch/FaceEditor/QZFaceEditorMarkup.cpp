// The face editor's markup: the named points of a face, the rectangles of its features,
// the placing, marking and hiding of points, and the fit of the markup to the face-kind
// model's shape.
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/FaceProcessorBase.h"
#include "FaceRetouch/FaceEditor/FaceRenderer.h"
#include "FaceRetouch/FaceEditor/FaceWarpList.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "FaceRetouch/Markup/MeshData.h"
#include "FaceRetouch/Markup/NamedMarkupConnection.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZString.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// Looks points up by name in the current face's markup and places, marks, hides and measures them.
// set_anchor_points first chooses the kind, which may bring another markup, then places the five
// anchors; regularise_markup afterwards fits the markup through the face model. A point's set
// state is 0 when unset, 1 when placed by the user and 2 when placed automatically. The engine's
// points are in canvas coordinates, and adding origin turns them into photograph coordinates.
// sync_engine_points carries them through the recorded face warps and tells the engine to follow.
#define SIDE_A_CONTOUR "##00426", "##00423", "##00427", "##00425", "##00429", "##00430", "##00428", "##00431"
#define SIDE_B_CONTOUR "##00438", "##00424", "##00434", "##00435", "##00433", "##00437", "##00432", "##00436"

// The lists close with nullptr, which is where the loops over them stop, so a new list needs it
// too.
const char* const side_a_contour[] = {SIDE_A_CONTOUR, nullptr};
const char* const side_b_contour[] = {SIDE_B_CONTOUR, nullptr};
// The side's contour has to come first: inq_side_anchor_points takes the first two names of this
// list, "##00426" and "##00423", as the side's anchors.
const char* const feature_0_names[] = {SIDE_A_CONTOUR, "##00465", "##00464", "##00450", "##00447", "##00449", nullptr};
const char* const feature_1_names[] = {SIDE_B_CONTOUR, "##00455", "##00459", "##00461", "##00457", "##00462", nullptr};
const char* const feature_2_names[] = {
    "##00356", "##00359", "##00394", "##00387", "##00360", "##00364", "##00396", "##00395", "##00393", "##00392",
    "##00389", "##00388", "##00390", "##00391", "##00357", "##00362", "##00361", "##00358", "##00367", "##00363",
    "##00365", "##00366", "##00397", "##00398", "##00412", "##00413", "##00401", "##00402", nullptr};
const char* const pair_c_names[] = {"##00357", "##00362", nullptr};
const char* const pair_d_names[] = {"##00389", "##00388", nullptr};

#undef SIDE_A_CONTOUR
#undef SIDE_B_CONTOUR

// The eye line from corner to corner, and the lid points it unsets when it is switched off.
const char* const eye_line_chain[] = {"##00356", "##00357", "##00362", "##00360", "##00361", "##00358", "##00359"};
// There is no closing nullptr here or in the chain above, so both can be walked by size only and
// must not be passed where a name list is expected.
const char* const eye_line_lid_points[] = {"##00357", "##00362", "##00360", "##00361", "##00358"};

// A null list contains nothing.
bool names_contain(const char* const* names, const ZString& name)
{
    for (const char* const* n = names; n && *n; ++n)
        if (std::strcmp(*n, name.inq_text()) == 0)
            return true;
    return false;
}

ZDoublePoint to_photo(const ZIntPoint& origin) { return ZDoublePoint(origin.x, origin.y); }

} // namespace

// ---- free functions --------------------------------------------------------------------------

const char* const QZFaceEditor::anchor_point_names[5] = {"##00426", "##00438", "##00398", "##00356", "##00359"};

// The index follows the order of the five points passed to set_anchor_points. An index outside 0
// to 4, or a name the markup lacks, gives null.
MarkupPoint* inq_anchor_point(MarkupData& markup, int index)
{
    if (index < 0 || index > 4)
        return nullptr;
    return markup.find_point(ZString(QZFaceEditor::anchor_point_names[index]));
}

const char* const* inq_feature_point_names(int feature)
{
    switch (feature) {
    case 0: return feature_0_names;
    case 1: return feature_1_names;
    case 2: return feature_2_names;
    default: return nullptr;
    }
}

const char* const* inq_pair_c_names() { return pair_c_names; }
const char* const* inq_pair_d_names() { return pair_d_names; }
const char* const* inq_side_contour_names(bool side_b) { return side_b ? side_b_contour : side_a_contour; }

ZDoubleRect named_points_bounds(const char* const* names, const MarkupData* markup, bool visible_only)
{
    ZDoubleRect bounds;
    if (!names || !markup)
        return bounds;
    for (const char* const* n = names; *n; ++n) {
        const MarkupPoint* point = markup->find_point(ZString(*n));
        // Names the markup lacks are passed over, so a list may be wider than the model. If none
        // is found the bounds stay empty.
        if (!point || (visible_only && point->is_hidden()))
            continue;
        bounds.extend(point->inq_position());
    }
    return bounds;
}

ZDoubleRect markup_face_bounds(const MarkupData* markup)
{
    ZDoubleRect bounds;
    if (!markup)
        return bounds;
    markup->inq_visible_bounds(bounds);
    // This point widens the bounds even when it is hidden, which the visible bounds alone do not
    // promise.
    if (const MarkupPoint* extent = markup->find_point(ZString("##00496")))
        bounds.extend(extent->inq_position());
    return bounds;
}

// With one point missing the other one is the answer, and with both missing it is (0, 0), which a
// caller cannot tell from a real position. Points (10, 20) and (30, 40) give (20, 30).
ZDoublePoint midpoint_of_points(const MarkupPoint* a, const MarkupPoint* b)
{
    if (a && b)
        return ZDoublePoint((a->inq_position().x + b->inq_position().x) / 2,
                            (a->inq_position().y + b->inq_position().y) / 2);
    if (a)
        return a->inq_position();
    if (b)
        return b->inq_position();
    return ZDoublePoint(0, 0);
}

ZVector engine_face_points(Beautifier3& engine)
{
    ZVector points;
    if (const MarkupData* markup = engine.inq_markup_data())
        markup->inq_points(points);
    return points;
}

void translate_points(ZVector& points, const ZIntPoint& offset)
{
    // The values are x, y pairs. The bound i + 1 leaves a stray last value alone instead of
    // reading past the end.
    for (int i = 0; i + 1 < points.inq_count(); i += 2) {
        points[i] += offset.x;
        points[i + 1] += offset.y;
    }
}

// A non-zero value hides and 0 shows. Mesh and markup may each be null; without a mesh no short
// cut is found, and all five lid points take the value.
void set_eye_line_hidden(MarkupData* markup, MeshData* mesh, uint8_t value)
{
    bool short_cut = false;
    if (mesh) {
        // These two connections skip the lid point next to each corner. Finding either one is
        // enough to count as a short cut.
        for (const auto& [a, b] : {std::pair{"##00356", "##00362"}, std::pair{"##00359", "##00361"}})
            if (NamedMarkupConnection* connection = mesh->find_connection(ZString(a), ZString(b))) {
                connection->hidden = value != 0;
                short_cut = true;
            }
        // Seven names make six neighbouring pairs; pairs that the mesh does not connect are passed
        // over.
        for (size_t k = 0; k + 1 < std::size(eye_line_chain); ++k)
            if (NamedMarkupConnection* connection =
                    mesh->find_connection(ZString(eye_line_chain[k]), ZString(eye_line_chain[k + 1])))
                connection->hidden = value != 0;
    }
    if (markup) {
        // The lid points between the corners; with a short cut the first of them stays.
        for (size_t k = short_cut ? 2 : 1; k + 1 < std::size(eye_line_chain); ++k)
            if (MarkupPoint* point = markup->find_point(ZString(eye_line_chain[k])))
                point->set_hidden(value != 0);
    }
}

// ---- named points and rectangles -------------------------------------------------------------

MarkupPoint* QZFaceEditor::find_markup_point(const char* name) const
{
    MarkupData* markup = inq_markup_data();
    return markup && name ? markup->find_point(ZString(name)) : nullptr;
}

bool QZFaceEditor::any_point_set(const char* const* names) const
{
    for (const char* const* n = names; n && *n; ++n)
        if (const MarkupPoint* point = find_markup_point(*n); point && point->is_set())
            return true;
    return false;
}

void QZFaceEditor::place_anchor_points(const ZDoublePoint points[5], int32_t profile_side)
{
    if (!current_face)
        return;
    // The side has to be stored first, because choose_kind_from_points reads it: 1 or 2 forces a
    // profile pose, 0 lets the points decide.
    current_face->set_profile_side(profile_side);
    current_face->set_processed(0);
    set_anchor_points(points);
}

void QZFaceEditor::set_anchor_points(const ZDoublePoint points[5])
{
    // Must come before the markup is fetched, since a new kind installs another model in the
    // engine and a markup pointer taken earlier could belong to the old one.
    choose_kind_from_points(points);
    MarkupData* markup = inq_markup_data();
    if (!markup)
        return;
    // Earlier marks are cleared so that the five anchors are the only set points. An anchor the
    // markup lacks is passed over.
    markup->set_all_set_states(0);
    for (int k = 0; k < 5; ++k) {
        if (MarkupPoint* point = inq_anchor_point(*markup, k)) {
            point->set_position(points[k]);
            point->set_set_state(1);
        }
    }
}

// When the second point is missing the result is false although points[0] is already written, so
// use the points only on true.
bool QZFaceEditor::inq_side_anchor_points(bool side_b, ZDoublePoint points[2]) const
{
    const char* const* names = inq_feature_point_names(side_b ? 1 : 0);
    for (int k = 0; k < 2; ++k) {
        const MarkupPoint* point = find_markup_point(names[k]);
        if (!point)
            return false;
        points[k] = point->inq_position();
    }
    return true;
}

void QZFaceEditor::inq_anchor_midpoint(ZDoublePoint& result) const
{
    result = midpoint_of_points(find_markup_point("##00426"), find_markup_point("##00438"));
}

ZDoubleRect QZFaceEditor::inq_points_bounds(const char* const* names, bool visible_only) const
{
    return named_points_bounds(names, inq_markup_data(), visible_only);
}

ZDoubleRect QZFaceEditor::inq_centre_feature_bounds() const
{
    // Hidden points count too, so the rectangle does not change when points are switched on or
    // off.
    return inq_points_bounds(feature_2_names, false);
}

ZDoubleRect QZFaceEditor::inq_side_bounds(bool side_b) const
{
    return inq_points_bounds(inq_side_contour_names(side_b), false);
}

ZDoubleRect QZFaceEditor::inq_both_sides_bounds() const
{
    return inq_side_bounds(false).united(inq_side_bounds(true));
}

ZDoubleRect QZFaceEditor::inq_points_bounds_in_photo(const char* const* names) const
{
    // With an origin of (100, 50) a canvas point (10, 20) becomes (110, 70).
    return inq_points_bounds(names, false).translated(to_photo(origin));
}

ZDoubleRect QZFaceEditor::inq_facing_side_bounds() const
{
    // A negative pose sign takes side B; a straight face, with sign 0, takes side A.
    return inq_side_bounds(inq_pose_sign() < 0);
}

ZDoubleRect QZFaceEditor::inq_facing_side_region() const
{
    const bool side_b = inq_pose_sign() < 0;
    ZDoubleRect region = inq_side_bounds(side_b);
    if (const MarkupPoint* corner = find_markup_point(side_b ? "##00359" : "##00356")) {
        const ZDoublePoint centre = region.inq_centre();
        // Moves the rectangle half of the way towards the eye corner without resizing it. With a
        // centre of (100, 200) and a corner at (140, 180) it moves by (20, -10), so the centre
        // lands on (120, 190).
        region.translate(ZDoublePoint((corner->inq_position().x - centre.x) * 0.5,
                                      (corner->inq_position().y - centre.y) * 0.5));
    }
    return region;
}

ZDoubleRect QZFaceEditor::inq_face_rect() const
{
    return markup_face_bounds(inq_markup_data()).translated(to_photo(origin));
}

void QZFaceEditor::find_overlapping_faces(std::vector<FaceEditState*>& faces) const
{
    const MarkupData* markup = inq_markup_data();
    if (!current_face || !document || !markup)
        return;
    ZDoubleRect current;
    markup->inq_visible_bounds(current);
    // The area is divided by below, so it has to be above zero.
    if (current.is_empty() || !(current.inq_width() * current.inq_height() > 0))
        return;
    // The engine works in the canvas, the faces' bounds are the photograph's.
    current.translate(to_photo(origin));
    const double current_area = current.inq_width() * current.inq_height();
    for (const std::unique_ptr<FaceEditState>& face : document->inq_faces()) {
        // The current face is left out, as it would overlap itself completely, and so are faces
        // without a single stored point.
        if (face.get() == current_face || face->inq_points().inq_count() < 2)
            continue;
        const ZDoubleRect other = inq_face_bounds(*face);
        const ZDoubleRect overlap = current.intersection(other);
        if (overlap.is_empty())
            continue;
        const double d = overlap.inq_width() * overlap.inq_height();
        const double c = other.inq_width() * other.inq_height();
        // Sharing more than half of either rectangle is enough, so a small face inside a large one
        // is found. With areas of 10000 and 1600 and an overlap of 1200 the shares are 0.12 and
        // 0.75, and the face is added. Faces are appended to what the list already holds.
        if ((c > 0 && d / current_area > 0.5) || (c > 0 && d / c > 0.5))
            faces.push_back(face.get());
    }
}

bool QZFaceEditor::processed_faces_changed() const
{
    // Without a document the list stays empty and the renderer is compared with no faces.
    std::vector<FaceEditState*> faces;
    if (document)
        document->collect_active_faces(faces, current_face);
    return renderer->differs_from(faces);
}

bool QZFaceEditor::any_face_processed() const
{
    if (!document)
        return false;
    for (const std::unique_ptr<FaceEditState>& face : document->inq_faces())
        if (face->inq_processed() != 0)
            return true;
    return false;
}

// ---- placing, marking and hiding points -------------------------------------------------------

void QZFaceEditor::set_markup_point(const ZString& name, const ZDoublePoint& position, bool user)
{
    MarkupData* markup = inq_markup_data();
    MarkupPoint* point = markup ? markup->find_point(name) : nullptr;
    if (!point)
        return;
    point->set_position(position);
    // The difference matters later: reset_contour_auto_points clears points in state 2 and leaves
    // those in state 1.
    point->set_set_state(user ? 1 : 2);
}

void QZFaceEditor::mark_points_set(const char* const* names)
{
    for (const char* const* n = names; n && *n; ++n)
        if (MarkupPoint* point = find_markup_point(*n); point && !point->is_hidden())
            point->set_set_state(1);
}

void QZFaceEditor::reset_contour_auto_points(const MarkupPoint& point)
{
    const char* const* contour = nullptr;
    // Only the contour that holds the point is reset. A point on neither contour leaves the list
    // null, and nothing happens.
    for (bool side_b : {false, true})
        if (names_contain(inq_side_contour_names(side_b), point.inq_name())) {
            contour = inq_side_contour_names(side_b);
            break;
        }
    for (const char* const* n = contour; n && *n; ++n)
        if (MarkupPoint* p = find_markup_point(*n); p && p->inq_set_state() == 2)
            p->set_set_state(0);
}

void QZFaceEditor::show_only_points(const char* const* names, MeshData* mesh, MarkupData* markup)
{
    if (!mesh || !markup || !current_face)
        return;
    try {
        const std::shared_ptr<ZbData> model = inq_face_model(*current_face);
        // The flags are applied by index, so they fit only when the model and the markup have the
        // same number of points. Starting from the model's flags brings back points that an
        // earlier call had hidden.
        if (model && model->point_visibility.inq_count() == markup->inq_point_count())
            markup->set_points_visible(model->point_visibility);
        if (model && model->mesh) {
            ZShortVector visible;
            model->mesh->inq_connections_visible(visible);
            // The same check by number for the connections, whose flags also go by index.
            if (visible.inq_count() == int(mesh->inq_connections().size()))
                mesh->set_connections_visible(visible);
        }
    } catch (const ZException&) {
        // Without the model the visibility stays as it is.
    }
    // An empty list shows the model's points and hides nothing more.
    if (!names || !*names)
        return;
    ZStringArray all;
    markup->inq_names(all);
    // Only hiding happens here, so a listed point that the model itself hides stays hidden. The
    // names come from this markup, so each lookup finds its point.
    for (int i = 0; i < all.count; ++i)
        if (!names_contain(names, all.at(i)))
            markup->find_point(all.at(i))->set_hidden(true);
    // A connection is hidden when neither end is listed; one listed end keeps it as the model has
    // it.
    for (NamedMarkupConnection& connection : mesh->inq_connections())
        if (!names_contain(names, connection.pt0) && !names_contain(names, connection.pt1))
            connection.hidden = true;
}

void QZFaceEditor::reset_point_visibility()
{
    MarkupData* markup = inq_markup_data();
    if (!current_face || !markup)
        return;
    const ZbData* model = inq_face_model_data(*current_face);
    // Without a model, or with a different number of points, the present visibility is kept.
    if (model && model->point_visibility.inq_count() == markup->inq_point_count())
        markup->set_points_visible(model->point_visibility);
}

void QZFaceEditor::reset_face_set_flags(FaceEditState& face)
{
    const ZbData* model = inq_face_model_data(face);
    if (!model)
        return;
    // Each point the model shows counts as set and each hidden one as unset. This writes to the
    // face's stored flags, not to the engine's markup.
    ZIntVector flags(model->point_visibility.inq_count());
    for (int i = 0; i < flags.inq_count(); ++i)
        flags[i] = model->point_visibility[i] != 0 ? 1 : 0;
    face.set_point_set_flags(flags);
}

bool QZFaceEditor::inq_anchor_position_426(ZDoublePoint& position) const
{
    // The position is left untouched when the point is missing, so a caller may put a fallback in
    // it beforehand.
    const MarkupPoint* point = find_markup_point("##00426");
    if (point)
        position = point->inq_position();
    return point != nullptr;
}

bool QZFaceEditor::inq_anchor_position_438(ZDoublePoint& position) const
{
    const MarkupPoint* point = find_markup_point("##00438");
    if (point)
        position = point->inq_position();
    return point != nullptr;
}

ZDoublePoint QZFaceEditor::inq_eye_line_centre() const
{
    return midpoint_of_points(find_markup_point("##00356"), find_markup_point("##00359"));
}

void QZFaceEditor::set_default_markup()
{
    const std::shared_ptr<ZGeneralPixelMap> photo_pixels = inq_photo_pixels();
    if (!photo_pixels)
        return;
    const int w = photo_pixels->width;
    const int h = photo_pixels->height;
    // All distances come from the height, so the layout keeps its proportions in any picture
    // format. A photograph of 1000 by 800 gives eye corners at (400, 400) and (600, 400), the nose
    // at (500, 300) and mouth corners at (450, 200) and (550, 200); y points up. The divisions are
    // whole-number ones.
    const ZDoublePoint points[5] = {
        ZDoublePoint(w / 2 - h / 8, h / 2),
        ZDoublePoint(w / 2 + h / 8, h / 2),
        ZDoublePoint(w / 2, (2 * (h / 2) - h / 4) / 2),
        ZDoublePoint(w / 2 - h / 16, h / 2 - h / 4),
        ZDoublePoint(w / 2 + h / 16, h / 2 - h / 4),
    };
    // A default face was not found: the face and the engine's copy say so.
    set_found_flag(false);
    set_anchor_points(points);
    // Comes after the anchors because the fit has to start from their new positions.
    regularise_markup();
}

// ---- regularisation and the eye line ------------------------------------------------------------

void QZFaceEditor::regularise_markup()
{
    if (!engine)
        return;
    B3FaceModel& model = engine->inq_face_model();
    if (!model.inq_markup())
        return;
    // Over the canvas: the photograph with the work rectangle around it.
    const ZIntRect canvas = inq_canvas_rect();
    // An empty canvas is passed on as 0 by 0 instead of whatever its rectangle would give.
    model.regularise_markup(canvas.is_empty() ? 0 : canvas.inq_width(), canvas.is_empty() ? 0 : canvas.inq_height());
}

void QZFaceEditor::markup_edited()
{
    if (!engine)
        return;
    const bool eye_line = current_face && current_face->inq_eye_line_flag() != 0;
    B3FaceModel& model = engine->inq_face_model();
    // The mode is set before the fit so that the model fits with the right one. It is then read
    // back, so that the face stores the mode the model really has.
    model.set_eye_line_mode(eye_line ? 1 : 0);
    if (current_face)
        current_face->set_eye_line_mode(model.inq_eye_line_mode());
    regularise_markup();
    // With the eye line on, the points keep the visibility they have.
    if (!eye_line)
        update_eye_line_visibility();
}

void QZFaceEditor::set_eye_line_mode(bool on)
{
    if (!engine)
        return;
    B3FaceModel& model = engine->inq_face_model();
    if (on) {
        model.set_eye_line_mode(1);
    } else {
        model.set_eye_line_mode(0);
        // Switching off unsets the five lid points before the fit, so their earlier marks no
        // longer count in it. Switching on does neither.
        if (MarkupData* markup = model.inq_markup().get())
            for (const char* name : eye_line_lid_points)
                if (MarkupPoint* point = markup->find_point(ZString(name)))
                    point->set_set_state(0);
        regularise_markup();
    }
    if (current_face) {
        // The flag keeps what was asked for and the mode what the model holds. Both are stored
        // before the visibility update, which reads the flag.
        current_face->set_eye_line_flag(on ? 1 : 0);
        current_face->set_eye_line_mode(model.inq_eye_line_mode());
    }
    update_eye_line_visibility();
}

void QZFaceEditor::update_eye_line_visibility()
{
    if (!engine)
        return;
    B3FaceModel& model = engine->inq_face_model();
    MarkupData* markup = model.inq_markup().get();
    MeshData* mesh = model.inq_mesh().get();
    if (!markup || !mesh)
        return;
    const MarkupPoint* lid = markup->find_point(ZString("##00387"));
    // Nothing is shown or hidden while this lid point is missing or hidden.
    if (!lid || lid->is_hidden())
        return;
    // The mode serves as the hide value: a non-zero mode hides the line's connections and lid
    // points, 0 shows them.
    set_eye_line_hidden(markup, mesh, model.inq_eye_line_mode());
    // Runs after the call above, which may have hidden this point; with the eye line off it has to
    // stay visible.
    if (!(current_face && current_face->inq_eye_line_flag() != 0))
        if (MarkupPoint* point = markup->find_point(ZString("##00360")))
            point->set_hidden(false);
}

void QZFaceEditor::sync_engine_points(bool flag)
{
    MarkupData* markup = inq_markup_data();
    if (!engine || !markup)
        return;
    // The points come back as one list that set_points applies in order, so the mapping has to
    // keep their order and number.
    const ZVector moved = map_through_face_warps(*face_warps, engine_face_points(*engine));
    // The moved points must be in place before the engine is told, because its shape is made from
    // them.
    markup->set_points(moved);
    markup->set_changed(true);
    // The shape follows the moved points; with the flag clear the looks are made again.
    engine->invalidate_markup(flag);
}

void QZFaceEditor::update_face_geometry(bool flag)
{
    // The points are brought up to date first, so that the processor, which runs only with the
    // flag clear, starts from the moved face.
    sync_engine_points(flag);
    if (!flag)
        processor->update();
}
