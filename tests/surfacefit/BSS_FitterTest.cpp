#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "surfacefit/BSSF_FN_LsqDistance.h"
#include "surfacefit/BSSF_SmoothnessFunctional.h"
#include "surfacefit/BSS_Fitter.h"
#include "surfacefit/FitFixtures.h"
#include "surfacefit/StraysBetween.h"

namespace knotfit::test {
namespace {

using Flat = AffinSpace<3>;

enum class Smoothing { kNone, kArea, kCurvature, kOscillation };

std::unique_ptr<BSSF_Functional> SmoothnessOf(Smoothing smoothing) {
  switch (smoothing) {
    case Smoothing::kArea: return std::make_unique<BSSF_FN_Area>();
    case Smoothing::kCurvature: return std::make_unique<BSSF_FN_Curvature>();
    case Smoothing::kOscillation: return std::make_unique<BSSF_FN_Oscillation>();
    case Smoothing::kNone: break;
  }
  return nullptr;
}

// The functionals of a fit, as its owner creates them.
void Equip(BSS_Fitter& fitter, Smoothing smoothing, bool inserter) {
  fitter.ClearFunctionals();
  fitter.Functionals.push_back(std::make_unique<BSSF_FN_LsqDistance>());
  if (auto term = SmoothnessOf(smoothing)) fitter.Functionals.push_back(std::move(term));
  if (inserter) fitter.KnotInserter = std::make_unique<BSSF_KI_LargestSummedDev>();
}

enum class Restriction { kNone, kFixed, kOnFlats };

// Restricts some control points through their true positions: fixes them, or also puts one on a
// line and one in a plane, which borders the system.
ConstraintGrid RestrictedThrough(const ControlNet<Point<3>>& net, Restriction restriction) {
  ConstraintGrid grid(net.dim(kU), net.dim(kV));
  const int lastU = net.dim(kU) - 1;
  const int lastV = net.dim(kV) - 1;
  grid(0, 0) = Flat(net(0, 0));
  grid(1, 2) = Flat(net(1, 2));
  grid(lastU, lastV) = Flat(net(lastU, lastV));
  if (restriction == Restriction::kOnFlats) {
    const auto at = [&](int i, int j, Vector<3> shift) {
      return Flat(Point<3>(net(i, j)) + shift);
    };
    grid(2, 1) = Join(Flat(net(2, 1)), at(2, 1, {0.3, -1, 0.2}));
    grid(lastU, 0) =
        Join(Join(Flat(net(lastU, 0)), at(lastU, 0, {1, 0, 0})), at(lastU, 0, {0.2, 1, 0.5}));
  }
  return grid;
}

struct ReproductionCase {
  std::string name;
  NaiveBasis u;
  NaiveBasis v;
  Restriction restriction;
};

TEST(BSS_Fitter, SamplesOfASplineOnItsOwnKnotsGiveBackItsNet) {
  const std::vector<ReproductionCase> cases = {
      {"open", kOpenCubic, kOpenQuadratic, Restriction::kNone},
      {"closed in u", kClosedCubic, kOpenQuadratic, Restriction::kNone},
      {"closed in v", kOpenCubic, kClosedQuadratic, Restriction::kNone},
      {"closed in both", kClosedCubic, kClosedQuadratic, Restriction::kNone},
      {"open, banded", kLongOpen, kOpenQuadratic, Restriction::kNone},
      {"open, fixed points", kOpenCubic, kOpenQuadratic, Restriction::kFixed},
      {"closed in both, fixed points", kClosedCubic, kClosedQuadratic, Restriction::kFixed},
      {"open, on flats", kLongOpen, kOpenQuadratic, Restriction::kOnFlats},
      {"closed in u, on flats", kClosedCubic, kOpenQuadratic, Restriction::kOnFlats},
  };
  for (const auto& [name, u, v, restriction] : cases) {
    SCOPED_TRACE(name);
    const Surface3 surface = MakeSurface(u, v);
    BSS_Fitter fitter;
    Equip(fitter, Smoothing::kNone, true);
    fitter.AddGroup(PointGroupOf(GridSamples(surface, 3), 1e-6));
    fitter.Update();
    TakeKnots(fitter, surface);
    if (restriction != Restriction::kNone) {
      fitter.SetConstraints(RestrictedThrough(surface.GetControlNet(), restriction));
    }
    ASSERT_TRUE(fitter.Fit());
    EXPECT_LT(LargestGap(fitter.FittedSurface.GetControlNet(), surface.GetControlNet()), 1e-9);
    EXPECT_EQ(fitter.NrCtrlPoints(kU), u.Count());
    EXPECT_EQ(fitter.NrCtrlPoints(kV), v.Count());
  }
}

// The wavy sheet z = 0.1 sin 6u cos 5v + 0.3 u v over [0, 1]^2, and its normal (-z_u, -z_v, 1).
Point<3> SheetAt(double u, double v) {
  return {u, v, 0.1 * std::sin(6.0 * u) * std::cos(5.0 * v) + 0.3 * u * v};
}
Vector<3> SheetNormalAt(double u, double v) {
  return {-(0.6 * std::cos(6.0 * u) * std::cos(5.0 * v) + 0.3 * v),
          -(-0.5 * std::sin(6.0 * u) * std::sin(5.0 * v) + 0.3 * u), 1.0};
}

// The sheet, or a wavy tube when u goes round, with a little noise.
std::vector<SurfacePoint> WavySamples(bool tube, int count, unsigned seed) {
  std::vector<SurfacePoint> records;
  unsigned state = seed;
  const auto noise = [&] {
    state = state * 1664525u + 1013904223u;
    return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.002;
  };
  for (int a = 0; a < count; ++a) {
    for (int b = 0; b < count; ++b) {
      const double u = (a + 0.5) / count;
      const double v = (b + 0.5) / count;
      Point<3> p = SheetAt(u, v);
      if (tube) {
        const double wave = 0.1 * std::sin(6.0 * u) * std::cos(5.0 * v);
        const double angle = 2.0 * std::numbers::pi * u;
        p = Point<3>{(1.0 + wave) * std::cos(angle), (1.0 + wave) * std::sin(angle), v};
      }
      p[2] += noise();
      records.push_back(RecordAt(p, u, v));
    }
  }
  return records;
}

// Samples of the sheet with its normals, of length 2 and slightly tilted.
BSSF_Data::NormalGroup SheetNormals(int count, double tolerance, double angularTolerance) {
  BSSF_Data::NormalGroup group;
  group.Tolerance = tolerance;
  group.AngularTolerance = angularTolerance;
  for (int a = 0; a < count; ++a) {
    for (int b = 0; b < count; ++b) {
      const double u = (a + 0.25) / count;
      const double v = (b + 0.75) / count;
      Vector<3> normal = SheetNormalAt(u, v);
      normal[0] += 0.01 * std::sin(7.0 * a);
      normal *= 2.0 / normal.Norm(2);
      group.Records.push_back(NormalRecordAt(SheetAt(u, v), u, v, normal));
    }
  }
  return group;
}

NaiveBasis NaiveOf(const PointSurface& surface, Direction d) {
  const BSplineBase& base = surface.GetBase(d);
  const auto knots = base.GetKnotVector().Values();
  return {base.GetDegree(), std::vector<double>(knots.begin(), knots.end()), base.GetClosed()};
}

// The promise of a fit that succeeded, checked with an independent evaluation of the surface at
// the parameters the records were left with.
void ExpectWithinAllowance(const BSS_Fitter& fitter) {
  const PointSurface& surface = fitter.FittedSurface;
  const auto& net = surface.GetControlNet();
  ASSERT_EQ(net.dim(kU), fitter.NrCtrlPoints(kU));
  ASSERT_EQ(net.dim(kV), fitter.NrCtrlPoints(kV));
  const std::vector<double> rows = Rows(net);
  for (const double x : rows) ASSERT_TRUE(std::isfinite(x));
  const NaiveBasis u = NaiveOf(surface, kU);
  const NaiveBasis v = NaiveOf(surface, kV);
  const auto at = [&](const SurfacePoint& record, int du, int dv) {
    return NaiveSurfacePoint(u, v, rows.data(), record.Parameter[kU], record.Parameter[kV], du, dv);
  };
  const auto beyond = [&](const SurfacePoint& record, double tolerance) {
    return !(Gap(record, at(record, 0, 0)) <= tolerance * (1.0 + 1e-9));
  };
  const auto expectWithin = [&](int nrBeyond, std::size_t size) {
    EXPECT_LE(100.0 * nrBeyond, fitter.AllowedPercentage() * size);
  };
  for (const auto& group : fitter.PointGroups) {
    int nrBeyond = 0;
    for (const auto& record : group.Records) nrBeyond += beyond(record, group.Tolerance);
    expectWithin(nrBeyond, group.Records.size());
  }
  for (const auto& group : fitter.NormalGroups) {
    int nrBeyond = 0;
    for (const auto& record : group.Records) {
      const auto su = at(record, 1, 0);
      const auto sv = at(record, 0, 1);
      Vector<3> normal{su[1] * sv[2] - su[2] * sv[1], su[2] * sv[0] - su[0] * sv[2],
                       su[0] * sv[1] - su[1] * sv[0]};
      const double cosine =
          std::abs(normal.Dot(record.Normal)) / (normal.Norm(2) * record.Normal.Norm(2));
      const double degrees = std::acos(std::min(cosine, 1.0)) * 180.0 / std::numbers::pi;
      nrBeyond +=
          beyond(record, group.Tolerance) || !(degrees <= group.AngularTolerance * (1.0 + 1e-9));
    }
    expectWithin(nrBeyond, group.Records.size());
  }
}

struct ContractCase {
  std::string name;
  bool tube;
  Smoothing smoothing;
  double tolerance;
  bool normals = false;
};

TEST(BSS_Fitter, ASuccessLeavesAFiniteSurfaceWithinEachGroupsAllowance) {
  const std::vector<ContractCase> cases = {
      {"sheet", false, Smoothing::kNone, 0.004},
      {"sheet, area", false, Smoothing::kArea, 0.004},
      {"sheet, curvature", false, Smoothing::kCurvature, 0.004},
      {"sheet, oscillation", false, Smoothing::kOscillation, 0.004},
      {"tube, curvature", true, Smoothing::kCurvature, 0.004},
      {"tube", true, Smoothing::kNone, 0.004},
      {"sheet with normals", false, Smoothing::kNone, 0.004, true},
      {"sheet with normals, curvature", false, Smoothing::kCurvature, 0.004, true},
  };
  for (const auto& [name, tube, smoothing, tolerance, normals] : cases) {
    SCOPED_TRACE(name);
    BSS_Fitter fitter;
    Equip(fitter, smoothing, true);
    fitter.OutlierPercentage = 2.0;
    if (tube) fitter.SetClosed(kU, true);
    fitter.AddGroup(PointGroupOf(WavySamples(tube, 24, 7), tolerance));
    if (normals) fitter.AddGroup(SheetNormals(12, tolerance, 2.0));
    CallbackLog log;
    fitter.Reporter = log.Reporter();
    ASSERT_TRUE(fitter.Fit());
    ExpectWithinAllowance(fitter);
    EXPECT_LE(fitter.MaxOutOfTolerancePercentage(), fitter.OutlierPercentage);
    EXPECT_GT(fitter.NrCtrlPoints(kU) * fitter.NrCtrlPoints(kV), 16) << "knots were inserted";
    EXPECT_EQ(log.codes.back(), kSurfaceFitEnds);
  }
}

TEST(BSS_Fitter, ReportsEachIterationInItsOrderAndStopsWhenTheHostSaysSo) {
  const Surface3 surface = MakeSurface(kOpenCubic, kOpenQuadratic);
  for (const int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    BSS_Fitter fitter;
    Equip(fitter, Smoothing::kNone, true);
    fitter.AddGroup(PointGroupOf(GridSamples(surface, 3), 1e-6));
    fitter.Update();
    TakeKnots(fitter, surface);
    CallbackLog log;
    log.answer = answer;
    fitter.Reporter = log.Reporter();
    EXPECT_EQ(fitter.Fit(), answer != 0);
    const std::vector<int> stopped = {kSurfaceNrPoints,    kSurfaceNrNormals,     kSurfaceFitBegins,
                                      kSurfaceStageBegins, kSurfaceQueryContinue, kSurfaceFitEnds};
    const std::vector<int> converged = {
        kSurfaceNrPoints,      kSurfaceNrNormals,    kSurfaceFitBegins,   kSurfaceStageBegins,
        kSurfaceQueryContinue, kSurfaceNrPoints,     kSurfaceNrNormals,   kSurfaceNrCtrlPointsU,
        kSurfaceNrCtrlPointsV, kSurfaceMeanDistance, kSurfaceMaxDistance, kSurfaceOutOfTolerance,
        kSurfaceIteration,     kSurfaceStageBegins,  kSurfaceFitEnds};
    EXPECT_EQ(log.codes, answer == 0 ? stopped : converged);
  }
}

TEST(BSS_Fitter, TheSmoothingStageReportsOnceWhereItEnded) {
  BSS_Fitter fitter;
  Equip(fitter, Smoothing::kCurvature, true);
  fitter.AddGroup(PointGroupOf(WavySamples(false, 16, 8), 0.004));
  CallbackLog log;
  fitter.Reporter = log.Reporter();
  ASSERT_TRUE(fitter.Fit());
  const auto smoothing = std::find(log.codes.rbegin(), log.codes.rend(), kSurfaceStageBegins);
  const std::vector<int> tail(smoothing.base() - 1, log.codes.end());
  const std::vector<int> report = {kSurfaceMeanDistance, kSurfaceMaxDistance,
                                   kSurfaceOutOfTolerance, kSurfaceIteration};
  std::vector<int> expected = {kSurfaceStageBegins};
  expected.insert(expected.end(), report.begin(), report.end());
  expected.push_back(kSurfaceFitEnds);
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(std::count(log.codes.begin(), log.codes.end(), kSurfaceStageBegins), 2);

  // A settled weight that now puts more records beyond tolerance ends the stage on the surface it
  // started from, and reports nothing more: the fitting stage reported that surface's deviations.
  const auto before = fitter.FittedSurface.GetControlNet();
  for (const auto& functional : fitter.Functionals) {
    if (functional->Kind == BSSF_Functional::kSmoothnessTerm) functional->Weight = 1e6;
  }
  log.codes.clear();
  EXPECT_FALSE(fitter.AdjustSmoothingWeightMax(-1e-9, 1.0));
  EXPECT_TRUE(log.codes.empty());
  EXPECT_EQ(LargestGap(fitter.FittedSurface.GetControlNet(), before), 0.0);
}

TEST(BSS_Fitter, WithoutAKnotInserterAnUnreachableToleranceFails) {
  BSS_Fitter fitter;
  Equip(fitter, Smoothing::kCurvature, false);
  fitter.AddGroup(PointGroupOf(WavySamples(false, 16, 3), 1e-5));
  EXPECT_FALSE(fitter.Fit());
  EXPECT_FALSE(fitter.FitFixedKnots());
}

TEST(BSS_Fitter, StopsOnceEitherCountPassesItsMaximum) {
  BSS_Fitter fitter;
  Equip(fitter, Smoothing::kNone, true);
  fitter.MaxNrCtrlPoints = {6, 6};
  fitter.AddGroup(PointGroupOf(WavySamples(false, 20, 5), 1e-5));
  EXPECT_FALSE(fitter.Fit());
  EXPECT_GT(std::max(fitter.NrCtrlPoints(kU), fitter.NrCtrlPoints(kV)), 6);
  EXPECT_LE(std::max(fitter.NrCtrlPoints(kU), fitter.NrCtrlPoints(kV)), 6 + 3);
}

// Each of these must end, and never with a success whose surface is not finite.
TEST(BSS_Fitter, HostileInputsEndWithoutAFalseSuccess) {
  struct Hostile {
    std::string name;
    std::function<void(BSS_Fitter&)> spoil;
    bool fits;
  };
  const std::vector<Hostile> cases = {
      {"no data", [](BSS_Fitter& f) { f.Clear(), Equip(f, Smoothing::kCurvature, true); }, false},
      {"a point not finite",
       [](BSS_Fitter& f) { f.PointGroups[0].Records[5][1] = NAN, f.GroupsChanged(); }, false},
      {"a NaN outlier percentage", [](BSS_Fitter& f) { f.OutlierPercentage = NAN; }, true},
      {"a negative outlier percentage", [](BSS_Fitter& f) { f.OutlierPercentage = -3.0; }, true},
      {"every control point fixed",
       [](BSS_Fitter& f) {
         f.Update();
         ConstraintGrid grid(f.NrCtrlPoints(kU), f.NrCtrlPoints(kV));
         for (int i = 0; i < grid.dim(kU); ++i) {
           for (int j = 0; j < grid.dim(kV); ++j) grid(i, j) = Flat(Point<3>{0.1 * i, 0.1 * j, 0});
         }
         f.SetConstraints(grid);
       },
       false},
      {"samples along one parameter line",
       [](BSS_Fitter& f) {
         for (auto& record : f.PointGroups[0].Records) record.Parameter[kV] = 0.5;
         f.GroupsChanged();
         f.Update();
         f.SetKnotVector(kV, KnotVector({0, 0, 0, 0, 1, 1, 1, 1}, false));
       },
       false},
      {"a grid of a stale size", [](BSS_Fitter& f) { f.SetConstraints(ConstraintGrid(2, 3)); },
       true},
  };
  for (const auto& [name, spoil, fits] : cases) {
    SCOPED_TRACE(name);
    BSS_Fitter fitter;
    Equip(fitter, Smoothing::kCurvature, true);
    fitter.MaxNrCtrlPoints = {12, 12};
    fitter.AddGroup(PointGroupOf(WavySamples(false, 12, 11), 0.01));
    spoil(fitter);
    const bool fitted = fitter.Fit();
    EXPECT_EQ(fitted, fits);
    if (fitted) ExpectWithinAllowance(fitter);
  }
}

TEST(BSS_Fitter, AWildOrNonFiniteNetFailsTheWildnessTest) {
  BSS_Fitter fitter;
  Equip(fitter, Smoothing::kNone, false);
  fitter.AddGroup(PointGroupOf(WavySamples(false, 8, 1), 0.01));
  ASSERT_TRUE(fitter.SimpleFit());
  const PointSurface tame = fitter.FittedSurface;
  const double radius = fitter.DataRadius;
  for (const auto& [name, x, wild] : {std::tuple{"at twice the radius", 2.0 * radius, false},
                                      {"beyond", 2.0 * radius * (1.0 + 1e-12) + 1e-12, true},
                                      {"NaN", NAN, true},
                                      {"infinite", kInfinity, true}}) {
    SCOPED_TRACE(name);
    PointSurface surface = tame;
    Point<3> p = fitter.DataCentre;
    p[0] += x;
    surface.EditControlNet()(1, 1) = p;
    fitter.FittedSurface = surface;
    EXPECT_EQ(fitter.CheckControlNetWildness(), !wild);
  }
}

// Records on a band along the diagonal of the parameter square, steep across it: the coarse net
// of the first solve sends a corner that no record holds far beyond the data.
std::vector<SurfacePoint> DiagonalBand() {
  std::vector<SurfacePoint> records;
  for (int a = 0; a < 40; ++a) {
    for (int b = 0; b < 40; ++b) {
      const double u = (a + 0.5) / 40;
      const double v = (b + 0.5) / 40;
      if (std::abs(u - v) > 0.1) continue;
      const double z = std::sin(3.0 * (u + v)) + 0.2 * std::cos(4.0 * (u - v));
      records.push_back(RecordAt(Point<3>{u, v, z}, u, v));
    }
  }
  return records;
}

TEST(BSS_Fitter, AWildCoarseNetIsRefinedAndOnlyATameOneIsFitted) {
  for (const auto& [name, smoothing, inserter, fits] :
       {std::tuple{"no term", Smoothing::kNone, true, true},
        {"curvature", Smoothing::kCurvature, true, true},
        {"without knots to insert", Smoothing::kCurvature, false, false}}) {
    SCOPED_TRACE(name);
    BSS_Fitter first;
    Equip(first, smoothing, inserter);
    first.AddGroup(PointGroupOf(DiagonalBand(), 0.002));
    first.Update();
    ASSERT_FALSE(first.SimpleFit()) << "the coarse net is wild";

    BSS_Fitter fitter;
    Equip(fitter, smoothing, inserter);
    fitter.AddGroup(PointGroupOf(DiagonalBand(), 0.002));
    EXPECT_EQ(fitter.Fit(), fits);
    if (!fits) continue;
    EXPECT_TRUE(fitter.CheckControlNetWildness());
    ExpectWithinAllowance(fitter);
    EXPECT_GT(fitter.NrCtrlPoints(kU) * fitter.NrCtrlPoints(kV), 16);
  }
}

TEST(BSS_Fitter, TheSmoothingStageRestoresTheSurfaceWhenItsResultLeavesTheAllowance) {
  BSS_Fitter fitter;
  Equip(fitter, Smoothing::kCurvature, true);
  fitter.AddGroup(PointGroupOf(WavySamples(false, 16, 9), 0.004));
  ASSERT_TRUE(fitter.FitInsertKnots());
  const auto before = fitter.FittedSurface.GetControlNet();
  fitter.Stage = FitStage::kSmoothing;
  // Aiming at ten times the tolerance leads the search beyond it.
  EXPECT_FALSE(fitter.AdjustSmoothingWeightMax(-1e-9, 10.0));
  EXPECT_EQ(LargestGap(fitter.FittedSurface.GetControlNet(), before), 0.0);
  EXPECT_LE(fitter.MaxOutOfTolerancePercentage(), fitter.OutlierPercentage);
  // Aiming at the tolerance smooths within it.
  EXPECT_TRUE(fitter.AdjustSmoothingWeightMax(-1e-9, 1.0));
  EXPECT_LE(fitter.MaxDeviation, 1.0);
  EXPECT_GT(fitter.Functionals[1]->Weight, 0.0);
}

// A sheet of 21 x 21 records over the unit square, bent along u, with a soft ridge of height
// `ridge` across the rows; noise of half the tolerance of 0.001.
std::vector<SurfacePoint> RidgedSheet(double ridge) {
  std::vector<SurfacePoint> records;
  const int n = 21;
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      const double u = a / (n - 1.0);
      const double v = b / (n - 1.0);
      const double across = (u - 0.4 * v - 0.3) * (n - 1.0);
      const double z =
          0.3 * u * u + ridge * std::hypot(across, 0.3) + 0.0005 * std::sin(37.0 * (a * n + b));
      records.push_back(RecordAt(Point<3>{u, v, z}, u, v));
    }
  }
  return records;
}

