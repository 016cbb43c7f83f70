#pragma once

#include <span>
#include <vector>

namespace knotfit {

/// One term of the normal equations, as if every control point were free: for each control point
/// its couplings with the neighbours, and a point on the right-hand side. It need not be symmetric.
class SystemTerm {
 public:
  /// Makes everything zero. Control points couple with those up to `halfBandwidth` away, around the
  /// ends too.
  void Reset(int count, int dimension, int halfBandwidth) {
    count_ = count;
    dimension_ = dimension;
    width_ = halfBandwidth < count / 2 ? 2 * halfBandwidth + 1 : count;
    couplings_.assign(static_cast<size_t>(count) * width_, 0.0);
    rightHandSide_.assign(static_cast<size_t>(count) * dimension, 0.0);
  }

  /// Both control points are in [0, count).
  void Add(int row, int column, double value) {
    couplings_[static_cast<size_t>(row) * width_ + Wrap(column - FirstColumn(row))] += value;
  }

  /// The coordinates of the right-hand side of `row`, to add to.
  std::span<double> Rhs(int row) { return {&rightHandSide_[row * dimension_], dimension_}; }
  std::span<const double> Rhs(int row) const {
    return {&rightHandSide_[row * dimension_], dimension_};
  }

  /// The couplings of `row`. Slot i belongs to the control point Column(row, i).
  std::span<const double> Couplings(int row) const {
    return {&couplings_[static_cast<size_t>(row) * width_], static_cast<size_t>(width_)};
  }
  int Column(int row, int slot) const { return Wrap(FirstColumn(row) + slot); }

 private:
  int FirstColumn(int row) const { return row - width_ / 2; }
  int Wrap(int index) const {
    return index < 0 ? index + count_ : index >= count_ ? index - count_ : index;
  }

  int count_ = 0;
  int width_ = 0;
  size_t dimension_ = 0;
  std::vector<double> couplings_;
  std::vector<double> rightHandSide_;
};

}  // namespace knotfit
