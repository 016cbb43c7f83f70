#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/NaiveSpline.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/CircleFit.h"
#include "surfacefit/Parametrization.h"

namespace knotfit::test {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

/// A repeatable irregular value in [-1, 1].
double Wobble(int i) { return std::sin(2.3999632 * i + 0.5); }

Vector<3> UnitOf(const Vector<3>& v) { return v / v.Norm(2); }

/// The difference of two angles, brought into [-pi, pi].
double AngleGap(double a, double b) { return std::remainder(a - b, 2.0 * kPi); }

SurfacePoint Record(const Point<3>& p, double u = 0.0, double v = 0.0) {
  return SurfacePoint(p, Point<2>{u, v});
}

ParamNormal NormalRecord(const Point<3>& p, const Vector<3>& normal, double u = 0.0,
                         double v = 0.0) {
  ParamNormal record;
  static_cast<SurfacePoint&>(record) = Record(p, u, v);
  record.Normal = normal;
  return record;
}

/// Fit data with `points` in one point group and `samples` in one normal group, each left out
/// when empty.
BSSF_Data DataOf(std::vector<SurfacePoint> points, std::vector<ParamNormal> samples = {}) {
  BSSF_Data data;
  if (!points.empty()) {
    BSSF_Data::PointGroup group;
    group.Records = std::move(points);
    group.Tolerance = 0.1;
    data.AddGroup(std::move(group));
  }
  if (!samples.empty()) {
    BSSF_Data::NormalGroup group;
    group.Records = std::move(samples);
    group.Tolerance = 0.1;
    group.AngularTolerance = 5.0;
    data.AddGroup(std::move(group));
  }
  return data;
}

/// The parameters of all records, in the order of their ids.
std::vector<Point<2>> ParametersOf(const BSSF_Data& data) {
  std::vector<Point<2>> parameters;
  data.ForEachGroup([&](const auto& group) {
    for (const auto& record : group.Records) parameters.push_back(record.Parameter);
  });
  return parameters;
}

std::vector<Point<3>> PositionsOf(const BSSF_Data& data) {
  std::vector<Point<3>> positions;
  data.ForEachGroup([&](const auto& group) {
    for (const auto& record : group.Records) positions.push_back(record);
  });
  return positions;
}

/// Records scattered irregularly over a box of the given size about `centre`, with parameters that
/// no parametrization gives.
std::vector<SurfacePoint> ScatteredRecords(const Point<3>& centre, const Vector<3>& size,
                                           int count) {
  std::vector<SurfacePoint> records;
  for (int k = 0; k < count; ++k) {
    const Vector<3> offset = {size[0] * Wobble(3 * k), size[1] * Wobble(3 * k + 1),
                              size[2] * Wobble(3 * k + 2)};
    records.push_back(Record(centre + offset, 100.0 + k, -50.0 - k));
  }
  return records;
}

// The circle fit.

struct CircleCase {
  std::string name;
  Point<2> centre;
  double radius;
  double firstAngle;
  double arc;
  double noise = 0.0;  ///< In units of the radius.
  double tolerance;    ///< Of the centre, in units of the radius.
};

std::vector<Point<2>> ArcPoints(const CircleCase& c, int count = 25) {
  std::vector<Point<2>> points;
  for (int k = 0; k < count; ++k) {
    const double angle = c.firstAngle + c.arc * k / (count - 1);
    const double r = c.radius * (1.0 + c.noise * Wobble(k));
    points.push_back({c.centre[0] + r * std::cos(angle), c.centre[1] + r * std::sin(angle)});
  }
  return points;
}

std::vector<CircleCase> CircleCases() {
  std::vector<CircleCase> cases = {
      {"unit circle about the origin", {0.0, 0.0}, 1.0, 0.0, 2.0 * kPi, 0.0, 1e-12},
      {"far off", {1e5, -3e5}, 2.0, 0.3, 2.0 * kPi, 0.0, 1e-9},
      {"tiny", {0.3, 0.1}, 1e-5, 1.0, 2.0 * kPi, 0.0, 1e-9},
      {"half", {-2.0, 5.0}, 3.0, -1.0, kPi, 0.0, 1e-11},
      {"short arc of ten degrees", {4.0, 1.0}, 3.0, 2.0, kPi / 18.0, 0.0, 1e-7},
      {"short arc far off", {-7e3, 2e3}, 1.0, 4.0, kPi / 6.0, 0.0, 1e-6},
      {"noisy", {1.0, 2.0}, 1.5, 0.0, 2.0 * kPi, 1e-3, 2e-3},
      {"noisy half", {1.0, 2.0}, 1.5, 0.5, kPi, 1e-3, 1e-2},
  };
  // Quarter arcs of radius 0.05, all round the clock and at varied places.
  for (int k = 0; k < 24; ++k) {
    cases.push_back({"quarter arc " + std::to_string(k),
                     {3.0 * Wobble(2 * k), 3.0 * Wobble(2 * k + 1)},
                     0.05,
                     k * kPi / 12.0,
                     kPi / 2.0,
                     0.0,
                     1e-9});
  }
  return cases;
}

TEST(CircleFit, FindsTheCentreOfACircleWhereverItLiesAndHoweverShortTheArc) {
  for (const CircleCase& c : CircleCases()) {
    SCOPED_TRACE(c.name);
    const std::optional<Point<2>> centre = FitCircleCentre(ArcPoints(c));
    ASSERT_TRUE(centre.has_value());
    EXPECT_LE((*centre - c.centre).Norm(2), c.tolerance * c.radius);
  }
}

/// The algebraic objective of the best circle about `centre`: the mean of (d − R²)² / (4·R²) over
/// the squared distances d of the points from it, at its best R² = √mean(d²).
double CircleObjective(const std::vector<Point<2>>& points, const Point<2>& centre) {
  double squares = 0.0;
  for (const Point<2>& p : points) squares += std::pow((p - centre).NormPow(2), 2);
  const double r2 = std::sqrt(squares / points.size());
  double sum = 0.0;
  for (const Point<2>& p : points) sum += std::pow((p - centre).NormPow(2) - r2, 2) / (4.0 * r2);
  return sum / points.size();
}

TEST(CircleFit, MinimisesTheAlgebraicObjectiveOnScatteredPoints) {
  std::vector<std::pair<std::string, std::vector<Point<2>>>> cases;
  std::vector<Point<2>> blob;
  std::vector<Point<2>> noisyArc;
  std::vector<Point<2>> clusters;
  for (int k = 0; k < 30; ++k) {
    blob.push_back({5.0 + Wobble(2 * k), -3.0 + Wobble(2 * k + 1)});
    const double r = 1.0 + 0.3 * Wobble(k);
    noisyArc.push_back({r * std::cos(0.05 * k), r * std::sin(0.05 * k)});
    clusters.push_back({(k % 2) + 0.01 * Wobble(k), 0.01 * Wobble(k + 50)});
  }
  cases = {{"blob", blob},
           {"noisy arc", noisyArc},
           {"two clusters", clusters},
           {"corners of a square", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
           {"a cross", {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0, 0}}}};
  for (const auto& [name, points] : cases) {
    SCOPED_TRACE(name);
    const std::optional<Point<2>> centre = FitCircleCentre(points);
    ASSERT_TRUE(centre.has_value());
    const double best = CircleObjective(points, *centre);
    for (int k = 0; k < 8; ++k) {
      const double angle = k * kPi / 4.0;
      const Point<2> moved = *centre + Vector<2>{std::cos(angle), std::sin(angle)} * 1e-4;
      EXPECT_LT(best, CircleObjective(points, moved)) << k;
    }
  }
}

TEST(CircleFit, GivesNoCentreWherePointsDefineNone) {
  const std::vector<std::pair<std::string, std::vector<Point<2>>>> cases = {
      {"no points", {}},
      {"one point", {{1.0, 2.0}}},
      {"one spot", {{1.0, 2.0}, {1.0, 2.0}, {1.0, 2.0}}},
      {"on a line", {{0.0, 1.0}, {1.0, 3.0}, {2.0, 5.0}, {3.5, 8.0}}},
      {"on a line far off", {{1e6, 1.0}, {1e6 + 1.0, 3.0}, {1e6 + 2.0, 5.0}, {1e6 + 3.5, 8.0}}},
      {"a NaN", {{0.0, 1.0}, {1.0, 0.0}, {kNaN, 0.0}, {0.0, -1.0}}},
      {"an infinity", {{0.0, 1.0}, {1.0, 0.0}, {-1.0, 0.0}, {0.0, kInf}}},
  };
  for (const auto& [name, points] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FitCircleCentre(points).has_value());
  }
}

