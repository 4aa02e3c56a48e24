// Object types, annotated objects and annotated images: editing, the add
// family with its kind check, readers and collectors, sub-annotation paths,
// merging, unset-annotation stepping, geometry and the XML elements.

#include <gtest/gtest.h>

#include "AnnotationTestSupport.h"
#include "XmlTestSupport.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBoundingBox.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoContinuous.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoString.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <memory>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// "face": box, nose (point), sex (category), age (continuous), note (string),
// lip (contour), eye (ellipse), mask (image).
VAnnotatedObjectInfo face_type()
{
    // The order of the additions is part of what the tests rely on: box 0, nose 1, sex 2, age 3,
    // note 4, lip 5, eye 6, mask 7. Moving or inserting one shifts the indices used in the
    // stepping, editing and merging tests.
    VAnnotatedObjectInfo info("face");
    info.add_bounding_box_info("box");
    info.add_point_info("nose");
    info.add_category_info("sex", {"f", "m"});
    info.add_continuous_info("age", 0, 100);
    info.add_annotation_info(std::make_unique<VObjectAnnotationInfoString>("note"));
    // The contour and image descriptors are created from an XML element. The temporary ParsedText
    // lives until the end of the full expression, so its root is still there while the descriptor
    // is read.
    info.add_annotation_info(VObjectAnnotationInfoBase::create_from_xml(
        ParsedText(R"(<object_annotation_info name="lip" type="contour"/>)").root));
    info.add_ellipse_info("eye");
    info.add_annotation_info(VObjectAnnotationInfoBase::create_from_xml(
        ParsedText(R"(<object_annotation_info name="mask" type="image"/>)").root));
    return info;
}

// Turns literals into the VString lists that the library takes and returns, so expected names can
// be written inline.
std::vector<VString> names(std::initializer_list<const char*> list)
{
    std::vector<VString> v;
    for (const char* n : list)
        v.push_back(n);
    return v;
}

} // namespace

// ---- object types ---------------------------------------------------------------

TEST(AnnotatedObjectInfo, LookupsAndEditing)
{
    VAnnotatedObjectInfo info = face_type();
    ASSERT_EQ(info.inq_no_annotation_infos(), 8);
    ReportCapture capture;
    // The unsigned literal picks the lookup by index, VString the one by name. An index one past
    // the end gives null and a report; an unknown name gives null silently, which is why the count
    // stays at 1.
    EXPECT_EQ(info.inq_annotation_info(8u), nullptr);
    EXPECT_TRUE(reported(capture, "VAnnotatedObjectInfo::inq_annotation_info -- index out of range"));
    EXPECT_EQ(info.inq_annotation_info(VString("absent")), nullptr);
    EXPECT_EQ(capture.count(), 1);
    EXPECT_EQ(info.inq_image_annotation_names(), names({"mask"}));
    const std::vector<VString> subs = info.inq_sub_annotation_names();
    ASSERT_GE(subs.size(), 9u);
    // The box expands into six names at 0 to 5 and the nose into three at 6 to 8. The category has
    // no parts, so it appears under its plain name at 9.
    EXPECT_EQ(subs[6], VString("nose::x"));
    EXPECT_EQ(subs[9], VString("sex"));

    // Two descriptors of one name: the first is acted on.
    info.add_point_info("nose");
    // The second nose was appended at index 8, and lookup stops at the first. Once that one is
    // renamed, the same lookup reaches 8, and after its removal the name is gone, so both edits
    // answer false.
    EXPECT_EQ(info.inq_annotation_index("nose"), 1);
    EXPECT_TRUE(info.rename_annotation_info("nose", "tip"));
    EXPECT_EQ(info.inq_annotation_index("nose"), 8);
    EXPECT_TRUE(info.remove_annotation_info("nose"));
    EXPECT_FALSE(info.remove_annotation_info("nose"));
    EXPECT_FALSE(info.rename_annotation_info("nose", "x"));

    // Eight descriptors are left, at 0 to 7. The last cannot go down, the first cannot go up, and
    // 8 is out of range.
    EXPECT_FALSE(info.move_annotation_info_down(7u));
    EXPECT_FALSE(info.move_annotation_info_up(0u));
    EXPECT_FALSE(info.move_annotation_info_up(8u));
    // tip changes places with the box before it, 1 to 0.
    EXPECT_TRUE(info.move_annotation_info_up(1u));
    EXPECT_EQ(info.inq_annotation_names()[0], VString("tip"));

    // The list says what stays, not in which order: age is named first, yet box keeps its place
    // ahead of it. An empty list therefore removes everything.
    info.retain_annotation_infos(names({"age", "box"}));
    EXPECT_EQ(info.inq_annotation_names(), names({"box", "age"}));
    info.retain_annotation_infos({});
    EXPECT_EQ(info.inq_no_annotation_infos(), 0);
}

