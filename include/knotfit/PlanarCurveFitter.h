#pragma once

#include <knotfit/Export.h>
#include <knotfit/FitCallback.h>

namespace knotfit {

/// Fits a B-spline curve to points (x, y) in the plane.
class KNOTFIT_EXPORT PlanarCurveFitter {
 public:
  PlanarCurveFitter();
  PlanarCurveFitter(const PlanarCurveFitter& other);
  PlanarCurveFitter& operator=(const PlanarCurveFitter& other);
  ~PlanarCurveFitter();

#include <knotfit/CurveFitterMembers.h>

  /// The direction (x, y) of the curve at an end whose point is set. Neither its length nor its
  /// sign counts; the zero vector asks for nothing. Fit() fails for a tangent whose line passes
  /// farther than about 4.5e15 from the origin, where the line's direction is lost in rounding.
  void SetStartTangent(const double* direction);
  void SetEndTangent(const double* direction);

  /// The curvature vector (x, y) at an end whose point and tangent are set. It points to the centre
  /// of curvature and its length is 1 / radius. Needs a degree of at least 2.
  /// Fit() then fits a second time with the curvature imposed; at degree 2 that keeps the first
  /// fit's end span as it is. RefitFailed says that the points could not be met so.
  void SetStartCurvature(const double* curvature);
  void SetEndCurvature(const double* curvature);

 private:
  class KNOTFIT_NO_EXPORT PCFImpl;
  PCFImpl* impl_;
  PMT parametrization_ = KeepParameters;
  SMF smoothness_ = NoSmoothness;
};

}  // namespace knotfit
