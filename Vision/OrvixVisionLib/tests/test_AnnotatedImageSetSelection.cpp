// Selecting, ordering and cleaning the image list of annotated image sets,
// and rescaling their pictures with the markup (against OpenCV's warpAffine
// at the same scale). Sets go through their XML file before they are asked.

#include <gtest/gtest.h>

#include "AnnotationTestSupport.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace OrvixVisionLib;

namespace {

// Saves the set to set.xml in a temporary folder and loads that file into a fresh set, so the
// result holds what the XML carries and shares nothing with the argument. The folder goes away on
// return, so no file stands behind the loaded set. Both checks are EXPECTs: a failed save or load
// is recorded, and the caller still gets a set, never null.
std::unique_ptr<VAnnotatedImageSet> through_file(const VAnnotatedImageSet& set)
{
    QTemporaryDir dir;
    const VString file(dir.filePath("set.xml"));
    EXPECT_TRUE(set.save(file));
    auto loaded = std::make_unique<VAnnotatedImageSet>();
    EXPECT_TRUE(loaded->load(file));
    return loaded;
}

// The stored names of the images, in order, without their ".png".
std::vector<std::string> names(const VAnnotatedImageSet& set)
{
    std::vector<std::string> out;
    for (const auto& image : set.images)
        out.push_back(image->filename.inq_replace(".png", "").to_std_string());
    return out;
}

// Images n0 .. n<count-1>, each with one face; the face of image i gets what
// the callback gives it.
std::unique_ptr<VAnnotatedImageSet> numbered(int count, const std::function<void(int, VAnnotatedImageSet&)>& fill)
{
    VAnnotatedImageSet set;
    set.add_object_type("face");
    set.add_category_info("face", "mood", {"calm", "glad", "sad"});
    set.add_continuous_info("face", "age", 0, 100);
    set.add_bounding_box_info("face", "box");
    set.add_string_info("face", "who");
    set.add_object_type("hand");
    // The callback must run right after add_image, because add_object_instance takes no image and
    // puts its object on the image added last. A callback that does nothing leaves the images
    // without objects, which suits the tests that only count or pick images.
    for (int i = 0; i < count; ++i) {
        set.add_image(VString::format("n%d.png", i));
        fill(i, set);
    }
    return through_file(set);
}

// Writes seeded noise as a picture and returns the same pixels. PNG is lossless, so the returned
// matrix can stand in for the file when a test compares against it. A given seed and size give the
// same picture in each run.
cv::Mat write_picture(const QString& path, int width, int height, int seed)
{
    cv::Mat picture(height, width, CV_8UC3);
    cv::RNG rng(static_cast<uint64_t>(seed));
    // The upper bound is exclusive, so the bytes run from 0 to 255.
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    // The blur brings neighbouring pixels closer together. On raw noise a tiny difference in
    // sampling position would give large grey level differences, and the tolerance of one level in
    // the half-size test would mean little.
    cv::GaussianBlur(picture, picture, cv::Size(5, 5), 1.5);
    // imwrite does not create folders, so the parent, such as sub, has to exist first.
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(cv::imwrite(path.toStdString(), picture));
    return picture;
}

} // namespace

// ---- selection ------------------------------------------------------------------------------

