/*
 * Keeps a photograph with two parallel sets of people, originals and targets, and the models
 * needed to fit them. Bone validity and curve visibility are worked out on the originals and
 * copied to the targets by position, so both sets need the same order of people, bones and curves.
 * Constructors create empty members first, then load the fitting models where needed, then fill in
 * the content; status holds the outcome, 0 when a photograph is there. People are bound to this
 * project as they enter it. Data sets are written through a temporary file and read aside before
 * anything is installed.
 */
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/VBodySkinDetectionTF.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamRead.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerMoG.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZPngImageWriter.h"
#include "Utility/Streams/ZRFile.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <exception>
#include <functional>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// A deep copy of the set, skin maps included, bound to the project.
std::unique_ptr<BodyModels> bound_copy(const BodyModels& source, BodyModelProject* project)
{
    auto copy = std::make_unique<BodyModels>(project);
    *copy = source;
    // Follows the assignment because the people arrive with it; binding earlier would miss them.
    copy->bind_to_project(project);
    return copy;
}

// A copy of the model bound to the project, its face box from its skeleton.
std::unique_ptr<BodyModel> bound_copy(const BodyModel& source, BodyModelProject* project)
{
    auto copy = std::make_unique<BodyModel>(source, project);
    copy->inq_face()->set_from_skeleton(copy->inq_skeleton());
    return copy;
}

} // namespace

// Status stays at 1, as there is no photograph yet.
BodyModelProject::BodyModelProject()
{
    init_members();
    load_models();
}

BodyModelProject::BodyModelProject(const VImage& source)
{
    init_members();
    image->set_image(source);
    // The fitting models are loaded just for an accepted image. Otherwise status stays 1 and the
    // statistics and positioner stay null, which add_body_model_for_face allows for.
    if (image->has_image()) {
        status = 0;
        load_models();
    }
}

BodyModelProject::BodyModelProject(const BodyModelProject& other)
{
    init_members();
    copy_from(other);
}

BodyModelProject& BodyModelProject::operator=(const BodyModelProject& other)
{
    if (this != &other && skeleton_positioner != other.skeleton_positioner)
        copy_from(other);
    return *this;
}

// Needs the members made by init_members or an earlier life of the object, and replaces them one
// by one. The curve statistics are shared with the other project, while the positioner is cloned,
// so no data file is read again for either.
void BodyModelProject::copy_from(const BodyModelProject& other)
{
    status = other.status;
    // Each copy is given this project, so that none of them refers back to the other one. The
    // people are replaced before the priorities, which refer to people.
    body_models = bound_copy(*other.body_models, this);
    target_body_models = bound_copy(*other.target_body_models, this);
    curve_priorities = std::make_unique<CurvePriorities>(*other.curve_priorities, this);
    image = std::make_unique<BodyModelProjectImage>(*other.image, this);
    male_curve_stats = other.male_curve_stats;
    female_curve_stats = other.female_curve_stats;
    skeleton_positioner = other.skeleton_positioner ? other.skeleton_positioner->clone() : nullptr;
}

// Constructs the object whatever happens to the file: the outcome is found in status alone, so a
// caller has to look at it before using the content.
BodyModelProject::BodyModelProject(const VString& path)
{
    init_members();
    // Loaded ahead of the file, so the fitting models are there even when the file is missing or
    // damaged.
    load_models();
    if (!file_exists(path)) {
        report_diagnostic("BodyModelProject::BodyModelProject -- file does not exist\n");
        status = BodyModelProjectImage::LOAD_NO_FILE;
        return;
    }
    const VString extension = inq_file_extension(path);
    if (extension != "kzb" && extension != "KZB") {
        // Any extension other than the two project spellings is treated as a picture, and the
        // image's load code becomes the status.
        status = image->load_image(path);
        return;
    }
    // A project file: the status tells whether it was read whole. What a
    // damaged file filled before it failed stays, for the caller to discard.
    int result = ZBOFStreamReader::RESULT_STREAM_FAILED;
    // An exception ends here and becomes a failed status, since letting it out of the constructor
    // would leave the caller no object at all.
    try {
        ZRFile file;
        file.open(path.to_z_path());
        BodyModelProjectStreamRead reader(*this);
        result = reader.read_project(file);
        file.close();
    } catch (const std::exception& e) {
        report_diagnostic("BodyModelProject::BodyModelProject -- the project file could not be read: %s\n", e.what());
        result = ZBOFStreamReader::RESULT_STREAM_FAILED;
    }
    status = result;
}

