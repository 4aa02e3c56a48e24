// Annotated image sets: schema operations kept in step with the objects,
// images and file names under the root, pixels loaded through the set
// (checked against libpng), selectors and random draws, and the set's XML
// document: saved, checked by libxml2, reloaded equal, damaged documents and
// failed saves.

#include <gtest/gtest.h>

#include "AnnotationTestSupport.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoPoint.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <png.h>
#include <pugixml.hpp>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <set>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// A picture file written by libpng: 8-bit RGB, pixel (x, y) = (seed + x, 2 y, seed).
bool write_png(const QString& path, int width, int height, int seed)
{
    // Three bytes per pixel, rows packed without padding. Values wrap at 256 through the casts, so
    // seed + x has to stay below that for the stated formula to hold.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = pixels.data() + (y * width + x) * 3;
            p[0] = static_cast<unsigned char>(seed + x);
            p[1] = static_cast<unsigned char>(2 * y);
            p[2] = static_cast<unsigned char>(seed);
        }
    // The simplified libpng interface expects a zeroed structure with its version set before the
    // first call.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_RGB;
    // The zeros ask for no conversion to 8 bits and for a row stride worked out from the width;
    // libpng returns 0 on failure.
    return png_image_write_to_file(&png, path.toUtf8().constData(), 0, pixels.data(), 0, nullptr) != 0;
}

// libpng's decode of the file as RGB bytes; empty when it cannot be read.
std::vector<unsigned char> decode_png(const QString& path, int& width, int& height)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.toUtf8().constData()))
        return {};
    // Set after the header is read and before the buffer is sized: it selects the output layout,
    // and PNG_IMAGE_SIZE depends on it.
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> buffer(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, buffer.data(), 0, nullptr))
        return {};
    // The caller's width and height are written only after a complete decode, so a failure leaves
    // them as they were.
    width = static_cast<int>(png.width);
    height = static_cast<int>(png.height);
    return buffer;
}

// Must stay equal to the folder part of sub_folder_picture: BuiltSet creates this folder and then
// writes the picture into it.
const char* const sub_folder_name = "Übersicht 写真";
const char* const sub_folder_picture = "Übersicht 写真/Bild ß.png";

// A set of the eight kinds over two pictures, one in a sub-folder with a
// name outside Latin-1; the pictures are written in root.
struct BuiltSet
{
    explicit BuiltSet(const QString& root)
    {
        // Types and descriptors come before images and objects, because add_object_instance
        // refuses an unknown type and a set without images.
        set.set_image_root_path(VString(root));
        // The ampersand and angle brackets have to be escaped in the saved file; the save test
        // reads this string back with a second parser.
        set.set_contents_string("faces, hands & <more>");
        set.add_object_type("face");
        set.add_bounding_box_info("face", "box");
        set.add_point_info("face", "nose");
        set.add_category_info("face", "sex", {"female", "male"});
        set.add_continuous_info("face", "age", 0, 120);
        set.add_ellipse_info("face", "eye");
        set.add_image_info("face", "mask");
        set.add_string_info("face", "note");
        set.add_contour_info("face", "lip");
        set.add_object_type("hand");
        set.add_point_info("hand", "thumb");
        set.add_boolean_category_info("hand", "left");

        set.add_image("plain.png");
        VAnnotatedObject* face = set.add_object_instance("face", "f1");
        // The numbers used here, such as 20.25 and 0.125, are exact in binary, so rounding cannot
        // blur the comparison after they pass through text.
        face->add_bounding_box("box", VRect(VPoint2D(10.5, 20.25), 8, 6, 0.125));
        face->add_point("nose", VPoint2D(11, 21));
        face->add_category("sex", 1);
        face->add_continuous("age", 37.5);
        face->add_ellipse("eye", VEllipse(VPoint2D(9, 18), 3, 2, -0.5));
        face->add_image("mask", "masks/f1 ü.png");
        face->add_string("note", "quoted \"text\" & <tags>");
        face->add_contour("lip", VContour(VPoint2D(1, 2), VPoint2D(3, 4), VPoint2D(5, 1), true));
        VAnnotatedObject* hand = set.add_object_instance("hand", "h1");
        hand->add_point("thumb", VPoint2D(2, 3)); // "left" stays unset

        set.add_image(VString(sub_folder_picture));
        // An object goes to the image added last, so f2 belongs to the picture in the sub-folder.
        VAnnotatedObject* second = set.add_object_instance("face", "f2");
        second->add_continuous("age", 5); // everything else unset

        // The set takes picture names before the files exist. The folder has to be made first, as
        // libpng does not create one.
        QDir(root).mkpath(sub_folder_name);
        ok = write_png(root + "/plain.png", 7, 5, 10) && write_png(root + "/" + sub_folder_picture, 9, 4, 100);
    }
    VAnnotatedImageSet set;
    // Tells whether both pictures were written. A constructor cannot use the ASSERT macros, which
    // return from the function, so the tests check this flag instead.
    bool ok = false;
};

