#include "fitting/BasisHold.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "basis/ParameterDomain.h"
#include "core/Types.h"

namespace knotfit {

std::vector<double> BasisHold::Peaks(const BSplineBase& base, std::span<const double> sites) {
  const int count = base.GetNrBaseFunctions();
  std::vector<double> peaks(static_cast<size_t>(std::max(count, 0)), 0.0);
  if (count <= 0) return peaks;
  const ParameterDomain domain = DomainOf(base);
  // A function that reaches beyond an open domain, as on knots that are not clamped, is held
  // there by nothing the fit knows of, and counts as held.
  if (!domain.closed) {
    const auto knots = base.GetKnotVector().Values();
    const int degree = base.GetDegree();
    for (int i = 0; i < count; ++i) {
      if (knots[i] < domain.min || knots[i + degree + 1] > domain.max) {
        peaks[static_cast<size_t>(i)] = std::numeric_limits<double>::infinity();
      }
    }
  }
  std::vector<double> values(static_cast<size_t>(base.GetDegree()) + 1);
  for (double t : sites) {
    if (domain.closed) t = domain.Wrap(t);
    // Written so that a NaN parameter holds nothing.
    if (!(domain.min <= t && t <= domain.max)) continue;
    const BasisWindow window = base.EvalWindow(t, values.data());
    for (int k = 0; k < window.nrValues; ++k) {
      double& peak = peaks[static_cast<size_t>(FloorMod(window.first + k, count))];
      peak = std::max(peak, values[static_cast<size_t>(k)]);
    }
  }
  return peaks;
}

}  // namespace knotfit
