// The project's data-set form: an XML or binary document with a PNG of the
// photograph beside it, written and read back in a temporary folder.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "BodyModelTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// Gives each test a fresh folder and a project with a photograph, two people, a target for each
// and a reversed curve order. Each part differs from what a new project would hold, so anything
// lost in a round trip shows.
class BodyModelProjectDataSet : public ::testing::Test
{
protected:
    // Order matters here: the targets are copied from the originals, so both people have to be
    // added before the targets are reset, and the target's joint can only be moved after that.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // 320 rows by 400 columns. The value depends on row, column and layer with different
        // steps, so swapped axes or colour layers show: row 1, column 2, layer 1 gives 10 + 3 + 90
        // = 103.
        VImage photo(320, 400, 3);
        for (int r = 0; r < 320; ++r)
            for (int c = 0; c < 400; ++c)
                for (int l = 0; l < 3; ++l)
                    *photo.inq_ptr(r, c, l) = static_cast<unsigned char>((5 * c + 3 * r + 90 * l) % 256);
        project = std::make_unique<BodyModelProject>(photo);
        ASSERT_EQ(project->inq_status(), 0);
        Skeleton second = upright_skeleton();
        // Moves one joint so that the second person differs from the first and a mix-up of the two
        // is noticed.
        second.set_vertex_position(0u, VPoint2D(205, 15));
        project->add_body_model_copy(*fitted_model());
        project->add_body_model_copy(*fitted_model(second));
        project->reset_target_body_models(true);
        // Only the target of the second person is moved. Without this the two sets would be equal,
        // and reading the originals twice would pass.
        project->inq_target_body_model(1)->inq_skeleton().set_vertex_position(5u, VPoint2D(330, 360));
        // Two people with 15 curves each give the numbers 0 to 29; counting down makes an order
        // that the defaults do not produce.
        std::vector<int> order;
        for (int i = 29; i >= 0; --i)
            order.push_back(i);
        project->inq_curve_priorities()->set_priorities(order, false);
    }

    VString path(const char* name) const { return VString(folder.filePath(QString::fromLatin1(name))); }

    // Joints of every model of both sets, curves of the originals and the
    // priorities, compared with the written project.
    void expect_same_people(const BodyModelProject& read) const
    {
        // The counts are asserted first because the loops below index both sets. A failure here
        // leaves only this helper, and the calling test carries on.
        ASSERT_EQ(read.inq_no_body_models(), 2);
        ASSERT_EQ(read.inq_no_target_body_models(), 2);
        for (unsigned i = 0; i < 2; ++i) {
            for (bool target : {false, true}) {
                const BodyModel* a = target ? project->inq_target_body_model(i) : project->inq_body_model(i);
                const BodyModel* b = target ? read.inq_target_body_model(i) : read.inq_body_model(i);
                // Models that were read must point to the project they were read into, not to the
                // one that wrote them.
                EXPECT_EQ(b->inq_project(), &read);
                for (unsigned j = 0; j < 16; ++j)
                    EXPECT_NEAR(a->inq_skeleton().inq_vertex_position(j).inq_dist(
                                    b->inq_skeleton().inq_vertex_position(j)),
                                0.0, 1e-4)
                        << i << " " << target << " " << j;
            }
            const std::vector<BodyCurve*> written = project->inq_body_model(i)->collect_curves();
            const std::vector<BodyCurve*> curves = read.inq_body_model(i)->collect_curves();
            ASSERT_EQ(curves.size(), written.size());
            // Curves are compared pairwise in collection order. A curve has one knot more than it
            // has splines, hence the inclusive bound.
            for (std::size_t c = 0; c < curves.size(); ++c)
                for (int k = 0; k <= curves[c]->inq_no_splines(); ++k)
                    EXPECT_NEAR(curves[c]->inq_spline().inq_knot_point(static_cast<unsigned>(k)).inq_dist(
                                    written[c]->inq_spline().inq_knot_point(static_cast<unsigned>(k))),
                                0.0, 1e-4);
        }
        EXPECT_EQ(read.inq_curve_priorities()->inq_priorities(), project->inq_curve_priorities()->inq_priorities());
    }

    // The statistics and the positioner report their missing files.
    ReportCapture reports;
    QTemporaryDir folder;
    // Created in SetUp instead of a constructor, because a fatal assertion can only return from a
    // function without a result. Being declared last, it is destroyed first, while the folder and
    // the report capture still exist.
    std::unique_ptr<BodyModelProject> project;
};

} // namespace

