// Set-wide annotation queries, the statistics report and derived annotations
// of annotated image sets. The sets are built in the test, written to their
// XML file and read back before they are asked, and derived results are
// written and read back again, so every value crosses the document.

#include <gtest/gtest.h>

#include "AnnotationTestSupport.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoContinuous.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <optional>

using namespace OrvixVisionLib;

namespace {

// The set written to a file in its own temporary folder and read back.
std::unique_ptr<VAnnotatedImageSet> through_file(const VAnnotatedImageSet& set)
{
    // QTemporaryDir deletes the folder when it goes out of scope, so load must take in the whole
    // document before the return. A fresh folder per call also keeps two sets in one test apart,
    // although the file name is fixed.
    QTemporaryDir dir;
    const VString file(dir.filePath("set.xml"));
    // EXPECT is used because the ASSERT macros return void and would not compile in a function
    // that returns a value. After a failed save or load the test goes on with whatever the loaded
    // set holds.
    EXPECT_TRUE(set.save(file));
    auto loaded = std::make_unique<VAnnotatedImageSet>();
    EXPECT_TRUE(loaded->load(file));
    return loaded;
}

// The category value of the object's annotation, nullopt when unset.
std::optional<int> category_of(const VAnnotatedObject& object, const char* name)
{
    // The bool result decides, not the value: a stored category 0 comes back as 0, an unset one as
    // nullopt. A comparison such as EXPECT_EQ(category_of(o, "p"), 1) then fails plainly on an
    // unset annotation.
    int value = 0;
    return object.inq_category(name, value) ? std::optional<int>(value) : std::nullopt;
}

// Same contract as category_of, for continuous values. EXPECT_DOUBLE_EQ needs plain doubles, so
// callers dereference the result, which is valid only where the annotation is set; unset ones are
// compared with nullopt instead.
std::optional<double> continuous_of(const VAnnotatedObject& object, const char* name)
{
    double value = 0;
    return object.inq_continuous(name, value) ? std::optional<double>(value) : std::nullopt;
}

// Ten images whose first "face" holds "mood" (categories calm, glad, sad):
// four calm, three sad, three without it; a second face on image 9 has
// "mood" set, which the per-image code ignores.
VAnnotatedImageSet ten_moods()
{
    // The order of calls matters: add_object_instance takes no image, so the object goes to the
    // image added last.
    VAnnotatedImageSet set;
    set.add_object_type("face");
    set.add_category_info("face", "mood", {"calm", "glad", "sad"});
    set.add_continuous_info("face", "age", 0, 100);
    for (int i = 0; i < 10; ++i) {
        set.add_image(VString::format("img%d.png", i));
        VAnnotatedObject* face = set.add_object_instance("face", "f1");
        // Images 0 to 3 get calm (0), 4 to 6 get sad (2), and 7 to 9 get nothing. No first face
        // has glad, so the report must show a category with a count of zero.
        if (i < 4)
            face->add_category("mood", 0);
        else if (i < 7)
            face->add_category("mood", 2);
        // Age is set on all ten first faces, 0 to 90, which gives the report an annotation that is
        // present everywhere.
        face->add_continuous("age", 10.0 * i);
    }
    // This runs after the loop, so the face lands on image 9, whose first face has no mood. If
    // second faces were counted, glad would rise to 1 and absent would drop to 2.
    set.add_object_instance("face", "f2")->add_category("mood", 1);
    return set;
}

} // namespace

TEST(AnnotatedImageSetQueries, StatisticsReportOfTenImages)
{
    const auto set = through_file(ten_moods());
    const VArray histogram = set->inq_annotation_histogram("mood");
    // Bin 0 counts the images without the annotation and bin k + 1 those with category k, so three
    // categories need four bins. ASSERT stops the test before a shorter array is indexed.
    ASSERT_EQ(histogram.inq_no_elements(), 4);
    EXPECT_EQ(histogram(0), 3);
    EXPECT_EQ(histogram(1), 4);
    EXPECT_EQ(histogram(2), 0);
    EXPECT_EQ(histogram(3), 3);
    // The report has one line per bin in the same order, with the share taken of all images: 3 of
    // 10 is 30.00 percent. Categories with a count of zero keep their line.
    EXPECT_EQ(set->inq_annotation_statistics("mood"), VString("N = 3, (30.00 percent) absent\n"
                                                              "N = 4, (40.00 percent) calm\n"
                                                              "N = 0, (0.00 percent) glad\n"
                                                              "N = 3, (30.00 percent) sad\n"));
    // A name no descriptor has: every image absent.
    EXPECT_EQ(set->inq_annotation_statistics("colour"), VString("N = 10, (100.00 percent) absent\n"
                                                                "N = 0, (0.00 percent) present\n"));
    // A continuous annotation: present or absent.
    EXPECT_EQ(set->inq_annotation_statistics("age"), VString("N = 0, (0.00 percent) absent\n"
                                                             "N = 10, (100.00 percent) present\n"));
}

