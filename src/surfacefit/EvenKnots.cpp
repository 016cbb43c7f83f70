#include "surfacefit/EvenKnots.h"

#include <algorithm>
#include <limits>

namespace knotfit {
namespace {

// Spans whose widths differ by less than this share of the widest count as even: evenly spread
// knots differ in their last bits.
constexpr double kSameWidth = 1e-9;

}  // namespace

bool HasUnevenKnots(const FitDirection& along) {
  const KnotVector& knots = along.Knots();
  const ParameterDomain domain = along.Domain();
  double narrowest = std::numeric_limits<double>::infinity();
  double widest = 0.0;
  for (int i = 1; i < knots.size(); ++i) {
    const double left = std::max(knots[i - 1], domain.min);
    const double right = std::min(knots[i], domain.max);
    if (!(right > left)) continue;
    narrowest = std::min(narrowest, right - left);
    widest = std::max(widest, right - left);
  }
  return widest - narrowest > kSameWidth * widest;
}

KnotVector EvenKnots(const FitDirection& along, int count) {
  FitDirection even = along;
  even.NrCtrlPoints = count;
  even.NrCtrlPointsGiven = true;
  const ParameterDomain domain = along.Domain();
  even.GenerateKnots(domain.min, domain.max);
  return even.Knots();
}

}  // namespace knotfit
