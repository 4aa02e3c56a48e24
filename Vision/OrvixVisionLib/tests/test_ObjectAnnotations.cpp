// Object annotations and their descriptors: geometry, texts, sub-annotations,
// equality, the XML elements read and written, and the descriptors' prompts,
// table texts and configuration, with what a damaged document gives.

#include <gtest/gtest.h>

#include "AnnotationTestSupport.h"
#include "XmlTestSupport.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBoundingBox.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContinuous.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContour.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationEllipse.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationImage.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBoundingBox.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoContinuous.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoContour.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoEllipse.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoImage.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoPoint.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoString.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationString.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace OrvixVisionLib;

namespace {

constexpr double pi = 3.141592653589793;

// Supplies the contour shared by the flip, transform, text and equality tests. Its x values 1 and
// 3 and the closed flag passed in are what those tests calculate their expected results from, so
// changing a coordinate here changes expectations in four tests.
VContour two_point_contour(bool closed)
{
    return VContour(VPoint2D(1, 2), VPoint2D(3, 4), closed);
}

// One annotation of every kind, set, with a value.
std::vector<std::unique_ptr<VObjectAnnotationBase>> one_of_each()
{
    // The order of the entries is part of the contract: Texts pairs its expected strings with them
    // by index, the sub-annotation cases use the index as their kind, and CloneAndAssign takes
    // index 1 as the point and index 2 as the box. A new kind belongs at the end.
    std::vector<std::unique_ptr<VObjectAnnotationBase>> all;
    auto category = std::make_unique<VObjectAnnotationCategory>();
    category->category = 3;
    all.push_back(std::move(category));
    auto point = std::make_unique<VObjectAnnotationPoint>();
    point->point = VPoint2D(12.25, -3.5);
    // Set to the non-default value, so that the sub-annotation "occluded" reads 1 and a round trip
    // that dropped the attribute would come back unequal.
    point->occluded = true;
    all.push_back(std::move(point));
    // The constructor takes one size for both sides: 20.0 becomes width and height, which is why
    // the text expected for this box holds 20.000 twice and its side ratio is 1.
    all.push_back(std::make_unique<VObjectAnnotationBoundingBox>("box", 40.0, 30.0, 20.0, 0.25));
    auto continuous = std::make_unique<VObjectAnnotationContinuous>();
    continuous->value = -7.125;
    all.push_back(std::move(continuous));
    auto ellipse = std::make_unique<VObjectAnnotationEllipse>();
    ellipse->set(VPoint2D(5, 6), 8, 4, -0.75);
    all.push_back(std::move(ellipse));
    auto image = std::make_unique<VObjectAnnotationImage>();
    // A space and a letter outside ASCII, so the name also checks the encoding on its way through
    // the XML. The file itself does not have to exist for these tests.
    image->filename = "masks/ä 1.png";
    all.push_back(std::move(image));
    auto text = std::make_unique<VObjectAnnotationString>();
    // Angle brackets, an ampersand and quotes have a meaning of their own in XML, so this text
    // survives ElementsRoundTrip only if it is escaped on writing and restored on reading.
    text->content = "left <eye> & \"brow\"";
    all.push_back(std::move(text));
    auto contour = std::make_unique<VObjectAnnotationContour>();
    contour->contour = VContour(VPoint2D(1, 2), VPoint2D(3, 4), VPoint2D(5, 0.5), true);
    all.push_back(std::move(contour));
    // Names run from a0 to a7 by position and replace the name "box" given above. The flag has to
    // be set by hand, since giving an annotation a value does not set it: a point with coordinates
    // still counts as unset in ElementsRoundTrip.
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i]->name = VString::format("a%d", static_cast<int>(i));
        all[i]->annotation_set_flag = true;
    }
    return all;
}

// Sends an annotation through its XML element and builds a new one from the result. The parsed
// document ends with this function, so the returned annotation must hold its own values and not
// refer back to the nodes.
std::unique_ptr<VObjectAnnotationBase> read_back(const VObjectAnnotationBase& annotation)
{
    ParsedNode parsed(annotation.write_to_xml());
    return VObjectAnnotationBase::create_from_xml(parsed.root);
}

} // namespace