// The smoothing stage may take a record farther off than the fitting stage left it, beyond the
// bound between records, only where it is a spike of noise, for which the allowance of outliers
// is meant; where the record lies on a line of its neighbours, as the records of a ridge do, the
// term smooths away a shape that they show, and the fitting stage's surface stays.
TEST(BSS_Fitter, TheSmoothingStageTakesOnlyASpikeFartherOffThanTheFittingStageLeftIt) {
  // The spike is one record moved up or down.
  const std::size_t spiked = 7 * 16 + 9;
  const struct {
    const char* name;
    std::vector<SurfacePoint> records;
    double spike;
    Smoothing smoothing;
    double tolerance;
    bool smoothed;
  } cases[] = {{"spike below a wavy sheet", WavySamples(false, 16, 9), -0.04, Smoothing::kCurvature,
                0.004, true},
               {"spike above a wavy sheet", WavySamples(false, 16, 9), 0.2, Smoothing::kCurvature,
                0.004, true},
               {"ridge", RidgedSheet(0.01), 0.0, Smoothing::kArea, 0.001, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SurfacePoint> records = c.records;
    records[spiked][2] += c.spike;
    BSS_Fitter fitter;
    Equip(fitter, c.smoothing, true);
    fitter.AddGroup(PointGroupOf(records, c.tolerance));
    ASSERT_TRUE(fitter.FitInsertKnots());
    const auto deviations = [&] {
      std::vector<double> all;
      for (const auto& record : fitter.PointGroups[0].Records) {
        all.push_back(std::abs(record.Deviation));
      }
      return all;
    };
    const std::vector<double> before = deviations();
    fitter.Stage = FitStage::kSmoothing;
    EXPECT_EQ(fitter.AdjustSmoothingWeightMax(-1e-9, 1.0), c.smoothed);
    const std::vector<double> after = deviations();
    if (c.smoothed) {
      // The spike has drifted, or the law holds of nothing.
      EXPECT_EQ(fitter.PointGroups[0].Records[spiked].Kind, RecordKind::kOutlier);
      EXPECT_GT(after[spiked], std::max(before[spiked], kStrayTolerances));
      EXPECT_GT(fitter.Functionals[1]->Weight, 0.0);
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i != spiked || !c.smoothed) {
        EXPECT_LE(after[i], std::max(before[i], kStrayTolerances));
      }
    }
  }
}