// Same types, descriptors, images, objects and annotations, in order.
void expect_same_content(const VAnnotatedImageSet& a, const VAnnotatedImageSet& b)
{
    // Counts are asserted before the elements are indexed, so a shorter b is not read past its
    // end. A failed ASSERT leaves this function only; the calling test carries on.
    ASSERT_EQ(a.inq_no_object_types(), b.inq_no_object_types());
    for (int t = 0; t < a.inq_no_object_types(); ++t) {
        const VAnnotatedObjectInfo& x = *a.object_info_set[t];
        const VAnnotatedObjectInfo& y = *b.object_info_set[t];
        EXPECT_EQ(x.name, y.name);
        ASSERT_EQ(x.inq_no_annotation_infos(), y.inq_no_annotation_infos());
        for (int d = 0; d < x.inq_no_annotation_infos(); ++d) {
            EXPECT_EQ(x.annotation_infos[d]->type, y.annotation_infos[d]->type);
            EXPECT_EQ(x.annotation_infos[d]->name, y.annotation_infos[d]->name);
            EXPECT_EQ(x.annotation_infos[d]->inq_prompt(), y.annotation_infos[d]->inq_prompt());
        }
    }
    ASSERT_EQ(a.inq_no_images(), b.inq_no_images());
    for (int i = 0; i < a.inq_no_images(); ++i) {
        const VAnnotatedImage& x = *a.images[i];
        const VAnnotatedImage& y = *b.images[i];
        EXPECT_EQ(x.filename, y.filename);
        ASSERT_EQ(x.inq_no_objects(), y.inq_no_objects());
        for (int o = 0; o < x.inq_no_objects(); ++o) {
            const VAnnotatedObject& p = *x.objects[o];
            const VAnnotatedObject& q = *y.objects[o];
            EXPECT_EQ(p.name, q.name);
            EXPECT_EQ(p.object_type_name, q.object_type_name);
            ASSERT_EQ(p.inq_no_annotations(), q.inq_no_annotations());
            for (int k = 0; k < p.inq_no_annotations(); ++k) {
                const VObjectAnnotationBase& u = *p.annotations[k];
                const VObjectAnnotationBase& v = *q.annotations[k];
                EXPECT_EQ(u.name, v.name);
                // The flag is compared even for unset annotations, so a value that gets lost or
                // appears during a round trip is still noticed.
                EXPECT_EQ(u.annotation_set_flag, v.annotation_set_flag) << u.name.to_std_string();
                // Unset values are not written, so only set ones compare.
                if (u.annotation_set_flag) {
                    EXPECT_TRUE(u.is_equal(v)) << u.name.to_std_string() << " " << u.inq_text().to_std_string()
                                               << " / " << v.inq_text().to_std_string();
                }
            }
        }
    }
}