TEST(AnnotatedImageSetSelection, SelectionVectors)
{
    struct Case
    {
        // The values are handed over as a bare pointer, so this list must hold at least rows times
        // cols numbers, as in the 2 by 2 row with its four.
        std::vector<double> values;
        int rows, cols;
        std::vector<std::string> kept;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A non-zero element keeps the image at its position, whatever its size or sign of being a
    // number: 2 and 0.5 keep n0 and n2, and NaN keeps n1. Row and column vectors serve alike. A
    // matrix, or a vector whose length is not the image count, leaves all three images in place.
    const Case cases[] = {
        {{1, 0, 1}, 3, 1, {"n0", "n2"}},
        {{2, 0, 0.5}, 1, 3, {"n0", "n2"}},
        {{0, nan, 0}, 3, 1, {"n1"}},
        {{1, 0, 1, 0}, 2, 2, {"n0", "n1", "n2"}}, // not a vector
        {{1, 0}, 2, 1, {"n0", "n1", "n2"}},       // wrong length
    };
    for (const Case& c : cases) {
        auto set = numbered(3, [](int, VAnnotatedImageSet&) {});
        // Started after the set is built and loaded, so that only reports from the selection
        // itself are counted.
        ReportCapture capture;
        set->retain_images(VArray(c.values.data(), c.rows, c.cols));
        EXPECT_EQ(names(*set), c.kept);
        // Three kept names stand for a refused selection, which has to be reported. This works
        // because no valid row of the table selects all three images; a row such as {1, 1, 1}
        // would need its own flag.
        EXPECT_EQ(capture.count() > 0, c.kept.size() == 3);
    }
}

TEST(AnnotatedImageSetSelection, FirstLastAndRandom)
{
    struct Case
    {
        bool last;
        int n;
        std::vector<std::string> kept;
    };
    // Counts are clamped rather than refused: 9 of 5 keeps all five, and 0 or -3 keeps none. The
    // last two images stay in their old order, n3 before n4.
    const Case cases[] = {{false, 2, {"n0", "n1"}},
                          {false, 5, {"n0", "n1", "n2", "n3", "n4"}},
                          {false, 9, {"n0", "n1", "n2", "n3", "n4"}},
                          {false, 0, {}},
                          {false, -3, {}},
                          {true, 2, {"n3", "n4"}},
                          {true, 0, {}}};
    for (const Case& c : cases) {
        auto set = numbered(5, [](int, VAnnotatedImageSet&) {});
        if (c.last)
            set->retain_last_images(c.n);
        else
            set->retain_first_images(c.n);
        EXPECT_EQ(names(*set), c.kept) << c.last << " " << c.n;
    }
    // Several seeds are tried because the picks themselves are not pinned down, only what must
    // hold for any pick: the count, the order and that no image comes twice.
    for (int seed = 1; seed <= 5; ++seed) {
        set_random_seed(seed);
        auto set = numbered(10, [](int, VAnnotatedImageSet&) {});
        set->retain_random_images(3);
        ASSERT_EQ(set->inq_no_images(), 3);
        // Distinct and in their old order.
        const std::vector<std::string> kept = names(*set);
        // Comparing as text is enough while the numbers have one digit. With more than ten images
        // n10 would sort before n2, and a correct order would fail here.
        EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
        // adjacent_find sees only equal neighbours, which covers every repeat once the names are
        // known to be sorted.
        EXPECT_TRUE(std::adjacent_find(kept.begin(), kept.end()) == kept.end());
    }
    auto all = numbered(4, [](int, VAnnotatedImageSet&) {});
    // Asking for more images than there are keeps all four.
    all->retain_random_images(7);
    EXPECT_EQ(all->inq_no_images(), 4);
}

TEST(AnnotatedImageSetSelection, FiltersDecideOnTheFirstSetAnnotation)
{
    // n0: mood 2 then a second face with mood 1; n1: mood 0; n2: nothing set;
    // n3: age 30 and box 10 wide; n4: age 50, box 4 wide, a hand.
    auto fill = [](int i, VAnnotatedImageSet& set) {
        // Each image gets a face, so n2 has an object whose annotations are all unset. That
        // separates an unset annotation from an image without objects.
        VAnnotatedObject* f = set.add_object_instance("face", "f1");
        switch (i) {
        case 0:
            f->add_category("mood", 2);
            set.add_object_instance("face", "f2")->add_category("mood", 1);
            break;
        case 1:
            f->add_category("mood", 0);
            break;
        case 3:
            f->add_continuous("age", 30);
            f->add_bounding_box("box", VRect(VPoint2D(0, 0), 10, 3, 0));
            break;
        case 4:
            f->add_continuous("age", 50);
            f->add_bounding_box("box", VRect(VPoint2D(0, 0), 4, 3, 0));
            set.add_object_instance("hand", "h1");
            break;
        default:
            break;
        }
    };
    using Filter = std::function<void(VAnnotatedImageSet&)>;
    struct Case
    {
        const char* what;
        Filter filter;
        std::vector<std::string> kept;
    };
    // For "category 1" n0 is judged by its first set mood, 2, and goes, although its second face
    // holds 1; "holding 1" looks at that face too and keeps n0. An image with no set value passes
    // no retain filter, so "category <= 1" leaves only n1, but it survives the remove filters:
    // "remove category 0" drops n1 alone. Limits are inclusive, as 30 shows, and a NaN limit
    // matches nothing.
    const Case cases[] = {
        {"category 1", [](auto& s) { s.retain_images_with_category("mood", 1); }, {}},
        {"category 2", [](auto& s) { s.retain_images_with_category("mood", 2); }, {"n0"}},
        {"category >= 0", [](auto& s) { s.retain_images_with_category_at_least("mood", 0u); }, {"n0", "n1"}},
        {"category >= 1", [](auto& s) { s.retain_images_with_category_at_least("mood", 1u); }, {"n0"}},
        {"category <= 1", [](auto& s) { s.retain_images_with_category_at_most("mood", 1u); }, {"n1"}},
        {"remove category 0", [](auto& s) { s.remove_images_with_category("mood", 0); }, {"n0", "n2", "n3", "n4"}},
        {"value 30", [](auto& s) { s.retain_images_with_value("age", 30); }, {"n3"}},
        {"remove value 30", [](auto& s) { s.remove_images_with_value("age", 30); }, {"n0", "n1", "n2", "n4"}},
        {"value >= 30", [](auto& s) { s.retain_images_with_value_at_least("age", 30); }, {"n3", "n4"}},
        {"value <= 30", [](auto& s) { s.retain_images_with_value_at_most("age", 30); }, {"n3"}},
        {"value >= NaN", [](auto& s) { s.retain_images_with_value_at_least("age", std::nan("")); }, {}},
        {"box width >= 5", [](auto& s) { s.retain_images_by_bounding_box_value("box::width", 5); }, {"n3"}},
        {"with hand", [](auto& s) { s.retain_images_with_object_type("hand"); }, {"n4"}},
        {"with mood", [](auto& s) { s.retain_images_with_annotation("mood"); }, {"n0", "n1"}},
        {"without age", [](auto& s) { s.remove_images_with_annotation("age"); }, {"n0", "n1", "n2"}},
        // The category overload looks at every object, set or not: unset
        // categories hold index 0.
        {"holding 1", [](auto& s) { s.retain_images("mood", 1); }, {"n0"}},
        {"holding 0", [](auto& s) { s.retain_images("mood", 0); }, {"n1", "n2", "n3", "n4"}},
    };
    for (const Case& c : cases) {
        // Filters delete images from the set they run on, so each case starts from a new one.
        auto set = numbered(5, fill);
        c.filter(*set);
        EXPECT_EQ(names(*set), c.kept) << c.what;
    }

    // A path without "::" is refused and keeps every image; a category name
    // no descriptor has is reported and the filter still runs.
    auto set = numbered(5, fill);
    {
        // The inner block ends this capture before the next one starts, so the two calls are
        // judged by their own reports.
        ReportCapture capture;
        set->retain_images_by_bounding_box_value("box", 5);
        EXPECT_GE(capture.count(), 1);
        EXPECT_EQ(set->inq_no_images(), 5);
    }
    ReportCapture capture;
    // The unknown name does not protect the set as the refused path did: no object has a colour
    // annotation, so no image matches and the set ends up empty.
    set->retain_images("colour", 0);
    EXPECT_TRUE(reported(capture, "VAnnotatedImageSet::retain images by category -- category name does not exist"));
    EXPECT_EQ(set->inq_no_images(), 0);
}

// ---- order and clean-up -----------------------------------------------------------------------

TEST(AnnotatedImageSetOrder, SortingKeys)
{
    // Ages 50, unset, 20, 70; who "b", "", "C", "a"; moods unset, 2, 0, 1;
    // hands 0, 2, 1, 0.
    auto fill = [](int i, VAnnotatedImageSet& set) {
        VAnnotatedObject* f = set.add_object_instance("face", "f1");
        // A -1 here and in the moods means that the annotation is not added at all. Real ages
        // start at 0 and real moods at index 0, so the mark cannot be taken for a value; an empty
        // name does the same for who.
        const double ages[] = {50, -1, 20, 70};
        const char* who[] = {"b", "", "C", "a"};
        const int moods[] = {-1, 2, 0, 1};
        const int hands[] = {0, 2, 1, 0};
        if (ages[i] >= 0)
            f->add_continuous("age", ages[i]);
        if (*who[i])
            f->add_string("who", who[i]);
        if (moods[i] >= 0)
            f->add_category("mood", moods[i]);
        // The widths run 10, 9, 8, 7, so ordering by width has to turn the images round, and a
        // sort that did nothing would be noticed.
        f->add_bounding_box("box", VRect(VPoint2D(0, 0), 10 - i, 1, 0));
        for (int h = 0; h < hands[i]; ++h)
            set.add_object_instance("hand", VString::format("h%d", h));
    };
    struct Case
    {
        const char* what;
        std::function<void(VAnnotatedImageSet&)> sort;
        std::vector<std::string> order;
    };
    // Images whose key is unset come first: n1 has no age and precedes 20, 50 and 70, and n0
    // without a mood precedes n2 with mood 0. Text is compared with capitals before small letters,
    // so "C" precedes "a" and "b". An unknown name leaves the order alone.
    const Case cases[] = {
        {"age", [](auto& s) { s.sort_by_annotation("age"); }, {"n1", "n2", "n0", "n3"}},
        {"who", [](auto& s) { s.sort_by_annotation("who"); }, {"n1", "n2", "n3", "n0"}},
        {"mood", [](auto& s) { s.sort_by_annotation("mood"); }, {"n0", "n2", "n3", "n1"}},
        {"unknown", [](auto& s) { s.sort_by_annotation("colour"); }, {"n0", "n1", "n2", "n3"}},
        {"box width", [](auto& s) { s.sort_by_sub_annotation("box::width"); }, {"n3", "n2", "n1", "n0"}},
        {"hands", [](auto& s) { s.sort_by_object_count("hand"); }, {"n0", "n3", "n2", "n1"}},
        {"reverse", [](auto& s) { s.reverse_image_order(); }, {"n3", "n2", "n1", "n0"}},
        {"reverse twice",
         [](auto& s) {
             s.reverse_image_order();
             s.reverse_image_order();
         },
         {"n0", "n1", "n2", "n3"}},
    };
    for (const Case& c : cases) {
        auto set = numbered(4, fill);
        c.sort(*set);
        // Taken as a copy, because the tied hand counts of n0 and n3 may have to be swapped before
        // comparing.
        std::vector<std::string> order = names(*set);
        // Equal keys have no defined order: the hand counts tie at 0.
        if (std::string(c.what) == "hands" && order[0] == "n3")
            std::swap(order[0], order[1]);
        EXPECT_EQ(order, c.order) << c.what;
    }

    // With a count of 0 this gives a set that has its object types but no images, ready for file
    // names of the test's own.
    auto set = numbered(0, [](int, VAnnotatedImageSet&) {});
    for (const char* name : {"b.png", "B.png", "a.png", "ab.png"})
        set->add_image(name);
    // Capitals come first here as well: B, a, ab, b. The four names are all different, so there is
    // one correct order.
    set->sort_by_filename();
    EXPECT_EQ(names(*set), (std::vector<std::string>{"B", "a", "ab", "b"}));
    set_random_seed(3);
    // The shuffled order is not checked, only that sorting recovers the same four names from it,
    // so shuffling must neither lose nor repeat an image.
    set->shuffle_images();
    set->sort_by_filename();
    EXPECT_EQ(names(*set), (std::vector<std::string>{"B", "a", "ab", "b"}));
}

TEST(AnnotatedImageSetOrder, DuplicatesMergedAndRemoved)
{
    VAnnotatedImageSet built;
    built.add_object_type("face");
    built.add_point_info("face", "nose");
    built.add_point_info("face", "chin");
    built.add_object_type("hand");
    built.add_image("a.png");
    built.add_object_instance("face", "f1")->add_point("nose", VPoint2D(1, 2));
    built.add_image("b.png");
    // A second entry for a.png. Its f1 carries only a chin while the first entry's f1 carries only
    // a nose, so a merge that kept just one of the two would lose a point.
    built.add_image("a.png");
    built.add_object_instance("face", "f1")->add_point("chin", VPoint2D(3, 4));
    built.add_object_instance("face", "f2");
    built.add_object_instance("hand", "h1");
    built.add_object_instance("face", "f3");
    auto set = through_file(built);
    // The entries of one file become one image in the place of the first. The two f1 faces are
    // joined by name, and f2, h1 and f3 are added, which makes four objects.
    set->merge_duplicate_images();
    ASSERT_EQ(names(*set), (std::vector<std::string>{"a", "b"}));
    const VAnnotatedImage& a = *set->images[0];
    ASSERT_EQ(a.inq_no_objects(), 4);
    EXPECT_TRUE(a.objects[0]->is_annotation_set("nose"));
    EXPECT_TRUE(a.objects[0]->is_annotation_set("chin"));

    // Duplicate here means a further object of the type, whatever its name: of f1, f2 and f3 only
    // the first stays. The hand is of another type and is not touched, so two objects are left.
    EXPECT_TRUE(set->remove_duplicate_objects("face"));
    const auto saved = through_file(*set);
    ASSERT_EQ(saved->images[0]->inq_no_objects(), 2);
    EXPECT_EQ(saved->images[0]->objects[0]->name, VString("f1"));
    EXPECT_EQ(saved->images[0]->objects[1]->name, VString("h1"));
}

// ---- rescaling ---------------------------------------------------------------------------------------

namespace {

// Pictures on disk with a set that describes them, one per size, all with the same markup.
// images[i] of the set belongs to pictures[i]. The first lies directly in the source folder and
// the others in sub, so that relative paths with and without a folder are both covered.
struct PictureSet
{
    explicit PictureSet(const std::vector<cv::Size>& sizes)
    {
        set.set_image_root_path(VString(source.path()));
        set.add_object_type("face");
        set.add_bounding_box_info("face", "box");
        set.add_point_info("face", "nose");
        set.add_ellipse_info("face", "eye");
        set.add_contour_info("face", "lip");
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const QString name = i == 0 ? QString("p0.png") : QString("sub/p%1.png").arg(i);
            // The seed moves with the index, so two pictures never share their noise stream and a
            // mix-up of files would show.
            pictures.push_back(write_picture(source.filePath(name), sizes[i].width, sizes[i].height,
                                             static_cast<int>(i) + 20));
            set.add_image(VString(name));
            VAnnotatedObject* f = set.add_object_instance("face", "f1");
            // The markup does not follow the picture size: the centre (40, 30) lies outside the
            // smaller pictures. The numbers halve exactly, which allows exact comparisons after
            // scaling.
            f->add_bounding_box("box", VRect(VPoint2D(40, 30), 20, 10, 0.25));
            f->add_point("nose", VPoint2D(12, 8));
            f->add_ellipse("eye", VEllipse(VPoint2D(6, 4), 8, 2, 0));
            f->add_contour("lip", VContour(VPoint2D(2, 2), VPoint2D(4, 6), VPoint2D(8, 2), true));
        }
        // The half-size test names its target through sub/.., so this folder has to be there
        // beforehand.
        QDir(target.path()).mkpath("sub");
    }
    // Both folders are deleted with the fixture, so the file names held by the set are good only
    // while the fixture lives.
    QTemporaryDir source, target;
    VAnnotatedImageSet set;
    std::vector<cv::Mat> pictures;
};

} // namespace

