/*
 * Checks that noting a markup change raises the matching flag in the session's progress and marks
 * the session modified. A table pairs each change with the query that reads its flag, and one loop
 * sends the rows through note_markup_change.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupChange.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"

#include <functional>

namespace {

struct ChangeCase {
    TorvaneMarkupChange change;
    std::function<bool(const TorvaneModeProgress&)> flag;
};

} // namespace

using MarkupChangeTest = SessionFixture;

// Each kind of markup change sets its own flag only, and marks the document modified.
TEST_F(MarkupChangeTest, EachChangeSetsItsOwnFlagAndMarksTheDocumentModified)
{
    const ChangeCase cases[] = {
        {TorvaneMarkupChange::face, [](const TorvaneModeProgress& p) { return p.inq_face_changed(); }},
        {TorvaneMarkupChange::gender, [](const TorvaneModeProgress& p) { return p.inq_gender_changed(); }},
        {TorvaneMarkupChange::vertices, [](const TorvaneModeProgress& p) { return p.inq_vertices_changed(); }},
        {TorvaneMarkupChange::curves, [](const TorvaneModeProgress& p) { return p.inq_curves_changed(); }},
        {TorvaneMarkupChange::occlusions, [](const TorvaneModeProgress& p) { return p.inq_occlusions_changed(); }},
    };
    TorvaneModeProgress* progress = session->inq_progress();
    ASSERT_NE(progress, nullptr);
    for (const ChangeCase& c : cases) {
        // Progress and the modified mark carry over between rows, so both are cleared first;
        // otherwise the second row would already count two flags.
        progress->reset_all();
        session->set_modified(false);
        note_markup_change(main.get(), c.change);
        EXPECT_TRUE(c.flag(*progress));
        EXPECT_TRUE(session->inq_modified());
        int flags_set = 0;
        // Asking every row's query catches a change that also sets a neighbour's flag: the sum
        // would be 2.
        for (const ChangeCase& other : cases)
            flags_set += other.flag(*progress) ? 1 : 0;
        EXPECT_EQ(flags_set, 1);
    }
    note_markup_change(nullptr, TorvaneMarkupChange::face); // no main object: nothing to do
}
