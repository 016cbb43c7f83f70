#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "surfacefit/BSSF_FN_LsqDistance.h"
#include "surfacefit/BoundaryFixtures.h"
#include "surfacefit/G1Boundaries.h"

namespace knotfit::test {
namespace {

struct G1Case {
  std::string name;
  std::set<int> boundaries;
  std::set<int> normals;
  bool mergeNormalKnots = false;
  double tilt = 0.0;  // added to the y of the normals of edge 0, which turns its tangent plane
};

// A fit of the paraboloid's samples within its boundaries, up to the point where the exported
// fitter turns to the normals.
struct BoundedFit {
  Paraboloid surface;
  SurfaceBoundaries boundaries;
  BSS_Fitter fitter;

  explicit BoundedFit(const G1Case& c, double tolerance = 0.01) {
    for (const int edge : c.boundaries)
      surface.SetEdge(boundaries, edge, c.normals.count(edge) > 0);
    if (c.tilt != 0.0) {
      std::vector<double> normals = surface.EdgePoints(kEdgeVMin, true);
      for (size_t k = 1; k < normals.size(); k += 3) normals[k] += c.tilt;
      const std::vector<double> knots = {0, 0, 0, 0, 1, 1, 1, 1};
      boundaries.SetBoundaryNormal(kEdgeVMin, 3, 4, knots.data(), normals.data(), false);
    }
    fitter.AddGroup(surface.Samples(12, tolerance));
    fitter.Functionals.push_back(std::make_unique<BSSF_FN_LsqDistance>());
    fitter.KnotInserter = std::make_unique<BSSF_KI_LargestSummedDev>();
    bool coons = false;
    prepared =
        boundaries.PrepareBoundaries(fitter, 0.001, c.mergeNormalKnots, coons) && fitter.Fit();
  }

