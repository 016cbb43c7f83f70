#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "surfacefit/BSSF_KnotInserter.h"
#include "surfacefit/InserterData.h"
#include "surfacefit/SpanDeviations.h"

namespace knotfit {
namespace {

using test::Fill;
using test::Knots;
using test::kTwoSpans;
using test::PointsOf;
using test::Sample;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

struct DeviationCase {
  std::string name;
  Knots u;
  std::vector<Sample> samples;
  unsigned count;
  NewKnots expected;
  test::Stretchable stretchable = test::Stretchable::kAny;
  bool vHolds = false;  // whether v has the rows for another knot
};

// The samples of most cases lie at v = 0.25, in a row along u that asks for a knot across it, in
// v; their v has only the rows at 0.25 and 0.75, which hold no more knots, so that they show the
// choice among the u spans alone.
std::vector<DeviationCase> DeviationCases() {
  const Knots closed = {1, {0.0, 0.5, 1.0}, true};
  const Knots shortSpan = {1, {0.0, 0.0, 0.5, 0.500001, 1.0, 1.0}};
  const Knots unequal = {1, {0.0, 0.0, 0.25, 1.0, 1.0}};
  const double big = std::ldexp(1.0, 1023);  // the ends of a span sum beyond the largest double
  const Knots largest = {1, {0.0, 0.0, big, 1.5 * big, 1.5 * big}};
  return {
      {"nothing beyond tolerance", kTwoSpans, {{0.2, 0.25, 1.0}, {0.7, 0.25, -0.5}}, 3, {}},
      {"no knot asked for", kTwoSpans, {{0.2, 0.25, 4.0}, {0.3, 0.25, 4.0}}, 0, {}},
      {"the spans in the order of their keys, sum times root of spread",
       kTwoSpans,
       {{0.1, 0.25, 2.0}, {0.4, 0.25, 2.0}, {0.6, 0.25, 3.0}, {0.9, 0.25, 3.0}},
       3,
       {{{0.75, 0.25}, {}}}},
      {"deviations spread over a span outrank a single one",
       kTwoSpans,
       {{0.1, 0.3, 2.0}, {0.4, 0.3, 2.0}, {0.7, 0.8, 1.5}},
       3,
       {{{0.25}, {}}}},
      {"deviations at one point weigh by their sum and the span's width",
       kTwoSpans,
       {{0.2, 0.25, 2.0}, {0.7, 0.25, 1.5}, {0.7, 0.25, 1.5}},
       3,
       {{{0.75, 0.25}, {}}},
       test::Stretchable::kExact},
      {"a sample on the last knot, in the last span",
       kTwoSpans,
       {{1.0, 0.25, 2.0}, {0.2, 0.25, 1.5}},
       3,
       {{{0.75, 0.25}, {}}}},
      {"a sample beyond an open domain, at its end",
       kTwoSpans,
       {{1.7, 0.25, 2.0}, {0.2, 0.25, 1.5}},
       3,
       {{{0.75, 0.25}, {}}}},
      {"a sample on the last knot of a closed direction",
       closed,
       {{1.0, 0.25, 2.0}, {0.2, 0.25, 1.5}},
       3,
       {{{0.75, 0.25}, {}}}},
      {"a sample beyond the period, wrapped",
       closed,
       {{1.1, 0.25, 2.0}, {0.2, 0.25, 1.5}},
       3,
       {{{0.25}, {}}}},
      {"the best span too short: nothing",
       shortSpan,
       {{0.5000005, 0.25, 1e4}, {0.2, 0.25, 2.0}},
       3,
       {}},
      {"a span near the largest double",
       largest,
       {{1.2 * big, 0.25, 2.0}, {1.3 * big, 0.75, 2.0}},
       1,
       {{{1.25 * big}, {}}},
       test::Stretchable::kNone},
      {"a row along u: a knot across it, in v",
       kTwoSpans,
       {{0.1, 0.3, 2.0}, {0.4, 0.3, 2.0}, {0.6, 0.3, 2.0}, {0.9, 0.3, 2.0}},
       3,
       {{{}, {0.25}}},
       test::Stretchable::kAny,
       true},
      {"a column along v: knots across it, in u",
       kTwoSpans,
       {{0.3, 0.1, 2.0}, {0.3, 0.4, 2.0}, {0.3, 0.6, 2.0}, {0.3, 0.9, 2.0}},
       3,
       {{{0.25}, {}}},
       test::Stretchable::kAny,
       true},
      // Its two halves lie on both sides of u's seam, close together the shorter way round.
      {"a column along v across the seam of a closed u: knots across it, in u",
       closed,
       {{0.97, 0.1, 2.0},
        {0.97, 0.4, 2.0},
        {0.97, 0.6, 2.0},
        {0.97, 0.9, 2.0},
        {0.03, 0.1, 2.0},
        {0.03, 0.4, 2.0},
        {0.03, 0.6, 2.0},
        {0.03, 0.9, 2.0}},
       3,
       {{{0.25, 0.75}, {}}},
       test::Stretchable::kAny,
       true},
      {"one deviation: the wider of its spans",
       unequal,
       {{0.6, 0.25, 2.0}},
       3,
       {{{0.625}, {}}},
       test::Stretchable::kExact,
       true},
      {"equal keys: v",
       kTwoSpans,
       {{0.25, 0.75, 2.0}},
       3,
       {{{}, {0.75}}},
       test::Stretchable::kAny,
       true},
      {"the best in v, the next in u: v alone",
       kTwoSpans,
       {{0.1, 0.6, 2.0}, {0.35, 0.9, 2.0}},
       3,
       {{{}, {0.75}}},
       test::Stretchable::kAny,
       true},
  };
}

NewKnots Propose(const Knots& u, const Knots& v, const std::vector<Sample>& samples, unsigned count,
                 bool vHolds) {
  BSSF_Data data;
  Fill(data, u, v, {PointsOf(samples), HoldingGrid(u, v, vHolds ? 64 : 2)});
  return BSSF_KI_LargestSummedDev().InsertKnots(data, count);
}

TEST(BSSF_KI_LargestSummedDev, ProposesTheMidpointsOfTheWorstSpansOfOneDirection) {
  for (const DeviationCase& c : DeviationCases()) {
    SCOPED_TRACE(c.name);
    const NewKnots knots = Propose(c.u, kTwoSpans, c.samples, c.count, c.vHolds);
    EXPECT_THAT(knots[kU], ElementsAreArray(c.expected[kU]));
    EXPECT_THAT(knots[kV], ElementsAreArray(c.expected[kV]));
  }
}

// A tube's straight height with its round section across: deviations over a grid of 24 x 24 that
// vary along one direction only, where the other has a single span that gathers them all. A knot
// of that other direction would change nothing of them. With normals at every fourth point of
// every fourth row, their angles stay the same throughout, as on a tube whose section is too round:
// they differ from the distances beside them, and that varies along neither direction either.
// Where the angles follow the section too and the height has two spans, each span holds three
// columns of normals in every row of them: the angles change from row to row, across those spans,
// and not along them.
TEST(BSSF_KI_LargestSummedDev, PutsNoKnotAlongADirectionThatTheDeviationsDoNotVaryAlong) {
  const Knots oneSpan = {1, {0.0, 0.0, 1.0, 1.0}};
  enum Angles { kNone, kConstant, kFollowing };
  for (const auto& [angles, across] :
       {std::pair{kNone, oneSpan}, {kConstant, oneSpan}, {kFollowing, kTwoSpans}}) {
    for (const Direction varying : kDirections) {
      SCOPED_TRACE(testing::Message() << (varying == kU ? "varying along u" : "varying along v")
                                      << ", angles " << angles);
      std::vector<Sample> samples;
      BSSF_Data::NormalGroup group;
      for (int i = 0; i < 24; ++i) {
        for (int j = 0; j < 24; ++j) {
          const Point<2> at = {(i + 0.5) / 24.0, (j + 0.5) / 24.0};
          const double profile = std::abs(std::remainder(4.0 * at[varying], 1.0));
          samples.push_back({at[kU], at[kV], 1.5 + 4.0 * profile});
          if (angles == kNone || i % 4 != 0 || j % 4 != 0) continue;
          ParamNormal sample;
          sample.Parameter = at;
          sample.Deviation = 1.5 + 4.0 * profile;
          sample.AngularDeviation = angles == kConstant ? 3.0 : 1.5 + 4.0 * profile;
          group.Records.push_back(sample);
        }
      }
      const Knots& u = varying == kU ? kTwoSpans : across;
      const Knots& v = varying == kV ? kTwoSpans : across;
      BSSF_Data data;
      Fill(data, u, v, {PointsOf(samples), HoldingGrid(u, v)});
      if (angles != kNone) {
        data.AddGroup(group);
        data.Update();
      }
      const NewKnots knots = BSSF_KI_LargestSummedDev().InsertKnots(data, 3);
      EXPECT_THAT(knots[varying], UnorderedElementsAre(0.25, 0.75));
      EXPECT_THAT(knots[Across(varying)], IsEmpty());
      // Nothing varies along the spans across, whatever the kinds beside each other.
      const auto records = GatherDeviations(data, SpansOf(data));
      for (const SpanDeviation& record : records[Across(varying)]) {
        EXPECT_LT(record.alongShare, 0.01) << "span " << record.index;
      }
    }
  }
}

TEST(BSSF_KI_LargestSummedDev, ChoosesTheSameSpansWhateverTheScaleOfEitherParameter) {
  for (const DeviationCase& c : DeviationCases()) {
    for (const test::Stretch& stretch : test::Stretches()) {
      if (!test::Keeps(stretch, c.stretchable)) continue;
      SCOPED_TRACE(testing::Message() << c.name << ", direction " << stretch.direction << " by "
                                      << stretch.a << " + " << stretch.b);
      const bool u = stretch.direction == kU;
      const NewKnots knots = Propose(u ? test::Stretched(c.u, stretch) : c.u,
                                     u ? kTwoSpans : test::Stretched(kTwoSpans, stretch),
                                     test::Stretched(c.samples, stretch), c.count, c.vHolds);
      test::ExpectMapped(c.expected, knots, stretch);
    }
  }
}

// A NaN deviation is beyond tolerance, the worst there is: it weighs as an infinite one.
TEST(GatherDeviations, CountsActiveSamplesOfGroupsNotIgnoredWithBothKindsOfDeviation) {
  BSSF_Data data;
  Fill(data, kTwoSpans, kTwoSpans,
       {PointsOf({{0.2, 0.2, 2.0}}, kGroupIgnored), PointsOf({{0.2, 0.2, -3.0}}, 0b001),
        PointsOf({{0.7, 0.7, NAN}, {0.4, 0.2, 5.0}})});
  data.PointGroups[2].Records[1].Kind = RecordKind::kOutlier;
  BSSF_Data::NormalGroup normals;
  ParamNormal sample;
  sample.Parameter = {0.1, 0.1};
  sample.Deviation = 2.0;
  sample.AngularDeviation = -4.0;
  normals.Records = {sample};
  data.AddGroup(normals);
  data.Update();

  const auto records = GatherDeviations(data, SpansOf(data));
  for (const Direction d : kDirections) {
    const SpanDeviation& first = records[d][1];  // span 2, [0, 0.5]
    EXPECT_EQ(first.index, 2);
    EXPECT_EQ(first.count, 3u);
    EXPECT_DOUBLE_EQ(first.sum, 9.0);
    const double mean = (0.2 * 3.0 + 0.1 * 2.0 + 0.1 * 4.0) / 9.0;
    EXPECT_DOUBLE_EQ(first.mean, mean);
    const auto square = [](double x) { return x * x; };
    EXPECT_NEAR(
        first.spread,
        square((0.2 - mean) * 3.0) + square((0.1 - mean) * 2.0) + square((0.1 - mean) * 4.0),
        1e-15);
    // Every sample lies where it lies in the other direction too.
    EXPECT_NEAR(first.acrossSpread, first.spread, 1e-15);
    EXPECT_NEAR(first.evenSpread, square(0.5) / 12.0 * (square(3.0) + square(2.0) + square(4.0)),
                1e-15);
    EXPECT_EQ(records[d][2].count, 1u);
    EXPECT_EQ(records[d][2].sum, kInfinity);
  }
}

using Reports = std::vector<std::pair<int, double>>;

int Record(void* userData, int code, const void* data) {
  static_cast<Reports*>(userData)->emplace_back(code, *static_cast<const double*>(data));
  return 1;
}

const Knots kQuadraticU = {2, {0, 0, 0, 0.5, 1, 1, 1}};
const Knots kQuadraticV = {2, {0, 0, 0, 1, 1, 1}};

// Data over a fitted surface that is also the reference surface, reporting to `reports`.
void FitWavy(BSSF_Data& data, const Knots& u, const Knots& v, Reports& reports) {
  Fill(data, u, v, {PointsOf({{0.5, 0.5}})});
  const PointSurface surface = test::Wavy(u, v);
  data.SetSurface(surface);
  data.ReferenceSurface = surface;
  data.ReferenceSurfaceValid = true;
  data.Reporter = {Record, &reports};
}

void ExpectSameShape(const PointSurface& a, const PointSurface& b) {
  for (int k = 0; k < 25; ++k) {
    const double u = std::fmod(0.37 * k, 1.0);
    const double v = std::fmod(0.61 * k + 0.1, 1.0);
    const Point<3> p = a.Eval(u, v);
    const Point<3> q = b.Eval(u, v);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], q[c], 1e-13) << u << ", " << v;
  }
}

