// Assignment of matrices, and arithmetic in place.

#include <algorithm>

#include "linalg/MatrixAsymmetric.h"

namespace knotfit {

bool MatrixAsymmetric::SharesStorageWith(const MatrixAsymmetric& other) const {
  return HasStorage() && memory_ == other.memory_;
}

/// For two matrices of one size in one block.
bool MatrixAsymmetric::IsSameViewAs(const MatrixAsymmetric& other) const {
  return std::equal(
      rows_.begin(), rows_.end(), other.rows_.begin(), [](const Row& a, const Row& b) {
        return a.GetPhysRange() == b.GetPhysRange() && a.Span().data() == b.Span().data();
      });
}

/// The narrowest shape of this matrix's kind for all of `source`.
BandShape MatrixAsymmetric::ShapeToHold(const MatrixAsymmetric& source) const {
  return source.shape_.Covering(shape_.kind, BlockFrom(source)).Clamped();
}

/// For a matrix whose storage is not shared.
bool MatrixAsymmetric::KeepsStorageFor(const MatrixAsymmetric& source) const {
  if (!HasStorage()) return false;
  switch (shape_.kind) {
    case MatrixKind::kUpper: return shape_ == ShapeToHold(source);
    case MatrixKind::kBand: return !source.IsCyclic() && shape_.Covers(ShapeToHold(source));
    default: return shape_.Covers(ShapeToHold(source));
  }
}

void MatrixAsymmetric::RebuildFor(const MatrixAsymmetric& source) {
  BandShape shape = ShapeToHold(source);
  if (shape.kind == MatrixKind::kLower && source.IsCyclic()) shape.upper = shape.cols - 1;
  MatrixAsymmetric rebuilt =
      IsCyclic() ? MatrixAsymmetric(shape.kind, source, COPY) : MatrixAsymmetric(shape, NO_INIT);
  Swap(rebuilt);
}

MatrixAsymmetric& MatrixAsymmetric::operator=(const MatrixAsymmetric& source) {
  if (this == &source) return *this;
  if (IsCyclic() && source.GetRows() != source.GetCols()) {
    Fatal("operator=", "'m' has to be quadratic");
  }
  if (memory_.IsShared()) {
    if (!source.HasStorage() || !shape_.Covers(ShapeToHold(source))) RefuseReshaping("operator=");
  } else if (!KeepsStorageFor(source)) {
    RebuildFor(source);
  }
  if (!HasStorage()) return *this;

  if (!SharesStorageWith(source)) {
    for (int i = 0; i < GetRows(); ++i) rows_[i].Assign(source[i]);
  } else if (IsSameViewAs(source)) {
    Notify("operator=", kWarning, "really nothing to do??");
  } else {
    *this = MatrixAsymmetric(source);
  }
  return *this;
}

void MatrixAsymmetric::WidenFor(const MatrixAsymmetric& other) {
  const BandShape needed = ShapeToHold(other);
  if (shape_.Covers(needed)) return;
  if (memory_.IsShared()) RefuseReshaping("operator-=");
  const Bandwidths band{std::max(shape_.lower, needed.lower), std::max(shape_.upper, needed.upper)};
  MatrixAsymmetric wider(shape_.kind, *this, BlockFrom(*this), COPY, band);
  Swap(wider);
}

MatrixAsymmetric& MatrixAsymmetric::AddScaled(double factor, const MatrixAsymmetric& other) {
  if (HasStorage() && (GetRows() != other.GetRows() || GetCols() != other.GetCols())) {
    Fatal("operator-=", "incompatible format");
  }
  if (!other.HasStorage()) return *this;
  if (!HasStorage()) return (*this = other) *= factor;
  if (SharesStorageWith(other)) return AddScaled(factor, MatrixAsymmetric(other));

  WidenFor(other);
  for (int i = 0; i < GetRows(); ++i) rows_[i].Accumulate(factor, other[i]);
  return *this;
}

MatrixAsymmetric& MatrixAsymmetric::operator*=(double factor) {
  for (Row& row : rows_) row.Multiply(factor);
  return *this;
}

MatrixAsymmetric& MatrixAsymmetric::operator/=(double divisor) {
  if (divisor == 0.0) {
    if (!TraitsOf(shape_.kind).dividesByZero) Fatal("operator/=", " division by zero");
    Notify("operator/=", kError, "division by zero");
  }
  for (Row& row : rows_) row.Divide(divisor);
  return *this;
}

MatrixAsymmetric& MatrixAsymmetric::Trim() {
  for (Row& row : rows_) row.SetRange(row.GetPhysStart(), row.GetPhysEnd());
  return *this;
}

}  // namespace knotfit