// Two mirror rules are pinned here. A box centre goes to width - x, so 10 becomes 90, while
// points, ellipse centres and contour points go to width - 1 - x, as pixel indices do, so 10
// becomes 89.
TEST(ObjectAnnotations, FlipsAtWidth100)
{
    VObjectAnnotationBoundingBox box("b", 10, 20, 6, 0.3);
    box.flip_x(100);
    EXPECT_DOUBLE_EQ(box.rect.centre.x, 90);
    EXPECT_DOUBLE_EQ(box.rect.angle, -0.3);
    VObjectAnnotationBoundingBox upright("b", 10, 20, 6, 0.0);
    upright.flip_x(100);
    // Negating 0.0 may give -0.0, which compares equal to 0.0, so this exact comparison holds with
    // either sign.
    EXPECT_EQ(upright.rect.angle, 0.0);

    VObjectAnnotationPoint point;
    point.point = VPoint2D(10, 7);
    // Flipping does not skip an invalid point: the coordinate is still mirrored and the result is
    // marked valid. The transform in the next test treats such a point differently.
    point.point.valid = false;
    point.flip_x(100);
    EXPECT_DOUBLE_EQ(point.point.x, 89);
    EXPECT_DOUBLE_EQ(point.point.y, 7);
    EXPECT_TRUE(point.point.valid);

    // A positive angle a becomes pi - a, while a negative angle or zero becomes -pi - a, so -0.5
    // gives -pi + 0.5 and 0.0 gives -pi, not pi. A full turn drops out: 2 * pi + 0.5 gives the
    // same result as 0.5.
    const struct
    {
        double angle, flipped;
    } angles[] = {{0.5, pi - 0.5}, {-0.5, -pi + 0.5}, {0.0, -pi}, {2 * pi + 0.5, pi - 0.5}};
    for (const auto& c : angles) {
        VObjectAnnotationEllipse ellipse;
        ellipse.set(VPoint2D(10, 3), 4, 2, c.angle);
        ellipse.flip_x(100);
        EXPECT_DOUBLE_EQ(ellipse.ellipse.centre.x, 89);
        EXPECT_NEAR(ellipse.ellipse.angle, c.flipped, 1e-12) << c.angle;
    }

    VObjectAnnotationContour contour;
    contour.contour = two_point_contour(true);
    contour.flip_x(100);
    // With width 100 the last column is 99, so x = 1 becomes 98 and x = 3 becomes 96. The points
    // keep their order and the contour stays closed.
    EXPECT_DOUBLE_EQ(contour.contour.inq_points()[0].x, 98);
    EXPECT_DOUBLE_EQ(contour.contour.inq_points()[1].x, 96);
    EXPECT_TRUE(contour.contour.is_closed());
}

TEST(ObjectAnnotations, ScaleTranslateAndTransform)
{
    VObjectAnnotationBoundingBox box("b", 10, 20, 6, 0.3);
    // A negative factor separates the two kinds: the centre is simply multiplied, 10 * -2 = -20,
    // but the box width would be -12 and is held at 0, whereas the ellipse below keeps its
    // negative width.
    box.scale(-2);
    EXPECT_DOUBLE_EQ(box.rect.centre.x, -20);
    EXPECT_EQ(box.rect.width, 0.0); // clamped
    VObjectAnnotationEllipse ellipse;
    ellipse.set(VPoint2D(1, 2), 4, 2, 0);
    ellipse.scale(-2);
    EXPECT_DOUBLE_EQ(ellipse.ellipse.width, -8); // not clamped
    // The scaling above already moved the centre from x = 1 to -2, so adding 1 leaves -1.
    ellipse.translate(VPoint2D(1, 1));
    EXPECT_DOUBLE_EQ(ellipse.ellipse.centre.x, -1);

    // The arguments act as angle, scale, and shift in x and y, with the shift applied last. The
    // point (1, 0) turns to (0, 1), doubles to (0, 2) and moves to (5, 2).
    const VTransform2DSim turn(pi / 2, 2.0, 5.0, 0.0);
    VObjectAnnotationPoint point;
    point.point = VPoint2D(1, 0);
    point.transform(turn);
    EXPECT_NEAR(point.point.x, 5, 1e-12);
    EXPECT_NEAR(point.point.y, 2, 1e-12);
    VObjectAnnotationPoint invalid;
    invalid.point = VPoint2D(1, 0);
    // An invalid point is left where it is. Were it transformed, x would become 5 as for the valid
    // point above.
    invalid.point.valid = false;
    invalid.transform(turn);
    EXPECT_EQ(invalid.point.x, 1.0);

    VObjectAnnotationContour contour;
    contour.contour = two_point_contour(true);
    contour.transform(turn);
    EXPECT_TRUE(contour.contour.is_closed());
    // The first point (1, 2) turns to (-2, 1), doubles to (-4, 2) and moves by 5, which gives x =
    // 1. The tolerance absorbs the rounding of pi / 2 and its sine and cosine.
    EXPECT_NEAR(contour.contour.inq_points()[0].x, 5 - 4, 1e-12);
    EXPECT_EQ(VRect(contour.contour), contour.inq_bounding_rect());

    VObjectAnnotationBoundingBox turned("b", 0, 0, 2, 0.1);
    turned.transform(turn);
    // The transform's scale acts on the size, 2 * 2 = 4, and its rotation is added to the box's
    // own angle.
    EXPECT_DOUBLE_EQ(turned.rect.width, 4);
    EXPECT_NEAR(turned.rect.angle, 0.1 + pi / 2, 1e-12);

    // Kinds without geometry ignore it and have no bounding rectangle.
    VObjectAnnotationContinuous value;
    value.value = 3;
    value.scale(2);
    value.flip_x(10);
    EXPECT_EQ(value.value, 3.0);
    EXPECT_TRUE(value.inq_bounding_rect().is_empty());
    // A valid point reports a rectangle of width 1, not an empty one. What decides is the point's
    // valid flag: the annotation was never marked as set, and clearing valid alone makes the
    // rectangle empty.
    EXPECT_EQ(point.inq_bounding_rect().width, 1.0);
    point.point.valid = false;
    EXPECT_TRUE(point.inq_bounding_rect().is_empty());
}

