/*
 * Defines the one feather width shared by all band loops.
 */
#include "FaceRetouch/Retouch/PixelOperation.h"

double feather_width = 1.0;
