#include "FaceRetouch/Markup/MarkupRegisterClasses.h"

#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"

void register_markup_classes()
{
    MarkupData::register_class();
    MarkupPoint::register_class();
}
