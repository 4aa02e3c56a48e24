#pragma once

namespace OrvixVisionLib {

// The matrix exponential and logarithm of a 2 x 2 matrix held as four values row by row,
// in place and without allocating: bit for bit the results of VArray::matrix_exp and
// VArray::matrix_log (the same algorithms, the series near the identity included).
// A matrix holding a value that is not finite is refused: false, and m is left as it
// is (these run inside per-vertex loops, so nothing is reported here).
bool matrix_exp_2x2(double* m);
bool matrix_log_2x2(double* m);

} // namespace OrvixVisionLib