// The order is deliberate in effect: the priorities go before the people they refer to, and the
// people go before the skin network and the positioner. Statistics shared with a copied project
// live on there.
BodyModelProject::~BodyModelProject()
{
    male_curve_stats.reset();
    female_curve_stats.reset();
    curve_priorities.reset();
    image.reset();
    body_models.reset();
    target_body_models.reset();
    skin_model.reset();
    skeleton_positioner.reset();
}

void BodyModelProject::init_members()
{
    // 1 stands for "no photograph", the same value read_data_set stores when none is present after
    // reading.
    status = 1;
    curve_priorities = std::make_unique<CurvePriorities>(this);
    image = std::make_unique<BodyModelProjectImage>(this);
    body_models = std::make_unique<BodyModels>(this);
    target_body_models = std::make_unique<BodyModels>(this);
    male_curve_stats.reset();
    female_curve_stats.reset();
    skeleton_positioner.reset();
}

// Each part copes with its own failure, so a missing positioner or skin file does not keep the
// rest from loading. Calling it again replaces what was loaded before.
void BodyModelProject::load_models()
{
    male_curve_stats =
        std::make_unique<BodyCurveSetComputeStats>(BodyCurveSetComputeStats::inq_data_file(true), true);
    female_curve_stats =
        std::make_unique<BodyCurveSetComputeStats>(BodyCurveSetComputeStats::inq_data_file(false), false);

    // Filled under its concrete type and handed to the member afterwards, whether or not the read
    // succeeded. A non-null positioner is therefore no proof that its data was read.
    auto positioner = std::make_shared<SkeletonPositionerMoG>();
    const VString positioner_file = SkeletonPositionerBase::data_file_path("skeleton_positioner.bin");
    bool loaded = false;
    try {
        loaded = positioner->read(positioner_file);
    } catch (const std::exception&) {
        // A missing or unreadable file is the same failure as a bad one.
    }
    // Every project looks for the file: its failure is told once a run.
    if (!loaded)
        report_once_for_file(positioner_file, "Failed to load skeleton positioner\n");
    skeleton_positioner = positioner;

    // The skin network when its graph ("sm.zsd" or "sm.pb") is there; without
    // it the slot stays empty and the skin pass says so once a run.
    skin_model.reset();
    const VString skin_graph(ZFilePath::data_file(QStringLiteral("sm")).inq_full_path());
    if (graph_file_exists(skin_graph)) {
        try {
            // The network stays local until its session is allocated. If either step throws, it is
            // destroyed and skin_model remains null, which is what estimate_skin_maps tests.
            auto network = std::make_unique<VBodySkinDetectionTF>(skin_graph);
            network->allocate_session();
            skin_model = std::move(network);
        } catch (const std::exception& e) {
            report_diagnostic("BodyModelProject::load_models -- the skin network could not be loaded: %s\n", e.what());
        }
    }
}

int BodyModelProject::inq_no_body_models() const
{
    return body_models->inq_no_body_models();
}

int BodyModelProject::inq_no_target_body_models() const
{
    return target_body_models->inq_no_body_models();
}

BodyModel* BodyModelProject::inq_body_model(unsigned i) const
{
    return body_models->inq(i);
}

BodyModel* BodyModelProject::inq_target_body_model(unsigned i) const
{
    return target_body_models->inq(i);
}

// ---- curve visibility and bone validity ------------------------------------------------------

namespace {

// Every target bone takes the valid flag of the original bone at the same
// place in the list of all bones.
void copy_bone_validity(const BodyModels& originals, const BodyModels& targets)
{
    const std::vector<SkeletonEdge*> from = originals.inq_bones();
    const std::vector<SkeletonEdge*> to = targets.inq_bones();
    // Bones are paired by position alone, and the loop stops at the shorter list; bones beyond it
    // keep their flags.
    for (std::size_t i = 0; i < to.size() && i < from.size(); ++i)
        to[i]->set_valid(from[i]->is_valid());
}

// Bones the skeleton's scale estimate shows at less than 0.3 of their full
// length are foreshortened too much to carry curves.
void clear_foreshortened_bones(Skeleton& skeleton)
{
    const VArray& foreshortening = skeleton.estimate_scale(false).foreshortening;
    // Flags are cleared here and not set: a bone at 0.25 becomes invalid, one at exactly 0.3 keeps
    // the flag it had.
    for (int b = 0; b < skeleton.inq_no_edges() && b < foreshortening.inq_no_elements(); ++b)
        if (foreshortening(b) < 0.3)
            skeleton.inq_edge(static_cast<unsigned>(b))->set_valid(false);
}

} // namespace