// An unreadable file gives the same result as an empty one, so callers compare with content known
// not to be empty.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncating matters when a short text replaces a longer one, as no old tail may remain. The file
// is closed, and so flushed, when the function returns.
void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// The saved file is read in three ways: xmllint judges its syntax, pugixml checks names, counts
// and order, and the library's own reader must give back an equal set.
TEST(AnnotatedImageSetFile, BuiltSetSavedCheckedAndReloadedEqual)
{
    QTemporaryDir dir;
    BuiltSet built(dir.path());
    ASSERT_TRUE(built.ok);
    const QString file = dir.filePath("set.xml");
    ASSERT_TRUE(built.set.save(VString(file)));

    // A second parser accepts the document.
    if (QStandardPaths::findExecutable("xmllint").isEmpty())
        FAIL() << "xmllint (libxml2-utils) is not installed";
    QProcess lint;
    lint.start("xmllint", {"--noout", file});
    // Also false when the program cannot start or runs beyond 30 seconds; the exit code below
    // means something only after a normal finish.
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

    // The root, the list elements and their counts, read with pugixml.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(file.toUtf8().constData()));
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.name(), "annotated_image_set");
    EXPECT_EQ(QString::fromUtf8(root.attribute("image_root_path").value()), dir.path());
    EXPECT_STREQ(root.attribute("contents_string").value(), "faces, hands & <more>");
    EXPECT_STREQ(root.first_attribute().name(), "image_root_path");
    // The place of the two lists matters as much as their names, since the reader takes the first
    // child as object types and the second as images.
    const pugi::xml_node types = root.first_child();
    EXPECT_STREQ(types.name(), "object_info_set");
    EXPECT_STREQ(types.attribute("no_objects").value(), "2");
    const pugi::xml_node image_list = types.next_sibling();
    EXPECT_STREQ(image_list.name(), "image_set");
    EXPECT_STREQ(image_list.attribute("no_images").value(), "2");
    EXPECT_EQ(QString::fromUtf8(image_list.last_child().attribute("filename").value()),
              QString::fromUtf8(sub_folder_picture));

    // The braces are needed: with VString(file) in round brackets the line would declare a
    // function instead of a set.
    VAnnotatedImageSet reloaded(VString{file});
    expect_same_content(built.set, reloaded);
    EXPECT_EQ(reloaded.inq_image_root_path(), built.set.inq_image_root_path());
    EXPECT_EQ(reloaded.inq_contents_string(), built.set.inq_contents_string());
    // Object 1 of the first image is the hand, whose "left" was never given a value; reading must
    // not turn its default into a set one.
    EXPECT_FALSE(reloaded.inq_annotated_image(0)->inq_object(1)->is_annotation_set("left"));
    EXPECT_FALSE(reloaded.inq_annotated_image(1)->inq_object(0)->is_annotation_set("nose"));

    // The copy differs only by its empty contents string.
    const VAnnotatedImageSet copy(built.set);
    expect_same_content(built.set, copy);
    EXPECT_EQ(copy.inq_image_root_path(), built.set.inq_image_root_path());
    EXPECT_TRUE(copy.inq_contents_string().is_empty());
}

// Checks the names built from the root, compares loaded pixels with libpng's decode of the same
// file, and then tries bad indices and the several ways to look an image up.
TEST(AnnotatedImageSetFile, PicturesLoadThroughTheRoot)
{
    QTemporaryDir dir;
    BuiltSet built(dir.path());
    ASSERT_TRUE(built.ok);
    const VAnnotatedImageSet& set = built.set;
    // The temporary folder may be reached through a symbolic link, so the expected root is
    // resolved too; the set's root ends with a slash.
    const QString canonical = QDir(dir.path()).canonicalPath() + "/";
    EXPECT_EQ(set.inq_image_root().to_qstring(), canonical);
    EXPECT_EQ(set.inq_filename(1).to_qstring(), canonical + QString::fromUtf8(sub_folder_picture));
    EXPECT_EQ(set.inq_short_filename(1).to_qstring(), QString::fromUtf8("Bild ß.png"));
    EXPECT_EQ(set.inq_filenames().inq_size(), 2);

    int width = 0, height = 0;
    const std::vector<unsigned char> expected = decode_png(dir.path() + "/" + sub_folder_picture, width, height);
    ASSERT_FALSE(expected.empty());
    const VArray pixels = set.inq_image(1);
    ASSERT_EQ(pixels.inq_no_cols(), width);
    ASSERT_EQ(pixels.inq_no_rows(), height);
    ASSERT_EQ(pixels.inq_no_layers(), 3);
    // The array is addressed by row, column and layer, the libpng buffer as interleaved RGB. For x
    // = 2, y = 3 in this 9 x 4 picture the bytes start at (3 * 9 + 2) * 3 = 87 and hold 102, 6,
    // 100.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(pixels(y, x, c), expected[static_cast<std::size_t>((y * width + x) * 3 + c)])
                    << x << "," << y << "," << c;
    const VImage image = set.inq_vimage(1);
    EXPECT_EQ(image.inq_no_cols(), width);
    EXPECT_EQ(image.inq_red(0), expected[0]);

    // Created after the valid calls, so the messages examined below come from the invalid ones.
    // Index 2 is one past the end of the two images.
    ReportCapture capture;
    EXPECT_TRUE(set.inq_filename(2).is_empty());
    EXPECT_TRUE(reported(capture, "VAnnotatedImageSet::inq_filename - file index is invalid"));
    EXPECT_TRUE(set.inq_relative_filename(-1).is_empty());
    EXPECT_TRUE(reported(capture, "VAnnotatedImageSet::inq_relative_filename - file index is invalid"));
    EXPECT_EQ(set.inq_annotated_image(-1), nullptr);
    EXPECT_TRUE(reported(capture, "VAnnotatedImageSet::inq_annotated_image -- index out of range "));
    // The same image is found by its full path or by its name relative to the root.
    EXPECT_EQ(set.inq_annotated_image(set.inq_filename(1)), set.images[1].get());
    EXPECT_EQ(set.inq_annotated_image(VString("plain.png")), set.images[0].get());
    // These lookups take the bare file name without its sub-folder, and a full path whose given
    // root "/x/" is removed before comparing.
    EXPECT_EQ(set.find_image_by_name("Bild ß.png"), set.images[1].get());
    EXPECT_EQ(set.find_image("/x/plain.png", "/x/"), set.images[0].get());
    EXPECT_EQ(set.inq_image_index("plain.png"), 0);
}

