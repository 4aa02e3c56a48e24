#pragma once

#include <cstdint>

// The HSV lookup table: for hue index h (0-255) and saturation index s (0-255), the colour
// of that hue and saturation at full value, as the bytes B, G, R of a BGRA8 pixel. The
// colour circle has 252 hue steps, 42 per sextant (0 blue, 42 cyan, 84 green, 126 yellow,
// 168 red, 210 magenta); indices 252-255 wrap round to its start.
//
// The table is process-wide and empty until built. Readers call ensure_hsv_table (or the
// locked form) before reading; the table is built exactly once whichever threads ask.
extern uint8_t hsv_table[256][256][3];

// Builds the table when it is still empty (once, through std::call_once).
void ensure_hsv_table();
// ensure_hsv_table under the table's process-wide mutex; a failure to lock raises
// std::system_error.
void ensure_hsv_table_locked();
