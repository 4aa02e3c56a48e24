/*
 * Decides from an image and its landmarks whether a mouth is closed, and trains and scores the
 * classifier behind that decision. Image and landmarks are warped to a fixed mouth frame, reduced
 * to one feature column and classified, and the second probability is compared with
 * closed_threshold. Training samples have the size of that frame already and go through the same
 * compute_features, one column per sample. A classifier has to be set, by init, load,
 * set_classifier or the options, before anything can be scored. The remaining methods connect
 * settings, options and the negated error to the pipeline base.
 */
#include "Vision/OrvixFaceLib/Mouth/MouthClosedClassifier.h"

#include "Vision/OrvixFaceLib/Mouth/MouthLandmarks.h"
#include "Vision/OrvixFaceLib/Mouth/VLipRegionObservation.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogRegBagging.h"
#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Utility/Core/ZParallelFailure.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// The most samples one training file may declare: far beyond any real set,
// small enough that a damaged count cannot exhaust memory.
constexpr int max_training_samples = 10000000;
constexpr int max_folds = 100000;

void say(const char* format, const auto&... values)
{
    std::printf(format, values...);
    std::fflush(stdout);
}

void say(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// The samples and folds of one training data file.
struct TrainingFile {
    // Entry i of points, images and labels belongs to the same sample; folds hold indices into
    // these kept samples, not record numbers of the file.
    std::vector<VPoint2DVec> points;
    std::vector<VImage> images;
    std::vector<double> labels;
    std::vector<VArray> folds;
};

// Reads one file from the working folder; false (with a message) when it
// cannot be opened or read, or anything in it does not fit.
bool read_training_file(const VString& name, bool report_dropped, TrainingFile& out)
{
    try {
        VFile file(VString("./") + name, VFile::binary_read);
        int counts[2] = {0, 0};
        // Testing counts[0] against the limit less counts[1] avoids a sum that could overflow int,
        // as with two counts of 2000000000. It relies on counts[1] having been found non-negative
        // first.
        if (!file.read(counts[0]) || !file.read(counts[1]) || counts[0] < 0 || counts[1] < 0 ||
            counts[0] > max_training_samples - counts[1]) {
            say("MouthClosedClassifier::load_training_data -- %s has no valid sample counts\n", name.c_str());
            return false;
        }
        const int total = counts[0] + counts[1];
        for (int record = 0; record < total; ++record) {
            VPoint2DVec points;
            VImage image;
            if (!file.read(points) || !file.read(image)) {
                say("MouthClosedClassifier::load_training_data -- sample %d of %s cannot be read\n", record,
                    name.c_str());
                return false;
            }
            if (!has_mouth_landmarks(points) || image.inq_no_cols() != MouthClosedClassifier::frame_width ||
                image.inq_no_rows() != MouthClosedClassifier::frame_height) {
                say("MouthClosedClassifier::load_training_data -- sample %d of %s is not 77 landmarks on a %d x %d "
                    "mouth frame\n",
                    record, name.c_str(), MouthClosedClassifier::frame_width, MouthClosedClassifier::frame_height);
                return false;
            }
            // A sample is kept only if the smallest x of its open lip shape lies above -4, so
            // exactly -4 is dropped. The label follows the record number and not the kept
            // position: with counts 3 and 2, record 3 gets 1.0 even when record 0 was dropped.
            if (inq_open_lip_shape_points(points).inq_min_x() > -4.0) {
                out.points.push_back(std::move(points));
                out.images.push_back(std::move(image));
                out.labels.push_back(record < counts[0] ? 0.0 : 1.0);
            } else if (report_dropped) {
                say("Index removed ");
            }
        }
        int no_folds = 0;
        if (!file.read(no_folds) || no_folds < 0 || no_folds > max_folds) {
            say("MouthClosedClassifier::load_training_data -- %s has no valid fold count\n", name.c_str());
            return false;
        }
        const double kept = static_cast<double>(out.points.size());
        for (int i = 0; i < no_folds; ++i) {
            VArray fold;
            if (!file.read(fold)) {
                say("MouthClosedClassifier::load_training_data -- fold %d of %s cannot be read\n", i, name.c_str());
                return false;
            }
            for (int j = 0; j < fold.inq_no_elements(); ++j) {
                const double index = fold(j);
                // Written as a negated range so that NaN fails as well. With 90 samples kept of
                // 100 the valid indices are 0 to 89, and 4.5 is refused because it differs from
                // its floor.
                if (!(index >= 0.0 && index < kept && index == std::floor(index))) {
                    say("MouthClosedClassifier::load_training_data -- fold %d of %s names sample %g of %d kept\n", i,
                        name.c_str(), index, static_cast<int>(kept));
                    return false;
                }
            }
            // An empty fold becomes a row of no columns, so that every fold has one row when
            // load_training_data joins folds side by side.
            out.folds.push_back(fold.is_empty() ? VArray(1, 0) : fold.inq_reshape_to_row());
        }
        file.close();
        return true;
    } catch (const VException&) {
        say("MouthClosedClassifier::load_training_data -- cannot open %s in the working folder\n", name.c_str());
        return false;
    }
}

// The indices of a row as ints.
std::vector<int> indices_of(const VArray& row)
{
    std::vector<int> indices;
    for (int i = 0; i < row.inq_no_elements(); ++i)
        indices.push_back(static_cast<int>(row(i)));
    return indices;
}

// Samples are columns in both the feature matrix and the label row, so one index list picks
// matching features and labels, in the order of the list.
VArray columns_of(const VArray& data, const std::vector<int>& indices)
{
    VArray index(1, static_cast<int>(indices.size()));
    for (std::size_t i = 0; i < indices.size(); ++i)
        index(static_cast<int>(i)) = indices[i];
    return data.inq_cols_by_index(index);
}

void seed_if_set(double seed)
{
    if (seed != 0.0)
        set_random_seed(static_cast<std::int32_t>(seed));
}

} // namespace