TEST(ObjectAnnotations, Texts)
{
    const auto all = one_of_each();
    // Real numbers carry three decimals and the category is a plain integer. A point is separated
    // by a bare comma, a box or ellipse by a comma and a space. A contour starts with 1 or 0 for
    // closed, then a comma, then each coordinate followed by a semicolon, and ends with a comma.
    const char* const expected[] = {"3",
                                    "12.250,-3.500",
                                    "40.000, 30.000, 20.000, 20.000, 0.250",
                                    "-7.125",
                                    "5.000, 6.000, 8.000, 4.000, -0.750",
                                    "masks/ä 1.png",
                                    "left <eye> & \"brow\"",
                                    "1,1.000;2.000;3.000;4.000;5.000;0.500;,"};
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i]->inq_text(), VString(expected[i])) << i;
    VObjectAnnotationContour closed;
    closed.contour = two_point_contour(true);
    EXPECT_EQ(closed.inq_text(), VString("1,1.000;2.000;3.000;4.000;,"));
    // Opening the contour changes the leading digit and nothing else; the points are written the
    // same way. Neither text depends on the annotation being marked as set.
    closed.contour.set_closed(false);
    EXPECT_EQ(closed.inq_text(), VString("0,1.000;2.000;3.000;4.000;,"));
}

