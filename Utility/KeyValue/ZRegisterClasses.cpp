/*
 * Runs the registration functions of the two matrix classes in turn.
 */
#include "Utility/KeyValue/ZRegisterClasses.h"

#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZShortMatrixMN.h"

void register_utility_classes()
{
    ZMatrix::register_class();
    ZShortMatrixMN::register_class();
}
