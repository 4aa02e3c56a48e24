// Whole-set operations of annotated image sets: exact and grouped splits,
// cropping around annotations (against OpenCV's crop of the same pictures),
// copying with and without renumbering, merging and differences. Sets go
// through their XML file; pictures are written and read with OpenCV.

#include <gtest/gtest.h>

#include "AnnotationTestSupport.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

using namespace OrvixVisionLib;

namespace {

// Passes a set through save() and load(), so that a test compares what the XML file keeps and not
// only what is in memory. The folder is deleted when dir goes out of scope, by which time loading
// is done. The checks are EXPECT because a gtest ASSERT can't be used in a function that returns a
// value; after a failed save or load the caller still gets a set and carries on.
std::unique_ptr<VAnnotatedImageSet> through_file(const VAnnotatedImageSet& set)
{
    QTemporaryDir dir;
    const VString file(dir.filePath("set.xml"));
    EXPECT_TRUE(set.save(file));
    auto loaded = std::make_unique<VAnnotatedImageSet>();
    EXPECT_TRUE(loaded->load(file));
    return loaded;
}

// A picture of random colours written by OpenCV.
cv::Mat write_picture(const QString& path, int width, int height, int seed)
{
    // cv::Mat takes rows before columns, so the height comes first although this function takes
    // the width first.
    cv::Mat picture(height, width, CV_8UC3);
    // The seed fixes the generator, so a given call writes the same picture on each run.
    cv::RNG rng(static_cast<uint64_t>(seed));
    // The upper bound of a uniform fill is exclusive, so 256 gives each channel the full range 0
    // to 255.
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    // imwrite doesn't create folders, so those in names such as sub/b.png have to be there first.
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(cv::imwrite(path.toStdString(), picture));
    return picture;
}

// n images named img<i>.png, each with one "image"-less face object.
VAnnotatedImageSet faces(int n)
{
    // Objects go to the image added last, so each add_object_instance has to follow its own
    // add_image. The "person" descriptor is declared but gets no value here; a test that needs
    // people sets them itself. With n = 0 the result is a set with the type and descriptor but no
    // images.
    VAnnotatedImageSet set;
    set.add_object_type("face");
    set.add_string_info("face", "person");
    for (int i = 0; i < n; ++i) {
        set.add_image(VString::format("img%d.png", i));
        set.add_object_instance("face", "f1");
    }
    return set;
}

// How many images carry each category of the split.
std::map<int, int> split_counts(const VAnnotatedImageSet& set, const VString& split)
{
    std::map<int, int> counts;
    for (const auto& image : set.images) {
        // An image without an "image" object, or whose object has no value for this split, is left
        // out of the counts. The sum can therefore be less than the number of images.
        int category = -1;
        const VAnnotatedObject* object = image->inq_object_by_name("image");
        if (object && object->inq_category(split, category))
            ++counts[category];
    }
    return counts;
}

// Lets a test skip checks that rest on folder permissions, which the superuser isn't held to. The
// effective user id is the one that counts for file access.
bool running_as_root()
{
    return geteuid() == 0;
}

} // namespace

// ---- splits ---------------------------------------------------------------------------------

TEST(AnnotatedImageSetSplits, ExactSplitCounts)
{
    // a and b are the percentages of the first two parts, and the third part takes what is left.
    // For 50/25 of 7 images the exact shares are 3.5, 1.75 and 1.75, and 3, 2 and 2 are expected,
    // which fits running totals of 3.5 and 5.25 cut down to 3 and 5. The last two cases cover an
    // empty third part and one that gets everything.
    struct Case
    {
        unsigned a, b;
        int n;
        int train, tune, test;
    };
    const Case cases[] = {{70, 15, 20, 14, 3, 3}, {50, 25, 7, 3, 2, 2}, {60, 40, 10, 6, 4, 0}, {0, 0, 5, 0, 0, 5}};
    for (const Case& c : cases) {
        VAnnotatedImageSet built = faces(c.n);
        // The last argument is the index of the split and becomes the end of the descriptor's
        // name, here train_test_eval_3.
        ASSERT_TRUE(built.create_train_eval_test_split(c.a, c.b, 3));
        const auto set = through_file(built);
        std::map<int, int> counts = split_counts(*set, "train_test_eval_3");
        // operator[] adds a zero for a category that no image carries, so an expected count of 0
        // compares correctly. It is also why counts can't be const.
        EXPECT_EQ(counts[0], c.train) << c.a << "/" << c.b << " of " << c.n;
        EXPECT_EQ(counts[1], c.tune) << c.a << "/" << c.b << " of " << c.n;
        EXPECT_EQ(counts[2], c.test) << c.a << "/" << c.b << " of " << c.n;
        // The face objects are untouched; every image has one "image" object.
        for (const auto& image : set->images) {
            // One object is the face f1 from faces(), the other is the "image" object that carries
            // the split.
            EXPECT_EQ(image->inq_no_objects(), 2);
            EXPECT_EQ(image->inq_object_by_name("image")->object_type_name, VString("image"));
        }
    }
}

