/*
 * Trains small classifier files once for the whole suite and runs the gender and child/adult
 * classifiers on synthetic faces. The tests climb from one model pair (descriptor choice,
 * cropping, grey conversion) through loading failures and template alignment to FaceClassifier,
 * which takes a face record and a photograph and writes the codes gender and age_group into the
 * record. Alignment cuts a 64 x 74 template from the photograph by the eye points, and the model
 * pair then scores that template. Undecided results show as NaN, an empty image or a code of 0,
 * often with a report.
 */
#include "FaceClassificationTestModels.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/Analysis/ChildAdultClassifier.h"
#include "Vision/OrvixFaceLib/Analysis/FaceClassification.h"
#include "Vision/OrvixFaceLib/Analysis/FaceClassifier.h"
#include "Vision/OrvixFaceLib/Analysis/GenderClassifier.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;
using namespace face_models;

namespace {

// The temporary folder and its trained files are static and shared by the tests, because they are
// made once per suite. Tests must therefore leave the files in folder() unchanged; the one that
// needs a damaged file works on a copy elsewhere.
class FaceClassificationModels : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        // Must exist before the training starts, so that reports made meanwhile go to it.
        ReportCapture quiet;
        trained = write_classification_folder(folder());
    }
    static void TearDownTestSuite()
    {
        // The QTemporaryDir destructor removes the folder and the models in it, so folder() must
        // not be used after this.
        delete dir;
        dir = nullptr;
    }
    // Repeats the outcome of the training as an assertion for each test, so that none runs on
    // files that were not fully written.
    void SetUp() override { ASSERT_TRUE(trained); }
    static QString folder() { return dir->filePath("c"); }
    static std::string folder_text() { return folder().toStdString(); }
    static VString file(const char* name) { return vpath(folder() + "/" + name); }

    // A face record whose eye references 0 and 6 are the photograph points a
    // and b (rows top-down), turned into the record's y-up frame.
    static VFaceResult face_at(const VPoint2D& a, const VPoint2D& b, int height, int yaw_class)
    {
        // This rectangle does not contain the eyes used below; the tests rely on the two points
        // and yaw_class.
        VFaceResult face(ZIntRect(0, 0, 10, 10));
        // With height 260 the photograph point (120, 120) is stored as (120, 140).
        face.set_point(0, {a.x, height - a.y});
        face.set_point(6, {b.x, height - b.y});
        face.yaw_class = yaw_class;
        return face;
    }

    static QTemporaryDir* dir;
    static bool trained;
};

// Static members need a definition outside the class. Null and false hold until SetUpTestSuite
// runs.
QTemporaryDir* FaceClassificationModels::dir = nullptr;
bool FaceClassificationModels::trained = false;

} // namespace

TEST_F(FaceClassificationModels, DescriptorKindFollowsTheFileNameAndCropGivesTheTrainedSize)
{
    ReportCapture capture;
    FaceClassification bytes;
    ASSERT_TRUE(bytes.load_model(file("fc1.bin"), "blur", file("fc1_uchar.bin"), 0.85, 1.0));
    // The cast gives null for another descriptor type, so this checks the kind that was chosen,
    // not just that one exists.
    EXPECT_TRUE(std::dynamic_pointer_cast<VRegionDescriptorCrossCorrUChar>(bytes.inq_descriptor()));

    // The same templates under a name without "uchar" are read by the
    // floating-point reader, which refuses the 8-bit layout.
    QFile::copy(folder() + "/fc1_uchar.bin", dir->filePath("fc1_templates.bin"));
    FaceClassification whole;
    EXPECT_FALSE(whole.load_model(file("fc1.bin"), "blur", vpath(dir->filePath("fc1_templates.bin")), 0.85, 1.0));
    // The load failed, yet the descriptor is there: its kind was chosen from the name before the
    // reading failed.
    EXPECT_TRUE(std::dynamic_pointer_cast<VRegionDescriptorCrossCorr>(whole.inq_descriptor()));

    // Cropped by 0.85 the 64 x 74 template is 55 x 63, the trained size; the
    // uncropped template is refused by the descriptor.
    const VImage face = synthetic_face(1, 0, 0, 5);
    VArray features;
    EXPECT_EQ(bytes.compute_features(features, VArray(face)).inq_length(), 24);
    bytes.set_crop_fraction(1.0);
    EXPECT_TRUE(bytes.compute_features(features, VArray(face)).is_empty());
    // A refused template gives NaN, which callers must test for, since any comparison with 0.5 is
    // false.
    EXPECT_TRUE(std::isnan(bytes.classify(VArray(face))));
    // The checks below need the trained size again.
    bytes.set_crop_fraction(0.85);

    // A colour template goes to grey first: three equal layers describe as
    // the grey image does (up to the grey weights' rounding).
    VArray colour(face.inq_no_rows(), face.inq_no_cols(), 3);
    for (int y = 0; y < face.inq_no_rows(); ++y)
        for (int x = 0; x < face.inq_no_cols(); ++x)
            for (int c = 0; c < 3; ++c)
                colour(y, x, c) = *face.inq_ptr(y, x);
    VArray grey_features;
    bytes.compute_features(grey_features, VArray(face));
    bytes.compute_features(features, colour);
    // Fatal on a mismatch, because the loop below indexes both arrays with one length.
    ASSERT_EQ(features.inq_length(), grey_features.inq_length());
    for (int k = 0; k < features.inq_length(); ++k)
        EXPECT_NEAR(features(k), grey_features(k), 1e-4);

    // The model pair tells the classes apart on new faces.
    int right = 0;
    for (int i = 0; i < 20; ++i) {
        const int label = i % 2;
        const double p = bytes.classify(VArray(synthetic_face(label, 0.5, -0.5, 900 + i)));
        // Adds 1 when the decision matches the label. Constant answers, and NaN as well, would
        // score 10 of 20, well below the 18 asked for.
        right += (p > 0.5) == (label == 1);
    }
    EXPECT_GE(right, 18);
}