// With no images each share is 0 of 0, which is printed as nan while the counts stay 0. The
// expected text also pins the category names of a boolean annotation, False before True, after the
// absent line.
TEST(AnnotatedImageSetQueries, StatisticsOfAnEmptySetAreNotANumber)
{
    VAnnotatedImageSet set;
    set.add_object_type("face");
    set.add_boolean_category_info("face", "smile");
    EXPECT_EQ(set.inq_annotation_statistics("smile"), VString("N = 0, (nan percent) absent\n"
                                                               "N = 0, (nan percent) False\n"
                                                               "N = 0, (nan percent) True\n"));
}

// A code is 0 when the image's first object lacks the annotation or there is no object. Otherwise
// it is category + 1 for a category and 1 for a point, which has no categories to tell apart.
TEST(AnnotatedImageSetQueries, PerImageCodesLookAtTheFirstObjectOnly)
{
    VAnnotatedImageSet built;
    built.add_object_type("face");
    built.add_category_info("face", "mood", {"calm", "glad"});
    built.add_point_info("face", "nose");
    built.add_image("a.png");
    // The first face stays without a mood while the second has one, so image a tells "first
    // object" apart from "any object".
    built.add_object_instance("face", "f1");
    built.add_object_instance("face", "f2")->add_category("mood", 1);
    built.add_image("b.png");
    built.add_object_instance("face", "f1")->add_category("mood", 1);
    built.add_image("c.png"); // no objects
    built.add_image("d.png");
    built.add_object_instance("face", "f1")->add_point("nose", VPoint2D(4, 5));
    const auto set = through_file(built);

    const VArray mood = set->inq_image_annotation_codes("mood");
    const VArray nose = set->inq_image_annotation_codes("nose");
    // Image a gives 0 because the glad of f2 is not looked at, b gives 1 + 1 = 2, c has no
    // objects, and d has a nose but no mood.
    const double expected_mood[] = {0, 2, 0, 0};
    const double expected_nose[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mood(i), expected_mood[i]) << i;
        EXPECT_EQ(nose(i), expected_nose[i]) << i;
    }
    // Per-image values: first object that has it set, or the defaults.
    const VArray x = set->inq_image_sub_annotation_values("nose::x");
    // Image a has two faces but no nose, so it gets the default -1e10. Image d gives 4, the x of
    // its nose at (4, 5).
    EXPECT_EQ(x(0), -1e10);
    EXPECT_EQ(x(3), 4);
    // A name without a descriptor is no error here: each image gets the default.
    const VArray none = set->inq_image_sub_annotation_values("ear::x");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(none(i), -1e10);
}