TEST(AnnotatedImageSetSplits, RefusalsOfTheExactSplit)
{
    VAnnotatedImageSet set = faces(4);
    // 50 + 51 is over 100 and 101 is too much alone. The two UINT_MAX pairs guard against
    // overflow: UINT_MAX + 2 wraps round to 1, so a test of the sum alone would accept them.
    const struct
    {
        unsigned a, b;
    } refused[] = {{50, 51}, {101, 0}, {UINT_MAX, 2}, {2, UINT_MAX}};
    for (const auto& r : refused) {
        ReportCapture capture;
        EXPECT_FALSE(set.create_train_eval_test_split(r.a, r.b, 0));
        EXPECT_TRUE(reported(capture, "VAnnotatedImageSet::create_train_eval_test_split -- input arguments are invalid"));
        // The arguments have to be checked before the "image" type is added. That also lets the
        // same set serve for each refused pair and for the valid split afterwards.
        EXPECT_FALSE(set.has_object_type("image"));
    }
    // This split takes index 0, so that the next call with the same index meets an existing one
    // even though its percentages differ.
    ASSERT_TRUE(set.create_train_eval_test_split(50, 25, 0));
    {
        ReportCapture capture;
        EXPECT_FALSE(set.create_train_eval_test_split(10, 10, 0));
        EXPECT_TRUE(reported(capture, "VAnnotatedImageSet::create_train_test_eval_split -- the object already exists"));
    }
    // Another index is a second, independent split.
    EXPECT_TRUE(set.create_train_eval_test_split(100, 0, 1));
    // 100 % of the 4 images land in category 0 of the new split, while the first split still has
    // its 50 %, which is 2.
    EXPECT_EQ(split_counts(set, "train_test_eval_1")[0], 4);
    EXPECT_EQ(split_counts(set, "train_test_eval_0")[0], 2);

    // An object named "image" of another type: refused before any change.
    VAnnotatedImageSet odd = faces(2);
    // The object goes to the second image, the one added last. A split that worked image by image
    // would already have changed the first when it met the clash, which is why images[0] is
    // checked below for still having one object.
    odd.add_object_instance("face", "image");
    ReportCapture capture;
    EXPECT_FALSE(odd.create_train_eval_test_split(50, 50, 0));
    EXPECT_GE(capture.count(), 1);
    EXPECT_FALSE(odd.has_object_type("image"));
    EXPECT_EQ(odd.images[0]->inq_no_objects(), 1);
}

TEST(AnnotatedImageSetSplits, EmptySetGetsTheTypeAndDescriptor)
{
    VAnnotatedImageSet set;
    // With no images there is nothing to divide, but the call still succeeds and declares the type
    // and descriptor.
    EXPECT_TRUE(set.create_train_eval_test_split(70, 15, 2));
    EXPECT_TRUE(set.has_annotation_info("image", "train_test_eval_2"));
}

TEST(AnnotatedImageSetSplits, GroupedSplitKeepsEachPersonInOnePart)
{
    // Only the type and the "person" descriptor are wanted from faces(); the images are added
    // below with people attached.
    VAnnotatedImageSet built = faces(0);
    const char* people[] = {"ann", "bob", "cy", "dee", "eve", "fay"};
    for (int i = 0; i < 60; ++i) {
        built.add_image(VString::format("img%d.png", i));
        // The six names take turns, so each person appears in 10 of the 60 images, spread over the
        // whole set and not in one run.
        built.add_object_instance("face", "f1")->add_string("person", people[i % 6]);
        built.add_object_instance("face", "f2"); // no person: no split value
    }
    // Seeds the library's random numbers before the split, so that repeated runs start from the
    // same state.
    set_random_seed(11);
    ASSERT_TRUE(built.create_train_tune_test_split("person", 50, 30, 4));
    const auto set = through_file(built);
    std::map<VString, int> category_of;
    for (const auto& image : set->images) {
        const VAnnotatedObject& f1 = *image->inq_object_by_name("f1");
        VString person;
        ASSERT_TRUE(f1.inq_string("person", person));
        // The checks below cover only that a category lies in 0 to 2 and is the same for one
        // person throughout. How many people or images each part gets is not compared with the 50
        // and 30 asked for.
        int category = -1;
        ASSERT_TRUE(f1.inq_category("train_tune_test_4", category));
        EXPECT_GE(category, 0);
        EXPECT_LE(category, 2);
        // The first image of a person records the category, and the person's nine later ones have
        // to agree with it.
        if (category_of.count(person)) {
            EXPECT_EQ(category_of[person], category) << person.to_std_string();
        }
        category_of[person] = category;
        EXPECT_FALSE(image->inq_object_by_name("f2")->is_annotation_set("train_tune_test_4"));
    }
    // Makes sure that all six people were met, since the comparison above says nothing about a
    // person who never turns up.
    EXPECT_EQ(category_of.size(), 6u);

    // These faces have the "person" descriptor but no value for it, so there are no groups to
    // divide. The call has to fail without leaving its new descriptor behind.
    VAnnotatedImageSet nobody = faces(3);
    EXPECT_FALSE(nobody.create_train_tune_test_split("person", 50, 30, 0));
    EXPECT_FALSE(nobody.has_annotation_info("face", "train_tune_test_0"));
}

// ---- cropping ----------------------------------------------------------------------------------

