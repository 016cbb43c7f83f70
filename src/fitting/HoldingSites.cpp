#include "fitting/HoldingSites.h"

#include <algorithm>
#include <cmath>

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

}  // namespace knotfit