TEST_F(FaceClassificationModels, LoadingFailuresLeaveTheClassifierUnready)
{
    QTemporaryDir other;
    const QString broken = other.filePath("broken");
    QDir().mkpath(broken);
    // All six files are copied and one is damaged afterwards, so a failure in this folder can be
    // put down to that file.
    for (const char* name : {"fc1.bin", "fc1_uchar.bin", "fc2.bin", "fc2_uchar.bin", "fc3.bin", "fc3_uchar.bin"})
        QFile::copy(folder() + "/" + name, broken + "/" + name);
    // A classifier file cut short.
    QFile cut(broken + "/fc2.bin");
    // ReadWrite keeps the contents; opening for writing alone would empty the file before it could
    // be shortened by 8 bytes.
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    cut.resize(cut.size() - 8);
    cut.close();

    struct Case {
        const char* name;
        std::string folder;
        std::vector<std::string> gender_files;
        bool gender;
        bool child;
    };
    const std::vector<std::string> four = {"fc1.bin", "fc1_uchar.bin", "fc2.bin", "fc2_uchar.bin"};
    // Both classifiers are built from the same folder, but the child/adult one reads just the fc3
    // pair. Faults in the gender names or files therefore leave it ready, and of these rows the
    // missing folder alone stops both.
    const Case cases[] = {
        {"complete", folder_text(), four, true, true},
        {"trailing slash", folder_text() + "/", four, true, true},
        {"missing folder", other.filePath("none").toStdString(), four, false, false},
        {"three names", folder_text(), {"fc1.bin", "fc1_uchar.bin", "fc2.bin"}, false, true},
        {"missing file", folder_text(), {"fc1.bin", "fc1_uchar.bin", "fc2.bin", "fc9_uchar.bin"}, false, true},
        {"damaged classifier", broken.toStdString(), four, false, true},
    };
    for (const Case& c : cases) {
        ReportCapture capture;
        // The constructor does not throw on bad files; is_initialised carries the outcome.
        GenderClassifier gender(c.folder, c.gender_files);
        EXPECT_EQ(gender.is_initialised(), c.gender) << c.name;
        ChildAdultClassifier child(c.folder, {"fc3.bin", "fc3_uchar.bin"});
        EXPECT_EQ(child.is_initialised(), c.child) << c.name;
    }
    ReportCapture capture;
    ChildAdultClassifier one_name(folder_text(), {"fc3.bin"});
    EXPECT_FALSE(one_name.is_initialised());
    FaceClassification steps;
    // One unknown step is enough to refuse the list, although "blur" is a known one.
    EXPECT_FALSE(steps.set_preprocessing("blur,no_such_step"));
}