// A fitter over the exact samples of a known spline, on its knots.
void ExactSamples(BSS_Fitter& fitter, const Surface3& surface) {
  fitter.AddGroup(PointGroupOf(GridSamples(surface, 3), 1e-6));
  fitter.Update();
  TakeKnots(fitter, surface);
}

TEST(BSS_Fitter, RegularisesBelowAHundredthOfTheSmoothnessWeightAndKeepsTheTermsApart) {
  const Surface3 surface = MakeSurface(kOpenCubic, kOpenQuadratic);
  BSS_Fitter fitter;
  Equip(fitter, Smoothing::kCurvature, false);
  fitter.TuneSmoothing = false;
  ExactSamples(fitter, surface);
  fitter.Iteration = 1;
  ASSERT_TRUE(fitter.SimpleFit());
  EXPECT_EQ(fitter.RegularisationWeight, 1e-12);
  fitter.RegularisationWeight = 1e-5;
  fitter.Functionals[1]->Weight = 1e-8;
  ASSERT_TRUE(fitter.SimpleFit());
  EXPECT_EQ(fitter.RegularisationWeight, 0.01 * 1e-8);
  // A huge trial weight leaves no trace in the next trial on the same system.
  ASSERT_TRUE(fitter.FactorizeSystem(1e12));
  ASSERT_TRUE(fitter.UpdateControlPoints());
  EXPECT_GT(LargestGap(fitter.FittedSurface.GetControlNet(), surface.GetControlNet()), 1e-3);
  ASSERT_TRUE(fitter.FactorizeSystem(0.0));
  ASSERT_TRUE(fitter.UpdateControlPoints());
  EXPECT_LT(LargestGap(fitter.FittedSurface.GetControlNet(), surface.GetControlNet()), 1e-9);
}

