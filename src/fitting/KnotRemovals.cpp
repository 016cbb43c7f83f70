#include "fitting/KnotRemovals.h"

#include <algorithm>
#include <iterator>

namespace knotfit {

KnotRemovals::KnotRemovals(std::span<const double> knots) : start_(knots.begin(), knots.end()) {
  std::sort(start_.begin(), start_.end());
}

std::vector<double> KnotRemovals::Removable(std::span<const double> knots) const {
  std::vector<double> removable;
  std::vector<double> sorted(knots.begin(), knots.end());
  std::sort(sorted.begin(), sorted.end());
  std::set_difference(sorted.begin(), sorted.end(), start_.begin(), start_.end(),
                      std::back_inserter(removable));
  return removable;
}

bool KnotRemovals::WasTakenOut(double knot) const {
  return std::find(out_.begin(), out_.end(), knot) != out_.end();
}

}  // namespace knotfit
