#include "linalg/BandShape.h"

#include <algorithm>

namespace knotfit {
namespace {

int ClampBandwidth(int bandwidth, int along, int across) {
  return bandwidth >= along ? std::max(along - 1, 0) : std::max(bandwidth, -across);
}

/// For sums of sizes and bandwidths, which may exceed an int.
int ClampIndex(std::int64_t index, int end) {
  return static_cast<int>(std::clamp<std::int64_t>(index, 0, end));
}

/// The number of places with column - row <= diagonal.
std::int64_t PlacesUpTo(std::int64_t diagonal, int rows, int cols) {
  // The sum of min(k, cols) for k from 1 to `steps`.
  const auto staircase = [cols](std::int64_t steps) -> std::int64_t {
    if (steps <= 0) return 0;
    const std::int64_t rising = std::min<std::int64_t>(steps, cols);
    return rising * (rising + 1) / 2 + (steps - rising) * cols;
  };
  return staircase(rows + diagonal) - staircase(diagonal);
}

}  // namespace

const MatrixKindTraits& TraitsOf(MatrixKind kind) {
  static constexpr MatrixKindTraits kTraits[] = {
      // class, letters, limitsLower, limitsUpper, dividesByZero
      {"MatrixF", "F", false, false, true},   //
      {"MatrixB", "B", true, true, true},     //
      {"MatrixU", "U", true, false, false},   //
      {"MatrixL", "L", false, true, false},   //
      {"MatrixBF", "BF", true, true, false},  //
  };
  return kTraits[static_cast<int>(kind)];
}

BandShape::BandShape(MatrixKind kind, int rows, int cols, int lower, int upper)
    : kind(kind),
      rows(rows),
      cols(cols),
      lower(TraitsOf(kind).limitsLower ? lower : rows - 1),
      upper(TraitsOf(kind).limitsUpper ? upper : cols - 1) {}

BandShape BandShape::Clamped() const {
  if (IsCyclic()) return *this;
  return {kind, rows, cols, ClampBandwidth(lower, rows, cols), ClampBandwidth(upper, cols, rows)};
}

BandShape BandShape::Covering(MatrixKind coveringKind, const MatrixBlock& block) const {
  if (!IsCyclic() || coveringKind == MatrixKind::kCyclic) {
    const int shift = block.col - block.row;
    return {coveringKind, block.height, block.width, lower + shift, upper - shift};
  }
  int below = -block.width;
  int above = -block.height;
  for (int i = 0; i < block.height; ++i) {
    for (const Segment& held : Segments(PhysicalRange(block.row + i), cols, block.Cols())) {
      below = std::max(below, i - (held.start - block.col));
      above = std::max(above, held.end - 1 - block.col - i);
    }
  }
  return {coveringKind, block.height, block.width, below, above};
}

bool BandShape::Covers(const BandShape& other) const {
  return rows == other.rows && cols == other.cols && lower >= other.lower && upper >= other.upper;
}

std::int64_t BandShape::StoredSize() const {
  if (rows <= 0 || cols <= 0) return 0;
  if (IsCyclic()) return rows * (std::int64_t{lower} + upper + 1);
  return std::max<std::int64_t>(PlacesUpTo(upper, rows, cols) - PlacesUpTo(-lower - 1, rows, cols),
                                0);
}

IndexRange BandShape::PhysicalRange(int row) const {
  if (IsCyclic()) return {row - lower, row + upper + 1};
  return {ClampIndex(std::int64_t{row} - lower, cols),
          ClampIndex(std::int64_t{row} + upper + 1, cols)};
}

Segments BandShape::RowsHolding(int col, IndexRange among) const {
  const BandShape transposed(IsCyclic() ? kind : MatrixKind::kBand, cols, rows, upper, lower);
  return {transposed.PhysicalRange(col), rows, among};
}

}  // namespace knotfit