TEST(AnnotatedObjectInfo, MergeAndDocument)
{
    VAnnotatedObjectInfo info = face_type();
    VAnnotatedObjectInfo other("other");
    other.add_point_info("box"); // present under another kind: left alone
    other.add_point_info("chin");
    // Names decide, not kinds: box is already present and keeps its own descriptor, and chin is
    // appended as the ninth.
    info.merge(other);
    EXPECT_EQ(info.inq_no_annotation_infos(), 9);
    EXPECT_EQ(info.inq_annotation_info(VString("box"))->type, 3);
    // All names are present already, so merging a type with itself must neither add anything nor
    // upset the list it walks through. An empty type adds nothing either.
    info.merge(info);
    info.merge(VAnnotatedObjectInfo("empty"));
    EXPECT_EQ(info.inq_no_annotation_infos(), 9);

    VAnnotatedObjectInfo flags("flags");
    flags.add_boolean_category_info("smiling");
    ParsedNode parsed(info.write_to_xml());
    const VAnnotatedObjectInfo back(parsed.root);
    EXPECT_EQ(back.name, VString("face"));
    EXPECT_EQ(back.inq_annotation_names(), info.inq_annotation_names());
    for (int i = 0; i < info.inq_no_annotation_infos(); ++i)
        EXPECT_EQ(back.annotation_infos[i]->type, info.annotation_infos[i]->type);
    // The static casts rest on the kinds compared just above: a descriptor read back as another
    // kind would make them invalid.
    const auto& sex = static_cast<const VObjectAnnotationInfoCategory&>(*back.inq_annotation_info(VString("sex")));
    EXPECT_EQ(sex.category_names, names({"f", "m"}));
    EXPECT_EQ(static_cast<const VObjectAnnotationInfoContinuous&>(*back.inq_annotation_info(VString("age"))).max_val,
              100.0);

    // The middle descriptor has an unknown type. It is left out and reading goes on, so c is still
    // found and the list ends shorter than the announced 3.
    ParsedText short_list(R"(<object_info name="t" no_annotations="3"><object_annotation_info name="a" type="point"/><object_annotation_info name="b" type="nonsense"/><object_annotation_info name="c" type="string"/></object_info>)");
    const VAnnotatedObjectInfo read(short_list.root);
    EXPECT_EQ(read.inq_annotation_names(), names({"a", "c"}));
}

// ---- objects -----------------------------------------------------------------------

