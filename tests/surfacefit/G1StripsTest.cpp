#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "surfacefit/BoundaryFixtures.h"
#include "surfacefit/FitFixtures.h"
#include "surfacefit/G1Strips.h"

namespace knotfit::test {
namespace {

// The paraboloid's bicubic net.
PointSurface ParaboloidSurface(const Paraboloid& p) {
  static constexpr double kSquare[4] = {0.0, 0.0, 1.0 / 3.0, 1.0};
  const KnotVector knots = {0, 0, 0, 0, 1, 1, 1, 1};
  ControlNet<Point<3>> net(4, 4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      net(i, j) = {p.length * i / 3.0, j / 3.0, p.b * kSquare[i] + p.a * kSquare[j]};
    }
  }
  return PointSurface(3, 3, knots, knots, net);
}

struct MeasureCase {
  std::string name;
  Point<3> strip;  // the half of the curve of the side with normals; the other side has none
  Vector<3> normal;
  double distance;
  int side = 0;  // 0 for A, 1 for B
};

TEST(BSCF_FN_6D_G1_hack, MeasuresTheSineOfTheStripsAngleWithTheTangentPlane) {
  const std::vector<MeasureCase> cases = {
      {"in the plane", {0, 1, 0}, Vector<3>{0, 0, 1}, 0.0},
      {"at 45 degrees", {0, 1, 1}, Vector<3>{0, 0, 1}, 1.0 / std::sqrt(2.0)},
      {"on the boundary point", {0, 0, 0}, Vector<3>{0, 0, 1}, 0.0},
      {"along the normal", {0, 0, -2}, Vector<3>{0, 0, 1}, 1.0},
      {"a normal that is not a number", {0, 1, 1}, Vector<3>{std::nan(""), 0, 1}, std::nan("")},
      {"side B at 45 degrees", {0, 1, 1}, Vector<3>{0, 0, 1}, 1.0 / std::sqrt(2.0), 1},
      {"a normal of side B that is not a number",
       {0, 1, 1},
       Vector<3>{std::nan(""), 0, 1},
       std::nan(""),
       1},
  };
  for (const MeasureCase& c : cases) {
    SCOPED_TRACE(c.name);
    BSCF_Data<Point<6>> data;
    const int other = 1 - c.side;
    Point<6> value = Point<6>::Filled(6, 0.0);
    for (int k = 0; k < 3; ++k) value[3 * c.side + k] = c.strip[k];
    value[3 * other + 1] = 5.0;  // the side without normals keeps its own coordinates
    data.Curve = BSplineCurve<Point<6>>(0, KnotVector{0, 1}, ControlVector<Point<6>>{value});
    PointGroup<6> group;
    group.Tolerance = 0.001;
    group.Records.emplace_back(Point<6>::Filled(6, 0.0), 0.5);
    data.PointGroups.Edit().push_back(group);
    data.PointGroups.Changed();
    const Vector<3> none{0, 0, 0};
    const std::vector<G1Sample> samples = {
        {{0, 0, 0}, c.side == 0 ? c.normal : none, {0, 0, 0}, c.side == 1 ? c.normal : none}};
    BSCF_FN_6D_G1_hack term(samples);
    term.Evaluate(data, false);

    const auto& judged = data.PointGroups().front();
    const ParamPoint<6>& record = judged.Records.front();
    if (std::isnan(c.distance)) {
      EXPECT_TRUE(std::isnan(record.Distance));
    } else {
      EXPECT_NEAR(record.Distance, c.distance, 1e-15);
      EXPECT_NEAR(record.Deviation, c.distance / 0.001, 1e-12);
      // The target is the strip point moved into the plane.
      EXPECT_EQ(record[3 * c.side + 2], 0.0);
      EXPECT_EQ(record[3 * other + 1], 5.0);
    }
    EXPECT_EQ(judged.NrBeyond, !(c.distance <= 0.001) ? 1u : 0u);
  }
}

// The strips of the paraboloid's edges 0 and 2, with their inner control points moved out of the
// tangent planes.
struct StripFit {
  Paraboloid surface;
  SurfaceBoundaries boundaries;
  BoundaryCurve stripA;
  BoundaryCurve stripB;

  StripFit() {
    surface.SetEdge(boundaries, kEdgeVMin, true);
    surface.SetEdge(boundaries, kEdgeVMax, true);
    const PointSurface net = ParaboloidSurface(surface);
    stripA = ExtractNetStrip(net, kEdgeVMin, 1);
    stripB = ExtractNetStrip(net, kEdgeVMax, 1);
    for (BoundaryCurve* strip : {&stripA, &stripB}) {
      auto& control = strip->GetControlVector();
      for (const int k : {1, 2}) {
        Point<3> moved = control.Stored(k);
        moved[2] += 0.05 * k;
        control.Set(k, moved);
      }
    }
  }

