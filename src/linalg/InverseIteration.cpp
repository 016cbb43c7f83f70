#include "linalg/InverseIteration.h"

#include <cmath>

#include "core/Notify.h"
#include "linalg/LU.h"
#include "linalg/Products.h"

namespace knotfit {
namespace {

/// A correction of the shift below this keeps the factors of the last shift for good.
constexpr double kFrozenShift = 1e-4;
/// Two iterates whose directions differ by less than this have converged.
constexpr double kConverged = 1e-8;

/// Factorises matrix - shift I.
void FactorizeShifted(LU& factors, const MatrixAsymmetric& matrix, double shift) {
  MatrixF shifted(matrix, COPY);
  for (int j = 0; j < shifted.GetCols(); ++j) shifted[j][j] -= shift;
  shifted.Trim();
  factors.Factorize(shifted, LU::COL);
}

/// A unit vector that a singular matrix maps to zero, from its factors P A = L U: U v = 0 with 1
/// for the unknown of the first step that had no pivot and 0 for the unknowns after it.
VectorND NullVector(const LU& factors) {
  const MatrixAsymmetric& upper = *factors.GetFactor(LU::U11);
  const int free = factors.GetZeroPivots().front();
  VectorND v(upper.GetCols(), NO_INIT);
  for (int j = free + 1; j < v.GetSize(); ++j) v[j] = 0.0;
  v[free] = 1.0;
  for (int j = free - 1; j >= 0; --j) {
    double sum = 0.0;
    for (int l = j + 1; l <= free; ++l) sum += upper[j][l] * v[l];
    v[j] = -sum / upper[j][j];
  }
  v /= v.Norm(0);
  return v;
}

}  // namespace

double inverse_iterate(const MatrixAsymmetric& matrix, VectorND& vector, double shift) {
  if (matrix.GetCols() != matrix.GetRows()) Fatal("inverse_iterate", "matrix not quadratic");
  int n = vector.GetSize();
  if (matrix.GetCols() != n) {
    Notify("inverse_iterate", kWarning, "eigenvector resized");
    vector = VectorND(matrix.GetCols(), ONE);
    n = vector.GetSize();
  }

  LU factors;
  bool refactor = true;
  for (int i = 0; i < n; ++i) {
    if (refactor) {
      FactorizeShifted(factors, matrix, shift);
      // The shift is an eigenvalue: solving would only substitute for the missing pivot.
      if (!factors.GetZeroPivots().empty()) {
        vector = NullVector(factors);
        return shift;
      }
    }
    VectorND w = factors.Solve(vector);
    if (w.Norm(0) == 0.0) break;
    const double d = VectorNDT(w, REFERENCE) * vector;
    if (d < 0.0) w *= -1.0;
    if (refactor) {
      const double correction = 1.0 / d;
      // An iterate orthogonal to the last one tells nothing about the eigenvalue.
      if (std::isfinite(correction)) shift += correction;
      if (std::abs(correction) < kFrozenShift) refactor = false;
    }
    const double length = w.Norm(0);
    w /= length;
    vector = w;
    if (std::abs(1.0 - std::abs(d) / length) < kConverged) break;
  }
  return shift;
}

}  // namespace knotfit
