#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "geometry/Point.h"

namespace knotfit {

/// The neighbours of records over two parameters, as a surface's records have them: around each
/// record, the nearest record in each quarter of the plane (towards greater u, greater v, smaller
/// u, smaller v), within a few cells of a grid that holds about one record a cell, in the
/// parameters scaled to the unit square. Whatever order the host gives a grid of points in, its
/// rows and its columns are both neighbours so, and an edge column is a run of them.
class ParameterNeighbours {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  /// Forgets the records; the next Around() takes them in.
  void Reset() { built_ = false; }

  /// The neighbours of record `index` of `records`, kNone for a quarter without one near. Takes
  /// the records' parameters in at the first call after Reset().
  template <class Records>
  std::array<size_t, 4> Around(const Records& records, size_t index) {
    if (!built_) {
      parameters_.clear();
      for (const auto& record : records) parameters_.push_back(record.Parameter);
      Build();
    }
    return Around(index);
  }

 private:
  void Build();
  std::array<size_t, 4> Around(size_t index) const;
  /// The cell of a parameter, by row and column.
  std::array<size_t, 2> CellOf(const Point<2>& uv) const;

  bool built_ = false;
  std::vector<Point<2>> parameters_;
  Point<2> low_{0.0, 0.0};
  Point<2> scale_{0.0, 0.0};       ///< Of the parameters to the cells.
  size_t side_ = 0;                ///< Cells along each parameter.
  std::vector<size_t> cellStart_;  ///< Into `byCell_`, one more than cells.
  std::vector<size_t> byCell_;     ///< The records, cell by cell.
};

}  // namespace knotfit