// Projections.

TEST(Parametrization, PerpendicularAxesMakeARightHandedFrameWithTheDirection) {
  struct Case {
    Vector<3> direction, e1, e2;
  };
  const std::vector<Case> cases = {
      {{0.0, 0.0, 1.0}, {0.0, 1.0, 0.0}, {-1.0, 0.0, 0.0}},
      {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
      {{0.0, 3.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, -1.0}},
      {{0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}},
      {{1e-200, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        testing::PrintToString(std::vector<double>(c.direction.begin(), c.direction.end())));
    const ProjectionAxes axes = PerpendicularAxes(c.direction);
    EXPECT_LE((axes.e1 - c.e1).Norm(0), 1e-15);
    EXPECT_LE((axes.e2 - c.e2).Norm(0), 1e-15);
  }
  for (const Vector<3>& direction :
       {Vector<3>{0.3, -2.0, 5.0}, Vector<3>{-4.0, 1.0, 0.5}, Vector<3>{1.0, 1.0, 1.0}}) {
    const ProjectionAxes axes = PerpendicularAxes(direction);
    EXPECT_NEAR(axes.e1.Norm(2), 1.0, 1e-15);
    EXPECT_NEAR(axes.e2.Norm(2), 1.0, 1e-15);
    EXPECT_NEAR(axes.e1.Dot(axes.e2), 0.0, 1e-15);
    EXPECT_LE((axes.e1.Cross(axes.e2) - UnitOf(direction)).Norm(0), 1e-15);
  }
}

TEST(Parametrization, ParamByDirectionProjectsOntoThePlanePerpendicularToIt) {
  struct Case {
    std::string name;
    Vector<3> direction;
    std::function<Point<2>(const Point<3>&)> expected;
  };
  const std::vector<Case> cases = {
      {"along z",
       {0.0, 0.0, 1.0},
       [](const Point<3>& p) {
         return Point<2>{p[1], -p[0]};
       }},
      {"along z, longer",
       {0.0, 0.0, 2.5},
       [](const Point<3>& p) {
         return Point<2>{p[1], -p[0]};
       }},
      {"along x",
       {1.0, 0.0, 0.0},
       [](const Point<3>& p) {
         return Point<2>{p[1], p[2]};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BSSF_Data data = DataOf(ScatteredRecords({1.0, 2.0, 3.0}, {2.0, 1.0, 0.5}, 6),
                            {NormalRecord({4.0, -5.0, 6.0}, {0.0, 0.0, 1.0}, 7.0, 8.0)});
    ASSERT_TRUE(ParamByDirection(data, c.direction));
    const std::vector<Point<3>> positions = PositionsOf(data);
    const std::vector<Point<2>> parameters = ParametersOf(data);
    for (std::size_t k = 0; k < positions.size(); ++k) {
      EXPECT_LE((parameters[k] - c.expected(positions[k])).Norm(0), 1e-14) << k;
    }
  }
}

TEST(Parametrization, BestPlaneIsAnIsometryOnPlanarDataAndRunsVAlongTheLongestExtent) {
  // A tilted plane, with its points spread three times as far along `along` as across it.
  const Vector<3> along = UnitOf({1.0, 2.0, -1.0});
  const Vector<3> across = UnitOf(along.Cross({0.2, -0.3, 1.0}));
  for (const Point<3>& centre : {Point<3>{0.0, 0.0, 0.0}, Point<3>{1e5, -3e4, 2e4}}) {
    SCOPED_TRACE(centre[0]);
    std::vector<SurfacePoint> points;
    std::vector<ParamNormal> samples;
    for (int k = 0; k < 40; ++k) {
      const Point<3> p = centre + along * (3.0 * Wobble(2 * k)) + across * Wobble(2 * k + 1);
      if (k % 4 == 0) {
        samples.push_back(NormalRecord(p, along.Cross(across)));
      } else {
        points.push_back(Record(p));
      }
    }
    BSSF_Data data = DataOf(points, samples);
    const std::optional<ProjectionAxes> axes = BestPlane(PositionsOf(data));
    ASSERT_TRUE(axes.has_value());
    EXPECT_LE(axes->e1.Cross(axes->e2).Cross(along.Cross(across)).Norm(2), 1e-12);

    ASSERT_TRUE(ParamByBestPlane(data));
    const std::vector<Point<3>> positions = PositionsOf(data);
    const std::vector<Point<2>> parameters = ParametersOf(data);
    double uRange = 0.0;
    double vRange = 0.0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        const double inSpace = (positions[i] - positions[j]).Norm(2);
        EXPECT_NEAR((parameters[i] - parameters[j]).Norm(2), inSpace, 1e-9 * (1.0 + inSpace));
        uRange = std::max(uRange, std::abs(parameters[i][0] - parameters[j][0]));
        vRange = std::max(vRange, std::abs(parameters[i][1] - parameters[j][1]));
      }
    }
    EXPECT_GT(vRange, 2.0 * uRange);
  }
}

// Cylinders.

struct CylinderCase {
  std::string name;
  Point<3> centre;  ///< On the axis.
  Vector<3> axis;   ///< Of unit length.
  double radius;
  double firstAngle;
  double arc;
  double height;
  double angleTolerance;
  double lengthTolerance;  ///< Of heights and of the axis' place.
};

/// Samples of the cylinder with their true angles and heights; a third are plain points, the
/// others carry normals of various lengths and both signs.
struct CylinderSamples {
  std::vector<SurfacePoint> points;
  std::vector<ParamNormal> samples;
  std::vector<double> angles;   ///< Of the points, then of the samples.
  std::vector<double> heights;  ///< Likewise.
};

CylinderSamples SampleCylinder(const CylinderCase& c) {
  const Vector<3> f1 = UnitOf(c.axis.Cross({0.3, 0.5, 0.7}));
  const Vector<3> f2 = c.axis.Cross(f1);
  CylinderSamples s;
  std::vector<double> sampleAngles;
  std::vector<double> sampleHeights;
  constexpr int kCount = 36;
  for (int k = 0; k < kCount; ++k) {
    const double angle = c.firstAngle + c.arc * (k + 0.3 * Wobble(k)) / kCount;
    const double height = c.height * Wobble(5 * k + 2);
    const Vector<3> radial = f1 * std::cos(angle) + f2 * std::sin(angle);
    const Point<3> p = c.centre + radial * c.radius + c.axis * height;
    if (k % 3 == 0) {
      s.points.push_back(Record(p));
      s.angles.push_back(angle);
      s.heights.push_back(height);
    } else {
      sampleAngles.push_back(angle);
      sampleHeights.push_back(height);
      s.samples.push_back(NormalRecord(p, radial * (k % 2 == 0 ? -2.5 : 0.7)));
    }
  }
  s.angles.insert(s.angles.end(), sampleAngles.begin(), sampleAngles.end());
  s.heights.insert(s.heights.end(), sampleHeights.begin(), sampleHeights.end());
  return s;
}

/// The largest error of `found` against `truth` up to a common sign and offset.
double ErrorUpToSignAndOffset(const std::vector<double>& found, const std::vector<double>& truth,
                              bool angles) {
  double best = kInf;
  for (const double sign : {1.0, -1.0}) {
    double worst = 0.0;
    for (std::size_t k = 1; k < found.size(); ++k) {
      const double step = found[k] - found[0];
      const double expected = sign * (truth[k] - truth[0]);
      worst = std::max(worst, std::abs(angles ? AngleGap(step, expected) : step - expected));
    }
    best = std::min(best, worst);
  }
  return best;
}

std::vector<CylinderCase> CylinderCases() {
  return {
      {"unit cylinder about the z axis",
       {0.0, 0.0, 0.0},
       {0.0, 0.0, 1.0},
       1.0,
       0.0,
       2.0 * kPi,
       2.0,
       1e-12,
       1e-12},
      {"far off and tilted",
       {4e4, -2e4, 1e4},
       UnitOf({1.0, 2.0, 2.0}),
       2.0,
       1.0,
       2.0 * kPi,
       3.0,
       1e-9,
       1e-9},
      {"tiny", {0.2, 0.1, 0.3}, UnitOf({-1.0, 0.5, 0.2}), 1e-4, 0.5, 2.0 * kPi, 1e-3, 1e-9, 1e-12},
      {"quarter of a thin one",
       {0.5, -0.5, 0.0},
       UnitOf({0.0, 1.0, 1.0}),
       0.05,
       2.0,
       kPi / 2.0,
       0.2,
       1e-9,
       1e-10},
      {"thirty degrees far off",
       {-3e3, 1e3, 5e2},
       UnitOf({2.0, -1.0, 0.3}),
       5.0,
       -2.0,
       kPi / 6.0,
       10.0,
       1e-8,
       1e-7},
  };
}

TEST(Parametrization, ExactCylindersGiveTheTrueAngleAndHeight) {
  for (const CylinderCase& c : CylinderCases()) {
    SCOPED_TRACE(c.name);
    const CylinderSamples s = SampleCylinder(c);
    BSSF_Data data = DataOf(s.points, s.samples);

    std::vector<Vector<3>> normals;
    for (const ParamNormal& sample : s.samples) normals.push_back(sample.Normal);
    const std::optional<CylinderAxis> axis = BestCylinder(PositionsOf(data), normals);
    ASSERT_TRUE(axis.has_value());
    EXPECT_NEAR(std::abs(axis->direction.Dot(c.axis)), 1.0, 1e-14);
    EXPECT_LE((axis->point - c.centre).Cross(c.axis).Norm(2), c.lengthTolerance);

    ASSERT_TRUE(ParamByBestCylinder(data));
    std::vector<double> us;
    std::vector<double> vs;
    for (const Point<2>& uv : ParametersOf(data)) {
      us.push_back(uv[0]);
      vs.push_back(uv[1]);
    }
    // One turn, starting within the first.
    const auto [lowest, highest] = std::minmax_element(us.begin(), us.end());
    EXPECT_GT(*lowest, -kPi);
    EXPECT_LT(*highest - *lowest, 2.0 * kPi);
    EXPECT_LE(ErrorUpToSignAndOffset(us, s.angles, true), c.angleTolerance);
    EXPECT_LE(ErrorUpToSignAndOffset(vs, s.heights, false), c.lengthTolerance);
  }
}

/// Positions on a cylinder and the true normals there.
struct CylinderGrid {
  std::vector<Point<3>> positions;
  std::vector<Vector<3>> normals;
};

/// A grid of `round` x `rings` positions on the cylinder of the case, over its arc and its height;
/// the radius bulges by `bulge` times the height in three lobes and carries noise of up to `noise`.
CylinderGrid GridOnCylinder(const CylinderCase& c, int round, int rings, double bulge,
                            double noise) {
  const Vector<3> f1 = UnitOf(c.axis.Cross({0.3, 0.5, 0.7}));
  const Vector<3> f2 = c.axis.Cross(f1);
  const bool closed = c.arc >= 2.0 * kPi;
  CylinderGrid grid;
  for (int j = 0; j < rings; ++j) {
    for (int i = 0; i < round; ++i) {
      const double angle = c.firstAngle + c.arc * i / (closed ? round : round - 1);
      const double height = c.height * j / (rings - 1);
      const Vector<3> radial = f1 * std::cos(angle) + f2 * std::sin(angle);
      const Vector<3> around = c.axis.Cross(radial);
      const double r = c.radius + bulge * height * std::cos(3.0 * angle);
      grid.positions.push_back(c.centre + radial * (r + noise * Wobble(i * rings + j)) +
                               c.axis * height);
      // The gradient of the distance from the axis less r.
      grid.normals.push_back(radial + around * (3.0 * bulge * height * std::sin(3.0 * angle) / r) -
                             c.axis * (bulge * std::cos(3.0 * angle)));
    }
  }
  return grid;
}

TEST(Parametrization, PointsAloneGiveTheCylinderThatTheirNormalsGive) {
  struct Case {
    CylinderCase cylinder;
    int round, rings;
    double bulge, noise;
  };
  const std::vector<Case> cases = {
      {{"unit cylinder", {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 1.0, 0.0, 2.0 * kPi, 3.0, 1e-4, 1e-4},
       36,
       12,
       0.0,
       0.0},
      {{"noisy bulged tube far off",
        {4e3, -2e3, 1e3},
        UnitOf({1.0, 2.0, 2.0}),
        40.0,
        0.3,
        2.0 * kPi,
        120.0,
        1e-3,
        0.04},
       72,
       25,
       0.05,
       0.04},
      {{"quarter of a thin one",
        {0.5, -0.5, 0.0},
        UnitOf({0.0, 1.0, 1.0}),
        0.05,
        2.0,
        kPi / 2.0,
        0.2,
        1e-3,
        1e-4},
       20,
       30,
       0.0,
       1e-5},
  };
  for (const auto& [c, round, rings, bulge, noise] : cases) {
    SCOPED_TRACE(c.name);
    const CylinderGrid grid = GridOnCylinder(c, round, rings, bulge, noise);
    const std::optional<CylinderAxis> fromNormals = BestCylinder(grid.positions, grid.normals);
    const std::optional<CylinderAxis> alone = BestCylinder(grid.positions, {});
    ASSERT_TRUE(fromNormals.has_value());
    ASSERT_TRUE(alone.has_value());
    EXPECT_LE(alone->direction.Cross(fromNormals->direction).Norm(2), c.angleTolerance);
    // Where the two axes pass the cylinder's centre.
    const auto nearCentre = [&](const CylinderAxis& axis) {
      return axis.point + axis.direction * axis.direction.Dot(c.centre - axis.point);
    };
    EXPECT_LE((nearCentre(*alone) - nearCentre(*fromNormals)).Norm(2), c.lengthTolerance);

    std::vector<SurfacePoint> records;
    for (const Point<3>& p : grid.positions) records.push_back(Record(p, 7.0, 7.0));
    BSSF_Data data = DataOf(records);
    ASSERT_TRUE(ParamByBestCylinder(data));
    const std::optional<std::vector<Point<2>>> expected =
        CylinderParameters(grid.positions, fromNormals->direction, fromNormals->point);
    ASSERT_TRUE(expected.has_value());
    std::vector<double> us, vs, expectedUs, expectedVs;
    for (const Point<2>& uv : ParametersOf(data)) {
      us.push_back(uv[0]);
      vs.push_back(uv[1]);
    }
    for (const Point<2>& uv : *expected) {
      expectedUs.push_back(uv[0]);
      expectedVs.push_back(uv[1]);
    }
    EXPECT_LE(ErrorUpToSignAndOffset(us, expectedUs, true), c.angleTolerance);
    EXPECT_LE(ErrorUpToSignAndOffset(vs, expectedVs, false), c.lengthTolerance);
  }
}

/// The records of a grid, all with normals or all without, on parameters (7, 7).
BSSF_Data DataOfGrid(const CylinderGrid& grid, bool normals) {
  std::vector<SurfacePoint> points;
  std::vector<ParamNormal> samples;
  for (std::size_t k = 0; k < grid.positions.size(); ++k) {
    if (normals) {
      samples.push_back(NormalRecord(grid.positions[k], grid.normals[k], 7.0, 7.0));
    } else {
      points.push_back(Record(grid.positions[k], 7.0, 7.0));
    }
  }
  return DataOf(std::move(points), std::move(samples));
}

TEST(Parametrization, ABestCylinderRunsUOverAPartWithoutAJump) {
  // Parts whose openings face eight sides, so that some straddle the side where the angle of
  // CylinderParameters jumps and the others do not; a thousandth of the radius of noise.
  for (const double arc : {1.5 * kPi, kPi, 200.0 / 180.0 * kPi}) {
    for (int side = 0; side < 8; ++side) {
      for (const double unit : {1e-3, 1.0, 1e9}) {
        for (const bool normals : {false, true}) {
          SCOPED_TRACE(testing::Message() << "arc " << arc << ", side " << side << ", unit " << unit
                                          << (normals ? ", normals" : ""));
          const CylinderCase c = {"",
                                  Point<3>{1.0, -2.0, 0.5} * unit,
                                  UnitOf({0.2, -0.3, 1.0}),
                                  30.0 * unit,
                                  side * kPi / 4.0,
                                  arc,
                                  120.0 * unit,
                                  0.0,
                                  0.0};
          constexpr int kRound = 30;
          constexpr int kRings = 6;
          const CylinderGrid grid = GridOnCylinder(c, kRound, kRings, 0.0, 0.03 * unit);
          BSSF_Data data = DataOfGrid(grid, normals);
          ASSERT_TRUE(ParamByBestCylinder(data));
          const std::vector<Point<2>> parameters = ParametersOf(data);
          // Each step along a ring turns by the grid's step, all in one sense.
          const double step = arc / (kRound - 1);
          const double sense = parameters[1][0] > parameters[0][0] ? 1.0 : -1.0;
          double worst = 0.0;
          for (int j = 0; j < kRings; ++j) {
            for (int i = 1; i < kRound; ++i) {
              const int k = j * kRound + i;
              const double turn = sense * (parameters[k][0] - parameters[k - 1][0]);
              worst = std::max(worst, std::abs(turn - step));
            }
          }
          EXPECT_LE(worst, 0.01 * step);
        }
      }
    }
  }
}

/// A grid on a sector of a torus about the z axis: `round` points about the tube of radius
/// `tube`, `rings` along its centre line of radius `bend`, which turns by `sector`.
CylinderGrid GridOnTorus(double bend, double tube, double sector, int round, int rings) {
  CylinderGrid grid;
  for (int j = 0; j < rings; ++j) {
    const double along = sector * j / (rings - 1);
    const Vector<3> out = {std::cos(along), std::sin(along), 0.0};
    for (int i = 0; i < round; ++i) {
      const double angle = 2.0 * kPi * i / round;
      const Vector<3> normal = out * std::cos(angle) + Vector<3>{0.0, 0.0, std::sin(angle)};
      grid.positions.push_back(Point<3>() + out * bend + normal * tube);
      grid.normals.push_back(normal);
    }
  }
  return grid;
}

/// A grid on `arc` of a cone about the z axis whose radius runs from `bottom` to `top` over the
/// height 60.
CylinderGrid GridOnCone(double bottom, double top, double arc, int round, int rings) {
  constexpr double kHeight = 60.0;
  const double slope = (bottom - top) / kHeight;
  CylinderGrid grid;
  for (int j = 0; j < rings; ++j) {
    const double z = kHeight * j / (rings - 1);
    for (int i = 0; i < round; ++i) {
      const double angle = arc * i / (round - 1);
      const Vector<3> radial = {std::cos(angle), std::sin(angle), 0.0};
      grid.positions.push_back(Point<3>{0.0, 0.0, z} + radial * (bottom - slope * z));
      grid.normals.push_back(radial + Vector<3>{0.0, 0.0, slope});
    }
  }
  return grid;
}

// The angle about an axis that is not the shape's own folds or crowds; a shape near a cylinder
// keeps it, though its points lie hundreds of tolerances (0.1 here) off it.
TEST(Parametrization, ABestCylinderOfAShapeAboutNoOneCylinderLeavesTheParameters) {
  const struct {
    const char* name;
    CylinderGrid grid;
    bool aboutOne;
  } cases[] = {
      {"90 degrees of a torus", GridOnTorus(100.0, 30.0, kPi / 2.0, 48, 25), false},
      {"75 degrees of a torus", GridOnTorus(100.0, 30.0, kPi * 5.0 / 12.0, 48, 25), false},
      {"60 degrees of a torus", GridOnTorus(100.0, 30.0, kPi / 3.0, 48, 25), true},
      {"a cone that narrows slowly", GridOnCone(30.0, 25.0, 200.0 / 180.0 * kPi, 40, 20), true},
      {"a cone that narrows quickly", GridOnCone(30.0, 5.0, 200.0 / 180.0 * kPi, 40, 20), false},
  };
  for (const auto& [name, grid, aboutOne] : cases) {
    for (const bool normals : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (normals ? ", normals" : ""));
      BSSF_Data data = DataOfGrid(grid, normals);
      EXPECT_EQ(ParamByBestCylinder(data), aboutOne);
      if (aboutOne) continue;
      for (const Point<2>& uv : ParametersOf(data)) ASSERT_EQ(uv, (Point<2>{7.0, 7.0}));
    }
  }
}

// The normals of a part of a cone lean towards its middle, and their products, least along a
// cylinder's axis, are least along a line tilted that way: u then crowds on one side and v varies
// along each ring by a ring's step or more. Normals estimated from the points lean at the edges.
TEST(Parametrization, ABestCylinderOfAPartOfAConeHasTheConesAxis) {
  for (const double top : {25.0, 20.0}) {
    for (const double arc : {200.0 / 180.0 * kPi, 1.5 * kPi}) {
      for (const bool normals : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "top " << top << ", arc " << arc << (normals ? ", normals" : ""));
        constexpr int kRound = 40;
        constexpr int kRings = 20;
        const CylinderGrid grid = GridOnCone(30.0, top, arc, kRound, kRings);
        BSSF_Data data = DataOfGrid(grid, normals);
        ASSERT_TRUE(ParamByBestCylinder(data));
        std::vector<double> us, vs, angles, heights;
        for (const Point<2>& uv : ParametersOf(data)) {
          us.push_back(uv[0]);
          vs.push_back(uv[1]);
        }
        for (int j = 0; j < kRings; ++j) {
          for (int i = 0; i < kRound; ++i) {
            angles.push_back(arc * i / (kRound - 1));
            heights.push_back(60.0 * j / (kRings - 1));
          }
        }
        EXPECT_LE(ErrorUpToSignAndOffset(us, angles, true), normals ? 1e-9 : 0.03);
        EXPECT_LE(ErrorUpToSignAndOffset(vs, heights, false), normals ? 1e-9 : 0.4);
      }
    }
  }
}

// Scanners sample along rings about a tube or lines along it, far more densely than the rows lie
// apart: the nearest dozen points of a point then lie on its own row. On a thin tube a ring's arc
// also lies in a plane, across the tube.
TEST(Parametrization, PointsAloneGiveTheAxisOfScanRingsAndScanLines) {
  const Vector<3> axis = UnitOf({0.1, 0.2, 1.0});
  const Vector<3> f1 = UnitOf(axis.Cross({1.0, 0.0, 0.0}));
  const Vector<3> f2 = axis.Cross(f1);
  const struct {
    const char* name;
    double radius;
    int round;      ///< Points about the tube, on each ring or as many lines.
    int along;      ///< Rings, or points on each line.
    double height;  ///< Between the first and the last of those.
  } cases[] = {
      {"rings 0.58 and 5 apart", 40.0, 432, 6, 25.0},
      {"rings of a thin tube, 0.31 and 5 apart", 8.0, 160, 6, 25.0},
      {"lines 5 and 0.58 apart", 40.0, 50, 61, 34.8},
  };
  for (const auto& [name, radius, round, along, height] : cases) {
    for (const double noise : {0.01, 0.04}) {
      SCOPED_TRACE(testing::Message() << name << ", noise " << noise);
      std::vector<Point<3>> positions;
      for (int i = 0; i < round; ++i) {
        for (int j = 0; j < along; ++j) {
          const double angle = 2.0 * kPi * i / round;
          const Vector<3> radial = f1 * std::cos(angle) + f2 * std::sin(angle);
          const double wobble = noise * Wobble(static_cast<int>(positions.size()));
          positions.push_back(Point<3>{5.0, -3.0, 2.0} + radial * (radius + wobble) +
                              axis * (height * j / (along - 1)));
        }
      }
      const std::optional<CylinderAxis> found = BestCylinder(positions, {});
      EXPECT_TRUE(found.has_value());
      if (found) {
        EXPECT_LE(found->direction.Cross(axis).Norm(2), 1e-3);
      }
    }
  }
}

TEST(Parametrization, ParamByCylinderMeasuresTheAngleAboutTheAxisWhateverItsLength) {
  BSSF_Data unit = DataOf({Record({0.0, 1.0, 3.0})});
  ASSERT_TRUE(ParamByCylinder(unit, {0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}));
  EXPECT_LE((ParametersOf(unit)[0] - Point<2>{0.0, 3.0}).Norm(0), 1e-15);

  // The axis of length 3 scales v alone: the angle stays true at every height.
  const CylinderCase c = {
      "", {1.0, -2.0, 0.5}, UnitOf({1.0, 2.0, 2.0}), 0.7, 0.0, 2.0 * kPi, 4.0, 1e-13, 1e-13};
  const CylinderSamples s = SampleCylinder(c);
  BSSF_Data data = DataOf(s.points, s.samples);
  ASSERT_TRUE(ParamByCylinder(data, c.axis * 3.0, c.centre + c.axis * 5.0));
  std::vector<double> us;
  std::vector<double> vs;
  for (const Point<2>& uv : ParametersOf(data)) {
    us.push_back(uv[0]);
    vs.push_back(uv[1] / 3.0);
  }
  EXPECT_LE(ErrorUpToSignAndOffset(us, s.angles, true), c.angleTolerance);
  EXPECT_LE(ErrorUpToSignAndOffset(vs, s.heights, false), c.lengthTolerance);
}

// A caller who fits a part of a tube must know where u jumps, to keep that side free of points.
TEST(Parametrization, ParamByCylinderJumpsFromPiToMinusPiTowardsMinusXOrMinusY) {
  const Vector<3> minusX = {-1.0, 0.0, 0.0};
  const Vector<3> minusY = {0.0, -1.0, 0.0};
  const std::vector<std::pair<Vector<3>, Vector<3>>> axesAndSides = {
      {{0.0, 0.0, 1.0}, minusY}, {{0.0, 3.0, 0.0}, minusX},    {{0.3, -0.4, 1.0}, minusX},
      {{0.4, 0.3, 1.0}, minusY}, {{-0.4, -0.3, -1.0}, minusY}, {{1.0, 1.0, 1.0}, minusY},
  };
  const Point<3> centre = {2.0, -1.0, 0.5};
  for (const auto& [axis, side] : axesAndSides) {
    SCOPED_TRACE(testing::PrintToString(std::vector<double>(axis.begin(), axis.end())));
    const Vector<3> a = UnitOf(axis);
    const Vector<3> towards = UnitOf(side - a * a.Dot(side));
    const Vector<3> across = a.Cross(towards);
    // On that side, and a thousandth of a radian to either side of it.
    BSSF_Data data =
        DataOf({Record(centre + towards * 5.0), Record(centre + (towards + across * 1e-3) * 5.0),
                Record(centre + (towards - across * 1e-3) * 5.0)});
    ASSERT_TRUE(ParamByCylinder(data, axis, centre));
    const std::vector<Point<2>> parameters = ParametersOf(data);
    EXPECT_GT(std::abs(parameters[0][0]), kPi - 1e-12);
    EXPECT_NEAR(std::abs(parameters[1][0] - parameters[2][0]), 2.0 * kPi - 2e-3, 1e-9);
  }
}

// Reference surfaces.

/// The arguments of ParamByRefSurf.
struct RefSurfArguments {
  unsigned degreeU, degreeV, countU, countV;
  std::vector<double> values;
};

RefSurfArguments BilinearSquare() {
  // Control point (i, j) = (i, j, 0).
  return {1, 1, 2, 2, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0}};
}