// The set has no images, so these answers come from the descriptors alone and must survive the
// file without any object.
TEST(AnnotatedImageSetQueries, NamesAndCountsByKind)
{
    VAnnotatedImageSet built;
    built.add_object_type("face");
    built.add_bounding_box_info("face", "box");
    built.add_boolean_category_info("face", "smile");
    built.add_category_info("face", "mood", {"a", "b", "c"});
    built.add_continuous_info("face", "age", 0, 99);
    built.add_string_info("face", "who");
    built.add_point_info("face", "nose");
    built.add_ellipse_info("face", "eye");
    built.add_contour_info("face", "lip");
    built.add_object_type("hand");
    built.add_point_info("hand", "nose"); // a name two types carry
    const auto set = through_file(built);

    // Names follow the order of declaration, type by type, and repeats are kept: the nose of hand
    // comes last, after all names of face.
    EXPECT_EQ(set->inq_annotation_names(),
              (std::vector<VString>{"box", "smile", "mood", "age", "who", "nose", "eye", "lip", "nose"}));
    // A boolean annotation is a category too, so smile appears in this list and in the boolean
    // one.
    EXPECT_EQ(set->inq_category_annotation_names(), (std::vector<VString>{"smile", "mood"}));
    EXPECT_EQ(set->inq_boolean_annotation_names(), (std::vector<VString>{"smile"}));
    EXPECT_EQ(set->inq_point_annotation_names(), (std::vector<VString>{"nose", "nose"}));
    EXPECT_EQ(set->inq_string_annotation_names(), (std::vector<VString>{"who"}));
    // Categories and continuous values are scalars themselves and keep their plain name, while a
    // box is expanded into six paths. Strings, points, ellipses and contours add nothing to this
    // list.
    EXPECT_EQ(set->inq_scalar_annotation_names(),
              (std::vector<VString>{"box::center_x", "box::center_y", "box::width", "box::height", "box::angle",
                                    "box::min_dim_max_dim_ratio", "smile", "mood", "age"}));
    // The paths of a point are listed once per type that has the name, so two noses give 2 x 3
    // entries.
    EXPECT_EQ(set->inq_sub_annotation_names("nose"),
              (std::vector<VString>{"nose::x", "nose::y", "nose::occluded", "nose::x", "nose::y", "nose::occluded"}));
    // The counts are of descriptors, not of distinct names: nose counts twice, and smile and mood
    // together make two categories.
    EXPECT_EQ(set->inq_no_point_annotations(), 2);
    EXPECT_EQ(set->inq_no_category_annotations(), 2);
    EXPECT_EQ(set->inq_no_boolean_annotations(), 1);
    EXPECT_EQ(set->inq_no_bounding_box_annotations(), 1);
    EXPECT_EQ(set->inq_no_continuous_annotations(), 1);
    EXPECT_EQ(set->inq_no_contour_annotations(), 1);
    EXPECT_EQ(set->inq_no_ellipse_annotations(), 1);
    EXPECT_EQ(set->inq_no_string_annotations(), 1);
}

TEST(AnnotatedImageSetQueries, CollectedValuesMatricesAndProgress)
{
    VAnnotatedImageSet built;
    built.add_object_type("face");
    built.add_point_info("face", "nose");
    built.add_continuous_info("face", "age", 0, 99);
    built.add_string_info("face", "who");
    built.add_image("a.png");
    VAnnotatedObject* f = built.add_object_instance("face", "f1");
    f->add_point("nose", VPoint2D(1, 2));
    f->add_continuous("age", 30);
    f->add_string("who", "zoe");
    f = built.add_object_instance("face", "f2");
    f->add_point("nose", VPoint2D(3, 4)); // age unset
    f->add_string("who", "Anna");
    built.add_image("b.png");
    f = built.add_object_instance("face", "f1");
    f->add_point("nose", VPoint2D(5, 6));
    f->add_continuous("age", 40);
    f->add_string("who", "zoe");
    const auto set = through_file(built);

    // One column per set point, in image order and then object order, with x in row 0 and y in row
    // 1. The columns are (1, 2), (3, 4) and (5, 6), so (0, 1) is 3 and (1, 2) is 6.
    const VArray points = set->inq_point_array("nose");
    ASSERT_EQ(points.inq_no_rows(), 2);
    ASSERT_EQ(points.inq_no_cols(), 3);
    EXPECT_EQ(points(0, 1), 3);
    EXPECT_EQ(points(1, 2), 6);
    // The unset age of f2 is left out and not filled with a default, so three objects give two
    // values.
    EXPECT_EQ(set->collect_continuous("age"), (std::vector<double>{30, 40}));
    // Sorted by code unit: capitals first; repeats removed.
    EXPECT_EQ(set->inq_distinct_strings("who"), (std::vector<VString>{"Anna", "zoe"}));
    // Only objects with both paths set become columns.
    const VArray matrix = set->inq_sub_annotation_matrix(std::vector<VString>{"nose::y", "age"});
    // Rows follow the order of the paths asked for: nose::y in row 0, age in row 1. The columns
    // are (2, 30) and (6, 40); f2 of image a has a nose::y of 4 but no age and is dropped.
    ASSERT_EQ(matrix.inq_no_rows(), 2);
    ASSERT_EQ(matrix.inq_no_cols(), 2);
    EXPECT_EQ(matrix(0, 0), 2);
    EXPECT_EQ(matrix(1, 0), 30);
    EXPECT_EQ(matrix(0, 1), 6);
    EXPECT_EQ(matrix(1, 1), 40);
    // No object has "ear", so no column is left, yet the matrix keeps one row per path.
    const VArray nothing = set->inq_sub_annotation_matrix(std::vector<VString>{"nose::y", "ear"});
    EXPECT_EQ(nothing.inq_no_rows(), 2);
    EXPECT_EQ(nothing.inq_no_cols(), 0);
    // Image a has the unset age of f2; image b is complete.
    EXPECT_EQ(set->inq_first_incomplete_image(), 0);
    // The search starts after the given index, so -1 covers the whole set. When nothing further is
    // incomplete the result is the number of images, here 2, and not a negative value.
    EXPECT_EQ(set->inq_next_incomplete_image(0), 2);
    EXPECT_EQ(set->inq_next_incomplete_image(-1), 0);
    // Three objects with three annotations make nine, less the one unset age.
    EXPECT_EQ(set->inq_no_set_annotations(), 8);
}

