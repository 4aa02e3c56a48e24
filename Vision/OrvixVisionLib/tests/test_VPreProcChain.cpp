// The pre-processing chain: step texts, the convolution steps against
// OpenCV's filter, the stacking and repeating steps, the XML form and the
// hyper-parameters; and the typed convolver underneath.

#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Features/VPreProcConvolver.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"
#include "Vision/OrvixVisionLib/Learning/VPreProcChain.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

// The same seed gives the same values on every run, so a failure can be repeated. Callers raise lo
// where a step needs positive input.
VArray random_array(int rows, int cols, int layers, unsigned seed, double lo = 0.0, double hi = 255.0)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(lo, hi);
    VArray a(rows, cols, layers);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = uniform(engine);
    return a;
}

// One layer of a double array as an OpenCV matrix (rows x cols).
cv::Mat layer_mat(const VArray& a, int layer)
{
    cv::Mat m(a.inq_no_rows(), a.inq_no_cols(), CV_64F);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            m.at<double>(r, c) = a(r, c, layer);
    return m;
}

// The true convolution with the window cut at the border: OpenCV's
// correlation with the mirrored kernel over a zero border.
cv::Mat reference_convolution(const cv::Mat& image, const std::vector<double>& kernel, int size)
{
    // The weights are listed row by row: in a 3x3 kernel, entry 5 goes to row 1, column 2.
    cv::Mat k(size, size, CV_64F);
    for (int i = 0; i < size * size; ++i)
        k.at<double>(i / size, i % size) = kernel[static_cast<std::size_t>(i)];
    cv::Mat mirrored, out;
    cv::flip(k, mirrored, -1);
    cv::filter2D(image, out, CV_64F, mirrored, cv::Point(-1, -1), 0.0, cv::BORDER_CONSTANT);
    return out;
}

} // namespace

