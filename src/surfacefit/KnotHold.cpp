#include "surfacefit/KnotHold.h"

#include <algorithm>
#include <cmath>

#include "basis/ControlPlan.h"
#include "basis/ParameterDomain.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/KnotSpans.h"

namespace knotfit {
namespace {

using Parameters = std::vector<double>;

}  // namespace

KnotHold::KnotHold(const BSSF_Data& data)
    : bases_{&data.Along(kU).Base, &data.Along(kV).Base}, bounded_(!data.HasSmoothnessTerm()) {
  const std::array<ParameterDomain, 2> domains = {DomainOf(*bases_[kU]), DomainOf(*bases_[kV])};
  data.ForEachUsableRecord([&](const auto&, const auto& record, std::size_t) {
    for (const Direction d : kDirections) {
      const double t = domains[d].Wrap(record.Parameter[d]);
      if (!std::isnan(t)) parameters_[d].push_back(t);
    }
  });
  for (const Direction d : kDirections) {
    Parameters& list = parameters_[d];
    std::sort(list.begin(), list.end());
    // Parameters lie apart where they differ by more than half the mean step between all of them:
    // even ones differ by the step, the corrected parameters of one row of points by far less.
    if (list.empty()) continue;
    const double step =
        list.size() < 2 ? 0.0
                        : (list.back() - list.front()) / static_cast<double>(list.size() - 1) / 2.0;
    std::size_t first = 0;
    for (std::size_t k = 1; k <= list.size(); ++k) {
      if (k < list.size() && !(list[k] - list[k - 1] > step)) continue;
      sites_[d].push_back(Midpoint(list[first], list[k - 1]));
      first = k;
    }
  }
}

bool KnotHold::operator()(Direction direction, const std::vector<double>& taken, double knot,
                          bool firmly) const {
  std::vector<double> knots = taken;
  knots.push_back(knot);
  const BSplineBase& base = *bases_[direction];
  const std::optional<ControlPlan> plan = PlanInsertion(base, knots);
  if (!plan) return true;
  const BSplineBase refined(base.GetDegree(), plan->knots);
  const int count = refined.GetNrBaseFunctions();
  if (count <= base.GetNrBaseFunctions()) return true;
  if (bounded_ && static_cast<std::size_t>(count) > sites_[direction].size()) return false;

  // Whether a value of `t` lies in [a, b], or in [a, b) without `end`.
  const auto holding = [](const Parameters& t, double a, double b, bool end) {
    const auto first = std::lower_bound(t.begin(), t.end(), a);
    return first != t.end() && (end ? *first <= b : *first < b);
  };
  const KnotSpans spans(refined);
  const int last = refined.MaxIndex();
  for (int span = refined.MinIndex() + 1; span <= last; ++span) {
    const double left = spans.Left(span);
    const double right = spans.Right(span);
    if (!(left < right)) continue;
    // Firmly, each half holds a site, the last span's also on its end: a span that holds records
    // only at one end leaves the surface between them and the next ones to the control points.
    const double middle = Midpoint(left, right);
    const bool held = firmly ? holding(sites_[direction], left, middle, true) &&
                                   holding(sites_[direction], middle, right, span == last)
                             : holding(parameters_[direction], left, right, span == last);
    if (!held) return false;
  }
  return true;
}

}  // namespace knotfit
