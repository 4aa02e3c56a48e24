#pragma once

namespace OrvixVisionLib {

// The matrix exponential and logarithm of a 2 x 2 matrix held as four values row by row,
// in place and without allocating: bit for bit the results of VArray::matrix_exp and
// VArray::matrix_log (the same algorithms, the series near the identity included).
void matrix_exp_2x2(double* m);
void matrix_log_2x2(double* m);

} // namespace OrvixVisionLib
