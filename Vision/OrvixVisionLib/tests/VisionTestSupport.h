#pragma once

// Helpers shared by the vision library's tests: a fixture with a private temporary
// folder and whole-file access, and a column array written out from its values.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <initializer_list>

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

// A test with its own temporary folder, removed with the fixture.
class TemporaryFolderTest : public ::testing::Test
{
protected:
    // The path of a file of that name (UTF-8) in the folder.
    OrvixVisionLib::VString path(const char* name) const
    {
        return OrvixVisionLib::VString(dir.filePath(QString::fromUtf8(name)));
    }
    // The whole content of a file; empty when it cannot be read.
    static QByteArray bytes_of(const OrvixVisionLib::VString& name)
    {
        QFile file(name.to_qstring());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Replaces a file by exactly these bytes.
    static void put_bytes(const OrvixVisionLib::VString& name, const QByteArray& bytes)
    {
        QFile file(name.to_qstring());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir dir;
};

// A column array (n x 1) holding the values in order.
inline OrvixVisionLib::VArray column(std::initializer_list<double> values)
{
    OrvixVisionLib::VArray a(static_cast<int>(values.size()), 1);
    int i = 0;
    for (double v : values)
        a(i++) = v;
    return a;
}