TEST(AnnotatedImageSetRescale, HalfSizeMatchesWarpAffineAndScalesTheMarkup)
{
    PictureSet fixture({{64, 48}, {30, 40}});
    auto set = through_file(fixture.set);
    // The image names are relative, like sub/p1.png, so the loaded set is pointed at the source
    // folder before rescale reads any picture.
    set->set_image_root_path(VString(fixture.source.path()));
    ASSERT_TRUE(set->rescale(VString(fixture.target.path() + "/sub/.."), 0.5));
    // The set takes the cleaned path with a closing slash as its new root. The expected side uses
    // canonicalPath too, because the temporary folder itself may be reached through a symbolic
    // link.
    EXPECT_EQ(set->inq_image_root(), VString(QDir(fixture.target.path()).canonicalPath() + "/"));
    EXPECT_EQ(set->inq_filename(1), VString(QDir(fixture.target.path()).canonicalPath() + "/sub/p1.png"));

    for (int i = 0; i < 2; ++i) {
        const cv::Mat& original = fixture.pictures[static_cast<std::size_t>(i)];
        const cv::Mat scaled = cv::imread(set->inq_filename(i).to_std_string(), cv::IMREAD_COLOR);
        ASSERT_EQ(scaled.cols, original.cols / 2);
        ASSERT_EQ(scaled.rows, original.rows / 2);
        // Without WARP_INVERSE_MAP the matrix maps source to result, so result pixel 3 is sampled
        // at source position 6. There is no half-pixel shift as in cv::resize, which would give
        // other values.
        const cv::Mat m = (cv::Mat_<double>(2, 3) << 0.5, 0, 0, 0, 0.5, 0);
        cv::Mat expected;
        cv::warpAffine(original, expected, m, scaled.size(), cv::INTER_LINEAR);
        // Inside, away from the last row and column where the borders differ.
        const cv::Rect inside(0, 0, scaled.cols - 1, scaled.rows - 1);
        // NORM_INF is the largest difference over all pixels and channels, so one grey level is
        // allowed for rounding and no single pixel may stray further.
        EXPECT_LE(cv::norm(scaled(inside), expected(inside), cv::NORM_INF), 1.0) << i;
    }
    // The scaled markup goes through the file as well. Lengths and positions halve, 20 by 10 to 10
    // by 5 and centre x from 40 to 20, while the angle stays at 0.25.
    const auto saved = through_file(*set);
    const VAnnotatedObject& f = *saved->images[0]->objects[0];
    VRect box;
    ASSERT_TRUE(f.inq_bounding_box("box", box));
    EXPECT_DOUBLE_EQ(box.width, 10);
    EXPECT_DOUBLE_EQ(box.height, 5);
    EXPECT_DOUBLE_EQ(box.centre.x, 20);
    EXPECT_NEAR(box.angle, 0.25, 1e-6);
    VPoint2D nose;
    ASSERT_TRUE(f.inq_point("nose", nose));
    EXPECT_DOUBLE_EQ(nose.x, 6);
    VEllipse eye;
    ASSERT_TRUE(f.inq_ellipse("eye", eye));
    EXPECT_DOUBLE_EQ(eye.width, 4);
    VContour lip;
    ASSERT_TRUE(f.inq_contour("lip", lip));
    EXPECT_DOUBLE_EQ(lip.inq_points()[1].y, 3);
}