// ---- derived annotations -----------------------------------------------------------------

namespace {

// One type "face" with two boolean categories, two numbers, two boxes, two
// points and an ellipse pair; one object per image, objects as listed.
struct DerivedFixture
{
    // Only descriptors are added here; each test adds its own objects. The range of u and v does
    // not limit what is stored: a test below stores 100 in u and gets it back negated.
    DerivedFixture()
    {
        set.add_object_type("face");
        set.add_boolean_category_info("face", "p");
        set.add_boolean_category_info("face", "q");
        set.add_continuous_info("face", "u", -10, 10);
        set.add_continuous_info("face", "v", -10, 10);
        set.add_bounding_box_info("face", "box");
        set.add_bounding_box_info("face", "box2");
        set.add_point_info("face", "nose");
        set.add_point_info("face", "chin");
    }
    // Puts a new image and its single object into the set, so the n-th call makes image n - 1.
    // Tests reuse names such as "x", so objects are found by index and not by file name.
    VAnnotatedObject* add(const char* name)
    {
        set.add_image(VString(name) + VString(".png"));
        return set.add_object_instance("face", "f1");
    }
    // The set is a parameter because tests mostly look at the copy read back, not at the fixture's
    // own set. The reference is valid only as long as s lives, and index i must exist.
    VAnnotatedObject& object(const VAnnotatedImageSet& s, int i) const { return *s.images[i]->objects[0]; }
    VAnnotatedImageSet set;
};

} // namespace

