#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "core/Types.h"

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
    halfBandwidth_ = halfBandwidth;
    width_ = halfBandwidth < count / 2 ? 2 * halfBandwidth + 1 : count;
    couplings_.assign(static_cast<size_t>(count) * width_, 0.0);
    rightHandSide_.assign(static_cast<size_t>(count) * dimension, 0.0);
  }

  /// Both control points are in [0, count).
  void Add(int row, int column, double value) {
    couplings_[static_cast<size_t>(row) * width_ + Wrap(column - FirstColumn(row))] += value;
  }

  /// Adds rowWeights[k] * values[m] to the coupling of the control points first + k and first + m,
  /// for k and m below `size`, all taken round the ends. Like one record, the window couples no
  /// control points further apart than the half bandwidth.
  void AddProducts(int first, int size, const double* rowWeights, const double* values) {
    if (width_ != 2 * halfBandwidth_ + 1 || size > halfBandwidth_ + 1) {
      for (int k = 0; k < size; ++k) {
        const int row = Reduce(first + k);
        for (int m = 0; m < size; ++m) Add(row, Reduce(first + m), rowWeights[k] * values[m]);
      }
      return;
    }
    // In a band, the slot of a column depends on its distance from the row alone. A cubic's
    // window, the usual one, gets loops that the compiler can unroll.
    constexpr int kCubic = 4;
    if (size == kCubic) {
      // Copies, which no write to the couplings can alias, so that the rows are added in pairs.
      std::array<double, kCubic> copies;
      std::copy_n(values, kCubic, copies.begin());
      for (int k = 0; k < kCubic; ++k) AddBandRow(first, k, kCubic, rowWeights[k], copies.data());
    } else {
      for (int k = 0; k < size; ++k) AddBandRow(first, k, size, rowWeights[k], values);
    }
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

  /// The couplings of `row`, to add to, and the slot in them of a control point in [0, count).
  std::span<double> Couplings(int row) {
    return {&couplings_[static_cast<size_t>(row) * width_], static_cast<size_t>(width_)};
  }
  int Slot(int row, int column) const { return Wrap(column - FirstColumn(row)); }

  /// The largest magnitude of a coupling; 0 for none. NaN couplings are passed over.
  double LargestCoupling() const {
    double largest = 0.0;
    for (const double value : couplings_) largest = std::max(largest, std::abs(value));
    return largest;
  }

 private:
  /// Adds weight * values[m] to the coupling of the control points first + k and first + m, for m
  /// below `size`, in a band.
  void AddBandRow(int first, int k, int size, double weight, const double* values) {
    double* couplings =
        &couplings_[static_cast<size_t>(Reduce(first + k)) * width_] + (halfBandwidth_ - k);
    for (int m = 0; m < size; ++m) couplings[m] += weight * values[m];
  }

  int FirstColumn(int row) const { return row - width_ / 2; }
  int Wrap(int index) const {
    return index < 0 ? index + count_ : index >= count_ ? index - count_ : index;
  }
  int Reduce(int index) const { return FloorMod(index, count_); }

  int count_ = 0;
  int halfBandwidth_ = 0;
  int width_ = 0;
  size_t dimension_ = 0;
  std::vector<double> couplings_;
  std::vector<double> rightHandSide_;
};

}  // namespace knotfit