// A chain text separates steps by commas and a step's parameters by semicolons. A new chain
// already holds one step, histogram, before any text is set.
TEST(VPreProcChain, StepTexts)
{
    VPreProcChain chain;
    EXPECT_EQ(chain.inq_no_techniques(), 45);
    ASSERT_EQ(chain.inq_chain_length(), 1);
    EXPECT_EQ(chain.inq_step(0).technique, "histogram");
    struct Case
    {
        const char* text;
        bool ok;
        int length;
        const char* report; // the last report, or nullptr for none
    };
    // All cases run on the same chain object, and each text replaces the steps of the one before.
    // Reading stops at the first bad step but keeps the good ones ahead of it: "blur,crop;0;0.5;0"
    // fails with length 1, as crop needs four parameters. The last two cases pin the limit of ten
    // steps, where the eleventh null is refused and ten remain.
    const Case cases[] = {
        {"smooth,sobelx", true, 2, nullptr},
        {"crop;0.1;0.9;0;1", true, 1, nullptr},
        {"kernel3x3;1;2;3;4;5;6;7;8;9", true, 1, nullptr},
        {"", false, 0, "revert is an invalid pre-processing step"},
        {"smooth;2", false, 0, "smooth;2 is an invalid pre-processing step"},
        {"blur,crop;0;0.5;0", false, 1, "crop;0;0.5;0 is an invalid pre-processing step"},
        {"null,null,null,null,null,null,null,null,null,null", true, 10, nullptr},
        {"null,null,null,null,null,null,null,null,null,null,null", false, 10,
         "null is an invalid pre-processing step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Made afresh for each case and before set_chain, so it holds the reports of that one call
        // and a count of 0 really means a silent success.
        ReportCapture capture;
        EXPECT_EQ(chain.set_chain(c.text), c.ok);
        EXPECT_EQ(chain.inq_chain_length(), c.length);
        if (c.report != nullptr)
            EXPECT_EQ(capture.last(), c.report);
        else
            EXPECT_EQ(capture.count(), 0);
    }
    {
        ReportCapture capture;
        EXPECT_FALSE(chain.set_chain("crop;0;0.5;0"));
        // A wrong parameter count gives two reports, first the reason and then the refused step.
        // Joining them without a separator checks the texts and their order in one comparison.
        EXPECT_EQ(capture.inq_messages().join(""), "PreprocessingCore::load - Technique crop;0;0.5;0 takes 4 parameters but only 3 "
                                 "supplied"
                                 "crop;0;0.5;0 is an invalid pre-processing step");
    }
    ASSERT_TRUE(chain.set_chain("crop;0.1;0.9;0;1"));
    EXPECT_EQ(chain.inq_step(0).technique, "crop");
    EXPECT_EQ(chain.inq_step(0).parameters, (std::vector<double>{0.1, 0.9, 0.0, 1.0}));

    struct Window
    {
        int position, bound, size, expected;
    };
    // A window centred on position is cut at bound. Size 5 at position 8 covers 6 to 10, and 10 is
    // outside, which leaves 4; at position 9 it covers 7 to 11, which leaves 3. Size 3 at position
    // 9 covers 8 to 10 and leaves 2.
    for (const Window& w : {Window{2, 10, 5, 5}, Window{8, 10, 5, 4}, Window{9, 10, 5, 3}, Window{9, 10, 3, 2}})
        EXPECT_EQ(VPreProcChain::clip_window_size(w.position, w.bound, w.size), w.expected);
}

// Runs each filter step alone and compares every element of both layers with OpenCV. The image is
// 13 by 17, so rows and columns that were swapped would show up.
TEST(VPreProcChain, ConvolutionStepsMatchOpenCv)
{
    const VArray input = random_array(13, 17, 2, 124);
    std::mt19937 engine(7);
    std::uniform_real_distribution<double> uniform(-2.0, 2.0);
    std::vector<double> user3(9), user5(25);
    for (double& v : user3)
        v = uniform(engine);
    for (double& v : user5)
        v = uniform(engine);
    // Builds a step text such as "kernel3x3;0.500000;-1.250000", with the weights row by row after
    // the name. The expected kernel has to go through read_back, because digits past the sixth
    // decimal are lost in the text and would exceed the tolerance below.
    const auto text_of = [](const char* name, const std::vector<double>& k) {
        std::string t = name;
        for (double v : k)
            t += ";" + std::to_string(v);
        return t;
    };
    // std::to_string writes six decimals, as the chain will read them.
    const auto read_back = [](std::vector<double> k) {
        for (double& v : k)
            v = std::stod(std::to_string(v));
        return k;
    };
    struct Case
    {
        std::string text;
        std::vector<double> kernel;
        bool bytes;
    };
    // The smooth kernel has eight weights of 1 and one of 5, 13 in all, so dividing by 13 keeps a
    // constant area unchanged.
    const double s = 1 / 13.0;
    // The weights are what each step really applies, and not all of them add up to 1. The 25 ones
    // of blur_more make a constant area 25 times larger, and the gaussian weights add up to 273. A
    // change that normalised these steps would fail here.
    const std::vector<Case> cases = {
        {"smooth", {s, s, s, s, 5 * s, s, s, s, s}, false},
        {"blur_uchar", std::vector<double>(9, 1 / 9.0), true},
        {"defocus", {0.125, 0.125, 0.125, 0.125, 0, 0.125, 0.125, 0.125, 0.125}, false},
        {"defocus_uchar", {0.125, 0.125, 0.125, 0.125, 0, 0.125, 0.125, 0.125, 0.125}, true},
        {"blur", std::vector<double>(9, 1 / 9.0), false},
        {"impulse", {-1, -1, -1, -1, 8, -1, -1, -1, -1}, false},
        {"sobelx", {1, 0, -1, 2, 0, -2, 1, 0, -1}, false},
        {"sobely", {1, 2, 1, 0, 0, 0, -1, -2, -1}, false},
        {"sharpen", {-2, -2, -2, -2, 32, -2, -2, -2, -2}, false},
        {"edge_enhance", {-1, -1, -1, -1, 10, -1, -1, -1, -1}, false},
        {"smooth_uchar", {s, s, s, s, 5 * s, s, s, s, s}, true},
        {"blur_more", std::vector<double>(25, 1.0), false},
        {"smooth_more", {1, 1, 1, 1, 1, 1, 5, 5, 5, 1, 1, 5, 44, 5, 1, 1, 5, 5, 5, 1, 1, 1, 1, 1, 1}, false},
        {"gaussian", {1, 4, 7, 4, 1, 4, 16, 26, 16, 4, 7, 26, 41, 26, 7, 4, 16, 26, 16, 4, 1, 4, 7, 4, 1}, false},
        {"defocus_more", {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1}, false},
        {text_of("kernel3x3", user3), read_back(user3), false},
        {text_of("kernel5x5", user5), read_back(user5), false},
    };
    VPreProcChain chain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(chain.set_chain(c.text.c_str()));
        const VArray out = chain.apply(input);
        ASSERT_EQ(out.inq_no_layers(), 2);
        // The side follows from the number of weights: 25 means 5x5, and the others have 9 and are
        // 3x3.
        const int size = c.kernel.size() == 25 ? 5 : 3;
        for (int l = 0; l < 2; ++l) {
            const cv::Mat expected = reference_convolution(layer_mat(input, l), c.kernel, size);
            for (int r = 0; r < 13; ++r)
                for (int col = 0; col < 17; ++col) {
                    double e = expected.at<double>(r, col);
                    // The steps ending in _uchar round to the nearest whole number and then clamp
                    // to 0 to 255, so 12.9 becomes 13. This differs from a byte destination of
                    // VPreProcConvolver, which cuts 12.9 down to 12.
                    if (c.bytes)
                        e = std::clamp(std::round(e), 0.0, 255.0);
                    // The tolerance grows with the value, since the larger kernels give results in
                    // the thousands, where a fixed 1e-9 would leave little room for rounding.
                    ASSERT_NEAR(out(r, col, l), e, 1e-9 * (1 + std::abs(e))) << r << ", " << col << ", " << l;
                }
        }
    }
}