TEST(ObjectAnnotations, SubAnnotationsAndTheirReports)
{
    const auto all = one_of_each();
    // The kind is an index into one_of_each, not an annotation type number. An unknown name gives
    // -1 and a report; as -1 can also be a real value, the report is what tells the two apart.
    // Names are case-sensitive, so "X" fails where "x" works. Category and continuous annotations
    // answer with their value whatever name is asked.
    const struct
    {
        int kind;
        const char* sub;
        double value;
        const char* report;
    } cases[] = {
        {0, "anything", 3, nullptr},
        {1, "x", 12.25, nullptr},
        {1, "y", -3.5, nullptr},
        {1, "occluded", 1, nullptr},
        {1, "X", -1, "VObjectAnnotationPoint::inq_sub_annotation -- annotation name not valid"},
        {2, "center_x", 40, nullptr},
        {2, "height", 20, nullptr},
        {2, "angle", 0.25, nullptr},
        {2, "min_dim_max_dim_ratio", 1, nullptr},
        {2, "", -1, "VObjectAnnotationBoundingBox::inq_sub_annotation -- annotation name not valid"},
        {3, "whatever", -7.125, nullptr},
        {4, "ra", 8, nullptr},
        {4, "rb", 4, nullptr},
        {4, "width", -1, "VObjectAnnotationEllipse::inq_sub_annotation -- annotation name not valid"},
        {5, "filename", -1, "VObjectAnnotationImage::inq_sub_annotation -- annotation name not valid"},
        {6, "x", 0, nullptr},
        {7, "x", -1, "VObjectAnnotationContour::inq_sub_annotation -- annotation name not valid"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps a report from an earlier bad name from satisfying,
        // or spoiling, the check of a later one.
        ReportCapture capture;
        EXPECT_DOUBLE_EQ(all[static_cast<std::size_t>(c.kind)]->inq_sub_annotation(c.sub), c.value) << c.sub;
        if (c.report) {
            EXPECT_TRUE(reported(capture, c.report)) << c.sub;
        } else {
            EXPECT_EQ(capture.count(), 0) << c.sub;
        }
    }
    VObjectAnnotationBoundingBox box;
    box.set_rect(VRect(VPoint2D(0, 0), 4, 2, 0));
    // The ratio is the shorter side over the longer: 2 / 4 = 0.5. It does not depend on which side
    // is the width.
    EXPECT_DOUBLE_EQ(box.inq_sub_annotation("min_dim_max_dim_ratio"), 0.5);
    box.set_rect(VRect(VPoint2D(0, 0), 0, 0, 0));
    // With both sides 0 the ratio is 0 / 0, which is NaN and not an error. A caller must test for
    // it with isnan, since comparing against NaN is always false.
    EXPECT_TRUE(std::isnan(box.inq_sub_annotation("min_dim_max_dim_ratio")));
}

TEST(ObjectAnnotations, EqualityRules)
{
    const auto a = one_of_each();
    const auto b = one_of_each();
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_TRUE(a[i]->is_equal(*b[i])) << i;
        for (std::size_t j = 0; j < b.size(); ++j)
            if (i != j) {
                EXPECT_FALSE(a[i]->is_equal(*b[j])) << i << " " << j;
            }
        // One property is changed at a time. The flag is put back before the name is changed, so
        // the second inequality can come only from the name.
        b[i]->annotation_set_flag = false;
        EXPECT_FALSE(a[i]->is_equal(*b[i])) << i;
        b[i]->annotation_set_flag = true;
        b[i]->name = "other";
        EXPECT_FALSE(a[i]->is_equal(*b[i])) << i;
    }
    // Contours: the closed flag is not compared, the points are.
    VObjectAnnotationContour open, closed;
    open.contour = two_point_contour(false);
    closed.contour = two_point_contour(true);
    EXPECT_TRUE(open.is_equal(closed));
    // The extra point makes the contours differ in length, three points against two, while the
    // first two points still match.
    closed.contour.append_point(VPoint2D(0, 0));
    EXPECT_FALSE(open.is_equal(closed));
    // Points: the valid flags are not compared, occluded is.
    VObjectAnnotationPoint p, q;
    q.point.valid = false;
    EXPECT_TRUE(p.is_equal(q));
    q.occluded = true;
    EXPECT_FALSE(p.is_equal(q));
    // A NaN never equals itself.
    VObjectAnnotationContinuous nan;
    nan.value = std::numeric_limits<double>::quiet_NaN();
    // The annotation is compared with itself, so is_equal must compare the values and may not take
    // a shortcut when both sides are the same object.
    EXPECT_FALSE(nan.is_equal(nan));
}

TEST(ObjectAnnotations, CloneAndAssign)
{
    const auto all = one_of_each();
    for (const auto& annotation : all) {
        // The copy is made through the base class, so clone has to keep the concrete kind;
        // is_equal then covers the name, the flag and the value together.
        const auto copy = annotation->clone();
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->is_equal(*annotation));
    }
    VObjectAnnotationPoint point;
    // Assigning from another kind leaves the target untouched as a whole. Even the name and the
    // flag, which both kinds have, are not taken over, so a half-assigned annotation cannot arise.
    point.assign(*all[2]); // a box: nothing changes
    EXPECT_TRUE(point.name.is_empty());
    EXPECT_FALSE(point.annotation_set_flag);
    point.assign(*all[1]);
    EXPECT_TRUE(point.is_equal(*all[1]));
    VObjectAnnotationPoint unset;
    // Assignment copies the cleared flag as well, so assigning an unset annotation unsets a target
    // that was set before.
    point.assign(unset);
    EXPECT_FALSE(point.annotation_set_flag);
}

TEST(ObjectAnnotations, DefaultsAndImagePixels)
{
    VObjectAnnotationBoundingBox box;
    EXPECT_TRUE(box.rect.centre.valid);
    EXPECT_FALSE(box.annotation_set_flag);
    VObjectAnnotationPoint point;
    EXPECT_TRUE(point.point.valid);
    VObjectAnnotationImage image;
    image.filename = "/nonexistent/never/read.png";
    ReportCapture capture;
    EXPECT_TRUE(image.inq_image().is_empty());
    EXPECT_EQ(capture.count(), 0); // not set: the file is not even tried
}

