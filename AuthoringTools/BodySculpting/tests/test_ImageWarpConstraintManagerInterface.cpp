// The application's constraint set: face regions kept in step with the list,
// signals, and the stream and XML forms with their refusals.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VLineConstraintBuilder.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSAff.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

using namespace OrvixVisionLib;
using namespace BodySculpting;

namespace {

const VRect image(120, 90);

// A face whose outline is a small polygon around (cx, cy).
void place_face(BodyModelFace& face, double cx, double cy)
{
    face.set_face_rect(VRect(VPoint2D(cx, cy), 20, 24, 0));
    face.set_feature_points(VPoint2DVec(VPoint2D(cx - 8, cy - 10), VPoint2D(cx + 8, cy - 10),
                                        VPoint2D(cx + 9, cy + 8), VPoint2D(cx, cy + 12), VPoint2D(cx - 9, cy + 8)));
}

VContour square(double x0, double y0, double x1, double y1)
{
    return VContour(VPoint2D(x0, y0), VPoint2D(x1, y0), VPoint2D(x1, y1), VPoint2D(x0, y1), true);
}

VPoint2DVec grid()
{
    VPoint2DVec points;
    for (int y = 0; y <= 90; y += 30)
        for (int x = 0; x <= 120; x += 30)
            points.append_point(VPoint2D(x, y));
    return points;
}

} // namespace

TEST(ImageWarpConstraintManagerInterface, FaceRegionsFollowTheListAndStayQuietWhenUnchanged)
{
    ImageWarpConstraintManagerInterface constraints(image);
    BodyModelFace face(nullptr);
    place_face(face, 60, 40);
    const int before = constraints.add_constraint_from_contour(square(5, 5, 25, 25));
    constraints.update_face_constraint(face, 0);
    EXPECT_GT(constraints.inq_constraint(1)->inq_raster_mask().decompress()(40, 60), 0.0);
    const int after = constraints.add_constraint_from_contour(square(90, 60, 110, 80));
    EXPECT_EQ(before, 0);
    EXPECT_EQ(constraints.inq_limb_constraint_indices()(0, 0), 1.0);

    QSignalSpy updated(&constraints, &ImageWarpConstraintManagerInterface::constraints_updated);
    QSignalSpy lines(&constraints, &ImageWarpConstraintManagerInterface::mesh_lines_updated);
    constraints.update_face_constraint(face, 0);
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(lines.count(), 0);

    // The region before the face region goes: the face region is now 0, and
    // a face update changes it and leaves the last region alone.
    constraints.remove_constraint(before);
    EXPECT_EQ(constraints.inq_limb_constraint_indices()(0, 0), 0.0);
    const auto last = constraints.inq_constraint(after - 1);
    const VCharCompressedArray last_mask = last->inq_raster_mask();
    const VCharCompressedArray face_mask = constraints.inq_constraint(0)->inq_raster_mask();
    updated.clear();
    place_face(face, 50, 45);
    constraints.update_face_constraint(face, 0);
    EXPECT_GT(updated.count(), 0);
    EXPECT_EQ(constraints.inq_constraint_count(), 2);
    EXPECT_FALSE(constraints.inq_constraint(0)->inq_raster_mask() == face_mask);
    EXPECT_TRUE(last->inq_raster_mask() == last_mask);

    // Removing the face region itself empties its entry.
    constraints.remove_constraint(0);
    EXPECT_EQ(constraints.inq_limb_constraint_indices()(0, 0), -1.0);
}

