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
    prepared = boundaries.Prepare(fitter, 0.001, c.mergeNormalKnots, coons) && fitter.Fit();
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
    NormalTolerance tolerance;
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
    NormalTolerance given;
    double after;
  };
  const std::vector<Relaxation> cases = {
      {"the defaults", {0.001, 3.0, 0.0}, 0.003},
      {"three attempts", {0.001, 2.0, 0.005}, 0.008},
      {"no tolerance", {0.0, 3.0, 1.0}, 0.0},
      {"a negative tolerance", {-0.001, 3.0, 1.0}, -0.001},
      {"a factor that is not a number", {0.001, std::nan(""), 1.0}, 0.001},
      {"a factor of 1", {0.001, 1.0, 1.0}, 0.001},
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
    NormalTolerance tolerance = c.given;
    EXPECT_EQ(FitG1(fit.fitter, fit.boundaries, tolerance), kG1NormalsMissed);
    if (std::isnan(c.after)) continue;
    EXPECT_DOUBLE_EQ(tolerance.value, c.after);
  }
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
  NormalTolerance tolerance{0.001, 2.0, 1.0};
  EXPECT_EQ(FitG1(fit.fitter, fit.boundaries, tolerance), kG1Cancelled);
  EXPECT_EQ(tolerance.value, 0.001);
}

}  // namespace
}  // namespace knotfit::test
