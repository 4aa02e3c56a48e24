/*
 * Checks that an operation stack undoes and redoes in whole steps, a step being a run of pushed
 * operations closed by one that has a name. The operations write to a log passed as the context
 * and count themselves through a shared integer, so the log proves the order of calls and the
 * count proves ownership. Name queries return an optional, which must hold a value before it is
 * dereferenced.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Utility/Core/ZOpStack.h"
#include "Utility/tests/UtilityTestSupport.h"

using UtilityTestSupport::text_of;

namespace {

// Records what was done to the context (a log) and how many operations are alive.
class LoggedOp : public ZOp
{
public:
    LoggedOp(std::string what, const char* name, int* alive) : ZOp(ZString(name)), what(std::move(what)), alive(alive)
    {
        ++*alive;
    }
    // The apostrophe marks a clone's log entries, so "-B'" shows that a copied stack ran its own
    // operation and not the original's. The clone shares the counter, which must outlive both.
    LoggedOp(const LoggedOp& other) : ZOp(other), what(other.what + "'"), alive(other.alive) { ++*alive; }
    ~LoggedOp() override { --*alive; }

    void redo(void* context) override { static_cast<std::vector<std::string>*>(context)->push_back("+" + what); }
    void undo(void* context) override { static_cast<std::vector<std::string>*>(context)->push_back("-" + what); }
    std::unique_ptr<ZOp> clone() const override { return std::make_unique<LoggedOp>(*this); }

    std::string what;
    int* alive;
};

class ZOpStackTest : public ::testing::Test
{
protected:
    void push(const char* what, const char* name = "") { stack.push(std::make_unique<LoggedOp>(what, name, &alive)); }

    // Declared before the stack because members are destroyed in reverse order: operations the
    // stack still owns decrement this counter as they go.
    int alive = 0;
    std::vector<std::string> log;
    ZOpStack stack;
};

}  // namespace

TEST_F(ZOpStackTest, StepsAreUndoneAndRedoneWholeInOrder)
{
    push("A");
    push("B");
    push("C", "first step");
    push("D", "second step");
    EXPECT_EQ(text_of(*stack.inq_undo_name()), "second step");
    EXPECT_FALSE(stack.inq_redo_name().has_value());

    stack.undo(&log);
    EXPECT_EQ(text_of(*stack.inq_undo_name()), "first step");
    EXPECT_EQ(text_of(*stack.inq_redo_name()), "second step");
    stack.undo(&log);
    EXPECT_EQ(log, (std::vector<std::string>{"-D", "-C", "-B", "-A"}));
    EXPECT_FALSE(stack.can_undo());
    EXPECT_FALSE(stack.inq_undo_name().has_value());
    EXPECT_EQ(text_of(*stack.inq_redo_name()), "first step");
    stack.undo(&log);                       // nothing to undo
    EXPECT_EQ(log.size(), 4u);

    log.clear();
    stack.redo(&log);
    EXPECT_EQ(log, (std::vector<std::string>{"+A", "+B", "+C"}));
    stack.redo(&log);
    stack.redo(&log);                       // nothing to redo
    EXPECT_EQ(log, (std::vector<std::string>{"+A", "+B", "+C", "+D"}));
    EXPECT_FALSE(stack.can_redo());
    EXPECT_TRUE(stack.can_undo());
}

TEST_F(ZOpStackTest, PushingAfterUndoDropsTheUndoneSteps)
{
    push("A", "a");
    push("B", "b");
    stack.undo(&log);
    EXPECT_EQ(alive, 2);
    push("C", "c");
    EXPECT_EQ(alive, 2);                    // B was deleted
    EXPECT_FALSE(stack.can_redo());
    stack.undo(&log);
    stack.undo(&log);
    EXPECT_EQ(log, (std::vector<std::string>{"-B", "-C", "-A"}));
    stack.clear();
    EXPECT_EQ(alive, 0);
}

TEST_F(ZOpStackTest, CopiesHoldClonesWithTheSamePosition)
{
    push("A");
    push("B", "ab");
    push("C", "c");
    stack.undo(&log);
    ZOpStack copy(stack);
    // Three originals plus three clones; the undone C is cloned too.
    EXPECT_EQ(alive, 6);
    EXPECT_EQ(copy.inq_current(), 2u);
    EXPECT_EQ(text_of(*copy.inq_undo_name()), "ab");
    EXPECT_EQ(text_of(*copy.inq_redo_name()), "c");
    log.clear();
    copy.undo(&log);
    EXPECT_EQ(log, (std::vector<std::string>{"-B'", "-A'"}));
    // Self-assignment must keep the three clones, so the count stays at 6. The assignment of an
    // empty stack after it destroys only the three originals.
    copy = copy;
    EXPECT_EQ(alive, 6);
    stack = ZOpStack();
    EXPECT_EQ(alive, 3);
}

TEST_F(ZOpStackTest, AListNotEndingInANamedStepIsReportedByTheNameQueries)
{
    UtilityTestSupport::ReportRecorder recorder;
    push("A", "a");
    push("B");
    EXPECT_FALSE(stack.inq_undo_name().has_value());
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0].message, "invalid undo list");
    EXPECT_EQ(recorder.reports[0].line, 221);
    stack.undo(&log);                       // still walks the list: B alone (A is named)
    EXPECT_EQ(log, (std::vector<std::string>{"-B"}));
    EXPECT_EQ(text_of(*stack.inq_undo_name()), "a");
    EXPECT_FALSE(stack.inq_redo_name().has_value());
    EXPECT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[1].line, 239);
    // The name goes to the last operation in the list, B, although it is undone at this point;
    // that closes the step and makes the redo name valid.
    stack.set_last_name("b");
    EXPECT_EQ(text_of(*stack.inq_redo_name()), "b");
}