TEST(AnnotatedImageSetDerived, LogicalRowsWriteOnlyWhereBothSourcesAreSet)
{
    DerivedFixture f;
    struct Row
    {
        int p, q; // -1 unset
    };
    // Both set and equal, both set and different, both false, then each source unset in turn.
    const Row rows[] = {{1, 1}, {1, 0}, {0, 0}, {-1, 1}, {0, -1}};
    for (const Row& row : rows) {
        VAnnotatedObject* o = f.add("x");
        if (row.p >= 0)
            o->add_category("p", row.p);
        if (row.q >= 0)
            o->add_category("q", row.q);
    }
    // The derived annotations are made before the round trip, so their descriptors and values must
    // both be written to the file.
    f.set.create_and_annotation("p", "q", "and");
    f.set.create_or_annotation("p", "q", "or");
    f.set.create_greater_than_annotation("p", "q", "gt");
    f.set.create_less_than_annotation("p", "q", "lt");
    f.set.create_equal_annotation("p", "q", "eq");
    f.set.create_not_equal_annotation("p", "q", "ne");
    f.set.create_not_annotation("p", "notp");
    f.set.create_present_annotation("q", "hasq");
    f.set.create_absent_annotation("q", "noq");
    const auto set = through_file(f.set);

    // The static_cast keeps a null pointer null, so the check for a missing descriptor can follow
    // it.
    const auto* descriptor = static_cast<const VObjectAnnotationInfoCategory*>(set->inq_annotation_info("and"));
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->type, ANNOTATION_CATEGORY);
    // Index 0 is "false" and 1 is "true", so the category values compared below read directly as
    // truth values.
    EXPECT_EQ(descriptor->category_names, (std::vector<VString>{"false", "true"}));

    struct Expected
    {
        // An empty optional means the derived annotation must stay unset, which differs from a
        // false result of 0. The trailing underscores are needed because "and" and "or" are
        // operator tokens in C++.
        std::optional<int> and_, or_, gt, lt, eq, ne, notp, hasq, noq;
    };
    const std::nullopt_t u = std::nullopt;
    const Expected expected[] = {
        {1, 1, 0, 0, 1, 0, 0, 1, 0},
        {0, 1, 1, 0, 0, 1, 0, 1, 0},
        {0, 0, 0, 0, 1, 0, 1, 1, 0},
        // p unset counts as 1e-10 in equal / not equal.
        {u, u, u, u, 0, 1, u, 1, 0},
        // q unset.
        {u, u, u, u, 0, 1, 1, 0, 1},
    };
    // In the last row p is 0 and q is unset, and equal still gives 0: an unset source does not
    // match a stored false. Present and absent have a value in all five rows, since being unset is
    // itself their answer.
    for (int i = 0; i < 5; ++i) {
        const VAnnotatedObject& o = f.object(*set, i);
        EXPECT_EQ(category_of(o, "and"), expected[i].and_) << i;
        EXPECT_EQ(category_of(o, "or"), expected[i].or_) << i;
        EXPECT_EQ(category_of(o, "gt"), expected[i].gt) << i;
        EXPECT_EQ(category_of(o, "lt"), expected[i].lt) << i;
        EXPECT_EQ(category_of(o, "eq"), expected[i].eq) << i;
        EXPECT_EQ(category_of(o, "ne"), expected[i].ne) << i;
        EXPECT_EQ(category_of(o, "notp"), expected[i].notp) << i;
        EXPECT_EQ(category_of(o, "hasq"), expected[i].hasq) << i;
        EXPECT_EQ(category_of(o, "noq"), expected[i].noq) << i;
    }
}

TEST(AnnotatedImageSetDerived, EqualOfTwoUnsetSourcesIsTrueAndThresholdsAreStrict)
{
    DerivedFixture f;
    // With u and v both unset, equal compares the same substitute value on both sides and gives 1.
    // The two objects below have u set and v unset, so they give 0.
    f.add("a");                               // nothing set
    f.add("b")->add_continuous("u", 2.5);     // at the threshold
    f.add("c")->add_continuous("u", 2.5001);  // above
    f.set.create_equal_annotation("u", "v", "same");
    f.set.create_above_threshold_annotation("u", 2.5, "above");
    f.set.create_below_threshold_annotation("u", 2.5, "below");
    const auto set = through_file(f.set);
    EXPECT_EQ(category_of(f.object(*set, 0), "same"), 1);
    EXPECT_EQ(category_of(f.object(*set, 1), "same"), 0);
    // A threshold on an unset source writes nothing, so the result is unset and not 0.
    EXPECT_EQ(category_of(f.object(*set, 0), "above"), std::nullopt);
    // At exactly 2.5 both above and below are 0, which shows that neither comparison includes the
    // threshold itself. The third object, at 2.5001, is above.
    EXPECT_EQ(category_of(f.object(*set, 1), "above"), 0);
    EXPECT_EQ(category_of(f.object(*set, 1), "below"), 0);
    EXPECT_EQ(category_of(f.object(*set, 2), "above"), 1);
}