TEST_F(BodyModelProjectDataSet, XmlAndBinaryFormsRoundTripWithThePhotographBeside)
{
    for (const char* name : {"people.xml", "people.bin"}) {
        // Both documents share the stem "people" and so the same PNG name; the second pass writes
        // the photograph over the first one's.
        ASSERT_TRUE(project->write_data_set(path(name))) << name;
        // The photograph is a PNG named after the document, read here by Qt.
        const QImage png(folder.filePath("people_bwp.png"));
        ASSERT_EQ(png.width(), 400) << name;
        ASSERT_EQ(png.height(), 320) << name;
        const VImage original = project->inq_image()->inq_original_vimage();

        BodyModelProject read;
        ASSERT_TRUE(read.read_data_set(path(name))) << name;
        EXPECT_EQ(read.inq_status(), 0);
        expect_same_people(read);
        const VImage photo = read.inq_image()->inq_original_vimage();
        ASSERT_EQ(photo.inq_no_cols(), 400);
        ASSERT_EQ(photo.inq_no_rows(), 320);
        // A coarse grid of pixels is enough, and it is compared exactly because PNG loses nothing.
        for (int r = 0; r < 320; r += 9)
            for (int c = 0; c < 400; c += 7)
                for (int l = 0; l < 3; ++l)
                    ASSERT_EQ(photo.inq(r, c, l), original.inq(r, c, l)) << name << " " << r << " " << c;
    }

    // Writing again replaces the files through new ones: nothing else is
    // left in the folder.
    ASSERT_TRUE(project->write_data_set(path("people.xml")));
    // By now the XML form has been written twice and the binary form once. The exact list catches
    // a leftover working file as well as a second copy of the photograph.
    const QStringList files = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"people.bin", "people.xml", "people_bwp.png"}));

    // Any other extension writes nothing.
    EXPECT_FALSE(project->write_data_set(path("people.txt")));
    EXPECT_FALSE(QFile::exists(folder.filePath("people.txt")));
}

TEST_F(BodyModelProjectDataSet, XmlWithoutTargetsOrPrioritiesTakesTheDefaults)
{
    ASSERT_TRUE(project->write_data_set(path("people.xml")));
    {
        // Only the originals are kept.
        VXmlDoc reduced;
        // Built by hand with only the image name and the originals, as a document would look that
        // lacks the targets and the priorities.
        VXmlNode root(reduced, "body_model_project");
        root.add_property("image_name", VString("people_bwp.png"));
        root.add_child(project->inq_body_models()->write_xml());
        reduced.append_node(root);
        ASSERT_TRUE(reduced.save(path("reduced.xml")));
    }
    BodyModelProject read;
    ASSERT_TRUE(read.read_data_set(path("reduced.xml")));
    EXPECT_EQ(read.inq_no_body_models(), 2);
    // Missing targets stay missing; they are not filled in from the originals.
    EXPECT_EQ(read.inq_no_target_body_models(), 0);
    // Two people: the last person's spine at the rear, then the first's.
    std::vector<int> order{23, 8};
    for (int i = 0; i < 30; ++i)
        if (i != 8 && i != 23)
            order.push_back(i);
    EXPECT_EQ(read.inq_curve_priorities()->inq_priorities(), order);
}

