#pragma once

#include <algorithm>
#include <array>
#include <random>
#include <vector>

// Cubic B-splines as one would write them by hand on raw arrays: the unit in which the benchmarks
// state the cost of the library.

namespace knotfit::bench {

inline constexpr int kPlainDegree = 3;

/// Clamped, even knots on [0, 1] for `nrFunctions` cubic functions.
inline std::vector<double> PlainKnots(int nrFunctions) {
  const double nrSpans = nrFunctions - kPlainDegree;
  std::vector<double> knots;
  for (int i = -kPlainDegree; i <= nrFunctions; ++i) {
    knots.push_back(std::clamp(i / nrSpans, 0.0, 1.0));
  }
  return knots;
}

/// The same `count` parameters in [0, 1) for the same seed, in no order.
inline std::vector<double> RandomParameters(int count, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::vector<double> parameters(count);
  for (double& t : parameters) t = std::uniform_real_distribution<double>()(random);
  return parameters;
}

/// The values of the functions `first` ... `first + 3`.
struct PlainWindow {
  int first;
  std::array<double, kPlainDegree + 1> values;
};

/// A binary search for the span, then the recurrence.
inline PlainWindow PlainBasis(const std::vector<double>& knots, double t) {
  const double* above = std::upper_bound(&knots[kPlainDegree + 1], &knots.back() - kPlainDegree, t);
  PlainWindow window{static_cast<int>(above - knots.data()) - kPlainDegree - 1, {1.0}};
  for (int p = 1; p <= kPlainDegree; ++p) {
    double carry = 0.0;
    for (int i = 0; i < p; ++i) {
      const double share = window.values[i] / (above[i] - above[i - p]);
      window.values[i] = carry + (above[i] - t) * share;
      carry = (t - above[i - p]) * share;
    }
    window.values[p] = carry;
  }
  return window;
}

/// A plain evaluation: a point of a cubic curve in space. `points` holds three doubles a function.
inline std::array<double, 3> PlainCurvePoint(const std::vector<double>& knots,
                                             const std::vector<double>& points, double t) {
  const PlainWindow window = PlainBasis(knots, t);
  std::array<double, 3> sum{};
  for (int i = 0; i <= kPlainDegree; ++i) {
    for (int c = 0; c < 3; ++c) sum[c] += window.values[i] * points[3 * (window.first + i) + c];
  }
  return sum;
}

/// A plain evaluation of a surface: a bicubic point in space from the two windows of its basis and
/// a sum of 16 terms, over the same knots in both directions. `points` holds three doubles a
/// control point, v running fastest.
inline std::array<double, 3> PlainSurfacePoint(const std::vector<double>& knots,
                                               const std::vector<double>& points, double u,
                                               double v) {
  const int nrV = static_cast<int>(knots.size()) - kPlainDegree - 1;
  const PlainWindow alongU = PlainBasis(knots, u);
  const PlainWindow alongV = PlainBasis(knots, v);
  std::array<double, 3> sum{};
  for (int i = 0; i <= kPlainDegree; ++i) {
    const double* row = &points[3 * ((alongU.first + i) * nrV + alongV.first)];
    for (int j = 0; j <= kPlainDegree; ++j) {
      const double weight = alongU.values[i] * alongV.values[j];
      for (int c = 0; c < 3; ++c) sum[c] += weight * row[3 * j + c];
    }
  }
  return sum;
}

}  // namespace knotfit::bench
