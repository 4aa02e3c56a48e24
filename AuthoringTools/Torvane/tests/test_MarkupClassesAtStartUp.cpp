// The program's start-up files the face markup's six object classes in the class
// registry: in a process of its own (nothing registered before), the real start-up runs
// offscreen (a window-less render of a project that does not exist, which stops after
// the start-up), and then the key-value reader makes one object of each class from an
// object file the test writes.

#include <gtest/gtest.h>

#include "AuthoringTools/Torvane/Shell/TorvaneInit.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupGroupsTable.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "FaceRetouch/Markup/MarkupTriangle.h"
#include "FaceRetouch/Markup/MeshData.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/KeyValue/ZKVObjectPtr.h"
#include "Utility/KeyValue/ZObjectClassInfo.h"
#include "Utility/KeyValue/ZObjectReader.h"
#include "Utility/KeyValue/ZObjectWriter.h"
#include "Utility/Streams/ZWMemory.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const markup_classes[] = {"MarkupData", "MarkupPoint", "MeshData",
                                      "MarkupTriangle", "MarkupGroup", "MarkupGroupsTable"};

// Exit codes of the child: 0 all made; 10 + i class i registered before the start-up;
// 20 + i class i not made from the file; 30 the start-up did not stop with its failure.
int start_up_then_read(bool binary)
{
    for (int i = 0; i < 6; ++i)
        if (ZObjectClassInfo::find_class(markup_classes[i]) != nullptr)
            return 10 + i;

    int code = 0;
    {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const std::string missing = (home.path() + QStringLiteral("/none.kzb")).toStdString();
        std::vector<std::string> words = {"TorvaneApp", "--plugin", "--render-only", missing};
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        int argc = 4;
        TorvaneInit init;
        if (init.run(argc, argv.data()) == 0)
            return 30;
    }

    // One object of each class, numbered 1 to 6 in this order.
    MarkupData markup;
    markup.add_point(MarkupPoint("##00345", ZDoublePoint(10.25, -3)));
    const MarkupPoint point("##00489", ZDoublePoint(1, 2));
    MeshData mesh;
    mesh.add_connection("##00345", "##00489");
    const MarkupTriangle triangle("a", "b", "c");
    const MarkupGroup group(4, "brows", ZFloatColour(1.0, 0.0, 0.0));
    MarkupGroupsTable table;
    table.add_group().add_point("##00345");
    const ZObject* objects[] = {&markup, &point, &mesh, &triangle, &group, &table};

    ZByteBuffer file;
    {
        ZWMemory out(&file);
        ZObjectWriter writer(out, binary);
        for (const ZObject* object : objects)
            writer.reference("x", object);
        writer.write_root_ref(&markup);
    }
    ZObjectReader reader(file);
    for (int i = 0; i < 6; ++i) {
        const ZObject* made = reader.resolve(ZKVObjectPtr("x", i + 1));
        if (made == nullptr || std::strcmp(made->class_name(), markup_classes[i]) != 0) {
            code = 20 + i;
            break;
        }
    }
    if (code == 0) {
        const auto* m = dynamic_cast<const MarkupData*>(reader.resolve(ZKVObjectPtr("x", 1)));
        const auto* mesh_back = dynamic_cast<const MeshData*>(reader.resolve(ZKVObjectPtr("x", 3)));
        const auto* table_back = dynamic_cast<const MarkupGroupsTable*>(reader.resolve(ZKVObjectPtr("x", 6)));
        if (!m || !m->find_point("##00345") || m->find_point("##00345")->inq_position().x != 10.25)
            code = 40;
        else if (!mesh_back || !(*mesh_back == mesh))
            code = 41;
        else if (!table_back || table_back->inq_group_id_of_point("##00345") != 1)
            code = 42;
    }
    return code;
}

} // namespace

TEST(MarkupClassesAtStartUp, TheKeyValueReaderMakesEachOfTheSixClasses)
{
    // The child runs this test alone from the start, so nothing has registered a class.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        // _Exit: the offscreen platform keeps objects past the end, which a sanitized
        // build's leak check would report at a normal exit.
        EXPECT_EXIT(std::_Exit(start_up_then_read(binary)), ::testing::ExitedWithCode(0), "");
    }
}