TEST_F(FaceClassificationModels, FrontalAlignmentPutsTheEyesOnTheTargets)
{
    ReportCapture capture;
    // Alignment works from the points alone, so no model is loaded here.
    GenderClassifier gender;
    // A photograph with two bright dots as the eye points.
    VImage photo(200, 240, 1);
    const VPoint2D a(80, 90);
    const VPoint2D b(150, 104);
    // Each dot is 3 x 3 pixels, so resampling into the template still leaves the target pixel
    // bright. The bound of 100 below, not 255, leaves room for interpolation.
    for (const VPoint2D& p : {a, b})
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                *photo.inq_ptr(static_cast<int>(p.y) + dy, static_cast<int>(p.x) + dx) = 255;
    const VPoint2D m((a.x + b.x) / 2, (a.y + b.y) / 2);
    // The last argument asks for rejection when the template leaves the photograph, so a result
    // here also shows that it fits inside.
    const VImage t = gender.align_image(photo, a, m, b, true);
    ASSERT_EQ(t.inq_no_cols(), 64);
    ASSERT_EQ(t.inq_no_rows(), 74);
    for (const VPoint2D& target : {frontal_t1(), frontal_t2()})
        EXPECT_GT(*t.inq_ptr(static_cast<int>(std::lround(target.y)), static_cast<int>(std::lround(target.x))), 100)
            << target.x;
    EXPECT_TRUE(capture.inq_messages().isEmpty());

    // Position fractions: the midpoint is 0.5; a third point off to one side
    // is not frontal.
    EXPECT_NEAR(position_fraction(a, m, b), 0.5, 1e-12);
    // Lies 0.8 of the way from a to b, at (136, 101.2). That is too far to one side for the
    // frontal template, while the point at 0.4 further down is accepted.
    const VPoint2D near_b(b.x - 0.2 * (b.x - a.x), b.y - 0.2 * (b.y - a.y));
    EXPECT_NEAR(position_fraction(a, near_b, b), 0.8, 1e-12);
    EXPECT_TRUE(position_fraction_above_half(a, near_b, b));
    EXPECT_TRUE(gender.align_image(photo, a, near_b, b, false).is_empty());
    const VPoint2D near_a(a.x + 0.4 * (b.x - a.x), a.y + 0.4 * (b.y - a.y));
    EXPECT_FALSE(position_fraction_above_half(a, near_a, b));
    EXPECT_FALSE(gender.align_image(photo, a, near_a, b, false).is_empty());
}

TEST_F(FaceClassificationModels, AlignmentEdgeCases)
{
    GenderClassifier gender(folder_text(), {"fc1.bin", "fc1_uchar.bin", "fc2.bin", "fc2_uchar.bin"});
    ChildAdultClassifier child(folder_text(), {"fc3.bin", "fc3_uchar.bin"});
    ASSERT_TRUE(gender.is_initialised());
    ASSERT_TRUE(child.is_initialised());
    const VImage photo(200, 240, 1);

    // Eyes 20 pixels apart: no gender template, the child/adult one is made.
    const VPoint2D a(100, 100), b(120, 100), m(110, 100);
    // The smallest eye distance for gender lies above 20 pixels; the 70 pixels used further down
    // pass.
    EXPECT_TRUE(gender.align_image(photo, a, m, b, false).is_empty());
    EXPECT_TRUE(gender.align_image_three_quarters(photo, a, m, b, false).is_empty());
    EXPECT_EQ(child.align_image(photo, a, m, b, false).inq_no_cols(), 64);

    // A template reaching over the border: reported once and kept; rejected
    // when asked.
    const VPoint2D c(5, 30), d(75, 30), n(40, 30);
    {
        ReportCapture capture;
        EXPECT_FALSE(gender.align_image(photo, c, n, d, false).is_empty());
        EXPECT_EQ(capture.inq_messages().filter("gender template image clipped\nProceeding").size(), 1);
    }
    {
        ReportCapture capture;
        EXPECT_TRUE(gender.align_image(photo, c, n, d, true).is_empty());
        // The filter includes the ending of the message, because the three-quarter report holds
        // the words "gender template image clipped" too.
        EXPECT_EQ(capture.inq_messages().filter("gender template image clipped. Skipping").size(), 1);
        EXPECT_FALSE(child.align_image(photo, c, n, d, false).is_empty());
        EXPECT_EQ(capture.inq_messages().filter("ChildAdult template image clipped\nProceeding").size(), 1);
        EXPECT_TRUE(gender.align_image_three_quarters(photo, c, n, d, true).is_empty());
        EXPECT_EQ(capture.inq_messages().filter("align_image_three_quarters -- gender template image clipped -- rejecting")
                      .size(),
                  1);
    }
}

