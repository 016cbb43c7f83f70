#include "surfacefit/EvenKnots.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fitting/ParameterNeighbours.h"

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

double FarthestApartBetweenRecords(const BSSF_Data& data, const PointSurface& other,
                                   const std::vector<Point<2>>& otherParameters) {
  struct Site {
    Point<2> Parameter;
    double tolerance;
    Point<2> onOther;
  };
  std::vector<Site> sites;
  data.ForEachUsableRecord([&](const auto& group, const auto& record, std::size_t slot) {
    sites.push_back({record.Parameter, group.Tolerance * data.SystemScale,
                     slot < otherParameters.size() ? otherParameters[slot] : record.Parameter});
  });
  // Round a closed direction the short way: a pair that two fits seat on either side of the
  // seam lies apart by a period less than its step.
  const auto halfway = [](const PointSurface& on, const Point<2>& a, const Point<2>& b) {
    Point<2> middle;
    for (const Direction d : kDirections) {
      const ParameterDomain domain = DomainOf(on.GetBase(d));
      double far = b[d];
      if (domain.closed && std::abs(far - a[d]) > domain.Length() / 2.0) {
        far += far > a[d] ? -domain.Length() : domain.Length();
      }
      middle[d] = domain.Wrap(Midpoint(a[d], far));
    }
    return middle;
  };
  const PointSurface& surface = data.FittedSurface;
  ParameterNeighbours neighbours;
  double farthest = 0.0;
  for (std::size_t index = 0; index < sites.size(); ++index) {
    const Site& site = sites[index];
    for (const std::size_t near : neighbours.AroundDiagonally(sites, index)) {
      if (near == ParameterNeighbours::kNone) continue;
      const Site& next = sites[near];
      const double apart = Distance(surface.Eval(halfway(surface, site.Parameter, next.Parameter)),
                                    other.Eval(halfway(other, site.onOther, next.onOther))) /
                           std::max(site.tolerance, next.tolerance);
      // Written so that a NaN distance is the farthest.
      if (!(apart <= farthest)) farthest = apart;
    }
  }
  return farthest;
}

}  // namespace knotfit