TEST(ObjectAnnotations, ElementsRoundTrip)
{
    // The loop keeps the returned vector alive until it ends, so the references stay valid. The
    // values in one_of_each need few decimals: a point's x is written with six, so 12.25 returns
    // exactly, while 1.0 / 3 would return as 0.333333.
    for (const auto& annotation : one_of_each()) {
        const auto back = read_back(*annotation);
        ASSERT_TRUE(back) << annotation->type;
        EXPECT_TRUE(back->is_equal(*annotation)) << annotation->type;
    }
    // Unset values are written too, and read back unset.
    VObjectAnnotationPoint unset;
    unset.name = "p";
    // The coordinates are given without setting the flag. They must still be in the element,
    // otherwise the point read back would differ from (4, 5) and is_equal would fail.
    unset.point = VPoint2D(4, 5);
    const auto back = read_back(unset);
    EXPECT_FALSE(back->annotation_set_flag);
    EXPECT_TRUE(back->is_equal(unset));
}

TEST(ObjectAnnotations, ElementsReadFromDocuments)
{
    // Type names are matched without regard to case. A missing data element is reported and leaves
    // the defaults, an empty one does so silently. For a continuous annotation the attribute
    // "value" wins over "continuous". One non-finite number discards the whole geometry: the box
    // with width "inf" also loses its good center_x of 1.
    const struct
    {
        const char* xml;
        int type;      // 0: no annotation
        const char* text;
        // Null here means that reports are not checked for the case, not that there must be none.
        const char* report;
    } cases[] = {
        {R"(<object_annotation name="f" type="Bounding_Box" annotation_set_flag="true"><data center_x="1" center_y="2" width="3" height="4" angle="0"/></object_annotation>)",
         3, "1.000, 2.000, 3.000, 4.000, 0.000", nullptr},
        {R"(<object_annotation name="f" type="ellipse" annotation_set_flag="true"/>)", 5,
         "0.000, 0.000, 0.000, 0.000, 0.000", "VObjectAnnotationEllipse::read_config_from_xml -- could not find data field"},
        {R"(<object_annotation name="c" type="continuous"><data continuous="2.5"/></object_annotation>)", 4, "2.500",
         nullptr},
        {R"(<object_annotation name="c" type="continuous"><data value="1.5" continuous="2.5"/></object_annotation>)",
         4, "1.500", nullptr},
        {R"(<object_annotation name="c" type="continuous"><data/></object_annotation>)", 4, "0.000", nullptr},
        {R"(<object_annotation name="p" type="point"><data x="1" y="2"/></object_annotation>)", 2, "1.000,2.000",
         nullptr},
        {R"(<object_annotation name="k" type="category"><data/></object_annotation>)", 1, "0", nullptr},
        {R"(<object_annotation name="k" type="category"><data category="-1"/></object_annotation>)", 1, "-1",
         nullptr},
        {R"(<object_annotation name="k" type="category"><data category="1e12"/></object_annotation>)", 1, "0",
         "VObjectAnnotationCategory::read_config_from_xml -- category is not an index"},
        {R"(<object_annotation name="x" type="polygon"><data/></object_annotation>)", 0, "", nullptr},
        {R"(<object_annotation name="x"><data/></object_annotation>)", 0, "", nullptr},
        {R"(<object_annotation name="p" type="point"><data x="nan" y="2"/></object_annotation>)", 2, "0.000,0.000",
         "VObjectAnnotationPoint::read_config_from_xml -- x is not a finite number"},
        {R"(<object_annotation name="b" type="bounding_box"><data center_x="1" width="inf"/></object_annotation>)", 3,
         "0.000, 0.000, 0.000, 0.000, 0.000", "VObjectAnnotationBoundingBox::read_config_from_xml -- width is not a finite number"},
        {R"(<object_annotation name="s" type="STRING"><data/></object_annotation>)", 7, "", nullptr},
    };
    for (const auto& c : cases) {
        // The document is parsed before the capture starts, so the reports examined come from
        // building the annotation and not from parsing the text.
        ParsedText parsed(c.xml);
        ReportCapture capture;
        const auto annotation = VObjectAnnotationBase::create_from_xml(parsed.root);
        if (c.type == 0) {
            EXPECT_FALSE(annotation) << c.xml;
            // An unknown or missing type gives a null pointer, so the checks below, which look
            // into the annotation, have to be skipped.
            continue;
        }
        ASSERT_TRUE(annotation) << c.xml;
        EXPECT_EQ(annotation->type, c.type) << c.xml;
        EXPECT_EQ(annotation->inq_text(), VString(c.text)) << c.xml;
        if (c.report) {
            EXPECT_TRUE(reported(capture, c.report)) << c.xml << " " << capture.last().toStdString();
        }
    }
    ParsedText point(R"(<object_annotation name="eye" type="point" annotation_set_flag="true"><data x="1" y="2"/></object_annotation>)");
    const auto read = VObjectAnnotationBase::create_from_xml(point.root);
    EXPECT_EQ(read->name, VString("eye"));
    EXPECT_TRUE(read->annotation_set_flag);
    // A missing "occluded" attribute reads as false. The cast relies on the document's type being
    // "point".
    EXPECT_FALSE(static_cast<VObjectAnnotationPoint&>(*read).occluded);
}