TEST(AnnotatedImageSetDerived, ArithmeticRowsAndTheirRanges)
{
    DerivedFixture f;
    const double us[] = {1, 4, -2};
    const double vs[] = {2, 0.5, 8};
    for (int i = 0; i < 3; ++i) {
        VAnnotatedObject* o = f.add("x");
        o->add_continuous("u", us[i]);
        o->add_continuous("v", vs[i]);
    }
    f.add("y")->add_continuous("u", 100); // v unset: gathered out, no values
    f.set.create_sum_annotation("u", "v", "sum");
    f.set.create_difference_annotation("u", "v", "diff");
    f.set.create_product_annotation("u", "v", "prod");
    f.set.create_ratio_annotation("u", "v", "ratio");
    f.set.create_scaled_annotation("u", -1, "neg");
    const auto set = through_file(f.set);

    // The range expected in the descriptor of a derived annotation. It is worked out from the
    // extremes of the sources, not from the results: the sums stored are 3, 4.5 and 6, yet the
    // range of "sum" runs from -1.5 to 12.
    struct Range
    {
        const char* name;
        double min_val, max_val;
    };
    // min u -2, max u 4 over the objects with both set; min v 0.5, max v 8.
    // The scaled row gathers u alone, so it sees 100 as well.
    const Range ranges[] = {{"sum", -1.5, 12},      {"diff", -10, 3.5},  {"prod", -1, 32},
                            {"ratio", -0.25, 8},    {"neg", 2, -100}};
    // For the sum the ends are -2 + 0.5 and 4 + 8. For the difference they are -2 - 8 and 4 - 0.5,
    // because the largest v gives the smallest result. For the ratio they are -2 / 8 and 4 / 0.5.
    for (const Range& r : ranges) {
        const auto* d = static_cast<const VObjectAnnotationInfoContinuous*>(set->inq_annotation_info(r.name));
        ASSERT_NE(d, nullptr) << r.name;
        // The members read below belong to the continuous descriptor, so the type has to be
        // confirmed before they mean anything.
        ASSERT_EQ(d->type, ANNOTATION_CONTINUOUS) << r.name;
        EXPECT_DOUBLE_EQ(d->min_val, r.min_val) << r.name;
        EXPECT_DOUBLE_EQ(d->max_val, r.max_val) << r.name;
    }
    for (int i = 0; i < 3; ++i) {
        const VAnnotatedObject& o = f.object(*set, i);
        EXPECT_DOUBLE_EQ(*continuous_of(o, "sum"), us[i] + vs[i]);
        EXPECT_DOUBLE_EQ(*continuous_of(o, "diff"), us[i] - vs[i]);
        EXPECT_DOUBLE_EQ(*continuous_of(o, "prod"), us[i] * vs[i]);
        EXPECT_DOUBLE_EQ(*continuous_of(o, "ratio"), us[i] / vs[i]);
        EXPECT_DOUBLE_EQ(*continuous_of(o, "neg"), -us[i]);
    }
    // The fourth object lacks v, so it gets no sum, but scaling needs u alone and gives -100.
    EXPECT_EQ(continuous_of(f.object(*set, 3), "sum"), std::nullopt);
    EXPECT_DOUBLE_EQ(*continuous_of(f.object(*set, 3), "neg"), -100);
}

// No object has v, so there is no pair to take a range from. The call then leaves the set without
// a "ratio" descriptor, and asking for it returns null.
TEST(AnnotatedImageSetDerived, RatioWithoutSourcesAddsNoDescriptor)
{
    DerivedFixture f;
    f.add("a")->add_continuous("u", 1);
    f.set.create_ratio_annotation("u", "v", "ratio");
    EXPECT_EQ(f.set.inq_annotation_info("ratio"), nullptr);
}

TEST(AnnotatedImageSetDerived, RatioOverZeroIsLeftUnsetAndTheRangeStaysFinite)
{
    DerivedFixture f;
    // The pairs are 3 / 0, 2 / 4 and 0 / 0: an infinite result, an ordinary one and one that is
    // not a number.
    const double us[] = {3, 2, 0};
    const double vs[] = {0, 4, 0};
    for (int i = 0; i < 3; ++i) {
        VAnnotatedObject* o = f.add("x");
        o->add_continuous("u", us[i]);
        o->add_continuous("v", vs[i]);
    }
    // The capture must exist before the call whose reports it counts. Two objects have a v of 0,
    // hence at least two reports; the lower bound leaves room for more.
    ReportCapture capture;
    f.set.create_ratio_annotation("u", "v", "ratio");
    EXPECT_GE(capture.count(), 2);
    // Written and read back: the file holds only finite numbers.
    const auto set = through_file(f.set);
    EXPECT_EQ(continuous_of(f.object(*set, 0), "ratio"), std::nullopt); // 3 / 0
    EXPECT_DOUBLE_EQ(*continuous_of(f.object(*set, 1), "ratio"), 0.5);
    EXPECT_EQ(continuous_of(f.object(*set, 2), "ratio"), std::nullopt); // 0 / 0
    const auto* d = static_cast<const VObjectAnnotationInfoContinuous*>(set->inq_annotation_info("ratio"));
    ASSERT_NE(d, nullptr);
    // min u / max v = 0; max u / min v is infinite and becomes the largest value written.
    EXPECT_DOUBLE_EQ(d->min_val, 0.0);
    // The one ratio written is 2 / 4, so 0.5 is also the largest.
    EXPECT_DOUBLE_EQ(d->max_val, 0.5);
}

