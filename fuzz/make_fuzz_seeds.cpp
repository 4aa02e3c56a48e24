// Writes the seed inputs of the fuzz harnesses with the project's own writers:
//   make_fuzz_seeds <folder>
// fills <folder>/<harness>/ with a few small files per harness; scripts/fuzz lets a
// harness's inputs grow to its largest seed (64 KiB at least). Inputs that choose a reader by their first byte
// carry that byte in front of the writer's bytes.

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStream.h"
#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamWrite.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Files/TwoLetterRecordList.h"
#include "FaceRetouch/Files/ZcData.h"
#include "FaceRetouch/tests/ZbTestWriter.h"
#include "FuzzSupport.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Learning/drwnBoostedClassifier.h"
#include "MachineLearning/Learning/drwnCompositeClassifier.h"
#include "MachineLearning/Learning/drwnDecisionTree.h"
#include "MachineLearning/Learning/drwnFeatureWhitener.h"
#include "MachineLearning/Learning/drwnRandomForest.h"
#include "MachineLearning/Learning/drwnMultiClassLogistic.h"
#include "MachineLearning/Learning/drwnSuffStats.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/ImageFiles/ZImageWriter.h"
#include "Utility/ImageFiles/ZJpgImageWriter.h"
#include "Utility/ImageFiles/ZTiffImageWriter.h"
#include "Utility/ImageFiles/ZPngImageWriter.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDOutput.h"
#include "Utility/KeyValue/ZRegisterClasses.h"
#include "Utility/PacketStream/ZBOFStreamWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixFaceLib/Mouth/MouthClosedClassifier.h"
#include "Vision/OrvixFaceLib/Mouth/VLipShapeModels.h"
#include "Vision/OrvixFaceLib/tests/LipModelFiles.h"
#include "Vision/OrvixFaceLib/tests/MouthTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTan.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManagerContainer.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModelSlider.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// Builds small sample objects in code, serialises them and stores the bytes as one file per seed
// in a folder named after the harness. Main sets up Qt, the locale and the class registry, then
// runs one function per group of formats. Bytes reach put by two routes: stream writers go through
// written into memory, while writers that need a path save into a shared scratch folder and are
// read back with file_bytes. The output folder is a global that main must set before the first
// put. Most failures to build or save a seed abort the run.
QString out_folder;

