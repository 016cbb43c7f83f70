#pragma once

namespace knotfit {

class MatrixAsymmetric;
class VectorND;

/// Turns `vector` into a unit estimate of the eigenvector whose eigenvalue lies nearest `shift`,
/// and returns the estimate of that eigenvalue.
///
/// A start vector of the wrong size is replaced by ones. No more steps are made than the square
/// `matrix` has rows, and nothing tells whether they converged. A shift that is an eigenvalue, to
/// the pivots of matrix - shift I, is returned at once with a unit vector that it maps to zero.
double inverse_iterate(const MatrixAsymmetric& matrix, VectorND& vector, double shift);

}  // namespace knotfit
