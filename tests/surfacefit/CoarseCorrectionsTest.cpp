#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "surfacefit/CoarseCorrections.h"
#include "surfacefit/EdgeStretch.h"
#include "surfacefit/InserterData.h"

namespace knotfit {
namespace {

using test::Fill;
using test::Knots;
using test::kTwoSpans;
using test::PointsOf;
using test::Sample;

using Outcome = CoarseCorrections::Outcome;

// One measure after a solve: the share beyond tolerance, the largest deviation, how far the
// corrections move the middle column along u (open), and what the deferral makes of it.
struct Measure {
  double percentage;
  double deviation;
  double slide;
  Outcome outcome;
};

struct DeferralCase {
  std::string name;
  bool insertsKnots;
  std::vector<Measure> measures;
};

// Records at u = 0, 0.5, 1 (open) and v = 0, 0.25, 0.5, 0.75 (closed); every correction also moves
// them by 0.01 round v.
TEST(CoarseCorrections, DefersSlightOpenCorrectionsWhileTheSurfaceComesMuchNearerAndUndoesAStall) {
  const double nan = std::nan("");
  const std::vector<DeferralCase> cases = {
      {"far, slight and coming much nearer, until near",
       true,
       {{90, 50, 0.01, Outcome::kDeferred},
        {80, 20, 0.02, Outcome::kDeferred},
        {50, 5, 0.01, Outcome::kStands},
        {90, 50, 0.01, Outcome::kStands}}},
      {"a refinement that does not halve the deviation takes the corrections deferred",
       true,
       {{90, 50, 0.01, Outcome::kDeferred},
        {90, 30, 0.02, Outcome::kUndone},
        {90, 10, 0.01, Outcome::kStands}}},
      {"a stall before anything was deferred leaves nothing to undo",
       true,
       {{90, 50, 0.06, Outcome::kStands}, {90, 40, 0.01, Outcome::kStands}}},
      {"a record moved by more than a twentieth lies elsewhere: the corrections stand",
       true,
       {{90, 50, 0.01, Outcome::kDeferred},
        {90, 20, 0.06, Outcome::kStands},
        {90, 5, 0.01, Outcome::kStands}}},
      {"a stage that inserts no knots", false, {{90, 50, 0.01, Outcome::kStands}}},
      {"a NaN share", true, {{nan, 50, 0.01, Outcome::kStands}}},
  };
  const Knots closed = {1, {0.0, 0.25, 0.5, 0.75, 1.0}, true};
  for (const DeferralCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Sample> samples;
    for (const double u : {0.0, 0.5, 1.0}) {
      for (const double v : {0.0, 0.25, 0.5, 0.75}) samples.push_back({u, v});
    }
    BSSF_Data data;
    Fill(data, kTwoSpans, closed, {PointsOf(samples)});
    data.HeldEdges = EdgesHeld(data);
    CoarseCorrections coarse;
    coarse.Begin(c.insertsKnots);
    std::vector<Point<2>> before;
    for (const Measure& m : c.measures) {
      std::vector<Point<2>> corrections;
      for (const Sample& s : samples) {
        corrections.push_back({s.u == 0.5 ? s.u + m.slide : s.u, s.v + 0.01});
      }
      data.ParameterCorrections = corrections;
      data.MaxDeviation = m.deviation;
      const Outcome outcome = coarse.Defer(data, m.percentage);
      EXPECT_EQ(outcome, m.outcome) << m.deviation;
      std::vector<Point<2>> expected = corrections;
      if (outcome == Outcome::kDeferred) {
        for (std::size_t i = 0; i < samples.size(); ++i) expected[i][kU] = samples[i].u;
      } else if (outcome == Outcome::kUndone) {
        expected = before;
      }
      EXPECT_EQ(data.ParameterCorrections, expected) << m.deviation;

      // Knots are chosen at the feet of a deferring measure, and the records come back after.
      EXPECT_EQ(coarse.SwapFeet(data), outcome == Outcome::kDeferred);
      const std::vector<Point<2>> feet =
          outcome == Outcome::kDeferred ? corrections : std::vector<Point<2>>();
      for (std::size_t i = 0; i < feet.size(); ++i) {
        EXPECT_EQ(data.PointGroups[0].Records[i].Parameter, feet[i]) << i;
      }
      if (outcome == Outcome::kDeferred) coarse.SwapFeet(data);
      for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(data.PointGroups[0].Records[i].Parameter, (Point<2>{samples[i].u, samples[i].v}));
      }
      before = corrections;
    }
  }
}

}  // namespace
}  // namespace knotfit
