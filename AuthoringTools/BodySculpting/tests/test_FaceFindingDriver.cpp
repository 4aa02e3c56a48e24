// The face-finding driver over a host whose analyses answer as scripted: result codes,
// which analyses are kept for a follow-up fit, the options handed to each new analysis,
// and the face selected after a success.
#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceFindingDriver.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace BodySculpting;
using OrvixVisionLib::VPoint2D;

namespace {

// Shared by reference between the test, the host and the analyses. The first four members decide
// the answers; the rest record what happened. Host and analysis append to the same calls list, so
// the order of calls across both can be checked. It must outlive the driver, since a kept analysis
// still writes to it when destroyed.
struct Script {
    bool models_ready = true;
    bool succeeds = true;
    bool face_at_point = false;
    bool no_analysis = false;
    std::vector<std::string> calls;
    int analyses_made = 0;
    int analyses_alive = 0;
    bool option_one = false;
    bool option_two = false;
};

class ScriptedAnalysis : public FaceFindingDriver::Analysis
{
public:
    // The constructor and destructor keep a count of live analyses, which lets a test see whether
    // the driver really released one.
    explicit ScriptedAnalysis(Script& s) : script(s) { ++script.analyses_alive; }
    ~ScriptedAnalysis() override { --script.analyses_alive; }
    void set_options(bool one, bool two) override
    {
        script.option_one = one;
        script.option_two = two;
    }
    // Leaves no entry in calls, so a request stopped at this check shows an empty list.
    bool check_models_ready(AutoMarkupDlgBase*) override { return script.models_ready; }
    bool fit_landmarks(AutoMarkupDlgBase*, const OrvixFaceLib::VFaceDetection&, int) override
    {
        return note("fit");
    }
    bool find_faces(AutoMarkupDlgBase*) override { return note("find"); }
    bool find_face_from_points(AutoMarkupDlgBase*, const VPoint2D&, ZDoubleRect&, double&, bool, bool,
                               const VPoint2D&) override
    {
        return note("points");
    }
    bool fit_landmarks_with_progress(AutoMarkupDlgBase*, int) override { return note("progress"); }

private:
    // Logs the call before answering, so a failed analysis step still appears in calls.
    bool note(const char* call)
    {
        script.calls.emplace_back(call);
        return script.succeeds;
    }
    Script& script;
};

class ScriptedHost : public FaceEditorHost
{
public:
    explicit ScriptedHost(Script& s) : FaceEditorHost(1), script(s) {}
    std::unique_ptr<FaceFindingDriver::Analysis> create_analysis() override
    {
        // Returns before counting, so analyses_made covers just the analyses really handed out.
        if (script.no_analysis)
            return nullptr;
        ++script.analyses_made;
        return std::make_unique<ScriptedAnalysis>(script);
    }
    void select_last_face() override { script.calls.emplace_back("select last"); }
    // Not logged either: a face already at the point shows in the result code, not in calls.
    bool select_face_at(const VPoint2D&) override { return script.face_at_point; }

private:
    Script& script;
};

enum Request { FIT, FIND, POINTS };

// Brings the three requests to one int so that a single table can hold their results; the bool of
// a landmark fit becomes 1 or 0.
int run(FaceFindingDriver& driver, Request request)
{
    ZDoubleRect box;
    double angle = 0.0;
    switch (request) {
    case FIT:
        return driver.fit_landmarks(nullptr, OrvixFaceLib::VFaceDetection(), 1) ? 1 : 0;
    case FIND:
        return driver.find_faces(nullptr);
    case POINTS:
        return driver.find_face_from_points(nullptr, VPoint2D(1, 2), box, angle, false, false, VPoint2D(3, 4));
    }
    return -1;
}

} // namespace

