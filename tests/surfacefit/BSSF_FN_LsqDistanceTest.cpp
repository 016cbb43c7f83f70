#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fitting/ReseatingCases.h"
#include "support/DenseReference.h"
#include "surfacefit/BSSF_FN_LsqDistance.h"
#include "surfacefit/FitFixtures.h"

namespace knotfit::test {
namespace {

using Flat = AffinSpace<3>;

struct NetCase {
  std::string name;
  NaiveBasis u;
  NaiveBasis v;
};

// Nets of 24 control points have a full system; those of 48 a band, cyclic when u is closed.
std::vector<NetCase> NetCases() {
  const NaiveBasis longClosed{
      3, {0, 0.1, 0.2, 0.3, 0.35, 0.5, 0.6, 0.7, 0.75, 0.8, 0.85, 0.9, 1}, true};
  return {{"open", kOpenCubic, kOpenQuadratic},
          {"closed in u", kClosedCubic, kOpenQuadratic},
          {"closed in v", kOpenCubic, kClosedQuadratic},
          {"closed in both", kClosedCubic, kClosedQuadratic},
          {"open, banded", kLongOpen, kOpenQuadratic},
          {"closed in u, banded", longClosed, kOpenQuadratic},
          {"closed in both, banded", longClosed, kClosedQuadratic}};
}

// Some control points fixed, on a line or in a plane, each through its true position.
ConstraintGrid ConstraintsThrough(const ControlNet<Point<3>>& net) {
  ConstraintGrid grid(net.dim(kU), net.dim(kV));
  const auto at = [&](int i, int j, Vector<3> shift) { return Flat(Point<3>(net(i, j)) + shift); };
  grid(1, 1) = Flat(net(1, 1));
  grid(2, 1) = Join(Flat(net(2, 1)), at(2, 1, {0.3, -1, 0.2}));
  grid(3, 2) = Join(Join(Flat(net(3, 2)), at(3, 2, {1, 0, 0})), at(3, 2, {0.2, 1, 0.5}));
  grid(0, 3) = Flat(net(0, 3));
  return grid;
}

TEST(BSSF_FN_LsqDistance, SamplesOfASplineOnItsOwnKnotsGiveBackItsNet) {
  for (const auto& [name, u, v] : NetCases()) {
    // Few samples per window are added one by one, many are summed by window first.
    for (const auto& [periods, perFunction] : {std::pair{0, 2}, {2, 2}, {-1, 2}, {1, 12}}) {
      for (const bool constrained : {false, true}) {
        SCOPED_TRACE(name + ", shifted by " + std::to_string(periods) + ", " +
                     std::to_string(perFunction) + " samples per function" +
                     (constrained ? ", constrained" : ""));
        const Surface3 surface = MakeSurface(u, v);
        BSSF_Data data;
        TakeKnots(data, surface);
        data.AddGroup(PointGroupOf(GridSamples(surface, perFunction, periods), 0.01));
        data.Update();
        TakeKnots(data, surface);
        if (constrained) data.SetConstraints(ConstraintsThrough(surface.GetControlNet()));
        const auto net = SolveNet(data);
        ASSERT_TRUE(net);
        EXPECT_LT(LargestGap(*net, surface.GetControlNet()), 1e-9);
      }
    }
  }
}

// Samples of the surface, lifted by a wave, so that no net fits them exactly.
std::vector<SurfacePoint> NoisySamples(const Surface3& surface) {
  auto records = GridSamples(surface, 3);
  for (std::size_t i = 0; i < records.size(); ++i) records[i][2] += 0.05 * std::sin(1.7 * i);
  return records;
}

TEST(BSSF_FN_LsqDistance, RestrictedControlPointsStayOnTheirFlatsWhateverTheData) {
  for (const auto& [name, u, v] : NetCases()) {
    SCOPED_TRACE(name);
    const Surface3 surface = MakeSurface(u, v);
    BSSF_Data data;
    data.AddGroup(PointGroupOf(NoisySamples(surface), 0.01));
    data.Update();
    TakeKnots(data, surface);
    data.SetConstraints(ConstraintsThrough(surface.GetControlNet()));
    const auto net = SolveNet(data);
    ASSERT_TRUE(net);
    for (int i = 0; i < net->dim(kU); ++i) {
      for (int j = 0; j < net->dim(kV); ++j) {
        Point<3> projected = (*net)(i, j);
        data.Layout.Project(i * net->dim(kV) + j, projected);
        EXPECT_LT(Gap(projected, (*net)(i, j)), 1e-12) << i << ", " << j;
      }
    }
    EXPECT_EQ((*net)(1, 1), surface.GetControlNet()(1, 1));
    EXPECT_GT(LargestGap(*net, surface.GetControlNet()), 1e-4);  // the data did move the others
  }
}

TEST(BSSF_FN_LsqDistance, TheNetFollowsARigidMotionAndIgnoresAnAffineChangeOfParameters) {
  const Surface3 surface = MakeSurface(kOpenCubic, kClosedQuadratic);
  const auto solve = [&](const std::vector<SurfacePoint>& records) {
    BSSF_Data data;
    data.SetClosed(kV, true);
    data.SetNrCtrlPoints(kU, 6);
    data.SetNrCtrlPoints(kV, 5);
    data.AddGroup(PointGroupOf(records, 0.01));
    return SolveNet(data);
  };
  const auto records = NoisySamples(surface);
  const auto net = solve(records);
  ASSERT_TRUE(net);

  // A quarter turn about z and a shift.
  auto moved = records;
  for (auto& record : moved)
    record = RecordAt({-record[1] + 3, record[0] - 1, record[2] + 2}, record.Parameter[kU],
                      record.Parameter[kV]);
  // u -> 2u + 3 and v -> 0.5 v - 1.
  auto reparametrized = records;
  for (auto& record : reparametrized) {
    record.Parameter = Point<2>{2 * record.Parameter[kU] + 3, 0.5 * record.Parameter[kV] - 1};
  }
  const auto movedNet = solve(moved);
  const auto sameNet = solve(reparametrized);
  ASSERT_TRUE(movedNet && sameNet);
  EXPECT_LT(LargestGap(*sameNet, *net), 1e-9);
  for (int i = 0; i < net->dim(kU); ++i) {
    for (int j = 0; j < net->dim(kV); ++j) {
      const Point<3>& p = (*net)(i, j);
      EXPECT_LT(Gap((*movedNet)(i, j), Point<3>{-p[1] + 3, p[0] - 1, p[2] + 2}), 1e-9);
    }
  }
}

// Samples of the surface with its own unit normals, scaled by `length`.
BSSF_Data::NormalGroup NormalSamples(const Surface3& surface, double length, double angle) {
  BSSF_Data::NormalGroup group;
  group.Tolerance = 0.01;
  group.AngularTolerance = angle;
  for (const auto& record : GridSamples(surface, 2)) {
    Vector<3> normal = surface.Normal(record.Parameter);
    normal *= length;
    group.Records.push_back(
        NormalRecordAt(record, record.Parameter[kU], record.Parameter[kV], normal));
  }
  return group;
}

TEST(BSSF_FN_LsqDistance, NormalsOfTheSurfaceItselfKeepItsNetWhateverTheirLength) {
  const Surface3 surface = MakeSurface(kOpenCubic, kClosedQuadratic);
  for (const double length : {1.0, 2.0, 0.5}) {
    for (const double angle : {1.0, 30.0, 90.0, 180.0}) {
      SCOPED_TRACE("normals of length " + std::to_string(length) + ", angular tolerance " +
                   std::to_string(angle));
      BSSF_Data data;
      data.AddGroup(NormalSamples(surface, length, angle));
      data.Update();
      TakeKnots(data, surface);
      data.SetSurface(surface);  // so that the tangent rows take part
      const auto net = SolveNet(data);
      ASSERT_TRUE(net);
      EXPECT_LT(LargestGap(*net, surface.GetControlNet()), 1e-9);
    }
  }
}

TEST(BSSF_FN_LsqDistance, FromARightAngleOnNormalsPullAsPointsAlone) {
  const Surface3 surface = MakeSurface(kOpenCubic, kOpenQuadratic);
  Surface3 previous = surface;  // the surface whose tangents are aimed at
  previous.EditControlNet()(2, 1)[2] += 0.5;
  const auto solve = [&](double angle, bool asPoints, const Surface3& fitted) {
    BSSF_Data data;
    auto normals = NormalSamples(surface, 1.0, angle);
    for (auto& record : normals.Records) record.Normal = Vector<3>{0.3, -0.2, 1.0};
    if (asPoints) {
      data.AddGroup(PointGroupOf({normals.Records.begin(), normals.Records.end()}, 0.01));
    } else {
      data.AddGroup(normals);
    }
    data.Update();
    TakeKnots(data, surface);
    data.FittedSurface = fitted;
    data.SurfaceValid = true;
    return SolveNet(data);
  };
  const auto points = solve(0.0, true, previous);
  ASSERT_TRUE(points);
  for (const double angle : {90.0, 135.0, 180.0}) {
    const auto net = solve(angle, false, previous);
    ASSERT_TRUE(net);
    EXPECT_EQ(LargestGap(*net, *points), 0.0) << angle;
  }
  const auto tilted = solve(30.0, false, previous);
  ASSERT_TRUE(tilted);
  EXPECT_GT(LargestGap(*tilted, *points), 1e-6);

  // Tangents are aimed at the same shape when the surface has other knots.
  Surface3 refined = previous;
  refined.InsertKnot(kU, 0.42, 1);
  refined.InsertKnot(kV, 0.8, 1);
  const auto again = solve(30.0, false, refined);
  ASSERT_TRUE(again);
  EXPECT_LT(LargestGap(*again, *tilted), 1e-9);
}

// The net that solves, per coordinate, the equations of the residuals S - p of every sample with
// the weight 1 / t, and S_u - t_u, likewise in v, of every normal sample with the weight
// t / (|t_u| tan(angle))^2: the angle of the derivative over the angular tolerance counts as a
// distance over the distance tolerance. Each control point's equation is the mean over the samples
// reaching it. The target t_u is
// the previous surface's derivative with its part along the unit normal removed. Built densely
// from the recursive bases, with every control point free.
ControlNet<Point<3>> MeanTangentEquationsSolution(const NaiveBasis& u, const NaiveBasis& v,
                                                  const std::vector<SurfacePoint>& points,
                                                  const BSSF_Data::NormalGroup& normals,
                                                  double tolerance,
                                                  const ControlNet<Point<3>>& previous) {
  const int nU = u.Count();
  const int nV = v.Count();
  const int n = nU * nV;
  struct Row {
    std::vector<double> b, bu, bv;
  };
  const auto basisAt = [&](double s, double t) {
    Row row{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    for (int i = 0; i < nU; ++i) {
      for (int j = 0; j < nV; ++j) {
        row.b[i * nV + j] = u.Value(i, s) * v.Value(j, t);
        row.bu[i * nV + j] = u.Value(i, s, 1) * v.Value(j, t);
        row.bv[i * nV + j] = u.Value(i, s) * v.Value(j, t, 1);
      }
    }
    return row;
  };
  // The counts first: every sample's position weights, every normal sample's tangent weights.
  std::vector<double> reach(n, 0.0);
  std::vector<double> tangentReach(n, 0.0);
  for (const auto& record : points) {
    const Row row = basisAt(record.Parameter[kU], record.Parameter[kV]);
    for (int r = 0; r < n; ++r) reach[r] += row.b[r] != 0.0;
  }
  for (const auto& record : normals.Records) {
    const Row row = basisAt(record.Parameter[kU], record.Parameter[kV]);
    for (int r = 0; r < n; ++r) {
      reach[r] += row.b[r] != 0.0;
      tangentReach[r] += row.bu[r] != 0.0 || row.bv[r] != 0.0;
    }
  }
  std::array<DenseMatrix, 3> a;
  std::array<DenseVector, 3> rhs;
  for (int c = 0; c < 3; ++c) {
    a[c] = DenseZero(n, n);
    rhs[c] = DenseVector(n);
  }
  const auto add = [&](const std::vector<double>& b, double weight,
                       const std::vector<double>& count, const Vector<3>& target) {
    for (int r = 0; r < n; ++r) {
      if (b[r] == 0.0) continue;
      const double w = b[r] * weight / count[r];
      for (int c = 0; c < 3; ++c) {
        rhs[c][r] += w * target[c];
        for (int s = 0; s < n; ++s) a[c][r][s] += w * b[s];
      }
    }
  };
  const auto asVector = [](const Point<3>& p) { return Vector<3>{p[0], p[1], p[2]}; };
  for (const auto& record : points) {
    add(basisAt(record.Parameter[kU], record.Parameter[kV]).b, 1.0 / tolerance, reach,
        asVector(record));
  }
  const double scale = std::tan(normals.AngularTolerance * 3.141592653589793 / 180.0);
  for (const auto& record : normals.Records) {
    const Row row = basisAt(record.Parameter[kU], record.Parameter[kV]);
    add(row.b, 1.0 / normals.Tolerance, reach, asVector(record));
    Vector<3> normal = record.Normal;
    normal *= 1.0 / normal.Norm(2);
    for (const auto* b : {&row.bu, &row.bv}) {
      Vector<3> target;
      for (int r = 0; r < n; ++r) target.AddScaled((*b)[r], previous(r / nV, r % nV));
      target.AddScaled(-normal.Dot(target), normal);
      const double angular = target.Norm(2) * scale;
      add(*b, normals.Tolerance / (angular * angular), tangentReach, target);
    }
  }
  ControlNet<Point<3>> net(nU, nV);
  for (int c = 0; c < 3; ++c) {
    const DenseVector x = DenseSolve(a[c], rhs[c]);
    for (int r = 0; r < n; ++r) net(r / nV, r % nV)[c] = x[r];
  }
  return net;
}

TEST(BSSF_FN_LsqDistance, TangentRowsPullEachDerivativeTowardsThePreviousOneInTheTangentPlane) {
  const NaiveBasis u = kOpenCubic;
  const NaiveBasis v = kOpenQuadratic;
  const Surface3 surface = MakeSurface(u, v);
  Surface3 previous = surface;
  previous.EditControlNet()(2, 1)[2] += 0.5;
  previous.EditControlNet()(4, 2)[0] -= 0.3;
  // Points on one part of the domain, normals tilted away from the surface's on another, so that
  // positions and tangents disagree and their weights decide the net.
  std::vector<SurfacePoint> points;
  BSSF_Data::NormalGroup normals;
  normals.Tolerance = 0.02;
  int k = 0;
  for (const auto& record : GridSamples(surface, 2)) {
    if (record.Parameter[kV] < 0.5) {
      points.push_back(record);
      continue;
    }
    Vector<3> normal = surface.Normal(record.Parameter);
    normal += Vector<3>{0.2 * std::sin(1.3 * k), 0.15 * std::cos(0.7 * k), 0.0};
    normal *= 1.0 + 0.5 * (k++ % 3);  // the length does not count
    normals.Records.push_back(
        NormalRecordAt(record, record.Parameter[kU], record.Parameter[kV], normal));
  }
  for (const double angle : {2.0, 8.0, 30.0, 75.0}) {
    SCOPED_TRACE("angular tolerance " + std::to_string(angle));
    normals.AngularTolerance = angle;
    BSSF_Data data;
    data.AddGroup(PointGroupOf(points, 0.01));
    data.AddGroup(normals);
    data.Update();
    TakeKnots(data, surface);
    data.SetSurface(previous);
    const auto net = SolveNet(data);
    ASSERT_TRUE(net);
    const auto expected =
        MeanTangentEquationsSolution(u, v, points, normals, 0.01, previous.GetControlNet());
    EXPECT_LT(LargestGap(*net, expected), 1e-9);
  }
}

TEST(BSSF_FN_LsqDistance, AnEquationIsTheMeanOverTheSamplesWhoseWeightReachesItsControlPoint) {
  // At the simple knot 0.5 of a cubic u three functions do not vanish; whichever fourth its
  // window holds, the sample at 0.2 or that at 0.8 alone reaches it.
  const NaiveBasis u{3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}};
  const NaiveBasis v{1, {0, 0, 1, 1}};
  const double tolerance = 0.01;
  const std::vector<double> us = {0.2, 0.5, 0.8};
  std::vector<SurfacePoint> records;
  for (const double t : us) records.push_back(RecordAt(Point<3>{t, 0.5, 0.0}, t, 0.5));
  BSSF_Data data;
  data.AddGroup(PointGroupOf(records, tolerance));
  data.Update();
  TakeKnots(data, MakeSurface(u, v));
  ASSERT_TRUE(data.AllocateSystem());
  BSSF_FN_LsqDistance().SetupSystem(data);
  const SystemTerm& term = data.System.Data();
  const int nV = v.Count();
  for (const auto& [i, t] : {std::pair{0, 0.2}, std::pair{4, 0.8}}) {
    for (int j = 0; j < nV; ++j) {
      SCOPED_TRACE("control point " + std::to_string(i) + ", " + std::to_string(j));
      const int row = i * nV + j;
      const double b = u.Value(i, t) * v.Value(j, 0.5);
      EXPECT_NEAR(term.Couplings(row)[term.Slot(row, row)], b * b / tolerance, 1e-12);
    }
  }
}

// Whether every entry that the data term put into the system is finite.
bool SystemIsFinite(BSSF_Data& data) {
  const SystemTerm& term = data.System.Data();
  for (int row = 0; row < data.Layout.Count(); ++row) {
    for (const double x : term.Couplings(row)) {
      if (!std::isfinite(x)) return false;
    }
    for (const double x : term.Rhs(row)) {
      if (!std::isfinite(x)) return false;
    }
  }
  return true;
}

TEST(BSSF_FN_LsqDistance, SamplesThatGiveNoWeightOrNoTangentLeaveTheSystemFinite) {
  // A knot of more than full multiplicity, a sample on it, and normals along a derivative, so
  // that the tangent target has no length.
  const NaiveBasis steep{3, {0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1}};
  const Surface3 surface = MakeSurface(steep, kOpenQuadratic);
  BSSF_Data data;
  auto records = GridSamples(surface, 2);
  records.push_back(RecordAt({0, 0, 0}, 0.5, 0.5));
  data.AddGroup(PointGroupOf(records, 0.01));
  BSSF_Data::NormalGroup normals;
  normals.Tolerance = 0.01;
  normals.AngularTolerance = 10.0;
  for (const double u : {0.25, 0.5, 0.75}) {
    SurfaceDerivatives rows;
    surface.Eval(u, 0.4, 1, rows);
    normals.Records.push_back(NormalRecordAt(surface.Eval(u, 0.4), u, 0.4, rows[0][kU]));
    normals.Records.push_back(NormalRecordAt(surface.Eval(u, 0.4), u, 0.4, {0, 0, 0}));
  }
  data.AddGroup(normals);
  data.Update();
  TakeKnots(data, surface);
  data.SetSurface(surface);
  ASSERT_TRUE(data.AllocateSystem());
  BSSF_FN_LsqDistance distance;
  EXPECT_TRUE(distance.SetupSystem(data));
  EXPECT_TRUE(SystemIsFinite(data));
}

TEST(BSSF_FN_LsqDistance, OnlyActiveSamplesInsideAnOpenDomainEnterTheSystem) {
  const Surface3 surface = MakeSurface(kOpenCubic, kOpenQuadratic);
  const auto solveWith = [&](std::vector<SurfacePoint> extra, unsigned flags) {
    BSSF_Data data;
    data.AddGroup(PointGroupOf(GridSamples(surface, 2), 0.01));
    auto group = PointGroupOf(std::move(extra), 0.01);
    group.GroupFlags = flags;
    data.AddGroup(group);
    data.Update();
    TakeKnots(data, surface);
    return SolveNet(data);
  };
  const Point<3> far{50, 50, 50};
  std::vector<SurfacePoint> outliers = {RecordAt(far, 0.5, 0.5), RecordAt(far, 0.2, 0.7)};
  outliers[0].Kind = RecordKind::kOutlier;
  outliers[1].Kind = RecordKind::kWatched;
  const std::vector<std::pair<std::string, std::pair<std::vector<SurfacePoint>, unsigned>>> cases =
      {{"outside the domain", {{RecordAt(far, 1.5, 0.5), RecordAt(far, 0.5, -0.1)}, 0}},
       {"neither active nor imposed", {outliers, 0}},
       {"in an ignored group", {{RecordAt(far, 0.5, 0.5)}, kGroupIgnored}}};
  for (const auto& [name, extra] : cases) {
    SCOPED_TRACE(name);
    const auto net = solveWith(extra.first, extra.second);
    ASSERT_TRUE(net);
    EXPECT_LT(LargestGap(*net, surface.GetControlNet()), 1e-9);
  }
}

// One group of records at the given distances above the surface along z, at distinct parameters.
BSSF_Data DataAbove(const Surface3& surface, const std::vector<double>& heights, double tolerance,
                    double percentage) {
  BSSF_Data data;
  std::vector<SurfacePoint> records;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    const double u = (i + 0.5) / heights.size();
    const double v = 0.3;
    Point<3> point = surface.Eval(u, v);
    point[2] += heights[i];
    records.push_back(RecordAt(point, u, v));
  }
  data.AddGroup(PointGroupOf(records, tolerance));
  data.Update();
  TakeKnots(data, surface);
  data.SetSurface(surface);
  data.OutlierPercentage = percentage;
  return data;
}

TEST(BSSF_FN_LsqDistance, EqualDeviationsBeyondToleranceEachTakeAPlaceAmongTheOutliers) {
  const Surface3 flat = MakeSurface(kOpenCubic, kOpenQuadratic, [](int i, int j) {
    return Point<3>{i * 1.0, j * 1.0, 0.0};
  });
  std::vector<double> heights(200, 0.0);
  for (const int i : {3, 50, 120, 199}) heights[i] = 0.2;  // symmetric data: equal deviations
  BSSF_Data data = DataAbove(flat, heights, 0.1, 1.0);     // an allowance of 2
  BSSF_FN_LsqDistance distance;
  const double error = distance.Evaluate(data, false);
  const auto& group = data.PointGroups[0];
  int outliers = 0;
  for (const auto& record : group.Records) outliers += record.Kind == RecordKind::kOutlier;
  EXPECT_EQ(outliers, 2);
  EXPECT_EQ(group.NrBeyond, 4u);
  EXPECT_EQ(group.NrWithin, 196u);
  EXPECT_NEAR(data.MaxDeviation, 2.0, 1e-12);
  EXPECT_NEAR(error, 8.0, 1e-10);
  EXPECT_EQ(distance.Value, error);
}

TEST(BSSF_FN_LsqDistance, AMeasureThatIsNotANumberLiesBeyondAnyTolerance) {
  const Surface3 surface = MakeSurface(kOpenCubic, kOpenQuadratic);
  BSSF_Data data = DataAbove(surface, {0.0, 0.0, 0.0}, 0.1, 0.5);
  data.PointGroups[0].Records[1][0] = std::nan("");
  BSSF_FN_LsqDistance distance;
  distance.Evaluate(data, false);
  EXPECT_EQ(data.PointGroups[0].NrBeyond, 1u);
  EXPECT_EQ(data.MaxDeviation, kInfinity);
}

TEST(BSSF_FN_LsqDistance, WithoutCorrectionAParameterBeyondTheDomainIsMeasuredAtItsEdge) {
  const Surface3 surface = MakeSurface(kOpenCubic, kClosedQuadratic);
  // The same records over the surface's own knots, measured by their cached bases, and over a
  // refined surface of the same shape, measured by evaluation.
  Surface3 refined = surface;
  refined.InsertKnot(kU, 0.45, 1);
  refined.InsertKnot(kV, 0.6, 2);
  for (const Surface3* fitted : std::vector<const Surface3*>{&surface, &refined}) {
    BSSF_Data data = DataAbove(surface, {0.0, 0.05}, 0.1, 0.5);
    data.PointGroups[0].Records.push_back(RecordAt(surface.Eval(1.0, 0.25), 1.7, 2.25));
    data.PointGroups[0].Records.push_back(RecordAt(surface.Eval(0.0, 0.75), -0.5, -0.25));
    data.FittedSurface = *fitted;
    BSSF_FN_LsqDistance distance;
    distance.Evaluate(data, false);
    const auto& records = data.PointGroups[0].Records;
    EXPECT_NEAR(records[0].Distance, 0.0, 1e-12);
    EXPECT_NEAR(records[1].Distance, 0.05, 1e-12);
    EXPECT_NEAR(records[1].Deviation, 0.5, 1e-11);
    EXPECT_NEAR(records[2].Distance, 0.0, 1e-12);
    EXPECT_NEAR(records[3].Distance, 0.0, 1e-12);
    EXPECT_TRUE(data.ParameterCorrections.empty());
  }
}

TEST(BSSF_FN_LsqDistance, CorrectionProjectsAndKeepsClosedParametersInTheirPeriod) {
  const Surface3 surface = MakeSurface(kOpenCubic, kClosedQuadratic);
  BSSF_Data data;
  std::vector<SurfacePoint> records = {RecordAt(surface.Eval(0.4, 0.1), 0.43, 0.12 + 3.0),
                                       RecordAt(surface.Eval(0.7, 0.95), 0.68, 0.93 - 1.0)};
  data.AddGroup(PointGroupOf(records, 0.1));
  auto ignored = PointGroupOf({RecordAt({0, 0, 0}, 0.5, 0.5)}, 0.1);
  ignored.GroupFlags = kGroupIgnored;
  data.AddGroup(ignored);
  data.Update();
  TakeKnots(data, surface);
  data.SetSurface(surface);
  BSSF_FN_LsqDistance distance;
  distance.Evaluate(data, true);
  // The projection stops within its own tolerance, far below the group's.
  ASSERT_EQ(data.ParameterCorrections.size(), 2u);
  EXPECT_NEAR(data.ParameterCorrections[0][kU], 0.4, 1e-5);
  EXPECT_NEAR(data.ParameterCorrections[0][kV], 0.1, 1e-5);
  EXPECT_NEAR(data.ParameterCorrections[1][kU], 0.7, 1e-5);
  EXPECT_NEAR(data.ParameterCorrections[1][kV], 0.95, 1e-5);
  EXPECT_LT(data.MaxDeviation, 1e-4);
}

// The hairpin of the reseating cases swept along y, its arms along x and its height along z.
TEST(BSSF_FN_LsqDistance, ARecordBeyondToleranceOfAMostlyFittedGroupStartsAgainNearest) {
  const NaiveBasis alongU{3, std::vector<double>(kHairpinKnots.begin(), kHairpinKnots.end())};
  const Surface3 hairpin = MakeSurface(alongU, kOpenQuadratic, [&](int i, int j) {
    const auto& [along, height] = kHairpinPolygon[i];
    return Point<3>{along, 1.0 * j, height};
  });
  const Point<3> caught = hairpin.Eval(0.9, 0.5);
  for (const ReseatingCase& c : ReseatingCases()) {
    SCOPED_TRACE(c.name);
    std::vector<SurfacePoint> records = {RecordAt(caught, 0.0, 0.5)};
    for (const double u : {0.2, 0.5, 0.8}) {
      Point<3> point = hairpin.Eval(u, 0.3);
      // Off the arms, between them or above the upper one.
      if (!c.mostlyFitted && u != 0.5) point[2] += 0.5;
      records.push_back(RecordAt(point, u, 0.3));
    }
    for (int k = 0; k < c.watched; ++k) {
      records.push_back(RecordAt(hairpin.Eval(0.3, 0.7), 0.3, 0.7));
      records.back().Kind = RecordKind::kWatched;
    }
    BSSF_Data data;
    data.AddGroup(PointGroupOf(records, c.tolerance));
    data.Update();
    TakeKnots(data, hairpin);
    data.SetSurface(hairpin);
    BSSF_FN_LsqDistance distance;
    distance.Evaluate(data, true);
    ASSERT_EQ(data.ParameterCorrections.size(), 4u + c.watched);
    const double reached = std::abs(data.PointGroups[0].Records[0].Distance);
    if (c.reseated) {
      EXPECT_NEAR(data.ParameterCorrections[0][kU], 0.9, 1e-5);
      EXPECT_NEAR(data.ParameterCorrections[0][kV], 0.5, 1e-5);
      EXPECT_LT(reached, 1e-6);
    } else {
      EXPECT_LT(data.ParameterCorrections[0][kU], 0.5);
      EXPECT_NEAR(reached, 2.0, 0.1);
    }
  }
}

TEST(BSSF_FN_LsqDistance, AnglesUseTheDirectionOfTheMeasuredNormalAlone) {
  const Surface3 surface = MakeSurface(kOpenCubic, kOpenQuadratic);
  const double u = 0.35;
  const double v = 0.6;
  const Vector<3> n = surface.Normal(u, v);
  SurfaceDerivatives rows;
  surface.Eval(u, v, 1, rows);
  const Vector<3> along = rows[0][kU];
  const struct {
    std::string name;
    Vector<3> normal;
    double angle;
  } cases[] = {{"unit", n, 0.0},
               {"long", n * 2.0, 0.0},
               {"short", n * 0.5, 0.0},
               {"reversed", n * -3.0, 0.0},
               {"tangential", along, 90.0},
               {"zero", {0, 0, 0}, 90.0}};
  for (const bool correct : {false, true}) {
    BSSF_Data data;
    BSSF_Data::NormalGroup group;
    group.Tolerance = 0.1;
    group.AngularTolerance = 2.0;
    for (const auto& c : cases)
      group.Records.push_back(NormalRecordAt(surface.Eval(u, v), u, v, c.normal));
    data.AddGroup(group);
    data.Update();
    TakeKnots(data, surface);
    data.SetSurface(surface);
    BSSF_FN_LsqDistance distance;
    distance.Evaluate(data, correct);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].name + (correct ? " with correction" : ""));
      const auto& record = data.NormalGroups[0].Records[i];
      EXPECT_NEAR(record.Angle, cases[i].angle, 1e-6);
      EXPECT_NEAR(record.AngularDeviation, cases[i].angle / 2.0, 1e-6);
    }
    EXPECT_EQ(data.NormalGroups[0].NrBeyond, 2u);
  }
}

}  // namespace
}  // namespace knotfit::test
