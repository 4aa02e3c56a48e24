#pragma once

// The real-photograph support lives with the utility library's tests, so that every
// library's tests can fetch photographs.
#include "Utility/tests/RealPhotographTestSupport.h"
