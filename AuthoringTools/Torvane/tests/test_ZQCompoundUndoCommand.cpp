// Several commands as one undo step: the order in which the children run, on their own
// and on a real undo stack, and that each child is deleted exactly once.
#include "AuthoringTools/Torvane/Shell/ZQCompoundUndoCommand.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <map>
#include <string>
#include <vector>

namespace {

// Writes "redo X" / "undo X" into a shared log and counts its own deletions.
class LoggingCommand : public QUndoCommand
{
public:
    LoggingCommand(std::string name_in, std::vector<std::string>& log_in, std::map<std::string, int>& deleted_in)
        : name(std::move(name_in)), log(log_in), deleted(deleted_in)
    {
    }
    ~LoggingCommand() override { ++deleted[name]; }
    void redo() override { log.push_back("redo " + name); }
    void undo() override { log.push_back("undo " + name); }

private:
    std::string name;
    std::vector<std::string>& log;
    std::map<std::string, int>& deleted;
};

class CompoundUndoTest : public ::testing::Test
{
protected:
    ZQCompoundUndoCommand* make(const std::vector<std::string>& names)
    {
        std::vector<QUndoCommand*> children;
        for (const std::string& n : names)
            children.push_back(n.empty() ? nullptr : new LoggingCommand(n, log, deleted));
        return new ZQCompoundUndoCommand(children);
    }

    std::vector<std::string> log;
    std::map<std::string, int> deleted;
};

} // namespace

TEST_F(CompoundUndoTest, ChildrenRunForwardThenBackward)
{
    struct Case
    {
        std::vector<std::string> children;
        std::vector<std::string> redo_log;
        std::vector<std::string> undo_log;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{"A"}, {"redo A"}, {"undo A"}},
        {{"A", "B", "C"}, {"redo A", "redo B", "redo C"}, {"undo C", "undo B", "undo A"}},
        // A null child is skipped, the others keep their order.
        {{"A", "", "C"}, {"redo A", "redo C"}, {"undo C", "undo A"}},
    };
    for (const Case& c : cases) {
        log.clear();
        deleted.clear();
        ZQCompoundUndoCommand* compound = make(c.children);
        EXPECT_EQ(compound->id(), -1);
        EXPECT_TRUE(compound->text().isEmpty());
        EXPECT_FALSE(compound->mergeWith(compound));
        compound->redo();
        EXPECT_EQ(log, c.redo_log);
        log.clear();
        compound->undo();
        EXPECT_EQ(log, c.undo_log);
        delete compound;
        for (const std::string& n : c.children)
            if (!n.empty())
                EXPECT_EQ(deleted[n], 1) << n;
    }
}

// On a stack: the push performs every child, one undo step takes them all back, redo
// performs them again; the stack's limit and clear delete each child once.
TEST_F(CompoundUndoTest, OneStepOnTheUndoStack)
{
    QUndoStack stack;
    stack.setUndoLimit(10);
    stack.push(make({"A", "B", "C"}));
    EXPECT_EQ(log, (std::vector<std::string>{"redo A", "redo B", "redo C"}));
    EXPECT_EQ(stack.count(), 1);
    // A second compound never merges into the first.
    stack.push(make({"D", "E"}));
    EXPECT_EQ(stack.count(), 2);
    log.clear();
    stack.undo();
    stack.undo();
    EXPECT_EQ(log, (std::vector<std::string>{"undo E", "undo D", "undo C", "undo B", "undo A"}));
    log.clear();
    stack.redo();
    EXPECT_EQ(log, (std::vector<std::string>{"redo A", "redo B", "redo C"}));
    EXPECT_TRUE(deleted.empty());

    // A new push drops the undone compound (D, E); ten more drop the oldest.
    stack.push(make({"F"}));
    EXPECT_EQ(deleted, (std::map<std::string, int>{{"D", 1}, {"E", 1}}));
    for (int n = 0; n < 9; ++n)
        stack.push(make({"G" + std::to_string(n)}));
    EXPECT_EQ(stack.count(), 10);
    EXPECT_EQ(deleted["A"], 1);
    EXPECT_EQ(deleted["B"], 1);
    EXPECT_EQ(deleted["C"], 1);
    stack.clear();
    EXPECT_EQ(deleted.size(), 15u);
    for (const auto& [name, times] : deleted)
        EXPECT_EQ(times, 1) << name;
}
