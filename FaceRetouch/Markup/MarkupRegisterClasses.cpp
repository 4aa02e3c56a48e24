/*
 * Runs the registration of each markup class in turn; for points, triangles and meshes the record
 * is a function-local static, so a repeated call files nothing more.
 */
#include "FaceRetouch/Markup/MarkupRegisterClasses.h"

#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupGroupsTable.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "FaceRetouch/Markup/MarkupTriangle.h"
#include "FaceRetouch/Markup/MeshData.h"

void register_markup_classes()
{
    MarkupData::register_class();
    MarkupPoint::register_class();
    MeshData::register_class();
    MarkupTriangle::register_class();
    MarkupGroup::register_class();
    MarkupGroupsTable::register_class();
}
