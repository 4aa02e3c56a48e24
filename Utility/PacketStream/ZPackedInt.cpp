/*
 * Sizes a value for packing by testing the shortest form first, so 0x80 already takes two bytes.
 */
#include "Utility/PacketStream/ZPackedInt.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"

int packed_int_size(unsigned n)
{
    if (n < 0x80u)
        return 1;
    if (n < 0x4000u)
        return 2;
    if (n > PACKED_INT_MAX)
        report_program_error("PackedInt value out of range.", "zpackedint", 49);
    return 4;
}