bool warp_to_mouth_frame(const VImage& image, const VPoint2DVec& landmarks, VImage& frame, VPoint2DVec& frame_points)
{
    // Cleared first so that a call refused below leaves both outputs empty; image and landmarks
    // must therefore be other objects than the outputs.
    frame = VImage();
    frame_points = VPoint2DVec();
    VTransform2DAff transform;
    VPoint2DVec mapped;
    if (image.is_empty() ||
        !compute_mouth_frame(landmarks, MouthClosedClassifier::frame_width, MouthClosedClassifier::frame_height,
                             transform, mapped))
        return false;
    frame = transform.apply(image, VRect(MouthClosedClassifier::frame_width, MouthClosedClassifier::frame_height));
    frame_points = mapped;
    return !frame.is_empty();
}

MouthClosedClassifier::MouthClosedClassifier()
{
    reset();
}

std::shared_ptr<MouthClosedClassifier> MouthClosedClassifier::run_command_line(const std::vector<VString>& arguments)
{
    // Not a constructor: the commands need the object's shared owner, which
    // does not exist while it is being constructed.
    auto classifier = std::make_shared<MouthClosedClassifier>();
    classifier->parse_command_line_arguments(arguments);
    return classifier;
}

MouthClosedClassifier::~MouthClosedClassifier() = default;

// The classifier goes too, so after a reset is_mouth_closed gives false until another one is set.
void MouthClosedClassifier::reset()
{
    classifier.reset();
    color_error_margin = 3;
    closed_threshold = 0.624895;
    sample_points.clear();
    sample_images.clear();
    sample_folds.clear();
    sample_labels = VArray();
    random_seed = 0.0;
    sim_transform = 0.0;
    three_quarter_dataset = 0.0;
    save_every_configuration = true;
}

void MouthClosedClassifier::set_classifier(std::shared_ptr<VClassifyBinaryBase> classifier_in)
{
    classifier = std::move(classifier_in);
}

bool MouthClosedClassifier::init(const VString& folder)
{
    // Loaded into a local ensemble first, so a failed load leaves the present classifier in place.
    auto ensemble = std::make_shared<VClassifyLogRegBagging>();
    if (!ensemble->load_members(with_trailing_slash(folder), "mcc_trained", no_members))
        return false;
    classifier = std::move(ensemble);
    return true;
}