TEST(VPreProcChain, ImageStepsStackingAndRepeating)
{
    const VArray input = random_array(6, 5, 1, 3, 1.0, 50.0);
    VPreProcChain chain;

    ASSERT_TRUE(chain.set_chain("variance"));
    cv::Scalar mean, sd;
    cv::meanStdDev(layer_mat(input, 0), mean, sd);
    const VArray standardised = chain.apply(input);
    // The step subtracts the mean and divides by the standard deviation. meanStdDev divides by the
    // number of elements, 30 here, and not by one less; the other convention would miss the 1e-12
    // tolerance.
    EXPECT_NEAR(standardised(2, 3), (input(2, 3) - mean[0]) / sd[0], 1e-12);

    // The input is at least 1, so log(x + 1) is at least about 0.69 and the second logarithm is
    // defined.
    ASSERT_TRUE(chain.set_chain("log_one_plus_x,log"));
    EXPECT_NEAR(chain.apply(input)(4, 1), std::log(std::log(input(4, 1) + 1)), 1e-12);
    // The chain keeps the result of each step after apply, so the value between the two logarithms
    // can still be read. The append and copy steps below build on these kept results.
    EXPECT_NEAR(chain.inq_step_result(0)(4, 1), std::log(input(4, 1) + 1), 1e-12);

    ASSERT_TRUE(chain.set_chain("null,crop;0;0.5;0;0.5"));
    int w = 0, h = 0;
    // The output size is worked out from a width and a height alone, with no image. Half of 10 is
    // 5 and half of 8 is 4, yet the sizes are 6 and 5: the crop counts the element at both ends.
    EXPECT_TRUE(chain.inq_output_size(10, 8, w, h));
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 5);
    ASSERT_TRUE(chain.set_chain("sum"));
    EXPECT_EQ(chain.apply(input), VArray::zeros_array(input));

    // Stacking: step 1's result as a column above step 0's.
    ASSERT_TRUE(chain.set_chain("null,log,append0"));
    const VArray stacked = chain.apply(input);
    // Each 6 by 5 result is flattened to a column of 30, so two of them give 60 rows. The result
    // just before append0 fills rows 0 to 29 and step 0's result fills rows 30 to 59.
    ASSERT_EQ(stacked.inq_no_rows(), 60);
    ASSERT_EQ(stacked.inq_no_cols(), 1);
    EXPECT_EQ(stacked.inq_reshape_to_column().inq_no_rows(), 60);
    EXPECT_NEAR(stacked(0), std::log(input(0)), 1e-12);
    EXPECT_EQ(stacked(30), input.inq_reshape_to_column()(0));
    EXPECT_EQ(stacked(59), input.inq_reshape_to_column()(29));

    ASSERT_TRUE(chain.set_chain("null,log,copy0"));
    // copy0 brings back the result of step 0 and drops that of log, so the output equals the input
    // exactly.
    EXPECT_EQ(chain.apply(input), input);

    // A step that is not earlier than the previous one passes the previous
    // result on; one that would read before the first step is refused.
    for (const char* first : {"append3", "copy0"}) {
        ReportCapture capture;
        EXPECT_FALSE(chain.set_chain(first));
        // The refused first step leaves the chain empty, and an empty chain returns its input
        // unchanged.
        EXPECT_EQ(chain.inq_chain_length(), 0);
        EXPECT_EQ(capture.inq_messages().front(), QString("VPreProcChain::load -- %1 cannot be the first step\n").arg(first));
        EXPECT_EQ(chain.apply(input), input);
    }
    for (const char* text : {"null,append0", "log,copy1"}) {
        SCOPED_TRACE(text);
        // These texts are accepted when set and only reported when applied. In "null,append0" the
        // step named is the one directly before, and in "log,copy1" it is the copy step itself.
        // Either way there is one report and the previous result goes on, with 6 rows and not a
        // stack of 60.
        ASSERT_TRUE(chain.set_chain(text));
        ReportCapture capture;
        const VArray out = chain.apply(input);
        EXPECT_EQ(capture.count(), 1);
        EXPECT_EQ(out.inq_no_rows(), 6);
    }
    ASSERT_TRUE(chain.set_chain("null,append0"));
    {
        ReportCapture capture;
        EXPECT_EQ(chain.apply(input), input);
        EXPECT_EQ(capture.last(), "VPreProcChain::Append -- can only append steps that have already been processed");
    }
}

