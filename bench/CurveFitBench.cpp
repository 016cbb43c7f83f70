#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <type_traits>
#include <vector>

#include "Harness.h"
#include "PlainSpline.h"
#include "knotfit/knotfit.h"

// Curve fits through the exported classes, in the unit of the curves' benchmark: one plain
// evaluation of a cubic point in space.

namespace knotfit::bench {
namespace {

constexpr int kNrControlPoints = 100;
constexpr int kFewPoints = 100000;
constexpr int kManyPoints = 1000000;
constexpr double kNoise = 1e-4;
constexpr double kTolerance = 1e-2;  // met by the first solve

/// How the rows of a group follow each other: as drawn, or sorted by parameter as a scan gives
/// them, which lets the fit keep the order of its points.
enum class RowOrder { kRandom, kSorted };

/// Rows (t, x, y, z) beside a helix, at random parameters in [0, 1).
std::vector<double> HelixRows(int count, RowOrder order = RowOrder::kRandom) {
  std::vector<double> rows;
  rows.reserve(4 * static_cast<size_t>(count));
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-kNoise, kNoise);
  std::vector<double> parameters = RandomParameters(count);
  if (order == RowOrder::kSorted) std::sort(parameters.begin(), parameters.end());
  for (const double t : parameters) {
    const double a = 30.0 * t;
    rows.insert(rows.end(), {t, std::cos(a) + noise(random), std::sin(a) + noise(random),
                             2.0 * t + noise(random)});
  }
  return rows;
}

/// The unit: one plain evaluation for each row, on a cubic curve of as many control points.
class PlainEvaluations {
 public:
  explicit PlainEvaluations(int count) : parameters_(RandomParameters(count)) {
    for (int i = 0; i < kNrControlPoints; ++i) {
      points_.insert(points_.end(), {std::cos(0.3 * i), std::sin(0.3 * i), 0.02 * i});
    }
  }
  void operator()() const {
    for (const double t : parameters_)
      benchmark::DoNotOptimize(PlainCurvePoint(knots_, points_, t));
  }

 private:
  std::vector<double> knots_ = PlainKnots(kNrControlPoints);
  std::vector<double> parameters_;
  std::vector<double> points_;
};

/// The least work of the fit: one assembly and band solve of the normal equations, then one
/// Newton step of every point towards its foot on the solved curve, measured where it lands, all
/// as plain loops over arrays.
class PlainFit {
 public:
  explicit PlainFit(const std::vector<double>& rows) : rows_(rows) {}

  void operator()() const {
    constexpr int h = kPlainDegree;
    constexpr int kWidth = 2 * h + 1;
    const int count = static_cast<int>(rows_.size() / 4);
    std::vector<double> band(static_cast<std::size_t>(kNrControlPoints) * kWidth, 0.0);
    std::vector<double> points(3 * kNrControlPoints, 0.0);
    for (int k = 0; k < count; ++k) {
      const double* row = &rows_[4 * static_cast<std::size_t>(k)];
      const auto [first, values] = PlainBasis(knots_, row[0]);
      for (int i = 0; i <= h; ++i) {
        double* line = &band[static_cast<std::size_t>(first + i) * kWidth];
        for (int j = 0; j <= h; ++j) line[j - i + h] += values[i] * values[j];
        for (int c = 0; c < 3; ++c) points[3 * (first + i) + c] += values[i] * row[1 + c];
      }
    }
    PlainBandElimination(band, kNrControlPoints, h);
    PlainBandSolve(band, kNrControlPoints, h, points, 3);

    std::vector<double> parameters(count);
    std::vector<double> distances(count);
    for (int k = 0; k < count; ++k) {
      const double* row = &rows_[4 * static_cast<std::size_t>(k)];
      Foot foot = Measure(points, row, row[0]);
      const double t = foot.t - foot.slope / (foot.speed2 + foot.bend);
      foot = Measure(points, row, std::clamp(t, 0.0, 1.0));
      parameters[k] = foot.t;
      distances[k] = std::sqrt(foot.dd);
    }
    benchmark::DoNotOptimize(parameters.data());
    benchmark::DoNotOptimize(distances.data());
  }

 private:
  // The offset d = C(t) - p with what a Newton step and its stopping test need of it.
  struct Foot {
    double t;
    double dd = 0.0;      // d . d
    double slope = 0.0;   // d . C'
    double speed2 = 0.0;  // C' . C'
    double bend = 0.0;    // d . C''
  };

  Foot Measure(const std::vector<double>& points, const double* row, double t) const {
    const auto [first, rows] = PlainBasisDerivatives(knots_, t);
    Foot foot{t};
    for (int c = 0; c < 3; ++c) {
      double value = 0.0;
      double derivative = 0.0;
      double second = 0.0;
      for (int i = 0; i <= kPlainDegree; ++i) {
        const double x = points[3 * (first + i) + c];
        value += rows[0][i] * x;
        derivative += rows[1][i] * x;
        second += rows[2][i] * x;
      }
      const double d = value - row[1 + c];
      foot.dd += d * d;
      foot.slope += d * derivative;
      foot.speed2 += derivative * derivative;
      foot.bend += d * second;
    }
    return foot;
  }

