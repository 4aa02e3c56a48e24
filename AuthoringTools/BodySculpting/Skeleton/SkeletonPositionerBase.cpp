/*
 * Fills in the joints of a skeleton that the user has not pinned, and loads the data such a
 * prediction is learned from. A representation turns the 16 joint positions into a vector with the
 * joint entries first and the global entries after them; predict_missing completes the entries
 * marked missing, and the representation turns the result back into points. Both positioning
 * queries go through predict_points, which ends by correcting implausible bone lengths. Training
 * files pass through the same representation, so their columns have the layout that prediction
 * uses.
 */
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerBase.h"

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonImageFeatureCostBase.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonRepresentation.h"
#include "AuthoringTools/BodySculpting/Skeleton/StandardSkeleton.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include <cmath>
#include <cstdint>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

constexpr int joint_count = 16;
// One point of a training file: float64 x, float64 y, int32 valid flag.
constexpr std::int64_t point_record_bytes = 8 + 8 + 4;
// One skeleton of a training file: its point count and 16 points.
constexpr std::int64_t skeleton_record_bytes = 4 + joint_count * point_record_bytes;

// The counts of given and predicted joints split each row: 2 + 12 names for order 0, 6 + 8 for
// orders 1 and 2. A change to a row must keep its 14 names in step with those counts. Chest and
// pelvis appear in no row; tidy_predicted_joints derives them from the shoulders and hips.
const char* const joint_orders[3][14] = {
    {"forehead", "chin", "right_shoulder", "right_elbow", "right_wrist", "left_shoulder", "left_elbow", "left_wrist",
     "right_hip", "right_knee", "right_ankle", "left_hip", "left_knee", "left_ankle"},
    {"forehead", "chin", "right_shoulder", "left_shoulder", "right_hip", "left_hip", "right_elbow", "left_elbow",
     "right_wrist", "left_wrist", "right_knee", "right_ankle", "left_knee", "left_ankle"},
    {"forehead", "chin", "right_wrist", "left_wrist", "right_ankle", "left_ankle", "right_shoulder", "right_elbow",
     "left_shoulder", "left_elbow", "right_hip", "right_knee", "left_hip", "left_knee"},
};

// The joint's index in the skeleton, or -1 (reported) when it has none of
// that name.
int joint_index(const Skeleton& skeleton, const char* name, const char* method)
{
    const SkeletonVertex* joint = skeleton.find_vertex(name);
    if (!joint) {
        report_diagnostic("%s -- the skeleton has no joint \"%s\"\n", method, name);
        return -1;
    }
    return joint->inq_index();
}

// Coordinates a representation can take: distances between such points fit
// the whole-number face length the face frame uses.
bool is_usable(const VPoint2DVec& points)
{
    // The comparison is negated so that a coordinate that is not a number fails it too, as an
    // infinite one does.
    constexpr double limit = 1.0e9;
    for (int j = 0; j < points.size(); ++j)
        if (!(std::fabs(points[j].x) < limit && std::fabs(points[j].y) < limit))
            return false;
    return true;
}

bool all_finite(const VArray& vector)
{
    for (int i = 0; i < vector.inq_no_elements(); ++i)
        if (!std::isfinite(vector(i)))
            return false;
    return true;
}

} // namespace

SkeletonPositionerBase::SkeletonPositionerBase() : representation(SkeletonRepresentationBase::create("rotated_x_y")) {}

SkeletonPositionerBase::~SkeletonPositionerBase() = default;

std::vector<VArray> SkeletonPositionerBase::inq_component_predictions(const VArray&, const VArray&) const
{
    return {};
}

VArray SkeletonPositionerBase::inq_conditional_samples(const VArray&, const VArray&, const VArray&, int,
                                                       VArray*) const
{
    return VArray();
}

double SkeletonPositionerBase::inq_conditional_log_prob(const VArray&, const VArray&, const VArray&) const
{
    return 1.0;
}

// The vector length follows the representation, so masks and training data built under the
// previous one need not fit afterwards.
void SkeletonPositionerBase::set_representation(const VString& name)
{
    representation = SkeletonRepresentationBase::create(name);
}

// With 2 values per joint and 1 global value this gives 16 x 2 + 1 = 33. Entries that a
// representation appends beyond this count describe the image and are not predicted.
int SkeletonPositionerBase::inq_no_model_values() const
{
    if (!representation)
        return 0;
    return joint_count * representation->inq_no_values_per_joint() + representation->inq_no_global_values();
}

VStringVector SkeletonPositionerBase::inq_joint_order() const
{
    VStringVector names;
    if (joint_order < 0 || joint_order > 2)
        return names;
    for (const char* name : joint_orders[joint_order])
        names.add(name);
    return names;
}

