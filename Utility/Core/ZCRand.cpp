/*
 * Holds one generator per thread, so drawing numbers needs no lock.
 */
#include "Utility/Core/ZCRand.h"

ZCRand& ZCRand::thread_generator()
{
    thread_local ZCRand generator(1);
    return generator;
}
