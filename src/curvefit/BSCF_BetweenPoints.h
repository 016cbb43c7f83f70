#pragma once

#include <utility>
#include <vector>

#include "curvefit/BSCF_Data.h"

namespace knotfit {

/// Judges a curve between its points: a fit whose every point lies within tolerance may still run
/// far away between two points that neighbour in parameter, where no record holds it.
///
/// The neighbours are the active records of one point group, taken in the order of their
/// parameters, once round a closed curve. Between two of them the curve must stay within
/// `kStrayTolerances` tolerances of the segment that joins them, or within their distance apart
/// where that is more. Where they sample the shape finely, their distance apart at most the radius
/// of the circle through them and a neighbour, the curve must stay within `kStrayTolerances`
/// tolerances of that circle's arc: twice the arc's distance from the segment is added to the
/// bound.
template <class P>
class BSCF_BetweenPoints {
 public:
  static constexpr double kStrayTolerances = 3.0;
  /// The curve is judged at this many points evenly inside each step of parameter.
  static constexpr int kSamples = 7;
  /// Two points sample the shape finely where they lie at most this share of the circle's radius
  /// apart, an arc of 30 degrees. The circle is a guess from three points, and at a cusp or a sharp
  /// turn it is far wider than the shape bends: a wider step is judged by the segment alone.
  static constexpr double kFineStep = 0.5;
  /// The circle's sagitta counts this many times in the bound: where the curvature changes along
  /// the step, the shape's own sagitta differs from the guess by about as much again. Once, an
  /// exact spline on points 1e-6 apart in tolerance strayed by 1.03 of its bound.
  static constexpr double kSagittaSlack = 2.0;

  /// The largest distance of the current curve from the segments between neighbours, each in
  /// units of its bound: above 1 where the curve strays. 0 without two neighbours, NaN where the
  /// curve cannot be evaluated.
  static double WorstStray(const BSCF_Data<P>& data);
  /// The steps where the current curve strays: for each, the parameter of its sample farthest
  /// from the segment and that distance in units of its bound. Empty where the curve cannot be
  /// evaluated.
  static void Strays(const BSCF_Data<P>& data, std::vector<std::pair<double, double>>& strays);
};

}  // namespace knotfit
