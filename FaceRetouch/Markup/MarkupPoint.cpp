#include "FaceRetouch/Markup/MarkupPoint.h"

MarkupPoint::MarkupPoint(const ZString& name) : name(name) {}

MarkupPoint::MarkupPoint(const ZString& name, const ZDoublePoint& position)
    : name(name), position(position), set_state(1)
{
}

const char* MarkupPoint::class_name() const
{
    return "MarkupPoint";
}

void MarkupPoint::set_set_state(int32_t state)
{
    set_state = state;
    certainty[0] = 1.0;
    certainty[1] = 0.0;
    certainty[2] = 0.0;
    certainty[3] = 1.0;
}

void MarkupPoint::set_certainty(const ZDoublePoint& first, const ZDoublePoint& second)
{
    certainty[0] = first.x;
    certainty[1] = first.y;
    certainty[2] = second.x;
    certainty[3] = second.y;
}

void MarkupPoint::inq_certainty(ZDoublePoint& first, ZDoublePoint& second) const
{
    first = ZDoublePoint(certainty[0], certainty[1]);
    second = ZDoublePoint(certainty[2], certainty[3]);
}
