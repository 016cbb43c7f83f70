#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "PlainSpline.h"

// The sheet that the surface fit benchmarks fit: z = 0.1 sin 4u cos 3v over [0, 1]², sampled at
// scattered parameters with noise and fitted on the even knots of a bicubic 30 x 30 net.

namespace knotfit::bench {

inline constexpr int kSheetNet = 30;

inline double SheetWave(double u, double v) { return 0.1 * std::sin(4.0 * u) * std::cos(3.0 * v); }

/// A sample of the sheet: its parameters, and its height with the noise.
struct SheetSample {
  double u;
  double v;
  double z;
};

/// The same `count` samples at random parameters in [0, 1)², 0.001 at most off the sheet.
inline std::vector<SheetSample> SheetSamples(int count) {
  const std::vector<double> us = RandomParameters(count, 3);
  const std::vector<double> vs = RandomParameters(count, 4);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(-1e-3, 1e-3);
  std::vector<SheetSample> samples;
  samples.reserve(count);
  for (int k = 0; k < count; ++k) {
    samples.push_back({us[k], vs[k], SheetWave(us[k], vs[k]) + noise(random)});
  }
  return samples;
}

/// The unit of a fit of SheetSamples(count): one plain evaluation for each sample, at its
/// parameters, of the net whose control points lie on the sheet at even parameters.
class PlainSheetEvaluations {
 public:
  explicit PlainSheetEvaluations(int count)
      : us_(RandomParameters(count, 3)), vs_(RandomParameters(count, 4)) {
    for (int i = 0; i < kSheetNet; ++i) {
      for (int j = 0; j < kSheetNet; ++j) {
        const double u = i / (kSheetNet - 1.0);
        const double v = j / (kSheetNet - 1.0);
        points_.insert(points_.end(), {u, v, SheetWave(u, v)});
      }
    }
  }

  void operator()() const {
    for (std::size_t k = 0; k < us_.size(); ++k) {
      std::array<double, 3> point = PlainSurfacePoint(knots_, points_, us_[k], vs_[k]);
      benchmark::DoNotOptimize(point);
    }
  }

 private:
  std::vector<double> knots_ = PlainKnots(kSheetNet);
  std::vector<double> us_;
  std::vector<double> vs_;
  std::vector<double> points_;
};

}  // namespace knotfit::bench
