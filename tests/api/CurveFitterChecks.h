#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "support/CurveEvaluator.h"
#include "support/NaiveSpline.h"

// Reads a fitted curve out of an exported fitter and measures points against it with the naive
// recursive basis and an evaluator written for the tests alone, so that nothing of the library
// judges its own result.

namespace knotfit::test {

struct FittedCurve {
  NaiveBasis basis;
  int dimension = 0;
  std::vector<double> controlPoints;

  bool IsFinite() const {
    const auto finite = [](double x) { return std::isfinite(x); };
    return std::all_of(basis.knots.begin(), basis.knots.end(), finite) &&
           std::all_of(controlPoints.begin(), controlPoints.end(), finite);
  }

  std::vector<double> At(double t, int order = 0) const {
    return NaiveCurvePoint(basis, controlPoints.data(), dimension, t, order);
  }

  /// The distance from `point` to the curve, by the valley search of the shared evaluator. A
  /// curve that passes a point twice has two valleys, and the nearest sample may lie in the
  /// shallower one.
  double Distance(const double* point) const {
    if (!evaluator_) {
      evaluator_.emplace(basis.degree, basis.closed, basis.knots, controlPoints, dimension);
    }
    return evaluator_->Distance(point);
  }

 private:
  mutable std::optional<CurveEvaluator> evaluator_;
};

/// The curve that `fitter` holds, read through its getters into buffers of exactly their size.
template <class Fitter>
FittedCurve ReadCurve(const Fitter& fitter, int dimension) {
  FittedCurve curve;
  curve.dimension = dimension;
  curve.basis.degree = static_cast<int>(fitter.GetDegree());
  curve.basis.closed = fitter.GetClosed();
  curve.basis.knots.resize(fitter.GetNrKnots());
  fitter.GetKnotVector(curve.basis.knots.data());
  curve.controlPoints.assign(static_cast<size_t>(fitter.GetNrCtrlPoints()) * dimension,
                             std::numeric_limits<double>::quiet_NaN());
  fitter.GetControlPoints(curve.controlPoints.data());
  return curve;
}

/// The number of rows of a group (parameter, then `dimension` coordinates) farther from the curve
/// than `tolerance`.
inline int CountBeyond(const FittedCurve& curve, const std::vector<double>& rows, int dimension,
                       double tolerance) {
  int beyond = 0;
  for (size_t i = 0; i < rows.size(); i += dimension + 1) {
    // Written so that NaN counts as beyond.
    if (!(curve.Distance(&rows[i + 1]) <= tolerance * (1.0 + 1e-9))) ++beyond;
  }
  return beyond;
}

}  // namespace knotfit::test
