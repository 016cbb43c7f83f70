#pragma once

#include "linalg/MatrixSolveable.h"

namespace knotfit {

/// An upper triangular matrix: row i holds the columns from i - lower on. With a bandwidth of 0 it
/// has its diagonal, with -1 it has not.
class MatrixU : public MatrixSolveable {
 public:
  MatrixU() : MatrixU(0, 0, 0, ZERO) {}
  MatrixU(int rows, int cols, int lower, InitType init)
      : MatrixSolveable({kKind, rows, cols, lower, 0}, init) {}

  /// All of `source`, its part from (row, col) on, or a block of it.
  MatrixU(const MatrixAsymmetric& source, CopyType type) : MatrixSolveable(kKind, source, type) {}
  MatrixU(const MatrixAsymmetric& source, int row, int col, CopyType type)
      : MatrixSolveable(kKind, source, BlockFrom(source, row, col), type) {}
  MatrixU(const MatrixAsymmetric& source, int row, int col, int height, int width, CopyType type)
      : MatrixSolveable(kKind, source, {row, col, height, width}, type) {}

  /// The same with a given bandwidth.
  MatrixU(const MatrixAsymmetric& source, CopyType type, int lower)
      : MatrixU(source, 0, 0, type, lower) {}
  MatrixU(const MatrixAsymmetric& source, int row, int col, CopyType type, int lower)
      : MatrixSolveable(kKind, source, BlockFrom(source, row, col), type, {{lower, 0}}) {}
  MatrixU(const MatrixAsymmetric& source, int row, int col, int height, int width, CopyType type,
          int lower)
      : MatrixSolveable(kKind, source, {row, col, height, width}, type, {{lower, 0}}) {}

  using MatrixSolveable::operator=;
  void Swap(MatrixU& other) noexcept { MatrixAsymmetric::Swap(other); }

  /// The number of places in such a matrix. Cuts the bandwidth to the matrix.
  static std::int64_t StoredSize(int rows, int cols, int& lower) {
    const BandShape shape = BandShape(kKind, rows, cols, lower, 0).Clamped();
    lower = shape.lower;
    return shape.StoredSize();
  }

  std::unique_ptr<BaseObject> Clone() const override { return std::make_unique<MatrixU>(*this); }

 private:
  static constexpr MatrixKind kKind = MatrixKind::kUpper;
};

}  // namespace knotfit
