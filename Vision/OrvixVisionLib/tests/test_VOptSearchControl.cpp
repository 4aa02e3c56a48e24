/*
 * Drives VOptControl with small in-memory objects to check how it registers objects, steps through
 * candidates and stores its settings as XML. A search test adds a ToyObject, usually picks a
 * method, then calls get_first and next. The object copies its parameters into current on each
 * update, and the tests compare that vector with the expected candidate. The search counts
 * positions from 1 while toy values start at 0, so position p stands for value p - 1. The fixture
 * makes the temporary folder the working folder, because a search starts its log there.
 */
#include "Vision/OrvixVisionLib/Learning/VOptControl.h"
#include "Vision/OrvixVisionLib/Learning/VOptObject.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace OrvixVisionLib;

namespace {

// A toy object: `count` numeric parameters with values 0 ... values - 1;
// valid unless the predicate refuses the current values.
class ToyObject : public VOptObject
{
public:
    ToyObject(unsigned count, int values) : count(count), values(values) {}
    VString inq_opt_object_name() const override { return "Toy"; }
    unsigned int inq_no_opt_parameters() const override { return count; }
    bool update_fom_opt_parameters() override
    {
        current.clear();
        for (const VOptParam& p : opt_parameters) {
            int v = 0;
            p.GetValue(v);
            current.push_back(v);
        }
        ++updates;
        return true;
    }
    // An empty predicate accepts everything. Otherwise the answer depends on current, so
    // update_fom_opt_parameters has to run first for a new candidate to be judged by its own
    // values.
    bool inq_opt_parameters_valid() const override { return !valid || valid(current); }
    bool init_opt_parameters() override
    {
        // The last argument is the initial value. With values = 3 a parameter runs over 0, 1, 2 in
        // steps of 1 and starts at 0.
        for (unsigned i = 0; i < count; ++i)
            opt_parameters[i].SetRange(VString::format("v%u", i), 0, values - 1, 1, 0);
        return true;
    }
    unsigned count;
    int values;
    std::vector<int> current;
    int updates = 0;
    std::function<bool(const std::vector<int>&)> valid;
};

class VOptSearchControl : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        // The working folder belongs to the whole process, so it is remembered here and put back
        // in TearDown; otherwise later tests would run in this test's folder.
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    void TearDown() override { QDir::setCurrent(previous); }
    QString previous;
};

} // namespace

TEST_F(VOptSearchControl, TwentyObjectsAtMost)
{
    // add_opt_object also takes a weak_ptr and refuses an expired one, so keep owns the objects
    // for the length of the test.
    std::vector<std::shared_ptr<ToyObject>> keep;
    VOptControl add, store;
    for (int i = 0; i < 20; ++i) {
        keep.push_back(std::make_shared<ToyObject>(1, 2));
        ASSERT_TRUE(add.add_opt_object(keep.back()));
        ASSERT_TRUE(store.store_opt_object(keep.back()));
    }
    auto extra = std::make_shared<ToyObject>(1, 2);
    ReportCapture capture;
    // The twenty-first object is refused by both entry points, each with its own message, and the
    // count stays at 20.
    EXPECT_FALSE(add.add_opt_object(extra));
    EXPECT_TRUE(capture.last().contains("Too many optimisation objects already added"));
    EXPECT_FALSE(store.store_opt_object(extra));
    EXPECT_TRUE(capture.last().contains("maximum number of objects reached"));
    EXPECT_EQ(add.inq_object_count(), 20);
}

TEST_F(VOptSearchControl, ObjectWithoutParametersIsNotCounted)
{
    VOptControl c;
    auto none = std::make_shared<ToyObject>(0, 2);
    // The temporary shared_ptr dies at the end of this statement, so gone has already expired when
    // it is added.
    auto gone = std::weak_ptr<VOptObject>(std::make_shared<ToyObject>(1, 2));
    // An object with no parameters is accepted without an error but leaves the count at 0. With
    // nothing to search, get_first below fails.
    EXPECT_TRUE(c.add_opt_object(none));
    EXPECT_EQ(c.inq_object_count(), 0);
    ReportCapture capture;
    EXPECT_FALSE(c.add_opt_object(gone));
    EXPECT_TRUE(capture.last().contains("could not acquire shared_ptr"));
    EXPECT_EQ(c.inq_object_count(), 0);
    EXPECT_FALSE(c.get_first());
}