TEST(ImageWarpConstraintManagerInterface, FaceRegionsFollowTheBodyModels)
{
    ImageWarpConstraintManagerInterface constraints(image);
    BodyModels models;
    const double centres[2][2] = {{30, 35}, {85, 50}};
    for (const auto& c : centres) {
        auto model = std::make_unique<BodyModel>();
        place_face(*model->inq_face(), c[0], c[1]);
        models.add_body_model(std::move(model));
    }
    // Each face centre lies in its own region only.
    const auto holds = [&](int region, int person) {
        return constraints.inq_constraint(region)->inq_raster_mask().decompress()(
                   static_cast<int>(centres[person][1]), static_cast<int>(centres[person][0])) > 0.0;
    };

    QSignalSpy updated(&constraints, &ImageWarpConstraintManagerInterface::constraints_updated);
    constraints.update_face_constraints(models);
    ASSERT_EQ(constraints.inq_constraint_count(), 2);
    const VArray table = constraints.inq_limb_constraint_indices();
    ASSERT_EQ(table.inq_no_rows(), 2);
    ASSERT_EQ(table.inq_no_cols(), 5);
    for (int person = 0; person < 2; ++person) {
        const int region = static_cast<int>(table(person, 0));
        EXPECT_TRUE(holds(region, person)) << person;
        EXPECT_FALSE(holds(region, 1 - person)) << person;
        for (int c = 1; c < 5; ++c)
            EXPECT_EQ(table(person, c), -1.0);
    }
    EXPECT_GT(updated.count(), 0);

    // Unchanged faces: no region changes and nothing is sent.
    updated.clear();
    constraints.update_face_constraints(models);
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(constraints.inq_constraint_count(), 2);

    // The second face moves: only its region follows.
    const VCharCompressedArray first = constraints.inq_constraint(0)->inq_raster_mask();
    place_face(*models.inq(1)->inq_face(), 90, 60);
    constraints.update_face_constraints(models);
    EXPECT_GT(updated.count(), 0);
    EXPECT_TRUE(constraints.inq_constraint(0)->inq_raster_mask() == first);
    EXPECT_GT(constraints.inq_constraint(1)->inq_raster_mask().decompress()(60, 90), 0.0);

    // The first person goes: one region remains, on the remaining face.
    models.remove_body_model(0);
    updated.clear();
    constraints.update_face_constraints(models);
    EXPECT_GT(updated.count(), 0);
    ASSERT_EQ(constraints.inq_constraint_count(), 1);
    const VArray after = constraints.inq_limb_constraint_indices();
    EXPECT_EQ(after(0, 0), 0.0);
    EXPECT_EQ(after(1, 0), -1.0);
    EXPECT_GT(constraints.inq_constraint(0)->inq_raster_mask().decompress()(60, 90), 0.0);
    EXPECT_EQ(constraints.inq_constraint(0)->inq_raster_mask().decompress()(35, 30), 0.0);

    // While constraints are off nothing is touched.
    constraints.set_constraints_off(true);
    models.clear();
    constraints.update_face_constraints(models);
    constraints.set_constraints_off(false);
    EXPECT_EQ(constraints.inq_constraint_count(), 1);
}

TEST(ImageWarpConstraintManagerInterface, ConstraintsOffKeepTheUsersRegionsInTheStream)
{
    ImageWarpConstraintManagerInterface constraints(image);
    BodyModelFace face(nullptr);
    place_face(face, 60, 40);
    constraints.update_face_constraint(face, 0);
    constraints.add_constraint_from_contour(square(5, 5, 25, 25));
    constraints.add_borders_constraint(grid());
    QSignalSpy switched(&constraints, &ImageWarpConstraintManagerInterface::warp_constraint_manager_changed);
    constraints.set_constraints_off(true);
    constraints.set_constraints_off(true);
    EXPECT_EQ(switched.count(), 1);
    EXPECT_EQ(constraints.inq_constraint_count(), 0);

    ZByteBuffer bytes;
    {
        ZWMemory out(&bytes);
        constraints.write_stream(out);
    }
    ImageWarpConstraintManagerInterface reopened(VRect(1, 1));
    ZRMemory in(&bytes);
    ASSERT_TRUE(reopened.read_stream(in, grid(), 0x2103));
    EXPECT_EQ(reopened.inq_constraint_count(), 3);
    EXPECT_EQ(reopened.inq_limb_constraint_indices()(0, 0), 0.0);
    // The rectangle is the photograph's the interface was made for, not the file's.
    EXPECT_EQ(reopened.inq_image_rect().width, 1.0);
    std::size_t outline_segments = 0;
    for (int i = 0; i < 3; ++i)
        for (const auto& group : reopened.inq_constraint(i)->inq_outlines())
            outline_segments += group.size();
    EXPECT_EQ(reopened.inq_mesh_line_segments().size(), outline_segments);

    // Starting an edit while constraints are off empties the main manager.
    constraints.add_constraint_from_contour(square(40, 40, 60, 60));
    EXPECT_FALSE(constraints.inq_constraints_off());
    EXPECT_EQ(constraints.inq_constraint_count(), 1);
}

