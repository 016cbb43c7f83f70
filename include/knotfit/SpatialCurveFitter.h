#pragma once

#include <knotfit/Export.h>
#include <knotfit/FitCallback.h>

namespace knotfit {

/// Fits a B-spline curve to points (x, y, z) in space.
class KNOTFIT_EXPORT SpatialCurveFitter {
 public:
  SpatialCurveFitter();
  SpatialCurveFitter(const SpatialCurveFitter& other);
  SpatialCurveFitter& operator=(const SpatialCurveFitter& other);
  ~SpatialCurveFitter();

#include <knotfit/CurveFitterMembers.h>

  /// The direction (x, y, z) of the curve at an end whose point is set. Neither its length nor its
  /// sign counts; the zero vector asks for nothing. Fit() fails for a tangent whose line passes
  /// farther than about 4.5e15 from the origin, where the line's direction is lost in rounding.
  void SetStartTangent(const double* direction);
  void SetEndTangent(const double* direction);

  /// The curvature vector (x, y, z) at an end whose point and tangent are set. It points to the
  /// centre of curvature and its length is 1 / radius. Needs a degree of at least 2.
  /// Fit() then fits a second time with the curvature imposed; at degree 2 that keeps the first
  /// fit's end span as it is. RefitFailed says that the points could not be met so.
  void SetStartCurvature(const double* curvature);
  void SetEndCurvature(const double* curvature);

  /// The normal (x, y, z) of a plane in which the tangent lies, at an end whose point is set. A
  /// tangent set at that end wins over it. With a curvature other than zero, the tangent is the
  /// direction perpendicular to both.
  void SetStartTangentPlane(const double* normal);
  void SetEndTangentPlane(const double* normal);

 private:
  class KNOTFIT_NO_EXPORT SCFImpl;
  SCFImpl* impl_;
  PMT parametrization_ = KeepParameters;
  SMF smoothness_ = NoSmoothness;
};

}  // namespace knotfit