TEST_F(VOptSearchControl, DescriptionsAndTheFirstCandidate)
{
    VOptControl c;
    auto a = std::make_shared<ToyObject>(1, 3);
    auto b = std::make_shared<ToyObject>(2, 4);
    ASSERT_TRUE(c.add_opt_object(a));
    ASSERT_TRUE(c.add_opt_object(b));
    c.set_method(VOptControl::brute);
    c.set_start_from_initial(false);
    ASSERT_TRUE(c.get_first());
    const auto& d = c.inq_param_descriptions();
    // The parameters of all objects form one list in the order of adding: one from a, then two
    // from b. The bounds are positions, so upper is the number of values: 3 for a, 4 for b.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].name, VString("v0"));
    EXPECT_EQ(d[0].lower, 1.0);
    EXPECT_EQ(d[0].upper, 3.0);
    EXPECT_EQ(d[0].step, 1.0);
    EXPECT_EQ(d[0].numeric, 1);
    EXPECT_EQ(d[2].upper, 4.0);
    EXPECT_EQ(c.inq_iteration(), 1);
    EXPECT_EQ(a->current, std::vector<int>{0});
    EXPECT_EQ(b->current, (std::vector<int>{0, 0}));
    ASSERT_TRUE(c.next(0.0));
    // The last parameter of the list moves first, so b goes from (0, 0) to (0, 1) while a keeps
    // its value.
    EXPECT_EQ(b->current, (std::vector<int>{0, 1}));
    EXPECT_EQ(c.inq_iteration(), 2);
    // A log headed by the parameter names was started in the working folder.
    const QStringList logs = QDir(dir.path()).entryList({"OLog_*.txt"});
    ASSERT_EQ(logs.size(), 1);
}

TEST_F(VOptSearchControl, BruteForceLoopFindsTheOptimumAndSkipsInvalidCandidates)
{
    VOptControl c;
    auto a = std::make_shared<ToyObject>(2, 5);
    a->valid = [](const std::vector<int>& v) { return v[0] != v[1]; };
    ASSERT_TRUE(c.add_opt_object(a));
    c.set_method(VOptControl::brute);
    c.set_start_from_initial(false);
    int evaluated = 0;
    // get_first and next pass over refused candidates themselves, so the body sees valid ones
    // only. The fitness is highest, at 0, for (2, 3), which the predicate allows because the two
    // values differ.
    for (bool more = c.get_first(); more && !c.finished(); ++evaluated) {
        ASSERT_NE(a->current[0], a->current[1]);
        const double f = -(std::abs(a->current[0] - 2) + std::abs(a->current[1] - 3));
        more = c.next(f);
    }
    EXPECT_EQ(evaluated, 20); // 25 combinations, 5 of them refused
    ASSERT_NE(c.inq_search(), nullptr);
    EXPECT_EQ(c.inq_search()->inq_best_values()[0], 3.0); // position of value 2
    EXPECT_EQ(c.inq_search()->inq_best_values()[1], 4.0);
}

TEST_F(VOptSearchControl, AllInvalidCandidatesEnd)
{
    for (int method : {VOptControl::brute, VOptControl::random, VOptControl::climb, VOptControl::constant,
                       VOptControl::simulated_annealing}) {
        VOptControl c;
        auto a = std::make_shared<ToyObject>(2, 3);
        a->valid = [](const std::vector<int>&) { return false; };
        ASSERT_TRUE(c.add_opt_object(a));
        c.set_method(method);
        // The constant method would offer its one refused candidate for ever, so get_first has to
        // give up by itself; the loop checks this for all five methods.
        c.set_max_iterations(50);
        EXPECT_FALSE(c.get_first()) << method;
    }
}

TEST_F(VOptSearchControl, NextEndsWhenLaterCandidatesAreAllInvalid)
{
    VOptControl c;
    auto a = std::make_shared<ToyObject>(1, 4);
    bool first = true;
    // The predicate says true on its first call and false from then on. That lets get_first
    // succeed and leaves next with refused candidates only, so next must return false instead of
    // searching on.
    a->valid = [&](const std::vector<int>&) { return std::exchange(first, false); };
    ASSERT_TRUE(c.add_opt_object(a));
    c.set_method(VOptControl::random);
    c.set_max_iterations(30);
    ASSERT_TRUE(c.get_first());
    EXPECT_FALSE(c.next(0.0));
}

TEST_F(VOptSearchControl, MaxIterationsOneIsFinishedAtOnce)
{
    VOptControl c;
    auto a = std::make_shared<ToyObject>(1, 3);
    ASSERT_TRUE(c.add_opt_object(a));
    c.set_max_iterations(1);
    ASSERT_TRUE(c.get_first());
    // The first candidate already counts as iteration 1, which reaches the limit before next is
    // called.
    EXPECT_TRUE(c.finished());
}