// A file that cannot be opened gives an empty array, just as an empty file does, so the caller
// cannot tell the two apart.
QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncating means a second run replaces its earlier seeds, and also that two seeds given the same
// name under one harness leave only the later one. A failed open or a short write aborts, so no
// cut-off seed goes unnoticed.
void put(const char* harness, const char* name, const QByteArray& bytes)
{
    const QString folder = out_folder + "/" + harness;
    QDir().mkpath(folder);
    QFile f(folder + "/" + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

// Runs the callback at once on a stream over a local buffer, so callers can safely capture their
// locals by reference.
QByteArray written(const std::function<void(ZWStream&)>& write)
{
    ZByteBuffer buffer;
    {
        // The inner scope ends the stream before the buffer is read below, so the bytes are taken
        // only after the writer is finished.
        ZWMemory out(&buffer);
        write(out);
    }
    // QByteArray copies the bytes, so the result outlives the local buffer. The explicit size
    // keeps zero bytes that lie inside the data.
    return QByteArray(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

QByteArray with_byte(char first, const QByteArray& bytes)
{
    // The count-and-character constructor makes an array of exactly one byte, even when that byte
    // is zero; a C string would lose it.
    return QByteArray(1, first) + bytes;
}

// The document goes through a real file, as that is how VXmlDoc saves. The file stays at the path
// afterwards, and some callers read it again to give the same text to a second harness.
QByteArray xml_text(const std::function<VXmlNode(VXmlDoc&)>& make, const QString& path)
{
    VXmlDoc doc;
    doc.append_node(make(doc));
    if (!doc.save(VString(path)))
        std::abort();
    return file_bytes(path);
}

// The harnesses' photograph: 320 x 300 with some structure.
VImage photograph(int w, int h)
{
    // VImage takes rows before columns, the reverse of this function's own parameters.
    VImage image(h, w, 3);
    // The slopes differ by column, row and channel, and every 20 rows the value jumps by 40. At r
    // = 20, c = 10, l = 1 it is 70 + 60 + 80 + 40 = 250; larger sums wrap at 256, which gives hard
    // edges.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            for (int l = 0; l < 3; ++l)
                *image.inq_ptr(r, c, l) = static_cast<unsigned char>((7 * c + 3 * r + 80 * l + (r / 20) * 40) % 256);
    return image;
}

// A standing person, arms down, filling a 320 x 640 photograph.
Skeleton standing_skeleton()
{
    // The points are told apart by their order alone, so swapping two of them changes the figure.
    // Counted from 0, the point at index 4 is (205, 200).
    VPoint2DVec p;
    for (const VPoint2D& q : {VPoint2D(160, 40), VPoint2D(160, 80), VPoint2D(160, 120), VPoint2D(205, 120),
                              VPoint2D(205, 200), VPoint2D(205, 280), VPoint2D(115, 120), VPoint2D(115, 200),
                              VPoint2D(115, 280), VPoint2D(160, 290), VPoint2D(185, 290), VPoint2D(185, 440),
                              VPoint2D(185, 590), VPoint2D(135, 290), VPoint2D(135, 440), VPoint2D(135, 590)})
        p.append_point(q);
    return Skeleton::build_from_points(p);
}

// Accepts a null project for a model that stands alone. The curve sets are built first, because
// the later steps, such as the visibility reset, go over the curves that those sets supply.
std::unique_ptr<BodyModel> person(BodyModelProject* project)
{
    auto model = std::make_unique<BodyModel>(standing_skeleton(), project);
    model->rebuild_curve_sets(nullptr);
    model->set_curve_statistics(nullptr);
    model->update_curves(false);
    for (BodyCurve* c : model->collect_curves())
        c->reset_visibility();
    model->reset_curve_priority_list();
    model->set_belly_button(VPoint2D(160, 230), true);
    return model;
}

// The corners run round the outline from (x0, y0) by way of (x1, y0), and the first is not
// repeated at the end. Despite the name, the sides may differ, as 60 by 50 in the first region
// below.
VContour square(double x0, double y0, double x1, double y1)
{
    VContour c(true);
    c.append_point(VPoint2D(x0, y0));
    c.append_point(VPoint2D(x1, y0));
    c.append_point(VPoint2D(x1, y1));
    c.append_point(VPoint2D(x0, y1));
    return c;
}

// Three regions of different kinds on a 320 x 300 set.
void add_regions(ImageWarpConstraintManagerInterface& set)
{
    set.add_constraint_from_contour(square(20, 20, 80, 70));
    set.add_constraint_from_contour(square(150, 100, 220, 180));
    set.add_constraint_from_contour(square(240, 200, 300, 280));
    // The index is the order in which the regions were added. Region 0 is left with the type it
    // got when it was added, so the set holds more than one kind.
    set.set_constraint_transformation_type(1, VString("Rigid"));
    set.set_constraint_transformation_type(2, VString("Vector"));
}

void body_model_and_project_seeds(const QString& scratch)
{
    // A photograph file, a project on it with one person and a moved target.
    auto map = photograph(320, 640).convert_to_new_z_general_pixel_map(false, true);
    // The picture must be on disk before the projects below are made, since they are given its
    // path and not its pixels.
    const QString photo = scratch + "/photo.png";
    ZPngImageWriter png;
    write_pixel_map(png, ZFilePath(photo), *map);

    // This project never gets a person; it serves the seed that holds a photograph alone.
    BodyModelProject bare{VString(photo)};
    BodyModelProject project{VString(photo)};
    // The person is a temporary that dies at the end of this statement, so the project has to take
    // a copy.
    project.add_body_model_copy(*person(&project));
    // The target models are reset before target 0 is fetched. Moving one vertex of the target
    // alone then makes it differ from the source, so the saved project holds an actual edit.
    project.reset_target_body_models(true);
    project.inq_target_body_model(0)->inq_skeleton().update_vertex_position(4u, VPoint2D(225, 205));

    // A skeleton without curve sets keeps the smallest seeds small.
    {
        // No project stands behind this model, and rebuild_curve_sets is never called on it,
        // unlike the models that come from person.
        BodyModel skeleton_only(standing_skeleton(), nullptr);
        put("fuzz_body_model", "skeleton.qzb", written([&](ZWStream& s) { BodyModelStreamWrite(skeleton_only).write(s); }));
        put("fuzz_body_model", "skeleton.xml",
            xml_text([&](VXmlDoc& doc) { return skeleton_only.write_xml(doc); }, scratch + "/skeleton.xml"));
        // Depends on the xml_text call just above, which left this file in the scratch folder.
        put("fuzz_xml", "skeleton.xml", file_bytes(scratch + "/skeleton.xml"));
        BodyModelProject small{VString(photo)};
        small.add_body_model_copy(skeleton_only);
        small.reset_target_body_models(true);
        small.inq_target_body_model(0)->inq_skeleton().update_vertex_position(4u, VPoint2D(225, 205));
        // One writer serves both seeds below: each write goes to a fresh buffer, and the project
        // is not changed in between.
        BodyModelProjectStreamWrite writer(small);
        put("fuzz_body_model", "skeleton.kzb", written([&](ZWStream& s) { writer.write(s); }));
        put("fuzz_kzb_render", "skeleton.kzb", written([&](ZWStream& s) { writer.write(s); }));
    }
    // Unlike the skeleton above, this model has its curves built, so both of its forms carry much
    // more.
    const std::unique_ptr<BodyModel> model = person(nullptr);
    put("fuzz_body_model", "model.qzb", written([&](ZWStream& s) { BodyModelStreamWrite(*model).write(s); }));
    put("fuzz_body_model", "model.xml",
        xml_text([&](VXmlDoc& doc) { return model->write_xml(doc); }, scratch + "/model.xml"));
    {
        BodyModelProjectStreamWrite writer(project);
        put("fuzz_body_model", "project.kzb", written([&](ZWStream& s) { writer.write(s); }));
    }

    // The session's form: constraints, picture adjustments and photometric settings too.
    ImageManipulator manipulator(&project);
    // The warper must be created before it can be asked for. If it or its constraint set is null,
    // the session seed is still written, just without this constraint.
    manipulator.create_image_warper();
    if (ImageWarper* warper = manipulator.inq_image_warper())
        if (ImageWarpConstraintManagerInterface* set = warper->inq_constraint_manager_interface())
            set->add_constraint_from_contour(square(20, 300, 90, 380));
    // The writer is handed a pointer to this state, so the state is declared outside the writer's
    // scope and outlives it.
    TorvaneSessionStreamWrite::SessionState state;
    state.mode_name = QStringLiteral("shape");
    state.view_rect = VRect(VPoint2D(0, 0), VPoint2D(320, 640));
    {
        TorvaneSessionStreamWrite writer(project, &manipulator, &state);
        put("fuzz_kzb_render", "person.kzb", written([&](ZWStream& s) { writer.write(s); }));
    }
    {
        // Null for both the manipulator and the state: the session writer here has only a project
        // with a photograph to store.
        TorvaneSessionStreamWrite writer(bare, nullptr, nullptr);
        put("fuzz_kzb_render", "photograph.kzb", written([&](ZWStream& s) { writer.write(s); }));
    }
    {
        // The same person project in the plain project form, so this harness gets both that form
        // and the session form.
        BodyModelProjectStreamWrite writer(project);
        put("fuzz_kzb_render", "project.kzb", written([&](ZWStream& s) { writer.write(s); }));
    }
}

void constraint_seeds(const QString& scratch)
{
    // The rectangle spans 320 by 300, and the three regions added next lie inside it; the farthest
    // corner is (300, 280).
    ImageWarpConstraintManagerInterface set(VRect(VPoint2D(0, 0), VPoint2D(320, 300)));
    add_regions(set);
    put("fuzz_constraint_set", "set.bin", with_byte(3, written([&](ZWStream& s) { set.write_stream(s); })));

    // The manager comes from the set filled above, so its seeds hold the same regions, written
    // without the set around them.
    const std::shared_ptr<VWarpConstraintManager> manager = set.inq_warp_constraint_manager();
    put("fuzz_constraint_manager", "manager.bin",
        with_byte(3, written([&](ZWStream& s) { manager->write(s); })));
    int k = 0;
    // Each region is also stored alone, numbered from region0.bin. The c_str pointer belongs to a
    // temporary string that lives until put returns, so it is valid for the whole call.
    for (const auto& region : manager->inq_container().inq_constraints())
        put("fuzz_constraint_manager", ("region" + std::to_string(k++) + ".bin").c_str(),
            with_byte(3, written([&](ZWStream& s) { region->write(s); })));
    {
        const QString path = scratch + "/manager.vfile";
        {
            // The braces end the VFile before its bytes are read back, so the file is closed by
            // then.
            VFile file(VString(path), VFile::binary_write);
            manager->write(file);
        }
        // The file form is read from the bytes after the first.
        put("fuzz_constraint_manager", "manager.vfile", with_byte(3, file_bytes(path)));
    }
    {
        const QString folder = scratch + "/set";
        // The folder has to exist before the side file and the XML file are saved into it.
        QDir().mkpath(folder);
        VXmlDoc doc;
        VXmlNode parent(doc, "project");
        // The node that write_xml returns is what goes into the document, not the parent passed to
        // it. The path names the side file that is read back below to complete the seed.
        doc.append_node(set.write_xml(parent, VString(folder + "/side.bin"), doc));
        if (!doc.save(VString(folder + "/set.xml")))
            std::abort();
        // A harness gets one run of bytes, so the XML text and its side file are joined with the
        // marker between them. No reader byte goes in front here.
        put("fuzz_constraint_set", "set.xml",
            file_bytes(folder + "/set.xml") + QByteArray(fuzz_support::side_file_marker) +
                file_bytes(folder + "/side.bin"));
    }
}

void skin_and_image_seeds(const QString& scratch)
{
    VImage probability(48, 64, 1);
    // The sum wraps at 256: the last pixel, r = 47 and c = 63, gives 235 + 189 = 424, stored as
    // 168.
    for (int r = 0; r < 48; ++r)
        for (int c = 0; c < 64; ++c)
            *probability.inq_ptr(r, c, 0) = static_cast<unsigned char>((r * 5 + c * 3) % 256);
    SkinMap map(probability);
    // The skin harness turns the first byte into a version as 1 + byte % 3, so 2 selects version
    // 3.
    put("fuzz_skin_state", "map3.bin", with_byte(2, written([&](ZWStream& s) { map.write_stream(s); })));
    // No byte goes in front of the XML seeds: the harness takes its XML branch when the input
    // itself begins with '<'.
    put("fuzz_skin_state", "map.xml", xml_text([&](VXmlDoc& doc) { return map.write_xml(doc); }, scratch + "/map.xml"));
    PhotometricParameters settings;
    // Two fields get values of their own; the others keep what the constructor gave them.
    settings.left_leg_angle = 0.25;
    settings.skin_smooth_weight = 3.5;
    // The harness also offers these bytes to the skin map's reader first, then starts a new stream
    // over them for the settings, so the version byte has no effect on the settings.
    put("fuzz_skin_state", "settings.bin", with_byte(2, written([&](ZWStream& s) { settings.write_stream(s); })));
    put("fuzz_skin_state", "settings.xml",
        xml_text([&](VXmlDoc& doc) { return settings.write_xml(doc); }, scratch + "/settings.xml"));
    put("fuzz_xml", "settings.xml", file_bytes(scratch + "/settings.xml"));

    ImageAdjuster adjuster(nullptr);
    // The twelve values run from 0.05 to 0.60 in steps of 0.05, so no two are alike and none is
    // zero.
    for (int i = 0; i < 12; ++i)
        adjuster.set_value(i, 0.05 * (i + 1));
    // Byte 0 goes before the adjuster's parameters and byte 1 before the retexturer's states
    // below; the two must stay apart, as one harness receives both kinds.
    put("fuzz_image_state", "adjustments.bin", with_byte(0, written([&](ZWStream& s) { adjuster.write_parameters(s); })));

    // The retexturer and the model are given this project's address, so it is declared before them
    // and destroyed after them.
    BodyModelProject project(photograph(320, 300));
    ImageRetexturer retexturer(&project, 1.0, true);
    BodyModel model(&project);
    // Written before the layer is created, so this seed shows the state without one; moving it
    // down would make it much like the next seed.
    put("fuzz_image_state", "retexturer.bin", with_byte(1, written([&](ZWStream& s) { retexturer.write_state(s, model); })));
    // A layer with a patch pasted in: the state then carries its two difference blocks.
    retexturer.create_retextured_layer();
    // The size must match the rectangle it is pasted into: 70 - 40 = 30 wide and 70 - 50 = 20
    // high.
    ZGeneralPixelMap patch(30, 20, ZGeneralPixelMap::BGRA8);
    // The inner loop runs over bytes, four to a pixel, so the fourth channel varies too. The
    // largest value is 90 + 119 + 19 = 228, which fits in a byte.
    for (int y = 0; y < patch.height; ++y)
        for (int x = 0; x < patch.width * 4; ++x)
            patch.row(y)[x] = static_cast<uint8_t>(90 + x + y);
    retexturer.paste_patch(patch, ZIntRect(40, 50, 70, 70));
    put("fuzz_image_state", "retexturer-layer.bin",
        with_byte(1, written([&](ZWStream& s) { retexturer.write_state(s, model); })));
}

// Supplies the two parts that the base writer leaves open, the magic bytes and the content;
// callers use the inherited write.
class SeedPacketWriter : public ZBOFStreamWriter
{
public:
    // The text has seven characters; the length of 8 takes in the terminating zero as well.
    ZByteBuffer inq_magic() const override { return ZByteBuffer("!#FUZZ\n", 8); }
    void write_content() override
    {
        // The order matters: the entries before the seed packet pass false as their last argument,
        // and the pair after it passes true.
        write_text_16(ZString("title"), false);
        write_key_value(ZString("key"), ZString("value"), false);
        write_seed_packet(12345);
        write_key_value(ZString("hidden"), ZString("scrambled"), true);
        // The content goes to the stream that begin_packet returns, and end_packet must follow to
        // complete the packet. The 7 is the length of the word without its terminating zero.
        begin_packet(301).write("payload", 7);
        end_packet(true, true);
    }
};

void key_value_seeds()
{
    ZKVD dictionary;
    // The numbers are exact in binary, such as 0.625 and 3.25, so short decimals can state them in
    // full in the text form.
    dictionary.add_int(ZString("count"), 42);
    dictionary.add_double(ZString("ratio"), 0.625);
    dictionary.add_bool(ZString("flag"), true);
    const double values[] = {1.5, -2.0, 3.25};
    dictionary.add_doubles(ZString("values"), values, 3);
    // One dictionary is written twice, so the two seeds hold the same entries and differ only in
    // form.
    for (const bool binary : {false, true})
        put("fuzz_key_value", binary ? "binary.kvd" : "text.kvd",
            written([&](ZWStream& s) { ZKVDOutput(s, binary).write(dictionary); }));
    SeedPacketWriter packets;
    // The inherited write brings in the overrides of SeedPacketWriter.
    put("fuzz_packet_stream", "packets.bin", written([&](ZWStream& s) { packets.write(s); }));
}

// Face-kind models laid out by the tests' writer: every section with a binary mesh and a
// text markup, the other way round, and one that ends after its last required section.
void face_kind_model_seeds()
{
    // One row per seed: the file name, the form of the mesh, and the number of the last section to
    // write.
    struct Seed
    {
        const char* name;
        bool binary_mesh;
        int last_section;
    };
    for (const Seed& seed : {Seed{"every-section.zb", true, 23}, Seed{"text-mesh.zb", false, 23},
                             Seed{"required-only.zb", true, 19}}) {
        // Built afresh for each seed, so changes made for one do not carry over to the next.
        ZbTestWriter::Model model = ZbTestWriter::synthetic_face(82, 4);
        model.binary_mesh = seed.binary_mesh;
        // The markup takes the form that the mesh does not, so one flag yields both mixed
        // pairings.
        model.binary_markup = !seed.binary_mesh;
        model.last_section = seed.last_section;
        // The byte count must equal the product of the two sizes: 4 * 3 here and 6 * 2 for the
        // next map, both 12.
        model.maps[1] = ZbTestWriter::Map{4, 3, std::vector<uint8_t>(12, 7)};
        model.map23 = ZbTestWriter::Map{6, 2, std::vector<uint8_t>(12, 9)};
        const std::string bytes = ZbTestWriter::write(model).bytes;
        // The explicit length keeps zero bytes inside the model, where a plain C string would stop
        // at the first.
        put("fuzz_face_kind_model", seed.name, QByteArray(bytes.data(), int(bytes.size())));
    }
}

// A swatch model file of two models of four colours, a target and an average slider.
void swatch_model_seeds()
{
    // No model class does the writing here. The file is laid out value by value, so the sequence
    // and the width of these calls are the format itself, and leaving one out shifts everything
    // after it.
    SwatchBytesWriter w;
    w.write_int32(2);
    for (int m = 0; m < 2; ++m) {
        // Four colours of three channels give 12 values. They rise by 15 from 30, and the second
        // model lies 5 higher, so the largest is 30 + 165 + 5 = 200, inside the 0 to 255 range
        // that the harness checks.
        ZVector palette(12);
        for (int k = 0; k < 12; ++k)
            palette[k] = 30 + 15 * k + 5 * m;
        w.write_vector(palette, 0);
        w.write_vector(palette, 7);
        // Two columns make two parameters. The first moves channel 0 of each colour by 1, the
        // second moves channel 2 by 0.5, and channel 1 is moved by neither.
        ZMatrix basis(12, 2);
        for (int r = 0; r < 12; ++r) {
            basis(r, 0) = r % 3 == 0 ? 1 : 0;
            basis(r, 1) = r % 3 == 2 ? 0.5 : 0;
        }
        w.write_matrix(basis, 9);
    }
    w.write_int8(1);
    w.write_int32(2);
    w.write_int32(1);
    w.write_name("Warm");
    w.write_int32(2);
    w.write_int32(640);
    w.write_int8(0);
    // Two by two, to match the two parameters of each model's basis.
    ZMatrix identity(2, 2);
    identity(0, 0) = identity(1, 1) = 1;
    // One round for each of the two models. The first entry of the vector is -3 for the first
    // model and 3 for the second, while the other entry stays at 2.
    for (int t = 0; t < 2; ++t) {
        w.write_vector(ZVector(std::vector<double>{-3.0 + 6 * t, 2.0}), 10);
        w.write_matrix(identity, 10);
        w.write_matrix(identity, 10);
    }
    w.write_int32(2);
    w.write_name("Soft");
    w.write_int32(768);
    w.write_int32(64);
    put("fuzz_swatch_model", "two-models.zd", QByteArray(reinterpret_cast<const char*>(w.bytes.data()), int(w.bytes.size())));
}

// Side files of three small trained classifiers, each behind the byte that picks its
// reader.
void classifier_seeds(const QString& scratch)
{
    // Samples are columns and features are rows: eight samples of two features, with one label for
    // each column.
    VArray data(2, 8);
    VArray labels(1, 8);
    // Labels alternate between 0 and 1, and the label is added to the first feature, which helps
    // to part the classes. Sample 3 has label 1 and the features 0.9 + 1 = 1.9 and 1.0 - 0.6 =
    // 0.4.
    for (int i = 0; i < 8; ++i) {
        labels(i) = i % 2;
        data(0, i) = 0.3 * i + labels(i);
        data(1, i) = 1.0 - 0.2 * i;
    }
    VClassifyLogReg logreg;
    VClassifyLogBoostRBFProj rbf;
    // Two weak learners each, here and in the next classifier, keep the training short and the
    // files small.
    rbf.n_weak = 2;
    VClassifyLogBoostArcTan arctan;
    arctan.n_weak = 2;
    // The position in this array ties three things together: the classifier, its name in the next
    // array, and the byte that picks its reader. Reordering one without the others would put files
    // behind the wrong reader.
    VClassifyBinaryBase* classifiers[] = {&logreg, &rbf, &arctan};
    const char* names[] = {"logreg", "rbf", "arctan"};
    for (int k = 0; k < 3; ++k) {
        const QString xml = scratch + "/" + names[k] + ".xml";
        // Training must succeed before the save is tried. Saving under the .xml name also produces
        // the .bin file with the same stem, which is the part used below.
        if (!classifiers[k]->train_classifier(data, labels, 2) || !classifiers[k]->save(VString(xml)))
            std::abort();
        put("fuzz_classifier_side_files", names[k],
            with_byte(static_cast<char>(k), file_bytes(scratch + "/" + names[k] + ".bin")));
    }
}

// Colour models of a small frame written by the model's own writer: one component and
// one of three, over a 6 x 5 and a 9 x 7 frame.
void colour_model_seeds(const QString& scratch)
{
    struct Seed
    {
        const char* name;
        int w, h, components;
    };
    for (const Seed& seed : {Seed{"one-component.zc", 6, 5, 1}, Seed{"three-components.zc", 9, 7, 3}}) {
        ZcData model;
        // The model owns both pictures. The harness aborts on a model that was read without either
        // of them, so both are filled here.
        model.mask = std::make_unique<ZGeneralPixelMap>(seed.w, seed.h, ZGeneralPixelMap::Alpha8);
        model.aux_image = std::make_unique<ZGeneralPixelMap>(seed.w, seed.h, ZGeneralPixelMap::Alpha8);
        for (int y = 0; y < seed.h; ++y)
            for (int x = 0; x < seed.w; ++x) {
                // The top row and left column of the mask are 0; elsewhere it is 120 + 10 * x, at
                // most 200 in the frame 9 wide. The other picture peaks at 30 * 6 + 8 = 188, so
                // neither overflows a byte.
                model.mask->row(y)[x] = (x == 0 || y == 0) ? 0 : uint8_t(120 + 10 * x);
                model.aux_image->row(y)[x] = uint8_t(30 * y + x);
            }
        // Asked for only after the pictures are set. The harness expects three values for each
        // pixel, which is 90 for the 6 x 5 frame and 189 for the 9 x 7 one.
        const int d = model.inq_dimension();
        model.points = ZIntVector(8);
        // Four points as x, y pairs, going round the corners of the frame; the last valid pixel is
        // one less than the size.
        const int corners[8] = {0, 0, seed.w - 1, 0, seed.w - 1, seed.h - 1, 0, seed.h - 1};
        for (int i = 0; i < 8; ++i)
            model.points[i] = corners[i];
        model.point_indices = ZIntVector(4);
        model.point_flags = ZIntVector(4);
        // Each index names a point, not a slot in the flat list. The harness requires 2 * index +
        // 1 to be below the number of coordinates, and index 3 gives 7 of 8.
        for (int i = 0; i < 4; ++i) {
            model.point_indices[i] = i;
            model.point_flags[i] = i % 2;
        }
        // The mean and the rows of both bases share the one length d, and the factor basis must
        // have FACTOR_COLUMNS columns; the harness aborts if a model it has read breaks this.
        model.mean = ZVector(d);
        model.basis = ZMatrix(d, seed.components);
        model.factor_basis = ZMatrix(d, ZcData::FACTOR_COLUMNS);
        for (int e = 0; e < d; ++e) {
            // The three channel values of a pixel share one mask value, since e / 3 is the same
            // for them. The mean is multiplied by it, so it is 0 wherever the mask value is 0.
            const double m = model.mask->row(0)[e / 3];
            model.mean[e] = (60.0 + 40.0 * (e % 3) + e % 11) * m;
            // The pattern runs from -8 to 8 and is scaled by the mask value, or by 1 where that is
            // 0, so the basis does not vanish there as the mean does. For e = 4, c = 0 the pattern
            // is 12 - 8 = 4.
            for (int c = 0; c < seed.components; ++c)
                model.basis(e, c) = ((e * (c + 3)) % 17 - 8) * (m != 0 ? m : 1.0);
            // Gives multiples of 1/8 from -0.5 to 0.5, all exact in binary.
            for (int c = 0; c < ZcData::FACTOR_COLUMNS; ++c)
                model.factor_basis(e, c) = ((e + c) % 9 - 4) / 8.0;
        }
        const QString path = scratch + "/" + seed.name;
        model.write(ZFilePath(path.toLocal8Bit().constData()));
        put("fuzz_zc_data", seed.name, file_bytes(path));
    }
}

// Face and value records of two face states, as the face editor writes them: the
// record count of the face record, then both records.
void face_record_seeds()
{
    // Round 0 makes the frontal record and round 1 the profile one. Several flags take k and
    // others 1 - k, so each of these appears both set and clear across the two seeds.
    for (const int k : {0, 1}) {
        FaceEditState state;
        state.set_kind(k == 0 ? 4 : 14);
        state.set_gender(k == 0 ? 2 : 1, k);
        state.set_child(k);
        state.set_found(1);
        state.set_sk_flag(k);
        state.set_processed(1 - k);
        state.set_ey_flag(0, k);
        state.set_sp_value(k == 0 ? -1 : 3);
        state.set_re_flag(1);
        state.set_mh_value(40 + k);
        state.set_gl_flag(k);
        state.set_sm_flag(1 - k);
        TwoLetterRecordList face;
        TwoLetterRecordList values;
        state.write_face_record(face);
        state.write_value_record(values);
        // The face record must go first: the count put in front of these bytes is its count, not
        // that of the value record.
        const QByteArray bytes = written([&](ZWStream& s) {
            face.write(s);
            values.write(s);
        });
        // The count is squeezed into a single byte, so the face record has to stay small enough
        // for it.
        put("fuzz_face_edit_records", k == 0 ? "frontal.rec" : "profile.rec",
            with_byte(static_cast<char>(face.inq_records().size()), bytes));
    }
}

// The mouth's model files joined by the side-file marker behind the byte that picks
// the reader: the four lip shape mixtures (closed error, open error, closed shape, open
// shape), and mouth-closed classifier members (one, and three different ones).
void mouth_model_seeds(const QString& scratch)
{
    const QByteArray marker(fuzz_support::side_file_marker);
    // The landmarks taken from this one mouth supply the means of both shape mixtures below.
    mouth_test::Mouth mouth;
    mouth.cx = 50.0;
    mouth.cy = 36.0;
    mouth.half_width = 45.0;
    mouth.gap = 6.0;
    const VPoint2DVec p = mouth.landmarks();
    // Copies the elements in their flat order into the plain vector that make_mixture takes.
    auto as_vector = [](const VArray& a) {
        std::vector<double> v;
        for (int i = 0; i < a.inq_no_elements(); ++i)
            v.push_back(a(i));
        return v;
    };
    // The order here is the order in the joined seed. Each mean must have as many values as the
    // first argument says, so the shape vector has to give 30 values with false and 36 with true.
    const lip_files::Mixture mixtures[4] = {
        lip_files::make_mixture(30, 2, std::vector<double>(30, -0.5), 1.0),
        lip_files::make_mixture(36, 2, std::vector<double>(36, 0.5), 1.0),
        lip_files::make_mixture(30, 2, as_vector(OrvixFaceLib::VLipShapeModels::inq_shape_vector(p, false)), 3.0),
        lip_files::make_mixture(36, 2, as_vector(OrvixFaceLib::VLipShapeModels::inq_shape_vector(p, true)), 3.0)};
    // Starts with the reader byte, 0 for lip shapes; the classifier members below start with 1.
    QByteArray lips(1, 0);
    for (int k = 0; k < 4; ++k) {
        const QString path = scratch + QString("/lip%1.bin").arg(k);
        if (!lip_files::write_mixture(path, mixtures[k]))
            std::abort();
        // The marker stands only between files, never before the first, where the reader byte
        // already is. Four files therefore take three markers.
        lips += (k > 0 ? marker : QByteArray()) + file_bytes(path);
    }
    put("fuzz_mouth_models", "lip-shapes", lips);

    const int d = OrvixFaceLib::MouthClosedClassifier::no_features;
    QByteArray members(1, 1);
    for (int m = 0; m < 3; ++m) {
        // One row for each feature the mouth classifier expects and one column for each of twelve
        // samples, so the trained member has the right input size.
        VArray data(d, 12);
        VArray labels(1, 12);
        // The member number m enters the pattern, so the three classifiers learn from different
        // data. For i = 1, j = 1 the value is 0.2 + 1 = 1.2 with m = 0 and 0.3 + 1 = 1.3 with m =
        // 1. Features whose j divides by 3 get no shift from the label.
        for (int i = 0; i < 12; ++i) {
            labels(i) = i % 2;
            for (int j = 0; j < d; ++j)
                data(j, i) = 0.1 * ((i * (j + m + 1)) % 7) + labels(i) * (j % 3);
        }
        VClassifyLogReg logreg;
        const QString xml = scratch + QString("/mcc%1.xml").arg(m);
        if (!logreg.train_classifier(data, labels, 2) || !logreg.save(VString(xml)))
            std::abort();
        const QByteArray member = file_bytes(scratch + QString("/mcc%1.bin").arg(m));
        // The first member is stored alone and also opens the seed of three, so the two seeds
        // share their beginning.
        if (m == 0)
            put("fuzz_mouth_models", "one-member", QByteArray(1, 1) + member);
        members += (m > 0 ? marker : QByteArray()) + member;
    }
    put("fuzz_mouth_models", "three-members", members);
}

// Small pictures in the three file formats, for the image-file harnesses.
void image_file_seeds(const QString& scratch)
{
    // One picture, 48 wide and 32 high, feeds all four files, so they differ in encoding and not
    // in what they show.
    auto map = photograph(48, 32).convert_to_new_z_general_pixel_map(false, true);
    const QString jpeg = scratch + "/small.jpg", png = scratch + "/small.png", tiff = scratch + "/small.tif",
                  packed = scratch + "/packed.tif";
    ZJpgImageWriter jpeg_writer(90);
    write_pixel_map(jpeg_writer, ZFilePath(jpeg), *map);
    ZPngImageWriter png_writer;
    write_pixel_map(png_writer, ZFilePath(png), *map);
    // The two TIFF writers differ only in this flag, which gives the TIFF harness two variants of
    // one picture.
    ZTiffImageWriter tiff_writer(false);
    write_pixel_map(tiff_writer, ZFilePath(tiff), *map);
    ZTiffImageWriter packed_writer(true);
    write_pixel_map(packed_writer, ZFilePath(packed), *map);
    put("fuzz_jpeg_file", "small.jpg", file_bytes(jpeg));
    put("fuzz_jpeg_codec", "small.jpg", file_bytes(jpeg));
    put("fuzz_png_file", "small.png", file_bytes(png));
    put("fuzz_tiff_file", "small.tif", file_bytes(tiff));
    put("fuzz_tiff_file", "packed.tif", file_bytes(packed));
    // Exif data is itself laid out as TIFF and is commonly carried inside JPEG, so this harness
    // gets a file of each kind.
    put("fuzz_exif", "small.tif", file_bytes(tiff));
    put("fuzz_exif", "small.jpg", file_bytes(jpeg));
}

}  // namespace

// The machine-learning framework's files: a trained logistic classifier and whitener and
// (conditional) sufficient statistics written by their own writers, a property list and a
// configuration section, and a dataset file (the framework only reads those) laid out here.
void framework_seeds(const QString& scratch)
{
    // Six samples of two features in three loose groups, near (0, 0), (4, 1) and (1, 4). The
    // labels follow the same order, so each class has two samples.
    const std::vector<std::vector<double>> x = {{0, 0}, {4, 1}, {1, 4}, {0.5, 0.2}, {4.5, 0.8}, {0.7, 4.4}};
    const std::vector<int> y = {0, 1, 2, 0, 1, 2};
    drwnLogger::setLogLevel(DRWN_LL_ERROR); // no training report among the seeds' output
    drwnMultiClassLogistic logistic;
    // Two features and three classes, which must agree with x and y; the learners below take the
    // same pair of numbers.
    logistic.initialize(2, 3);
    logistic.train(x, y);
    const QString logisticFile = scratch + "/logistic.xml";
    // Here and for the other framework writers a failed write only leaves that seed out, whereas
    // the functions above abort when a save fails.
    if (logistic.writeFile(logisticFile.toLocal8Bit().constData()))
        put("fuzz_drwn_files", "logistic.xml", file_bytes(logisticFile));
    drwnDecisionTree tree(2, 3);
    // The limits are set before training, which happens in the loop below; they keep the models,
    // and so the seeds, small.
    tree.setProperty("maxDepth", 2);
    drwnBoostedClassifier boosted(2, 3);
    boosted.setProperty("numRounds", 3);
    drwnRandomForest forest(2, 3);
    forest.setProperty("numTrees", 3);
    drwnCompositeClassifier composite;
    // The kind of base classifier is chosen by name before initialize, so that it is known when
    // the composite is set up.
    composite.setBaseClassifier("drwnDecisionTree");
    composite.initialize(2, 3);
    // Holds the addresses of the locals above, so that one loop can train and write the four
    // through their common base class.
    const std::pair<drwnClassifier*, const char*> learners[] = {
        {&tree, "tree.xml"}, {&boosted, "boosted.xml"}, {&forest, "forest.xml"}, {&composite, "composite.xml"}};
    for (const auto& [learner, name] : learners) {
        learner->train(x, y);
        const QString learnerFile = scratch + "/" + name;
        if (learner->writeFile(learnerFile.toLocal8Bit().constData()))
            put("fuzz_drwn_files", name, file_bytes(learnerFile));
    }
    drwnFeatureWhitener whitener;
    // The whitener learns from the features alone, without labels.
    whitener.train(x);
    const QString whitenerFile = scratch + "/whitener.xml";
    if (whitener.writeFile(whitenerFile.toLocal8Bit().constData()))
        put("fuzz_drwn_files", "whitener.xml", file_bytes(whitenerFile));
    // Full second moments, kept by class with the labels y; the plain statistics further down use
    // the diagonal form, so both kinds appear among the seeds.
    drwnCondSuffStats cond(2, 3, SUMSQ_FULL);
    cond.accumulate(x, y);
    const QString condFile = scratch + "/cond.xml";
    if (cond.writeFile(condFile.toLocal8Bit().constData()))
        put("fuzz_drwn_files", "condsuffstats.xml", file_bytes(condFile));
    drwnSuffStats stats(2, SUMSQ_DIAGONAL);
    stats.accumulate(x, 0.5);
    const QString statsFile = scratch + "/stats.xml";
    if (stats.writeFile(statsFile.toLocal8Bit().constData()))
        put("fuzz_drwn_files", "suffstats.xml", file_bytes(statsFile));
    // Written out as literal text instead of being saved by an object. It mixes scalar, list,
    // vector and matrix properties, with one value in the text encoding and one in base64.
    put("fuzz_drwn_files", "properties.xml",
        "<o><property name=\"b\" value=\"1\"/><property name=\"i\" value=\"7\"/><property name=\"d\" value=\"0.5\"/>"
        "<property name=\"s\" value=\"text\"/><property name=\"l\" value=\"a b c\"/>"
        "<property name=\"c\" value=\"2\"><!--  A  --><!--  B  --><!-- [C] --></property>"
        "<property name=\"v\" rows=\"2\" encoder=\"text\">1 2</property>"
        "<property name=\"m\" rows=\"1\" cols=\"2\" encoder=\"base64\">AAAAAAAA8D8AAAAAAAAAQA==</property></o>");
    // The name "text" occurs both as an attribute of the module and as an option inside it, with
    // different values.
    put("fuzz_drwn_files", "configuration.xml",
        "<drwn><fuzzModule text=\"a\"><option name=\"text\" value=\"b\"/></fuzzModule></drwn>");

    QByteArray dataset;
    // Adds the raw bytes of a value in this machine's own byte order. Appending field by field
    // leaves no padding, which copying a whole struct could bring in.
    auto append = [&dataset](const void* p, int n) { dataset.append(static_cast<const char*>(p), n); };
    const uint32_t flags = 0x00010003;
    const int32_t nFeatures = 2;
    append(&flags, 4);
    append(&nFeatures, 4);
    // Each record takes 4 + 16 + 8 + 4 = 32 bytes. With the 8 bytes of header, the six samples
    // make a file of 200 bytes.
    for (size_t i = 0; i < x.size(); ++i) {
        const int32_t target = y[i];
        const double weight = 1.0 + double(i);
        const int32_t index = int32_t(i);
        append(&target, 4);
        // The 16 is two doubles, so it must change together with nFeatures if the samples get more
        // features.
        append(x[i].data(), 16);
        append(&weight, 8);
        append(&index, 4);
    }
    put("fuzz_drwn_files", "dataset.bin", dataset);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    // Must come before the QApplication, which picks its platform when it is built. The final 0
    // keeps a value that the user has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt is shown only the program name, not the folder argument. QApplication keeps a reference
    // to this count, so the variable must live as long as the application.
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    // On Unix, Qt takes the locale from the environment when the application is built, so this has
    // to follow it. Without it, numbers printed as text could get a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    // Done before any seed is made, so that the classes are registered by the time the writers
    // run.
    register_utility_classes();
    fuzz_support::silence_reports();
    out_folder = QString::fromLocal8Bit(argv[1]);
    // The folder and everything in it are removed when main returns, so each function must copy
    // its results out with put.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    // The functions share this one scratch folder, so a new file there needs a name that no other
    // function uses.
    body_model_and_project_seeds(scratch.path());
    constraint_seeds(scratch.path());
    skin_and_image_seeds(scratch.path());
    key_value_seeds();
    face_kind_model_seeds();
    swatch_model_seeds();
    image_file_seeds(scratch.path());
    classifier_seeds(scratch.path());
    colour_model_seeds(scratch.path());
    face_record_seeds();
    mouth_model_seeds(scratch.path());
    framework_seeds(scratch.path());
    return 0;
}
