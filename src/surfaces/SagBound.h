#pragma once

#include <array>
#include <vector>

#include "geometry/Point.h"
#include "surfaces/BSplineSurface.h"

namespace knotfit {

/// How far a surface may sag away from its chords over short steps of its parameters, known from
/// its control net without evaluating it.
///
/// Along a straight path from a to b in the parameters, the surface f(s) = S(a + s (b - a)) lies at
/// its middle within max |f''| / 8 of the mean of its ends, where f'' = du² S_uu + 2 du dv S_uv +
/// dv² S_vv for the step (du, dv). Over each knot cell the second derivatives are bounded by the
/// largest of their control points there, whose convex hull holds them. For steps that reach at
/// most `reach` in each parameter, the bound at a parameter covers every path from it that stays in
/// the domain.
///
/// The curve's judgement between its points bounds a curve's bend otherwise: per knot span, by the
/// second derivative at the span's two ends, since a cubic's second derivative runs linearly along
/// the span and its ends bound it exactly. Over a knot cell of a surface S_uu runs linearly in u
/// but as a cubic in v, so the values at a cell's corners bound nothing inside it; and a step to a
/// neighbour may cross cells and bend by the mixed derivative too. Only the hull of the control
/// points holds every second derivative over a cell, so that is what serves here.
class SagBound {
 public:
  SagBound(const BSplineSurface<Point<3>>& surface, const Point<2>& reach);

  /// The most that the surface at the middle of a step from `uv` may lie from the mean of the
  /// surface at the step's ends. Infinite outside the domain, where the net is not finite, and
  /// where the step may cross a knot line at which the surface is not once continuously
  /// differentiable, as at a crease: there no bound on the second derivative holds.
  double At(const Point<2>& uv) const;

 private:
  /// The distinct knots of the domain in one direction, from its start to its end.
  std::array<std::vector<double>, 2> breaks_;
  /// The bound for each knot cell, those of one u cell after another.
  std::vector<double> sags_;
};

}  // namespace knotfit
