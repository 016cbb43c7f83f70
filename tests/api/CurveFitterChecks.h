#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/NaiveSpline.h"

// Reads a fitted curve out of an exported fitter and measures points against it with the naive
// recursive basis alone, so that nothing of the library judges its own result.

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

  /// The distance from `point` to the curve: the least over every valley of the distances at
  /// dense samples, each refined by a golden-section search. A curve that passes a point twice
  /// has two valleys, and the nearest sample may lie in the shallower one.
  double Distance(const double* point) const {
    if (samples_.empty()) Sample();
    const auto distance = [&](double t) {
      const std::vector<double> x = At(t);
      double sum = 0.0;
      for (int c = 0; c < dimension; ++c) sum += (x[c] - point[c]) * (x[c] - point[c]);
      return std::sqrt(sum);
    };
    std::vector<double> sampled(samples_.size());
    for (size_t i = 0; i < samples_.size(); ++i) {
      double sum = 0.0;
      for (int c = 0; c < dimension; ++c) {
        const double d = samplePoints_[i * dimension + c] - point[c];
        sum += d * d;
      }
      sampled[i] = std::sqrt(sum);
    }
    const size_t last = samples_.size() - 1;
    std::vector<size_t> valleys;
    for (size_t i = 0; i <= last; ++i) {
      if ((i == 0 || sampled[i] <= sampled[i - 1]) && (i == last || sampled[i] <= sampled[i + 1])) {
        valleys.push_back(i);
      }
    }
    std::sort(valleys.begin(), valleys.end(),
              [&](size_t a, size_t b) { return sampled[a] < sampled[b]; });
    double nearest = std::numeric_limits<double>::infinity();
    for (const size_t i : valleys) {
      // No point between the neighbouring samples is nearer than this.
      if (sampled[i] - 2.0 * largestStep_ > nearest) break;
      double a = samples_[i == 0 ? 0 : i - 1];
      double b = samples_[std::min(i + 1, last)];
      const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
      for (int k = 0; k < 80; ++k) {
        const double x1 = b - golden * (b - a);
        const double x2 = a + golden * (b - a);
        if (distance(x1) < distance(x2)) {
          b = x2;
        } else {
          a = x1;
        }
      }
      nearest = std::min({nearest, sampled[i], distance((a + b) / 2.0)});
    }
    return nearest;
  }

 private:
  void Sample() const {
    const int last = static_cast<int>(basis.knots.size()) - 1;
    for (int i = 0; i < last; ++i) {
      const double a = basis.knots[i];
      const double b = basis.knots[i + 1];
      if (!(a < b) || b <= basis.Min() || a >= basis.Max()) continue;
      for (int k = 0; k < 40; ++k) samples_.push_back(a + (b - a) * k / 40.0);
    }
    samples_.push_back(basis.Max());
    for (const double t : samples_) {
      const std::vector<double> x = At(t);
      samplePoints_.insert(samplePoints_.end(), x.begin(), x.end());
    }
    for (size_t i = 1; i < samples_.size(); ++i) {
      double sum = 0.0;
      for (int c = 0; c < dimension; ++c) {
        const double d = samplePoints_[i * dimension + c] - samplePoints_[(i - 1) * dimension + c];
        sum += d * d;
      }
      largestStep_ = std::max(largestStep_, std::sqrt(sum));
    }
  }

  mutable std::vector<double> samples_;
  mutable std::vector<double> samplePoints_;
  mutable double largestStep_ = 0.0;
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