TEST(AnnotatedImageSetDerived, OverlapsDistancesAndUnitFrames)
{
    DerivedFixture f;
    VAnnotatedObject* o = f.add("a");
    // VRect takes centre, width, height and angle. The first box covers 8 to 12 on both axes and
    // the second 10 to 14 in x, so they share a strip 2 wide and 4 high.
    o->add_bounding_box("box", VRect(VPoint2D(10, 10), 4, 4, 0));
    o->add_bounding_box("box2", VRect(VPoint2D(12, 10), 4, 4, 0));
    o->add_point("nose", VPoint2D(8, 8)); // the box's top-left corner
    o->add_point("chin", VPoint2D(11, 12));
    // This object has no box2 and no chin, so the results that need them must stay unset here.
    o = f.add("b");
    o->add_bounding_box("box", VRect(VPoint2D(0, 0), 10, 20, 0));
    o->add_point("nose", VPoint2D(0, 0)); // the centre
    f.set.create_bounding_box_overlap_annotation("box", "box", "self");
    f.set.create_bounding_box_overlap_annotation("box", "box2", "overlap");
    f.set.create_point_distance_annotation("nose", "chin", "dist");
    f.set.create_point_distance_annotation("nose", "nose", "zero");
    // Gives the point in the frame of the box, with (0, 0) at the top-left corner and each axis
    // divided by its own side. For object b, x is (0 + 5) / 10 and y is (0 + 10) / 20, both 0.5.
    f.set.create_point_in_box_annotation("nose", "box", "unit");
    const auto set = through_file(f.set);

    const VAnnotatedObject& a = f.object(*set, 0);
    EXPECT_DOUBLE_EQ(*continuous_of(a, "self"), 1.0);
    // 2 x 4 in common over 6 x 4 covered.
    EXPECT_NEAR(*continuous_of(a, "overlap"), 8.0 / 24.0, 1e-6);
    // From (8, 8) to (11, 12) is 3 across and 4 down, so the distance is 5.
    EXPECT_NEAR(*continuous_of(a, "dist"), 5.0, 1e-6);
    EXPECT_DOUBLE_EQ(*continuous_of(a, "zero"), 0.0);
    VPoint2D unit;
    ASSERT_TRUE(a.inq_point("unit", unit));
    EXPECT_NEAR(unit.x, 0.0, 1e-6);
    EXPECT_NEAR(unit.y, 0.0, 1e-6);
    ASSERT_TRUE(f.object(*set, 1).inq_point("unit", unit));
    EXPECT_NEAR(unit.x, 0.5, 1e-6);
    EXPECT_NEAR(unit.y, 0.5, 1e-6);
    EXPECT_TRUE(unit.valid);
    EXPECT_EQ(continuous_of(f.object(*set, 1), "overlap"), std::nullopt);
    const auto* range = static_cast<const VObjectAnnotationInfoContinuous*>(set->inq_annotation_info("dist"));
    // The upper end does not come from the data: the one distance stored is 5, yet the range
    // reaches 10000.
    EXPECT_EQ(range->max_val, 10000);
}

// Two types have a "nose", and the derived descriptor goes to the first of them, face. The value
// is still tried on the dog object, which has no such descriptor, so add_category reports it and
// writes nothing there.
TEST(AnnotatedImageSetDerived, PresentGoesToTheFirstTypeOnlyAndOthersAreReported)
{
    VAnnotatedImageSet set;
    set.add_object_type("face");
    set.add_point_info("face", "nose");
    set.add_object_type("dog");
    set.add_point_info("dog", "nose");
    set.add_image("a.png");
    set.add_object_instance("face", "f1")->add_point("nose", VPoint2D(1, 1));
    set.add_object_instance("dog", "d1");
    ReportCapture capture;
    set.create_present_annotation("nose", "has_nose");
    EXPECT_TRUE(set.has_annotation_info("face", "has_nose"));
    EXPECT_FALSE(set.has_annotation_info("dog", "has_nose"));
    EXPECT_TRUE(reported(capture, "VAnnotatedObject::add_category -- annotation does not exist"));
    EXPECT_EQ(category_of(*set.images[0]->objects[0], "has_nose"), 1);
}