TEST(FaceFindingDriver, RequestsResultsAndKeptAnalyses)
{
    struct Case {
        const char* name;
        Request request;
        bool models_ready, succeeds, face_at_point, no_analysis;
        int result;
        bool kept;
        std::vector<std::string> calls;
    };
    // The rows differ in ways that are easy to miss. A successful find selects the last face,
    // while a successful search from points does not. A find without models keeps its analysis,
    // but a points search without models drops it. A plain fit never keeps one, even on success. A
    // host that yields no analysis gives a find the same code as missing models.
    const Case cases[] = {
        {"fit", FIT, true, true, false, false, 1, false, {"fit", "select last"}},
        {"failed fit", FIT, true, false, false, false, 0, false, {"fit"}},
        {"fit without models", FIT, false, true, false, false, 0, false, {}},
        {"fit without an analysis", FIT, true, true, false, true, 0, false, {}},
        {"find", FIND, true, true, false, false, FaceFindingDriver::FOUND, true, {"find", "select last"}},
        {"failed find", FIND, true, false, false, false, FaceFindingDriver::NOT_FOUND, false, {"find"}},
        {"find without models", FIND, false, true, false, false, FaceFindingDriver::MODELS_NOT_READY, true, {}},
        {"find without an analysis", FIND, true, true, false, true, FaceFindingDriver::MODELS_NOT_READY, false, {}},
        {"points", POINTS, true, true, false, false, FaceFindingDriver::FOUND, true, {"points"}},
        {"face at the point", POINTS, true, true, true, false, FaceFindingDriver::FACE_ALREADY_THERE, false, {}},
        {"failed points", POINTS, true, false, false, false, FaceFindingDriver::NOT_FOUND, false, {"points"}},
        {"points without models", POINTS, false, true, false, false, FaceFindingDriver::MODELS_NOT_READY, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.models_ready = c.models_ready;
        script.succeeds = c.succeeds;
        script.face_at_point = c.face_at_point;
        script.no_analysis = c.no_analysis;
        ScriptedHost host(script);
        {
            // The inner block destroys the driver before the host and the script it depends on.
            FaceFindingDriver driver(&host);
            // Both options are set opposite to the driver's defaults, which the next test shows to
            // be true and false, so the recorded values must come from these calls.
            driver.set_option_one(false);
            driver.set_option_two(true);
            EXPECT_EQ(run(driver, c.request), c.result);
            EXPECT_EQ(script.calls, c.calls);
            EXPECT_EQ(driver.has_analysis(), c.kept);
            // Compares the driver's own answer with the live count: an analysis that is not kept
            // must be destroyed by now.
            EXPECT_EQ(script.analyses_alive, c.kept ? 1 : 0);
            // With no analysis made, nothing has received the options and there is nothing to
            // compare.
            if (script.analyses_made > 0) {
                EXPECT_FALSE(script.option_one);
                EXPECT_TRUE(script.option_two);
            }
            // The fit with progress runs only on a kept analysis, and never keeps it.
            script.calls.clear();
            const bool fitted = driver.fit_landmarks_with_progress(nullptr, 1);
            // The kept analysis is used without a new refusal over models: in the row "find
            // without models" the script still reports them as not ready, and the fit is expected
            // to succeed.
            EXPECT_EQ(fitted, c.kept && c.succeeds);
            EXPECT_EQ(script.calls, c.kept ? (c.succeeds ? std::vector<std::string>{"progress", "select last"}
                                                         : std::vector<std::string>{"progress"})
                                           : std::vector<std::string>{});
            EXPECT_FALSE(driver.has_analysis());
            EXPECT_EQ(script.analyses_alive, 0);
        }
    }
}

TEST(FaceFindingDriver, EachRequestStartsAFreshAnalysisWithTheOptions)
{
    Script script;
    ScriptedHost host(script);
    FaceFindingDriver driver(&host);
    EXPECT_TRUE(driver.inq_option_one());
    EXPECT_FALSE(driver.inq_option_two());
    // Nothing has been kept yet, so the fit with progress fails and does not ask the host for an
    // analysis.
    EXPECT_FALSE(driver.fit_landmarks_with_progress(nullptr, 1));
    EXPECT_EQ(script.analyses_made, 0);
    EXPECT_EQ(driver.find_faces(nullptr), FaceFindingDriver::FOUND);
    EXPECT_TRUE(script.option_one);
    EXPECT_FALSE(script.option_two);
    // Changing an option takes effect with the next request, which makes a new analysis and passes
    // the current options to it.
    driver.set_option_one(false);
    EXPECT_EQ(driver.find_faces(nullptr), FaceFindingDriver::FOUND);
    EXPECT_EQ(script.analyses_made, 2);
    EXPECT_EQ(script.analyses_alive, 1) << "the earlier analysis is replaced";
    EXPECT_FALSE(script.option_one);
}

TEST(FaceFindingDriver, AHostWithoutAFaceEditorRunsNothing)
{
    // The plain base class, without the scripted overrides. A find on it ends with the same code
    // as a scripted host that returns no analysis.
    FaceEditorHost host(1);
    FaceFindingDriver driver(&host);
    EXPECT_FALSE(driver.fit_landmarks(nullptr, OrvixFaceLib::VFaceDetection(), 1));
    EXPECT_EQ(driver.find_faces(nullptr), FaceFindingDriver::MODELS_NOT_READY);
    // A driver may also be built without a host; a fit then fails and does not dereference the
    // null pointer.
    FaceFindingDriver orphan(nullptr);
    EXPECT_FALSE(orphan.fit_landmarks(nullptr, OrvixFaceLib::VFaceDetection(), 1));
}
