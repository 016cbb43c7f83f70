#pragma once

#include "linalg/MatrixAsymmetric.h"

namespace knotfit {

/// A full matrix.
class MatrixF : public MatrixAsymmetric {
 public:
  MatrixF() : MatrixF(0, 0, ZERO) {}
  MatrixF(int rows, int cols, InitType init) : MatrixAsymmetric({kKind, rows, cols}, init) {}

  /// All of `source`, its part from (row, col) on, or a block of it.
  MatrixF(const MatrixAsymmetric& source, CopyType type) : MatrixAsymmetric(kKind, source, type) {}
  MatrixF(const MatrixAsymmetric& source, int row, int col, CopyType type)
      : MatrixAsymmetric(kKind, source, BlockFrom(source, row, col), type) {}
  MatrixF(const MatrixAsymmetric& source, int row, int col, int height, int width, CopyType type)
      : MatrixAsymmetric(kKind, source, {row, col, height, width}, type) {}

  using MatrixAsymmetric::operator=;
  void Swap(MatrixF& other) noexcept { MatrixAsymmetric::Swap(other); }

  /// Exchange two rows, or two columns.
  MatrixF& PermRows(int i, int j);
  MatrixF& PermCols(int i, int j);

  std::unique_ptr<BaseObject> Clone() const override { return std::make_unique<MatrixF>(*this); }

 private:
  static constexpr MatrixKind kKind = MatrixKind::kFull;
};

}  // namespace knotfit