TEST(AnnotatedImageSetFile, RootResolution)
{
    VAnnotatedImageSet set;
    // Without a root path the current folder serves as root.
    EXPECT_EQ(set.inq_image_root().to_qstring(), QDir::current().canonicalPath() + "/");
    set.set_image_root_path("/nonexistent/folder/for/sure");
    // The root was already asked for above, so the new path must replace any remembered answer. A
    // missing folder has an empty canonical path in Qt, and the expected root is the bare slash.
    EXPECT_EQ(set.inq_image_root(), VString("/"));
    set.add_image("a.png");
    EXPECT_EQ(set.inq_filename(0), VString("/a.png"));
}

// A selector is either a mask with one 0 or 1 per image or a list of indices. Three tiny pictures
// with different blue values show which ones come back and in what order.
TEST(AnnotatedImageSetFile, SelectorsAndRandomImages)
{
    QTemporaryDir dir;
    VAnnotatedImageSet set;
    set.set_image_root_path(VString(dir.path()));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(write_png(dir.filePath(QString("p%1.png").arg(i)), 2, 2, 10 * i));
        set.add_image(VString(QString("p%1.png").arg(i)));
    }
    // Each picture is told by its blue value: 0, 10, 20.
    auto blues = [](const std::vector<VArray>& pictures) {
        std::vector<int> b;
        for (const VArray& p : pictures)
            b.push_back(static_cast<int>(p(0, 0, 2)) / 10);
        return b;
    };
    auto row = [](std::vector<double> v) {
        VArray a(1, static_cast<int>(v.size()));
        for (std::size_t i = 0; i < v.size(); ++i)
            a(static_cast<int>(i)) = v[i];
        return a;
    };
    // Three values of 0 or 1 for three images make a mask: pictures 0 and 2 are kept.
    EXPECT_EQ(blues(set.inq_image_vector(row({1, 0, 1}))), (std::vector<int>{0, 2}));
    // Two values cannot be a mask for three images, so the same digits are now indices, and
    // picture 1 comes before picture 0.
    EXPECT_EQ(blues(set.inq_image_vector(row({1, 0}))), (std::vector<int>{1, 0}));
    // Fractions are cut off, 2.7 giving 2, and a repeated index returns its picture twice.
    EXPECT_EQ(blues(set.inq_image_vector(row({2.7, 2}))), (std::vector<int>{2, 2}));
    // One bad entry refuses the whole list, even beside a valid 0: index 3 is past the end, -1
    // lies before the start and NaN is no index.
    for (const std::vector<double>& refused : {std::vector<double>{0, 3}, {-1}, {0, std::nan("")}}) {
        ReportCapture capture;
        EXPECT_TRUE(set.inq_image_vector(row(refused)).empty());
        EXPECT_TRUE(reported(capture, "VAnnotatedImageSet::inq_image_vector -- input array should be either binary or "
                                      "a list of indices"));
    }
    // Each zero in this 2 x 2 array would be a valid index, yet the array is refused, as it is not
    // a single list.
    EXPECT_TRUE(set.inq_image_vector(VArray(2, 2)).empty());
    EXPECT_EQ(blues(set.inq_all_images()), (std::vector<int>{0, 1, 2}));

    // Up to the number of images a draw holds no picture twice. The set drops duplicates, so equal
    // sizes prove it; repeated trials make a chance pass unlikely.
    for (int k = 1; k <= 3; ++k)
        for (int trial = 0; trial < 20; ++trial) {
            const std::vector<int> drawn = blues(set.inq_random_images(k));
            ASSERT_EQ(static_cast<int>(drawn.size()), k);
            EXPECT_EQ(std::set<int>(drawn.begin(), drawn.end()).size(), drawn.size());
        }
    // Seven pictures out of three cannot be distinct, so repeats are allowed here. If the 140
    // draws are even and independent, the chance of missing some picture is about 3 * (2/3)^140,
    // below 1e-24.
    std::set<int> seen;
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<int> drawn = blues(set.inq_random_images(7));
        ASSERT_EQ(drawn.size(), 7u);
        for (int b : drawn) {
            EXPECT_GE(b, 0);
            EXPECT_LE(b, 2);
            seen.insert(b);
        }
    }
    EXPECT_EQ(seen.size(), 3u);
    // Neither a request for no pictures nor a draw from an empty set yields anything; the capture
    // keeps possible reports out of the test's output.
    ReportCapture capture;
    EXPECT_TRUE(set.inq_random_images(0).empty());
    EXPECT_TRUE(VAnnotatedImageSet().inq_random_images(4).empty());
}