TEST(AnnotatedImageSetRescale, SizeOverloadScalesTheLargerSide)
{
    PictureSet fixture({{2048, 1024}, {256, 512}});
    // The unsigned literal picks the overload by size; a double would be taken as a factor. Each
    // picture gets its own factor: 512 / 2048 = 0.25 for the first and 512 / 512 = 1 for the
    // second.
    ASSERT_TRUE(fixture.set.rescale(VString(fixture.target.path()), 512u));
    const cv::Mat first = cv::imread(fixture.set.inq_filename(0).to_std_string(), cv::IMREAD_COLOR);
    const cv::Mat second = cv::imread(fixture.set.inq_filename(1).to_std_string(), cv::IMREAD_COLOR);
    EXPECT_EQ(first.size(), cv::Size(512, 256));
    EXPECT_EQ(second.size(), cv::Size(256, 512));
    // At factor 1 the pixels must come through exactly, with no smoothing from resampling.
    EXPECT_EQ(cv::norm(second, fixture.pictures[1], cv::NORM_INF), 0.0);
    VPoint2D nose;
    ASSERT_TRUE(fixture.set.images[0]->objects[0]->inq_point("nose", nose));
    // The markup follows the factor of its own picture: 12 * 0.25 = 3 here, while the second image
    // keeps 12.
    EXPECT_DOUBLE_EQ(nose.x, 3);
    ASSERT_TRUE(fixture.set.images[1]->objects[0]->inq_point("nose", nose));
    EXPECT_DOUBLE_EQ(nose.x, 12);
}

