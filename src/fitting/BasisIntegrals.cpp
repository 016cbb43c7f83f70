#include "fitting/BasisIntegrals.h"

#include <algorithm>
#include <cmath>

#include "basis/BSplineBase.h"
#include "basis/Integrate1D.h"
#include "core/Types.h"

namespace knotfit {
namespace {

// Calls visit(window, rows, weight) at every Gauss point of every span of the domain. Degree + 1
// points make products of two functions exact.
template <class Visit>
void ForEachGaussPoint(const BSplineBase& base, int nrDerivatives, Visit visit) {
  const int degree = base.GetDegree();
  const int width = degree + 1;
  std::vector<double> block(static_cast<size_t>(width) * (nrDerivatives + 1));
  std::vector<double*> rows(nrDerivatives + 1);
  for (int r = 0; r <= nrDerivatives; ++r) rows[r] = block.data() + r * width;

  const KnotVector& knots = base.GetKnotVector();
  Integrate1D rule(degree + 1);
  for (int i = base.MinIndex(); i < base.MaxIndex(); ++i) {
    const double a = knots[i];
    const double b = knots[i + 1];
    if (!(a < b)) continue;
    for (const auto& [t, weight] : rule.Over(a, b)) {
      const BasisWindow window = base.EvalWindow(t, nrDerivatives, rows.data());
      visit(window, rows, weight);
    }
  }
}

}  // namespace

bool IsFittable(const BSplineBase& base) {
  return base.GetDegree() >= 0 && base.CanEvaluate() &&
         std::isfinite(base.GetMax() - base.GetMin());
}

IntegralTable::IntegralTable(const BSplineBase& base, int rowOrder, int columnOrder) {
  const int degree = base.GetDegree();
  const int count = std::max(base.GetNrBaseFunctions(), 0);
  width_ = 2 * degree + 1;
  entries_.assign(count * width_, 0.0);
  if (rowOrder > degree || columnOrder > degree || !IsFittable(base)) return;

  ForEachGaussPoint(
      base, std::max(rowOrder, columnOrder),
      [&](const BasisWindow& window, const std::vector<double*>& rows, double weight) {
        const double* r = rows[rowOrder];
        const double* s = rows[columnOrder];
        for (int i = 0; i < window.nrValues; ++i) {
          double* row = &entries_[Index(FloorMod(window.first + i, count), degree - i)];
          const double scaled = weight * r[i];
          for (int j = 0; j < window.nrValues; ++j) row[j] += scaled * s[j];
        }
      });
}

std::vector<double> SupportMasses(const BSplineBase& base, int derivative) {
  const int count = std::max(base.GetNrBaseFunctions(), 0);
  std::vector<double> masses(count, 0.0);
  if (!IsFittable(base) || derivative < 0 || derivative > base.GetDegree()) return masses;
  ForEachGaussPoint(
      base, derivative,
      [&](const BasisWindow& window, const std::vector<double*>& rows, double weight) {
        const double* r = rows[derivative];
        for (int i = 0; i < window.nrValues; ++i) {
          masses[FloorMod(window.first + i, count)] += weight * r[i] * r[i];
        }
      });
  // Function i lives on the knots i ... i + degree + 1 of an open vector, and one knot earlier on a
  // closed one.
  const KnotVector& knots = base.GetKnotVector();
  const int first = base.GetClosed() ? -1 : 0;
  for (int i = 0; i < count; ++i) {
    const double length = knots[i + first + base.GetDegree() + 1] - knots[i + first];
    masses[i] = length > 0.0 ? masses[i] / length : 0.0;
  }
  return masses;
}

}  // namespace knotfit
