#pragma once

#include "linalg/MatrixSolveable.h"

namespace knotfit {

/// A band matrix: row i holds the columns i - lower to i + upper.
class MatrixB : public MatrixSolveable {
 public:
  MatrixB() : MatrixB(0, 0, 0, 0, ZERO) {}
  MatrixB(int rows, int cols, int lower, int upper, InitType init)
      : MatrixSolveable({kKind, rows, cols, lower, upper}, init) {}

  /// All of `source` or a block of it, with the band that it has there.
  MatrixB(const MatrixAsymmetric& source, CopyType type) : MatrixSolveable(kKind, source, type) {}
  MatrixB(const MatrixAsymmetric& source, int row, int col, int height, int width, CopyType type)
      : MatrixSolveable(kKind, source, {row, col, height, width}, type) {}

  /// A given band of all of `source`, of its part from (row, col) on, or of a block of it.
  MatrixB(const MatrixAsymmetric& source, CopyType type, int lower, int upper)
      : MatrixB(source, 0, 0, type, lower, upper) {}
  MatrixB(const MatrixAsymmetric& source, int row, int col, CopyType type, int lower, int upper)
      : MatrixSolveable(kKind, source, BlockFrom(source, row, col), type, {{lower, upper}}) {}
  MatrixB(const MatrixAsymmetric& source, int row, int col, int height, int width, CopyType type,
          int lower, int upper)
      : MatrixSolveable(kKind, source, {row, col, height, width}, type, {{lower, upper}}) {}

  using MatrixSolveable::operator=;
  void Swap(MatrixB& other) noexcept { MatrixAsymmetric::Swap(other); }

  /// The number of places in such a band. Cuts the bandwidths to the matrix.
  static std::int64_t StoredSize(int rows, int cols, int& lower, int& upper) {
    const BandShape shape = BandShape(kKind, rows, cols, lower, upper).Clamped();
    lower = shape.lower;
    upper = shape.upper;
    return shape.StoredSize();
  }

  std::unique_ptr<BaseObject> Clone() const override { return std::make_unique<MatrixB>(*this); }

 private:
  static constexpr MatrixKind kKind = MatrixKind::kBand;
};

}  // namespace knotfit