  G1Side Side(int edge, BoundaryCurve& strip, bool normals = true) const {
    return {normals ? boundaries.Normal(edge) : nullptr, boundaries.Boundary(edge), &strip};
  }
};

TEST(FitG1Curve, BringsTheStripsIntoTheTangentPlanes) {
  for (const bool bothSides : {true, false}) {
    SCOPED_TRACE(bothSides);
    StripFit fit;
    const BoundaryCurve before = fit.stripA;
    const G1StripResult result =
        FitG1Curve(fit.Side(kEdgeVMin, fit.stripA), fit.Side(kEdgeVMax, fit.stripB, bothSides), 0,
                   50, kU, 0.001, Progress{});
    ASSERT_EQ(result, G1StripResult::kMet);
    const auto& fitted = fit.stripA.GetControlVector();
    EXPECT_EQ(fitted.Stored(0), before.GetControlVector().Stored(0));
    EXPECT_EQ(fitted.Stored(fitted.size() - 1),
              before.GetControlVector().Stored(before.GetControlVector().size() - 1));
    for (const double t : StripParameters()) {
      const Vector<3> across = fit.stripA.Eval(t) - fit.surface.At(t, 0.0);
      EXPECT_LE(SineToPlane(across, fit.surface.NormalAt(t, 0.0)), 0.001 * (1 + 1e-9)) << t;
      if (!bothSides) continue;
      const Vector<3> acrossB = fit.stripB.Eval(t) - fit.surface.At(t, 1.0);
      EXPECT_LE(SineToPlane(acrossB, fit.surface.NormalAt(t, 1.0)), 0.001 * (1 + 1e-9)) << t;
    }
    // The side without normals is neither fitted nor written.
    if (!bothSides) {
      EXPECT_EQ(fit.stripB.GetControlVector().Stored(1)[2],
                StripFit().stripB.GetControlVector().Stored(1)[2]);
    }
  }
}

TEST(FitG1Curve, ReportsCountsAndQueriesAloneAndStopsWhenAsked) {
  for (const int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    StripFit fit;
    CallbackLog listener;
    listener.answer = answer;
    const BoundaryCurve before = fit.stripA;
    const G1StripResult result =
        FitG1Curve(fit.Side(kEdgeVMin, fit.stripA), fit.Side(kEdgeVMax, fit.stripB), 0, 50, kV,
                   0.001, listener.Reporter());
    EXPECT_EQ(result, answer == 0 ? G1StripResult::kStopped : G1StripResult::kMet);
    ASSERT_FALSE(listener.codes.empty());
    for (const int code : listener.codes) {
      EXPECT_TRUE(code == kSurfaceNrCtrlPointsV || code == kSurfaceQueryContinue) << code;
    }
    if (answer == 0) {
      EXPECT_EQ(fit.stripA.GetControlVector().Stored(1), before.GetControlVector().Stored(1));
    }
  }
}

TEST(FitG1Curve, MissesNormalsAlongTheBoundary) {
  StripFit fit;
  // Normals along the tangent of edge 0, (length, 0, 2 b u), and one nearly so.
  const std::vector<double> knots = {0, 0, 0, 0, 1, 1, 1, 1};
  std::vector<double> tangents;
  for (int k = 0; k < 4; ++k) {
    const std::vector<double> row = {2.0, 0.001, 0.4 * k / 3.0};
    tangents.insert(tangents.end(), row.begin(), row.end());
  }
  fit.boundaries.SetBoundaryNormal(kEdgeVMin, 3, 4, knots.data(), tangents.data(), false);
  const BoundaryCurve before = fit.stripA;
  EXPECT_EQ(FitG1Curve(fit.Side(kEdgeVMin, fit.stripA), fit.Side(kEdgeVMax, fit.stripB), 0, 50, kU,
                       0.001, Progress{}),
            G1StripResult::kMissed);
  EXPECT_EQ(fit.stripA.GetKnotVector(), before.GetKnotVector());

  PointGroup<6> group;
  std::vector<G1Sample> samples;
  EXPECT_FALSE(SampleG1Boundary(group, fit.Side(kEdgeVMin, fit.stripA), {}, samples));
  EXPECT_EQ(group.Records.size(), samples.size());
}

}  // namespace
}  // namespace knotfit::test
