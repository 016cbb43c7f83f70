#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "surfacefit/KnotSpans.h"

namespace knotfit {

class BSSF_Data;

/// The deviations beyond tolerance that fell into one knot span of one direction.
struct SpanDeviation {
  int index = 0;        ///< The span: see KnotSpans.
  unsigned count = 0;   ///< Of contributions.
  double sum = 0.0;     ///< Of their normalised deviations.
  double mean = 0.0;    ///< Their parameter, weighted by deviation.
  double spread = 0.0;  ///< The sum of ((t - mean) * deviation / KnotSpans::Width())^2.

  /// How badly the span needs a knot: deviation that is spread over the span weighs more than
  /// deviation piled up at one parameter. The spread is a share of the domain, so that spans of u
  /// and of v compare alike whatever the scale of either parameter.
  double Key() const { return count >= 2 ? sum * std::sqrt(spread) : sum; }
};

/// One record for every span of each direction, with the contributions of the active samples of
/// the groups that are not ignored: a normalised deviation above 1, and for a normal sample also
/// an angular one, each counted in the span of the sample's parameter. A NaN deviation is beyond
/// tolerance and counts as an infinite one (DeviationWeight).
std::array<std::vector<SpanDeviation>, 2> GatherDeviations(const BSSF_Data& data,
                                                           const SurfaceSpans& spans);

}  // namespace knotfit
