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