TEST(AnnotatedImageSetRescale, RefusalsLeaveTheSetUnchanged)
{
    PictureSet fixture({{20, 10}, {10, 10}});
    // The second picture cannot be read: nothing is scaled, no re-rooting,
    // and the size overload never divides by its zero width.
    QFile::remove(fixture.source.filePath("sub/p1.png"));
    // Taken before any call, as the value that each refusal has to leave in place.
    const VString root = fixture.set.inq_image_root();
    struct Case
    {
        const char* what;
        std::function<bool(VAnnotatedImageSet&)> call;
    };
    const QString target = fixture.target.path();
    const Case cases[] = {
        {"missing picture, factor", [&](auto& s) { return s.rescale(VString(target), 0.5); }},
        {"missing picture, size", [&](auto& s) { return s.rescale(VString(target), 512u); }},
        {"missing folder", [&](auto& s) { return s.rescale(VString(target + "/nope"), 0.5); }},
        {"zero factor", [&](auto& s) { return s.rescale(VString(target), 0.0); }},
        {"NaN factor", [&](auto& s) { return s.rescale(VString(target), std::nan("")); }},
        {"zero size", [&](auto& s) { return s.rescale(VString(target), 0u); }},
    };
    // All cases share one fixture, so a call that changed the root or the markup would also upset
    // the cases after it. The nose of the first image, whose picture is readable, has to stay at
    // 12.
    for (const Case& c : cases) {
        ReportCapture capture;
        EXPECT_FALSE(c.call(fixture.set)) << c.what;
        EXPECT_GE(capture.count(), 1) << c.what;
        EXPECT_EQ(fixture.set.inq_image_root(), root) << c.what;
        VPoint2D nose;
        ASSERT_TRUE(fixture.set.images[0]->objects[0]->inq_point("nose", nose));
        EXPECT_DOUBLE_EQ(nose.x, 12) << c.what;
    }
    {
        ReportCapture capture;
        fixture.set.rescale(VString(target + "/nope"), 0.5);
        EXPECT_TRUE(reported(capture, "VAnnotatedImageSet::rescale- destination directory does not exist"));
    }
    // This call scales markup only and reads no picture, so it succeeds although the second file
    // is gone: 12 * 2 = 24, with the root unchanged.
    EXPECT_TRUE(fixture.set.rescale_annotations(2.0));
    VPoint2D nose;
    ASSERT_TRUE(fixture.set.images[1]->objects[0]->inq_point("nose", nose));
    EXPECT_DOUBLE_EQ(nose.x, 24);
    EXPECT_EQ(fixture.set.inq_image_root(), root);
}