void BodyModelProject::apply_curve_priorities(double min_visible_fraction, double occluder_growth)
{
    // Without priorities the visibility of both sets is left as it is.
    if (curve_priorities->is_empty())
        return;
    body_models->apply_curve_priorities(curve_priorities->inq_priorities(), image->inq_image_size(),
                                        min_visible_fraction, occluder_growth);
    // The targets show what the originals show.
    const std::vector<BodyCurve*> originals = body_models->inq_curves();
    // Curves are matched by their place in the two lists, so equal order matters more than equal
    // length; surplus target curves are not touched.
    const std::vector<BodyCurve*> targets = target_body_models->inq_curves();
    for (std::size_t i = 0; i < targets.size() && i < originals.size(); ++i)
        targets[i]->set_visibility(originals[i]->inq_visibility());
}

void BodyModelProject::update_edge_validity(const VRect& image_rect, double x)
{
    for (BodyCurveSet* set : body_models->inq_curve_sets())
        set->update_bone_validity(image_rect, x);
    // Runs after the curve sets have judged their bones. As it can only clear flags, a strongly
    // foreshortened bone ends invalid whatever the step before decided.
    for (int i = 0; i < body_models->inq_no_body_models(); ++i)
        clear_foreshortened_bones(body_models->inq(static_cast<unsigned>(i))->inq_skeleton());
    if (target_body_models->inq_no_body_models() > 0)
        copy_bone_validity(*body_models, *target_body_models);
}

// A stricter pass than update_edge_validity, made for the first person only. Apart from the spine
// it just clears flags, so a bone that was already invalid stays so.
void BodyModelProject::update_edge_validity_in_image()
{
    if (body_models->inq_no_body_models() == 0)
        return;
    BodyModel* model = body_models->inq(0);
    Skeleton& skeleton = model->inq_skeleton();
    const VRect image_rect = image->inq_image_size();
    clear_foreshortened_bones(skeleton);
    for (int b = 0; b < skeleton.inq_no_edges(); ++b) {
        SkeletonEdge* bone = skeleton.inq_edge(static_cast<unsigned>(b));
        if (!bone->is_valid())
            continue;
        // Both ends outside settles the matter without building the contour, even for a bone that
        // crosses the picture between them.
        if (!image_rect.inq_contains_point(bone->inq_vertex1_position()) &&
            !image_rect.inq_contains_point(bone->inq_vertex2_position())) {
            bone->set_valid(false);
            continue;
        }
        const VContour region = model->inq_bone_contour(b, false, false);
        // Refers into region, which must stay in scope while the points are counted.
        const VPoint2DVec& points = region.inq_points();
        int inside = 0;
        for (int k = 0; k < points.size(); ++k)
            inside += image_rect.inq_contains_point(points[k]) ? 1 : 0;
        // Compares without dividing: of 10 outline points, 4 inside gives 8 < 10 and the bone
        // goes, 5 inside keeps it. An empty outline gives 0 < 0, so the bone keeps its flag.
        if (2 * inside < points.size())
            bone->set_valid(false);
    }
    // The spine stays: the torso's curves hang on it.
    if (SkeletonEdge* spine = skeleton.find_edge("spine"))
        spine->set_valid(true);
    // Copied last, so the targets also receive the restored spine. The copy covers all people, not
    // just the one examined above.
    if (target_body_models->inq_no_body_models() > 0)
        copy_bone_validity(*body_models, *target_body_models);
}

void BodyModelProject::update_curve_validity()
{
    // Curve validity is worked out for each set by itself, unlike the bone flags and the
    // visibility, which the targets take from the originals.
    for (BodyCurveSet* set : body_models->inq_curve_sets())
        set->update_validity();
    if (target_body_models->inq_no_body_models() > 0)
        for (BodyCurveSet* set : target_body_models->inq_curve_sets())
            set->update_validity();
}

void BodyModelProject::set_body_models(const BodyModels& source)
{
    // The copy is complete before the old set is released, so source may be the project's own set.
    // Pointers obtained earlier from inq_body_model do not survive this call.
    body_models = bound_copy(source, this);
}