TEST(AnnotatedObject, AddFamilyReadersAndKindCheck)
{
    const VAnnotatedObjectInfo info = face_type();
    VAnnotatedObject face(info, "f1");
    // An object built from a type starts with one annotation per descriptor, all of them unset.
    EXPECT_EQ(face.inq_no_annotations(), 8);
    EXPECT_TRUE(face.has_unset_annotation());

    ReportCapture capture;
    EXPECT_EQ(face.inq_annotation(8), nullptr);
    EXPECT_EQ(face.inq_annotation(-1), nullptr);
    EXPECT_TRUE(reported(capture, "VAnnotatedObject::inq_annotation -- invalid index"));
    // An add never creates an annotation. The name must come from the type, otherwise the call
    // returns null and reports under its own method name.
    EXPECT_EQ(face.add_category("absent", 1), nullptr);
    EXPECT_TRUE(reported(capture, "VAnnotatedObject::add_category -- annotation does not exist"));
    EXPECT_EQ(face.add_contour("absent", VContour()), nullptr);
    EXPECT_TRUE(reported(capture, "VAnnotatedObject::add_contour -- annotation does not exist"));

    // Every add writes only into an annotation of its own kind.
    const struct
    {
        const char* name;
        std::function<VObjectAnnotationBase*(VAnnotatedObject&, const char*)> add;
        const char* operation;
    } adds[] = {
        {"nose", [](VAnnotatedObject& o, const char* n) { return o.add_bounding_box(n, VRect(VPoint2D(1, 1), 2, 2, 0)); },
         "add_bounding_box"},
        {"box", [](VAnnotatedObject& o, const char* n) { return o.add_point(n, VPoint2D(1, 1)); }, "add_point"},
        {"age", [](VAnnotatedObject& o, const char* n) { return o.add_category(n, 1); }, "add_category"},
        {"sex", [](VAnnotatedObject& o, const char* n) { return o.add_continuous(n, 1.0); }, "add_continuous"},
        {"eye", [](VAnnotatedObject& o, const char* n) { return o.add_contour(n, VContour()); }, "add_contour"},
        {"lip", [](VAnnotatedObject& o, const char* n) { return o.add_ellipse(n, VEllipse()); }, "add_ellipse"},
        {"note", [](VAnnotatedObject& o, const char* n) { return o.add_image(n, "x.png"); }, "add_image"},
        {"mask", [](VAnnotatedObject& o, const char* n) { return o.add_string(n, "x"); }, "add_string"},
    };
    for (const auto& a : adds) {
        // A capture of its own for each row makes the count of exactly one report apply to that
        // call alone.
        ReportCapture wrong;
        EXPECT_EQ(a.add(face, a.name), nullptr) << a.operation;
        EXPECT_EQ(wrong.count(), 1) << a.operation;
        EXPECT_TRUE(wrong.last().startsWith(QString("VAnnotatedObject::") + a.operation)) << a.operation;
        // A refused add must not set the flag, or the annotation would count as marked with a
        // value it never got.
        EXPECT_FALSE(face.is_annotation_set(a.name)) << a.operation;
    }

    // The point is stored although it is marked invalid, and it reads back as valid with its
    // coordinates. Whether a mark exists is told by the set flag, not by the point's own flag.
    VPoint2D invalid(3, 4);
    invalid.valid = false;
    ASSERT_NE(face.add_point("nose", invalid), nullptr);
    VPoint2D nose;
    EXPECT_TRUE(face.inq_point("nose", nose));
    EXPECT_TRUE(nose.valid);
    EXPECT_EQ(nose.x, 3.0);

    // 17 is there to be left alone: a reader that fails, because the annotation is unset or of
    // another kind, must not write to its output.
    double age = 17;
    EXPECT_FALSE(face.inq_continuous("age", age)); // unset
    EXPECT_FALSE(face.inq_continuous("nose", age)); // another kind
    EXPECT_EQ(age, 17.0);
    face.add_continuous("age", 42.5);
    EXPECT_TRUE(face.inq_continuous("age", age));
    EXPECT_EQ(age, 42.5);

    // Nose and age are set already, and these six complete the eight, so no annotation is unset
    // afterwards. The mask file does not exist, and setting the annotation does not depend on it.
    face.add_bounding_box("box", VRect(VPoint2D(10, 20), 4, 6, 0));
    face.add_category("sex", 1);
    face.add_string("note", "ok");
    face.add_contour("lip", VContour(VPoint2D(0, 0), VPoint2D(2, 0), VPoint2D(1, 1), true));
    face.add_ellipse("eye", VEllipse(VPoint2D(3, 3), 2, 1, 0));
    face.add_image("mask", "/nonexistent/mask.png");
    EXPECT_FALSE(face.has_unset_annotation());

    // Collectors append and keep what the vector holds, hence the box put in first. Asking for the
    // nose as a box adds nothing, so the size ends at 2, not 3.
    std::vector<VRect> boxes{VRect()};
    face.collect_bounding_boxes("box", boxes);
    face.collect_bounding_boxes("nose", boxes);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].width, 4.0);
    std::vector<VString> notes;
    face.collect_strings("note", notes);
    EXPECT_EQ(notes, names({"ok"}));
    int sex = -1;
    EXPECT_TRUE(face.inq_category("sex", sex));
    EXPECT_EQ(sex, 1);
    VContour lip;
    EXPECT_TRUE(face.inq_contour("lip", lip));
    EXPECT_TRUE(lip.is_closed());
}