TEST(ImageWarpConstraintManagerInterface, OldestStreamLeavesTheBordersOutOfTheMeshLines)
{
    ZByteBuffer bytes;
    {
        ZWMemory out(&bytes);
        // The manager's older layout: shared strengths, then the settings.
        for (float v : {10.0f, 10.0f, 1.0f, 0.001f, 0.001f})
            out.write_float(v);
        out.write_int32(0);
        for (float v : {1.0f, 1.0f, 1000000.0f})
            out.write_float(v);
        out.write_bool(false);
        out.write_uint32(1);
        // One borders region: no segments, no mask, limit, size, flags, no
        // stored outlines.
        out.write_int32(2);
        out.write_uint32(0);
        out.write_bool(false);
        out.write_float(1.0f);
        out.write_int32(120);
        out.write_int32(90);
        out.write_bool(true);
        out.write_bool(false);
        out.write_int32(0);
        // Face table, detected lines, image rectangle.
        VArray table(1, 5);
        for (int c = 0; c < 5; ++c)
            table(c) = -1;
        table.Write(out);
        out.write_uint32(0);
        image.write(out);
    }
    for (const unsigned short version : {0x2100, 0x2101}) {
        ImageWarpConstraintManagerInterface constraints(image);
        QSignalSpy lines(&constraints, &ImageWarpConstraintManagerInterface::mesh_lines_updated);
        ZRMemory in(&bytes);
        ASSERT_TRUE(constraints.read_stream(in, grid(), version));
        ASSERT_EQ(constraints.inq_constraint_count(), 1);
        EXPECT_EQ(constraints.inq_mesh_line_segments().empty(), version == 0x2100) << version;
        EXPECT_EQ(lines.count(), 1);
    }
}

TEST(ImageWarpConstraintManagerInterface, XmlFormWithItsSideFile)
{
    QTemporaryDir dir;
    const VString folder(dir.path());
    const VString xml_path = folder + VString("/constraints.xml");
    ImageWarpConstraintManagerInterface constraints(image);
    BodyModelFace face(nullptr);
    place_face(face, 60, 40);
    constraints.update_face_constraint(face, 0);
    constraints.add_constraint_from_contour(square(5, 5, 25, 25));
    {
        VXmlDoc doc;
        VXmlNode root(doc, "project");
        constraints.write_xml(root, folder + VString("/constraints.bin"), doc);
        doc.append_node(root);
        ASSERT_TRUE(doc.save(xml_path));
    }
    VXmlDoc loaded(xml_path);
    const VXmlNode node = loaded.inq_root().inq_child("ImageWarpConstraintManager");
    VString name;
    ASSERT_TRUE(node.inq_prop_val("binary_filename", name));
    EXPECT_EQ(name, VString("constraints.bin"));

    ImageWarpConstraintManagerInterface copy(VRect(1, 1));
    ASSERT_TRUE(copy.read_xml(node, folder));
    EXPECT_EQ(copy.inq_constraint_count(), 2);
    EXPECT_EQ(copy.inq_limb_constraint_indices()(0, 0), 0.0);
    EXPECT_EQ(copy.inq_image_rect().height, 1.0);
    EXPECT_TRUE(copy.inq_mesh_line_segments() == constraints.inq_mesh_line_segments());
    EXPECT_TRUE(copy.inq_constraint(1)->inq_raster_mask() == constraints.inq_constraint(1)->inq_raster_mask());

    // Names with a folder part are refused, and so is a side file that is
    // not there.
    for (const char* refused : {"../constraints.bin", "sub/constraints.bin", "missing.bin"}) {
        const VString path = folder + VString("/refused.xml");
        {
            VXmlDoc doc;
            VXmlNode root(doc, "project");
            VXmlNode changed(doc, "ImageWarpConstraintManager");
            changed.add_property("binary_filename", VString(refused));
            root.add_child(changed);
            doc.append_node(root);
            ASSERT_TRUE(doc.save(path));
        }
        VXmlDoc other(path);
        ImageWarpConstraintManagerInterface target(image);
        EXPECT_FALSE(target.read_xml(other.inq_root().inq_child("ImageWarpConstraintManager"), folder)) << refused;
    }
}

// A dark rectangle on a bright ground, with a little noise.
VArray rectangle_picture(int rows, int cols, int x0, int y0, int x1, int y1)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0.0, 2.0);
    VArray a(rows, cols, 3);
    for (int l = 0; l < 3; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const bool inside = c >= x0 && c < x1 && r >= y0 && r < y1;
                a(r, c, l) = std::clamp((inside ? 60.0 : 200.0) + g(rng), 0.0, 255.0);
            }
    return a;
}

