#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "core/Types.h"
#include "geometry/Point.h"

namespace knotfit {

/// The box of a set of parameters, each direction over its finite values alone.
struct ParameterBox {
  Point<2> low{kInfinity, kInfinity};
  Point<2> high{-kInfinity, -kInfinity};

  void Add(const Point<2>& uv);
};

/// The neighbours of records over two parameters, as a surface's records have them: around each
/// record, the nearest record in each quarter of the plane (towards greater u, greater v, smaller
/// u, smaller v), within a few cells of a grid that holds about one record a cell, in the
/// parameters scaled to the unit square. Whatever order the host gives a grid of points in, its
/// rows and its columns are both neighbours so, and an edge column is a run of them.
class ParameterNeighbours {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  /// How far apart in each parameter two of `count` records whose parameters fill `box` may lie
  /// and still be neighbours: known before any search, so that a caller can tell where no pair of
  /// neighbours can matter and search nowhere.
  static Point<2> Reach(size_t count, const ParameterBox& box);

  /// Forgets the records; the next Around() or ForEachNear() takes them in.
  void Reset() { built_ = false; }

  /// The neighbours of record `index` of `records`, kNone for a quarter without one near. Takes
  /// the records' parameters in at the first call after Reset().
  template <class Records>
  std::array<size_t, 4> Around(const Records& records, size_t index) {
    TakeIn(records);
    return Around(index);
  }

  /// Calls `visit(j)` for every record j that Around() may give as a neighbour of record `index`,
  /// and thus for every record that may have `index` among its own neighbours: all in the cells
  /// searched around it, `index` included. Takes the records in as Around() does.
  template <class Records, class Visit>
  void ForEachNear(const Records& records, size_t index, Visit visit) {
    TakeIn(records);
    if (index >= parameters_.size()) return;
    const CellBlock block = Searched(index);
    for (size_t r = block.rows[0]; r < block.rows[1]; ++r) {
      for (size_t c = block.columns[0]; c < block.columns[1]; ++c) {
        const size_t cell = r * side_ + c;
        for (size_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) visit(byCell_[k]);
      }
    }
  }

 private:
  /// The cells searched around a record, by row and column, each as [first, end).
  struct CellBlock {
    std::array<size_t, 2> rows;
    std::array<size_t, 2> columns;
  };

  template <class Records>
  void TakeIn(const Records& records) {
    if (built_) return;
    parameters_.clear();
    for (const auto& record : records) parameters_.push_back(record.Parameter);
    Build();
  }

  void Build();
  std::array<size_t, 4> Around(size_t index) const;
  CellBlock Searched(size_t index) const;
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