TEST(AnnotatedObject, CategoryValueAndSubAnnotations)
{
    const VAnnotatedObjectInfo info = face_type();
    VAnnotatedObject face(info, "f1");
    // An unset category holds index 0, and this query does not look at the set flag, so it answers
    // true for 0 before anything is marked. An annotation of another kind answers false.
    EXPECT_TRUE(face.has_category_value("sex", 0)); // unset, index 0
    EXPECT_FALSE(face.has_category_value("nose", 0));

    // 1e-10 is the answer for a value that is not there, both for an unset box and for an unknown
    // name, and no check is made for a report.
    EXPECT_EQ(face.inq_sub_annotation("box::width"), 1e-10);
    EXPECT_EQ(face.inq_sub_annotation("absent::width"), 1e-10);
    face.add_bounding_box("box", VRect(VPoint2D(10, 20), 4, 6, 0));
    EXPECT_EQ(face.inq_sub_annotation("box::width"), 4.0);
    EXPECT_EQ(face.inq_sub_annotation("box::center_y"), 20.0);
    ReportCapture capture;
    // A box named without a part is answered differently from a missing value: -1 and a report.
    EXPECT_EQ(face.inq_sub_annotation("box"), -1.0);
    EXPECT_TRUE(reported(capture, "VObjectAnnotationBoundingBox::inq_sub_annotation -- annotation name not valid"));
    // Only the part before "::" decides here: the box is set, so even an unknown part of it counts
    // as set.
    EXPECT_TRUE(face.is_sub_annotation_set("box::nonsense"));

    face.add_continuous("age", 30);
    // The values come in the order asked for, and a continuous annotation is named without a part.
    const VArray two = face.inq_sub_annotations(names({"box::height", "age"}));
    ASSERT_EQ(two.inq_no_elements(), 2);
    EXPECT_EQ(two(0), 6.0);
    EXPECT_EQ(two(1), 30.0);
    // One unset entry, the nose, empties the whole result instead of leaving a gap, so a caller
    // gets either a value for each name or nothing.
    EXPECT_TRUE(face.inq_sub_annotations(names({"box::height", "nose::x", "age"})).is_empty());
}

TEST(AnnotatedObject, UnsetStepping)
{
    const VAnnotatedObjectInfo info = face_type();
    VAnnotatedObject face(info, "f1");
    face.add_bounding_box("box", VRect(VPoint2D(1, 1), 1, 1, 0));
    face.add_continuous("age", 1);
    // Box 0 and age 3 are set, which leaves 1, 2, 4, 5, 6 and 7 unset.
    EXPECT_EQ(face.inq_first_unset_annotation(), 1);
    // The search starts after the given index, never at it: 1 leads to 2, and 2 skips the age at 3
    // and leads to 4. After 7 it ends with -1 and does not wrap round.
    EXPECT_EQ(face.inq_next_unset_annotation(1), 2);
    EXPECT_EQ(face.inq_next_unset_annotation(2), 4);
    EXPECT_EQ(face.inq_next_unset_annotation(7), -1);
    EXPECT_EQ(face.inq_next_unset_annotation(100), -1);
    // A negative index starts the search from the front, so it gives the same as the first unset
    // annotation.
    EXPECT_EQ(face.inq_next_unset_annotation(-5), 1);
}

TEST(AnnotatedObject, ListEditingAndGeometry)
{
    const VAnnotatedObjectInfo info = face_type();
    VAnnotatedObject face(info, "f1");
    // An unknown name counts as success here and changes nothing, whereas the same edits on an
    // object type answer false.
    EXPECT_TRUE(face.remove_annotation("absent"));
    EXPECT_TRUE(face.rename_annotation("absent", "x"));
    EXPECT_EQ(face.inq_no_annotations(), 8);
    EXPECT_FALSE(face.move_annotation_down(7));
    EXPECT_FALSE(face.move_annotation_up(0));
    EXPECT_FALSE(face.move_annotation_up(8));
    // Box and nose change places, so from here on the nose is at 0 and the box at 1.
    EXPECT_TRUE(face.move_annotation_down(0));
    EXPECT_EQ(face.inq_annotation_names()[1], VString("box"));
    VAnnotatedObject bare(VAnnotatedObjectInfo("bare"), "b");
    EXPECT_TRUE(bare.move_annotation_down(3)); // no annotations: nothing to move

    face.add_bounding_box("box", VRect(VPoint2D(10, 10), 4, 4, 0));
    face.add_point("nose", VPoint2D(30, 5));
    // Names that the object lacks contribute nothing, and with no contribution the result is the
    // empty rectangle.
    EXPECT_TRUE(face.inq_annotations_bounding_box(names({"absent"})).is_empty());
    const VRect both = face.inq_annotations_bounding_box(names({"box", "nose"}));
    // The box with centre 10 and width 4 begins at 8. The nose at x = 30 reaches to 30.5, since a
    // point counts with half a pixel on each side.
    EXPECT_DOUBLE_EQ(both.inq_leftmost(), 8);
    EXPECT_DOUBLE_EQ(both.inq_rightmost(), 30.5);

    // The order shows in the result: 30 * 2 + 1 = 61, while moving first would give 62.
    face.scale(2);
    face.translate(VPoint2D(1, 0));
    VPoint2D nose;
    face.inq_point("nose", nose);
    EXPECT_EQ(nose.x, 61.0);
    face.retain_annotations(names({"nose", "sex"}));
    EXPECT_EQ(face.inq_annotation_names(), names({"nose", "sex"}));
}