TEST(AnnotatedImageSetCopies, CropEqualsOpenCvCropAndMovesTheMarkup)
{
    QTemporaryDir source, target;
    const cv::Mat a = write_picture(source.filePath("a.png"), 40, 30, 1);
    const cv::Mat b = write_picture(source.filePath("sub/b.png"), 50, 20, 2);
    // The crop of sub/b.png is written under the same relative name, so its folder is made in the
    // target beforehand.
    QDir(target.path()).mkpath("sub");

    VAnnotatedImageSet built;
    built.set_image_root_path(VString(source.path()));
    built.add_object_type("face");
    built.add_bounding_box_info("face", "box");
    built.add_point_info("face", "nose");
    built.add_image("a.png");
    VAnnotatedObject* o = built.add_object_instance("face", "f1");
    o->add_bounding_box("box", VRect(VPoint2D(15, 12), 10, 8, 0)); // x 10 .. 20, y 8 .. 16
    // The nose lies outside the box on purpose. If it were counted among the annotations cropped
    // to, the crop would reach x 30 and its size would be wrong.
    o->add_point("nose", VPoint2D(30, 5));                          // not among the names cropped to
    built.add_image("sub/b.png");
    built.add_object_instance("face", "f1")->add_bounding_box("box", VRect(VPoint2D(25, 10), 6, 4, 0));
    auto set = through_file(built);
    set->set_image_root_path(VString(source.path()));

    const unsigned margin = 2;
    ASSERT_TRUE(set->crop_to_annotations(VString(target.path()), {"box"}, margin));
    // The root is kept as a canonical path with a closing slash. The expected value is built the
    // same way, because the temporary folder's own path may contain links.
    EXPECT_EQ(set->inq_image_root(), VString(QDir(target.path()).canonicalPath() + "/"));

    const cv::Mat crop_a = cv::imread(target.filePath("a.png").toStdString(), cv::IMREAD_COLOR);
    const cv::Mat crop_b = cv::imread(target.filePath("sub/b.png").toStdString(), cv::IMREAD_COLOR);
    // The box covers x 10 to 20 and y 8 to 16; a margin of 2 on each side gives x 8 to 22 and y 6
    // to 18, which is a corner at (8, 6) and a size of 14 by 12.
    const cv::Mat expected_a = a(cv::Rect(8, 6, 14, 12));
    // A centre of (25, 10) with size 6 by 4 covers x 22 to 28 and y 8 to 12. With the margin that
    // is x 20 to 30 and y 6 to 14.
    const cv::Mat expected_b = b(cv::Rect(20, 6, 10, 8));
    // The sizes have to match before the pictures are compared, since cv::norm throws on arrays of
    // different size.
    ASSERT_EQ(crop_a.size(), expected_a.size());
    ASSERT_EQ(crop_b.size(), expected_b.size());
    // NORM_INF is the largest difference of any channel of any pixel, so 0 means the pictures are
    // identical. PNG is lossless, which makes so strict a comparison possible.
    EXPECT_EQ(cv::norm(crop_a, expected_a, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(crop_b, expected_b, cv::NORM_INF), 0.0);

    // The markup follows: the box's top-left is now (margin, margin).
    const auto saved = through_file(*set);
    VRect box;
    ASSERT_TRUE(saved->images[0]->objects[0]->inq_bounding_box("box", box));
    EXPECT_DOUBLE_EQ(box.inq_top_left().x, margin);
    EXPECT_DOUBLE_EQ(box.inq_top_left().y, margin);
    VPoint2D nose;
    ASSERT_TRUE(saved->images[0]->objects[0]->inq_point("nose", nose));
    // The crop's corner (8, 6) is taken off the point (30, 5), giving (22, -1). A point left
    // outside the picture keeps its shifted position and is neither clipped nor dropped.
    EXPECT_DOUBLE_EQ(nose.x, 22);
    EXPECT_DOUBLE_EQ(nose.y, -1);
}

TEST(AnnotatedImageSetCopies, CropWithoutMarginStartsAtTheOrigin)
{
    QTemporaryDir source, target;
    const cv::Mat a = write_picture(source.filePath("a.png"), 20, 20, 3);
    VAnnotatedImageSet set;
    set.set_image_root_path(VString(source.path()));
    set.add_object_type("face");
    set.add_bounding_box_info("face", "box");
    set.add_image("a.png");
    // This VRect is given by two opposite corners and not by centre and size. From (4, 3) to (12,
    // 9) it is 8 wide and 6 high, the size expected of the crop below.
    set.add_object_instance("face", "f1")->add_bounding_box("box", VRect(VPoint2D(4, 3), VPoint2D(12, 9)));
    ASSERT_TRUE(set.crop_to_annotations(VString(target.path()), {"box"}, 0));
    VRect box;
    ASSERT_TRUE(set.images[0]->objects[0]->inq_bounding_box("box", box));
    EXPECT_DOUBLE_EQ(box.inq_top_left().x, 0);
    EXPECT_DOUBLE_EQ(box.inq_top_left().y, 0);
    const cv::Mat crop = cv::imread(target.filePath("a.png").toStdString(), cv::IMREAD_COLOR);
    ASSERT_EQ(crop.size(), cv::Size(8, 6));
    EXPECT_EQ(cv::norm(crop, a(cv::Rect(4, 3, 8, 6)), cv::NORM_INF), 0.0);
}

TEST(AnnotatedImageSetCopies, TraversalNamesAndFailuresLeaveTheSetUnchanged)
{
    // src/ is the root and dst/ the destination, with evil.png beside them. The file has to be
    // there and readable, so that a refusal can't simply come from a missing picture.
    QTemporaryDir outer;
    QDir(outer.path()).mkpath("src");
    QDir(outer.path()).mkpath("dst");
    const QString src = outer.filePath("src"), dst = outer.filePath("dst");
    write_picture(src + "/a.png", 10, 10, 4);
    write_picture(outer.filePath("evil.png"), 10, 10, 5);
    // A link inside the destination that leads out of it.
    ASSERT_TRUE(QFile::link(outer.path(), dst + "/out"));

    // Each name leaves by another way: ".." climbs out of src, "out/" looks harmless but leads out
    // of dst through the link, and the last is an absolute path.
    const char* bad_names[] = {"../evil.png", "out/evil.png", "/tmp/evil.png"};
    for (const char* bad : bad_names) {
        VAnnotatedImageSet set;
        set.set_image_root_path(VString(src));
        set.add_object_type("face");
        set.add_bounding_box_info("face", "box");
        set.add_image("a.png");
        set.add_object_instance("face", "f1")->add_bounding_box("box", VRect(VPoint2D(5, 5), 4, 4, 0));
        // The bad name comes second, after a picture that could be copied. An operation that
        // changed the set as it went along would already have altered the first image when it
        // failed.
        set.add_image(VString(bad));
        set.add_object_instance("face", "f1")->add_bounding_box("box", VRect(VPoint2D(5, 5), 4, 4, 0));
        const VString root = set.inq_image_root();
        // Keeps the bytes of the outside file, so that the check at the end of the round notices
        // if any of the three operations wrote over it.
        const QByteArray evil_before = [&] {
            QFile f(outer.filePath("evil.png"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        ReportCapture capture;
        // The operations run one after another on the same set, which works only because each
        // refusal leaves it as it was.
        EXPECT_FALSE(set.crop_to_annotations(VString(dst), {"box"}, 0)) << bad;
        EXPECT_FALSE(set.move(VString(dst))) << bad;
        EXPECT_FALSE(set.rescale(VString(dst), 0.5)) << bad;
        EXPECT_GE(capture.count(), 3);
        EXPECT_EQ(set.inq_image_root(), root);
        VRect box;
        ASSERT_TRUE(set.images[0]->objects[0]->inq_bounding_box("box", box));
        // The box covers 3 to 7 in both directions. A crop would have moved its centre from 5 to
        // 2, and rescaling by 0.5 would have made its width 2, so these two values show either
        // change.
        EXPECT_EQ(box.width, 4); // not cropped, not scaled
        EXPECT_EQ(box.centre.x, 5);
        QFile f(outer.filePath("evil.png"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), evil_before) << bad;
    }

    // An unreadable picture fails the crop and keeps the set.
    VAnnotatedImageSet missing;
    // The name stays inside the root this time, but no such file exists, so the failure comes from
    // reading and not from the path.
    missing.set_image_root_path(VString(src));
    missing.add_object_type("face");
    missing.add_bounding_box_info("face", "box");
    missing.add_image("nothing.png");
    missing.add_object_instance("face", "f1")->add_bounding_box("box", VRect(VPoint2D(5, 5), 4, 4, 0));
    EXPECT_FALSE(missing.crop_to_annotations(VString(dst), {"box"}, 0));
    EXPECT_FALSE(missing.move(VString(dst)));
    EXPECT_EQ(missing.inq_image_root(), VString(QDir(src).canonicalPath() + "/"));
}

TEST(AnnotatedImageSetCopies, UnwritableDestinationLeavesTheSet)
{
    QTemporaryDir source, target;
    write_picture(source.filePath("a.png"), 10, 10, 6);
    VAnnotatedImageSet set;
    set.set_image_root_path(VString(source.path()));
    set.add_object_type("face");
    set.add_bounding_box_info("face", "box");
    set.add_image("a.png");
    set.add_object_instance("face", "f1")->add_bounding_box("box", VRect(VPoint2D(5, 5), 4, 4, 0));
    const VString root = set.inq_image_root();
    // Called after each group of failures. A failing ASSERT inside the lambda leaves only the
    // lambda, not the test.
    auto expect_unchanged = [&] {
        EXPECT_EQ(set.inq_image_root(), root);
        EXPECT_EQ(set.images[0]->filename, VString("a.png"));
        VRect box;
        ASSERT_TRUE(set.images[0]->objects[0]->inq_bounding_box("box", box));
        EXPECT_EQ(box.width, 4);
        EXPECT_EQ(box.centre.x, 5);
    };

    // A folder standing where a file goes, and a file where a folder goes:
    // every write fails, whoever runs the test.
    ASSERT_TRUE(QDir(target.path()).mkpath("a.png"));
    {
        // move_and_rename puts its first pictures into a folder called 00000, which can't be made
        // while a file has that name. The block closes the file, which stays on disk.
        QFile blocker(target.filePath("00000"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(set.move(VString(target.path())));
    EXPECT_FALSE(set.crop_to_annotations(VString(target.path()), {"box"}, 0));
    EXPECT_FALSE(set.rescale(VString(target.path()), 0.5));
    EXPECT_FALSE(set.rescale(VString(target.path()), 5u));
    EXPECT_FALSE(set.move_and_rename(VString(target.path()), VString(target.path()), "p", 10));
    expect_unchanged();

    // A folder without write permission (which does not stop the superuser).
    if (running_as_root())
        return;
    QTemporaryDir locked;
    // The owner may list and enter the folder but not create anything in it.
    QFile::setPermissions(locked.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(set.move(VString(locked.path())));
    EXPECT_FALSE(set.crop_to_annotations(VString(locked.path()), {"box"}, 0));
    EXPECT_FALSE(set.rescale(VString(locked.path()), 0.5));
    EXPECT_FALSE(set.move_and_rename(VString(locked.path()), VString(locked.path()), "p", 10));
    expect_unchanged();
    // Write permission is given back before the destructor of locked removes the folder.
    QFile::setPermissions(locked.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// ---- moving ------------------------------------------------------------------------------------

TEST(AnnotatedImageSetCopies, MoveCopiesAndReroots)
{
    QTemporaryDir source, target;
    write_picture(source.filePath("a.png"), 6, 4, 7);
    // This also creates the folder deep, without which the path source/deep/.. used below would
    // not lead back to the source.
    write_picture(source.filePath("deep/er/b.png"), 6, 4, 8);
    VAnnotatedImageSet set = faces(0);
    set.set_image_root_path(VString(source.path()));
    set.add_image("a.png");
    set.add_image("deep/er/b.png");

    // The same folder written differently is refused.
    ReportCapture capture;
    // The two paths differ as text but name one folder, so they have to be compared after they are
    // resolved.
    EXPECT_FALSE(set.move(VString(source.path() + "/deep/..")));
    EXPECT_TRUE(reported(capture, "VAnnotatedImageSet::move - destination directory cannot be same as source"));
    // The destination itself has to exist, although folders below it, such as deep/er, are created
    // by the move.
    EXPECT_FALSE(set.move(VString(target.filePath("missing"))));
    EXPECT_TRUE(reported(capture, "VAnnotatedImageSet::move - destination directory does not exist"));

    ASSERT_TRUE(set.move(VString(target.path())));
    EXPECT_TRUE(QFile::exists(target.filePath("deep/er/b.png")));
    // Despite its name, move copies: the pictures stay in the source and only the set's root
    // changes.
    EXPECT_TRUE(QFile::exists(source.filePath("deep/er/b.png")));
    EXPECT_EQ(set.inq_filename(1), VString(QDir(target.path()).canonicalPath() + "/deep/er/b.png"));
}

TEST(AnnotatedImageSetCopies, MoveAndRenameNumbersFoldersAndWritesTheHistory)
{
    QTemporaryDir source, target;
    // At 1000 pictures a folder, 2500 fill two folders and half of a third, so out/00003 must not
    // appear.
    const int n = 2500;
    VAnnotatedImageSet set = faces(0);
    set.set_image_root_path(VString(source.path()));
    for (int i = 0; i < n; ++i) {
        // One picture has its extension in capitals, to show that the new name gets it in lower
        // case.
        const QString name = i == 1234 ? QString("p%1.JPG").arg(i) : QString("p%1.png").arg(i);
        QFile file(source.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each file holds its own index as text and is no real picture. Renaming therefore has to
        // copy bytes without decoding them, and the content tells which source a copy came from.
        file.write(QByteArray::number(i));
        file.close();
        set.add_image(VString(name));
    }
    QDir(target.path()).mkpath("out");
    const VString old_root = set.inq_image_root();
    {
        ReportCapture capture;
        // Zero pictures a folder is refused; the index of a picture's folder comes from dividing
        // by this number.
        EXPECT_FALSE(set.move_and_rename(VString(target.path()), VString(target.filePath("out")), "face_", 0));
        EXPECT_GE(capture.count(), 1);
    }
    EXPECT_FALSE(set.move_and_rename(VString(target.path()), VString(target.filePath("nope")), "face_", 1000));
    ASSERT_TRUE(set.move_and_rename(VString(target.path()), VString(target.filePath("out")), "face_", 1000));

    const QString root = QDir(target.path()).canonicalPath() + "/";
    EXPECT_EQ(set.inq_image_root(), VString(root));
    for (const char* folder : {"out/00000", "out/00001", "out/00002"})
        EXPECT_TRUE(QDir(target.filePath(folder)).exists()) << folder;
    EXPECT_FALSE(QDir(target.filePath("out/00003")).exists());
    // 1234 / 1000 is 1, hence folder 00001. The number in the name is the index in the whole set,
    // with eight digits, and doesn't start again in each folder. The stored name is relative to
    // the new root, so it begins with out/.
    EXPECT_EQ(set.images[1234]->filename, VString("out/00001/face_00001234.jpg"));
    EXPECT_EQ(set.images[2499]->filename, VString("out/00002/face_00002499.png"));
    QFile copied(target.filePath("out/00001/face_00001234.jpg"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("1234"));

    QFile history(target.filePath("out/FileHistory.txt"));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(history.readAll()).split('\n');
    // Six header lines, one line for each picture and the empty piece after the last line end make
    // 2507.
    ASSERT_EQ(lines.size(), 6 + n + 1); // the last line end leaves an empty piece
    EXPECT_TRUE(lines[0].contains(QString::number(QDate::currentDate().year())));
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Old root: " + old_root.to_qstring());
    EXPECT_EQ(lines[4], "New root: " + root);
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6 + 1234], "p1234.JPG --> 00001234.jpg");
    EXPECT_EQ(lines[6 + n], "");

    // Through the file, the renamed set still finds its pictures.
    const auto saved = through_file(set);
    EXPECT_TRUE(QFile::exists(saved->inq_filename(2499).to_qstring()));
}

TEST(AnnotatedImageSetCopies, MoveAndRenameRefusesAnExtensionThatClimbsOut)
{
    QTemporaryDir source, target;
    QDir(source.path()).mkpath("a.x");
    VAnnotatedImageSet set;
    set.set_image_root_path(VString(source.path()));
    // Whatever follows a dot in this name contains a slash. An extension cut from the whole text
    // would bring a path into the new name and could lead the copy out of the target.
    set.add_image("a.x/../../../evil");
    const VString root = set.inq_image_root();
    ReportCapture capture;
    EXPECT_FALSE(set.move_and_rename(VString(target.path()), VString(target.path()), "p", 10));
    EXPECT_GE(capture.count(), 1);
    EXPECT_EQ(set.inq_image_root(), root);
    EXPECT_EQ(set.images[0]->filename, VString("a.x/../../../evil"));
    // The refusal has to come before the history is written.
    EXPECT_FALSE(QFile::exists(target.filePath("FileHistory.txt")));
}

TEST(AnnotatedImageSetCopies, MoveAndRenameOfAnEmptySet)
{
    QTemporaryDir source, target;
    VAnnotatedImageSet set;
    set.set_image_root_path(VString(source.path()));
    ASSERT_TRUE(set.move_and_rename(VString(target.path()), VString(target.path()), "x", 10));
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 0);
    QFile history(target.filePath("FileHistory.txt"));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    // Only the six header lines are written, as there are no pictures to list. The call still
    // succeeds and changes the root.
    EXPECT_EQ(QString::fromUtf8(history.readAll()).count('\n'), 6);
    EXPECT_EQ(set.inq_image_root(), VString(QDir(target.path()).canonicalPath() + "/"));
}

// ---- copies whose sources and targets meet --------------------------------------------------------

namespace {

// An ASSERT here ends only this helper and not the calling test. The file is flushed and closed by
// its destructor.
void put_text(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The marker for an unreadable file keeps it apart from an empty one, so a missing copy shows in
// the failure message.
QByteArray text_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(AnnotatedImageSetCopies, RenumberingIntoItsOwnRootKeepsEveryPicture)
{
    // Each picture's new name is the other's old one, and one keeps its name.
    QTemporaryDir root;
    // The first image, p00000001, becomes p00000000, and the second the reverse. Copying straight
    // to the new names would overwrite "second" with "first" before it was read, and both images
    // would end up with the same content.
    put_text(root.filePath("00000/p00000001.jpg"), "first");
    put_text(root.filePath("00000/p00000000.jpg"), "second");
    put_text(root.filePath("00000/p00000002.jpg"), "third");
    VAnnotatedImageSet set;
    set.set_image_root_path(VString(root.path()));
    set.add_image("00000/p00000001.jpg");
    set.add_image("00000/p00000000.jpg");
    set.add_image("00000/p00000002.jpg");
    ASSERT_TRUE(set.move_and_rename(VString(root.path()), VString(root.path()), "p", 10));
    const char* const texts[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(text_of(set.inq_filename(i).to_qstring()), QByteArray(texts[i])) << i;
    // Hidden files are counted too, so temporary copies left behind would show. FileHistory.txt
    // goes into the folder above and is not among the three.
    EXPECT_EQ(QDir(root.filePath("00000")).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(AnnotatedImageSetCopies, MovingIntoAFolderInsideTheRootCopiesBeforeItReplaces)
{
    // The first picture's target is the second picture's source.
    QTemporaryDir root;
    // a.jpg goes to sub/a.jpg, and sub/a.jpg goes to sub/sub/a.jpg. If the first copy replaced its
    // target at once, the second would read "outer" in place of "inner".
    put_text(root.filePath("a.jpg"), "outer");
    put_text(root.filePath("sub/a.jpg"), "inner");
    VAnnotatedImageSet set;
    set.set_image_root_path(VString(root.path()));
    set.add_image("a.jpg");
    set.add_image("sub/a.jpg");
    ASSERT_TRUE(set.move(VString(root.filePath("sub"))));
    EXPECT_EQ(text_of(set.inq_filename(0).to_qstring()), "outer");
    EXPECT_EQ(text_of(set.inq_filename(1).to_qstring()), "inner");

    // Two names of one picture go to one target: it is copied once.
    QTemporaryDir other, target;
    put_text(other.filePath("x.jpg"), "x");
    // The folder d has to exist for d/../x.jpg to resolve, in the source for reading and in the
    // target for writing.
    QDir(other.path()).mkpath("d");
    QDir(target.path()).mkpath("d");
    VAnnotatedImageSet twice;
    twice.set_image_root_path(VString(other.path()));
    twice.add_image("x.jpg");
    twice.add_image("d/../x.jpg");
    ASSERT_TRUE(twice.move(VString(target.path())));
    EXPECT_EQ(text_of(target.filePath("x.jpg")), "x");
    // Hidden files are included, so this also rules out a leftover temporary file.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AnnotatedImageSetCopies, StoredNamesOutsideTheSourceRootAreNeitherReadNorReplaced)
{
    // src/ and dst/ side by side; the set names ../dst/x.jpg and ../private/notes.txt.
    QTemporaryDir top;
    put_text(top.filePath("src/a.jpg"), "a");
    put_text(top.filePath("dst/x.jpg"), "the user's picture");
    put_text(top.filePath("private/notes.txt"), "private");
    QDir(top.path()).mkpath("out");
    // With dst/ as the destination, ../dst/x.jpg names one file both as source and as target, the
    // user's own picture. The second name points to a file that is neither in the source nor in
    // the destination.
    for (const char* outside : {"../dst/x.jpg", "../private/notes.txt"}) {
        VAnnotatedImageSet set;
        set.set_image_root_path(VString(top.filePath("src")));
        // A valid picture stands first, so that the later check for dst/a.jpg can tell whether
        // anything was copied before the refusal.
        set.add_image("a.jpg");
        set.add_image(outside);
        const VString root = set.inq_image_root();
        ReportCapture capture;
        EXPECT_FALSE(set.move(VString(top.filePath("dst")))) << outside;
        EXPECT_FALSE(set.move_and_rename(VString(top.filePath("out")), VString(top.filePath("out")), "p", 10))
            << outside;
        // The messages of both calls are gathered, and one that names the outside read is enough.
        const QStringList messages = capture.inq_messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [](const QString& m) { return m.contains("would be read from outside"); }))
            << outside;
        EXPECT_EQ(set.inq_image_root(), root);
    }
    EXPECT_EQ(text_of(top.filePath("dst/x.jpg")), "the user's picture");
    EXPECT_FALSE(QFile::exists(top.filePath("dst/a.jpg")));
    // Nothing at all was written into the renumbered set's root.
    EXPECT_EQ(QDir(top.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0);
}

// A set whose pics/ is a link to a folder elsewhere: every operation that copies the
// pictures reads them through the link and writes plain files, while a name whose ".."
// climbs out of the root, through the link or not, is still refused.
TEST(AnnotatedImageSetCopies, PicturesReachedThroughALinkedFolderAreCopied)
{
    QTemporaryDir top;
    QDir(top.path()).mkpath("src");
    write_picture(top.filePath("elsewhere/a.png"), 10, 8, 21);
    write_picture(top.filePath("src/b.png"), 10, 8, 22);
    // The picture really exists, so escaping names are refused for where they lead and not because
    // nothing is there.
    write_picture(top.filePath("outside.png"), 10, 8, 23);
    ASSERT_TRUE(QFile::link(top.filePath("elsewhere"), top.filePath("src/pics")));
    // Builds the set anew for each run, since a successful operation changes its root and names.
    // extra is a third picture name, or null for a set of only the two valid ones.
    auto linked_set = [&](const char* extra) {
        VAnnotatedImageSet set;
        set.set_image_root_path(VString(top.filePath("src")));
        set.add_object_type("face");
        set.add_bounding_box_info("face", "box");
        for (const char* name : {"pics/a.png", "b.png", extra}) {
            if (!name)
                continue;
            set.add_image(name);
            set.add_object_instance("face", "f1")->add_bounding_box("box", VRect(VPoint2D(5, 4), 4, 4, 0));
        }
        return set;
    };
    // Wraps the four calls in one signature, so that the same checks run over all of them. For
    // move_and_rename the destination serves both as the new root and as the renumbering folder.
    struct Operation {
        const char* name;
        std::function<bool(VAnnotatedImageSet&, const VString&)> run;
        // Where the linked picture lands below the destination.
        const char* linked_copy;
    };
    const Operation operations[] = {
        {"move", [](VAnnotatedImageSet& s, const VString& d) { return s.move(d); }, "pics/a.png"},
        {"crop", [](VAnnotatedImageSet& s, const VString& d) { return s.crop_to_annotations(d, {"box"}, 0); },
         "pics/a.png"},
        {"rescale", [](VAnnotatedImageSet& s, const VString& d) { return s.rescale(d, 0.5); }, "pics/a.png"},
        {"move and rename",
         [](VAnnotatedImageSet& s, const VString& d) { return s.move_and_rename(d, d, "p", 10); },
         "00000/p00000000.png"},
    };
    int round = 0;
    for (const Operation& operation : operations) {
        const QString destination = top.filePath(QString("dst%1").arg(round++));
        // Crop and rescale write into the folders a picture's name gives; they are there.
        QDir(top.path()).mkpath(destination + "/pics");
        VAnnotatedImageSet set = linked_set(nullptr);
        ASSERT_TRUE(operation.run(set, VString(destination))) << operation.name;
        const QFileInfo copy(destination + "/" + operation.linked_copy);
        // QFileInfo follows links when asked whether a file exists, so isSymLink is tested as
        // well, to make sure that a real file was written and not another link.
        EXPECT_TRUE(copy.exists() && copy.isFile() && !copy.isSymLink()) << operation.name;
        EXPECT_EQ(set.inq_image_root(), VString(QDir(destination).canonicalPath() + "/")) << operation.name;
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(QFile::exists(set.inq_filename(i).to_qstring())) << operation.name << " " << i;

        // Climbing out of the root through the link, or past it, is refused and changes nothing.
        for (const char* escaping : {"pics/../../outside.png", "../outside.png"}) {
            const QString refused_destination = destination + "-refused";
            QDir(top.path()).mkpath(refused_destination);
            // Both escaping names use the same folder, so it is emptied before each run, and the
            // check for no entries speaks only of the run just made.
            QDir(refused_destination).removeRecursively();
            QDir(top.path()).mkpath(refused_destination);
            VAnnotatedImageSet escaping_set = linked_set(escaping);
            const VString root = escaping_set.inq_image_root();
            ReportCapture capture;
            EXPECT_FALSE(operation.run(escaping_set, VString(refused_destination))) << operation.name << " " << escaping;
            const QStringList messages = capture.inq_messages();
            EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                    [](const QString& m) { return m.contains("would be read from outside"); }))
                << operation.name << " " << escaping;
            EXPECT_EQ(escaping_set.inq_image_root(), root);
            EXPECT_EQ(QDir(refused_destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                      0)
                << operation.name << " " << escaping;
        }
    }
}

// ---- merging and differences ---------------------------------------------------------------------

TEST(AnnotatedImageSetMerge, PathsOfMergedImages)
{
    QTemporaryDir root_a, root_b;
    QDir(root_a.path()).mkpath("inner");
    VAnnotatedImageSet a;
    a.set_image_root_path(VString(root_a.path()));
    a.add_object_type("face");
    a.add_point_info("face", "nose");
    a.add_image("inner/x.png");
    a.add_object_instance("face", "f1")->add_point("nose", VPoint2D(1, 1));

    // B's root lies inside A's: its images keep names relative to A's root.
    VAnnotatedImageSet b;
    b.set_image_root_path(VString(root_a.filePath("inner")));
    b.add_object_type("face");
    b.add_point_info("face", "nose");
    b.add_point_info("face", "chin");
    b.add_object_type("hand");
    // A's inner/x.png and this x.png under A's inner/ resolve to one path. The images must
    // therefore be joined, and their objects f1 and f2 end up together.
    b.add_image("x.png"); // the same file as A's first image
    b.add_object_instance("face", "f2")->add_point("chin", VPoint2D(2, 2));
    b.add_image("y.png");

    VAnnotatedImageSet c;
    c.set_image_root_path(VString(root_b.path()));
    c.add_object_type("face");
    c.add_image("z.png");

    a.merge(b);
    a.merge(c);
    const auto set = through_file(a);
    // The type "hand" is taken over although no object in B uses it.
    EXPECT_EQ(set->inq_object_type_names(), (std::vector<VString>{"face", "hand"}));
    EXPECT_TRUE(set->has_annotation_info("face", "chin"));
    // Four images went in, and the two that name the same file became one.
    ASSERT_EQ(set->inq_no_images(), 3);
    EXPECT_EQ(set->images[0]->filename, VString("inner/x.png"));
    EXPECT_EQ(set->images[0]->inq_no_objects(), 2); // f1 and the merged f2
    EXPECT_EQ(set->images[1]->filename, VString("inner/y.png"));
    // C's root lies outside A's, so its image can't be named relative to A and gets its full path.
    EXPECT_EQ(set->images[2]->filename, VString(QDir(root_b.path()).canonicalPath() + "/z.png"));
    // B is unchanged.
    EXPECT_EQ(b.inq_no_images(), 2);
}

TEST(AnnotatedImageSetMerge, OnlyTheLeadingRootIsTakenOff)
{
    // B's root repeats A's root text further on: <A>/deep<A>/.
    QTemporaryDir root_a;
    const QString a_root = QDir(root_a.path()).canonicalPath() + "/";
    // a_root begins and ends with a slash, so the pieces join into a valid path. With a root of
    // /tmp/r/ this is /tmp/r/deep/tmp/r/.
    const QString nested = a_root + "deep" + a_root;
    ASSERT_TRUE(QDir().mkpath(nested));
    VAnnotatedImageSet a;
    a.set_image_root_path(VString(a_root));
    a.add_object_type("face");
    VAnnotatedImageSet b;
    b.set_image_root_path(VString(nested));
    b.add_object_type("face");
    b.add_image("x.png");
    a.merge(b);
    ASSERT_EQ(a.inq_no_images(), 1);
    // For the root /tmp/r/ the name has to be deep/tmp/r/x.png. Taking the root's text off
    // wherever it occurs would leave deepx.png, a file that doesn't exist.
    EXPECT_EQ(a.images[0]->filename, VString("deep" + a_root + "x.png"));
    EXPECT_EQ(a.inq_filename(0), VString(nested + "x.png"));

    // The renumbering folder is kept relative the same way.
    QTemporaryDir source;
    QFile picture(source.filePath("p.png"));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("x");
    picture.close();
    VAnnotatedImageSet c;
    c.set_image_root_path(VString(source.path()));
    c.add_image("p.png");
    ASSERT_TRUE(c.move_and_rename(VString(a_root), VString(nested), "q", 5));
    EXPECT_EQ(c.images[0]->filename, VString("deep" + a_root + "00000/q00000000.png"));
    EXPECT_TRUE(QFile::exists(c.inq_filename(0).to_qstring()));
    // The history goes into the renumbering folder, the second argument, and not into the new
    // root.
    EXPECT_TRUE(QFile::exists(nested + "FileHistory.txt"));
}

TEST(AnnotatedImageSetMerge, Differences)
{
    // The sets differ only in the nose's x value. The three images stand for an object that may
    // differ, an image without objects and an object that stays the same.
    auto make = [](double nose_x) {
        VAnnotatedImageSet set;
        set.add_object_type("face");
        set.add_point_info("face", "nose");
        set.add_continuous_info("face", "age", 0, 99);
        set.add_image("a.png");
        VAnnotatedObject* o = set.add_object_instance("face", "f1");
        o->add_point("nose", VPoint2D(nose_x, 1));
        o->add_continuous("age", 30);
        set.add_image("b.png"); // no objects
        set.add_image("c.png");
        set.add_object_instance("face", "f1")->add_continuous("age", 40);
        return set;
    };
    const VAnnotatedImageSet a = make(1);
    const VAnnotatedImageSet same = make(1);
    const VAnnotatedImageSet moved = make(5);

    ReportCapture capture;
    const VAnnotatedImageSet none = a.inq_differences(same);
    // The type is kept in the result even when no image differs.
    EXPECT_EQ(none.inq_no_object_types(), 1);
    EXPECT_EQ(none.inq_no_images(), 0);
    EXPECT_GE(capture.count(), 1); // b.png has no objects

    const auto diff = through_file(a.inq_differences(moved));
    ASSERT_EQ(diff->inq_no_images(), 1);
    // Only a.png is left; the face in c.png has the same age in both sets, so that image is
    // dropped.
    EXPECT_EQ(diff->images[0]->filename, VString("a.png"));
    const VAnnotatedObject& o = *diff->images[0]->objects[0];
    // The object in the result is named after its type and a number, not after the f1 it came
    // from.
    EXPECT_EQ(o.name, VString("face_1"));
    VPoint2D nose;
    ASSERT_TRUE(o.inq_point("nose", nose));
    // The result holds the value from the set passed as the argument, 5, and not the 1 of the set
    // the method is called on.
    EXPECT_EQ(nose.x, 5);
    // Within an object that differs, annotations that are equal in both sets are left out.
    EXPECT_FALSE(o.is_annotation_set("age"));

    // Compared with a set that has no types, the result has none either.
    EXPECT_EQ(a.inq_differences(VAnnotatedImageSet()).inq_no_object_types(), 0);
}
