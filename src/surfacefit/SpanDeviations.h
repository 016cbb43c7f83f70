#pragma once

#include <algorithm>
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
  /// The spread that the same deviations would have if each were spread evenly over the span.
  double evenSpread = 0.0;
  /// The spread in the parameter of the other direction, about the contributions' mean there and
  /// in shares of that direction's width.
  double acrossSpread = 0.0;
  /// The share of the squared deviations of all the span's records, within tolerance and beyond,
  /// that varies along the span where the other parameter stays nearly the same, relative to the
  /// largest share of any span of either direction with contributions (so at most 1).
  double alongShare = 0.0;

  /// How badly the span needs a knot: the deviation weighted by how widely it spreads over the
  /// span's strip of the domain, in both parameters. A knot changes the surface over the whole
  /// span, so each deviation counts as spread over the span's width as well as about the mean:
  /// deviation piled up at one point weighs by the width of its span, and of a point's two spans
  /// the wider is split. Deviation that runs along the strip weighs by its length: a ridge along u
  /// fills one v span's strip and crosses every u span over its narrow width, so that the v spans
  /// rank above them, and a ridge at an angle to both takes knots of both in the ratio of its
  /// slope. The spreads are shares of the domains, so that spans of u and of v compare alike
  /// whatever the scale of either parameter. A span along which the deviations vary less than
  /// kFlatShare of the most that any span's do ranks lower by the square of its share: along the
  /// straight height of a tube the deviations of its round section stay the same, and neither one
  /// span summing them all nor their lying at both edges across it makes a knot there useful.
  double Key() const {
    const double flat = std::min(alongShare / kFlatShare, 1.0);
    return sum * std::sqrt(spread + evenSpread + acrossSpread) * flat * flat;
  }

  static constexpr double kFlatShare = 0.5;
};

/// One record for every span of each direction, with the contributions of the active samples of
/// the groups that are not ignored: a normalised deviation above 1, and for a normal sample also
/// an angular one, each counted in the span of the sample's parameter. A NaN deviation is beyond
/// tolerance and counts as an infinite one (DeviationWeight).
std::array<std::vector<SpanDeviation>, 2> GatherDeviations(const BSSF_Data& data,
                                                           const SurfaceSpans& spans);

}  // namespace knotfit