TEST(AnnotatedObject, MergeConflicts)
{
    const VAnnotatedObjectInfo info = face_type();
    VAnnotatedObject ours(info, "f");
    VAnnotatedObject theirs(info, "g");
    ours.add_bounding_box("box", VRect(VPoint2D(1, 1), 2, 2, 0));
    theirs.add_point("nose", VPoint2D(5, 5));
    // chin is an annotation outside the type, so the two objects no longer have the same list. It
    // is added unnamed and then named through back(), which is the one just appended.
    theirs.add_annotation(std::make_unique<VObjectAnnotationPoint>());
    theirs.annotations.back()->name = "chin";

    ReportCapture capture;
    // The names f and g differ, which does not hinder the merge: objects need only be of one type,
    // and ours keeps its own name.
    EXPECT_TRUE(ours.Merge(theirs));
    // The box is set here: kept, although theirs is unset.
    EXPECT_TRUE(reported(capture, "VAnnotatedObject::Merge - conflicting annotations -- keeping original"));
    VRect box;
    EXPECT_TRUE(ours.inq_bounding_box("box", box));
    EXPECT_EQ(box.width, 2.0);
    // The unset nose takes their copy in place; chin is appended.
    EXPECT_EQ(ours.inq_annotation_index("nose"), 1);
    EXPECT_TRUE(ours.is_annotation_set("nose"));
    EXPECT_EQ(ours.inq_annotation_names().back(), VString("chin"));
    EXPECT_EQ(ours.inq_name(), VString("f"));

    VAnnotatedObject other_type(VAnnotatedObjectInfo("hand"), "f");
    // Another type is refused even though the names agree.
    EXPECT_FALSE(ours.Merge(other_type));
    EXPECT_TRUE(ours.Merge(ours));
    // Still the eight of the type and chin: merging the object with itself appended nothing.
    EXPECT_EQ(ours.inq_no_annotations(), 9);
}

TEST(AnnotatedObject, ElementsWrittenAndRead)
{
    VAnnotatedObjectInfo info = face_type();
    VAnnotatedObject face(info, "f1");
    face.add_point("nose", VPoint2D(1, 2));
    ParsedNode parsed(face.write_to_xml());
    int no_annotations = 0;
    parsed.root.inq_prop_val("no_annotations", no_annotations);
    // The count gives all eight annotations, but only those that are set are written, here the
    // nose alone. A reader must therefore not expect as many children as the attribute says.
    EXPECT_EQ(no_annotations, 8);
    int children = 0;
    for (VXmlNode c = parsed.root.inq_first_child(); !c.is_null(); c = c.inq_next_sibling())
        ++children;
    EXPECT_EQ(children, 1);

    // Children in another order, an unknown name and a repeated one.
    ParsedText text(R"(<annotated_object object_type_name="face" name="f2" no_annotations="99">
        <object_annotation name="age" type="continuous" annotation_set_flag="true"><data value="5"/></object_annotation>
        <object_annotation name="unknown" type="point" annotation_set_flag="true"><data x="1" y="1"/></object_annotation>
        <object_annotation name="box" type="bounding_box" annotation_set_flag="true"><data center_x="1" center_y="2" width="3" height="4" angle="0"/></object_annotation>
        <object_annotation name="age" type="continuous" annotation_set_flag="true"><data value="6"/></object_annotation>
        <object_annotation name="bad" type="none"/>
        </annotated_object>)");
    VAnnotatedObjectInfo* infos[] = {&info};
    // The annotations and their order come from the matching type, so neither the count of 99 nor
    // the order of the children matters. Children with names the type lacks are passed over, and
    // of the two ages the first, 5, is kept.
    const VAnnotatedObject read(text.root, std::vector<VAnnotatedObjectInfo*>(infos, infos + 1));
    EXPECT_EQ(read.inq_name(), VString("f2"));
    EXPECT_EQ(read.inq_annotation_names(), info.inq_annotation_names());
    double age = 0;
    EXPECT_TRUE(read.inq_continuous("age", age));
    EXPECT_EQ(age, 5.0);
    EXPECT_TRUE(read.is_annotation_set("box"));
    EXPECT_FALSE(read.is_annotation_set("nose"));

    ParsedText stranger(R"(<annotated_object object_type_name="hand" name="h"/>)");
    VAnnotatedObject unknown(info, "x");
    // The type hand is not among those given. The read fails, but the name h has been taken over
    // by then and the eight annotations are gone, so a caller must not go on using the old
    // contents.
    EXPECT_FALSE(unknown.read_from_xml(stranger.root, {&info}));
    EXPECT_EQ(unknown.inq_name(), VString("h"));
    EXPECT_EQ(unknown.inq_no_annotations(), 0);

    ParsedText wrong(R"(<annotated_thing/>)");
    ReportCapture capture;
    // With the wrong tag the read stops before it touches the object, so the eight annotations are
    // still there.
    EXPECT_FALSE(face.read_from_xml(wrong.root, {&info}));
    EXPECT_TRUE(reported(capture, "VAnnotatedImage::read_from_xml -- could not find 'annotated_object' tag"));
    EXPECT_EQ(face.inq_no_annotations(), 8);
}