void BodyModelProject::set_target_body_models(const BodyModels& source)
{
    // The clone is made before the old targets go, and it is bound to this project afterwards
    // because source may belong to another one.
    target_body_models = source.clone();
    target_body_models->bind_to_project(this);
}

void BodyModelProject::reset_target_body_models(bool force)
{
    // Without force, targets that already exist are kept, so edits made to them survive; with
    // force they are replaced by a fresh copy of the originals.
    if (!force && target_body_models->inq_no_body_models() > 0)
        return;
    set_target_body_models(*body_models);
}

void BodyModelProject::estimate_skin_maps(bool whole_image)
{
    if (!skin_model) {
        // Without the network the user paints the skin; said once a run.
        report_once_for_file(VString(ZFilePath::data_file(QStringLiteral("sm")).inq_full_path()),
                             "BodyModelProject::estimate_skin_maps -- automatic skin detection is not available; "
                             "paint the skin by hand\n");
        return;
    }
    // The network is lent for the duration of the call and stays owned by the project.
    body_models->estimate_skin_maps(skin_model.get(), whole_image);
}

void BodyModelProject::replace_body_models(const BodyModel& model)
{
    body_models->clear();
    body_models->add_body_model(bound_copy(model, this));
}

// ---- people -------------------------------------------------------------------------

bool BodyModelProject::add_body_model_for_face(const OrvixFaceLib::VFaceDetection& face)
{
    const VRect& box = face.rect;
    // Written as negated comparisons so that a NaN size is refused along with zero and negative
    // ones.
    if (!(box.width > 0.0) || !(box.height > 0.0))
        return false;
    // A box that overlaps a known face by more than half counts as the same person, and nothing is
    // added. A ratio of exactly 0.5 still makes a new person.
    for (const VRect& existing : body_models->inq_face_rects())
        if (existing.inq_overlap_ratio(box) > 0.5)
            return false;

    // The face box alone gives a first skeleton; the positioner then adjusts it in place using the
    // picture size. Without a positioner the default skeleton is used as it stands.
    Skeleton skeleton = Skeleton::build_default(box);
    if (skeleton_positioner) {
        const VRect size = image->inq_image_size();
        skeleton_positioner->position_skeleton(skeleton, size.width, size.height);
    }
    auto model = std::make_unique<BodyModel>(skeleton, this);
    model->inq_face()->set_detection(face);
    // A default the user has not placed: a quarter of the way from pelvis to
    // chest.
    VPoint2D belly = model->inq_belly_button();
    // Fills belly in place, and only when the model has no valid point of its own.
    if (!belly.valid && skeleton_positioner)
        skeleton_positioner->inq_lower_spine_point(model->inq_skeleton(), belly);
    model->set_belly_button(belly, false);
    // The person joins the set only when complete, so a failure above leaves the set as it was.
    body_models->add_body_model(std::move(model));
    return true;
}

void BodyModelProject::add_body_model_copy(const BodyModel& model)
{
    body_models->add_body_model(bound_copy(model, this));
    // Rebuilt after the person is added, so that the default order takes the newcomer into
    // account.
    curve_priorities->build_default();
}

// ---- curve models ----------------------------------------------------------------------

void BodyModelProject::update_curve_models(bool flag)
{
    // The sets may differ in size, so the loop runs to the larger and each call is guarded by its
    // own set. Two originals and one target give original 0, target 0, original 1.
    const int count = std::max(body_models->inq_no_body_models(), target_body_models->inq_no_body_models());
    for (int i = 0; i < count; ++i) {
        if (i < body_models->inq_no_body_models())
            update_body_model_curves(static_cast<unsigned>(i), false, flag);
        if (i < target_body_models->inq_no_body_models())
            update_body_model_curves(static_cast<unsigned>(i), true, flag);
    }
}

void BodyModelProject::update_body_model_curves(unsigned index, bool target, bool flag)
{
    BodyModel* model = (target ? target_body_models : body_models)->inq(index);
    // Both statistics are passed and the model picks between them. Either pointer is null if
    // load_models has not run.
    if (model)
        model->apply_gender_statistics(flag, male_curve_stats.get(), female_curve_stats.get());
}

bool BodyModelProject::has_curve_statistics() const
{
    const std::vector<BodyCurveSet*> sets = body_models->inq_curve_sets();
    // The first curve set speaks for all: a mean of length 0 in its positioner means that no
    // statistics have been applied.
    return !sets.empty() && sets.front()->inq_positioner()->inq_gaussian().inq_mean().inq_length() > 0;
}

