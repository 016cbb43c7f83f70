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

double FarthestApartBetweenRecords(const BSSF_Data& data, const PointSurface& other) {
  struct Site {
    Point<2> Parameter;
    double tolerance;
  };
  std::vector<Site> sites;
  data.ForEachUsableRecord([&](const auto& group, const auto& record, std::size_t) {
    sites.push_back({record.Parameter, group.Tolerance * data.SystemScale});
  });
  const PointSurface& surface = data.FittedSurface;
  ParameterNeighbours neighbours;
  double farthest = 0.0;
  for (std::size_t index = 0; index < sites.size(); ++index) {
    const Site& site = sites[index];
    for (const std::size_t near : neighbours.AroundDiagonally(sites, index)) {
      if (near == ParameterNeighbours::kNone) continue;
      const Site& next = sites[near];
      const Point<2> middle{Midpoint(site.Parameter[kU], next.Parameter[kU]),
                            Midpoint(site.Parameter[kV], next.Parameter[kV])};
      const double apart = Distance(surface.Eval(middle), other.Eval(middle)) /
                           std::max(site.tolerance, next.tolerance);
      // Written so that a NaN distance is the farthest.
      if (!(apart <= farthest)) farthest = apart;
    }
  }
  return farthest;
}

}  // namespace knotfit