// ---- images ------------------------------------------------------------------------

namespace {

// Three faces f1, f2, f3 and one hand h1.
std::unique_ptr<VAnnotatedImage> crowd(const VAnnotatedObjectInfo& face, const VAnnotatedObjectInfo& hand)
{
    auto image = std::make_unique<VAnnotatedImage>();
    image->filename = "crowd.png";
    // The order is relied on below: f1 at 0, h1 at 1, f2 at 2 and f3 at 3. With the hand between
    // the faces, an index into the image differs from a place among the faces.
    image->add_object(face, "f1");
    image->add_object(hand, "h1");
    image->add_object(face, "f2");
    image->add_object(face, "f3");
    return image;
}

} // namespace

TEST(AnnotatedImage, ObjectsAndRetainObjectOfType)
{
    const VAnnotatedObjectInfo face = face_type();
    VAnnotatedObjectInfo hand("hand");
    hand.add_point_info("thumb");
    auto image = crowd(face, hand);
    ReportCapture capture;
    EXPECT_EQ(image->inq_object(4), nullptr);
    EXPECT_EQ(image->inq_object(-1), nullptr);
    EXPECT_TRUE(reported(capture, "VAnnotatedImage::inq_object -- invalid index"));
    EXPECT_EQ(image->inq_no_objects_of_type("face"), 3);
    EXPECT_TRUE(image->has_object_instance("hand", "h1"));
    // Type and name have to match together: h1 exists, but not as a face.
    EXPECT_FALSE(image->has_object_instance("face", "h1"));
    EXPECT_FALSE(image->remove_object("absent"));

    // position counts the faces alone and starts at 1, so 2 means f2 although the hand stands
    // before it. A position outside 1 to 3, here 0 and 9, falls back to the last face, f3. The
    // hand stays in each case and keeps its place relative to the face that is left.
    const struct
    {
        int position;
        std::vector<const char*> left;
    } cases[] = {{2, {"h1", "f2"}}, {1, {"f1", "h1"}}, {3, {"h1", "f3"}}, {0, {"h1", "f3"}}, {9, {"h1", "f3"}}};
    for (const auto& c : cases) {
        auto copy = crowd(face, hand);
        copy->retain_object_of_type("face", c.position);
        std::vector<VString> left;
        for (const auto& o : copy->objects)
            left.push_back(o->name);
        std::vector<VString> expected;
        for (const char* n : c.left)
            expected.push_back(n);
        EXPECT_EQ(left, expected) << c.position;
    }
    // The return value tells whether anything was removed, so the second call answers false. Only
    // the hand is left.
    EXPECT_TRUE(image->remove_objects_of_type("face"));
    EXPECT_FALSE(image->remove_objects_of_type("face"));
    EXPECT_EQ(image->inq_no_objects(), 1);
}

