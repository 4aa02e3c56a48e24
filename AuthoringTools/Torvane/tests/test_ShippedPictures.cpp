// The pictures the program shows at every start (the interface's own, compiled in, and the
// data folder's, such as the home page's tutorial pictures) read cleanly: no reader warns
// about them on the console.
#include "AuthoringTools/Torvane/Shell/TorvaneResources.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QImage>
#include <QStringList>

TEST(ShippedPictures, EveryPictureReadsWithoutAWarning)
{
    TestApplicationMember application;
    register_torvane_resources();
    const QString data = ZFilePath::data_folder().inq_full_path().to_qstring();
    const QStringList patterns{QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.svg")};
    int read = 0;
    for (const QString& root : {QStringLiteral(":/"), data}) {
        QDirIterator it(root, patterns, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            SCOPED_TRACE(file.toStdString());
            ReportCapture console;
            EXPECT_FALSE(QImage(file).isNull());
            EXPECT_TRUE(console.inq_messages().isEmpty()) << console.inq_messages().join('\n').toStdString();
            ++read;
        }
    }
    // The tutorials' pictures are among them.
    EXPECT_GE(read, 3);
}
