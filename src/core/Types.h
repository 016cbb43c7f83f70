#pragma once

#include <cfloat>  // DBL_MAX and DBL_EPSILON
#include <limits>

namespace knotfit {

/// Stands for a result that cannot be computed. Test for it with std::isnan.
inline constexpr double UndefinedValue = std::numeric_limits<double>::quiet_NaN();
static_assert(UndefinedValue != UndefinedValue, "Users of the marker test it with std::isnan.");

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

/// The period, counted from 0, in which `index` lies. `period` must be positive.
constexpr int FloorDiv(int index, int period) { return index / period - (index % period < 0); }

/// The place of `index` within its period, in [0, period). `period` must be positive.
constexpr int FloorMod(int index, int period) {
  // Most indices lie within the period already, and they skip the slow division.
  if (index >= 0 && index < period) return index;
  const int rest = index % period;
  return rest < 0 ? rest + period : rest;
}

}  // namespace knotfit
