#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Harness.h"
#include "PlainSpline.h"
#include "knotfit/knotfit.h"

// Surface fits through the exported class, in the unit of the surfaces' benchmark: one plain
// evaluation of a point of a bicubic surface.

namespace knotfit::bench {
namespace {

constexpr int kNet = 30;
constexpr int kFewPoints = 100000;
constexpr int kManyPoints = 1000000;
constexpr double kNoise = 1e-3;
constexpr double kTolerance = 1e-2;  // met by the first solve

double Wave(double u, double v) { return 0.1 * std::sin(4.0 * u) * std::cos(3.0 * v); }

/// Rows (u, v, x, y, z) of a wavy sheet at random parameters in [0, 1)^2, with noise.
std::vector<double> SheetRows(int count) {
  const std::vector<double> us = RandomParameters(count, 3);
  const std::vector<double> vs = RandomParameters(count, 4);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(-kNoise, kNoise);
  std::vector<double> rows;
  rows.reserve(5 * static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    rows.insert(rows.end(), {us[k], vs[k], us[k], vs[k], Wave(us[k], vs[k]) + noise(random)});
  }
  return rows;
}

/// The unit: one plain evaluation for each row, on a bicubic net of kNet x kNet points.
class PlainEvaluations {
 public:
  explicit PlainEvaluations(int count)
      : us_(RandomParameters(count, 3)), vs_(RandomParameters(count, 4)) {
    for (int i = 0; i < kNet; ++i) {
      for (int j = 0; j < kNet; ++j) {
        const double u = i / (kNet - 1.0);
        const double v = j / (kNet - 1.0);
        points_.insert(points_.end(), {u, v, Wave(u, v)});
      }
    }
  }
  void operator()() const {
    for (size_t k = 0; k < us_.size(); ++k) {
      const PlainWindow alongU = PlainBasis(knots_, us_[k]);
      const PlainWindow alongV = PlainBasis(knots_, vs_[k]);
      std::array<double, 3> sum{};
      for (int i = 0; i <= kPlainDegree; ++i) {
        const double* row = &points_[3 * ((alongU.first + i) * kNet + alongV.first)];
        for (int j = 0; j <= kPlainDegree; ++j) {
          const double weight = alongU.values[i] * alongV.values[j];
          for (int c = 0; c < 3; ++c) sum[c] += weight * row[3 * j + c];
        }
      }
      benchmark::DoNotOptimize(sum);
    }
  }

 private:
  std::vector<double> knots_ = PlainKnots(kNet);
  std::vector<double> us_;
  std::vector<double> vs_;
  std::vector<double> points_;
};

/// The largest iteration count that the fitting stage of a fit reports; the smoothing stage counts
/// on.
struct Iterations {
  unsigned most = 0;
  bool smoothing = false;

  static int Count(void* user, int code, const void* data) {
    auto& iterations = *static_cast<Iterations*>(user);
    if (code == kSurfaceStageBegins) {
      iterations.smoothing = std::string(static_cast<const char*>(data)) == "Smoothing";
    }
    if (code == kSurfaceIteration && !iterations.smoothing) {
      iterations.most = std::max(iterations.most, *static_cast<const unsigned*>(data));
    }
    return 1;
  }
};

/// AddPointGroup and Fit together, on given knots of a 30 x 30 net; says so when the fit needs
/// more than its first solve, since the figures are of that fit.
void FitRows(const std::vector<double>& rows, SurfaceFitter::SMF smoothness) {
  SurfaceFitter fitter;
  Iterations iterations;
  fitter.SetCallback(Iterations::Count, &iterations);
  const std::vector<double> knots = PlainKnots(kNet);
  fitter.SetKnotVectorU(static_cast<unsigned>(knots.size()), knots.data());
  fitter.SetKnotVectorV(static_cast<unsigned>(knots.size()), knots.data());
  fitter.SetSmoothnessFunctional(smoothness);
  fitter.AddPointGroup(kTolerance, static_cast<unsigned>(rows.size() / 5), rows.data());
  if (fitter.Fit() != SurfaceFitter::Fitted || iterations.most != 1 ||
      fitter.GetNrCtrlPointsU() != kNet || fitter.GetNrCtrlPointsV() != kNet) {
    std::fprintf(stderr, "the benchmark's surface fit took more than its first solve\n");
  }
}

const Figure kFit("surfacefit/SurfaceFitter Fit of 100,000 points, in plain evaluations per point",
                  14.0, [] {
                    const std::vector<double> rows = SheetRows(kFewPoints);
                    const PlainEvaluations plain(kFewPoints);
                    return TimeRatio([&] { FitRows(rows, SurfaceFitter::NoSmoothness); }, plain);
                  });

const Figure kScaling("surfacefit/SurfaceFitter Fit of 1,000,000 points, in fits of 100,000", 15.0,
                      [] {
                        const std::vector<double> many = SheetRows(kManyPoints);
                        const std::vector<double> few = SheetRows(kFewPoints);
                        return TimeRatio([&] { FitRows(many, SurfaceFitter::NoSmoothness); },
                                         [&] { FitRows(few, SurfaceFitter::NoSmoothness); });
                      });

const Figure kMemory("surfacefit/SurfaceFitter Fit of 1,000,000 points, peak bytes per point",
                     300.0, [] {
                       const std::vector<double> many = SheetRows(kManyPoints);
                       return PeakBytes([&] { FitRows(many, SurfaceFitter::NoSmoothness); }) /
                              kManyPoints;
                     });

const Figure kCurvature("surfacefit/SurfaceFitter Fit with the curvature term, in fits without",
                        25.0, [] {
                          const std::vector<double> rows = SheetRows(kFewPoints);
                          return TimeRatio([&] { FitRows(rows, SurfaceFitter::Curvature); },
                                           [&] { FitRows(rows, SurfaceFitter::NoSmoothness); });
                        });

}  // namespace
}  // namespace knotfit::bench
