#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "surfaces/Direction.h"
#include "surfaces/FixContainerProxy.h"

namespace knotfit {

/// The control elements of a surface: element (i, j) is the i-th along u and the j-th along v.
/// A row has one u index and is contiguous. Indices are periodic, so row -1 is the last row.
template <class T>
class ControlNet {
  // The rows of a net, as a RingIterator sees them.
  template <class Net>
  struct Rows {
    Net* net;
    int size() const { return net->dim_[kU]; }
    const ControlNet* data() const { return net; }
    auto operator[](int row) const { return net->Row(row); }
  };

 public:
  using RowIterator = RingIterator<Rows<ControlNet>>;
  using ConstRowIterator = RingIterator<Rows<const ControlNet>>;

  ControlNet() = default;
  ControlNet(int countU, int countV, const T& fill = T())
      : dim_{countU, countV}, elements_(Offset(countU), fill) {}

  /// The rows [first, last) of another net. The range may run across its seam, also repeatedly.
  template <class Ring>
  ControlNet(RingIterator<Ring> first, RingIterator<Ring> last) {
    InsertRows(begin(), first, last);
  }

  /// The number of elements along `direction`.
  int dim(Direction direction) const { return dim_[direction]; }
  int size() const { return static_cast<int>(elements_.size()); }

  /// The place of a periodic index within the net.
  int Fold(int index, Direction direction) const {
    return index >= 0 && index < dim_[direction] ? index : FloorMod(index, dim_[direction]);
  }

  /// All elements, row after row.
  std::span<T> Elements() { return elements_; }
  std::span<const T> Elements() const { return elements_; }

  /// The net must have elements.
  T& operator()(int i, int j) { return elements_[Offset(Fold(i, kU)) + Fold(j, kV)]; }
  const T& operator()(int i, int j) const { return elements_[Offset(Fold(i, kU)) + Fold(j, kV)]; }

  /// The net must have rows. An assignment to the view tells `owner` of the change.
  FixContainerProxy<T> Row(int i, Surface* owner = nullptr) {
    return FixContainerProxy<T>(Elements().subspan(Offset(Fold(i, kU)), dim_[kV]), owner);
  }
  FixContainerProxy<const T> Row(int i) const {
    return FixContainerProxy<const T>(Elements().subspan(Offset(Fold(i, kU)), dim_[kV]));
  }

  RowIterator begin() { return RowIterator({this}, 0, 0); }
  RowIterator end() { return RowIterator({this}, 1, 0); }
  ConstRowIterator begin() const { return ConstRowIterator({this}, 0, 0); }
  ConstRowIterator end() const { return ConstRowIterator({this}, 1, 0); }

  bool operator==(const ControlNet&) const = default;

  void swap(ControlNet& other) noexcept {
    dim_.swap(other.dim_);
    elements_.swap(other.elements_);
  }

  /// Leaves a net of 0 x 0 that keeps its storage.
  void Clear() {
    dim_ = {0, 0};
    elements_.clear();
  }

  void Reserve(int countU, int countV) {
    elements_.reserve(static_cast<std::size_t>(countU) * countV);
  }

  /// Turns element (i, j) into element (j, i), so that row operations work along v.
  void SwapAxes() {
    ControlNet swapped(dim_[kV], dim_[kU]);
    for (int i = 0; i < dim_[kU]; ++i) {
      for (int j = 0; j < dim_[kV]; ++j) swapped(j, i) = std::move((*this)(i, j));
    }
    swap(swapped);
  }

  // New rows have the length of those already there; a net without rows takes theirs. They may
  // come from this net. The position end() appends; any other counts by its row alone.

  void AppendRow(std::span<const T> row) { InsertRows(end(), 1, row); }

  /// Inserts `count` copies of `row` before `position`.
  void InsertRows(RowIterator position, int count, std::span<const T> row) {
    Splice(position, count, [&](int) { return row; });
  }

  /// Inserts the rows [first, last) before `position`.
  template <class Ring>
  void InsertRows(RowIterator position, RingIterator<Ring> first, RingIterator<Ring> last) {
    Splice(position, last - first, [&](int i) { return *(first + i); });
  }

  /// Makes row `count` the first, or for a negative `direction` brings the last `count` rows to
  /// the front. `count` lies between 0 and the number of rows.
  void RotateRows(int direction, int count) {
    const int newFirst = direction >= 0 ? count : dim_[kU] - count;
    std::rotate(elements_.begin(), elements_.begin() + Offset(newFirst), elements_.end());
  }

  static void SwapRows(RowIterator a, RowIterator b) {
    const ElementArray<T> held((*a).begin(), (*a).end());
    *a = *b;
    *b = held;
  }

 private:
  std::size_t Offset(int row) const { return static_cast<std::size_t>(row) * dim_[kV]; }

  template <class RowAt>
  void Splice(RowIterator position, int count, RowAt rowAt) {
    if (count <= 0) return;
    // Gathered apart, since the source may be a row that is about to move.
    std::vector<T> added;
    for (int i = 0; i < count; ++i) {
      const std::span<const T> row = rowAt(i);
      added.insert(added.end(), row.begin(), row.end());
    }
    const int before = position == end() ? dim_[kU] : position.Index();
    elements_.insert(elements_.begin() + Offset(before), added.begin(), added.end());
    dim_ = {dim_[kU] + count, static_cast<int>(added.size()) / count};
  }

  std::array<int, 2> dim_{};
  std::vector<T> elements_;
};

}  // namespace knotfit