// A name that is not a standard joint becomes 16, one past the last joint, so that positions in
// the order are kept; test for it before using an index. The list is empty when joint_order lies
// outside 0 to 2.
std::vector<int> SkeletonPositionerBase::inq_joint_order_indices() const
{
    const VStringVector standard = standard_joint_names();
    const VStringVector names = inq_joint_order();
    std::vector<int> indices;
    for (int i = 0; i < names.inq_size(); ++i) {
        const int index = standard.inq_index(names.inq_item(i));
        indices.push_back(index < 0 ? joint_count : index);
    }
    return indices;
}

// A joint_order outside 0 to 2 is counted like order 0 here and in inq_no_predicted_joints,
// although inq_joint_order then gives no names.
int SkeletonPositionerBase::inq_no_given_joints() const
{
    return joint_order == 1 || joint_order == 2 ? 6 : 2;
}

int SkeletonPositionerBase::inq_no_predicted_joints() const
{
    return joint_order == 1 || joint_order == 2 ? 8 : 12;
}

// Answers false, without having written points, when there is no representation, the skeleton does
// not have 16 joints, nothing is missing and only_when_missing is set, or the vector or prediction
// has the wrong length. A false answer after the conversion back to points may leave points
// changed.
bool SkeletonPositionerBase::predict_points(const Skeleton& skeleton, unsigned width, unsigned height,
                                            bool only_when_missing, VPoint2DVec& points) const
{
    if (!representation || skeleton.inq_no_vertices() != joint_count)
        return false;
    const int v = representation->inq_no_values_per_joint();
    const int c = inq_no_model_values();

    // Each joint's pinned flag repeated over its v entries; the global
    // entries always count as known.
    const VArray pinned = skeleton.inq_pinned_flags();
    VArray missing(c, 1);
    bool any_missing = false;
    for (int j = 0; j < joint_count; ++j)
        for (int l = 0; l < v; ++l) {
            // The mask has the opposite sense of the pinned flag: 1 means the entry is to be
            // predicted. With v = 2, an unpinned joint 3 sets rows 6 and 7.
            const bool is_missing = pinned(j) == 0.0;
            missing(j * v + l) = is_missing ? 1.0 : 0.0;
            any_missing = any_missing || is_missing;
        }
    if (only_when_missing && !any_missing)
        return false;

    VArray vector;
    // The vector is built from the positions of unpinned joints as well, so only the mask tells
    // predict_missing which entries not to rely on.
    representation->inq_vector(vector, skeleton.inq_vertex_position_vector(), width, height);
    if (vector.inq_no_elements() < c)
        return false;
    VArray filled = predict_missing(leading_entries(vector, c), missing);
    if (filled.inq_no_elements() != c)
        return false;
    // The entries that describe the image go back below the prediction.
    if (vector.inq_no_elements() > c) {
        VArray whole(vector.inq_no_elements(), 1);
        for (int i = 0; i < vector.inq_no_elements(); ++i)
            whole(i) = i < c ? filled(i) : vector(i);
        filled = whole;
    }
    representation->inq_points(points, filled, width, height);
    if (points.size() != joint_count)
        return false;
    tidy_predicted_joints(points, skeleton);
    return true;
}

// The answer is true even when nothing was predicted, and the skeleton then keeps its positions.
// Width and height lose their fractions in the conversion and must not be negative.
bool SkeletonPositionerBase::position_skeleton(Skeleton& skeleton, double width, double height) const
{
    VPoint2DVec points;
    if (predict_points(skeleton, static_cast<unsigned>(width), static_cast<unsigned>(height), true, points))
        skeleton.set_vertex_position_vector(points);
    return true;
}

// Gives at most one candidate and leaves the skeleton itself alone. Unlike position_skeleton, it
// runs the prediction even when every joint is pinned.
std::vector<VPoint2DVec> SkeletonPositionerBase::inq_positioned_skeletons(const Skeleton& skeleton, unsigned width,
                                                                         unsigned height) const
{
    VPoint2DVec points;
    if (!predict_points(skeleton, width, height, false, points))
        return {};
    return {points};
}

// A point that is already valid is kept. Otherwise the point is set a quarter of the way from
// pelvis to chest: with the pelvis at y = 400 and the chest at y = 200 it gets y = 350. The answer
// is true in each case, so whether a point was found shows only in point.valid.
bool SkeletonPositionerBase::inq_lower_spine_point(const Skeleton& skeleton, VPoint2D& point)
{
    if (point.valid)
        return true;
    const char* method = "SkeletonPositionerBase::inq_lower_spine_point";
    const int chest = joint_index(skeleton, "chest", method);
    const int pelvis = joint_index(skeleton, "pelvis", method);
    if (chest < 0 || pelvis < 0)
        return true;
    const VPoint2D p = skeleton.inq_vertex_position(static_cast<unsigned>(pelvis));
    const VPoint2D q = skeleton.inq_vertex_position(static_cast<unsigned>(chest));
    point = p + (q - p) / 4.0;
    point.valid = true;
    return true;
}