TEST_F(VOptSearchControl, StartFromInitialUsesTheInitialValues)
{
    VOptControl c;
    auto a = std::make_shared<ToyObject>(1, 5);
    ASSERT_TRUE(c.add_opt_object(a));
    // The range is replaced after the object was added, so the initial value is now 3 instead of
    // the 0 from init_opt_parameters. If get_first set the ranges up again, the candidate would be
    // 0.
    a->opt_parameters[0].SetRange("v0", 0, 4, 1, 3);
    c.set_method(VOptControl::constant);
    ASSERT_TRUE(c.get_first());
    EXPECT_EQ(a->current, std::vector<int>{3});
}

TEST_F(VOptSearchControl, OptimiserElementReadingTable)
{
    struct Case {
        const char* element;
        const char* method;
        bool ok;
        int expected_method;
        bool expected_initial;
    } cases[] = {
        {"optimiser", "brute", true, 0, false},     {"optimiser", "sa", true, 1, false},
        {"optimiser", "sa_init", true, 1, true},    {"optimiser", "random", true, 2, false},
        {"optimiser", "climb", true, 3, false},     {"optimiser", "climb_init", true, 3, true},
        {"optimiser", "const", true, 4, false},     {"optimiser", "annealing", false, 4, false},
        {"optimiser", nullptr, false, 4, false},    {"optimizer", "brute", false, 4, false},
    };
    for (const Case& k : cases) {
        VXmlDoc scratch;
        VXmlNode built(scratch, k.element);
        if (k.method)
            built.add_property("method", k.method);
        built.add_property("max_iterations", 77);
        VXmlDoc doc;
        ASSERT_TRUE(doc.append_node(built));
        const VXmlNode e = doc.inq_root();
        VOptControl c;
        // Method 4 is set beforehand so that a failed read can be seen to leave it alone: the
        // refused rows all expect 4.
        c.set_method(VOptControl::constant);
        ReportCapture capture;
        EXPECT_EQ(c.read_from_xml(e), k.ok) << k.element << " " << (k.method ? k.method : "-");
        EXPECT_EQ(c.inq_method(), k.expected_method) << (k.method ? k.method : "-");
        EXPECT_EQ(c.inq_start_from_initial(), k.expected_initial) << (k.method ? k.method : "-");
        if (!k.ok) {
            EXPECT_TRUE(capture.last().contains("could not read the method type"));
        }
        // The limit is read even when the method is missing or unknown, as in the "annealing" row,
        // which still gives 77. Only the wrong element name leaves it at 10000.
        EXPECT_EQ(c.inq_max_iterations(), std::string(k.element) == "optimiser" ? 77 : 10000);
    }
}

TEST_F(VOptSearchControl, ControlFilesRoundTrip)
{
    struct Case {
        int method;
        bool initial;
        const char* written;
    } cases[] = {{0, true, "brute"},  {1, true, "sa_init"},    {1, false, "sa"},   {2, true, "random"},
                 {3, false, "climb"}, {3, true, "climb_init"}, {4, true, "const"}};
    for (const Case& k : cases) {
        VOptControl c;
        c.set_method(k.method);
        c.set_start_from_initial(k.initial);
        c.set_max_iterations(123);
        VXmlDoc doc;
        ASSERT_TRUE(doc.append_node(c.write_to_xml()));
        VString method;
        ASSERT_TRUE(doc.inq_root().inq_prop_val("method", method));
        EXPECT_EQ(method, VString(k.written));
        const VString file = path("opt.xml");
        ASSERT_TRUE(c.SaveVOptControl(file));
        VOptControl r;
        ASSERT_TRUE(r.LoadVOptControl(file));
        EXPECT_EQ(r.inq_method(), k.method);
        // Only methods 1 and 3 have an "_init" spelling, so only they carry the flag through the
        // file. Brute force saved with the flag set is written as "brute" and comes back with
        // false.
        EXPECT_EQ(r.inq_start_from_initial(), k.initial && (k.method == 1 || k.method == 3));
        EXPECT_EQ(r.inq_max_iterations(), 123);
    }
}

TEST_F(VOptSearchControl, MalformedControlFilesAreRefused)
{
    const VString broken = path("broken.xml");
    put_bytes(broken, "<optimiser method=\"brute\"");
    VOptControl c;
    // The broken file names brute, so a partly applied load would show as a changed method.
    c.set_method(VOptControl::random);
    ReportCapture capture;
    EXPECT_FALSE(c.LoadVOptControl(broken));
    EXPECT_FALSE(c.LoadVOptControl(path("absent.xml")));
    EXPECT_EQ(c.inq_method(), VOptControl::random);
    EXPECT_EQ(c.inq_max_iterations(), 10000);
}