// ---- mirror ------------------------------------------------------------------------------

void BodyModelProject::mirror()
{
    // Priorities, both sets of people and the photograph have to flip together, or curves would no
    // longer lie on the body they describe. Originals and targets use the same picture width, so
    // they stay aligned with each other.
    curve_priorities->mirror();
    const double width = image->inq_image_width();
    for (BodyModels* set : {body_models.get(), target_body_models.get()})
        for (int i = 0; i < set->inq_no_body_models(); ++i)
            set->inq(static_cast<unsigned>(i))->mirror(width);
    image->mirror();
}

// ---- data-set form -----------------------------------------------------------------------

namespace {

// Runs `write` on a fresh file beside `path` and renames it over `path` only
// when the write succeeded, so a failed write never costs the earlier file.
bool replace_file(const VString& path, const std::function<bool(const VString&)>& write)
{
    // Placed in the same folder as the target so that the final move is a rename within one file
    // system. Qt replaces the XXXXXX with a unique part.
    QTemporaryFile fresh(path.to_qstring() + QStringLiteral(".XXXXXX"));
    if (!fresh.open()) {
        report_diagnostic("BodyModelProject::write_data_set -- cannot create a file beside %s\n", path.c_str());
        return false;
    }
    // Closing frees the file for the writer to open by name; the file itself stays on disk until
    // the object is destroyed.
    fresh.close();
    const VString fresh_path(fresh.fileName());
    bool written = false;
    try {
        written = write(fresh_path);
    } catch (const std::exception& e) {
        report_diagnostic("BodyModelProject::write_data_set -- %s\n", e.what());
    }
    // On this and the other early returns the destructor of the temporary file removes the
    // half-written copy.
    if (!written)
        return false;
    // Qt creates temporary files for the owner only, and the rename would carry that over; this
    // gives the document ordinary read permissions.
    QFile::setPermissions(fresh.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                QFile::ReadOther);
    try {
        ZFilePath(fresh.fileName()).move_to(path.to_z_path(), true);
    } catch (const std::exception& e) {
        report_diagnostic("BodyModelProject::write_data_set -- %s\n", e.what());
        return false;
    }
    // The temporary name no longer exists after the move, so there is nothing left for the
    // destructor to remove.
    fresh.setAutoRemove(false);
    return true;
}

bool has_extension(const VString& path, const char* extension)
{
    // The comparison is case-sensitive, so "XML" does not count as "xml".
    return path.to_qstring().endsWith(QLatin1String(extension));
}

} // namespace

bool BodyModelProject::write_data_set(const VString& path) const
{
    const bool xml = has_extension(path, "xml");
    // An unknown extension is turned away before anything is written to disk.
    if (!xml && !has_extension(path, "bin"))
        return false;

    // Stays empty without a photograph, which the reader takes as "keep the current one".
    VString image_name;
    if (image->has_image()) {
        const QFileInfo document(path.to_qstring());
        // Only the last suffix is dropped: "scene.v2.xml" gives "scene.v2_bwp.png". The name is
        // stored without a folder, so document and picture can be moved together.
        image_name = VString(document.completeBaseName() + QStringLiteral("_bwp.png"));
        try {
            // The picture is written before the document, so a document is not saved that names a
            // picture which failed to write.
            ZPngImageWriter writer;
            write_pixel_map(writer, ZFilePath(document.dir().filePath(image_name.to_qstring())),
                            *image->inq_original_image());
        } catch (const std::exception& e) {
            report_diagnostic("BodyModelProject::write_data_set -- %s\n", e.what());
            return false;
        }
    }

    if (xml) {
        return replace_file(path, [&](const VString& fresh) {
            VXmlDoc doc;
            VXmlNode root(doc, "body_model_project");
            root.add_property("image_name", image_name);
            // The order of the children matters: read_data_set walks them as siblings, originals
            // first, then targets, then priorities.
            root.add_child(body_models->write_xml());
            root.add_child(target_body_models->write_xml());
            root.add_child(curve_priorities->write_to_xml());
            return doc.append_node(root) && doc.save(fresh);
        });
    }
    return replace_file(path, [&](const VString& fresh) {
        VFile file(fresh, VFile::binary_write);
        // The fields carry no labels at this level, so the reader must take them in this same
        // order. The chain stops at the first failed write, and replace_file then keeps the
        // earlier document.
        const bool ok = file.write(image_name) && body_models->write_binary(file) &&
                        target_body_models->write_binary(file) && curve_priorities->write_file(file);
        file.close();
        return ok;
    });
}

