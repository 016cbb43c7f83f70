#include "surfacefit/EvenKnots.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace knotfit {

KnotVector EvenKnots(const FitDirection& along, int count) {
  FitDirection even = along;
  even.NrCtrlPoints = count;
  even.NrCtrlPointsGiven = true;
  const ParameterDomain domain = along.Domain();
  even.GenerateKnots(domain.min, domain.max);
  return even.Knots();
}

PointSurface OnOtherKnots(const PointSurface& surface, Direction direction,
                          const BSplineBase& base) {
  const BSplineBase& held = surface.GetBase(direction);
  if (surface.IsEmpty() || held.GetDegree() != base.GetDegree() ||
      held.GetClosed() != base.GetClosed()) {
    return {};
  }
  const ControlNet<Point<3>>& net = surface.GetControlNet();
  const Direction across = direction == kU ? kV : kU;
  const int count = base.GetNrBaseFunctions();
  const int width = net.dim(across);
  const KnotVector averages = base.GetKnotAverages();
  const ParameterDomain domain = DomainOf(held);
  ControlNet<Point<3>> other =
      direction == kU ? ControlNet<Point<3>>(count, width) : ControlNet<Point<3>>(width, count);
  std::vector<double> values(static_cast<std::size_t>(held.GetDegree()) + 1);
  for (int k = 0; k < count; ++k) {
    const BasisWindow window = held.EvalWindow(domain.Wrap(averages[k]), values.data());
    if (window.nrValues == 0) return {};
    for (int j = 0; j < width; ++j) {
      Point<3> sum{0.0, 0.0, 0.0};
      for (int a = 0; a < window.nrValues; ++a) {
        const int i = window.first + a;
        const Point<3>& p = direction == kU ? net(i, j) : net(j, i);
        for (int c = 0; c < 3; ++c) sum[c] += values[a] * p[c];
      }
      (direction == kU ? other(k, j) : other(j, k)) = sum;
    }
  }
  const KnotVector& knotsU = direction == kU ? base.GetKnotVector() : surface.GetKnotVector(kU);
  const KnotVector& knotsV = direction == kV ? base.GetKnotVector() : surface.GetKnotVector(kV);
  return PointSurface(surface.GetDegree(kU), surface.GetDegree(kV), knotsU, knotsV,
                      std::move(other));
}

}  // namespace knotfit