TEST_F(BodyModelProjectDataSet, ImageNamesWithAFolderPartAreRefused)
{
    ASSERT_TRUE(project->write_data_set(path("people.xml")));
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    // Puts a real photograph into the subfolder, so that "sub/people_bwp.png" is refused for its
    // form and not because the file is absent.
    ASSERT_TRUE(QFile::copy(folder.filePath("people_bwp.png"), folder.filePath("sub/people_bwp.png")));
    for (const char* name : {"../people_bwp.png", "sub/people_bwp.png", "..", "/tmp/people_bwp.png"}) {
        VXmlDoc doc;
        VXmlNode root(doc, "body_model_project");
        root.add_property("image_name", VString(name));
        root.add_child(project->inq_body_models()->write_xml());
        doc.append_node(root);
        ASSERT_TRUE(doc.save(path("named.xml")));

        BodyModelProject read;
        // The fixture's capture may already hold reports from setting up, so only an increase
        // counts.
        const int before = reports.count();
        EXPECT_FALSE(read.read_data_set(path("named.xml"))) << name;
        EXPECT_GT(reports.count(), before) << name;
        // The people in the document are valid, yet none may arrive once the image name has been
        // refused.
        EXPECT_EQ(read.inq_no_body_models(), 0) << name;
        EXPECT_FALSE(read.inq_image()->has_image()) << name;
    }

    // A document that is not a project, or not there, is refused as well.
    BodyModelProject read;
    EXPECT_FALSE(read.read_data_set(path("absent.xml")));
    EXPECT_FALSE(read.read_data_set(path("absent.bin")));
    EXPECT_EQ(read.inq_no_body_models(), 0);
}

TEST_F(BodyModelProjectDataSet, APhotographThatDoesNotLoadRefusesTheWholeRead)
{
    for (const char* name : {"people.xml", "people.bin"}) {
        // Written anew on each pass, since the photograph is deleted below and the other form
        // needs its own document.
        ASSERT_TRUE(project->write_data_set(path(name))) << name;
        ASSERT_TRUE(QFile::remove(folder.filePath("people_bwp.png")));

        // The project read into keeps its people, photograph and status.
        BodyModelProject read(VImage(300, 310, 3));
        read.add_body_model_copy(*fitted_model());
        ASSERT_EQ(read.inq_status(), 0);
        const int before = reports.count();
        EXPECT_FALSE(read.read_data_set(path(name))) << name;
        EXPECT_GT(reports.count(), before) << name;
        EXPECT_EQ(read.inq_no_body_models(), 1) << name;
        EXPECT_EQ(read.inq_image()->inq_image_width(), 310) << name;
        EXPECT_EQ(read.inq_status(), 0) << name;
    }
}

TEST_F(BodyModelProjectDataSet, ADataSetWithoutAPhotographIsReadWhole)
{
    // Without a photograph there is no image to miss, so the read succeeds, unlike one whose named
    // photograph has gone. The status stays 1, the value of a project without a picture, even
    // though the read returns true.
    BodyModelProject bare;
    bare.add_body_model_copy(*fitted_model());
    bare.reset_target_body_models(true);
    for (const char* name : {"bare.xml", "bare.bin"}) {
        ASSERT_TRUE(bare.write_data_set(path(name))) << name;
        BodyModelProject read;
        EXPECT_TRUE(read.read_data_set(path(name))) << name;
        EXPECT_EQ(read.inq_no_body_models(), 1) << name;
        // The single target comes from the document, because the writing project had made one from
        // its only person.
        EXPECT_EQ(read.inq_no_target_body_models(), 1) << name;
        EXPECT_FALSE(read.inq_image()->has_image()) << name;
        EXPECT_EQ(read.inq_status(), 1) << name;
    }
    // Neither form may leave an image file when there was no photograph to store.
    EXPECT_FALSE(QFile::exists(folder.filePath("bare_bwp.png")));
}