  const std::vector<double>& rows_;
  std::vector<double> knots_ = PlainKnots(kNrControlPoints);
};

template <class Fitter>
Fitter MakeFitter() {
  if constexpr (std::is_same_v<Fitter, GeneralCurveFitter>) {
    return GeneralCurveFitter(3);
  } else {
    return Fitter();
  }
}

/// The largest iteration count that a fit reports.
int CountIterations(void* user, int code, const void* data) {
  if (code == kCurveIteration) {
    unsigned& most = *static_cast<unsigned*>(user);
    most = std::max(most, *static_cast<const unsigned*>(data));
  }
  return 1;
}

/// AddPointGroup and Fit together, on 100 given control points; says so when the fit needs more
/// than its first solve, since the figures are of that fit.
template <class Fitter>
void FitRows(const std::vector<double>& rows, typename Fitter::SMF smoothness) {
  Fitter fitter = MakeFitter<Fitter>();
  unsigned iterations = 0;
  fitter.SetCallback(CountIterations, &iterations);
  fitter.SetNrCtrlPoints(kNrControlPoints);
  fitter.SetSmoothnessFunctional(smoothness);
  fitter.AddPointGroup(kTolerance, static_cast<unsigned>(rows.size() / 4), rows.data());
  if (fitter.Fit() != Fitter::Fitted || iterations != 1 ||
      fitter.GetNrCtrlPoints() != kNrControlPoints) {
    std::fprintf(stderr, "the benchmark's fit took more than its first solve\n");
  }
}

const Figure kFit("curvefit/Fit of 100,000 points, in plain evaluations per point", 10.0, [] {
  const std::vector<double> rows = HelixRows(kFewPoints);
  const PlainEvaluations plain(kFewPoints);
  return TimeRatio([&] { FitRows<SpatialCurveFitter>(rows, SpatialCurveFitter::NoSmoothness); },
                   plain);
});

const Figure kLeastWork("curvefit/Fit of 100,000 points, in plain solves and projections", 1.5, [] {
  const std::vector<double> rows = HelixRows(kFewPoints);
  return TimeRatio([&] { FitRows<SpatialCurveFitter>(rows, SpatialCurveFitter::NoSmoothness); },
                   PlainFit(rows));
});

// Points in order also go through the rules that keep a group in order and bound its parameter
// steps, which a group in no order skips; hence the wider bound.
const Figure kSortedLeastWork(
    "curvefit/Fit of 100,000 points in order, in plain solves and projections", 1.9, [] {
      const std::vector<double> rows = HelixRows(kFewPoints, RowOrder::kSorted);
      return TimeRatio([&] { FitRows<SpatialCurveFitter>(rows, SpatialCurveFitter::NoSmoothness); },
                       PlainFit(rows));
    });

const Figure kGeneralLeastWork(
    "curvefit/GeneralCurveFitter of dimension 3, in plain solves and projections", 1.8, [] {
      const std::vector<double> rows = HelixRows(kFewPoints);
      return TimeRatio([&] { FitRows<GeneralCurveFitter>(rows, GeneralCurveFitter::NoSmoothness); },
                       PlainFit(rows));
    });

const Figure kGeneral(
    "curvefit/GeneralCurveFitter of dimension 3, in SpatialCurveFitter fits", 1.2, [] {
      const std::vector<double> rows = HelixRows(kFewPoints);
      return TimeRatio(
          [&] { FitRows<GeneralCurveFitter>(rows, GeneralCurveFitter::NoSmoothness); },
          [&] { FitRows<SpatialCurveFitter>(rows, SpatialCurveFitter::NoSmoothness); });
    });

const Figure kScaling("curvefit/Fit of 1,000,000 points, in fits of 100,000", 15.0, [] {
  const std::vector<double> many = HelixRows(kManyPoints);
  const std::vector<double> few = HelixRows(kFewPoints);
  return TimeRatio([&] { FitRows<SpatialCurveFitter>(many, SpatialCurveFitter::NoSmoothness); },
                   [&] { FitRows<SpatialCurveFitter>(few, SpatialCurveFitter::NoSmoothness); });
});

template <class Fitter>
double PeakBytesPerPoint() {
  const std::vector<double> many = HelixRows(kManyPoints);
  return PeakBytes([&] { FitRows<Fitter>(many, Fitter::NoSmoothness); }) / kManyPoints;
}

// A count that grows with the points would show an allocation per point.
template <class Fitter>
double AllocationsAtTenTimesThePoints() {
  const std::vector<double> many = HelixRows(kManyPoints);
  const std::vector<double> few = HelixRows(kFewPoints);
  const auto fit = [](const std::vector<double>& rows) {
    return CountAllocations([&] { FitRows<Fitter>(rows, Fitter::NoSmoothness); });
  };
  return fit(many) / fit(few);
}

const Figure kMemory("curvefit/Fit of 1,000,000 points, peak bytes per point", 128.0,
                     PeakBytesPerPoint<SpatialCurveFitter>);
const Figure kGeneralMemory("curvefit/GeneralCurveFitter, 1,000,000 points, peak bytes per point",
                            128.0, PeakBytesPerPoint<GeneralCurveFitter>);
const Figure kAllocations("curvefit/Fit of 1,000,000 points, allocations in those of 100,000", 1.0,
                          AllocationsAtTenTimesThePoints<SpatialCurveFitter>);
const Figure kGeneralAllocations(
    "curvefit/GeneralCurveFitter, 1,000,000 points, allocations in those of 100,000", 1.0,
    AllocationsAtTenTimesThePoints<GeneralCurveFitter>);

const Figure kCurvature("curvefit/Fit with the curvature term, in fits without", 20.0, [] {
  const std::vector<double> rows = HelixRows(kFewPoints);
  return TimeRatio([&] { FitRows<SpatialCurveFitter>(rows, SpatialCurveFitter::Curvature); },
                   [&] { FitRows<SpatialCurveFitter>(rows, SpatialCurveFitter::NoSmoothness); });
});

}  // namespace
}  // namespace knotfit::bench