// Follows one set through additions, reordering and removals. After each change of a type's
// descriptors, the objects already created must carry the same annotations in the same order.
TEST(AnnotatedImageSet, SchemaKeptInStepWithObjects)
{
    VAnnotatedImageSet set;
    ReportCapture capture;
    // The missing image is reported before the unknown type, though both apply here; with an image
    // added, the same call reports the type.
    EXPECT_EQ(set.add_object_instance("face", "f"), nullptr);
    EXPECT_TRUE(reported(capture,
                         "VAnnnotatedImageSet::add_object_instance -- cannot add instance as there are no images"));
    set.add_image("a.png");
    EXPECT_EQ(set.add_object_instance("face", "f"), nullptr);
    EXPECT_TRUE(reported(capture, "VAnnotatedImageSet::add_object_instance -- object type does not exist"));
    set.add_object_type("face");
    set.add_object_type("hand");
    set.add_point_info("face", "nose");
    ASSERT_NE(set.add_object_instance("face", "f"), nullptr);
    // Within an image a name may be used once per type: a second face "f" is refused, while a hand
    // "f" is accepted.
    EXPECT_EQ(set.add_object_instance("face", "f"), nullptr);
    EXPECT_TRUE(reported(capture, "VAnnotatedImageSet::add_object_instance -- object already added"));
    EXPECT_NE(set.add_object_instance("hand", "f"), nullptr);
    set.add_image("b.png");
    set.add_object_instance("face", "g");

    // A new descriptor reaches every object of its type, unset.
    ASSERT_NE(set.add_bounding_box_info("face", "box"), nullptr);
    // Face "f" lies in the first image and "g" in the second, so the loop shows that the new
    // descriptor reaches beyond the latest image.
    for (int i = 0; i < 2; ++i) {
        const VAnnotatedObject* face = set.inq_annotated_image(i)->inq_object_by_name(i == 0 ? "f" : "g");
        EXPECT_EQ(face->inq_annotation_names(), (std::vector<VString>{"nose", "box"}));
        EXPECT_FALSE(face->is_annotation_set("box"));
    }
    EXPECT_EQ(set.inq_annotated_image(0)->inq_object(1)->inq_no_annotations(), 0);
    // These refusals are silent: "nose" is taken within the type even for another kind, and "foot"
    // is unknown. The unchanged message count and the two descriptors left show that nothing else
    // happened.
    const int before = capture.count();
    EXPECT_EQ(set.add_category_info("face", "nose", {"a"}), nullptr);
    EXPECT_EQ(set.add_point_info("foot", "toe"), nullptr);
    EXPECT_EQ(capture.count(), before);
    EXPECT_EQ(set.inq_no_annotation_infos(), 2);

    std::unique_ptr<VObjectAnnotationInfoBase> kept = std::make_unique<VObjectAnnotationInfoPoint>("x");
    // std::move merely offers the pointer. Had the refused call taken it, the accepted one below
    // would be handed null.
    EXPECT_FALSE(set.add_annotation_info("foot", std::move(kept)));
    EXPECT_TRUE(kept); // the caller keeps it
    EXPECT_TRUE(set.add_annotation_info("hand", std::move(kept)));
    EXPECT_EQ(set.inq_annotated_image(0)->inq_object(1)->inq_annotation_names(), (std::vector<VString>{"x"}));
    set.add_point_info("hand", "nose");

    // A name that no type declares gives 0.
    EXPECT_EQ(set.inq_annotation_type("box"), 3);
    EXPECT_EQ(set.inq_annotation_type("absent"), 0);
    // Counting runs through the types in order: face has nose and box at 0 and 1, hand has x and
    // nose at 2 and 3. Index 4 is therefore past the end.
    EXPECT_EQ(set.inq_nth_annotation_info(2)->name, VString("x"));
    EXPECT_EQ(set.inq_nth_annotation_info(4), nullptr);
    // An empty list of names is met by each type, and "nose" is declared by both.
    EXPECT_EQ(set.inq_object_types_with_annotations({}), (std::vector<VString>{"face", "hand"}));
    EXPECT_EQ(set.inq_object_types_with_annotations({"nose"}), (std::vector<VString>{"face", "hand"}));
    // The part before the double colon names the annotation, so "box::center_x" leads to face
    // through its box.
    EXPECT_EQ(set.inq_object_types_with_sub_annotations({"box::center_x"}), (std::vector<VString>{"face"}));
    set.add_object_type("empty");
    // The type just added has no descriptors and must not appear among those that declare "x".
    EXPECT_EQ(set.inq_object_types_with_annotations({"x"}), (std::vector<VString>{"hand"}));
    EXPECT_EQ(set.inq_object_type_of_sub_annotation("x::y"), VString("hand"));
    EXPECT_EQ(set.inq_object_type_of_annotation("absent"), VString());

    // The order is nose, box: the first cannot go up nor the last down. Moving box up swaps them,
    // and the objects in the images follow.
    EXPECT_FALSE(set.move_annotation_info_up("face", "nose"));
    EXPECT_FALSE(set.move_annotation_info_down("face", "box"));
    EXPECT_TRUE(set.move_annotation_info_up("face", "box"));
    EXPECT_EQ(set.inq_annotated_image(1)->inq_object(0)->inq_annotation_names(),
              (std::vector<VString>{"box", "nose"}));

    // Removing by name reaches every type that declares it.
    EXPECT_TRUE(set.remove_annotation_info("nose"));
    EXPECT_FALSE(set.has_annotation_info("face", "nose"));
    EXPECT_FALSE(set.has_annotation_info("hand", "nose"));
    EXPECT_EQ(set.inq_annotated_image(0)->inq_object(1)->inq_annotation_names(), (std::vector<VString>{"x"}));
    // A second removal finds nothing and returns false.
    EXPECT_FALSE(set.remove_annotation_info("face", "nose"));
    EXPECT_TRUE(set.remove_all_annotation_infos());
    EXPECT_EQ(set.inq_no_annotation_infos(), 0);
    EXPECT_FALSE(set.remove_annotation_infos("foot"));

    EXPECT_TRUE(set.remove_object_type("hand"));
    // Removing the type takes its objects along: the first image held a face and a hand, and the
    // face remains.
    EXPECT_EQ(set.inq_annotated_image(0)->inq_no_objects(), 1);
    EXPECT_FALSE(set.remove_object_type("hand"));
    // Once index 0 is gone, "a.png" can no longer be found by path, while "b.png" is still matched
    // after "/r/" is removed.
    EXPECT_TRUE(set.remove_image(0));
    EXPECT_FALSE(set.remove_image(5));
    EXPECT_FALSE(set.remove_image("/r/a.png", "/r/"));
    EXPECT_TRUE(set.remove_image("/r/b.png", "/r/"));
    EXPECT_EQ(set.inq_no_images(), 0);
}

