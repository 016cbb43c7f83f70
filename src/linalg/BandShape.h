#pragma once

#include <cstdint>

#include "linalg/IndexRange.h"

namespace knotfit {

enum class MatrixKind { kFull, kBand, kUpper, kLower, kCyclic };

/// What tells the kinds of matrix apart.
struct MatrixKindTraits {
  const char* className;
  const char* letters;  ///< They open the stream form.
  bool limitsLower;     ///< Otherwise the rows reach the first column.
  bool limitsUpper;     ///< Otherwise they reach the last.
  bool dividesByZero;   ///< Otherwise that is fatal.
};

const MatrixKindTraits& TraitsOf(MatrixKind kind);

/// A rectangle within a matrix.
struct MatrixBlock {
  int row;
  int col;
  int height;
  int width;

  IndexRange Rows() const { return {row, row + height}; }
  IndexRange Cols() const { return {col, col + width}; }
};

/// The places that a matrix holds: those with -lower <= column - row <= upper.
struct BandShape {
  /// A bandwidth that the kind does not limit is replaced by the full one.
  BandShape(MatrixKind kind, int rows, int cols, int lower = 0, int upper = 0);

  /// The same places, with bandwidths that reach no further than the matrix.
  BandShape Clamped() const;

  /// The narrowest shape of another kind that holds all that this one holds within `block`.
  BandShape Covering(MatrixKind coveringKind, const MatrixBlock& block) const;

  /// Whether `other` has this size and no wider a band.
  bool Covers(const BandShape& other) const;

  bool IsCyclic() const { return kind == MatrixKind::kCyclic; }

  /// The number of places of a clamped shape.
  std::int64_t StoredSize() const;

  IndexRange PhysicalRange(int row) const;

  /// Those of the rows `among` that hold a column.
  Segments RowsHolding(int col, IndexRange among) const;

  bool operator==(const BandShape&) const = default;

  MatrixKind kind;
  int rows;
  int cols;
  int lower;
  int upper;
};

}  // namespace knotfit