TEST(BSSF_KnotInserter, RefinesEveryNetAlikeAndReportsExactlyTheKnotsAdded) {
  BSSF_Data data;
  Reports reports;
  FitWavy(data, kQuadraticU, kQuadraticV, reports);
  const PointSurface before = data.FittedSurface;
  ConstraintGrid grid(4, 3);
  grid(0, 0) = AffinSpace<3>(Point<3>{1.0, 2.0, 3.0});
  data.SetConstraints(grid);

  EXPECT_TRUE(test::FixedProposals({{{0.3, 0.8, 0.3}, {}}}).RefineSurface(data, 3));
  EXPECT_EQ(data.NrCtrlPoints(kU), 7);
  EXPECT_EQ(data.NrCtrlPoints(kV), 3);
  EXPECT_TRUE(data.SurfaceValid);
  EXPECT_TRUE(data.ReferenceSurfaceValid);
  const KnotVector refined({0, 0, 0, 0.3, 0.3, 0.5, 0.8, 1, 1, 1});
  EXPECT_EQ(data.Along(kU).Knots(), refined);
  EXPECT_EQ(data.FittedSurface.GetKnotVectorU(), refined);
  EXPECT_EQ(data.ReferenceSurface.GetKnotVectorU(), refined);
  ExpectSameShape(data.FittedSurface, before);
  ExpectSameShape(data.ReferenceSurface, before);
  ASSERT_TRUE(data.ConstraintsInForce());
  EXPECT_EQ(data.Constraints()(0, 0).Grade(), 1);  // the fixed corner stays fixed
  EXPECT_EQ(data.Constraints()(3, 1).Grade(), AffinSpace<3>().Grade());
  EXPECT_EQ(reports, (Reports{{kSurfaceKnotU, 0.3}, {kSurfaceKnotU, 0.8}, {kSurfaceKnotU, 0.3}}));
}