TEST(BSS_Fitter, OnExactDataTheTuningLeavesAtMostATraceOfSmoothing) {
  const Surface3 surface = MakeSurface(kClosedCubic, kOpenQuadratic);
  BSS_Fitter fitter;
  Equip(fitter, Smoothing::kCurvature, true);
  ExactSamples(fitter, surface);
  ASSERT_TRUE(fitter.FitInsertKnots());
  EXPECT_LT(std::abs(fitter.Functionals[1]->Weight), 1e-10);
  EXPECT_LT(LargestGap(fitter.FittedSurface.GetControlNet(), surface.GetControlNet()), 1e-9);
  // The smoothing stage then smooths up to the tolerance, and no further.
  fitter.Stage = FitStage::kSmoothing;
  EXPECT_TRUE(fitter.AdjustSmoothingWeightMax(-1e-9, 1.0));
  EXPECT_GT(fitter.Functionals[1]->Weight, 0.0);
  EXPECT_LE(fitter.MaxDeviation, 1.0);
  EXPECT_LE(fitter.MaxOutOfTolerancePercentage(), fitter.OutlierPercentage);
}

// The curvature term, which can be made to spoil every system with a positive weight.
class SpoiledCurvature : public BSSF_FN_Curvature {
 public:
  bool spoiled = false;
  bool Assemble(BSSF_Data& data) override {
    BSSF_FN_Curvature::Assemble(data);
    if (spoiled) data.System.Smoothness().Add(1, 1, NAN);
    return true;
  }
};

