#include "Utility/KeyValue/ZRegisterClasses.h"

#include "Utility/Maths/ZMatrix.h"

void register_utility_classes()
{
    ZMatrix::register_class();
}
