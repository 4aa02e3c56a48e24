// The program's undo stack keeps whether the picture showed a fold before each step: read
// before the step's redo (which may draw the folded picture), kept by the step that a later
// push merges into, and given up with the steps the stack lets go.
#include "AuthoringTools/Torvane/Shell/TorvaneUndoStack.h"

#include <gtest/gtest.h>

#include <QUndoCommand>

namespace {

// A step whose redo folds the picture (or takes the fold away); steps of one kind merge
// when `merges`.
class FoldingStep : public QUndoCommand
{
public:
    FoldingStep(bool& folded_in, bool folds_in, bool merges_in = false)
        : folded(folded_in), folds(folds_in), merges(merges_in)
    {
    }
    void redo() override
    {
        before = folded;
        folded = folds;
    }
    void undo() override { folded = before; }
    int id() const override { return merges ? 1 : -1; }
    bool mergeWith(const QUndoCommand* other) override
    {
        folds = static_cast<const FoldingStep*>(other)->folds;
        return true;
    }

private:
    bool& folded;
    bool folds;
    bool merges;
    bool before = false;
};

class TorvaneUndoStackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stack.set_fold_shown([this] { return folded; });
    }
    const QUndoCommand* top() const { return stack.command(stack.index() - 1); }

    bool folded = false;
    TorvaneUndoStack stack;
};

} // namespace

TEST_F(TorvaneUndoStackTest, EachStepKeepsTheFoldBeforeIt)
{
    // The step that folds saw no fold before it, although its redo folded the picture.
    stack.push(new FoldingStep(folded, true));
    ASSERT_TRUE(folded);
    const QUndoCommand* folding = top();
    EXPECT_FALSE(stack.had_fold_before(folding));
    // A step on the folded picture saw the fold.
    stack.push(new FoldingStep(folded, true));
    const QUndoCommand* after = top();
    EXPECT_TRUE(stack.had_fold_before(after));
    // Undone and redone, each keeps what it saw.
    stack.undo();
    EXPECT_FALSE(stack.had_fold_before(top()));
    stack.redo();
    EXPECT_TRUE(stack.had_fold_before(top()));
    // A step pushed through the base class has no record: no fold is assumed.
    QUndoCommand plain;
    EXPECT_FALSE(stack.had_fold_before(&plain));
}

TEST_F(TorvaneUndoStackTest, AMergedStepKeepsTheFoldBeforeItsFirstPart)
{
    stack.push(new FoldingStep(folded, true, true));
    ASSERT_EQ(stack.count(), 1);
    const QUndoCommand* first = top();
    // Merged into the first: the picture was folded by then, but the step undoes to the
    // picture before its first part.
    stack.push(new FoldingStep(folded, true, true));
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(top(), first);
    EXPECT_FALSE(stack.had_fold_before(first));
}

TEST_F(TorvaneUndoStackTest, StepsTheStackLetsGoAreForgotten)
{
    folded = true;
    stack.push(new FoldingStep(folded, true));
    ASSERT_TRUE(stack.had_fold_before(top()));
    const QUndoCommand* gone = top();
    stack.clear();
    EXPECT_FALSE(stack.had_fold_before(gone));
    // Redo steps dropped by a new push go too.
    stack.push(new FoldingStep(folded, true));
    const QUndoCommand* undone = top();
    stack.undo();
    stack.push(new FoldingStep(folded, false));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_NE(stack.command(0), undone);
    EXPECT_FALSE(stack.had_fold_before(undone));
}