// The reader goes by the position of the root's children, not by their names or declared counts.
// Each case gives a document and the numbers of types and images it must yield.
TEST(AnnotatedImageSetFile, DocumentsReadByPosition)
{
    const struct
    {
        const char* name;
        const char* xml;
        int types, images;
    } cases[] = {
        {"renamed lists",
         R"(<annotated_image_set image_root_path="/r" contents_string="c"><types><object_info name="t"/></types><pictures><annotated_image filename="a.png"/></pictures></annotated_image_set>)",
         1, 1},
        {"swapped lists",
         R"(<annotated_image_set><image_set no_images="1"><annotated_image filename="a.png"/></image_set><object_info_set no_objects="1"><object_info name="t"/></object_info_set></annotated_image_set>)",
         1, 1},
        {"counts that lie",
         R"(<annotated_image_set><object_info_set no_objects="9"/><image_set no_images="5"><annotated_image filename="a.png"/><annotated_image filename="b.png"/></image_set></annotated_image_set>)",
         0, 2},
        {"no lists", R"(<annotated_image_set image_root_path="/r" contents_string="c"/>)", 0, 0},
        {"one list", R"(<annotated_image_set><object_info_set><object_info name="t"/></object_info_set></annotated_image_set>)",
         1, 0},
        {"a third child ignored",
         R"(<annotated_image_set><a/><b/><c><annotated_image/></c></annotated_image_set>)", 0, 0},
    };
    for (const auto& c : cases) {
        ParsedText parsed(c.xml);
        VAnnotatedImageSet set;
        // An image from before the read must vanish; were the content appended instead, each image
        // count would be one too high.
        set.add_image("old.png");
        EXPECT_TRUE(set.read_from_xml(parsed.root)) << c.name;
        EXPECT_EQ(set.inq_no_object_types(), c.types) << c.name;
        EXPECT_EQ(set.inq_no_images(), c.images) << c.name;
    }
    // Swapped: the image elements were taken for object types.
    ParsedText swapped(cases[1].xml);
    // The counts of the swapped case look right by themselves. The empty names reveal the
    // exchange: an image element has no name attribute, and an object_info element no filename.
    VAnnotatedImageSet set;
    set.read_from_xml(swapped.root);
    EXPECT_TRUE(set.object_info_set[0]->name.is_empty());
    EXPECT_TRUE(set.images[0]->filename.is_empty());
}

