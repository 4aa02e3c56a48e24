/*
 * Keeps an undo history as one list and an index. Undo walks the index down and redo walks it up
 * without removing anything; the undone tail stays until the next push cuts it off. Names mark
 * where steps end, so both walks test them to know where to stop.
 */
#include "Utility/Core/ZOpStack.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"

ZOpStack::ZOpStack(const ZOpStack& other)
{
    *this = other;
}

ZOpStack& ZOpStack::operator=(const ZOpStack& other)
{
    if (this == &other)
        return *this;
    // Cloned aside first: if a clone throws, this stack is still unchanged.
    std::vector<std::unique_ptr<ZOp>> copies;
    copies.reserve(other.operations.size());
    for (const auto& operation : other.operations)
        copies.push_back(operation->clone());
    operations = std::move(copies);
    current = other.current;
    return *this;
}

void ZOpStack::push(std::unique_ptr<ZOp> operation)
{
    operations.erase(operations.begin() + std::ptrdiff_t(current), operations.end());
    operations.push_back(std::move(operation));
    current = operations.size();
}

void ZOpStack::clear()
{
    operations.clear();
    current = 0;
}

void ZOpStack::set_last_name(const ZString& name)
{
    if (!operations.empty())
        operations.back()->set_name(name);
}

void ZOpStack::undo(void* context)
{
    if (current == 0)
        return;
    --current;
    operations[current]->undo(context);
    // Stops at the name that closes the previous step. With a, B, c, D (capitals named) and
    // current 4, D and c are undone and current ends at 2.
    while (current > 0 && !operations[current - 1]->has_name()) {
        --current;
        operations[current]->undo(context);
    }
}

void ZOpStack::redo(void* context)
{
    while (current < operations.size()) {
        ZOp& operation = *operations[current];
        operation.redo(context);
        ++current;
        if (operation.has_name())
            break;
    }
}

std::optional<ZString> ZOpStack::inq_undo_name() const
{
    if (current == 0)
        return std::nullopt;
    const ZOp& operation = *operations[current - 1];
    if (!operation.has_name()) {
        report_program_error(ZUString("invalid undo list"), "ZOpStack", 221);
        return std::nullopt;
    }
    return operation.inq_name();
}

std::optional<ZString> ZOpStack::inq_redo_name() const
{
    if (current >= operations.size())
        return std::nullopt;
    // The name sits at the end of the step, so the search runs forward past its unnamed
    // operations.
    for (size_t i = current; i < operations.size(); ++i)
        if (operations[i]->has_name())
            return operations[i]->inq_name();
    report_program_error(ZUString("invalid undo list"), "ZOpStack", 239);
    return std::nullopt;
}