// False means an open mouth but also no result: no classifier, no usable frame or fewer than two
// probabilities.
bool MouthClosedClassifier::is_mouth_closed(const VPoint2DVec& landmarks, const VImage& image)
{
    const std::shared_ptr<VClassifyBinaryBase> model = classifier;
    if (!model)
        return false;
    const VImage colour = image.inq_no_layers() == 1 ? image.gray_to_rgb() : image;
    VImage frame;
    VPoint2DVec frame_points;
    if (!warp_to_mouth_frame(colour, landmarks, frame, frame_points))
        return false;
    const VArray f = compute_features(frame_points, frame);
    const std::shared_ptr<VClassifyBase> copy = model->clone();
    const VArray probabilities = copy ? copy->classify_one(f) : VArray();
    if (probabilities.inq_no_elements() < 2)
        return false;
    const double p = probabilities(1);
    // A p equal to the threshold is not closed. The negated form differs from p > closed_threshold
    // for NaN alone, which comes out as closed.
    return !(closed_threshold >= p);
}

// The trained model knows features by row number alone, so the order here must stay as it was in
// training. The rows add up to 2 + 3 + 3 * 6 + 3 * 3 + 5 = 37, which f must have room for.
// Landmark indices reach 76, so p needs all 77 points.
VArray MouthClosedClassifier::compute_features(const VPoint2DVec& p, const VImage& frame) const
{
    const VPoint2DVec q = separate_inner_lip_points(p, 1);
    const VLipRegionObservation observation(frame, q, color_error_margin, true, 1, 5, false);
    VArray f(no_features, 1);
    int row = 0;
    f(row++) = p[59].y;
    f(row++) = p[65].y;
    f(row++) = observation.inq_opening_separability();
    f(row++) = observation.inq_opening_area();
    f(row++) = observation.inq_lip_area();
    // A colour description shorter than 6 values is filled up with 0, so the rows after it keep
    // their places.
    for (const VArray& colour :
         {observation.inq_upper_lip_colour(), observation.inq_opening_colour(), observation.inq_lower_lip_colour()})
        for (int i = 0; i < 6; ++i)
            f(row++) = i < colour.inq_no_elements() ? colour(i) : 0.0;
    // Vertical differences between paired landmarks; one index rises while the other falls. For i
    // = 2 the pairs are 68 and 69, 63 and 66, 71 and 73.
    for (int i = 0; i < 3; ++i) {
        f(row++) = p[66 + i].y - p[71 - i].y;
        f(row++) = p[61 + i].y - p[68 - i].y;
        f(row++) = p[69 + i].y - p[75 - i].y;
    }
    for (int i = 0; i < 5; ++i)
        f(row++) = p[60 + i].y - p[76 - i].y;
    return f;
}

VArray MouthClosedClassifier::compute_feature_matrix() const
{
    const int n = static_cast<int>(sample_points.size());
    if (n == 0 || sample_images.size() != sample_points.size())
        return VArray();
    // The first sample is done ahead of the loop because its length gives the row count, and the
    // matrix must have its size before threads write to it.
    const VArray first = compute_features(sample_points[0], sample_images[0]);
    const int d = first.inq_no_elements();
    VArray x(d, n);
    for (int r = 0; r < d; ++r)
        x(r, 0) = first(r);
    // An exception must not leave an OpenMP loop body, so failures are held here and thrown again
    // after the loop. Each pass writes its own column, so the writes need no lock.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static) if (n > 8)
    for (int i = 1; i < n; ++i)
        failure.run([&] {
            const VArray f = compute_features(sample_points[static_cast<std::size_t>(i)],
                                              sample_images[static_cast<std::size_t>(i)]);
            for (int r = 0; r < d && r < f.inq_no_elements(); ++r)
                x(r, i) = f(r);
        });
    failure.rethrow_if_failed();
    return x;
}

VString MouthClosedClassifier::inq_training_file_name() const
{
    if (three_quarter_dataset != 0.0)
        return sim_transform != 0.0 ? "three_quarters_lip_classifier_sim_train.bin"
                                    : "three_quarters_lip_classifier_train_fixed.bin";
    return sim_transform != 0.0 ? "front_facing_lip_classifier_sim_train.bin"
                                : "front_facing_lip_classifier_train_fixed.bin";
}

