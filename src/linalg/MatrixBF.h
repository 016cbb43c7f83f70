#pragma once

#include "linalg/MatrixAsymmetric.h"

namespace knotfit {

/// A square band matrix that wraps round its edges, as the equations of a closed curve do: row i
/// holds the positions i - lower to i + upper, which stand for those columns modulo the order.
///
/// Neither bandwidth may be negative, and their sum must be below the order.
class MatrixBF : public MatrixAsymmetric {
 public:
  MatrixBF(int order, int lower, int upper, InitType init)
      : MatrixAsymmetric({kKind, order, order, lower, upper}, init) {}

  /// With the order and bandwidths of `source`.
  MatrixBF(const MatrixAsymmetric& source, CopyType type) : MatrixAsymmetric(kKind, source, type) {}

  using MatrixAsymmetric::operator=;

  std::unique_ptr<BaseObject> Clone() const override { return std::make_unique<MatrixBF>(*this); }

 private:
  static constexpr MatrixKind kKind = MatrixKind::kCyclic;
};

}  // namespace knotfit