TEST(VPreProcChain, XmlFormFactoryAndHyperParameters)
{
    VPreProcChain chain;
    // The crop fractions are sums of powers of two and short in decimal, so they survive the trip
    // through text exactly and the parameters can be compared with EXPECT_EQ.
    ASSERT_TRUE(chain.set_chain("blur,crop;0.125;0.875;0.25;1,kernel3x3;1;0;-1;2;0;-2;1;0;-1,histogram"));
    VXmlDoc written;
    ASSERT_TRUE(written.append_node(chain.write_config_to_xml()));
    const VXmlNode config = written.inq_root();
    EXPECT_EQ(config.inq_name(), "preprocessor_config");
    VPreProcChain read;
    ASSERT_TRUE(read.read_config_from_xml(config));
    ASSERT_EQ(read.inq_chain_length(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(read.inq_step(i).technique, chain.inq_step(i).technique) << i;
        EXPECT_EQ(read.inq_step(i).parameters, chain.inq_step(i).parameters) << i;
    }
    {
        VXmlDoc other;
        ASSERT_TRUE(other.append_node(VXmlNode(other, "config")));
        ReportCapture capture;
        // The reader looks for the tag preprocessor_config and refuses a root of any other name.
        EXPECT_FALSE(read.read_config_from_xml(other.inq_root()));
        EXPECT_EQ(capture.last(), "VPreProcChain::read_from_xml - Cannot find preprocessor tag");
        VXmlDoc doc;
        VXmlNode short_list(doc, "preprocessor_config");
        // The list claims three steps but holds only element_0, so the reader must notice the
        // missing ones and fail, not return a shorter chain.
        short_list.add_property("chain_length", 3);
        VXmlNode only(doc, "element_0");
        only.add_property("technique", "blur");
        short_list.add_child(only);
        ASSERT_TRUE(doc.append_node(short_list));
        EXPECT_FALSE(read.read_config_from_xml(doc.inq_root()));
        EXPECT_EQ(capture.last(), "VPreProcChain::read_from_xml - Could not find all preprocessing steps");
    }

    VXmlDoc component;
    ASSERT_TRUE(component.append_node(chain.write_config_node()));
    const auto made = std::dynamic_pointer_cast<VPreProcChain>(
        VPipelineComponentFactory::inq_factory()->read_component_from_xml(component.inq_root()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->inq_step(0).technique, "histogram");
    {
        // Family names are compared exactly.
        VXmlDoc wrong_case;
        VXmlNode element(wrong_case, "VPipelineComponent");
        element.add_property("component_name", "VPreprocChain");
        ASSERT_TRUE(wrong_case.append_node(element));
        ReportCapture capture;
        EXPECT_EQ(VPipelineComponentFactory::inq_factory()->read_component_from_xml(wrong_case.inq_root()), nullptr);
        EXPECT_EQ(capture.last(),
                  "VPipelineComponentBase::read_component_from_xml -- cannot read object VPreprocChain from the Xml file\n");
    }

    // Ten hyper-parameters over the 45 technique names, all starting at
    // "null": ten "null" steps that give the input back.
    ASSERT_TRUE(chain.prepare_opt_parameters());
    // One parameter for each of the ten places a chain can have. Its state is an index into the
    // list of technique names.
    ASSERT_EQ(chain.opt_parameters.size(), 10u);
    EXPECT_EQ(chain.opt_parameters[3].GetName(), "chain_element_3");
    EXPECT_EQ(chain.opt_parameters[3].inq_no_values(), 45);
    for (VOptParam& p : chain.opt_parameters)
        p.SetState(p.GetInitialState());
    EXPECT_TRUE(chain.update_fom_opt_parameters());
    EXPECT_EQ(chain.inq_chain_length(), 10);
    const VArray input = random_array(4, 4, 1, 5);
    EXPECT_EQ(chain.apply(input), input);
    // Only place 0 changes; update_fom_opt_parameters then rebuilds the chain from all ten states.
    chain.opt_parameters[0].SetState(5); // "blur"
    EXPECT_TRUE(chain.update_fom_opt_parameters());
    EXPECT_EQ(chain.inq_step(0).technique, "blur");

    // A copy takes over the steps and the technique list but no step results, so step 0 has an
    // empty result before the copy has been applied itself.
    const VPreProcChain copy(chain);
    EXPECT_EQ(copy.inq_chain_length(), 10);
    EXPECT_EQ(copy.inq_no_techniques(), 45);
    EXPECT_TRUE(copy.inq_step_result(0).is_empty());
}

TEST(VPreProcConvolver, StoresByDestinationTypeAndSumsByKernelType)
{
    // Whole-number data and a Sobel kernel: every sum is exact in floats too,
    // so the storing rules alone make the differences.
    const VArray values = random_array(9, 11, 2, 77, -300.0, 300.0);
    VArray whole(values);
    for (int i = 0; i < whole.inq_no_elements(); ++i)
        whole(i) = std::trunc(whole(i));
    // The absolute weights add up to 8 and the data stays within 300, so no sum passes 2400. Whole
    // numbers of that size are exact in a float, which is why the checks below can ask for
    // equality.
    const double sobel[9] = {1, 0, -1, 2, 0, -2, 1, 0, -1};
    std::vector<cv::Mat> expected;
    for (int l = 0; l < 2; ++l)
        expected.push_back(reference_convolution(layer_mat(whole, l), std::vector<double>(sobel, sobel + 9), 3));

    VArrayInt as_int(9, 11, 2);
    for (int i = 0; i < whole.inq_no_elements(); ++i)
        *as_int.inq_ptr(i) = static_cast<int>(whole(i));
    VArrayF kernel_f(3, 3, 1);
    for (int i = 0; i < 9; ++i)
        kernel_f.inq_data_ptr()[i] = static_cast<float>(sobel[i]);
    // make_kernel takes the weights row by row, so the third one lands in row 0, column 2.
    const VArray kernel_d = VPreProcConvolver::make_kernel(sobel, 3, 3);
    EXPECT_EQ(kernel_d(0, 2), -1.0);

    VImage bytes(9, 11, 1); // one layer: only layer 0 is filtered
    VArrayInt ints(9, 11, 2);
    VArrayF floats(9, 11, 2);
    // The three calls mix element types: int to byte with a float kernel, int to int with a double
    // kernel, and double to float with a float kernel.
    VPreProcConvolver::convolve(as_int, bytes, kernel_f);
    VPreProcConvolver::convolve(as_int, ints, kernel_d);
    VPreProcConvolver::convolve(whole, floats, kernel_f);
    for (int l = 0; l < 2; ++l)
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 11; ++c) {
                const double e = expected[static_cast<std::size_t>(l)].at<double>(r, c);
                if (l == 0)
                    ASSERT_EQ(bytes.inq(r, c), e > 255 ? 255 : e < 0 ? 0 : static_cast<int>(e));
                // Elements lie column by column within a row, row by row within a layer: row 1,
                // column 2 of layer 1 is 2 + 11 * (1 + 9) = 112.
                ASSERT_EQ(*ints.inq_ptr(c + 11 * (r + 9 * l)), static_cast<int>(e));
                ASSERT_EQ(floats.inq_data_ptr()[c + 11 * (r + 9 * l)], static_cast<float>(e));
            }

    // An integer kernel, or a destination of another plane, leaves it alone.
    VArray untouched = VArray::zeros_array(9, 11, 2);
    // Both destinations start as zeros and must stay so: the first call passes an integer array as
    // the kernel, the second a 3 by 3 destination for a 9 by 11 source.
    VPreProcConvolver::convolve(whole, untouched, as_int);
    VArray small = VArray::zeros_array(3, 3, 1);
    VPreProcConvolver::convolve(whole, small, kernel_d);
    EXPECT_EQ(untouched, VArray::zeros_array(9, 11, 2));
    EXPECT_EQ(small, VArray::zeros_array(3, 3, 1));
}
