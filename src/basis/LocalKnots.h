#pragma once

#include <array>
#include <vector>

#include "basis/KnotVector.h"

namespace knotfit {

/// A stretch of a knot sequence as plain doubles, for the inner loops of an evaluation.
///
/// It points into the vector, which must stay unchanged, and copies only a stretch that crosses a
/// seam. Up to degree 32 it allocates nothing.
class LocalKnots {
 public:
  /// The knots at the indices `first` ... `first + count - 1`, which may be any.
  LocalKnots(const KnotVector& knots, int first, int count) {
    if (first >= 0 && first + count <= knots.size()) {
      data_ = knots.Values().data() + first;
      return;
    }
    double* copy = inline_.data();
    if (count > kInlineCount) {
      heap_.resize(count);
      copy = heap_.data();
    }
    knots.CopyKnots(first, count, copy);
    data_ = copy;
  }
  LocalKnots(const LocalKnots&) = delete;
  LocalKnots& operator=(const LocalKnots&) = delete;

  /// Entry 0 is the knot at `first`.
  const double* data() const { return data_; }
  double operator[](int i) const { return data_[i]; }

 private:
  static constexpr int kInlineCount = 64;

  const double* data_;
  std::vector<double> heap_;
  std::array<double, kInlineCount> inline_;
};

}  // namespace knotfit
