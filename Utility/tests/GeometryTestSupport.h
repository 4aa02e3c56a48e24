#pragma once

// Helpers shared by the geometry, vector and mesh-warp tests.

#include <string>
#include <vector>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/tests/UtilityTestSupport.h"

namespace geometry_test {

struct Report
{
    std::string message;
    std::string file;
    int line;
    bool unstable;
};

// Installs itself as the program-error output for its lifetime and keeps every report.
class ReportLog : public UtilityTestSupport::InstalledErrorOutput
{
public:
    bool report(const ZUString& message, const char* file, int line) override
    {
        reports.push_back({message.to_qstring().toStdString(), file, line, false});
        return false;
    }
    bool report_unstable(const ZUString& message, const char* file, int line) override
    {
        reports.push_back({message.to_qstring().toStdString(), file, line, true});
        return false;
    }

    std::vector<Report> reports;
};

} // namespace geometry_test
