#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Harness.h"
#include "PlainSpline.h"
#include "WavySheet.h"
#include "knotfit/knotfit.h"

// Surface fits through the exported class, in the unit of the surfaces' benchmark: one plain
// evaluation of a point of a bicubic surface.

namespace knotfit::bench {
namespace {

constexpr int kFewPoints = 100000;
constexpr int kManyPoints = 1000000;
constexpr double kTolerance = 1e-2;  // met by the first solve

/// Rows (u, v, x, y, z) of the wavy sheet.
std::vector<double> SheetRows(int count) {
  std::vector<double> rows;
  rows.reserve(5 * static_cast<size_t>(count));
  for (const SheetSample& sample : SheetSamples(count)) {
    rows.insert(rows.end(), {sample.u, sample.v, sample.u, sample.v, sample.z});
  }
  return rows;
}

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
  const std::vector<double> knots = PlainKnots(kSheetNet);
  fitter.SetKnotVectorU(static_cast<unsigned>(knots.size()), knots.data());
  fitter.SetKnotVectorV(static_cast<unsigned>(knots.size()), knots.data());
  fitter.SetSmoothnessFunctional(smoothness);
  fitter.AddPointGroup(kTolerance, static_cast<unsigned>(rows.size() / 5), rows.data());
  if (fitter.Fit() != SurfaceFitter::Fitted || iterations.most != 1 ||
      fitter.GetNrCtrlPointsU() != kSheetNet || fitter.GetNrCtrlPointsV() != kSheetNet) {
    std::fprintf(stderr, "the benchmark's surface fit took more than its first solve\n");
  }
}

const Figure kFit("surfacefit/SurfaceFitter Fit of 100,000 points, in plain evaluations per point",
                  14.0, [] {
                    const std::vector<double> rows = SheetRows(kFewPoints);
                    const PlainSheetEvaluations plain(kFewPoints);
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