TEST(AnnotatedImage, ValueDefaultsAndQueries)
{
    const VAnnotatedObjectInfo face = face_type();
    VAnnotatedObjectInfo hand("hand");
    hand.add_point_info("thumb");
    VAnnotatedImage empty;
    // Without objects the direct readers cannot fail, so they return values that stand for
    // nothing: 99999, -1e30, an invalid point or an empty result. A caller has to test for these.
    EXPECT_EQ(empty.inq_category("sex"), 99999);
    EXPECT_EQ(empty.inq_continuous("age"), -1e30);
    EXPECT_FALSE(empty.inq_point("nose").valid);
    EXPECT_TRUE(empty.inq_bounding_box("box").is_empty());
    EXPECT_TRUE(empty.inq_string("note").is_empty());
    EXPECT_TRUE(empty.inq_image("mask").is_empty());

    auto image = crowd(face, hand);
    // Objects whose annotations are unset give the same answers as no objects at all.
    EXPECT_EQ(image->inq_category("sex"), 99999);
    EXPECT_EQ(image->inq_continuous("age"), -1e30);
    image->inq_object(2)->add_continuous("age", 33);
    image->inq_object(3)->add_continuous("age", 44);
    image->inq_object(3)->add_category("sex", 1);
    // f1 comes first but has no age set, so the value is taken from f2, the first object that has
    // one.
    EXPECT_EQ(image->inq_continuous("age"), 33.0);
    // The result keeps one entry per name. An unknown name and a name of another kind both give
    // 99999 in their place.
    EXPECT_EQ(image->inq_categories(names({"absent", "sex", "age"})), (std::vector<int>{99999, 1, 99999}));
    EXPECT_EQ(image->inq_continuous_values_of_type("face", "age"), (std::vector<double>{33, 44}));
    std::vector<double> collected{-1};
    image->collect_continuous("age", collected);
    // The existing -1 stays in front, and the unset age of f1 adds no entry.
    EXPECT_EQ(collected, (std::vector<double>{-1, 33, 44}));
    std::vector<VPoint2D> points{VPoint2D(9, 9)};
    image->inq_object(1)->add_point("thumb", VPoint2D(1, 1));
    image->collect_points("thumb", points);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].x, 9.0);

    EXPECT_FALSE(image->is_annotation_set_in_first_object("age"));
    EXPECT_TRUE(image->is_annotation_set("age"));
    EXPECT_EQ(image->inq_annotations("age").size(), 3u); // unset ones too
    // This flag is false for the same age that is_annotation_set finds further on in the image, so
    // the two cannot be exchanged.
    EXPECT_FALSE(image->inq_annotation_set_flag("age"));
    // f3 has sex 1, but f1 and f2 are unset and hold index 0, which counts here.
    EXPECT_TRUE(image->has_category_value("sex", 0));

    ReportCapture capture;
    EXPECT_TRUE(empty.inq_annotations_bounding_box(names({"box"})).is_empty());
    EXPECT_TRUE(reported(capture, "VAnnotatedImage::inq_annotations_bounding_box -- No objects in this image"));
    // An unknown name in an image that has objects gives an empty rectangle without a report, so
    // the count stays at 1.
    EXPECT_TRUE(image->inq_annotations_bounding_box(names({"absent"})).is_empty());
    EXPECT_EQ(capture.count(), 1);
}

TEST(AnnotatedImage, UnsetSteppingAcrossObjects)
{
    VAnnotatedObjectInfo type("t");
    for (const char* n : {"a0", "a1", "a2", "a3", "a4", "a5", "a6"})
        type.add_point_info(n);
    VAnnotatedImage image;
    VAnnotatedObject* first = image.add_object(type, "o0");
    image.add_object(type, "o1");
    // a0 and a1 of o0 stay unset, and so do all seven points of o1.
    for (const char* n : {"a2", "a3", "a4", "a5", "a6"})
        first->add_point(n, VPoint2D(0, 0));
    int object = 0, annotation = 0;
    image.inq_first_unset_annotation(object, annotation);
    EXPECT_EQ(object, 0);
    EXPECT_EQ(annotation, 0);
    object = 0;
    annotation = 5; // object 0 has unset ones only below 5
    image.inq_next_unset_annotation(object, annotation);
    // Both outputs become -1. The step does not go on to o1, although all of its points are unset.
    EXPECT_EQ(object, -1);
    EXPECT_EQ(annotation, -1);
    object = 1;
    annotation = 0;
    // Both arguments are read as the starting place and overwritten with the result: from (1, 0)
    // the next one is (1, 1).
    image.inq_next_unset_annotation(object, annotation);
    EXPECT_EQ(object, 1);
    EXPECT_EQ(annotation, 1);
    // There are only two objects, so a starting object of 5 ends the search.
    object = 5;
    image.inq_next_unset_annotation(object, annotation);
    EXPECT_EQ(object, -1);
}