// A wrong root element must leave the set untouched, whereas an accepted document replaces the
// whole content, including a root folder that was already resolved.
TEST(AnnotatedImageSetFile, WrongRootRefusedAndRereadRoot)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("one");
    QDir(dir.path()).mkpath("two");
    VAnnotatedImageSet set;
    set.set_image_root_path(VString(dir.filePath("one")));
    set.set_contents_string("kept");
    set.add_image("keep.png");
    EXPECT_TRUE(set.inq_filename(0).to_qstring().endsWith("/one/keep.png")); // fills the cache

    ParsedText wrong(R"(<annotated_image filename="x.png"/>)");
    ReportCapture capture;
    EXPECT_FALSE(set.read_from_xml(wrong.root));
    EXPECT_TRUE(reported(capture, "VAnnotatedImageSet::read_from_xml - could not find 'annotated_image_set' field"));
    EXPECT_EQ(set.inq_no_images(), 1);
    EXPECT_EQ(set.inq_contents_string(), VString("kept"));

    // This document has no contents_string, so the old text "kept" must be cleared, not carried
    // over.
    ParsedText other(QString(R"(<annotated_image_set image_root_path="%1"><object_info_set/><image_set><annotated_image filename="new.png"/></image_set></annotated_image_set>)")
                         .arg(dir.filePath("two"))
                         .toUtf8());
    EXPECT_TRUE(set.read_from_xml(other.root));
    EXPECT_EQ(set.inq_no_images(), 1);
    EXPECT_TRUE(set.inq_contents_string().is_empty());
    // A root remembered from the first folder would give "/one/new.png" here.
    EXPECT_TRUE(set.inq_filename(0).to_qstring().endsWith("/two/new.png")) << set.inq_filename(0).to_std_string();

    // A file that is not a document empties the set and reports.
    EXPECT_FALSE(set.load(VString(dir.filePath("missing.xml"))));
    // Unlike the refused element above, which kept the old image, a failed load leaves no images.
    EXPECT_EQ(set.inq_no_images(), 0);
}

// Loads many damaged copies of a good file. No particular outcome is demanded of a single copy;
// each has to be either refused or read into a set that can be used without a crash.
TEST(AnnotatedImageSetFile, DamagedDocumentsFailOrReadPartly)
{
    QTemporaryDir dir;
    BuiltSet built(dir.path());
    const QString good = dir.filePath("good.xml");
    ASSERT_TRUE(built.set.save(VString(good)));
    const QByteArray bytes = file_bytes(good);
    // Guards the loops below against a nearly empty document: above 500 bytes there are at least
    // 72 cuts.
    ASSERT_GT(bytes.size(), 500);
    const QString damaged = dir.filePath("damaged.xml");
    int read_whole = 0, refused = 0;
    auto try_load = [&](const QByteArray& content) {
        write_bytes(damaged, content);
        ReportCapture capture; // keeps the expected reports off the log
        VAnnotatedImageSet set;
        if (set.load(VString(damaged))) {
            ++read_whole;
            // Whatever was read can be walked, written and queried.
            for (int i = 0; i < set.inq_no_images(); ++i)
                for (const auto& object : set.images[i]->objects)
                    for (const auto& annotation : object->annotations) {
                        // The results are dropped on purpose, as the calls serve to touch each
                        // value that was read.
                        annotation->inq_text();
                        annotation->inq_bounding_rect();
                    }
            set.write_to_xml();
        } else {
            ++refused;
        }
    };
    // Cuts the document at each seventh byte, starting with an empty file.
    for (int length = 0; length < bytes.size(); length += 7)
        try_load(bytes.left(length));
    // The fixed seed makes the same 400 damaged copies come up in each run, so a failure can be
    // repeated.
    set_random_seed(1234);
    for (int trial = 0; trial < 400; ++trial) {
        QByteArray flipped = bytes;
        // Relies on random_unit staying below 1; a result of exactly 1 would point one past the
        // last byte.
        const int at = static_cast<int>(random_unit() * flipped.size());
        // Turns over a single bit. Changing bit 1 of '<' (0x3C), for instance, makes it '>' (0x3E)
        // and breaks a tag, while a hit inside a text may go unnoticed.
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << static_cast<int>(random_unit() * 8)));
        try_load(flipped);
    }
    // Both outcomes must occur, otherwise one branch of try_load would never have been exercised.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read_whole, 0);
}

