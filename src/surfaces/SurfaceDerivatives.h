#pragma once

#include "geometry/Vector.h"

namespace knotfit {

/// A view of the partial derivatives that a surface holds from its last evaluation.
/// `rows[r][j]` is of total order r + 1 and taken j times in v: [Su, Sv], [Suu, Suv, Svv], ...
class SurfaceDerivatives {
 public:
  /// Rows up to this order can be asked for whatever the degrees; beyond those they are zero.
  static constexpr int kAssuredOrder = 3;

  /// The number of entries in the first `rows` rows.
  static constexpr int Count(int rows) { return rows * (rows + 3) / 2; }

  SurfaceDerivatives() = default;
  explicit SurfaceDerivatives(const Vector<3>* entries) : entries_(entries) {}

  const Vector<3>* operator[](int row) const { return entries_ + Count(row); }

 private:
  const Vector<3>* entries_ = nullptr;
};

}  // namespace knotfit
