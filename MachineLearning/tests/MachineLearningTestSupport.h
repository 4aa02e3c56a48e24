#pragma once

// Helpers of the framework's tests: captured console output, a temporary folder and
// files written byte by byte.

#include "MachineLearning/Base/drwnLogger.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>

// Captures standard output and standard error (the file descriptors, so the logger's
// console writes are seen whatever stream they go through) from construction to finish().
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~ConsoleCapture()
    {
        if (!_done) finish();
    }
    void finish()
    {
        _out = testing::internal::GetCapturedStdout();
        _err = testing::internal::GetCapturedStderr();
        _done = true;
    }
    const std::string& out() const { return _out; }
    const std::string& err() const { return _err; }

private:
    bool _done = false;
    std::string _out;
    std::string _err;
};

// Restores the logger's verbosity after each test and ends a pending status line
// silently, so tests see the logger in its start-up state.
class LoggerTest : public testing::Test
{
protected:
    void SetUp() override { drwnLogger::setLogLevel(DRWN_LL_MESSAGE); }
    void TearDown() override
    {
        ConsoleCapture discard;
        drwnLogger::setLogLevel(DRWN_LL_MESSAGE);
        drwnLogger::writeMessage(DRWN_LL_ERROR, "end of test");
        discard.finish();
        drwnLogger::initialize(nullptr, false);
    }

    std::string path(const std::string& name) const { return _dir.filePath(QString::fromStdString(name)).toStdString(); }

    static void putBytes(const std::string& file, const std::string& bytes)
    {
        std::ofstream os(file, std::ios::binary | std::ios::trunc);
        os.write(bytes.data(), std::streamsize(bytes.size()));
    }

    static std::string getBytes(const std::string& file)
    {
        std::ifstream is(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
    }

    QTemporaryDir _dir;
};