TEST(ImageWarpConstraintManagerInterface, LinesAreDetectedOnceAndScaledToThePhotograph)
{
    ImageWarpConstraintManagerInterface constraints(VRect(240, 180));
    EXPECT_EQ(constraints.inq_auto_constraint_threshold(), 10.0);
    // A half-size picture of a rectangle from (30, 20) to (90, 70).
    constraints.detect_lines(rectangle_picture(90, 120, 30, 20, 90, 70), 2.0);
    const std::vector<VLineSegment2D> lines = constraints.inq_detected_lines();
    ASSERT_GE(lines.size(), 4u);
    // The top side, scaled back: about (60, 40) to (180, 40).
    bool top = false;
    for (const VLineSegment2D& l : lines) {
        const double y = (l.inq_point_1().y + l.inq_point_2().y) / 2;
        const double length = l.inq_length();
        top = top || (std::abs(y - 39.0) < 4.0 && length > 100.0);
    }
    EXPECT_TRUE(top);
    EXPECT_EQ(constraints.inq_line_builder().inq_candidate_lines().size(), lines.size());
    // Found once: a second picture changes nothing.
    constraints.detect_lines(rectangle_picture(90, 120, 10, 10, 40, 40), 2.0);
    EXPECT_EQ(constraints.inq_detected_lines().size(), lines.size());

    // A vector region without direction over a mask no line crosses points along x.
    ImageWarpConstraintManagerInterface plain(image);
    plain.add_constraint_from_contour(square(30, 30, 60, 60));
    QSignalSpy angle(&plain, &ImageWarpConstraintManagerInterface::vector_constraint_direction_changed);
    plain.set_constraint_transformation_type(0, "Vector");
    ASSERT_EQ(angle.count(), 1);
    EXPECT_EQ(angle.at(0).at(0).toDouble(), 0.0);
}

// The warp of a body outline whose top is pushed up: the background line
// above it bends until the builder constrains it.
struct PushedWarp {
    std::shared_ptr<VTransform2DConstrainedMLSAff> transform;
    VPoint2DVec mesh;

    explicit PushedWarp(const std::shared_ptr<VWarpConstraintManager>& manager)
        : transform(std::make_shared<VTransform2DConstrainedMLSAff>(manager))
    {
        for (int y = 0; y <= 150; y += 10)
            for (int x = 0; x <= 200; x += 10)
                mesh.append_point(VPoint2D(x, y));
        VPoint2DVec input, output;
        for (int k = 0; k < 16; ++k) {
            const double a = 2.0 * M_PI * k / 16;
            const VPoint2D p(70.0 + 30.0 * std::cos(a), 80.0 + 45.0 * std::sin(a));
            input.append_point(p);
            const double lift = std::sin(a) < 0.0 ? 15.0 * std::sin(a) * std::sin(a) : 0.0;
            output.append_point(VPoint2D(p.x, p.y - lift));
        }
        transform->set_control_points(input);
        transform->set_mesh_points(mesh);
        transform->set_output_control_points(output);
    }
};

TEST(ImageWarpConstraintManagerInterface, ThresholdMakesAndRemovesAutomaticRegions)
{
    ImageWarpConstraintManagerInterface constraints(VRect(200, 150));
    constraints.add_constraint_from_contour(square(150, 100, 190, 140));
    PushedWarp warp(constraints.inq_warp_constraint_manager());
    constraints.set_detector_transform(warp.transform);
    // The line as if detected.
    constraints.inq_line_builder().set_candidate_lines({VLineSegment2D(VPoint2D(20, 20), VPoint2D(130, 20))});
    QSignalSpy threshold_changed(&constraints, &ImageWarpConstraintManagerInterface::auto_contraint_threshold_changed);
    QSignalSpy updated(&constraints, &ImageWarpConstraintManagerInterface::constraints_updated);

    VArray removed;
    const VArray added = constraints.set_auto_constraint_threshold(0.5f, removed);
    EXPECT_EQ(threshold_changed.count(), 1);
    EXPECT_GE(updated.count(), 1);
    EXPECT_EQ(removed.inq_length(), 0);
    ASSERT_EQ(added.inq_length(), 1);
    EXPECT_EQ(added(0), 1.0);
    ASSERT_EQ(constraints.inq_constraint_count(), 2);
    EXPECT_FALSE(constraints.inq_constraint(1)->is_user_made());
    EXPECT_EQ(constraints.inq_line_builder().inq_constrained_groups().size(), 1u);

    // A higher threshold removes the automatic region and gives the line back;
    // above its score it stays a candidate.
    const VArray none = constraints.set_auto_constraint_threshold(1e9f, removed);
    ASSERT_EQ(removed.inq_length(), 1);
    EXPECT_EQ(removed(0), 1.0);
    EXPECT_EQ(none.inq_length(), 0);
    EXPECT_EQ(constraints.inq_constraint_count(), 1);
    EXPECT_EQ(constraints.inq_line_builder().inq_candidate_lines().size(), 1u);
    EXPECT_EQ(constraints.inq_auto_constraint_threshold(), 1e9);

    // reset keeps the transform with a fresh builder.
    constraints.reset();
    EXPECT_EQ(constraints.inq_line_builder().inq_transform(), warp.transform);
    EXPECT_EQ(constraints.inq_auto_constraint_threshold(), 10.0);
}