bool MouthClosedClassifier::load_training_data()
{
    // Everything is checked on locals before a sample member is touched, so a load that returns
    // false keeps the previous samples.
    TrainingFile first, second;
    if (!read_training_file(inq_training_file_name(), true, first) ||
        !read_training_file("three_quarters_lip_classifier_train_fixed.bin", false, second))
        return false;
    if (first.folds.size() != second.folds.size()) {
        say("MouthClosedClassifier::load_training_data -- the training files hold %d and %d folds\n",
            static_cast<int>(first.folds.size()), static_cast<int>(second.folds.size()));
        return false;
    }
    const std::size_t kept = first.points.size();
    if (kept + second.points.size() == 0) {
        say("MouthClosedClassifier::load_training_data -- no training sample was kept\n");
        return false;
    }
    std::vector<VArray> folds = std::move(first.folds);
    // The second file's samples are appended behind the first's, so its indices move up by kept:
    // with 100 kept, index 4 becomes 104.
    for (std::size_t i = 0; i < folds.size(); ++i)
        folds[i].concat_right(second.folds[i] + static_cast<double>(kept));
    sample_points = std::move(first.points);
    sample_images = std::move(first.images);
    std::vector<double> labels = std::move(first.labels);
    sample_points.insert(sample_points.end(), second.points.begin(), second.points.end());
    sample_images.insert(sample_images.end(), second.images.begin(), second.images.end());
    labels.insert(labels.end(), second.labels.begin(), second.labels.end());
    sample_labels = VArray(labels.data(), 1, static_cast<int>(labels.size()));
    sample_folds = std::move(folds);
    return true;
}

bool MouthClosedClassifier::train()
{
    // Seeded before the data is loaded, so anything random in training starts from the same state
    // on each run with the same non-zero seed.
    seed_if_set(random_seed);
    if (!load_training_data())
        return false;
    if (!classifier) {
        say("MouthClosedClassifier::train -- no classifier to train\n");
        return false;
    }
    const VArray x = compute_feature_matrix();
    const bool ok = classifier->train_classifier(x, sample_labels, 2);
    if (ok) {
        classifier->classify_many(x, sample_labels);
        say("Equal error rate on training data = %f\n", classifier->GetERR());
    }
    return ok;
}

// Returns the mean error rate over the folds, each scored by a model trained on the others. 1.0,
// the worst rate, also stands for no data, no classifier or under two folds, so evaluate then
// gives -1.
double MouthClosedClassifier::cross_validation_error()
{
    if (sample_points.empty() && !load_training_data())
        return 1.0;
    if (!classifier) {
        say("MouthClosedClassifier::cross_validation_error -- no classifier to score\n");
        return 1.0;
    }
    const VArray x = compute_feature_matrix();
    seed_if_set(random_seed);
    const int k = static_cast<int>(sample_folds.size());
    if (k < 2) {
        say("MouthClosedClassifier::cross_validation_error -- %d folds: nothing to score\n", k);
        return 1.0;
    }
    std::vector<double> errors(static_cast<std::size_t>(k), 0.0);
    // Fold 0 trains classifier itself while other threads clone, so the clones are taken from this
    // copy, which no fold trains. Afterwards classifier is left as trained on all folds but the
    // first.
    const std::shared_ptr<VClassifyBase> prototype = classifier->clone();
    ZParallelFailure failure;
#pragma omp parallel for schedule(static) if (k > 1)
    for (int i = 0; i < k; ++i)
        failure.run([&] {
            std::vector<int> training;
            for (int j = 0; j < k; ++j)
                if (j != i) {
                    const std::vector<int> fold = indices_of(sample_folds[static_cast<std::size_t>(j)]);
                    training.insert(training.end(), fold.begin(), fold.end());
                }
            const std::vector<int> held = indices_of(sample_folds[static_cast<std::size_t>(i)]);
            std::shared_ptr<VClassifyBinaryBase> model =
                i == 0 ? classifier : std::dynamic_pointer_cast<VClassifyBinaryBase>(prototype->clone());
            // A fold that cannot be trained or scored counts as entirely wrong instead of being
            // left out of the mean.
            if (!model || training.empty() || held.empty()) {
                errors[static_cast<std::size_t>(i)] = 1.0;
                return;
            }
            if (!model->train_classifier(columns_of(x, training), columns_of(sample_labels, training), 2)) {
                errors[static_cast<std::size_t>(i)] = 1.0;
                return;
            }
            const VArray labels = columns_of(sample_labels, held);
            const VArray p = model->classify_many(columns_of(x, held), labels);
            const double t = model->inq_err_threshold();
            double wrong = 0.0;
            // Each mismatch between the 0 or 1 decision and the label adds 1, so 3 wrong of 20
            // gives 0.15. A p equal to t counts as 0.
            for (int s = 0; s < labels.inq_no_elements(); ++s)
                wrong += std::abs((p(1, s) > t ? 1.0 : 0.0) - labels(s));
            errors[static_cast<std::size_t>(i)] = wrong / labels.inq_no_elements();
        });
    failure.rethrow_if_failed();
    double sum = 0.0;
    for (double e : errors)
        sum += e;
    // Folds weigh the same whatever their size: 1 wrong of 10 and 0 of 30 give 0.05, not 1 / 40.
    return sum / k;
}

