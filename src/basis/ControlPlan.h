#pragma once

#include <optional>
#include <vector>

#include "basis/KnotVector.h"

namespace knotfit {

class BSplineBase;

/// A change of a spline's knots, with the recipe for its new control elements. It is worked out
/// from the basis alone, so it applies to points, to flats and to whole rows of a control net.
struct ControlPlan {
  /// An old control element, by an index that may lie in any period, or the result of a blend.
  struct Source {
    int index;
    bool blended = false;
  };

  /// (1 - weight) from + weight to. The weight is never 0 or 1, for a flat would absorb its partner
  /// even then.
  struct Blend {
    Source from;
    Source to;
    double weight;
  };

  KnotVector knots;
  std::vector<Blend> blends;     ///< Each uses only those before it.
  std::vector<Source> elements;  ///< One for each basis function over the new knots.

  /// The new control elements. `fetch(i)` returns the old element i, continued periodically for a
  /// closed spline; `combine(a, w, b)` makes a := (1 - w) a + w b.
  template <class Element, class Fetch, class Combine>
  std::vector<Element> Apply(Fetch fetch, Combine combine) const {
    std::vector<Element> blended;
    const auto valueOf = [&](Source source) -> Element {
      if (source.blended) return blended[source.index];
      return fetch(source.index);
    };
    blended.reserve(blends.size());
    for (const Blend& blend : blends) {
      blended.push_back(valueOf(blend.from));
      combine(blended.back(), blend.weight, valueOf(blend.to));
    }
    std::vector<Element> result;
    result.reserve(elements.size() + 1);  // a periodic curve appends its overlap element
    for (const Source source : elements) result.push_back(valueOf(source));
    return result;
  }
};

/// Inserts `knots`, in any order, and keeps the shape. They are wrapped into a closed domain. Those
/// outside an open one, NaNs, and copies beyond a multiplicity of degree + 1 are passed over.
/// Returns nothing when no knot remains or the domain has no length.
std::optional<ControlPlan> PlanInsertion(const BSplineBase& base, std::vector<double> knots);

/// The same for `count` copies of `t`.
std::optional<ControlPlan> PlanInsertion(const BSplineBase& base, double t, unsigned count);

/// Reverses the direction: the new spline at first knot + last knot - t is the old one at t.
ControlPlan PlanReversal(const BSplineBase& base);

/// Cuts out the open spline over [a, b], a <= b. Both must have been inserted degree + 1 times.
/// Over a closed basis they may lie in any period, and any number of periods apart.
/// Returns nothing for bounds outside an open domain, or too far out to number their knots.
std::optional<ControlPlan> PlanCut(const BSplineBase& base, double a, double b);

/// Whether PlanCut, after the insertions of a cut, can number the knots of a cut at `bound`: false
/// only for a bound so many periods from a closed domain that periods times basis functions pass a
/// quarter of INT_MAX.
bool CutReaches(const BSplineBase& base, double bound);

/// Continues the first or last piece of an open spline to `t`, where its domain then begins or
/// ends. Returns nothing when `t` is inside the domain or not finite, or there is no piece.
std::optional<ControlPlan> PlanExtension(const BSplineBase& base, double t);

}  // namespace knotfit