TEST(ObjectAnnotations, WrittenElementLayout)
{
    // A round trip would still pass if writer and reader changed together. The literal names and
    // values here pin the format itself, so that documents already stored stay readable.
    VObjectAnnotationPoint point;
    point.name = "nose";
    point.point = VPoint2D(1.5, 2);
    ParsedNode parsed(point.write_to_xml());
    EXPECT_EQ(parsed.root.inq_name(), VString("object_annotation"));
    VString text;
    parsed.root.inq_prop_val("type", text);
    EXPECT_EQ(text, VString("point"));
    parsed.root.inq_prop_val("annotation_set_flag", text);
    EXPECT_EQ(text, VString("false"));
    const VXmlNode data = parsed.root.inq_first_child();
    EXPECT_EQ(data.inq_name(), VString("data"));
    data.inq_prop_val("x", text);
    // Six decimals in the document, against the three that inq_text gives: the display text is not
    // precise enough to restore a value from.
    EXPECT_EQ(text, VString("1.500000"));
    data.inq_prop_val("occluded", text);
    EXPECT_EQ(text, VString("false"));
}

// ---- descriptors ----------------------------------------------------------------

TEST(AnnotationDescriptors, CategoryPrompt)
{
    // The prompt is compared character for character, including the space before each line break
    // and the empty line at the end. With no categories it consists of this head alone.
    const VString head("Select the appropriate category from the list \nby pressing the associated key \n"
                       "or clicking on the radio buttons below\n\n");
    auto names = [](int n) {
        std::vector<VString> v;
        for (int i = 0; i < n; ++i)
            v.push_back(VString::format("c%d", i));
        return v;
    };
    EXPECT_EQ(VObjectAnnotationInfoCategory("k", names(0)).inq_prompt(), head);
    // Keys follow the number row: key k stands for category k - 1, and the tenth category, c9,
    // gets key 0 after key 9.
    VString nine = head;
    for (int k = 1; k <= 9; ++k)
        nine += VString::format("Key %d = c%d\n", k, k - 1);
    EXPECT_EQ(VObjectAnnotationInfoCategory("k", names(9)).inq_prompt(), nine);
    const VString ten = nine + VString("Key 0 = c9\n");
    EXPECT_EQ(VObjectAnnotationInfoCategory("k", names(10)).inq_prompt(), ten);
    // From the eleventh category on there are no lines of their own. With twelve names, c10 and
    // c11 do not appear and a single line names the letter keys instead.
    EXPECT_EQ(VObjectAnnotationInfoCategory("k", names(12)).inq_prompt(),
              ten + VString("...continues as Q,W,E,R,T,Y (10 keys per line)\n"));
}