TEST(ImageWarpConstraintManagerInterface, BuilderGoesIntoTheSideFileAfterTheManager)
{
    QTemporaryDir dir;
    const VString folder(dir.path());
    ImageWarpConstraintManagerInterface source(image);
    source.add_constraint_from_contour(square(5, 5, 25, 25));
    source.add_line_groups({VLineSegment2D(VPoint2D(1, 2), VPoint2D(30, 2))});
    source.set_auto_constraint_threshold_value(3.5);
    {
        VXmlDoc doc;
        VXmlNode root(doc, "project");
        source.write_xml(root, folder + VString("/c.bin"), doc);
        doc.append_node(root);
        ASSERT_TRUE(doc.save(folder + VString("/c.xml")));
    }
    VXmlDoc loaded(folder + VString("/c.xml"));
    const VXmlNode node = loaded.inq_root().inq_child("ImageWarpConstraintManager");
    ImageWarpConstraintManagerInterface copy(image);
    ASSERT_TRUE(copy.read_xml(node, folder));
    EXPECT_EQ(copy.inq_constraint_count(), 1);
    EXPECT_EQ(copy.inq_auto_constraint_threshold(), 3.5);
    ASSERT_EQ(copy.inq_line_builder().inq_constrained_groups().size(), 1u);

    // A side file that ends after the manager still reads; the builder keeps
    // its state.
    {
        VFile file(folder + VString("/c.bin"), VFile::binary_write);
        ASSERT_TRUE(source.inq_warp_constraint_manager()->write(file));
    }
    ImageWarpConstraintManagerInterface older(image);
    older.set_auto_constraint_threshold_value(7.0);
    ASSERT_TRUE(older.read_xml(node, folder));
    EXPECT_EQ(older.inq_constraint_count(), 1);
    EXPECT_EQ(older.inq_auto_constraint_threshold(), 7.0);

    // A damaged builder part is refused with everything else.
    {
        VFile file(folder + VString("/c.bin"), VFile::binary_write);
        ASSERT_TRUE(source.inq_warp_constraint_manager()->write(file));
        ASSERT_TRUE(VArray().Write(file));
        ASSERT_TRUE(file.write(static_cast<std::int32_t>(1 << 30)));
    }
    ImageWarpConstraintManagerInterface target(image);
    target.add_constraint_from_contour(square(70, 10, 90, 30));
    target.add_constraint_from_contour(square(70, 50, 90, 70));
    ReportCapture capture;
    EXPECT_FALSE(target.read_xml(node, folder));
    EXPECT_EQ(target.inq_constraint_count(), 2);
    EXPECT_EQ(target.inq_auto_constraint_threshold(), 10.0);
}

