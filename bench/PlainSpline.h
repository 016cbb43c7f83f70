#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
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

/// The values of the functions `first` ... `first + 3`, their first and their second derivatives.
struct PlainDerivatives {
  int first;
  std::array<std::array<double, kPlainDegree + 1>, 3> rows;
};

/// The derivatives of the `degree` + 1 functions of that degree that reach the span below `above`,
/// from the `degree` values (or derivatives) of the functions one degree lower.
inline void PlainSlopes(const double* above, int degree, const double* lower, double* slopes) {
  for (int i = 0; i <= degree; ++i) {
    const double left = i > 0 ? lower[i - 1] / (above[i - 1] - above[i - 1 - degree]) : 0.0;
    const double right = i < degree ? lower[i] / (above[i] - above[i - degree]) : 0.0;
    slopes[i] = degree * (left - right);
  }
}

/// The same search and recurrence, keeping the values of degrees 1 and 2 for the derivatives.
inline PlainDerivatives PlainBasisDerivatives(const std::vector<double>& knots, double t) {
  const double* above = std::upper_bound(&knots[kPlainDegree + 1], &knots.back() - kPlainDegree, t);
  PlainDerivatives basis{static_cast<int>(above - knots.data()) - kPlainDegree - 1, {}};
  std::array<std::array<double, kPlainDegree + 1>, kPlainDegree + 1> byDegree{};
  byDegree[0][0] = 1.0;
  for (int p = 1; p <= kPlainDegree; ++p) {
    double carry = 0.0;
    for (int i = 0; i < p; ++i) {
      const double share = byDegree[p - 1][i] / (above[i] - above[i - p]);
      byDegree[p][i] = carry + (above[i] - t) * share;
      carry = (t - above[i - p]) * share;
    }
    byDegree[p][p] = carry;
  }
  basis.rows[0] = byDegree[kPlainDegree];
  PlainSlopes(above, kPlainDegree, byDegree[kPlainDegree - 1].data(), basis.rows[1].data());
  std::array<double, kPlainDegree> lowerSlopes{};
  PlainSlopes(above, kPlainDegree - 1, byDegree[kPlainDegree - 2].data(), lowerSlopes.data());
  PlainSlopes(above, kPlainDegree, lowerSlopes.data(), basis.rows[2].data());
  return basis;
}

/// A plain band elimination without exchanges, in place on rows of 2h + 1 doubles; row i holds
/// column j at j - i + h. The factors stay below the diagonal for PlainBandSolve.
inline void PlainBandElimination(std::vector<double>& band, int order, int h) {
  const int width = 2 * h + 1;
  for (int k = 0; k < order; ++k) {
    const double* pivotRow = &band[static_cast<std::size_t>(k) * width];
    const double pivot = pivotRow[h];
    const int last = std::min(k + h, order - 1);
    for (int i = k + 1; i <= last; ++i) {
      double* row = &band[static_cast<std::size_t>(i) * width];
      const int shift = i - k;  // column j sits at j - i + h in row i, j - k + h in row k
      const double factor = row[h - shift] / pivot;
      row[h - shift] = factor;
      for (int j = k + 1; j <= last; ++j) row[j - i + h] -= factor * pivotRow[j - k + h];
    }
  }
}

/// Solves in place for `nrRhs` right-hand sides, `nrRhs` doubles a row, after PlainBandElimination.
inline void PlainBandSolve(const std::vector<double>& band, int order, int h,
                           std::vector<double>& rhs, int nrRhs) {
  const int width = 2 * h + 1;
  for (int i = 0; i < order; ++i) {
    const double* row = &band[static_cast<std::size_t>(i) * width];
    for (int k = std::max(0, i - h); k < i; ++k) {
      for (int c = 0; c < nrRhs; ++c) rhs[i * nrRhs + c] -= row[k - i + h] * rhs[k * nrRhs + c];
    }
  }
  for (int i = order - 1; i >= 0; --i) {
    const double* row = &band[static_cast<std::size_t>(i) * width];
    for (int j = i + 1; j <= std::min(i + h, order - 1); ++j) {
      for (int c = 0; c < nrRhs; ++c) rhs[i * nrRhs + c] -= row[j - i + h] * rhs[j * nrRhs + c];
    }
    for (int c = 0; c < nrRhs; ++c) rhs[i * nrRhs + c] /= row[h];
  }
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
