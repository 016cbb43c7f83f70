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
/// u, smaller v), in the parameters scaled to the unit square, within a few cells of a grid that
/// holds about one record a cell. Whatever order the host gives a grid of points in, its rows and
/// its columns are both neighbours so, and an edge column is a run of them.
///
/// The cells of each direction hold about as many records as each other, rather than spanning as
/// much of it: where rows lie dense and then sparse, cells of even width would hold several dense
/// rows each and leave the sparse ones more cells apart than are searched, so that rows there had
/// no neighbours across. Where a row holds more records than that, as where there are far fewer
/// rows than columns, the rows lie no farther apart than the search reaches.
class ParameterNeighbours {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  /// How far apart in each parameter two of the records whose parameters `forEach(visit)` visits,
  /// as `visit(uv)`, may lie and still be neighbours: known before any search, so that a caller
  /// can tell where no pair of neighbours can matter and search nowhere. Visits them twice and
  /// keeps nothing of them but a histogram.
  template <class ForEach>
  static Point<2> Reach(ForEach forEach) {
    ParameterBox box;
    size_t count = 0;
    forEach([&](const Point<2>& uv) {
      box.Add(uv);
      ++count;
    });
    const size_t side = SideFor(count);
    std::array<Axis, 2> axes;
    for (int d = 0; d < 2; ++d) axes[d].Begin(box.low[d], box.high[d], side);
    forEach([&](const Point<2>& uv) {
      for (int d = 0; d < 2; ++d) axes[d].Count(uv[d]);
    });
    Point<2> reach{0.0, 0.0};
    for (int d = 0; d < 2; ++d) reach[d] = axes[d].Finish(side);
    return reach;
  }

  /// Forgets the records; the next Around() or ForEachNear() takes them in.
  void Reset() { built_ = false; }

  /// The neighbours of record `index` of `records`, kNone for a quarter without one near. Takes
  /// the records' parameters in at the first call after Reset().
  template <class Records>
  std::array<size_t, 4> Around(const Records& records, size_t index) {
    TakeIn(records);
    return Around(index);
  }

  /// Those of Around(), then the nearest record in each open quadrant (towards greater u and
  /// greater v, smaller u and greater v, smaller both, greater u and smaller v): in a grid, the
  /// diagonal neighbours, along which a feature may run across the rows and the columns alike.
  template <class Records>
  std::array<size_t, 8> AroundDiagonally(const Records& records, size_t index) {
    TakeIn(records);
    return Nearest<8>(index);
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
  /// How one direction falls into cells: into fine bins of even width first, each of which goes
  /// whole to one cell, so that the cells hold about as many records each.
  class Axis {
   public:
    /// Starts the histogram of the parameters in [low, high] for `side` cells.
    void Begin(double low, double high, size_t side);
    void Count(double t);
    /// Gives the bins their cells and returns how far apart two parameters whose cells lie at
    /// most the searched rings apart may be.
    double Finish(size_t side);
    /// A NaN or a parameter beyond the range lands in the nearest cell of the edge.
    size_t CellOf(double t) const { return cellOfBin_[BinOf(t)]; }

   private:
    size_t BinOf(double t) const;

    double low_ = 0.0;
    double scale_ = 0.0;  ///< Bins per unit of the parameter.
    size_t bins_ = 1;
    std::vector<size_t> counts_;
    std::vector<size_t> cellOfBin_;
  };

  /// The cells searched around a record, by row and column, each as [first, end).
  struct CellBlock {
    std::array<size_t, 2> rows;
    std::array<size_t, 2> columns;
  };

  /// About one record a cell, as many cells across as along.
  static size_t SideFor(size_t count);

  template <class Records>
  void TakeIn(const Records& records) {
    if (built_) return;
    parameters_.clear();
    for (const auto& record : records) parameters_.push_back(record.Parameter);
    Build();
  }

  void Build();
  std::array<size_t, 4> Around(size_t index) const;
  /// Those of Around(), and with `kSlots` 8 the diagonal neighbours too, from one search. Around()
  /// asks for the quarters alone, as most callers need no more and it is called for most records.
  template <size_t kSlots>
  std::array<size_t, kSlots> Nearest(size_t index) const;
  CellBlock Searched(size_t index) const;
  /// The cell of a parameter, by row and column.
  std::array<size_t, 2> CellOf(const Point<2>& uv) const;

  bool built_ = false;
  std::vector<Point<2>> parameters_;
  Point<2> scale_{0.0, 0.0};  ///< Of the parameters to the unit square, times the side.
  std::array<Axis, 2> axes_;
  size_t side_ = 0;                ///< Cells along each parameter.
  std::vector<size_t> cellStart_;  ///< Into `byCell_`, one more than cells.
  std::vector<size_t> byCell_;     ///< The records, cell by cell.
};

}  // namespace knotfit