void SkeletonPositionerBase::tidy_predicted_joints(VPoint2DVec& points, const Skeleton& skeleton) const
{
    const char* method = "SkeletonPositionerBase::tidy_predicted_joints";
    const int n = skeleton.inq_no_vertices();
    if (points.size() != n || n < 2) {
        report_diagnostic("%s -- expects one point per joint of the skeleton\n", method);
        return;
    }
    // The distance between the first two points sets the scale for the bone limits: a face length
    // of 100 allows bones from 5 to 800.
    const double face_length = points[0].inq_dist(points[1]);
    const double lower = 0.05 * face_length;
    const double upper = 8.0 * face_length;
    // Keeps the direction of an unpinned joint from its first parent and changes only the
    // distance, so with limits 5 and 800 a bone of 1000 shrinks to 800 and one of 2 grows to 5.
    // The parent is read from the list being changed, so a parent with a lower index has already
    // been corrected. Moving a joint does not carry its children along; their own turn measures
    // them from its new place.
    for (int i = 0; i < n; ++i) {
        const SkeletonVertex* joint = skeleton.inq_vertex(static_cast<unsigned>(i));
        if (joint->inq_pinned_flag())
            continue;
        const std::vector<std::int32_t> parents = joint->inq_parent_indices();
        if (parents.empty())
            continue;
        const VPoint2D parent = points[parents.front()];
        const VPoint2D offset = points[i] - parent;
        double d = offset.inq_norm();
        if (!(d >= lower))
            d = lower;
        else if (d > upper)
            d = upper;
        else
            continue;
        // For a joint that coincides with its parent, atan2(0, 0) gives angle 0, so it is placed
        // to the right of the parent.
        const double a = std::atan2(offset.y, offset.x);
        points[i] = parent + VPoint2D(std::cos(a), std::sin(a)) * d;
        points[i].valid = true;
    }

    const int right_shoulder = joint_index(skeleton, "right_shoulder", method);
    const int left_shoulder = joint_index(skeleton, "left_shoulder", method);
    const int right_hip = joint_index(skeleton, "right_hip", method);
    const int left_hip = joint_index(skeleton, "left_hip", method);
    const int chest = joint_index(skeleton, "chest", method);
    const int pelvis = joint_index(skeleton, "pelvis", method);
    if (right_shoulder < 0 || left_shoulder < 0 || right_hip < 0 || left_hip < 0 || chest < 0 || pelvis < 0)
        return;
    // This must follow the loop, since it uses the corrected shoulders and hips. With the shoulder
    // midpoint at y = 100 and the hip midpoint at y = 300, the chest lands at 120 and the pelvis
    // at 280.
    const VPoint2D s = points[right_shoulder] * 0.5 + points[left_shoulder] * 0.5;
    const VPoint2D h = points[right_hip] * 0.5 + points[left_hip] * 0.5;
    points[chest] = s + (h - s) * 0.1;
    points[pelvis] = s + (h - s) * 0.9;
}

// Gives one column per point list, in the row layout that predict_points uses, with 1 for missing.
// With v = 2, an invalid joint 5 in the third list sets rows 10 and 11 of column 2. The first list
// fixes the number of rows: extra points of a longer list are ignored, and rows beyond a shorter
// list stay 0, as do the global rows.
VArray SkeletonPositionerBase::inq_missing_masks(const std::vector<VPoint2DVec>& lists,
                                                 const SkeletonRepresentationBase& representation)
{
    if (lists.empty())
        return VArray();
    const int v = representation.inq_no_values_per_joint();
    const int p = lists.front().size();
    VArray masks = VArray::zeros_array(v * p + representation.inq_no_global_values(), static_cast<int>(lists.size()), 1);
    for (std::size_t k = 0; k < lists.size(); ++k) {
        const int points = std::min(p, lists[k].size());
        for (int j = 0; j < points; ++j)
            if (!lists[k][j].valid)
                for (int l = 0; l < v; ++l)
                    masks(j * v + l, static_cast<int>(k)) = 1.0;
    }
    return masks;
}