TEST(AnnotationDescriptors, PromptsTableTextsAndSubNames)
{
    const struct
    {
        std::shared_ptr<VObjectAnnotationInfoBase> info;
        // Null skips the check, as for the category descriptor, whose prompt has its own test
        // above.
        const char* prompt;
        const char* header;
        // An entry for a missing annotation has to fill the same columns as a set one: a box has
        // five columns, so its empty entry is five separators. A contour has no columns, so both
        // texts are empty.
        const char* empty;
        // Sub-names are joined to the annotation's name with "::", but continuous and category
        // descriptors give the bare name and image and string descriptors give none. They need not
        // match the columns: a box has six sub-names, as the side ratio has no column.
        std::vector<const char*> subs;
    } cases[] = {
        {std::make_shared<VObjectAnnotationInfoBoundingBox>("face"), "Draw a bounding box around the 'face'\n",
         ", face_center_x, face_center_y,  face_width,  face_height,  face_angle", ", , , , , ",
         {"face::center_x", "face::center_y", "face::width", "face::height", "face::angle",
          "face::min_dim_max_dim_ratio"}},
        {std::make_shared<VObjectAnnotationInfoEllipse>("eye"), "Draw an ellipse around the 'eye'\n",
         ", eye_center_x, eye_center_y,  eye_ra,  eye_rb,  eye_angle", ", , , , , ",
         {"eye::center_x", "eye::center_y", "eye::ra", "eye::rb", "eye::angle"}},
        {std::make_shared<VObjectAnnotationInfoPoint>("eye"), "Mark the point 'eye' on the image.\n",
         ", eye_x, eye_y, eyeoccluded ", ", , , ", {"eye::x", "eye::y", "eye::occluded"}},
        {std::make_shared<VObjectAnnotationInfoImage>("photo"), "", "photo_filename", ", ", {}},
        {std::make_shared<VObjectAnnotationInfoString>("tag"), "Enter new value for tag.\n", ", tag_contents ", ", ",
         {}},
        {std::make_shared<VObjectAnnotationInfoContour>("lip"),
         "Double click to add points, right click to remove points, press 'c' to close\n", "", "",
         {"lip::x", "lip::y"}},
        {std::make_shared<VObjectAnnotationInfoContinuous>("age", 0, 90),
         "Move the slider to the appropriate value\n\nMin Value = 0.000000, Max_Value = 90.000000\n", ", age", ", ",
         {"age"}},
        {std::make_shared<VObjectAnnotationInfoCategory>("sex", std::vector<VString>{"f", "m"}), nullptr, ", sex",
         ", ", {"sex"}},
    };
    for (const auto& c : cases) {
        if (c.prompt) {
            EXPECT_EQ(c.info->inq_prompt(), VString(c.prompt));
        }
        EXPECT_EQ(c.info->inq_table_header(), VString(c.header));
        EXPECT_EQ(c.info->inq_table_empty_entry(), VString(c.empty));
        std::vector<VString> subs;
        for (const char* s : c.subs)
            subs.push_back(s);
        EXPECT_EQ(c.info->inq_sub_annotation_names(), subs) << c.header;
        const auto annotation = c.info->create_annotation();
        // A descriptor acts as the factory for its annotations: the new one takes its kind and
        // name from the descriptor and starts unset.
        EXPECT_EQ(annotation->type, c.info->type);
        EXPECT_EQ(annotation->name, c.info->name);
        EXPECT_FALSE(annotation->annotation_set_flag);
        // Written and read back: the same kind, name and configuration.
        ParsedNode parsed(c.info->write_to_xml());
        const auto back = VObjectAnnotationInfoBase::create_from_xml(parsed.root);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->type, c.info->type);
        EXPECT_EQ(back->name, c.info->name);
        // Comparing prompts also checks the configuration, because the slider's range and the
        // category names are part of the prompt text.
        EXPECT_EQ(back->inq_prompt(), c.info->inq_prompt());
    }
    VObjectAnnotationInfoBoundingBox face("face");
    const auto box = face.create_annotation();
    EXPECT_EQ(box->type, ANNOTATION_BOUNDING_BOX);
    EXPECT_TRUE(static_cast<VObjectAnnotationBoundingBox&>(*box).rect.is_empty());
}

TEST(AnnotationDescriptors, CategoryNames)
{
    VObjectAnnotationInfoCategory info("k", {"a", "b"});
    ReportCapture capture;
    // With two names the valid indices are 0 and 1. Index 2 is refused and reported, and the list
    // does not grow to make room for it.
    EXPECT_FALSE(info.set_category_name(2, "c"));
    EXPECT_TRUE(reported(capture, "VObjectAnnotationInfoCategory::set_category_name -- index exceeds number of categories"));
    EXPECT_EQ(info.category_names.size(), 2u);
    EXPECT_TRUE(info.inq_category_name(2).is_empty());
    EXPECT_TRUE(reported(capture, "VObjectAnnotationInfoCategory::inq_category_name -- index exceeds number of categories"));
    EXPECT_TRUE(info.set_category_name(1, "B"));
    EXPECT_EQ(info.inq_category_name(1), VString("B"));
    // A negative count is taken as 0, and initialising again also drops the names set before.
    info.init("k", -4);
    EXPECT_EQ(info.no_categories, 0);
    EXPECT_TRUE(info.category_names.empty());
}

