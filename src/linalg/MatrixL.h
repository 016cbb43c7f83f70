#pragma once

#include "linalg/MatrixSolveable.h"

namespace knotfit {

/// A lower triangular matrix: row i holds the columns up to i + upper. With a bandwidth of 0 it has
/// its diagonal, with -1 it has not.
class MatrixL : public MatrixSolveable {
 public:
  MatrixL() : MatrixL(0, 0, 0, ZERO) {}
  MatrixL(int rows, int cols, int upper, InitType init)
      : MatrixSolveable({kKind, rows, cols, 0, upper}, init) {}

  /// All of `source`, its part from (row, col) on, or a block of it.
  MatrixL(const MatrixAsymmetric& source, CopyType type) : MatrixSolveable(kKind, source, type) {}
  MatrixL(const MatrixAsymmetric& source, int row, int col, CopyType type)
      : MatrixSolveable(kKind, source, BlockFrom(source, row, col), type) {}
  MatrixL(const MatrixAsymmetric& source, int row, int col, int height, int width, CopyType type)
      : MatrixSolveable(kKind, source, {row, col, height, width}, type) {}

  /// The same with a given bandwidth.
  MatrixL(const MatrixAsymmetric& source, CopyType type, int upper)
      : MatrixL(source, 0, 0, type, upper) {}
  MatrixL(const MatrixAsymmetric& source, int row, int col, CopyType type, int upper)
      : MatrixSolveable(kKind, source, BlockFrom(source, row, col), type, {{0, upper}}) {}
  MatrixL(const MatrixAsymmetric& source, int row, int col, int height, int width, CopyType type,
          int upper)
      : MatrixSolveable(kKind, source, {row, col, height, width}, type, {{0, upper}}) {}

  using MatrixSolveable::operator=;
  void Swap(MatrixL& other) noexcept { MatrixAsymmetric::Swap(other); }

  /// The number of places in such a matrix. Cuts the bandwidth to the matrix.
  static std::int64_t StoredSize(int rows, int cols, int& upper) {
    const BandShape shape = BandShape(kKind, rows, cols, 0, upper).Clamped();
    upper = shape.upper;
    return shape.StoredSize();
  }

  std::unique_ptr<BaseObject> Clone() const override { return std::make_unique<MatrixL>(*this); }

 private:
  static constexpr MatrixKind kKind = MatrixKind::kLower;
};

}  // namespace knotfit