// Reads a skeleton count, the skeletons, a size count and the image sizes, and gives one column
// per usable skeleton. Unusable skeletons are dropped, so a column number need not be the
// skeleton's number in the file. An empty array can mean a bad file, which is reported, or a file
// without usable skeletons, which is not.
VArray SkeletonPositionerBase::read_training_skeletons(const VString& file_name) const
{
    const char* method = "SkeletonPositionerBase::read_training_skeletons";
    const int c = inq_no_model_values();
    if (!representation) {
        report_diagnostic("%s -- the positioner has no representation\n", method);
        return VArray();
    }
    VFile file(file_name, VFile::binary_read);

    // Every count is checked against the bytes left before anything is
    // allocated for it.
    int count = 0;
    // One skeleton takes 4 + 16 x 20 = 324 bytes, so a count of 10 needs at least 3240 bytes left.
    // The record size is a 64-bit constant, which makes the product 64-bit and keeps a huge count
    // from overflowing.
    if (!file.read(count) || count < 0 || count * skeleton_record_bytes > file.inq_bytes_left()) {
        report_diagnostic("%s -- %s does not hold the skeleton count it declares\n", method,
                          file_name.c_str());
        return VArray();
    }
    std::vector<VPoint2DVec> skeletons(static_cast<std::size_t>(count));
    for (VPoint2DVec& points : skeletons) {
        int point_count = 0;
        if (!file.read(point_count) || point_count != joint_count) {
            report_diagnostic("%s -- %s holds a skeleton that is not of %d joints\n", method, file_name.c_str(),
                              joint_count);
            return VArray();
        }
        for (int j = 0; j < joint_count; ++j) {
            VPoint2D p;
            if (!file.read(p)) {
                report_diagnostic("%s -- %s ends inside a skeleton\n", method, file_name.c_str());
                return VArray();
            }
            points.append_point(p);
        }
    }
    // Sizes are stored as point records, with x as the width and y as the height. There may be
    // more of them than skeletons; only the first count are read, and size k belongs to skeleton
    // k.
    int size_count = 0;
    if (!file.read(size_count) || size_count < count ||
        static_cast<std::int64_t>(size_count) * point_record_bytes > file.inq_bytes_left()) {
        report_diagnostic("%s -- %s does not hold an image size for each skeleton\n", method, file_name.c_str());
        return VArray();
    }
    std::vector<VPoint2D> sizes(static_cast<std::size_t>(count));
    for (VPoint2D& size : sizes)
        if (!file.read(size)) {
            report_diagnostic("%s -- %s ends inside the image sizes\n", method, file_name.c_str());
            return VArray();
        }

    std::vector<VArray> columns;
    for (int k = 0; k < count; ++k) {
        // A size that is no whole pixel count, or a joint that is not finite
        // or lies beyond any image, gives no finite vector.
        if (!(sizes[k].x >= 0.0 && sizes[k].x < 2147483648.0 && sizes[k].y >= 0.0 && sizes[k].y < 2147483648.0) ||
            !is_usable(skeletons[k]))
            continue;
        // The bound of 2 to the power 31 tested above keeps these conversions defined; a width of
        // 640.7 becomes 640.
        const unsigned width = static_cast<unsigned>(sizes[k].x);
        const unsigned height = static_cast<unsigned>(sizes[k].y);
        VArray vector;
        representation->inq_vector(vector, skeletons[k], width, height);
        if (vector.inq_no_elements() < c)
            continue;
        const VArray column = leading_entries(vector, c);
        if (all_finite(column))
            columns.push_back(column);
    }
    VArray data;
    if (columns.empty())
        return data;
    data = VArray::zeros_array(c, static_cast<int>(columns.size()), 1);
    for (int k = 0; k < static_cast<int>(columns.size()); ++k)
        for (int i = 0; i < c; ++i)
            data(i, k) = columns[k](i);
    return data;
}

// The vector must have at least n entries, as nothing is checked here; the callers above compare
// its length with c first.
VArray SkeletonPositionerBase::leading_entries(const VArray& vector, int n)
{
    VArray column(n, 1);
    for (int i = 0; i < n; ++i)
        column(i) = vector(i);
    return column;
}

bool SkeletonPositionerBase::any_set(const VArray& mask)
{
    for (int i = 0; i < mask.inq_no_elements(); ++i)
        if (mask(i) != 0.0)
            return true;
    return false;
}

// Keeps the selection entries whose known entry is 0, in their order, so the result lines up with
// a vector reduced to its unknown entries. Known 1, 0, 0, 1 with selection 0, 1, 0, 1 gives 1, 0.
VArray SkeletonPositionerBase::unknown_selection(const VArray& known_mask, const VArray& selection_mask)
{
    std::vector<double> reduced;
    for (int i = 0; i < known_mask.inq_no_elements() && i < selection_mask.inq_no_elements(); ++i)
        if (known_mask(i) == 0.0)
            reduced.push_back(selection_mask(i));
    return VArray(reduced);
}

// The name is read as Latin-1, one character per byte, so a UTF-8 name with characters outside
// ASCII would come out as a different path.
VString SkeletonPositionerBase::data_file_path(const char* name)
{
    return VString(ZFilePath::data_file(QString::fromLatin1(name)).inq_full_path());
}

} // namespace BodySculpting
