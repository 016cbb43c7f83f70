#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "FitData.h"
#include "curvefit/BSCF_KnotInserter.h"

namespace knotfit::test {
namespace {

using PlaneData = BSCF_Data<Point<2>>;

struct Deviant {
  double t;
  double deviation;
  int kind = RecordKind::kActive;
  double angularDeviation = NAN;  ///< NaN for a point record.
};

struct InsertionCase {
  std::string name;
  KnotVector knots;
  int degree;
  std::vector<Deviant> records;
  unsigned wanted;
  std::vector<double> inserted;  ///< In the order given.
  /// Whether records within tolerance hold every quarter of each span, so that any span can be
  /// split at its middle.
  bool held = true;
};

std::vector<InsertionCase> InsertionCases() {
  const KnotVector clamped({0, 0, 0, 0, 1, 2, 3, 3, 3, 3});
  const KnotVector unclamped({0, 1, 2, 3, 4, 5, 6, 7});  // cubic domain [3, 4]
  // Knots whose sums overflow, and subnormal ones whose halves round.
  const double big = std::ldexp(1.0, 1023);
  const KnotVector largest({0, 0, 0, 0, big, 1.5 * big, 1.5 * big, 1.5 * big, 1.5 * big});
  const double tiny = std::ldexp(1.0, -1074);
  const KnotVector subnormal({0, 0, 0, 0, tiny, 5 * tiny, 5 * tiny, 5 * tiny, 5 * tiny});
  return {
      {"a span of its own", clamped, 3, {{1.0, -2.5}}, 2, {1.5}},
      {"the last knot in the last span", clamped, 3, {{3.0, 2}}, 1, {2.5}},
      {"the first knot in the first span", clamped, 3, {{0.0, 2}}, 1, {0.5}},
      {"outliers, watched records and deviations of 1 count for nothing",
       clamped,
       3,
       {{0.5, 50, RecordKind::kOutlier}, {1.5, 1.0}, {2.5, 7, RecordKind::kWatched}},
       2,
       {}},
      {"a NaN deviation weighs most",
       clamped,
       3,
       {{0.5, 1e300}, {2.5, NAN}, {0.6, 1e300}},
       1,
       {2.5}},
      {"largest sum first", clamped, 3, {{2.5, 3}, {0.2, 7}, {2.7, 1.5}}, 1, {0.5}},
      {"sums of several records", clamped, 3, {{2.5, 3}, {0.2, 4}, {2.7, 1.5}}, 1, {2.5}},
      {"no span gives two", clamped, 3, {{2.5, 3}, {0.2, 7}}, 5, {0.5, 2.5}},
      {"equal sums by rising span", clamped, 3, {{2.5, 3}, {1.5, 3}, {0.5, 3}}, 2, {0.5, 1.5}},
      {"both deviations of a direction",
       clamped,
       3,
       {{0.5, 2, RecordKind::kActive, -3}, {1.5, 4.5}},
       1,
       {0.5}},
      {"a direction within on one count",
       clamped,
       3,
       {{0.5, 0.5, RecordKind::kActive, 3}, {1.5, 3.5}},
       1,
       {1.5}},
      // Only spans of the domain can carry a knot that the curve uses.
      {"unclamped knots at the end of the domain", unclamped, 3, {{4.0, 3}}, 2, {3.5}},
      {"unclamped knots beyond the domain", unclamped, 3, {{6.5, 3}, {0.5, 2}}, 2, {3.5}},
      {"a span whose ends sum beyond the largest double",
       largest,
       3,
       {{1.2 * big, 2}},
       1,
       {1.25 * big}},
      {"a span of subnormal ends", subnormal, 3, {{4 * tiny, 2}}, 1, {3 * tiny}},
      {"closed",
       KnotVector({0, 1, 2, 3, 4}, true),
       2,
       {{3.5, 2}, {4.0, 2}, {5.5, 3}},
       2,
       {3.5, 1.5}},
  };
}

void Fill(PlaneData& data, const InsertionCase& insertion) {
  data.SetDegree(insertion.degree);
  data.SetKnotVector(insertion.knots);
  PointGroup<2> points;
  points.Tolerance = 1.0;
  // Ignored groups are read as well.
  points.GroupFlags = kGroupIgnored;
  TangentGroup<2> tangents;
  const auto values = insertion.knots.Values();
  for (size_t k = 0; insertion.held && k + 1 < values.size(); ++k) {
    if (!(values[k] < values[k + 1])) continue;
    for (const double share : {0.25, 0.75}) {
      points.Records.emplace_back(Point<2>{0, 0}, values[k] + share * (values[k + 1] - values[k]));
      points.Records.back().Deviation = 0.0;
    }
  }
  for (const Deviant& record : insertion.records) {
    if (std::isnan(record.angularDeviation)) {
      points.Records.emplace_back(Point<2>{0, 0}, record.t);
      points.Records.back().Deviation = record.deviation;
      points.Records.back().Kind = record.kind;
    } else {
      tangents.Records.emplace_back();
      auto& tangent = tangents.Records.back();
      tangent.Parameter = record.t;
      tangent.Deviation = record.deviation;
      tangent.AngularDeviation = record.angularDeviation;
      tangent.Kind = record.kind;
    }
  }
  data.PointGroups.Edit().push_back(points);
  data.TangentGroups.Edit().push_back(tangents);
}

TEST(BSCF_KI_LargestSummedDev, ProposesMidpointsOfTheSpansWithTheLargestSums) {
  for (const InsertionCase& insertion : InsertionCases()) {
    SCOPED_TRACE(insertion.name);
    PlaneData data;
    Fill(data, insertion);
    std::vector<double> knots = {-99.0};  // what the caller holds stays
    BSCF_KI_LargestSummedDev<Point<2>>().InsertKnots(data, insertion.wanted, knots);
    std::vector<double> expected = {-99.0};
    expected.insert(expected.end(), insertion.inserted.begin(), insertion.inserted.end());
    EXPECT_EQ(knots, expected);
  }
}

TEST(BSCF_KI_LargestSummedDev, PassesOverSpansTooShortForAKnot) {
  InsertionCase insertion{
      "", KnotVector({0, 0, 0, 0, 1, 1 + 1e-6, 3, 3, 3, 3}), 3, {{1.0, 9}, {2, 2}}, 1, {}};
  PlaneData data;
  Fill(data, insertion);
  std::vector<double> knots;
  BSCF_KI_LargestSummedDev<Point<2>>().InsertKnots(data, 1, knots);
  EXPECT_EQ(knots, (std::vector<double>{((1 + 1e-6) + 3) / 2}));
}

TEST(BSCF_KI_LargestSummedDev, SplitsASpanOnlyWhereBothPartsHoldRecords) {
  // Records only where the cases put them: a span whose records lie in one half, or that holds a
  // single one, as between two points at a sharp turn, must not leave a span without records.
  const KnotVector clamped({0, 0, 0, 0, 1, 2, 3, 3, 3, 3});
  const std::vector<InsertionCase> cases = {
      {"records in both halves", clamped, 3, {{1.2, 3}, {1.7, 0}}, 1, {1.5}, false},
      {"records in one half: between them",
       clamped,
       3,
       {{1.1, 3}, {1.2, 0}, {1.4, 0}},
       1,
       {1.15},
       false},
      {"a span of one record passes to the next in rank",
       clamped,
       3,
       {{1.2, 9}, {0.2, 3}, {0.7, 0}},
       1,
       {0.5},
       false},
      {"and, the spans of deviations spent, to its neighbours",
       clamped,
       3,
       {{1.2, 9}, {0.2, 0}, {0.7, 0}, {2.2, 0}, {2.3, 0}},
       2,
       {0.5, 2.25},
       false},
      {"no span that can be split: the first in rank after all",
       clamped,
       3,
       {{1.2, 9}, {0.2, 3}, {2.5, 0}},
       2,
       {1.5},
       false},
      // The middle of the first would leave a part without records; two spans on, one can be
      // split between its records.
      {"before that, a span within the degree that can be split so",
       KnotVector({0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5}),
       3,
       {{1.2, 9}, {0.5, 0}, {2.5, 0}, {3.2, 0}, {3.7, 0}, {4.5, 0}},
       1,
       {3.5},
       false},
      {"and where that is too short, as at a finely parted tip, the nearest span long enough",
       KnotVector({0, 0, 0, 0, 1, 1 + 1e-6, 3, 3, 3, 3}),
       3,
       {{1.0, 9}, {2.5, 0}},
       1,
       {0.5},
       false},
      // The middle of the first would leave a basis function a largest value of 0.001 at the
      // records, where it had 0.058.
      {"but not where that frees a control point: the next in rank",
       clamped,
       3,
       {{1.02, 9}, {0.2, 3}, {2.98, 0}},
       2,
       {0.5},
       false},
  };
  for (const InsertionCase& insertion : cases) {
    SCOPED_TRACE(insertion.name);
    PlaneData data;
    Fill(data, insertion);
    std::vector<double> knots;
    BSCF_KI_LargestSummedDev<Point<2>>().InsertKnots(data, insertion.wanted, knots);
    EXPECT_EQ(knots, insertion.inserted);
  }
}

// A curve that lies off the samples in its middle, and end conditions that fix and restrict its
// control points.
struct Refinement {
  SpaceData data;
  std::vector<double> parameters;
};

void Prepare(Refinement& refinement, bool constrain, bool withCurve) {
  const NaiveBasis basis{3, {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4}};
  const std::vector<double> rows = WavyControlPoints(basis.Count());
  SpaceData& data = refinement.data;
  GiveBasis(data, basis);
  refinement.parameters = {0.2, 0.5, 1.5, 2.2, 2.5, 3.5};
  PointGroup<3> group = SampledGroup(basis, rows, refinement.parameters, 1.0);
  group.Records[3].Deviation = 5;  // in [2, 3]
  group.Records[4].Deviation = 2;
  group.Records[1].Deviation = 3;  // in [0, 1]
  AddGroup(data, group);
  if (constrain) {
    ControlVector<SpaceFlat> flats(basis.Count());
    flats.EditElements()[0] = SpaceFlat(Row(rows, 0));
    flats.EditElements()[1] = Line(Row(rows, 1), Row(rows, 0));
    data.CtrlPointFlats = flats;
  } else {
    // Flats that constrain nothing.
    data.CtrlPointFlats = ControlVector<SpaceFlat>(basis.Count());
  }
  const auto curve = TrueCurve(basis, rows);
  data.ValidCurve = curve;
  data.Flags |= DataFlag::ValidCurveSaved;
  if (withCurve) data.SetCurve(curve);
  data.Update();
}

void ExpectSameCurve(const BSplineCurve<Point<3>>& refined, const BSplineCurve<Point<3>>& curve) {
  for (double t = 0; t <= 4; t += 0.125) {
    const Point<3> a = refined.Evaluate(t, 0).value;
    const Point<3> b = curve.Evaluate(t, 0).value;
    EXPECT_NEAR(std::sqrt(DistPow(a, b, 2)), 0.0, 1e-12) << t;
  }
}

TEST(BSCF_KnotInserter, RefinesFlatsCurvesAndKnotsAlikeAndKeepsTheirShapes) {
  const std::vector<double> refinedKnots = {0, 0, 0, 0, 0.5, 1, 2, 2.5, 3, 4, 4, 4, 4};
  for (const bool constrain : {false, true}) {
    for (const bool withCurve : {false, true}) {
      SCOPED_TRACE(std::to_string(constrain) + std::to_string(withCurve));
      Refinement refinement;
      Prepare(refinement, constrain, withCurve);
      SpaceData& data = refinement.data;
      const auto valid = data.ValidCurve;
      const auto current = data.Curve;
      BSCF_KI_LargestSummedDev<Point<3>> inserter;
      ASSERT_TRUE(inserter.RefineCurve(data, 2));

      const auto knots = data.GetKnotVector().Values();
      EXPECT_EQ(std::vector<double>(knots.begin(), knots.end()), refinedKnots);
      EXPECT_EQ(data.NrCtrlPoints(), 9u);
      EXPECT_EQ(data.Basis.GetNrBaseFunctions(), 9);
      EXPECT_EQ(data.CtrlPointFlats().size(), 9) << "the flats keep up with the count";
      EXPECT_TRUE(data.Flags & DataFlag::ValidCurveSaved);
      EXPECT_EQ(bool(data.Flags & DataFlag::CurveValid), withCurve);
      ExpectSameCurve(data.ValidCurve, valid);
      if (withCurve) ExpectSameCurve(data.Curve, current);

      data.Update();
      EXPECT_EQ(data.CtrlPointLayout.Count(), 9);
      if (constrain) {
        // The first control point stays where it was, the second on its line.
        EXPECT_TRUE(data.CtrlPointLayout.IsFixed(0));
        EXPECT_EQ(data.CtrlPointLayout.NrDirections(1), 1);
        EXPECT_EQ(data.CtrlPointLayout.NrFree(), 7);
      } else {
        EXPECT_EQ(data.CtrlPointLayout.NrFree(), 9);
      }
      EXPECT_TRUE(data.AllocateSystem());
    }
  }
}

TEST(BSCF_KnotInserter, ChangesNothingWhenNoKnotComes) {
  Refinement refinement;
  Prepare(refinement, true, true);
  SpaceData& data = refinement.data;
  for (auto& record : data.PointGroups.Edit().front().Records) record.Deviation = 0.5;
  const unsigned flags = data.Flags;
  BSCF_KI_LargestSummedDev<Point<3>> inserter;
  EXPECT_FALSE(inserter.RefineCurve(data, 2));
  EXPECT_FALSE(inserter.RefineCurve(data, 0));
  EXPECT_EQ(data.Flags, flags);
  EXPECT_EQ(data.NrCtrlPoints(), 7u);
  EXPECT_EQ(data.CtrlPointFlats().size(), 7);
  EXPECT_EQ(data.Curve.GetControlVector().size(), 7);
}

}  // namespace
}  // namespace knotfit::test