TEST(AnnotatedImageSetFile, KindCheckAfterAMismatchedDocument)
{
    // "nose" is declared a point but stored as a box, "box" declared a box
    // but stored as a point.
    ParsedText parsed(R"(<annotated_image_set image_root_path="" contents_string="">
      <object_info_set no_objects="1"><object_info name="face" no_annotations="2">
        <object_annotation_info name="box" type="bounding_box"/><object_annotation_info name="nose" type="point"/>
      </object_info></object_info_set>
      <image_set no_images="1"><annotated_image no_objects="1" filename="a.png">
        <annotated_object object_type_name="face" name="f" no_annotations="2">
          <object_annotation name="nose" type="bounding_box" annotation_set_flag="true"><data center_x="1" center_y="2" width="3" height="4" angle="0"/></object_annotation>
          <object_annotation name="box" type="point" annotation_set_flag="false"><data x="5" y="6" occluded="false"/></object_annotation>
        </annotated_object></annotated_image></image_set></annotated_image_set>)");
    VAnnotatedImageSet set;
    ReportCapture capture;
    // A mismatch of kinds is reported but does not make the read fail; the annotations keep the
    // kind in which they were stored.
    ASSERT_TRUE(set.read_from_xml(parsed.root));
    EXPECT_TRUE(reported(capture, "VAnnotatedObject::read_from_xml -- annotation nose is a bounding_box, its type "
                                  "declares a point"));
    VAnnotatedObject* face = set.inq_annotated_image(0)->inq_object(0);
    // Taken before the refused calls, so that any partial change to the stored values can be seen
    // afterwards.
    const QString before_nose = face->inq_annotation_by_name("nose")->inq_text().to_qstring();
    const QString before_box = face->inq_annotation_by_name("box")->inq_text().to_qstring();

    // The declared kind is right for this call, but the stored object is a box, so writing a point
    // into it must be refused. The nines differ from the stored numbers, so a stray write would
    // show.
    EXPECT_EQ(face->add_point("nose", VPoint2D(9, 9)), nullptr);
    EXPECT_TRUE(reported(capture, "VAnnotatedObject::add_point -- annotation nose is a bounding_box, not a point"));
    EXPECT_EQ(face->add_bounding_box("box", VRect(VPoint2D(9, 9), 9, 9, 0)), nullptr);
    EXPECT_TRUE(reported(capture, "VAnnotatedObject::add_bounding_box -- annotation box is a point, not a bounding_box"));
    EXPECT_EQ(face->inq_annotation_by_name("nose")->inq_text().to_qstring(), before_nose);
    EXPECT_EQ(face->inq_annotation_by_name("box")->inq_text().to_qstring(), before_box);
    // The refused call must not mark the annotation as set either.
    EXPECT_FALSE(face->is_annotation_set("box"));
}

// Makes saving fail in three ways over or beside an existing document, and checks after the first
// two that the old file is still there byte for byte.
TEST(AnnotatedImageSetFile, FailedSaveKeepsThePreviousDocument)
{
    QTemporaryDir dir;
    BuiltSet built(dir.path());
    const QString file = dir.filePath("set.xml");
    VAnnotatedImageSet small;
    small.set_contents_string("previous");
    ASSERT_TRUE(small.save(VString(file)));
    const QByteArray previous = file_bytes(file);

    // A write cut short (the file-size limit makes every write beyond a few
    // bytes fail, as a full disk would; this holds for root as well).
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct sigaction ignore {}, old_action {};
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignoring it first
    // lets the write return an error that save can handle.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    struct rlimit tiny = old_limit;
    // Only the soft limit is lowered; the hard one stays, so an ordinary user can raise it again.
    tiny.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is kept and checked after the limit is restored, because the limit holds for the
    // whole process and would also cut off a log or report file the test program writes.
    const bool saved = built.set.save(VString(file));
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(file_bytes(file), previous);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList({"set.xml*"}, QDir::Files | QDir::Hidden), QStringList{"set.xml"});

    // A folder that cannot be written (root may write anywhere).
    if (geteuid() != 0) {
        // Without write permission on the folder no file can be created or replaced in it, though
        // reading still works. The permission is given back for the last save and for the removal
        // of the folder.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_FALSE(built.set.save(VString(file)));
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(file_bytes(file), previous);
    }
    // Missing folders are not created by save.
    EXPECT_FALSE(built.set.save(VString(dir.filePath("no/such/folder/set.xml"))));
    // The same set now saves under the same name, which shows that the failures came from the
    // conditions and not from its content.
    EXPECT_TRUE(built.set.save(VString(file)));
    EXPECT_NE(file_bytes(file), previous);
}