TEST(AnnotationDescriptors, ConfigurationsReadFromDocuments)
{
    // The count decides how many names there are, not the names found: a count of 3 with one name
    // gives two empty ones, and without a count the name "x" is ignored. A count above the limit
    // gives 0 rather than 100000 categories, and "nan" is refused with the same report.
    const struct
    {
        const char* xml;
        int no_categories;
        std::vector<const char*> names;
        const char* report;
    } categories[] = {
        {R"(<object_annotation_info name="k" type="category"><no_categories no_categories="3"/><category_names category_0="x"/></object_annotation_info>)",
         3, {"x", "", ""}, nullptr},
        {R"(<object_annotation_info name="k" type="category"><category_names category_0="x"/></object_annotation_info>)",
         0, {}, "VObjectAnnotationInfoCategory::read_config_from_xml -- could not find no_categories field"},
        {R"(<object_annotation_info name="k" type="category"><no_categories no_categories="-5"/><category_names/></object_annotation_info>)",
         0, {}, "VObjectAnnotationInfoCategory::read_config_from_xml -- negative number of categories read as 0"},
        {R"(<object_annotation_info name="k" type="category"><no_categories no_categories="2000000000"/></object_annotation_info>)",
         0, {}, "VObjectAnnotationInfoCategory::read_config_from_xml -- too many categories, at most 100000 are read"},
        {R"(<object_annotation_info name="k" type="category"><no_categories no_categories="nan"/></object_annotation_info>)",
         0, {}, "VObjectAnnotationInfoCategory::read_config_from_xml -- too many categories, at most 100000 are read"},
        {R"(<object_annotation_info name="k" type="category"><no_categories/></object_annotation_info>)", 0, {},
         nullptr},
    };
    for (const auto& c : categories) {
        ParsedText parsed(c.xml);
        ReportCapture capture;
        const auto info = VObjectAnnotationInfoBase::create_from_xml(parsed.root);
        ASSERT_TRUE(info) << c.xml;
        EXPECT_EQ(info->name, VString("k"));
        // The cast is not checked at run time; it holds because each document in the table has the
        // type "category".
        const auto& category = static_cast<const VObjectAnnotationInfoCategory&>(*info);
        EXPECT_EQ(category.no_categories, c.no_categories) << c.xml;
        std::vector<VString> names;
        for (const char* n : c.names)
            names.push_back(n);
        EXPECT_EQ(category.category_names, names) << c.xml;
        if (c.report) {
            EXPECT_TRUE(reported(capture, c.report)) << c.xml;
        }
    }
    ParsedText no_range(R"(<object_annotation_info name="v" type="continuous"/>)");
    ReportCapture capture;
    auto info = VObjectAnnotationInfoBase::create_from_xml(no_range.root);
    ASSERT_TRUE(info);
    EXPECT_TRUE(reported(capture, "VObjectAnnotationInfoContinuous::read_config_from_xml -- could not find range field"));
    // Without a range element the descriptor is still created, with the range 0 to 1 and a report.
    EXPECT_EQ(static_cast<VObjectAnnotationInfoContinuous&>(*info).min_val, 0.0);
    EXPECT_EQ(static_cast<VObjectAnnotationInfoContinuous&>(*info).max_val, 1.0);
    ParsedText capital(R"(<object_annotation_info name="e" type="Ellipse"/>)");
    info = VObjectAnnotationInfoBase::create_from_xml(capital.root);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, ANNOTATION_ELLIPSE);
    ParsedText unknown(R"(<object_annotation_info name="e" type="spline"/>)");
    // An unknown type gives a null pointer, as it does for annotations, so callers must check
    // before using the result.
    EXPECT_FALSE(VObjectAnnotationInfoBase::create_from_xml(unknown.root));
}

TEST(AnnotationDescriptors, CategoryElementLayout)
{
    VObjectAnnotationInfoCategory info("flag", {"False", "True"});
    ParsedNode parsed(info.write_to_xml());
    const VXmlNode count = parsed.root.inq_first_child();
    EXPECT_EQ(count.inq_name(), VString("no_categories"));
    int n = 0;
    count.inq_prop_val("no_categories", n);
    EXPECT_EQ(n, 2);
    // The position matters here as well as the name: the count is the first child and the names
    // are the sibling after it. The attributes are numbered from 0, so with a count of 2 they are
    // category_0 and category_1.
    const VXmlNode names = count.inq_next_sibling();
    EXPECT_EQ(names.inq_name(), VString("category_names"));
    VString text;
    names.inq_prop_val("category_0", text);
    EXPECT_EQ(text, VString("False"));
    names.inq_prop_val("category_1", text);
    EXPECT_EQ(text, VString("True"));
}
