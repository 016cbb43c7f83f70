#include "fitting/ParameterNeighbours.h"

#include <algorithm>
#include <cmath>

#include "core/Types.h"

namespace knotfit {
namespace {

// How many rings of cells around a record's own are searched for its neighbours.
constexpr size_t kNeighbourRings = 2;

}  // namespace

std::array<size_t, 2> ParameterNeighbours::CellOf(const Point<2>& uv) const {
  const auto cell = [&](int d) {
    const double at = (uv[d] - low_[d]) * scale_[d];
    // A NaN or a parameter beyond the box lands in the nearest cell of the edge.
    return at > 0.0 ? std::min(static_cast<size_t>(at), side_ - 1) : size_t{0};
  };
  return {cell(1), cell(0)};
}

void ParameterNeighbours::Build() {
  built_ = true;
  const size_t count = parameters_.size();
  Point<2> high{-kInfinity, -kInfinity};
  low_ = {kInfinity, kInfinity};
  for (const Point<2>& uv : parameters_) {
    for (int d = 0; d < 2; ++d) {
      if (!std::isfinite(uv[d])) continue;
      low_[d] = std::min(low_[d], uv[d]);
      high[d] = std::max(high[d], uv[d]);
    }
  }
  // About one record a cell, as many cells across as along, in the parameters scaled to the unit
  // square: a grid of points then has its neighbours in the next cells whatever its units.
  side_ = std::max<size_t>(1, static_cast<size_t>(std::ceil(std::sqrt(count))));
  for (int d = 0; d < 2; ++d) {
    const double extent = high[d] - low_[d];
    scale_[d] = extent > 0.0 && std::isfinite(extent) ? static_cast<double>(side_) / extent : 0.0;
    if (!std::isfinite(low_[d])) low_[d] = 0.0;
  }
  cellStart_.assign(side_ * side_ + 1, 0);
  for (const Point<2>& uv : parameters_) {
    const auto [row, column] = CellOf(uv);
    ++cellStart_[row * side_ + column + 1];
  }
  for (size_t cell = 1; cell < cellStart_.size(); ++cell) cellStart_[cell] += cellStart_[cell - 1];
  byCell_.resize(count);
  std::vector<size_t> next(cellStart_.begin(), cellStart_.end() - 1);
  for (size_t i = 0; i < count; ++i) {
    const auto [row, column] = CellOf(parameters_[i]);
    byCell_[next[row * side_ + column]++] = i;
  }
}

std::array<size_t, 4> ParameterNeighbours::Around(size_t index) const {
  std::array<size_t, 4> nearest{kNone, kNone, kNone, kNone};
  if (index >= parameters_.size()) return nearest;
  std::array<double, 4> best{kInfinity, kInfinity, kInfinity, kInfinity};
  const Point<2>& at = parameters_[index];
  const auto [row, column] = CellOf(at);
  const auto scaled = [&](const Point<2>& uv, int d) { return (uv[d] - at[d]) * scale_[d]; };
  const size_t rowsFrom = row > kNeighbourRings ? row - kNeighbourRings : 0;
  const size_t columnsFrom = column > kNeighbourRings ? column - kNeighbourRings : 0;
  const size_t rowsTo = std::min(side_, row + kNeighbourRings + 1);
  const size_t columnsTo = std::min(side_, column + kNeighbourRings + 1);
  for (size_t r = rowsFrom; r < rowsTo; ++r) {
    for (size_t c = columnsFrom; c < columnsTo; ++c) {
      const size_t cell = r * side_ + c;
      for (size_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
        const size_t j = byCell_[k];
        const double du = scaled(parameters_[j], 0);
        const double dv = scaled(parameters_[j], 1);
        const double distance = du * du + dv * dv;
        // A record at the same parameters is no neighbour in any direction.
        if (j == index || !(distance > 0.0)) continue;
        // The quarters towards +u, +v, -u and -v, split along the diagonals.
        const int quarter = std::abs(du) >= std::abs(dv) ? (du > 0.0 ? 0 : 2) : (dv > 0.0 ? 1 : 3);
        if (distance < best[quarter]) {
          best[quarter] = distance;
          nearest[quarter] = j;
        }
      }
    }
  }
  return nearest;
}

}  // namespace knotfit
