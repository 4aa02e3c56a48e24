// The face editor drives the engine's makeup: a face's default lipstick (the text of its
// lipstick choice) is a look the test writes into the makeup folder of the editor's
// resource folders; with the makeup section on and the lipstick's strength raised through
// its slider, the rendered face changes only inside that look's layer.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Files/FaceResourceFolders.h"
#include "FaceRetouch/Looks/MakeupGroupList.h"
#include "FaceRetouch/tests/DrawnFaceFixture.h"
#include "FaceRetouch/tests/FaceEditorFixture.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// The lipstick combo's default look and the lipstick's strength slider.
constexpr int32_t LIPSTICK_COMBO = 6101;
constexpr int32_t LIPSTICK_STRENGTH = 2010;
constexpr int32_t MAKEUP_SECTION = 108;

}  // namespace

TEST(FaceEditorMakeup, TheDefaultLipstickChangesTheFaceOnlyInsideItsLayer)
{
    FaceEditorFixture::DataFolder data;
    ASSERT_TRUE(data.written);
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Makeup/Straight")));
    FaceEditState probe;
    // This state is made only to be read: it gives the default look's name before any editor
    // exists, so the look file can be written under that name first.
    const ZBaseNode* combo = probe.inq_controls().find_control(LIPSTICK_COMBO);
    ASSERT_NE(combo, nullptr);
    const QString look = probe.inq_option_name(1).to_qstring();
    ASSERT_EQ(look, QStringLiteral("cremebruleelinereduce#"));
    ASSERT_TRUE(DrawnFace::write_lipstick_look(root.filePath(QStringLiteral("Makeup/Straight/mouth_") + look +
                                                              QStringLiteral(".makeup"))));
    FaceResourceFolders folders(ZFilePath(root.path(), true));

    const std::shared_ptr<ZGeneralPixelMap> photo = DrawnFace::photograph(false);
    FaceEditorDocument document(std::make_shared<PhotoImage>(photo));
    QZFaceEditor editor(&document, 1);
    // The folders go to the editor before its engine is created and the face is processed; the
    // makeup groups read from the engine further down depend on them.
    editor.set_resource_folders(&folders);
    editor.create_engine(true, true);
    editor.start();

    // A woman's face seen from the front, its points on the drawn face.
    auto state = std::make_unique<FaceEditState>();
    FaceEditState* face = state.get();
    face->set_kind(1);
    face->set_gender(2, 1);
    face->set_found(1);
    face->set_kept(1);
    face->set_points(DrawnFace::face_positions(MarkupData(), ZbTestWriter::face_point_names()));
    document.append_face(std::move(state));
    editor.set_current_face(face);
    editor.process_face();
    Beautifier3& engine = *editor.inq_engine();

    ASSERT_NE(engine.inq_makeup_groups(), nullptr);
    EXPECT_EQ(engine.inq_option_name(1), look);
    EXPECT_TRUE(engine.inq_switch(8));
    FaceControlSet& controls = face->inq_controls();
    ZBaseNode* section = controls.find_control(MAKEUP_SECTION);
    ASSERT_NE(section, nullptr);
    ZBaseNode* strength = controls.find_control(LIPSTICK_STRENGTH);
    ASSERT_NE(strength, nullptr);
    // Strength 0 gives the reference picture. Both here and for the second picture,
    // control_changed follows the new slider value and comes before the render.
    ASSERT_TRUE(controls.set_slider_value(LIPSTICK_STRENGTH, 0));
    editor.control_changed(*strength);
    const ZIntRect view(0, 0, photo->width, photo->height);
    ZGeneralPixelMap without(photo->width, photo->height, photo->type);
    // Both maps start cleared, so a pixel that a render leaves alone holds the same bytes in each
    // and can't count as a change.
    without.clear();
    engine.render_stage(0, &without, ZIntRect(), view, 0, false, 0, true, 0.5);

    ASSERT_TRUE(controls.set_slider_value(LIPSTICK_STRENGTH, 80));
    editor.control_changed(*strength);
    // This is checked before the second picture is drawn, so a slider value that doesn't reach the
    // engine shows up here and not just as a missing difference in the pixels.
    EXPECT_GT(engine.inq_setting(222), 0.0);
    ZGeneralPixelMap with(photo->width, photo->height, photo->type);
    with.clear();
    engine.render_stage(0, &with, ZIntRect(), view, 0, false, 0, true, 0.5);

    const MakeupGroup& lipstick = *engine.inq_makeup_groups()->inq_group(0);
    // The single layer and its frames are established first, because layers[0] is read right after
    // and its rectangle becomes the limit for every changed pixel.
    ASSERT_EQ(lipstick.layers.size(), 1u);
    ASSERT_FALSE(lipstick.layers[0]->frames.empty());
    const ZIntRect rect = lipstick.layers[0]->rect;
    EXPECT_TRUE(rect.intersects(ZIntRect(62, 137, 98, 157)));
    int changed = 0;
    for (int y = 0; y < with.height; ++y)
        for (int x = 0; x < with.width; ++x) {
            // All four bytes of a pixel are compared, so a difference in one channel is enough.
            // For x = 10 these are bytes 40 to 43 of the row.
            if (std::memcmp(with.row(y) + 4 * x, without.row(y) + 4 * x, 4) == 0)
                continue;
            ++changed;
            EXPECT_TRUE(rect.contains(ZIntPoint(x, y))) << x << "," << y;
        }
    // The loop alone would also pass with two equal pictures; more than 100 differing pixels show
    // that the lipstick was drawn at all.
    EXPECT_GT(changed, 100);
}
