#pragma once

#include "linalg/MatrixF.h"
#include "linalg/VectorND.h"

// Products read only the stored ranges of their operands. Sizes that do not match are fatal.

namespace knotfit {

/// The dot product.
double operator*(const VectorNDT& row, const VectorND& column);

/// The outer product.
MatrixF operator*(const VectorND& column, const VectorNDT& row);

VectorND operator*(const MatrixAsymmetric& matrix, const VectorND& vector);

}  // namespace knotfit