TEST(AnnotatedImageSetDerived, ANameOfAnotherKindIsRefused)
{
    DerivedFixture f;
    VAnnotatedObject* o = f.add("a");
    o->add_category("p", 1);
    o->add_category("q", 1);
    o->add_continuous("u", 3);
    o->add_continuous("v", 4);
    // "u" is continuous: a category result named "u" is refused, the value stays.
    {
        // Each block has its own capture, so a report from an earlier refusal cannot satisfy a
        // later check.
        ReportCapture capture;
        f.set.create_and_annotation("p", "q", "u");
        EXPECT_GE(capture.count(), 1);
        EXPECT_TRUE(capture.last().contains("create_and_annotation"));
    }
    // "p" is a category: a continuous result named "p" is refused too.
    {
        ReportCapture capture;
        f.set.create_sum_annotation("u", "v", "p");
        EXPECT_GE(capture.count(), 1);
    }
    {
        // The object has neither a nose nor a box, so the refusal has to come from the kind of "u"
        // and not from a value that could not be written.
        ReportCapture capture;
        f.set.create_point_in_box_annotation("nose", "box", "u");
        EXPECT_GE(capture.count(), 1);
    }
    const auto set = through_file(f.set);
    // The sources would have given 1 for "u" and 7 for "p", so the old 3 and 1 show that nothing
    // was overwritten. The types are checked as well, since a replaced descriptor would change the
    // kind.
    EXPECT_EQ(*continuous_of(f.object(*set, 0), "u"), 3);
    EXPECT_EQ(category_of(f.object(*set, 0), "p"), 1);
    EXPECT_EQ(set->inq_annotation_type("u"), ANNOTATION_CONTINUOUS);
    EXPECT_EQ(set->inq_annotation_type("p"), ANNOTATION_CATEGORY);
}

TEST(AnnotatedImageSetDerived, RenameReplaceAndRetain)
{
    VAnnotatedImageSet built;
    built.add_object_type("face");
    built.add_string_info("face", "who");
    built.add_string_info("face", "other");
    built.add_point_info("face", "nose");
    built.add_image("a.png");
    VAnnotatedObject* o = built.add_object_instance("face", "f1");
    o->add_string("who", "ann");
    // The same text as in "who", so that a replacement reaching beyond the named annotation would
    // show.
    o->add_string("other", "ann");
    built.add_object_instance("face", "f2"); // who unset, stored text ""

    // Renaming needs an existing type and an existing annotation of that type; either one missing
    // gives false. After the successful rename the calls below use the new name.
    EXPECT_FALSE(built.rename_annotation("cat", "who", "name"));
    EXPECT_FALSE(built.rename_annotation("face", "nobody", "name"));
    EXPECT_TRUE(built.rename_annotation("face", "who", "name"));
    built.replace_string_value("name", "ann", "Anne");
    built.replace_string_value("name", "", "unknown"); // the unset one is replaced and set
    auto set = through_file(built);
    VString text;
    // ASSERT is used because text is shared by the three checks: after a failed query it could
    // still hold the previous answer.
    ASSERT_TRUE(set->images[0]->objects[0]->inq_string("name", text));
    EXPECT_EQ(text, VString("Anne"));
    ASSERT_TRUE(set->images[0]->objects[0]->inq_string("other", text));
    EXPECT_EQ(text, VString("ann"));
    ASSERT_TRUE(set->images[0]->objects[1]->inq_string("name", text));
    EXPECT_EQ(text, VString("unknown"));

    // The list names what to keep. Everything else goes from the descriptors and from the objects
    // alike, so both are checked.
    set->retain_annotations({"nose"});
    EXPECT_EQ(set->inq_annotation_names(), (std::vector<VString>{"nose"}));
    EXPECT_EQ(set->images[0]->objects[0]->inq_annotation_names(), (std::vector<VString>{"nose"}));
    // An empty list keeps nothing. The images and objects themselves stay, which is why the second
    // object can still be asked below.
    set->retain_annotations({});
    EXPECT_EQ(set->inq_no_annotation_infos(), 0);
    EXPECT_EQ(set->images[0]->objects[1]->inq_no_annotations(), 0);
}