TEST(AnnotatedImage, AnnotationsOfATypeGeometryAndMerge)
{
    const VAnnotatedObjectInfo face = face_type();
    VAnnotatedObjectInfo hand("hand");
    hand.add_point_info("thumb");
    auto image = crowd(face, hand);
    // The result tells whether the image has objects of that type, not whether the annotation was
    // there: true for hands without it, false for foot, which no object has.
    EXPECT_TRUE(image->remove_annotation_from_objects("hand", "absent"));
    EXPECT_FALSE(image->remove_annotation_from_objects("foot", "thumb"));
    // The new annotation is built from the descriptor and appended after thumb, for the objects of
    // this type only.
    image->add_annotation_to_objects("hand", VObjectAnnotationInfoString("label"));
    EXPECT_EQ(image->inq_object(1)->inq_annotation_names(), names({"thumb", "label"}));

    image->inq_object(0)->add_bounding_box("box", VRect(VPoint2D(10, 5), 2, 2, 0.5));
    image->inq_object(0)->add_point("nose", VPoint2D(10, 5));
    image->inq_object(2)->add_bounding_box("box", VRect(VPoint2D(10, 5), 2, 2, 0)); // flipped
    // The boxes are mirrored within a width of 100: centre x goes from 10 to 100 - 10 = 90, and
    // the angle changes sign from 0.5 to -0.5. Points are not mirrored, so the nose keeps its
    // text.
    image->flip_bounding_boxes_x(100);
    EXPECT_EQ(image->inq_object(0)->inq_annotation_by_name("nose")->inq_text(), VString("10.000,5.000"));
    VRect box;
    image->inq_object(0)->inq_bounding_box("box", box);
    EXPECT_EQ(box.centre.x, 90.0);
    EXPECT_EQ(box.angle, -0.5);
    // The unset box of f3 stays where it was.
    EXPECT_EQ(static_cast<VObjectAnnotationBoundingBox*>(image->inq_object(3)->inq_annotation_by_name("box"))->rect.centre.x,
              0.0);

    VAnnotatedImage other;
    other.add_object(hand, "f1"); // the same name, another type: left as it was
    other.add_object(face, "f9");
    image->Merge(other);
    EXPECT_EQ(image->inq_object(0)->inq_object_type_name(), VString("face"));
    // Four objects and f9 make five: the hand named f1 is not added, because an object of that
    // name is there already.
    EXPECT_EQ(image->inq_no_objects(), 5);
    EXPECT_EQ(image->inq_object(4)->inq_name(), VString("f9"));
    // The other image has no file name, and merging does not carry that over.
    EXPECT_EQ(image->filename, VString("crowd.png"));
}

TEST(AnnotatedImage, ElementsWrittenAndRead)
{
    VAnnotatedObjectInfo face = face_type();
    VAnnotatedObjectInfo hand("hand");
    hand.add_point_info("thumb");
    VAnnotatedImage image;
    image.filename = "a/b.jpg";
    image.add_object(face, "f1")->add_point("nose", VPoint2D(1, 2));
    image.add_object(hand, "h1");
    ParsedNode parsed(image.write_to_xml());
    VString count, file;
    parsed.root.inq_prop_val("no_objects", count);
    parsed.root.inq_prop_val("filename", file);
    EXPECT_EQ(count, VString("2"));
    EXPECT_EQ(file, VString("a/b.jpg"));
    // The types are handed over as pointers, and each object element finds its own by its type
    // name. Both are needed, since the image holds a face and a hand.
    const std::vector<VAnnotatedObjectInfo*> infos{&face, &hand};
    const auto back = VAnnotatedImage::create_from_xml(parsed.root, infos);
    ASSERT_EQ(back->inq_no_objects(), 2);
    EXPECT_EQ(back->filename, VString("a/b.jpg"));
    EXPECT_EQ(back->inq_point("nose").x, 1.0);

    ParsedText extra(R"(<annotated_image filename="x.png" no_objects="1"><annotated_object object_type_name="hand" name="h"/><stray/></annotated_image>)");
    ReportCapture capture;
    VAnnotatedImage read;
    // The announced count of 1 does not limit reading: both children are taken. The stray element
    // is reported and still leaves an object without a name, so a true result does not mean that
    // each child was understood.
    EXPECT_TRUE(read.read_from_xml(extra.root, infos));
    ASSERT_EQ(read.inq_no_objects(), 2);
    EXPECT_TRUE(read.inq_object(1)->inq_name().is_empty());
    EXPECT_TRUE(reported(capture, "VAnnotatedImage::read_from_xml -- could not find 'annotated_object' tag"));

    ParsedText wrong(R"(<annotated_image_set/>)");
    // A wrong root tag is noticed before the image is changed, so the two objects of the earlier
    // read remain.
    EXPECT_FALSE(read.read_from_xml(wrong.root, infos));
    EXPECT_EQ(read.inq_no_objects(), 2);
    EXPECT_TRUE(reported(capture, "VAnnotatedImage::read_from_xml -- could not find 'annotated_image' tag"));
}
