#pragma once

#include "FaceRetouch/Retouch/PixelOperation.h"

// The edge feathering width is process-wide, and an engine preparing a pass sets it for the
// face it renders. A test whose expected pixels hold for the width a process starts with
// holds one of these, so that it gives the same result whatever test ran before it in the
// process; the width it found is put back.
class FreshFeatherWidth
{
public:
    FreshFeatherWidth() { feather_width = 1.0; }
    ~FreshFeatherWidth() { feather_width = saved; }
    FreshFeatherWidth(const FreshFeatherWidth&) = delete;
    FreshFeatherWidth& operator=(const FreshFeatherWidth&) = delete;

private:
    double saved = feather_width;
};