  bool prepared = false;
};

// The derivative of the surface across an edge, at parameter t along it.
Vector<3> AcrossEdge(const PointSurface& surface, int edge, const Point<2>& uv) {
  SurfaceDerivatives rows;
  surface.Eval(uv, 1, rows);
  return rows[0][kEdgePlaces[edge].along == kU ? 1 : 0];
}

TEST(FitG1, MeetsTheBoundariesAndTheirNormals) {
  const std::set<int> all = {0, 1, 2, 3};
  const std::vector<G1Case> cases = {
      {"normals on edge 0", all, {0}},
      {"normals on edges 0 and 2", all, {0, 2}},
      {"normals on edges 0 and 3", all, {0, 3}},
      {"normals everywhere", all, all},
      {"normals everywhere, knots merged", all, all, true},
      {"boundaries and normals along u only", {0, 2}, {0, 2}},
      {"a turned tangent plane on edge 0", all, {0, 2}, false, 0.1},
  };
  for (const G1Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedFit fit(c);
    ASSERT_TRUE(fit.prepared);
    G1Tolerance tolerance;
    ASSERT_EQ(FitG1(fit.fitter, fit.boundaries, tolerance), kG1Met);
    EXPECT_EQ(tolerance.value, 0.001);
    const PointSurface& result = fit.fitter.FittedSurface;
    ASSERT_TRUE(fit.fitter.SurfaceValid);
    EXPECT_LE(fit.fitter.MaxOutOfTolerancePercentage(), fit.fitter.AllowedPercentage());
    for (const int edge : c.boundaries) {
      SCOPED_TRACE(edge);
      const BoundaryCurve& boundary = *fit.boundaries.Boundary(edge);
      const BoundaryCurve* normals = fit.boundaries.Normal(edge);
      for (const double t : StripParameters()) {
        const Point<2> uv = fit.surface.EdgeParameter(edge, t);
        EXPECT_LE(std::sqrt(DistPow(result.Eval(uv), boundary.Eval(t), 2)), 1e-12) << t;
        if (!normals) continue;
        const Vector<3> normal(normals->Eval(t));
        EXPECT_LE(SineToPlane(AcrossEdge(result, edge, uv), normal), 0.001 * (1 + 1e-6)) << t;
      }
    }
  }
}

TEST(FitG1, RelaxesTheNormalToleranceOnlyWithinItsLimit) {
  struct Relaxation {
    std::string name;
    G1Tolerance given;
    double after;
  };
  const std::vector<Relaxation> cases = {
      {"the defaults", {0.001, 3.0, 0.0}, 0.003},
      {"three attempts", {0.001, 2.0, 0.005}, 0.008},
      {"no tolerance", {0.0, 3.0, 1.0}, 0.0},
      {"a negative tolerance", {-0.001, 3.0, 1.0}, -0.001},
      {"a factor that is not a number", {0.001, std::nan(""), 1.0}, 0.001},
      {"a factor of 1", {0.001, 1.0, 1.0}, 0.001},
      {"a factor below 1", {0.001, 0.5, 1.0}, 0.0005},
      {"an infinite limit", {0.001, 1e100, INFINITY}, INFINITY},
  };
  for (const Relaxation& c : cases) {
    SCOPED_TRACE(c.name);
    // Normals along the boundary's tangent give no tangent plane at any tolerance.
    BoundedFit fit({"", {0, 1, 2, 3}, {}});
    ASSERT_TRUE(fit.prepared);
    const std::vector<double> knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
    std::vector<double> tangents;
    for (int k = 0; k < 5; ++k) tangents.insert(tangents.end(), {1.0, 0.0, 0.0});
    fit.boundaries.SetBoundaryNormal(kEdgeVMin, 3, 5, knots.data(), tangents.data(), false);
    G1Tolerance tolerance = c.given;
    EXPECT_EQ(FitG1(fit.fitter, fit.boundaries, tolerance), kG1NormalsMissed);
    if (std::isnan(c.after)) continue;
    EXPECT_DOUBLE_EQ(tolerance.value, c.after);
  }
}

TEST(FitG1, MeetsTheNormalsAtBothEndsOfATubeClosedInU) {
  // The tube over a closed cubic about the z axis: its normals are the directions of that
  // curve's points, made perpendicular to its tangent.
  constexpr int kCount = 8;
  std::vector<double> knots;
  for (int i = 0; i <= kCount; ++i) knots.push_back(static_cast<double>(i) / kCount);
  const auto rows = [&](double z) {
    std::vector<double> points;
    for (int i = 0; i < kCount; ++i) {
      const double angle = 2.0 * std::acos(-1.0) * i / kCount;
      points.insert(points.end(), {std::cos(angle), std::sin(angle), z});
    }
    return points;
  };
  SurfaceBoundaries boundaries;
  boundaries.SetBoundary(kEdgeVMin, 3, kCount, knots.data(), rows(0.0).data(), true);
  boundaries.SetBoundary(kEdgeVMax, 3, kCount, knots.data(), rows(1.0).data(), true);
  boundaries.SetBoundaryNormal(kEdgeVMin, 3, kCount, knots.data(), rows(0.0).data(), true);
  boundaries.SetBoundaryNormal(kEdgeVMax, 3, kCount, knots.data(), rows(0.0).data(), true);
  const BoundaryCurve circle = *boundaries.Boundary(kEdgeVMin);

  BSS_Fitter fitter;
  BSSF_Data::PointGroup group;
  group.Tolerance = 0.001;
  for (int i = 0; i < 24; ++i) {
    for (int j = 0; j <= 10; ++j) {
      const double u = i / 24.0;
      const double v = j / 10.0;
      Point<3> point = circle.Eval(u);
      point[2] = v;
      group.Records.emplace_back(point, Point<2>{u, v});
    }
  }
  fitter.AddGroup(group);
  fitter.SetClosed(kU, true);
  fitter.Functionals.push_back(std::make_unique<BSSF_FN_LsqDistance>());
  fitter.KnotInserter = std::make_unique<BSSF_KI_LargestSummedDev>();
  bool coons = false;
  ASSERT_TRUE(boundaries.PrepareBoundaries(fitter, 0.001, false, coons));
  ASSERT_TRUE(fitter.Fit());
  G1Tolerance tolerance;
  ASSERT_EQ(FitG1(fitter, boundaries, tolerance), kG1Met);
  const PointSurface& result = fitter.FittedSurface;
  EXPECT_TRUE(result.GetClosedU());
  for (const int edge : {kEdgeVMin, kEdgeVMax}) {
    SCOPED_TRACE(edge);
    const double v = edge == kEdgeVMin ? 0.0 : 1.0;
    for (const double t : StripParameters()) {
      EXPECT_LE(std::sqrt(DistPow(result.Eval(t, v), boundaries.Boundary(edge)->Eval(t), 2)),
                1e-12);
      const Vector<3> normal(boundaries.Normal(edge)->Eval(t));
      const Vector<3> tangent = boundaries.Boundary(edge)->UnitTangent(t);
      const Vector<3> across = normal - tangent * normal.Dot(tangent);
      EXPECT_LE(SineToPlane(AcrossEdge(result, edge, {t, v}), across), 0.001 * (1 + 1e-6)) << t;
    }
  }
}

TEST(FitG1, TwoPatchesOnOneBoundaryAndItsNormalsMeetWithoutGapOrCrease) {
  // The paraboloid over u in [0, 1] and its continuation over [1, 2], each fitted to its own
  // points, share the curve and normals of the edge u = 1 of the first and u = 0 of the second.
  Paraboloid left;
  Paraboloid right;
  right.offset = 1.0;
  const auto fit = [](const Paraboloid& surface, int edge, BSS_Fitter& fitter) {
    SurfaceBoundaries boundaries;
    surface.SetEdge(boundaries, edge, true);
    fitter.AddGroup(surface.Samples(12, 0.01));
    fitter.Functionals.push_back(std::make_unique<BSSF_FN_LsqDistance>());
    fitter.KnotInserter = std::make_unique<BSSF_KI_LargestSummedDev>();
    bool coons = false;
    G1Tolerance tolerance;
    return boundaries.PrepareBoundaries(fitter, 0.001, false, coons) && fitter.Fit() &&
           FitG1(fitter, boundaries, tolerance) == kG1Met;
  };
  BSS_Fitter a;
  BSS_Fitter b;
  ASSERT_TRUE(fit(left, kEdgeUMax, a));
  ASSERT_TRUE(fit(right, kEdgeUMin, b));
  for (const double t : StripParameters()) {
    EXPECT_LE(std::sqrt(DistPow(a.FittedSurface.Eval(1.0, t), b.FittedSurface.Eval(0.0, t), 2)),
              1e-12);
    const Vector<3> na = a.FittedSurface.Normal(1.0, t);
    const Vector<3> nb = b.FittedSurface.Normal(0.0, t);
    // Each tangent plane is within the tolerance of the prescribed one, so both within twice it.
    EXPECT_LE(std::sqrt(na.Cross(nb).NormPow(2)), 0.0025) << t;
  }
}

TEST(FitG1, FailsWithoutASurfaceToTakeTheStripsFrom) {
  const Paraboloid surface;
  SurfaceBoundaries boundaries;
  for (int edge = 0; edge < kNrEdges; ++edge) surface.SetEdge(boundaries, edge, true);
  BSS_Fitter fitter;
  bool coons = false;
  ASSERT_TRUE(boundaries.PrepareBoundaries(fitter, 0.001, false, coons));
  G1Tolerance tolerance;
  EXPECT_EQ(FitG1(fitter, boundaries, tolerance), kG1SurfaceFailed);
}

// Answers 0 to the query once a strip fit has reported its count.
struct StopInStrips {
  bool inStrips = false;
  static int Receive(void* user, int code, const void*) {
    auto& self = *static_cast<StopInStrips*>(user);
    if (code == kSurfaceNrCtrlPointsU) self.inStrips = true;
    return code == kSurfaceQueryContinue && self.inStrips ? 0 : 1;
  }
};

TEST(FitG1, EndsAtOnceWhenTheHostStopsAStripFit) {
  BoundedFit fit({"", {0, 1, 2, 3}, {0, 2}, false, 0.1});
  ASSERT_TRUE(fit.prepared);
  StopInStrips host;
  // Once the surface fit reported its own counts, the next count along u comes from a strip.
  fit.fitter.Reporter = {StopInStrips::Receive, &host};
  G1Tolerance tolerance{0.001, 2.0, 1.0};
  EXPECT_EQ(FitG1(fit.fitter, fit.boundaries, tolerance), kG1Cancelled);
  EXPECT_EQ(tolerance.value, 0.001);
}

}  // namespace
}  // namespace knotfit::test
