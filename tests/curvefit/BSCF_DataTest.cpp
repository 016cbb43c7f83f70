#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "FitData.h"
#include "curvefit/BSCF_Data.h"

namespace knotfit::test {
namespace {

using PlaneData = BSCF_Data<Point<2>>;
using F = DataFlag;

std::vector<double> Knots(const PlaneData& data) {
  const auto values = data.GetKnotVector().Values();
  return {values.begin(), values.end()};
}

std::vector<double> Widened(std::vector<double> knots, double middle, double factor) {
  for (double& knot : knots) knot = middle + factor * (knot - middle);
  return knots;
}

struct SettingCase {
  std::string name;
  std::function<void(PlaneData&)> change;
  std::vector<double> knots;
  bool closed;
  unsigned count;
};

std::vector<SettingCase> SettingCases() {
  const std::vector<double> unclamped = {0, 1, 2, 3, 4, 5, 6, 7};
  return {
      {"new", [](PlaneData&) {}, {0, 0, 0, 0, 1, 1, 1, 1}, false, 4},
      {"six control points",
       [](PlaneData& d) { d.NrCtrlPoints = 6; },
       {0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1},
       false,
       6},
      {"too few control points",
       [](PlaneData& d) { d.NrCtrlPoints = 2; },
       {0, 0, 0, 0, 1, 1, 1, 1},
       false,
       4},
      {"degree 2", [](PlaneData& d) { d.SetDegree(2); }, {0, 0, 0, 1, 1, 1}, false, 3},
      {"closed", [](PlaneData& d) { d.Closed = true; }, {0, 0.25, 0.5, 0.75, 1}, true, 4},
      {"given knots",
       [](PlaneData& d) {
         d.SetKnotVector(KnotVector({0, 0, 0, 0, 1, 2, 2, 2, 2}));
       },
       {0, 0, 0, 0, 1, 2, 2, 2, 2},
       false,
       5},
      {"given closed knots",
       [](PlaneData& d) {
         d.SetKnotVector(KnotVector({0, 1, 3}, true));
       },
       {0, 1, 3},
       true,
       2},
      {"a count replaces given knots",
       [](PlaneData& d) {
         d.SetKnotVector(KnotVector({0, 0, 0, 0, 1, 2, 2, 2, 2}));
         d.NrCtrlPoints = 5;
       },
       {0, 0, 0, 0, 0.5, 1, 1, 1, 1},
       false,
       5},
      // The count always follows given knots, whatever degree or closedness they are read with.
      {"given knots read with a new degree",
       [](PlaneData& d) {
         d.SetKnotVector(KnotVector({0, 0, 0, 0, 1, 2, 2, 2, 2}));
         d.SetDegree(2);
       },
       {0, 0, 0, 0, 1, 2, 2, 2, 2},
       false,
       6},
      {"given knots closed afterwards",
       [](PlaneData& d) {
         d.SetKnotVector(KnotVector({0, 1, 2, 3, 4, 5}));
         d.Closed = true;
       },
       {0, 1, 2, 3, 4, 5},
       true,
       5},
      // Widening moves every knot from the centre of the domain, clamped or not, and compounds.
      {"given unclamped knots widened twice",
       [unclamped](PlaneData& d) {
         d.SetKnotVector(KnotVector(unclamped));
         d.Enlargement = 0.1;
         d.Enlargement = 0.1;
       },
       Widened(unclamped, 3.5, 1.1 * 1.1), false, 4},
      {"built knots widened",
       [](PlaneData& d) {
         d.NrCtrlPoints = 5;
         d.Enlargement = 0.5;
         d.SetDegree(3);
       },
       {-0.25, -0.25, -0.25, -0.25, 0.5, 1.25, 1.25, 1.25, 1.25},
       false,
       5},
      {"no widening below 0 or by NaN",
       [](PlaneData& d) {
         d.Enlargement = -0.5;
         d.Enlargement = NAN;
         d.SetDegree(3);
       },
       {0, 0, 0, 0, 1, 1, 1, 1},
       false,
       4},
      {"closed curves are never widened",
       [](PlaneData& d) {
         d.Closed = true;
         d.Enlargement = 0.5;
         d.SetDegree(3);
       },
       {0, 0.25, 0.5, 0.75, 1},
       true,
       4},
  };
}

TEST(BSCF_Data, SettingsKeepKnotsCountAndClosednessInLine) {
  for (const auto& [name, change, knots, closed, count] : SettingCases()) {
    SCOPED_TRACE(name);
    PlaneData data;
    change(data);
    const std::vector<double> found = Knots(data);
    ASSERT_EQ(found.size(), knots.size());
    for (size_t i = 0; i < knots.size(); ++i) EXPECT_NEAR(found[i], knots[i], 1e-14) << i;
    EXPECT_EQ(data.GetKnotVector().GetClosed(), closed);
    EXPECT_EQ(data.Closed(), closed);
    EXPECT_EQ(data.NrCtrlPoints(), count);
    EXPECT_EQ(data.Basis.GetNrBaseFunctions(), static_cast<int>(count));
    EXPECT_FALSE(data.Flags & F::Busy);
    EXPECT_FALSE(data.Flags & F::PendingSteps);
  }
}

TEST(BSCF_Data, FlagsFollowTheHandles) {
  PlaneData data;
  EXPECT_EQ(data.Flags, F::CtrlPointsChanged);
  EXPECT_EQ(data.Degree(), 3u);
  EXPECT_EQ(data.MaxDeviation, 0.0);
  EXPECT_EQ(data.SquaredDeviations, 0.0);

  data.Clear();
  EXPECT_EQ(data.Flags,
            F::CtrlPointsChanged | F::PointsChanged | F::TangentsChanged | F::FramesChanged);

  data.SetKnotVector(KnotVector({0, 0, 0, 0, 1, 1, 1, 1}));
  data.Flags |= F::CurveValid | F::ValidCurveSaved;
  data.SetKnotVector(KnotVector({0, 0, 0, 0, 2, 2, 2, 2}));
  EXPECT_TRUE(data.Flags & F::CurveValid) << "new knots leave the curve";
  data.Clear();
  EXPECT_EQ(data.Flags & (F::CurveValid | F::ValidCurveSaved | F::KnotsGiven), F::KnotsGiven);
  EXPECT_EQ(Knots(data), (std::vector<double>{0, 0, 0, 0, 2, 2, 2, 2}));

  // While a step runs, assignments store their values and change no bit.
  const unsigned before = data.Flags | F::Busy;
  data.Flags = before;
  data.NrCtrlPoints = 7;
  data.Closed = true;
  EXPECT_EQ(data.Flags, before);
  EXPECT_EQ(data.NrCtrlPoints(), 7u);
  EXPECT_EQ(Knots(data), (std::vector<double>{0, 0, 0, 0, 2, 2, 2, 2}));
}

PointGroup<2> PlaneGroup(std::vector<std::array<double, 3>> rows, double tolerance) {
  PointGroup<2> group;
  group.Tolerance = tolerance;
  for (const auto& [t, x, y] : rows) group.Records.emplace_back(Point<2>{x, y}, t);
  return group;
}

TEST(BSCF_Data, TooFewGivenKnotsCountNoControlPoint) {
  PlaneData data;
  data.SetKnotVector(KnotVector({0, 1}));
  EXPECT_EQ(data.NrCtrlPoints(), 0u);
  AddGroup(data, PlaneGroup({{0.5, 0, 0}, {0.7, 1, 1}}, 1.0));
  EXPECT_FALSE(data.AllocateSystem());
  data.SetDegree(1);
  EXPECT_EQ(data.NrCtrlPoints(), 0u);
  data.SetDegree(0);
  EXPECT_EQ(data.NrCtrlPoints(), 1u);
}

TEST(BSCF_Data, UpdateCountsTheRecordsThatTakePartAndBoundsTolerances) {
  PlaneData data;
  AddGroup(data, PlaneGroup({{0.5, 0, 0}, {2.5, 3, 4}}, 10.0));
  PointGroup<2> outliers = PlaneGroup({{-7, 100, 100}, {9, -50, 3}}, 0.5);
  outliers.Records[0].Kind = RecordKind::kOutlier;
  outliers.Records[1].Kind = RecordKind::kExcluded;
  AddGroup(data, outliers);
  PointGroup<2> ignored = PlaneGroup({{-9, 1000, 0}}, 1e9);
  ignored.GroupFlags = kGroupIgnored;
  AddGroup(data, ignored);
  PointGroup<2> taking = PlaneGroup({{1.0, 1, 1}}, 2.0);
  taking.GroupFlags = 0b001;  // one bit alone changes nothing
  AddGroup(data, taking);
  EXPECT_EQ(data.GetNrTangentConstraints(), 0u) << "only its own bit makes it count anew";
  EXPECT_EQ(data.NrPointConstraints, 0u);

  EXPECT_EQ(data.GetNrPointConstraints(), 3u);
  EXPECT_EQ(data.Dim(), 2u);
  EXPECT_EQ(data.ParamMin, 0.5);
  EXPECT_EQ(data.ParamMax, 2.5);
  std::vector<double> tolerances;
  for (const auto& group : data.PointGroups()) tolerances.push_back(group.Tolerance);
  EXPECT_EQ(tolerances, (std::vector<double>{5, 0.5, 5, 2}));
  EXPECT_EQ(Knots(data), (std::vector<double>{0.5, 0.5, 0.5, 0.5, 2.5, 2.5, 2.5, 2.5}));

  data.Clear();
  data.Update();
  EXPECT_EQ(data.GetNrPointConstraints(), 0u);
  EXPECT_EQ(data.ParamMin, 0.0);
  EXPECT_EQ(data.ParamMax, 1.0);
  EXPECT_EQ(Knots(data), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST(BSCF_Data, BuiltKnotsEndExactlyAtTheDataWithoutWidening) {
  for (int a = 0; a < 100; ++a) {
    for (int b = a + 1; b < 100; b += 7) {
      PlaneData data;
      data.NrCtrlPoints = 6;
      AddGroup(data, PlaneGroup({{a / 10.0, 0, 0}, {b / 10.0, 1, 1}}, 1.0));
      data.Update();
      ASSERT_EQ(data.GetKnotVector().front(), a / 10.0);
      ASSERT_EQ(data.GetKnotVector().back(), b / 10.0);
    }
  }
}

TEST(BSCF_Data, EveryChangeOfTheCountRenewsTheLayout) {
  PlaneData data;
  AddGroup(data, PlaneGroup({{0, 0, 0}, {1, 1, 0}, {2, 1, 1}}, 1.0));
  data.Update();
  const BSplineCurve<Point<2>> eight(3, KnotVector({0, 0, 0, 0, 0.4, 0.8, 1.2, 1.6, 2, 2, 2, 2}),
                                     ControlVector<Point<2>>(8, Point<2>{0, 0}));
  data.SetCurve(eight);
  EXPECT_EQ(data.Flags & (F::CurveValid | F::CtrlPointsChanged | F::KnotsGiven),
            F::CurveValid | F::CtrlPointsChanged);
  data.Update();
  EXPECT_EQ(data.CtrlPointLayout.Count(), 8);

  // New data rebuild the uniform knots for degree + 1 control points.
  AddGroup(data, PlaneGroup({{3, 5, 5}}, 1.0));
  data.Update();
  EXPECT_EQ(data.NrCtrlPoints(), 4u);
  EXPECT_EQ(data.CtrlPointLayout.Count(), 4);
  EXPECT_TRUE(data.AllocateSystem());
}

TEST(BSCF_Data, RecordsTakePartInsideAnOpenDomainAndAnywhereOnAClosedOne) {
  PlaneData open;
  open.SetKnotVector(KnotVector({0, 1, 2, 3, 4, 5, 6, 7}));
  PlaneData closed;
  closed.SetKnotVector(KnotVector({0, 1, 2, 4}, true));
  struct Case {
    double t;
    bool open;
    double closedAt;
  };
  for (const auto& [t, inOpen, wrapped] :
       {Case{3, true, 3}, Case{4, true, 4}, Case{2.9, false, 2.9}, Case{4.5, false, 0.5},
        Case{-1, false, 3}, Case{NAN, false, NAN}}) {
    SCOPED_TRACE(t);
    double u = t;
    EXPECT_EQ(open.TakesPart(u), inOpen);
    u = t;
    EXPECT_EQ(closed.TakesPart(u), !std::isnan(t));
    if (!std::isnan(t)) {
      EXPECT_EQ(u, wrapped);
    }
  }
}

}  // namespace
}  // namespace knotfit::test