bool BodyModelProject::read_data_set(const VString& path)
{
    const bool xml = has_extension(path, "xml");
    if (!xml && !has_extension(path, "bin")) {
        report_diagnostic("BodyModelProject::read_data_set -- not a data set: %s\n", path.c_str());
        return false;
    }
    // Returns false in every case, so a caller can report and leave in one statement.
    const auto refused = [&](const char* what) {
        report_diagnostic("BodyModelProject::read_data_set -- %s: %s\n", what, path.c_str());
        return false;
    };
    // True means the name is refused. An empty name passes, since it stands for no photograph; any
    // other must be a bare file name, which keeps the picture in the document's own folder.
    const auto bad_name = [](const VString& name) {
        if (name.to_qstring().isEmpty() || ZFilePath::is_bare_name(name.to_qstring()))
            return false;
        report_diagnostic("BodyModelProject::read_data_set -- refused image name %s\n", name.c_str());
        return true;
    };

    // Both sets are read aside, then the photograph named by the document is
    // loaded (a failed load keeps the current one), and only then are the
    // people installed; the priorities, which refer to the installed people,
    // follow. A data set without a photograph keeps the current one.
    const QDir folder = QFileInfo(path.to_qstring()).absoluteDir();
    VString image_name;
    // Called only after both sets have been read, because a successful load already replaces the
    // project's current picture.
    const auto load_photograph = [&]() {
        if (image_name.to_qstring().isEmpty())
            return true;
        if (image->load_image(VString(folder.filePath(image_name.to_qstring()))) == BodyModelProjectImage::LOAD_OK)
            return true;
        return refused("the photograph cannot be read");
    };
    auto originals = std::make_unique<BodyModels>(this);
    auto targets = std::make_unique<BodyModels>(this);
    if (xml) {
        VXmlDoc doc;
        if (!doc.load(path))
            return refused("cannot read the document");
        const VXmlNode root = doc.inq_root();
        if (root.inq_name() != VString("body_model_project"))
            return refused("not a body-model project");
        root.inq_prop_val("image_name", image_name);
        if (bad_name(image_name))
            return false;
        VXmlNode node = root.inq_first_child();
        if (node.is_null() || !originals->read_xml(node, nullptr, false))
            return refused("no body models");
        node = node.inq_next_sibling();
        // Targets are optional in this form. If the next element has another name, the targets
        // stay empty and the element is left for the priorities below.
        if (!node.is_null() && node.inq_name() == VString("body_models")) {
            if (!targets->read_xml(node, nullptr, false))
                return refused("unreadable target body models");
            node = node.inq_next_sibling();
        }
        if (!load_photograph())
            return false;
        // No return with false follows in this branch, so the originals and targets are exchanged
        // as a pair.
        body_models = std::move(originals);
        target_body_models = std::move(targets);
        *curve_priorities = CurvePriorities(this);
        // Missing or unreadable priorities do not fail the read; the default order for the people
        // just installed takes their place.
        if (node.is_null() || node.inq_name() != VString("priorities") || !curve_priorities->read_from_xml(node))
            curve_priorities->build_default();
    } else {
        try {
            VFile file(path, VFile::binary_read);
            if (!file.read(image_name))
                return refused("cannot read the document");
            if (bad_name(image_name))
                return false;
            // Both sets are required here, as the writer stores the targets even when there are
            // none. Reading the originals first leaves the file at the start of the targets.
            if (!originals->read_binary(file, nullptr, false) || !targets->read_binary(file, nullptr, false))
                return refused("unreadable body models");
            if (!load_photograph())
                return false;
            body_models = std::move(originals);
            target_body_models = std::move(targets);
            *curve_priorities = CurvePriorities(this);
            // Continues from where the targets ended in the file, and falls back to the default
            // order like the XML branch.
            if (!curve_priorities->read_file(file))
                curve_priorities->build_default();
        } catch (const VException&) {
            return refused("cannot open the document");
        }
    }

    // Asked of the image and not of the document, because a data set that names no photograph
    // leaves an earlier one in place.
    status = image->has_image() ? 0 : 1;
    // Comes last because it needs the installed people, their priorities and the picture size; it
    // brings the visibility of both sets into line with what was read.
    apply_curve_priorities(0.3, 0.0);
    return true;
}

} // namespace BodySculpting
