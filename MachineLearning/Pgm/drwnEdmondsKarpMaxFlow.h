#pragma once

// Edmonds-Karp max-flow: shortest augmenting paths found by breadth-first search from
// every node the source still feeds. The cut is read from the residual graph afterwards.

#include "MachineLearning/Pgm/drwnMaxFlow.h"

class drwnEdmondsKarpMaxFlow : public drwnMaxFlow
{
public:
    explicit drwnEdmondsKarpMaxFlow(unsigned maxNodes = 0);
    ~drwnEdmondsKarpMaxFlow() override;

    double solve() override;

private:
    // Source side: reachable from the source in the residual graph; target side: can
    // still reach the target; every other node stays free.
    void labelCutFromResidual();
};
