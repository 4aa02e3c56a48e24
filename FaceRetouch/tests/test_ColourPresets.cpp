// The engine's colour presets: with a test-written "col.zd" in the engine's data folder the
// hair look's options are the swatch model's slider names and one of them can be chosen; a
// refused file gives no options.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FaceRetouch/Engine/Beautifier3.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModelSlider.h"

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

} // namespace
