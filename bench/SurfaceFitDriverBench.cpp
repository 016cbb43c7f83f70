#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Harness.h"
#include "PlainSpline.h"
#include "WavySheet.h"
#include "surfacefit/BSSF_FN_LsqDistance.h"
#include "surfacefit/BSSF_KnotInserter.h"
#include "surfacefit/BSSF_SmoothnessFunctional.h"
#include "surfacefit/BSS_Fitter.h"

// The surface fitting driver on a wavy sheet of scattered, noisy points over a given bicubic net,
// with a tolerance that the first solve meets: the cost of the solve and its measurements per
// point, and what a smoothness term adds to it.

namespace knotfit::bench {
namespace {

constexpr int kNrPoints = 100000;
constexpr double kTolerance = 0.01;

struct Scan {
  std::vector<SurfacePoint> records;

  Scan() {
    records.reserve(kNrPoints);
    for (const SheetSample& sample : SheetSamples(kNrPoints)) {
      records.emplace_back(Point<3>{sample.u, sample.v, sample.z}, Point<2>{sample.u, sample.v});
    }
  }
};

// Fits the scan with the given knots; returns whether it met the tolerance.
bool FitScan(const Scan& scan, bool curvature) {
  BSS_Fitter fitter;
  fitter.Functionals.push_back(std::make_unique<BSSF_FN_LsqDistance>());
  if (curvature) fitter.Functionals.push_back(std::make_unique<BSSF_FN_Curvature>());
  BSSF_Data::PointGroup group;
  group.Records = scan.records;
  group.Tolerance = kTolerance;
  fitter.AddGroup(std::move(group));
  fitter.Update();
  const std::vector<double> knots = PlainKnots(kSheetNet);
  fitter.SetKnotVector(kU, KnotVector(knots));
  fitter.SetKnotVector(kV, KnotVector(knots));
  return fitter.Fit();
}

const Figure kFit("surfacefit/driver Fit of 100,000 points on a 30 x 30 net, in plain evaluations",
                  14.0, [] {
                    const Scan scan;
                    const PlainSheetEvaluations plain(kNrPoints);
                    if (!FitScan(scan, false)) return -1.0;
                    return TimeRatio([&] { FitScan(scan, false); }, plain);
                  });

const Figure kCurvature("surfacefit/driver Fit with the curvature term, in fits without", 25.0, [] {
  const Scan scan;
  if (!FitScan(scan, true)) return -1.0;
  return TimeRatio([&] { FitScan(scan, true); }, [&] { FitScan(scan, false); });
});

// A wavy sheet sampled with its exact normals, its parameters spanning [0, `span`]^2.
BSSF_Data::NormalGroup SheetNormals(double span, double angularTolerance) {
  constexpr int kCount = 40;
  BSSF_Data::NormalGroup group;
  group.Tolerance = 0.0005;
  group.AngularTolerance = angularTolerance;
  for (int i = 0; i < kCount; ++i) {
    for (int j = 0; j < kCount; ++j) {
      const double s = (i + 0.5) / kCount;
      const double t = (j + 0.5) / kCount;
      ParamNormal record;
      static_cast<SurfacePoint&>(record) =
          SurfacePoint(Point<3>{s, t, 0.1 * std::sin(6.0 * s) * std::cos(5.0 * t) + 0.3 * s * t},
                       Point<2>{span * s, span * t});
      record.Normal = Vector<3>{-(0.6 * std::cos(6.0 * s) * std::cos(5.0 * t) + 0.3 * t),
                                -(-0.5 * std::sin(6.0 * s) * std::sin(5.0 * t) + 0.3 * s), 1.0};
      group.Records.push_back(record);
    }
  }
  return group;
}

// Fits the sheet's normals with knot insertion; the number of control points, or 0 on failure.
int FitNormals(const BSSF_Data::NormalGroup& normals) {
  BSS_Fitter fitter;
  fitter.Functionals.push_back(std::make_unique<BSSF_FN_LsqDistance>());
  fitter.KnotInserter = std::make_unique<BSSF_KI_LargestSummedDev>();
  fitter.OutlierPercentage = 0.0;
  fitter.AddGroup(normals);
  if (!fitter.Fit()) return 0;
  return fitter.NrCtrlPoints(kU) * fitter.NrCtrlPoints(kV);
}

// Tangent rows at 8 degrees against none (at 90), over parameters spanning a sixteenth.
const Figure kNormalsTime(
    "surfacefit/driver Fit of 1,600 normals at 8 degrees over [0, 1/16], in fits at 90", kNoTarget,
    [] {
      const BSSF_Data::NormalGroup tilted = SheetNormals(0.0625, 8.0);
      const BSSF_Data::NormalGroup plain = SheetNormals(0.0625, 90.0);
      if (FitNormals(tilted) == 0 || FitNormals(plain) == 0) return -1.0;
      return TimeRatio([&] { FitNormals(tilted); }, [&] { FitNormals(plain); });
    });

const Figure kNormalsNet(
    "surfacefit/driver control points of that fit at 8 degrees, in those at 90", kNoTarget, [] {
      const int tilted = FitNormals(SheetNormals(0.0625, 8.0));
      const int plain = FitNormals(SheetNormals(0.0625, 90.0));
      if (tilted == 0 || plain == 0) return -1.0;
      return static_cast<double>(tilted) / plain;
    });

}  // namespace
}  // namespace knotfit::bench

namespace knotfit::bench {
namespace {

constexpr int kLargeNet = 50;

const Figure kFactorisation(
    "surfacefit/driver factorisation of a 50 x 50 bicubic system, in plain band eliminations",
    kNoTarget, [] {
      BSSF_Data data;
      BSSF_Data::PointGroup group;
      group.Tolerance = kTolerance;
      const std::vector<double> us = RandomParameters(20000, 6);
      const std::vector<double> vs = RandomParameters(20000, 7);
      for (std::size_t k = 0; k < us.size(); ++k) {
        group.Records.emplace_back(Point<3>{us[k], vs[k], SheetWave(us[k], vs[k])},
                                   Point<2>{us[k], vs[k]});
      }
      data.AddGroup(std::move(group));
      data.Update();
      const std::vector<double> knots = PlainKnots(kLargeNet);
      data.SetKnotVector(kU, KnotVector(knots));
      data.SetKnotVector(kV, KnotVector(knots));
      if (!data.AllocateSystem()) return -1.0;
      BSSF_FN_LsqDistance distance;
      distance.SetupSystem(data);
      BSSF_FN_Curvature curvature;
      curvature.SetupSystem(data);
      const int order = kLargeNet * kLargeNet;
      const int h = kPlainDegree * kLargeNet + kPlainDegree;
      std::vector<double> band(static_cast<std::size_t>(order) * (2 * h + 1), 0.0);
      for (int i = 0; i < order; ++i) {
        for (int j = std::max(0, i - h); j <= std::min(order - 1, i + h); ++j) {
          band[static_cast<std::size_t>(i) * (2 * h + 1) + (j - i + h)] = i == j ? 4.0 * h : -1.0;
        }
      }
      return TimeRatio([&] { benchmark::DoNotOptimize(data.System.Factorize(1e-6)); },
                       [&] {
                         std::vector<double> work = band;
                         PlainBandElimination(work, order, h);
                         benchmark::DoNotOptimize(work.data());
                       });
    });

}  // namespace
}  // namespace knotfit::bench
