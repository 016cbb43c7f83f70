#include "fitting/ParameterNeighbours.h"

#include <algorithm>
#include <cmath>

#include "core/Types.h"

namespace knotfit {
namespace {

// How many rings of cells around a record's own are searched for its neighbours.
constexpr size_t kNeighbourRings = 2;

// About one record a cell, as many cells across as along.
size_t SideFor(size_t count) {
  return std::max<size_t>(1, static_cast<size_t>(std::ceil(std::sqrt(count))));
}

}  // namespace

void ParameterBox::Add(const Point<2>& uv) {
  for (int d = 0; d < 2; ++d) {
    if (!std::isfinite(uv[d])) continue;
    low[d] = std::min(low[d], uv[d]);
    high[d] = std::max(high[d], uv[d]);
  }
}

Point<2> ParameterNeighbours::Reach(size_t count, const ParameterBox& box) {
  // Two records whose cells lie at most kNeighbourRings apart lie less than one cell more apart,
  // and a thousandth of a cell covers the rounding of the cells. An extent too large for a double
  // puts all records into one cell of the grid, and they may then lie any distance apart.
  constexpr double kCellsApart = kNeighbourRings + 1.001;
  Point<2> reach{0.0, 0.0};
  for (int d = 0; d < 2; ++d) {
    const double extent = box.high[d] - box.low[d];
    if (extent > 0.0) reach[d] = kCellsApart * extent / static_cast<double>(SideFor(count));
  }
  return reach;
}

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
  ParameterBox box;
  for (const Point<2>& uv : parameters_) box.Add(uv);
  low_ = box.low;
  // In the parameters scaled to the unit square, a grid of points has its neighbours in the next
  // cells whatever its units.
  side_ = SideFor(count);
  for (int d = 0; d < 2; ++d) {
    const double extent = box.high[d] - low_[d];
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

ParameterNeighbours::CellBlock ParameterNeighbours::Searched(size_t index) const {
  const auto [row, column] = CellOf(parameters_[index]);
  const auto from = [](size_t cell) { return cell > kNeighbourRings ? cell - kNeighbourRings : 0; };
  const auto to = [&](size_t cell) { return std::min(side_, cell + kNeighbourRings + 1); };
  return {{from(row), to(row)}, {from(column), to(column)}};
}

std::array<size_t, 4> ParameterNeighbours::Around(size_t index) const {
  std::array<size_t, 4> nearest{kNone, kNone, kNone, kNone};
  if (index >= parameters_.size()) return nearest;
  std::array<double, 4> best{kInfinity, kInfinity, kInfinity, kInfinity};
  const Point<2>& at = parameters_[index];
  const auto scaled = [&](const Point<2>& uv, int d) { return (uv[d] - at[d]) * scale_[d]; };
  const CellBlock block = Searched(index);
  for (size_t r = block.rows[0]; r < block.rows[1]; ++r) {
    for (size_t c = block.columns[0]; c < block.columns[1]; ++c) {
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
