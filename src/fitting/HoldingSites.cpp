#include "fitting/HoldingSites.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "basis/ParameterDomain.h"

namespace knotfit {

HoldingSites::HoldingSites(std::vector<double> sites) : sites_(std::move(sites)) {
  sites_.erase(std::remove_if(sites_.begin(), sites_.end(), [](double t) { return std::isnan(t); }),
               sites_.end());
  std::sort(sites_.begin(), sites_.end());
}

bool HoldingSites::Any(double from, bool withFrom, double to, bool withTo) const {
  const auto first = withFrom ? std::lower_bound(sites_.begin(), sites_.end(), from)
                              : std::upper_bound(sites_.begin(), sites_.end(), from);
  return first != sites_.end() && (withTo ? *first <= to : *first < to);
}

bool HoldingSites::Hold(double left, double right, bool throughRight, HoldStrength strength) const {
  if (strength == HoldStrength::kLoose) return Any(left, true, right, throughRight);
  // The middle belongs to one half only: a single site there leaves the other half to the
  // neighbouring spans' records.
  const double middle = Midpoint(left, right);
  return Any(left, true, middle, true) && Any(middle, false, right, throughRight);
}

std::pair<HoldingSites::Iterator, HoldingSites::Iterator> HoldingSites::Within(
    double left, double right, bool throughRight) const {
  const auto from = std::lower_bound(sites_.begin(), sites_.end(), left);
  const auto to = throughRight ? std::upper_bound(from, sites_.end(), right)
                               : std::lower_bound(from, sites_.end(), right);
  return {from, to};
}

bool HoldingSites::HoldsTwo(double left, double right, bool throughRight) const {
  const auto [from, to] = Within(left, right, throughRight);
  return to - from >= 2 && *from != *(to - 1);
}

double HoldingSites::Split(double left, double right, bool throughRight) const {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const auto [from, to] = Within(left, right, throughRight);
  if (to - from < 2 || *from == *(to - 1)) return kNaN;
  const double middle = Midpoint(left, right);
  if (*from < middle && middle <= *(to - 1)) return middle;
  // The sites all lie on one side of the middle: part them at the gap nearest their median.
  const auto median = from + (to - from) / 2;
  auto after = std::upper_bound(from, to, *(median - 1));
  if (after == to) after = std::upper_bound(from, to, *from);
  const double knot = Midpoint(*(after - 1), *after);
  return *from < knot && knot <= *(to - 1) ? knot : kNaN;
}

}  // namespace knotfit
