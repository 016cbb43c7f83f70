#include "basis/ControlPlan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "basis/BSplineBase.h"
#include "basis/ParameterDomain.h"
#include "core/Types.h"

namespace knotfit {
namespace {

using Source = ControlPlan::Source;

/// A control element depends on `degree` consecutive knots. This is the index of the first of them
/// less the index of the element.
int KnotOffset(const BSplineBase& base) { return base.GetClosed() ? 0 : 1; }

Source AddBlend(ControlPlan& plan, Source from, double weight, Source to) {
  if (weight == 0.0) return from;
  if (weight == 1.0) return to;
  plan.blends.push_back({from, to, weight});
  return {static_cast<int>(plan.blends.size()) - 1, true};
}

std::vector<Source> OldElements(int first, int count, int step = 1) {
  std::vector<Source> elements;
  elements.reserve(std::max(count, 0));
  for (int i = 0; i < count; ++i) elements.push_back({first + step * i});
  return elements;
}

/// Those of `wanted` that can be inserted, wrapped and ascending.
std::vector<double> Admit(const BSplineBase& base, std::vector<double> wanted) {
  const ParameterDomain domain = DomainOf(base);
  std::map<double, int> admitted;
  for (double& t : wanted) t = domain.closed ? domain.Wrap(t) : t;
  std::erase_if(wanted, [&](double t) {
    if (!domain.Contains(t)) return true;
    const double knot = domain.closed && t == domain.max ? domain.min : t;
    return base.GetKnotVector().Multiplicity(knot) + admitted[knot]++ > base.GetDegree();
  });
  std::sort(wanted.begin(), wanted.end());
  return wanted;
}

/// The knots after an insertion, and which of them are new.
struct Refinement {
  KnotVector knots;
  std::vector<char> isNew;  // of a closed vector, for one period
};

Refinement Merge(const KnotVector& old, const std::vector<double>& added) {
  std::vector<double> values;
  std::vector<char> isNew;
  const auto append = [&](double knot, bool inserted) {
    values.push_back(knot);
    isNew.push_back(inserted);
  };
  // The last knot of a closed vector belongs to the next period, so it has to stay the last.
  const int count = old.size() - (old.GetClosed() ? 1 : 0);
  auto next = added.begin();
  for (int i = 0; i < count; ++i) {
    while (next != added.end() && *next < old[i]) append(*next++, true);
    append(old[i], false);
  }
  while (next != added.end()) append(*next++, true);
  if (old.GetClosed()) values.push_back(old.back());
  return {KnotVector(std::move(values), old.GetClosed()), std::move(isNew)};
}

/// Boehm's rule for all new knots in one sweep from left to right. The knots behind the sweep are
/// refined and those ahead are not yet. Over closed knots it simply runs on into the next periods
/// until the elements of the first are final, which also serves periods shorter than the degree.
ControlPlan Sweep(const BSplineBase& base, Refinement refinement) {
  const KnotVector& old = base.GetKnotVector();
  const int degree = base.GetDegree();
  const int offset = KnotOffset(base);
  const int perPeriod = static_cast<int>(refinement.isNew.size());
  const int count = base.GetNrBaseFunctions() + refinement.knots.size() - old.size();

  ControlPlan plan{std::move(refinement.knots), {}, {}};
  // Entry degree + i is the element whose first knot has the index i.
  std::vector<Source> elements = OldElements(-degree - offset, degree);
  int ahead = 0;  // the next old knot
  for (int index = 0; index < count + offset + std::max(degree - 1, 0); ++index) {
    elements.push_back({ahead - offset});
    if (!refinement.isNew[index % perPeriod]) {
      ++ahead;
      continue;
    }
    const double t = plan.knots[index];
    for (int i = degree - 1; i >= 0; --i) {
      const int first = index - degree + i;
      const double low = first < 0 ? old[first] : plan.knots[first];
      const double weight = low < t ? (t - low) / (old[ahead + i] - low) : 0.0;
      Source& element = elements[degree + first + 1];
      element = AddBlend(plan, elements[degree + first], weight, element);
    }
  }
  const auto first = elements.begin() + degree + offset;
  plan.elements.assign(first, first + count);
  return plan;
}

/// The whole periods from the wrapped value of `bound` to `bound`, in a closed domain.
double PeriodsAway(const ParameterDomain& domain, double bound) {
  return std::round((bound - domain.Wrap(bound)) / domain.Length());
}

// A quarter of the range of int leaves room for the indices that a cut works out from there.
bool IsNumbered(double shift) { return std::abs(shift) < INT_MAX / 4; }

/// The copies of the knot `bound`. A closed basis got them at the wrapped value, and shifting that
/// back need not give `bound` again, so they are found there and moved by whole periods.
std::optional<KnotRun> LocateCut(const BSplineBase& base, double bound) {
  const ParameterDomain domain = DomainOf(base);
  if (domain.Contains(bound)) return base.GetKnotVector().Locate(bound);
  if (!domain.closed) return std::nullopt;

  const double shift = PeriodsAway(domain, bound) * base.GetNrBaseFunctions();
  if (!IsNumbered(shift)) return std::nullopt;
  const KnotRun run = base.GetKnotVector().Locate(domain.Wrap(bound));
  return KnotRun{run.lower + static_cast<int>(shift), run.upper + static_cast<int>(shift)};
}

}  // namespace

std::optional<ControlPlan> PlanInsertion(const BSplineBase& base, std::vector<double> knots) {
  if (!(base.GetMin() < base.GetMax())) return std::nullopt;
  const std::vector<double> added = Admit(base, std::move(knots));
  if (added.empty()) return std::nullopt;
  return Sweep(base, Merge(base.GetKnotVector(), added));
}

std::optional<ControlPlan> PlanInsertion(const BSplineBase& base, double t, unsigned count) {
  return PlanInsertion(base, std::vector(std::min(count, base.GetDegree() + 1U), t));
}

ControlPlan PlanReversal(const BSplineBase& base) {
  const KnotVector& old = base.GetKnotVector();
  const double sum = old.front() + old.back();
  std::vector<double> knots;
  for (int i = old.size() - 1; i >= 0; --i) knots.push_back(sum - old[i]);

  const int count = base.GetNrBaseFunctions();
  const int first = base.GetClosed() ? count + 1 - base.GetDegree() : count - 1;
  return {KnotVector(std::move(knots), old.GetClosed()), {}, OldElements(first, count, -1)};
}

bool CutReaches(const BSplineBase& base, double bound) {
  const ParameterDomain domain = DomainOf(base);
  if (!domain.closed || domain.Contains(bound)) return true;
  // The knots of both ends of the cut, degree + 1 each, come in before it is planned.
  const int functions = base.GetNrBaseFunctions() + 2 * (base.GetDegree() + 1);
  return IsNumbered(PeriodsAway(domain, bound) * functions);
}

std::optional<ControlPlan> PlanCut(const BSplineBase& base, double a, double b) {
  const std::optional<KnotRun> start = LocateCut(base, a);
  const std::optional<KnotRun> end = LocateCut(base, b);
  if (!start || !end) return std::nullopt;
  const int order = base.GetDegree() + 1;
  if (start->Multiplicity() < order || end->Multiplicity() < order) return std::nullopt;

  std::vector<double> knots(start->Multiplicity(), a);
  for (int i = start->upper; i < end->upper; ++i) {
    knots.push_back(i >= end->lower ? b : std::clamp(base.GetKnotVector()[i], a, b));
  }
  const int count = static_cast<int>(knots.size()) - order;
  const int first = start->lower + 1 - KnotOffset(base);
  return ControlPlan{KnotVector(std::move(knots)), {}, OldElements(first, count)};
}

std::optional<ControlPlan> PlanExtension(const BSplineBase& base, double t) {
  const ParameterDomain domain = DomainOf(base);
  if (domain.closed || !(domain.min < domain.max) || !std::isfinite(t) || domain.Contains(t)) {
    return std::nullopt;
  }
  // Knots and elements are taken from the extended end inwards, so one scheme serves both ends.
  // Elements further out than those of the end piece have no support in the domain and are dropped.
  const KnotVector& old = base.GetKnotVector();
  const int degree = base.GetDegree();
  const bool atStart = t < domain.min;
  const int step = atStart ? 1 : -1;
  const int inner = atStart ? old.Locate(domain.min).upper : old.Locate(domain.max).lower - 1;
  const int count = atStart ? old.size() - inner : inner + 1;

  ControlPlan plan;
  plan.elements = OldElements(atStart ? inner - degree - 1 : inner, count, step);
  for (int level = 0; level < degree; ++level) {
    for (int i = 0; i < degree - level; ++i) {
      const double behind = old[inner + step * (level + i - degree)];
      const double weight = (t - behind) / (old[inner + step * i] - behind);
      plan.elements[i] = AddBlend(plan, plan.elements[i], weight, plan.elements[i + 1]);
    }
  }
  if (!atStart) std::reverse(plan.elements.begin(), plan.elements.end());

  std::vector<double> knots(degree + 1, t);
  for (int i = 0; i < count; ++i) knots.push_back(old[inner + step * i]);
  plan.knots = KnotVector(std::move(knots));
  return plan;
}

}  // namespace knotfit