TEST(BSS_Fitter, ASingularTrialEndsAWeightSearchAndRestoresTheSurfaceBeforeIt) {
  BSS_Fitter fitter;
  Equip(fitter, Smoothing::kNone, true);
  auto term = std::make_unique<SpoiledCurvature>();
  SpoiledCurvature& curvature = *term;
  fitter.Functionals.push_back(std::move(term));
  fitter.AddGroup(PointGroupOf(WavySamples(false, 16, 4), 0.004));
  ASSERT_TRUE(fitter.FitInsertKnots());
  const auto before = fitter.FittedSurface.GetControlNet();
  const double weight = curvature.Weight;

  // The tuning after a solve: the caller takes the surface back.
  fitter.System.Smoothness().Add(1, 1, NAN);
  EXPECT_FALSE(fitter.TuneSmoothingWeight());
  EXPECT_EQ(curvature.Weight, 0.0);

  // The smoothing stage.
  curvature.Weight = weight;
  curvature.spoiled = true;
  fitter.Stage = FitStage::kSmoothing;
  EXPECT_FALSE(fitter.AdjustSmoothingWeightMax(-1e-9, 1.0));
  EXPECT_EQ(LargestGap(fitter.FittedSurface.GetControlNet(), before), 0.0);
  EXPECT_EQ(curvature.Weight, weight);
  EXPECT_LE(fitter.MaxOutOfTolerancePercentage(), fitter.OutlierPercentage);

  // And a solve cannot be regularised.
  EXPECT_FALSE(fitter.SimpleFit());
}

