#pragma once

// Helpers shared by the vision library's tests: a fixture with a private temporary
// folder and whole-file access, and arrays written out from their values.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <initializer_list>
#include <limits>
#include <vector>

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

// A rows x cols array from the values given row by row (elements not given stay 0).
inline OrvixVisionLib::VArray matrix(int rows, int cols, std::initializer_list<double> values)
{
    OrvixVisionLib::VArray a(rows, cols);
    int i = 0;
    for (double v : values)
        a(i++) = v;
    return a;
}

// A row array (1 x n) holding the values in order.
inline OrvixVisionLib::VArray row(std::initializer_list<double> values)
{
    return matrix(1, static_cast<int>(values.size()), values);
}
inline OrvixVisionLib::VArray row(std::vector<double> values)
{
    return OrvixVisionLib::VArray(1, static_cast<int>(values.size()), values.data());
}

// A column array (n x 1) holding the values in order.
inline OrvixVisionLib::VArray column(std::initializer_list<double> values)
{
    return matrix(static_cast<int>(values.size()), 1, values);
}

// A rows x cols x layers array whose element i holds i.
inline OrvixVisionLib::VArray counting(int rows, int cols, int layers = 1)
{
    OrvixVisionLib::VArray a(rows, cols, layers);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = i;
    return a;
}

// Every element of an array of any element type, as doubles in storage order.
inline std::vector<double> elements_of(const OrvixVisionLib::VArrayBase& a)
{
    const OrvixVisionLib::VArray d(a);
    return std::vector<double>(d.inq_data_ptr(), d.inq_data_ptr() + d.inq_no_elements());
}

inline const double nan_value = std::numeric_limits<double>::quiet_NaN();
