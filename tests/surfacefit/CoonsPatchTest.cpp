#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "surfacefit/CoonsPatch.h"
#include "surfacefit/FitFixtures.h"

namespace knotfit::test {
namespace {

// A straight boundary over the parameters [0, scale].
void SetLine(SurfaceBoundaries& boundaries, int edge, const Point<3>& from, const Point<3>& to,
             double scale) {
  const std::vector<double> knots = {0, 0, scale, scale};
  const std::vector<double> rows = {from[0], from[1], from[2], to[0], to[1], to[2]};
  boundaries.SetBoundary(edge, 1, 2, knots.data(), rows.data(), false);
}

// Also where the boundaries' parameters span so vast or tiny a range, or the points lie in so
// large or small a unit of length, that the products of the projection's steps would underflow or
// overflow.
TEST(CoonsPatch, GivesTheRecordsOfABilinearQuadrilateralTheirOwnParameters) {
  const Point<3> corners[4] = {{0, 0, 0}, {3, 0.5, 0.2}, {-0.4, 2, 0.6}, {2.5, 2.8, -0.3}};
  struct Scales {
    double parameters;
    double lengths;
  };
  for (const Scales scales :
       {Scales{1.0, 1.0}, Scales{1e-300, 1.0}, Scales{1e-100, 1.0}, Scales{1e100, 1.0},
        Scales{1e300, 1.0}, Scales{1.0, 1e-150}, Scales{1.0, 1e150}}) {
    const double scale = scales.parameters;
    SCOPED_TRACE(testing::Message()
                 << "parameters times " << scale << ", lengths times " << scales.lengths);
    const Point<3> p00 = corners[0] * scales.lengths;
    const Point<3> p10 = corners[1] * scales.lengths;
    const Point<3> p01 = corners[2] * scales.lengths;
    const Point<3> p11 = corners[3] * scales.lengths;
    const auto bilinear = [&](double u, double v) {
      Point<3> point;
      for (int c = 0; c < 3; ++c) {
        point[c] = (1 - u) * (1 - v) * p00[c] + u * (1 - v) * p10[c] + (1 - u) * v * p01[c] +
                   u * v * p11[c];
      }
      return point;
    };
    SurfaceBoundaries boundaries;
    SetLine(boundaries, kEdgeVMin, p00, p10, scale);
    SetLine(boundaries, kEdgeVMax, p01, p11, scale);
    SetLine(boundaries, kEdgeUMin, p00, p01, scale);
    SetLine(boundaries, kEdgeUMax, p10, p11, scale);

    std::vector<Point<2>> truth;
    BSSF_Data::PointGroup group;
    group.Tolerance = 0.01 * scales.lengths;
    for (const double u : {0.05, 0.3, 0.5, 0.77, 0.95}) {
      for (const double v : {0.1, 0.45, 0.6, 0.9}) {
        truth.push_back({u, v});
        group.Records.push_back(RecordAt(bilinear(u, v), 7.0, -3.0));
      }
    }
    BSSF_Data data;
    data.AddGroup(group);
    bool coons = true;
    ASSERT_TRUE(boundaries.PrepareBoundaries(data, 0.001, false, coons));
    EXPECT_FALSE(coons);
    // To the rounding, not only as far as the inversion goes on its own (about 1e-5).
    size_t k = 0;
    data.ForEachRecord([&](const SurfacePoint& record) {
      EXPECT_NEAR(record.Parameter[kU] / scale, truth[k][kU], 1e-14);
      EXPECT_NEAR(record.Parameter[kV] / scale, truth[k][kV], 1e-14);
      ++k;
    });
  }
}

TEST(CoonsPatch, InterpolatesItsBoundaries) {
  // Curved cubic boundaries that meet at the corners: the patch's edges are the boundaries.
  const std::vector<double> knots = {0, 0, 0, 0, 1, 1, 1, 1};
  const auto curve = [&](const std::vector<Point<3>>& points) {
    return BoundaryCurve(3, KnotVector(knots), ControlVector<Point<3>>(points));
  };
  const Point<3> p00{0, 0, 0}, p10{3, 0, 0}, p01{0, 2, 0}, p11{3, 2, 1};
  const BoundaryCurve vMin = curve({p00, {1, -0.5, 0.3}, {2, 0.4, -0.2}, p10});
  const BoundaryCurve vMax = curve({p01, {1, 2.5, 0.1}, {2, 1.8, 0.9}, p11});
  const BoundaryCurve uMin = curve({p00, {-0.3, 0.7, 0.2}, {0.2, 1.4, -0.1}, p01});
  const BoundaryCurve uMax = curve({p10, {3.2, 0.6, 0.5}, {2.9, 1.5, 0.4}, p11});
  const auto patch = CoonsPatch(vMin, uMax, vMax, uMin);
  ASSERT_TRUE(patch);
  for (const double t : {0.0, 0.2, 0.5, 0.9, 1.0}) {
    EXPECT_LE(std::sqrt(DistPow(patch->Eval(t, 0.0), vMin.Eval(t), 2)), 1e-14);
    EXPECT_LE(std::sqrt(DistPow(patch->Eval(t, 1.0), vMax.Eval(t), 2)), 1e-14);
    EXPECT_LE(std::sqrt(DistPow(patch->Eval(0.0, t), uMin.Eval(t), 2)), 1e-14);
    EXPECT_LE(std::sqrt(DistPow(patch->Eval(1.0, t), uMax.Eval(t), 2)), 1e-14);
  }
  // Opposite boundaries on other knots give no patch.
  BoundaryCurve refined = vMax;
  refined.InsertKnot(0.5, 1);
  EXPECT_FALSE(CoonsPatch(vMin, uMax, refined, uMin));
}

}  // namespace
}  // namespace knotfit::test