TEST(BSS_Fitter, FixesUnreachedControlPointsWhereTheLastSolveHadThemForOneSolve) {
  // Samples over the lower half of u only leave the last rows of control points unreached.
  std::vector<SurfacePoint> records;
  for (const auto& record : WavySamples(false, 16, 2)) {
    if (record.Parameter[kU] < 0.45) records.push_back(record);
  }
  for (const bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "stale grid" : "empty grid");
    BSS_Fitter fitter;
    Equip(fitter, Smoothing::kCurvature, false);
    fitter.AddGroup(PointGroupOf(records, 0.01));
    fitter.Update();
    fitter.SetKnotVector(kU, KnotVector({0, 0, 0, 0, 0.2, 0.4, 0.6, 0.8, 1, 1, 1, 1}, false));
    fitter.SetKnotVector(kV, KnotVector({0, 0, 0, 0, 0.5, 1, 1, 1, 1}, false));
    EXPECT_FALSE(fitter.PrepareSystem()) << "no reference surface yet";
    ASSERT_TRUE(fitter.SimpleFit());
    if (stale) fitter.SetConstraints(ConstraintGrid(3, 2));
    const auto saved = fitter.PrepareSystem();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->dim(kU), stale ? 3 : 0);
    ASSERT_TRUE(fitter.ConstraintsInForce());
    const ConstraintGrid& grid = fitter.Constraints();
    const int last = fitter.NrCtrlPoints(kU) - 1;
    for (int j = 0; j < fitter.NrCtrlPoints(kV); ++j) {
      EXPECT_EQ(grid(last, j).Grade(), 1);
      EXPECT_EQ(grid(0, j).Grade(), 0);
      Point<3> base;
      std::vector<Vector<3>> directions;
      grid(last, j).Decompose(base, directions);
      EXPECT_LT(Gap(base, fitter.ReferenceSurface.GetControlNet()(last, j)), 1e-12);
    }
    fitter.SetConstraints(*saved);
    // A solve fixes them for itself alone, and keeps them in place.
    const auto reference = fitter.ReferenceSurface.GetControlNet();
    ASSERT_TRUE(fitter.SimpleFit());
    EXPECT_EQ(fitter.Constraints().dim(kU), stale ? 3 : 0);
    for (int j = 0; j < fitter.NrCtrlPoints(kV); ++j) {
      EXPECT_LT(Gap(fitter.FittedSurface.GetControlNet()(last, j), reference(last, j)), 1e-12);
    }
  }
}

