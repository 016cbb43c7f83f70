#include "fitting/ParameterNeighbours.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/Types.h"

namespace knotfit {
namespace {

// How many rings of cells around a record's own are searched for its neighbours.
constexpr size_t kNeighbourRings = 2;

// How many fine bins of even width make up a cell, on average: enough that a row of records,
// which falls into one bin, leaves the cells of the rows beside it to them.
constexpr size_t kBinsPerCell = 8;

}  // namespace

void ParameterBox::Add(const Point<2>& uv) {
  for (int d = 0; d < 2; ++d) {
    if (!std::isfinite(uv[d])) continue;
    low[d] = std::min(low[d], uv[d]);
    high[d] = std::max(high[d], uv[d]);
  }
}

size_t ParameterNeighbours::SideFor(size_t count) {
  return std::max<size_t>(1, static_cast<size_t>(std::ceil(std::sqrt(count))));
}

void ParameterNeighbours::Axis::Begin(double low, double high, size_t side) {
  const double extent = high - low;
  // An extent too large for a double, or none, puts all records into one bin.
  const bool spread = extent > 0.0 && std::isfinite(extent);
  const size_t bins = spread ? kBinsPerCell * side : 1;
  low_ = std::isfinite(low) ? low : 0.0;
  scale_ = spread ? static_cast<double>(bins) / extent : 0.0;
  bins_ = bins;
  counts_.assign(bins, 0);
  cellOfBin_.clear();
}

size_t ParameterNeighbours::Axis::BinOf(double t) const {
  const double at = (t - low_) * scale_;
  return at > 0.0 ? std::min(static_cast<size_t>(at), bins_ - 1) : size_t{0};
}

void ParameterNeighbours::Axis::Count(double t) {
  if (std::isfinite(t)) ++counts_[BinOf(t)];
}

double ParameterNeighbours::Axis::Finish(size_t side) {
  size_t total = 0;
  for (const size_t count : counts_) total += count;
  // A bin goes to the cell in which the middle of its records falls, counted along the axis, but
  // no more cells past the last bin that holds records than are searched: a row of records fills
  // one bin, and where there are far fewer rows than cells, each row's share would set the rows
  // farther apart (a grid of 60 columns and 8 rows has its rows 2.75 cells apart), and the rows
  // had no neighbours across.
  cellOfBin_.resize(counts_.size());
  size_t before = 0;
  std::optional<size_t> lastHeld;
  for (size_t bin = 0; bin < counts_.size(); ++bin) {
    const double middle = static_cast<double>(before) + 0.5 * static_cast<double>(counts_[bin]);
    const double share = total > 0 ? middle / static_cast<double>(total) : 0.0;
    size_t cell = std::min(side - 1, static_cast<size_t>(share * static_cast<double>(side)));
    if (lastHeld) cell = std::min(cell, *lastHeld + kNeighbourRings);
    if (counts_[bin] > 0) lastHeld = cell;
    cellOfBin_[bin] = cell;
    before += counts_[bin];
  }
  counts_ = {};
  if (!(scale_ > 0.0)) return 0.0;
  // The widest run of bins whose cells lie at most the searched rings apart, from a bin's start to
  // the end of the last bin of that run; a thousandth of a bin covers the rounding of the bins.
  size_t widest = 0;
  size_t last = 0;
  for (size_t bin = 0; bin < cellOfBin_.size(); ++bin) {
    last = std::max(last, bin);
    while (last + 1 < cellOfBin_.size() &&
           cellOfBin_[last + 1] <= cellOfBin_[bin] + kNeighbourRings) {
      ++last;
    }
    widest = std::max(widest, last + 1 - bin);
  }
  return (static_cast<double>(widest) + 0.001) / scale_;
}

std::array<size_t, 2> ParameterNeighbours::CellOf(const Point<2>& uv) const {
  return {axes_[1].CellOf(uv[1]), axes_[0].CellOf(uv[0])};
}

void ParameterNeighbours::Build() {
  built_ = true;
  const size_t count = parameters_.size();
  ParameterBox box;
  for (const Point<2>& uv : parameters_) box.Add(uv);
  side_ = SideFor(count);
  for (int d = 0; d < 2; ++d) {
    axes_[d].Begin(box.low[d], box.high[d], side_);
    for (const Point<2>& uv : parameters_) axes_[d].Count(uv[d]);
    axes_[d].Finish(side_);
    // In the parameters scaled to the unit square, a grid of points has its neighbours nearest
    // whatever its units.
    const double extent = box.high[d] - box.low[d];
    scale_[d] = extent > 0.0 && std::isfinite(extent) ? static_cast<double>(side_) / extent : 0.0;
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

std::array<size_t, 4> ParameterNeighbours::Around(size_t index) const { return Nearest<4>(index); }

template <size_t kSlots>
std::array<size_t, kSlots> ParameterNeighbours::Nearest(size_t index) const {
  static_assert(kSlots == 4 || kSlots == 8);
  std::array<size_t, kSlots> nearest;
  nearest.fill(kNone);
  if (index >= parameters_.size()) return nearest;
  std::array<double, kSlots> best;
  best.fill(kInfinity);
  const Point<2>& at = parameters_[index];
  const auto scaled = [&](const Point<2>& uv, int d) { return (uv[d] - at[d]) * scale_[d]; };
  const auto keep = [&](size_t slot, double distance, size_t j) {
    if (distance < best[slot]) {
      best[slot] = distance;
      nearest[slot] = j;
    }
  };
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
        keep(std::abs(du) >= std::abs(dv) ? (du > 0.0 ? 0 : 2) : (dv > 0.0 ? 1 : 3), distance, j);
        // The open quadrants, split along the parameter lines: a record on one is in none.
        if constexpr (kSlots == 8) {
          if (du != 0.0 && dv != 0.0) {
            keep(du > 0.0 ? (dv > 0.0 ? 4 : 7) : (dv > 0.0 ? 5 : 6), distance, j);
          }
        }
      }
    }
  }
  return nearest;
}

template std::array<size_t, 8> ParameterNeighbours::Nearest<8>(size_t) const;

}  // namespace knotfit