TEST(AnnotatedImageSetRescale, InPlaceReplacesEveryPictureOrNone)
{
    PictureSet fixture({{20, 10}, {10, 12}});
    const QString first = fixture.source.filePath("p0.png");
    QFile original(first);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    // Lists what rescale may leave behind while it stages new files, in both folders that hold
    // pictures. The Hidden filter is needed because names starting with a dot are otherwise left
    // out on Unix, and the list would be empty whatever happened.
    auto leftovers = [&] {
        QStringList staged;
        for (const QString& folder : {fixture.source.path(), fixture.source.filePath("sub")})
            staged += QDir(folder).entryList({".staged-*"}, QDir::Files | QDir::Hidden);
        return staged;
    };

    // The second picture is damaged: the first, already rescaled, is not put
    // in place, and the markup keeps its scale.
    {
        QFile damaged(fixture.source.filePath("sub/p1.png"));
        ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
        const QByteArray good = damaged.readAll();
        damaged.close();
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file stays present but is cut to 40 bytes. In a PNG the signature and header chunk
        // take 33 of them, so no picture data is left to decode.
        damaged.write(good.left(40));
        damaged.close();
        EXPECT_FALSE(fixture.set.rescale(VString(fixture.source.path()), 0.5));
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(original.readAll(), before);
        // Closed again so that no handle stays open on the file that the later, successful call
        // has to replace.
        original.close();
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
        VPoint2D nose;
        ASSERT_TRUE(fixture.set.images[0]->objects[0]->inq_point("nose", nose));
        EXPECT_DOUBLE_EQ(nose.x, 12);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The good bytes reach the disk at the latest when damaged is destroyed at the end of this
        // block, which comes before the second rescale.
        damaged.write(good);
    }

    // Both readable: both replaced by their halves.
    ASSERT_TRUE(fixture.set.rescale(VString(fixture.source.path()), 0.5));
    EXPECT_EQ(cv::imread(first.toStdString()).size(), cv::Size(10, 5));
    EXPECT_EQ(cv::imread(fixture.source.filePath("sub/p1.png").toStdString()).size(), cv::Size(5, 6));
    EXPECT_TRUE(leftovers().isEmpty());
    VPoint2D nose;
    ASSERT_TRUE(fixture.set.images[1]->objects[0]->inq_point("nose", nose));
    // 6 is one halving of 12. Had the failed call already scaled the markup, this would be 3.
    EXPECT_DOUBLE_EQ(nose.x, 6);
}