// Samples of the sheet with its exact normals over [b, b + a]^2, its shape that of
// parameters in [0, 1]^2, on a grid of count x count.
BSSF_Data::NormalGroup ScaledSheetNormals(int count, double a, double b, double tolerance,
                                          double angularTolerance) {
  BSSF_Data::NormalGroup group;
  group.Tolerance = tolerance;
  group.AngularTolerance = angularTolerance;
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      const double s = (i + 0.5) / count;
      const double t = (j + 0.5) / count;
      group.Records.push_back(
          NormalRecordAt(SheetAt(s, t), a * s + b, a * t + b, SheetNormalAt(s, t)));
    }
  }
  return group;
}

// The parameters' scale a and offset b, and the angular tolerance.
struct TangentCase {
  double a;
  double b;
  double angularTolerance;
};

TEST(BSS_Fitter, TangentRowsOfMeasuredNormalsFitAlikeAtEveryScaleOfTheParameters) {
  // Fits that once failed, or took far more knots, when the parameters spanned little.
  const std::vector<TangentCase> cases = {
      {0.0625, 0.0, 4.0}, {0.0625, 0.0, 8.0}, {0.0625, 0.0, 30.0},
      {64.0, -3.0, 4.0},  {64.0, -3.0, 8.0},  {0.25, 0.5, 30.0},
  };
  const auto fit = [](double a, double b, double angle, bool correct) {
    auto fitter = std::make_unique<BSS_Fitter>();
    Equip(*fitter, Smoothing::kNone, true);
    fitter->OutlierPercentage = 0.0;
    fitter->OptimizeParameters = correct;
    fitter->AddGroup(ScaledSheetNormals(30, a, b, 0.0005, angle));
    const bool fitted = fitter->Fit();
    return std::make_pair(fitted, std::move(fitter));
  };
  for (const auto& [a, b, angle] : cases) {
    SCOPED_TRACE("u -> " + std::to_string(a) + " u + " + std::to_string(b) +
                 ", angular tolerance " + std::to_string(angle));
    // Without projections, which stop by their own measures, only the knots may differ.
    const auto [fitted, fitter] = fit(a, b, angle, false);
    const auto [unitFitted, unit] = fit(1.0, 0.0, angle, false);
    ASSERT_TRUE(fitted);
    ASSERT_TRUE(unitFitted);
    ExpectWithinAllowance(*fitter);
    for (const Direction d : kDirections) {
      const auto knots = fitter->FittedSurface.GetKnotVector(d).Values();
      const auto unitKnots = unit->FittedSurface.GetKnotVector(d).Values();
      ASSERT_EQ(knots.size(), unitKnots.size());
      for (std::size_t k = 0; k < knots.size(); ++k) {
        EXPECT_NEAR(knots[k], a * unitKnots[k] + b, 1e-12 * (a + std::abs(b)));
      }
    }
    EXPECT_LT(
        LargestGap(fitter->FittedSurface.GetControlNet(), unit->FittedSurface.GetControlNet()),
        1e-9);
    const auto [corrected, correctedFitter] = fit(a, b, angle, true);
    EXPECT_TRUE(corrected);
    ExpectWithinAllowance(*correctedFitter);
  }
}

