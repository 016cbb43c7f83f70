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

// The base with `knots` inserted, or nothing when they add no knot.
std::optional<BSplineBase> Refined(const BSplineBase& base, const std::vector<double>& knots) {
  if (knots.empty()) return std::nullopt;
  const std::optional<ControlPlan> plan = PlanInsertion(base, knots);
  if (!plan) return std::nullopt;
  return BSplineBase(base.GetDegree(), plan->knots);
}

// The sorted parameters that fall into a span: [left, right), or up to and with `right` for the
// last span of the domain.
std::pair<Parameters::const_iterator, Parameters::const_iterator> InSpan(const Parameters& t,
                                                                         const KnotSpans& spans,
                                                                         int span, bool last) {
  const auto begin = std::lower_bound(t.begin(), t.end(), spans.Left(span));
  const auto end = last ? std::upper_bound(begin, t.end(), spans.Right(span))
                        : std::lower_bound(begin, t.end(), spans.Right(span));
  return {begin, end};
}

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

std::optional<double> KnotHold::operator()(Direction direction, const std::vector<double>& taken,
                                           double knot) const {
  if (Holds(direction, taken, knot)) return knot;
  const std::optional<double> moved = MiddleOfSpan(direction, taken, knot);
  if (moved && Holds(direction, taken, *moved)) return moved;
  return std::nullopt;
}

bool KnotHold::Holds(Direction direction, const std::vector<double>& taken, double knot) const {
  std::vector<double> knots = taken;
  knots.push_back(knot);
  const BSplineBase& base = *bases_[direction];
  const std::optional<BSplineBase> refined = Refined(base, knots);
  if (!refined || refined->GetNrBaseFunctions() <= base.GetNrBaseFunctions()) return true;
  if (bounded_ && static_cast<std::size_t>(refined->GetNrBaseFunctions()) > distinct_[direction]) {
    return false;
  }
  const KnotSpans spans(*refined);
  const int last = refined->MaxIndex();
  for (int span = refined->MinIndex() + 1; span <= last; ++span) {
    if (!(spans.Left(span) < spans.Right(span))) continue;
    const auto [begin, end] = InSpan(parameters_[direction], spans, span, span == last);
    if (begin == end) return false;
  }
  return true;
}

std::optional<double> KnotHold::MiddleOfSpan(Direction direction, const std::vector<double>& taken,
                                             double knot) const {
  const std::optional<BSplineBase> refined = Refined(*bases_[direction], taken);
  const BSplineBase& base = refined ? *refined : *bases_[direction];
  const KnotSpans spans(base);
  const std::optional<int> span = spans.Find(knot);
  if (!span) return std::nullopt;
  const auto [begin, end] = InSpan(parameters_[direction], spans, *span, *span == base.MaxIndex());
  if (end - begin < 2) return std::nullopt;
  // The two distinct parameters nearest the middle record, one on either side of the knot.
  auto middle = begin + (end - begin) / 2;
  double below = *(middle - 1);
  auto above = std::upper_bound(middle, end, below);
  if (above == end) {
    above = std::lower_bound(begin, middle, below);
    if (above == begin) return std::nullopt;
    return Midpoint(*(above - 1), below);
  }
  return Midpoint(below, *above);
}

}  // namespace knotfit