// Both readers read the whole record before taking anything over: a record
// whose manager is good but whose tail is damaged leaves the interface's
// regions, face table and mesh lines as they were; the stored rectangle is
// never taken (a huge one once fed the mask sizes).
TEST(ImageWarpConstraintManagerInterface, ReadersAreAllOrNothing)
{
    ImageWarpConstraintManagerInterface source(image);
    source.add_constraint_from_contour(square(5, 5, 25, 25));
    source.add_constraint_from_contour(square(40, 40, 60, 60));
    ZByteBuffer manager_bytes;
    {
        ZWMemory out(&manager_bytes);
        source.inq_warp_constraint_manager()->write(out);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        VArray table;
        bool lines_nan, whole;
    };
    VArray good_table(1, 5), nan_table(1, 5), narrow(1, 4);
    for (int c = 0; c < 5; ++c) {
        good_table(c) = -1;
        nan_table(c) = c == 0 ? nan : -1;
    }
    const Case cases[] = {
        {"good", good_table, false, true},
        {"face table NaN", nan_table, false, true},
        {"face table narrow", narrow, false, true},
        {"detected line NaN", good_table, true, true},
        {"rectangle cut", good_table, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = manager_bytes.to_qbytearray();
        ZByteBuffer tail;
        {
            ZWMemory out(&tail);
            c.table.Write(out);
            VLineSegment2D::write_segments(
                out, {VLineSegment2D(VPoint2D(1, 1), VPoint2D(c.lines_nan ? nan : 5.0, 1))});
            VRect(VPoint2D(0, 0), 1e300, 1e300, 0).write(out);
        }
        QByteArray tail_bytes = tail.to_qbytearray();
        if (!c.whole)
            tail_bytes.chop(6);
        ZByteBuffer record(bytes + tail_bytes);
        ImageWarpConstraintManagerInterface target(image);
        target.add_constraint_from_contour(square(70, 10, 90, 30));
        const auto kept = target.inq_constraint(0);
        const auto lines = target.inq_mesh_line_segments();
        ZRMemory in(&record);
        const bool good = std::string(c.name) == "good";
        EXPECT_EQ(target.read_stream(in, grid(), 0x2103), good);
        EXPECT_EQ(target.inq_constraint_count(), good ? 2 : 1);
        if (!good) {
            EXPECT_EQ(target.inq_constraint(0), kept);
            EXPECT_TRUE(target.inq_mesh_line_segments() == lines);
        }
        EXPECT_EQ(target.inq_image_rect().width, 120.0);
    }
}

TEST(ImageWarpConstraintManagerInterface, XmlReaderIsAllOrNothing)
{
    QTemporaryDir dir;
    const VString folder(dir.path());
    ImageWarpConstraintManagerInterface source(image);
    source.add_constraint_from_contour(square(5, 5, 25, 25));
    {
        VXmlDoc doc;
        VXmlNode root(doc, "project");
        source.write_xml(root, folder + VString("/c.bin"), doc);
        doc.append_node(root);
        ASSERT_TRUE(doc.save(folder + VString("/good.xml")));
    }
    {
        // The side file is good; the node lacks its other properties.
        VXmlDoc doc;
        VXmlNode root(doc, "project");
        VXmlNode node(doc, "ImageWarpConstraintManager");
        node.add_property("binary_filename", VString("c.bin"));
        root.add_child(node);
        doc.append_node(root);
        ASSERT_TRUE(doc.save(folder + VString("/bad.xml")));
    }
    ImageWarpConstraintManagerInterface target(image);
    target.add_constraint_from_contour(square(70, 10, 90, 30));
    target.add_constraint_from_contour(square(70, 50, 90, 70));
    VXmlDoc bad(folder + VString("/bad.xml"));
    ReportCapture capture;
    EXPECT_FALSE(target.read_xml(bad.inq_root().inq_child("ImageWarpConstraintManager"), folder));
    EXPECT_EQ(target.inq_constraint_count(), 2);
    VXmlDoc good(folder + VString("/good.xml"));
    EXPECT_TRUE(target.read_xml(good.inq_root().inq_child("ImageWarpConstraintManager"), folder));
    EXPECT_EQ(target.inq_constraint_count(), 1);
}

// The stream form keeps the builder's groups, candidates and threshold after the
// rectangle; a record that ends at the rectangle (written before) still reads, its
// detected lines becoming the candidates. A damaged builder part, an unknown form
// and every cut inside the part are refused and leave the interface as it was.
TEST(ImageWarpConstraintManagerInterface, StreamKeepsTheLineBuilder)
{
    ImageWarpConstraintManagerInterface source(image);
    source.add_constraint_from_contour(square(5, 5, 25, 25));
    source.add_line_groups({VLineSegment2D(VPoint2D(1, 2), VPoint2D(30, 2)),
                            VLineSegment2D(VPoint2D(40, 60), VPoint2D(40, 85))});
    source.inq_line_builder().set_candidate_lines({VLineSegment2D(VPoint2D(3, 70), VPoint2D(90, 72))});
    source.add_line_groups({VLineSegment2D(VPoint2D(1, 2), VPoint2D(30, 2))});
    source.set_auto_constraint_threshold_value(0.125);
    ZByteBuffer bytes;
    {
        ZWMemory out(&bytes);
        source.write_stream(out);
    }
    {
        ImageWarpConstraintManagerInterface copy(image);
        ZRMemory in(&bytes);
        ASSERT_TRUE(copy.read_stream(in, grid(), 0x2103));
        EXPECT_TRUE(in.at_end());
        EXPECT_EQ(copy.inq_auto_constraint_threshold(), 0.125);
        ASSERT_EQ(copy.inq_line_builder().inq_constrained_groups().size(), 1u);
        EXPECT_EQ(copy.inq_line_builder().inq_constrained_groups()[0].size(), 1u);
        ASSERT_EQ(copy.inq_line_builder().inq_candidate_lines().size(), 1u);
        EXPECT_EQ(copy.inq_line_builder().inq_candidate_lines()[0].inq_point_2().y, 72.0);
    }

    // The layout of the builder's part, after the rectangle: form, group count, each
    // group's segments, the candidates, the threshold.
    ZByteBuffer manager_bytes;
    {
        ZWMemory out(&manager_bytes);
        source.inq_warp_constraint_manager()->write(out);
        VArray table(1, 5);
        for (int c = 0; c < 5; ++c)
            table(c) = -1;
        table.Write(out);
        VLineSegment2D::write_segments(out, {VLineSegment2D(VPoint2D(1, 1), VPoint2D(5, 1))});
        image.write(out);
    }
    const auto record = [&](int form, int32_t groups, int group_size, float threshold) {
        QByteArray head = manager_bytes.to_qbytearray();
        ZByteBuffer tail;
        {
            ZWMemory out(&tail);
            out.write_uint8(form);
            out.write_int32(groups);
            for (int g = 0; g < std::clamp(groups, 0, 4); ++g) {
                std::vector<VLineSegment2D> group;
                for (int k = 0; k < group_size; ++k)
                    group.emplace_back(VPoint2D(k, 10), VPoint2D(k + 20, 10));
                VLineSegment2D::write_segments(out, group);
            }
            VLineSegment2D::write_segments(out, {VLineSegment2D(VPoint2D(7, 7), VPoint2D(70, 7))});
            out.write_float(threshold);
        }
        return head + tail.to_qbytearray();
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        QByteArray bytes;
        bool good;
    } cases[] = {
        {"two groups", record(1, 2, 3, 0.5f), true},
        {"no group", record(1, 0, 0, 1e16f), true},
        {"older record", manager_bytes.to_qbytearray(), true},
        {"later form", record(2, 1, 1, 0.5f), false},
        {"negative count", record(1, -1, 0, 0.5f), false},
        {"empty group", record(1, 1, 0, 0.5f), false},
        {"count past the data", record(1, 1 << 30, 1, 0.5f), false},
        {"threshold NaN", record(1, 1, 1, nan), false},
        {"threshold zero", record(1, 1, 1, 0.0f), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageWarpConstraintManagerInterface target(image);
        target.add_constraint_from_contour(square(70, 10, 90, 30));
        target.add_constraint_from_contour(square(70, 50, 90, 70));
        target.set_auto_constraint_threshold_value(3.0);
        ZByteBuffer buffer(c.bytes);
        ZRMemory in(&buffer);
        ReportCapture capture;
        EXPECT_EQ(target.read_stream(in, grid(), 0x2103), c.good);
        EXPECT_EQ(target.inq_constraint_count(), c.good ? 1 : 2);
        if (!c.good) {
            EXPECT_EQ(target.inq_auto_constraint_threshold(), 3.0);
            EXPECT_TRUE(target.inq_detected_lines().empty());
        } else if (std::string(c.name) == "older record") {
            EXPECT_EQ(target.inq_auto_constraint_threshold(), 3.0);
            EXPECT_TRUE(target.inq_line_builder().inq_constrained_groups().empty());
            EXPECT_EQ(target.inq_line_builder().inq_candidate_lines().size(), 1u);
        } else if (std::string(c.name) == "two groups") {
            EXPECT_EQ(target.inq_auto_constraint_threshold(), 0.5);
            EXPECT_EQ(target.inq_line_builder().inq_constrained_groups().size(), 2u);
            EXPECT_EQ(target.inq_line_builder().inq_candidate_lines().size(), 1u);
        }
    }
    // Every cut inside the builder's part is refused.
    const QByteArray whole = record(1, 2, 2, 0.5f);
    for (int cut = manager_bytes.size + 1; cut < whole.size(); ++cut) {
        ImageWarpConstraintManagerInterface target(image);
        target.set_auto_constraint_threshold_value(3.0);
        ZByteBuffer buffer(whole.left(cut));
        ZRMemory in(&buffer);
        ReportCapture capture;
        EXPECT_FALSE(target.read_stream(in, grid(), 0x2103)) << cut;
        EXPECT_EQ(target.inq_auto_constraint_threshold(), 3.0) << cut;
        EXPECT_EQ(target.inq_constraint_count(), 0) << cut;
    }
}

// A threshold setting and its line state: taken before and after, the state put back
// restores the regions (the same objects, in order, with their segments) and the
// builder; the after state brings the automatic region back.
TEST(ImageWarpConstraintManagerInterface, LineStateIsPutBack)
{
    ImageWarpConstraintManagerInterface constraints(VRect(200, 150));
    constraints.add_constraint_from_contour(square(150, 100, 190, 140));
    PushedWarp warp(constraints.inq_warp_constraint_manager());
    constraints.set_detector_transform(warp.transform);
    constraints.inq_line_builder().set_candidate_lines({VLineSegment2D(VPoint2D(20, 20), VPoint2D(130, 20))});
    const auto user = constraints.inq_constraint(0);
    const ImageWarpLineState before = constraints.inq_line_state();
    VArray removed;
    constraints.set_auto_constraint_threshold(0.5f, removed);
    ASSERT_EQ(constraints.inq_constraint_count(), 2);
    const auto automatic = constraints.inq_constraint(1);
    const ImageWarpLineState after = constraints.inq_line_state();

    QSignalSpy threshold_changed(&constraints, &ImageWarpConstraintManagerInterface::auto_contraint_threshold_changed);
    constraints.set_line_state(before);
    ASSERT_EQ(constraints.inq_constraint_count(), 1);
    EXPECT_EQ(constraints.inq_constraint(0), user);
    EXPECT_EQ(constraints.inq_auto_constraint_threshold(), 10.0);
    EXPECT_TRUE(constraints.inq_line_builder().inq_constrained_groups().empty());
    EXPECT_EQ(constraints.inq_line_builder().inq_candidate_lines().size(), 1u);
    EXPECT_EQ(threshold_changed.count(), 1);
    const auto lines_before = constraints.inq_mesh_line_segments();

    constraints.set_line_state(after);
    ASSERT_EQ(constraints.inq_constraint_count(), 2);
    EXPECT_EQ(constraints.inq_constraint(0), user);
    EXPECT_EQ(constraints.inq_constraint(1), automatic);
    EXPECT_EQ(constraints.inq_auto_constraint_threshold(), 0.5);
    EXPECT_EQ(constraints.inq_line_builder().inq_constrained_groups().size(), 1u);
    EXPECT_GT(constraints.inq_mesh_line_segments().size(), lines_before.size());
    // A state without builder changes nothing.
    constraints.set_line_state(ImageWarpLineState());
    EXPECT_EQ(constraints.inq_constraint_count(), 2);
}

// The people's regions are the builder's mask while it constrains lines: a bent line
// that crosses a region keeps only its pieces off the region (and off its widened
// outline) in the automatic region; a bent line wholly on a region makes none. The
// mask is not kept afterwards.
TEST(ImageWarpConstraintManagerInterface, AutomaticLinesLeaveThePeopleAlone)
{
    const double margin = ImageWarpConstraintManagerInterface::line_mask_margin;
    struct Case {
        const char* name;
        VLineSegment2D line;
        int pieces;
    };
    const Case cases[] = {
        {"crossing", VLineSegment2D(VPoint2D(20, 20), VPoint2D(130, 20)), 2},
        {"on the region", VLineSegment2D(VPoint2D(56, 15), VPoint2D(84, 25)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageWarpConstraintManagerInterface constraints(VRect(200, 150));
        constraints.add_constraint_from_contour(square(150, 100, 190, 140));
        PushedWarp warp(constraints.inq_warp_constraint_manager());
        constraints.set_detector_transform(warp.transform);
        constraints.inq_line_builder().set_candidate_lines({c.line});
        constraints.set_line_mask_regions(VContourVec(square(60, 10, 80, 30)));
        const VArray mask = constraints.inq_line_mask();
        ASSERT_EQ(mask.inq_no_rows(), 150);
        ASSERT_EQ(mask.inq_no_cols(), 200);
        EXPECT_EQ(mask(20, 70), 255.0);
        EXPECT_EQ(mask(20, 60 - margin), 255.0);
        EXPECT_EQ(mask(20, 60 - margin - 2), 0.0);
        VArray removed;
        constraints.set_auto_constraint_threshold(0.5f, removed);
        EXPECT_TRUE(constraints.inq_line_builder().inq_mask().is_empty());
        if (c.pieces == 0) {
            EXPECT_EQ(constraints.inq_constraint_count(), 1);
            EXPECT_TRUE(constraints.inq_line_builder().inq_constrained_groups().empty());
            continue;
        }
        ASSERT_EQ(constraints.inq_constraint_count(), 2);
        const std::vector<VLineSegment2D>& pieces = constraints.inq_constraint(1)->inq_line_segments();
        ASSERT_EQ(pieces.size(), static_cast<std::size_t>(c.pieces));
        for (const VLineSegment2D& piece : pieces)
            for (const VPoint2D& end : {piece.inq_point_1(), piece.inq_point_2()})
                EXPECT_TRUE(end.x < 60 - margin || end.x > 80 + margin) << end.x;
    }
}
