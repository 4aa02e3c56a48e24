// The engine's colour presets: with a test-written "col.zd" in the engine's data folder the
// hair look's options are the swatch model's slider names and one of them can be chosen; a
// refused file gives no options. The colour model's levels step recolours its target face
// with the chosen preset moved by setting 117, as the swatch model itself does.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FaceRetouch/ColourModel/B3ColourModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "Utility/Core/ZString.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModel.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModelSlider.h"

#include <cstring>

namespace {

// One model of two colours with a one-column basis, a target slider "Warm" and an average
// slider "Cool", in the file's own forms.
std::vector<uint8_t> presets_file()
{
    SwatchBytesWriter w;
    w.write_int32(1);
    w.write_vector(ZVector(std::vector<double>{40, 60, 90, 80, 100, 150}), 0);
    w.write_vector(ZVector(std::vector<double>{40, 60, 90, 80, 100, 150}), 7);
    ZMatrix basis(6, 1);
    for (int r = 0; r < 6; ++r)
        basis(r, 0) = r % 3 == 2 ? 1 : 0;
    w.write_matrix(basis, 9);
    w.write_int8(1);
    w.write_int32(2);
    w.write_int32(1);
    w.write_name("Warm");
    w.write_int32(1);
    w.write_int32(640);
    w.write_int8(0);
    w.write_vector(ZVector(std::vector<double>{12}), 10);
    ZMatrix one(1, 1);
    one(0, 0) = 1;
    w.write_matrix(one, 10);
    w.write_matrix(one, 10);
    w.write_int32(2);
    w.write_name("Cool");
    w.write_int32(640);
    w.write_int32(26);
    return w.bytes;
}

void write(const QString& path, const std::vector<uint8_t>& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

TEST(ColourPresets, HairLookOptionsAreTheSwatchSliderNames)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath("data"));
    write(root.path() + "/data/col.zd", presets_file());
    Beautifier3 engine(false, false);
    engine.set_resource_folders(ZFilePath(root.path(), true));
    EXPECT_EQ(engine.inq_option_names(0), (QStringList{"Warm", "Cool"}));
    engine.set_option_by_name(0, "Cool");
    EXPECT_EQ(engine.inq_option_name(0), QString("Cool"));
}

TEST(ColourPresets, ARefusedFileGivesNoOptions)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("data"));
    std::vector<uint8_t> cut = presets_file();
    cut.resize(cut.size() - 3);
    write(root.path() + "/data/col.zd", cut);
    Beautifier3 engine(false, false);
    engine.set_resource_folders(ZFilePath(root.path(), true));
    EXPECT_TRUE(engine.inq_option_names(0).isEmpty());
}

// A target face of the model's two colours, opaque, in 8 or 16 bits.
std::unique_ptr<ZGeneralPixelMap> two_tone_face(bool sixteen)
{
    auto map = std::make_unique<ZGeneralPixelMap>(20, 16, sixteen ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            const int v[4] = {x < 10 ? 40 : 80, x < 10 ? 60 : 100, x < 10 ? 90 : 150, 255};
            for (int c = 0; c < 4; ++c) {
                if (sixteen)
                    reinterpret_cast<uint16_t*>(map->row(y))[4 * x + c] = uint16_t(v[c] * 257);
                else
                    map->row(y)[4 * x + c] = uint8_t(v[c]);
            }
        }
    return map;
}

bool same_pixels(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width) * a.bytes_per_pixel) != 0)
            return false;
    return true;
}

TEST(ColourPresets, TheLevelsStepAppliesTheChosenPreset)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("data"));
    write(root.path() + "/data/col.zd", presets_file());
    const int32_t white[3] = {156, 156, 178};
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen);
        // The colour model with its presets and "Warm" chosen.
        B3ColourModel with(ZFilePath(root.path() + "/data", true));
        with.update_swatch_model(nullptr);
        ASSERT_NE(with.swatch_model, nullptr);
        with.select_swatch(ZString("Warm"));
        // The same without presets gives the levels alone.
        B3ColourModel without(ZFilePath(root.path() + "/nothing", true));
        for (B3ColourModel* m : {&with, &without}) {
            m->target_map = two_tone_face(sixteen);
            m->params[117 - 106] = 0.5;
            m->params[118 - 106] = 0.3;
            m->enabled_tone = 1;
            m->update_gains(white);
        }
        ASSERT_FALSE(same_pixels(*with.target_map, *without.target_map));
        // What the swatch model does with "Warm" at 0.5 and "Cool" at 0 under the face's weight.
        SwatchModel model;
        ASSERT_TRUE(model.load_bytes(presets_file().data(), presets_file().size(), nullptr));
        const std::unique_ptr<ZGeneralPixelMap> weight = without.target_map->extract_alpha();
        ASSERT_TRUE(model.apply(0, *without.target_map, weight.get(), ZVector(std::vector<double>{0.5, 0.0}), 1.0,
                                0.3, nullptr));
        EXPECT_TRUE(same_pixels(*with.target_map, *without.target_map));

        // With u at 0 neither levels nor preset act.
        B3ColourModel still(ZFilePath(root.path() + "/data", true));
        still.update_swatch_model(nullptr);
        still.select_swatch(ZString("Warm"));
        still.target_map = two_tone_face(sixteen);
        still.enabled_tone = 1;
        still.update_gains(white);
        EXPECT_TRUE(same_pixels(*still.target_map, *two_tone_face(sixteen)));
    }
}

} // namespace
