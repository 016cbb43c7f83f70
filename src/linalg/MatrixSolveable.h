#pragma once

#include "linalg/MatrixAsymmetric.h"
#include "linalg/MatrixF.h"
#include "linalg/Permut.h"

namespace knotfit {

/// A matrix that can stand as a triangular factor, and solves systems with itself.
///
/// *Forward* needs a lower triangle and *Backward* an upper one; another shape or size is fatal.
/// *One* implies a unit diagonal, which the matrix must not hold. *In* overwrites the right-hand
/// side, which must hold every entry that the solution can fill.
class MatrixSolveable : public MatrixAsymmetric {
 public:
  using MatrixAsymmetric::operator=;

  /// Where a diagonal entry is missing, or negligible beside the rest of its row, the solution gets
  /// the entry 1.0.
  VectorND SolveForward(const VectorND& b) const;
  VectorND& SolveForwardIn(VectorND& b) const;
  VectorND SolveForwardOne(const VectorND& b) const;
  VectorND& SolveForwardOneIn(VectorND& b) const;
  VectorND SolveBackward(const VectorND& b) const;
  VectorND& SolveBackwardIn(VectorND& b) const;
  VectorND SolveBackwardOne(const VectorND& b) const;
  VectorND& SolveBackwardOneIn(VectorND& b) const;

  /// For the factor of a pivoted band, in which later exchanges have not moved the entries of
  /// earlier steps. Forward, `exchanges` is the row permutation, already applied to `b`; there a
  /// diagonal entry of magnitude 1e-10 or less counts as zero, since the elimination goes by
  /// columns and has no row sum to weigh it against. Backward, it is the column permutation, still
  /// to be applied to the solution. A permutation of another size is fatal.
  VectorND SolveForward(Permut exchanges, const VectorND& b) const;
  VectorND& SolveForwardIn(Permut exchanges, VectorND& b) const;
  VectorND SolveForwardOne(Permut exchanges, const VectorND& b) const;
  VectorND& SolveForwardOneIn(Permut exchanges, VectorND& b) const;
  VectorND SolveBackward(Permut exchanges, const VectorND& b) const;
  VectorND& SolveBackwardIn(Permut exchanges, VectorND& b) const;
  VectorND SolveBackwardOne(Permut exchanges, const VectorND& b) const;
  VectorND& SolveBackwardOneIn(Permut exchanges, VectorND& b) const;

  /// For all columns of `b` at once. The bandwidths choose the triangle, which need not be square:
  /// its outermost diagonal holds the pivots, and unknowns without one become 0.0. A zero pivot is
  /// fatal here, and so is a row of `b` that has no pivot and is not zero.
  MatrixF Solve(const MatrixF& b) const;
  MatrixF& SolveIn(MatrixF& b) const;
  MatrixF SolveOne(const MatrixF& b) const;
  MatrixF& SolveOneIn(MatrixF& b) const;

 protected:
  using MatrixAsymmetric::MatrixAsymmetric;
};

}  // namespace knotfit
