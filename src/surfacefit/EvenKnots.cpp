#include "surfacefit/EvenKnots.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fitting/ParameterNeighbours.h"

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