TEST(BSS_Fitter, TheSupportOfTangentRowsDoesNotDependOnTheScaleOfTheParameters) {
  // Normals over a little more than the lower third of u leave the control points beyond it weak,
  // those near its edge held mostly by the tangent rows.
  const auto weakPoints = [](double a, double angle) {
    std::vector<double> knots = {0,     0,    0,     0, 0.125, 0.25, 0.375, 0.5,
                                 0.625, 0.75, 0.875, 1, 1,     1,    1};
    for (double& knot : knots) knot *= a;
    const auto fitOver = [&](BSS_Fitter& fitter, const BSSF_Data::NormalGroup& normals) {
      Equip(fitter, Smoothing::kNone, false);
      fitter.AddGroup(normals);
      fitter.Update();
      fitter.SetKnotVector(kU, KnotVector(knots, false));
      fitter.SetKnotVector(kV, KnotVector({0, 0, 0, 0, 0.5 * a, a, a, a, a}, false));
    };
    // The surface of the previous solve, from all of the sheet.
    const BSSF_Data::NormalGroup all = ScaledSheetNormals(24, a, 0.0, 0.002, angle);
    BSS_Fitter whole;
    fitOver(whole, all);
    EXPECT_TRUE(whole.SimpleFit());
    BSSF_Data::NormalGroup normals = all;
    std::erase_if(normals.Records,
                  [&](const ParamNormal& record) { return record.Parameter[kU] > 0.37 * a; });
    BSS_Fitter fitter;
    fitOver(fitter, normals);
    fitter.SetSurface(whole.FittedSurface);
    fitter.ReferenceSurface = whole.FittedSurface;
    fitter.ReferenceSurfaceValid = true;
    fitter.SupportThreshold = 0.1;  // so that the control points near the edge count
    std::vector<int> weak;
    if (fitter.PrepareSystem()) {
      const ConstraintGrid& grid = fitter.Constraints();
      for (int i = 0; i < grid.dim(kU); ++i) {
        for (int j = 0; j < grid.dim(kV); ++j) weak.push_back(grid(i, j).Grade());
      }
    }
    return weak;
  };
  for (const double angle : {2.0, 8.0, 30.0}) {
    SCOPED_TRACE("angular tolerance " + std::to_string(angle));
    const std::vector<int> unit = weakPoints(1.0, angle);
    ASSERT_FALSE(unit.empty());
    for (const double a : {0.0625, 16.0}) {
      EXPECT_EQ(weakPoints(a, angle), unit) << a;
    }
  }
}

}  // namespace
}  // namespace knotfit::test