bool MouthClosedClassifier::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 2)
        return true;
    // Positions 0 and 1 are those filled by init_opt_parameters. With fewer entries the settings
    // stay as they are and the call still succeeds.
    opt_parameters[0].GetValue(sim_transform);
    int margin = color_error_margin;
    opt_parameters[1].GetValue(margin);
    color_error_margin = margin;
    return true;
}

bool MouthClosedClassifier::init_opt_parameters()
{
    if (opt_parameters.size() < 2)
        opt_parameters.resize(2);
    opt_parameters[0].SetRange("sim_transform", 0.0, 1.0, 1.0);
    opt_parameters[1].SetRange("color_error_margin", 0.0, 7.0, 1.0);
    return true;
}

VXmlNode MouthClosedClassifier::write_config_to_xml() const
{
    VXmlNode node("MouthClosedClassifier");
    node.add_property("random_seed", random_seed);
    node.add_property("sim_transform", sim_transform);
    node.add_property("color_error_margin", static_cast<int>(color_error_margin));
    node.add_property("three_quarter_dataset", three_quarter_dataset);
    return node;
}

bool MouthClosedClassifier::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("random_seed", random_seed);
    node.inq_prop_val("sim_transform", sim_transform);
    int margin = color_error_margin;
    if (node.inq_prop_val("color_error_margin", margin))
        color_error_margin = margin;
    node.inq_prop_val("three_quarter_dataset", three_quarter_dataset);
    return true;
}

VPipelineResults MouthClosedClassifier::evaluate()
{
    // Negated so that a smaller error gives a larger result: -0.05 ranks above -0.2.
    return VPipelineResults(-cross_validation_error());
}

bool MouthClosedClassifier::load(const VString& file_name, bool with_params)
{
    if (!VPipelineBase::load(file_name, with_params))
        return false;
    // With no component, or a first one that is not a binary classifier, the classifier is left
    // empty and load still returns true.
    classifier = owned_components.empty() ? nullptr
                                          : std::dynamic_pointer_cast<VClassifyBinaryBase>(owned_components.front());
    return true;
}

void MouthClosedClassifier::define_options(const std::vector<VString>&)
{
    add_option("Classifier Type", VClassifyBinaryBase::inq_valid_types());
}

bool MouthClosedClassifier::configure_from_options(const std::vector<VString>& chosen)
{
    if (chosen.empty())
        return false;
    // The options match in any letter case; the factory wants the type's
    // own spelling.
    VString type = chosen[0];
    for (const VString& name : VClassifyBinaryBase::inq_valid_types())
        if (name.to_qstring().compare(chosen[0].to_qstring(), Qt::CaseInsensitive) == 0)
            type = name;
    // Earlier components are dropped first, so that configuring again does not pile them up. This
    // object is then added ahead of its classifier.
    clear();
    owned_components.clear();
    add_component(std::static_pointer_cast<VPipelineComponentBase>(inq_shared_this()));
    classifier = VClassifyBinaryBase::new_instance(type);
    if (classifier)
        add_component(classifier);
    return classifier != nullptr;
}

} // namespace OrvixFaceLib