TEST_F(FaceClassificationModels, FacesAreClassifiedByViewAndFailuresKeepTheCodes)
{
    FaceClassifier classifier;
    {
        ReportCapture quiet;
        classifier.load(folder_text());
    }
    ASSERT_TRUE(classifier.is_gender_ready());
    ASSERT_TRUE(classifier.is_child_adult_ready());

    const int w = 320, h = 260;
    const VPoint2D a(120, 120), b(190, 124);
    struct Case {
        const char* name;
        int label;
        int yaw_class;
        bool three_quarter;
        bool mirrored;
    };
    // yaw_class 0 and the unknown 9999 take the frontal template, -1 the three-quarter one, and 1
    // the three-quarter one on the mirrored photograph.
    const Case cases[] = {
        {"frontal class 1", 1, 0, false, false}, {"frontal class 0", 0, 0, false, false},
        {"unknown pose as frontal", 1, 9999, false, false}, {"turned, class 1", 1, -1, true, false},
        {"turned, class 0", 0, -1, true, false}, {"turned the other way", 1, 1, true, true},
        {"turned the other way, class 0", 0, 1, true, true},
    };
    for (const Case& c : cases) {
        const VImage face = synthetic_face(c.label, 0, 0, 77);
        VImage photo = c.three_quarter
                           ? photograph_with_face(w, h, face, a, b, three_quarter_t1(), three_quarter_t2())
                           : photograph_with_face(w, h, face, a, b, frontal_t1(), frontal_t2());
        VPoint2D e0 = a, e1 = b;
        if (c.mirrored) {
            // The mirror photograph: eye 1 of the record is the mirrored
            // first eye.
            photo = photo.inq_flipped_x();
            // Mirroring swaps left and right, so the roles are exchanged to keep eye 0 on the
            // left: (190, 124) becomes (320 - 190, 124) = (130, 124), and (120, 120) becomes (200,
            // 120).
            e0 = VPoint2D(w - b.x, b.y);
            e1 = VPoint2D(w - a.x, a.y);
        }
        const ZGeneralPixelMap map = photo.convert_to_z_general_pixel_map(false, true);
        VFaceResult record = face_at(e0, e1, h, c.yaw_class);
        ReportCapture quiet;
        classifier.classify_face(record, map);
        EXPECT_EQ(record.gender, c.label == 1 ? 2 : 1) << c.name;
        // The child/adult model was trained on the same two patterns.
        if (!c.three_quarter) {
            // The two codes run opposite ways: label 1 gives gender 2 but age_group 1, label 0
            // gives gender 1 but age_group 2.
            EXPECT_EQ(record.age_group, c.label == 1 ? 1 : 2) << c.name;
        } else {
            // For turned faces just the fact of a decision is checked, not which one.
            EXPECT_NE(record.age_group, 0) << c.name;
        }
    }

    // Eyes 20 pixels apart: gender stays unset, child/adult is decided.
    {
        const VImage photo = photograph_with_face(w, h, synthetic_face(1, 0, 0, 3), VPoint2D(150, 120),
                                                  VPoint2D(170, 120), frontal_t1(), frontal_t2());
        VFaceResult record = face_at(VPoint2D(150, 120), VPoint2D(170, 120), h, 0);
        ReportCapture quiet;
        classifier.classify_face(record, photo.convert_to_z_general_pixel_map(false, true));
        EXPECT_EQ(record.gender, 0);
        EXPECT_NE(record.age_group, 0);
    }
    // Not loaded: both codes stay 0, and so they do for a record without
    // its eye references.
    {
        FaceClassifier empty;
        ReportCapture quiet;
        empty.load(dir->filePath("nothing").toStdString());
        EXPECT_FALSE(empty.is_gender_ready());
        // VImage takes rows before columns, while photograph_with_face takes the width first.
        const VImage photo(h, w, 1);
        VFaceResult record = face_at(a, b, h, 0);
        empty.classify_face(record, photo.convert_to_z_general_pixel_map(false, true));
        EXPECT_EQ(record.gender, 0);
        EXPECT_EQ(record.age_group, 0);
        // The loaded classifier is used here, so the zeros come from the record without eyes.
        VFaceResult no_eyes(ZIntRect(0, 0, 10, 10));
        classifier.classify_face(no_eyes, photo.convert_to_z_general_pixel_map(false, true));
        EXPECT_EQ(no_eyes.gender, 0);
        EXPECT_EQ(no_eyes.age_group, 0);
    }
    // An empty image or an unloaded classifier decides nothing.
    {
        ReportCapture capture;
        GenderClassifier unloaded;
        EXPECT_TRUE(std::isnan(unloaded.classify_gender(VImage(10, 10, 1), 2, a, b)));
        // The report is compared whole, final newline included, so a change of wording must be
        // made here as well.
        EXPECT_EQ(capture.last(), "GenderClassifier::classify_gender -- Gender classifier not initialised properly\n");
        ChildAdultClassifier child;
        EXPECT_TRUE(std::isnan(child.classify(VImage(), 2, a, b)));
        // This classifier is not loaded either, yet the report is about the image: the image is
        // checked before the model.
        EXPECT_EQ(capture.last(), "ChildAdultClassifier::classify -- input Image is empy\n");
    }
}