TEST(BSSF_KnotInserter, LeavesOutKnotsThatWouldAddNoControlPoint) {
  struct Case {
    std::string name;
    Knots u;
    std::vector<double> proposed;
    std::vector<double> reported;
  };
  const Knots closed = {2, {0, 0.25, 0.5, 0.75, 1}, true};
  const Knots unclamped = {2, {-1, -0.5, 0, 0.5, 1, 1.5, 2}};  // domain [0, 1]
  const std::vector<Case> cases = {
      {"outside an open domain, NaN, or at full multiplicity",
       kQuadraticU,
       {1.5, -0.2, NAN, 0.0, 1.0},
       {}},
      {"copies up to full multiplicity", kQuadraticU, {0.5, 0.5, 0.5, 0.5}, {0.5, 0.5}},
      {"beyond an unclamped domain", unclamped, {1.25, 0.25, -0.75}, {0.25}},
      {"beyond a closed domain, wrapped", closed, {1.375, -0.125, 1.0}, {0.375, 0.875, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BSSF_Data data;
    Reports reports;
    FitWavy(data, c.u, kQuadraticV, reports);
    const PointSurface before = data.FittedSurface;
    const int count = data.NrCtrlPoints(kU);
    const bool refined = test::FixedProposals(NewKnots{c.proposed, {}}).RefineSurface(data, 5);
    EXPECT_EQ(refined, !c.reported.empty());
    EXPECT_EQ(data.NrCtrlPoints(kU), count + static_cast<int>(c.reported.size()));
    EXPECT_EQ(data.FittedSurface.GetControlNet().dim(kU), data.NrCtrlPoints(kU));
    ExpectSameShape(data.FittedSurface, before);
    Reports expected;
    for (const double t : c.reported) expected.emplace_back(kSurfaceKnotU, t);
    EXPECT_EQ(reports, expected);
  }
}

TEST(BSSF_KnotInserter, BeforeAnyFitRefinesTheKnotsAlone) {
  BSSF_Data data;
  Reports reports;
  Fill(data, kQuadraticU, kQuadraticV, {PointsOf({{0.5, 0.5}})});
  data.Reporter = {Record, &reports};
  data.SetConstraints(ConstraintGrid(2, 2, AffinSpace<3>(Point<3>{1.0, 2.0, 3.0})));  // stale
  ASSERT_FALSE(data.SurfaceValid);
  EXPECT_TRUE(test::FixedProposals({{{}, {0.25, 0.75}}}).RefineSurface(data, 3));
  EXPECT_EQ(data.Along(kV).Knots(), KnotVector({0, 0, 0, 0.25, 0.75, 1, 1, 1}));
  EXPECT_EQ(data.NrCtrlPoints(kV), 5);
  EXPECT_EQ(data.Along(kU).Knots(), KnotVector(kQuadraticU.values));
  EXPECT_FALSE(data.SurfaceValid);
  EXPECT_FALSE(data.ConstraintsInForce());
  EXPECT_EQ(reports, (Reports{{kSurfaceKnotV, 0.25}, {kSurfaceKnotV, 0.75}}));

  reports.clear();
  EXPECT_FALSE(test::FixedProposals(NewKnots{}).RefineSurface(data, 3));
  EXPECT_EQ(data.NrCtrlPoints(kV), 5);
  EXPECT_THAT(reports, IsEmpty());
}

}  // namespace
}  // namespace knotfit
