// The element buffers' allocation budget: sizes past it leave arrays empty
// and warps refused, instead of std::bad_alloc or the out-of-memory killer.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VAllocation.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"

#include <opencv2/core.hpp>

using namespace OrvixVisionLib;

namespace {

// A budget of one mebibyte for the test's arrays, the default again after.
class AllocationBudget : public ::testing::Test
{
protected:
    void SetUp() override { set_allocation_budget(1 << 20); }
    void TearDown() override { set_allocation_budget(0); }
};

} // namespace

TEST_F(AllocationBudget, ArraysPastTheBudgetStayEmpty)
{
    ReportCapture capture;
    VArray doubles;
    EXPECT_TRUE(doubles.resize(256, 512, 1)); // exactly 1 MiB
    EXPECT_FALSE(doubles.resize(257, 512, 1));
    EXPECT_TRUE(doubles.is_empty());
    EXPECT_EQ(doubles.inq_data(), nullptr);
    EXPECT_TRUE(capture.last().startsWith("VArrayBase::resize -- no memory")) << capture.last().toStdString();

    VArrayF floats;
    EXPECT_FALSE(floats.resize(1024, 512, 1));
    EXPECT_TRUE(floats.is_empty());
    VArrayInt ints;
    EXPECT_FALSE(ints.resize(1024, 512, 1));
    EXPECT_TRUE(ints.is_empty());
    EXPECT_TRUE(VImage::zeros_image(1025, 1024, 1).is_empty());
    EXPECT_EQ(VImage::zeros_image(1024, 1024, 1).inq_no_elements(), 1 << 20);

    // Operations that size their own result answer by their contracts.
    VArray m;
    EXPECT_FALSE(m.eye(400, 400));
    EXPECT_TRUE(m.is_empty());
    EXPECT_FALSE(m.rand_seeded(400, 400, 3.0));
    EXPECT_TRUE(m.is_empty());
    EXPECT_TRUE(VArray(400, 400).is_empty());
    const VArray small = VArray(300, 300); // 720,000 bytes
    EXPECT_TRUE(VArray(std::vector<VArray>{small, small}).is_empty());
}

TEST_F(AllocationBudget, WarpOutputsPastTheBudgetAreRefused)
{
    // A 40,000 x 40,000 output would take 12.8 GB of doubles.
    const VTransform2DEuc identity;
    const VArray image(5, 6);
    ReportCapture capture;
    EXPECT_TRUE(identity.apply(image, VRect(40000, 40000)).is_empty());
    EXPECT_TRUE(capture.last().startsWith("VLayerWarp::warp_affine -- no memory for a 40000 x 40000 x 1 output"))
        << capture.last().toStdString();

    const cv::Mat grey(5, 6, CV_8UC1, cv::Scalar(3));
    EXPECT_TRUE(identity.apply(grey, VRect(40000, 40000)).is_empty());
    EXPECT_TRUE(capture.last().startsWith("VTransform2DAff::apply -- no memory")) << capture.last().toStdString();
    EXPECT_TRUE(VTransform2DProj().apply(grey, VRect(40000, 40000)).empty());
    EXPECT_TRUE(capture.last().startsWith("VTransform2DProj::apply -- no memory")) << capture.last().toStdString();

    // Within the budget the same warps go ahead.
    EXPECT_EQ(identity.apply(grey, VRect(6, 5)).inq_no_elements(), 30);
}

TEST(VAllocation, DefaultBudgetAndRefusals)
{
    set_allocation_budget(0);
    EXPECT_GT(inq_allocation_budget(), std::size_t(1) << 28);
    EXPECT_FALSE(fits_allocation_budget(-1, 8));
    EXPECT_TRUE(fits_allocation_budget(0, 8));
    EXPECT_EQ(allocate_elements<double>(-5), nullptr);
    EXPECT_NE(allocate_elements<double>(0), nullptr);
}
