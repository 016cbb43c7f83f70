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
    distinct_[d] = list.empty() ? 0 : 1;
    for (std::size_t k = 1; k < list.size(); ++k) distinct_[d] += list[k] != list[k - 1] ? 1 : 0;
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
  if (bounded_ && static_cast<std::size_t>(count) > distinct_[direction]) return false;

  const Parameters& t = parameters_[direction];
  // Whether a record lies in [a, b], or in [a, b) without `end`.
  const auto holding = [&](double a, double b, bool end) {
    const auto first = std::lower_bound(t.begin(), t.end(), a);
    return first != t.end() && (end ? *first <= b : *first < b);
  };
  const KnotSpans spans(refined);
  const int last = refined.MaxIndex();
  for (int span = refined.MinIndex() + 1; span <= last; ++span) {
    const double left = spans.Left(span);
    const double right = spans.Right(span);
    if (!(left < right)) continue;
    // Firmly, each half with both its ends holds a record: a span that holds records only at one
    // end leaves the surface between them and the next ones to the control points alone.
    const double middle = Midpoint(left, right);
    const bool held = firmly ? holding(left, middle, true) && holding(middle, right, true)
                             : holding(left, right, span == last);
    if (!held) return false;
  }
  return true;
}

}  // namespace knotfit