TEST(Parametrization, ParamByRefSurfGivesPointsOnTheSurfaceTheirOwnParameters) {
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending);
    RefSurfArguments square = BilinearSquare();
    if (descending) {
      std::reverse(square.values.begin(), square.values.begin() + 4);
      std::reverse(square.values.begin() + 4, square.values.begin() + 8);
    }
    BSSF_Data data = DataOf({Record({0.25, 0.75, 0.0})});
    ASSERT_TRUE(ParamByRefSurf(data, square.degreeU, square.degreeV, square.countU, square.countV,
                               square.values.data()));
    EXPECT_LE((ParametersOf(data)[0] - Point<2>{0.25, 0.75}).Norm(0), 1e-14);
  }

  // A curved sheet, cubic in u and quadratic in v, with knots inside.
  const NaiveBasis basisU = {3, {0, 0, 0, 0, 0.4, 1, 1, 1, 1}};
  const NaiveBasis basisV = {2, {-1, -1, -1, 0.5, 2, 2, 2}};
  RefSurfArguments sheet = {3, 2, 5, 4, {}};
  sheet.values.insert(sheet.values.end(), basisU.knots.begin(), basisU.knots.end());
  sheet.values.insert(sheet.values.end(), basisV.knots.begin(), basisV.knots.end());
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) {
      sheet.values.insert(sheet.values.end(),
                          {1.0 * i, 1.2 * j, 0.3 * std::sin(1.3 * i + 0.7 * j)});
    }
  }
  const double* net = sheet.values.data() + basisU.knots.size() + basisV.knots.size();
  std::vector<SurfacePoint> points;
  std::vector<Point<2>> truth;
  for (int k = 0; k < 30; ++k) {
    const Point<2> uv = {0.5 + 0.45 * Wobble(2 * k), 0.5 + 1.4 * Wobble(2 * k + 1)};
    const std::vector<double> p = NaiveSurfacePoint(basisU, basisV, net, uv[0], uv[1]);
    points.push_back(Record({p[0], p[1], p[2]}, 9.0, 9.0));
    truth.push_back(uv);
  }
  BSSF_Data data = DataOf(points);
  ASSERT_TRUE(ParamByRefSurf(data, sheet.degreeU, sheet.degreeV, sheet.countU, sheet.countV,
                             sheet.values.data()));
  const std::vector<Point<2>> parameters = ParametersOf(data);
  for (std::size_t k = 0; k < truth.size(); ++k) {
    // As far as the inversion's own test of convergence goes.
    EXPECT_LE((parameters[k] - truth[k]).Norm(0), 1e-5) << k;
  }
}

