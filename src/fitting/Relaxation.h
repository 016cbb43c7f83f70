#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "geometry/Point.h"

namespace knotfit {

/// The tolerance beyond which a group of points whose box runs from `lo` to `hi` means no more: the
/// diagonal of that box, at any scale, and 1 for points that all coincide, whose box has none.
/// A fit's data cut their groups' tolerances to it, and its relaxation stops there.
template <int N>
double ToleranceBound(const Point<N>& lo, const Point<N>& hi) {
  const double diagonal = Distance(lo, hi);
  return diagonal == 0.0 ? 1.0 : diagonal;
}

/// The most times that a fit loop relaxes its tolerances, however slowly they grow.
inline constexpr int kMostRelaxations = 1000;

/// Whether a fit that failed at `tolerance` may be tried again at `relaxed`. Only a finite step
/// upwards counts, so a loop of retries ends whatever the multiplicator and the limit are.
inline bool IsValidRelaxation(double tolerance, double relaxed, double limit) {
  return std::isfinite(relaxed) && relaxed > tolerance && relaxed <= limit;
}

/// The same for a tolerance that means no more than `bound` beyond it: the value in force, the
/// smaller of `relaxed` and `bound`, is what may not pass the limit.
inline bool IsValidRelaxation(double tolerance, double relaxed, double bound, double limit) {
  return IsValidRelaxation(tolerance, relaxed, std::numeric_limits<double>::infinity()) &&
         std::min(relaxed, bound) <= limit;
}

/// Holds the tolerances of groups as the host gave them, and puts them back when it goes, however
/// the fit ends. A fit relaxes them for its own attempts only: the next one asks for what was
/// given again, as a fresh fitter would.
template <class Groups>
class GivenTolerances {
 public:
  explicit GivenTolerances(Groups& groups) : groups_(groups) {
    for (const Group& group : groups) given_.push_back(Of(group));
  }
  GivenTolerances(const GivenTolerances&) = delete;
  GivenTolerances& operator=(const GivenTolerances&) = delete;
  ~GivenTolerances() {
    auto given = given_.begin();
    for (auto group = groups_.begin(); group != groups_.end() && given != given_.end();
         ++group, ++given) {
      group->Tolerance = given->distance;
      if constexpr (kHasAngle) group->AngularTolerance = given->angle;
    }
  }

 private:
  using Group = typename Groups::value_type;
  static constexpr bool kHasAngle = requires(Group group) { group.AngularTolerance; };
  struct Tolerances {
    double distance;
    double angle;
  };
  static Tolerances Of(const Group& group) {
    if constexpr (kHasAngle) {
      return {group.Tolerance, group.AngularTolerance};
    } else {
      return {group.Tolerance, 0.0};
    }
  }

  Groups& groups_;
  std::vector<Tolerances> given_;
};

}  // namespace knotfit
