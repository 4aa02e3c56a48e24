// The face-kind model cache: one read per kind shared by every caller, also when two
// threads ask at once; poses are separate entries; a missing or corrupt file reaches the
// caller with its code, leaves nothing behind and is tried again next time.

#include <gtest/gtest.h>

#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Files/ZbDataCache.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/tests/ZbTestWriter.h"
#include "Utility/Core/ZFileException.h"
#include "Utility/Files/ZFilePath.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Read
{
    std::string path;
    int32_t pose_flag;
};

// A cache whose reader records every call and fills nothing (or throws when told to).
struct CountingCache
{
    std::vector<Read> reads;
    std::atomic<int> throw_code{-1};
    ZbDataCache cache{[this](ZbData&, const ZFilePath& path, int32_t pose_flag) {
        reads.push_back({path.inq_full_path().to_qstring().toStdString(), pose_flag});
        if (throw_code >= 0)
            throw ZFileException(path, throw_code);
    }};
};

int code_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ZFileException& e) {
        return e.code;
    }
    return -1;
}

} // namespace

TEST(ZbDataCache, OneReadSharedByEveryCaller)
{
    CountingCache c;
    const B3FaceKind female;
    const auto a = c.cache.inq(female);
    const auto b = c.cache.inq(female);
    EXPECT_EQ(a.get(), b.get());
    ASSERT_EQ(c.reads.size(), 1u);
    EXPECT_EQ(c.reads[0].pose_flag, 0);
    const std::string expected = ZbData::inq_model_path(female).inq_full_path().to_qstring().toStdString();
    EXPECT_EQ(c.reads[0].path, expected);
    EXPECT_NE(expected.find("/data/female.zb"), std::string::npos) << expected;
    EXPECT_EQ(a.use_count(), 3); // the cache's and the two callers'
}

TEST(ZbDataCache, TwoThreadsAtOnceReadOnce)
{
    for (int round = 0; round < 20; ++round) {
        CountingCache c;
        std::atomic<int> ready{0};
        std::shared_ptr<ZbData> got[2];
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t]() {
                ++ready;
                while (ready < 2) {
                }
                got[t] = c.cache.inq(B3FaceKind(2, 0, 3));
            });
        for (std::thread& t : threads)
            t.join();
        ASSERT_EQ(c.reads.size(), 1u);
        EXPECT_EQ(got[0].get(), got[1].get());
    }
}

TEST(ZbDataCache, PosesAreSeparateEntries)
{
    CountingCache c;
    const auto frontal = c.cache.inq(B3FaceKind(0, 0, 2));
    const auto left = c.cache.inq(B3FaceKind(0, 0, 1));
    const auto child = c.cache.inq(B3FaceKind(2, 2, 4));
    EXPECT_NE(frontal.get(), left.get());
    ASSERT_EQ(c.reads.size(), 3u);
    EXPECT_NE(c.reads[1].path.find("/data/femaleleft.zb"), std::string::npos);
    EXPECT_EQ(c.reads[1].pose_flag, 1);
    EXPECT_NE(c.reads[2].path.find("/data/childprofileright.zb"), std::string::npos);
    EXPECT_TRUE(c.cache.contains("female"));
    EXPECT_TRUE(c.cache.contains("femaleleft"));
    EXPECT_EQ(c.cache.inq_count(), 3);
}

TEST(ZbDataCache, FailedReadsLeaveNothingAndAreRetried)
{
    CountingCache c;
    const B3FaceKind kind(0, 2, 3); // childright
    for (int code : {ZFileException::code_missing, ZFileException::code_corrupt}) {
        c.throw_code = code;
        EXPECT_EQ(code_of([&]() { c.cache.inq(kind); }), code);
        EXPECT_FALSE(c.cache.contains("childright"));
    }
    EXPECT_EQ(c.reads.size(), 2u);
    // Other kinds keep working meanwhile, and the kind reads once its file is there.
    c.throw_code = -1;
    EXPECT_NE(c.cache.inq(B3FaceKind()), nullptr);
    EXPECT_NE(c.cache.inq(kind), nullptr);
    EXPECT_EQ(c.reads.size(), 4u);
    EXPECT_TRUE(c.cache.contains("childright"));
}

TEST(ZbDataCache, RealFilesThroughTheModelReader)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ZbDataCache cache;
    const ZFilePath good(folder.filePath("female.zb"));
    const ZFilePath bad(folder.filePath("male.zb"));
    const ZFilePath missing(folder.filePath("child.zb"));
    const std::string bytes = ZbTestWriter::write(ZbTestWriter::synthetic_face()).bytes;
    for (const auto& [path, content] : {std::pair{good, bytes}, std::pair{bad, bytes.substr(0, 100)}}) {
        QFile f(path.inq_full_path().to_qstring());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), qint64(content.size()));
    }
    const auto model = cache.inq("female", good, 0);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->markup, nullptr);
    EXPECT_GT(model->inq_point_count(), 0);
    EXPECT_EQ(cache.inq("female", bad, 0).get(), model.get()); // the key decides
    EXPECT_EQ(code_of([&]() { cache.inq("male", bad, 0); }), ZFileException::code_corrupt);
    EXPECT_EQ(code_of([&]() { cache.inq("child", missing, 0); }), ZFileException::code_missing);
    EXPECT_EQ(cache.inq_count(), 1);
    // The process-wide cache reads the data folder, where no model exists here.
    EXPECT_EQ(code_of([&]() { ZbData::inq_cached(B3FaceKind(0, 2, 3)); }), ZFileException::code_missing);
    EXPECT_FALSE(ZbDataCache::instance().contains("childright"));
}