// What every parametrization shares.

TEST(Parametrization, ReplacedParametersAreTakenUpByTheNextUpdate) {
  BSSF_Data data = DataOf(ScatteredRecords({1.0, 2.0, 3.0}, {2.0, 1.0, 0.5}, 12));
  data.Update();
  data.ReferenceSurfaceValid = true;
  ASSERT_TRUE(ParamByDirection(data, {1.0, 0.0, 0.0}));
  EXPECT_FALSE(data.ReferenceSurfaceValid);
  EXPECT_FALSE(data.SurfaceValid);

  // The new parameters are (y, z); the knots are laid over their box.
  data.Update();
  Point<2> low = {kInf, kInf};
  Point<2> high = {-kInf, -kInf};
  for (const Point<2>& uv : ParametersOf(data)) {
    low.SetMin(uv);
    high.SetMax(uv);
  }
  EXPECT_EQ(data.ParamMin, low);
  EXPECT_EQ(data.ParamMax, high);
  EXPECT_EQ(data.Along(kU).Domain().min, low[0]);
  EXPECT_EQ(data.Along(kV).Domain().max, high[1]);
}

TEST(Parametrization, InputThatDefinesNoParametersLeavesThemUnchanged) {
  const auto points = [] { return ScatteredRecords({1.0, 2.0, 3.0}, {2.0, 1.0, 0.5}, 8); };
  // Normals round the z axis, at points that do lie on a cylinder about it.
  const auto samples = [](const Vector<3>& scale = {1.0, 1.0, 0.0}) {
    std::vector<ParamNormal> records;
    for (int k = 0; k < 6; ++k) {
      const Vector<3> radial = {std::cos(k), std::sin(k), 0.0};
      records.push_back(NormalRecord(Point<3>{0.0, 0.0, 0.1 * k} + radial,
                                     {radial[0] * scale[0], radial[1] * scale[1], scale[2]}, 3.0,
                                     4.0));
    }
    return records;
  };
  const auto withPosition = [](std::vector<SurfacePoint> records, const Point<3>& p) {
    records.push_back(Record(p, 1.0, 1.0));
    return records;
  };
  const auto refSurf = [](RefSurfArguments a, std::size_t index, double value) {
    if (index < a.values.size()) a.values[index] = value;
    return [a](BSSF_Data& data) {
      return ParamByRefSurf(data, a.degreeU, a.degreeV, a.countU, a.countV, a.values.data());
    };
  };
  const auto refSurfCounts = [](unsigned degreeU, unsigned degreeV, unsigned countU,
                                unsigned countV) {
    return [=](BSSF_Data& data) {
      return ParamByRefSurf(data, degreeU, degreeV, countU, countV, BilinearSquare().values.data());
    };
  };

  struct Case {
    std::string name;
    BSSF_Data data;
    std::function<bool(BSSF_Data&)> parametrize;
  };
  std::vector<Case> cases;
  const auto add = [&](std::string name, BSSF_Data data, std::function<bool(BSSF_Data&)> how) {
    cases.push_back({std::move(name), std::move(data), std::move(how)});
  };
  const auto bestPlane = [](BSSF_Data& d) { return ParamByBestPlane(d); };
  const auto bestCylinder = [](BSSF_Data& d) { return ParamByBestCylinder(d); };
  const auto direction = [](const Vector<3>& v) {
    return [v](BSSF_Data& d) { return ParamByDirection(d, v); };
  };
  const auto cylinder = [](const Vector<3>& axis, const Point<3>& point) {
    return [=](BSSF_Data& d) { return ParamByCylinder(d, axis, point); };
  };

  add("best plane without points", BSSF_Data(), bestPlane);
  add("best plane with a NaN", DataOf(withPosition(points(), {1.0, kNaN, 0.0})), bestPlane);
  add("best plane with an infinity", DataOf(withPosition(points(), {kInf, 0.0, 0.0})), bestPlane);
  add("direction without points", BSSF_Data(), direction({0.0, 0.0, 1.0}));
  add("zero direction", DataOf(points()), direction({0.0, 0.0, 0.0}));
  add("NaN direction", DataOf(points()), direction({0.0, kNaN, 1.0}));
  add("infinite direction", DataOf(points()), direction({kInf, 0.0, 0.0}));
  add("direction onto a NaN", DataOf(withPosition(points(), {kNaN, 0.0, 0.0})),
      direction({0.0, 0.0, 1.0}));
  add("best cylinder without normal groups", DataOf(points()), bestCylinder);
  add("best cylinder with zero normals", DataOf(points(), samples({0.0, 0.0, 0.0})), bestCylinder);
  add("best cylinder with parallel normals", DataOf(points(), samples({0.0, 0.0, 1.0})),
      bestCylinder);
  add("best cylinder with a NaN normal", DataOf(points(), samples({1.0, 1.0, kNaN})), bestCylinder);
  add("best cylinder with a NaN position",
      DataOf(withPosition(points(), {kNaN, 0.0, 0.0}), samples()), bestCylinder);
  {
    // Seen along the z axis, all positions lie on the line x = 1, or on one spot.
    std::vector<SurfacePoint> line;
    std::vector<SurfacePoint> spot;
    for (int k = 0; k < 8; ++k) {
      line.push_back(Record({1.0, 0.3 * k - 1.0, 0.2 * k}, 1.0, 1.0));
      spot.push_back(Record({1.0, 2.0, 0.2 * k}, 1.0, 1.0));
    }
    std::vector<ParamNormal> normals = samples();
    for (ParamNormal& sample : normals) {
      static_cast<Point<3>&>(sample) = Point<3>{1.0, 0.5, sample[2]};
    }
    add("best cylinder over a line", DataOf(line, normals), bestCylinder);
    normals = samples();
    for (ParamNormal& sample : normals) static_cast<Point<3>&>(sample) = Point<3>{1.0, 2.0, 0.0};
    add("best cylinder over one spot", DataOf(spot, normals), bestCylinder);
  }
  {
    // Points alone on shapes without an axis: a plane, a ball, a line, a strip of a tube that
    // turns by 10 degrees only, and a dozen points of a tube, too few to tell.
    std::vector<SurfacePoint> plane;
    std::vector<SurfacePoint> ball;
    std::vector<SurfacePoint> line;
    std::vector<SurfacePoint> strip;
    std::vector<SurfacePoint> dozen;
    for (int k = 0; k < 400; ++k) {
      const double x = k % 20;
      const double y = 1.5 * (k / 20);
      plane.push_back(Record({x, y, 0.3 * x - 0.2 * y + 0.05 * Wobble(k)}, 1.0, 1.0));
      const double z = 1.0 - (2.0 * k + 1.0) / 400.0;
      const double r = std::sqrt(1.0 - z * z) * (1.0 + 0.01 * Wobble(k));
      ball.push_back(Record({r * std::cos(2.4 * k), r * std::sin(2.4 * k), z}, 1.0, 1.0));
      line.push_back(Record({2.0 + k, 1.0 - 0.5 * k, 0.25 * k}, 1.0, 1.0));
      const double angle = kPi / 18.0 * (k % 20) / 19.0;
      strip.push_back(
          Record({40.0 * std::cos(angle), 40.0 * std::sin(angle), 0.5 * (k / 20)}, 1.0, 1.0));
    }
    for (int k = 0; k < 12; ++k) {
      dozen.push_back(Record({std::cos(0.5 * k), std::sin(0.5 * k), 0.3 * (k % 4)}, 1.0, 1.0));
    }
    add("best cylinder of a plane of points alone", DataOf(plane), bestCylinder);
    add("best cylinder of a ball of points alone", DataOf(ball), bestCylinder);
    add("best cylinder of a line of points alone", DataOf(line), bestCylinder);
    add("best cylinder of a strip of 10 degrees of points alone", DataOf(strip), bestCylinder);
    add("best cylinder of a dozen points alone", DataOf(dozen), bestCylinder);
  }
  add("zero cylinder axis", DataOf(points()), cylinder({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}));
  add("NaN cylinder axis", DataOf(points()), cylinder({kNaN, 0.0, 1.0}, {0.0, 0.0, 0.0}));
  add("NaN axis point", DataOf(points()), cylinder({0.0, 0.0, 1.0}, {0.0, kNaN, 0.0}));
  add("reference surface without data", DataOf(points()),
      [](BSSF_Data& d) { return ParamByRefSurf(d, 1, 1, 2, 2, nullptr); });
  add("reference surface with a count not above its degree", DataOf(points()),
      refSurfCounts(1, 2, 2, 2));
  add("reference surface of degree -1", DataOf(points()), refSurfCounts(~0u, 1, 2, 2));
  add("reference surface of a count -1", DataOf(points()), refSurfCounts(1, 1, ~0u, 2));
  add("reference net too large to index", DataOf(points()),
      refSurfCounts(0, 0, 1u << 16, 1u << 16));
  add("reference surface with a NaN knot", DataOf(points()), refSurf(BilinearSquare(), 5, kNaN));
  add("reference surface with an infinite knot", DataOf(points()),
      refSurf(BilinearSquare(), 3, kInf));
  add("reference surface with a NaN control point", DataOf(points()),
      refSurf(BilinearSquare(), 13, kNaN));
  add("reference surface with an infinite control point", DataOf(points()),
      refSurf(BilinearSquare(), 19, -kInf));
  {
    RefSurfArguments flat = BilinearSquare();
    for (int k = 4; k < 8; ++k) flat.values[k] = 0.5;
    add("reference surface without a domain in v", DataOf(points()), refSurf(flat, 0, 0.0));
    flat = BilinearSquare();
    flat.values[1] = flat.values[2] = 0.0;
    add("reference surface without a domain in u", DataOf(points()), refSurf(flat, 0, 0.0));
  }

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Point<2>> before = ParametersOf(c.data);
    c.data.SurfaceValid = true;
    c.data.ReferenceSurfaceValid = true;
    EXPECT_FALSE(c.parametrize(c.data));
    const std::vector<Point<2>> after = ParametersOf(c.data);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < after.size(); ++k) {
      // Bitwise: NaN parameters of the input stay as they were, too.
      EXPECT_EQ(std::memcmp(&after[k], &before[k], sizeof(Point<2>)), 0) << k;
    }
    EXPECT_TRUE(c.data.SurfaceValid);
    EXPECT_TRUE(c.data.ReferenceSurfaceValid);
  }
}

}  // namespace
}  // namespace knotfit::test
