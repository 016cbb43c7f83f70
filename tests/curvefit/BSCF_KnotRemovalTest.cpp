#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "FitData.h"
#include "curvefit/BSCF_KnotInserter.h"
#include "curvefit/BSCF_KnotRemoval.h"
#include "fitting/BasisHold.h"

namespace knotfit::test {
namespace {

using PlaneData = BSCF_Data<Point<2>>;

// The knots of a stage's start, the knots it inserted since, and the parameters where corrections
// have moved the records.
struct TakeOutCase {
  std::string name;
  KnotVector start;
  std::vector<double> inserted;
  int degree;
  std::vector<double> records;
  bool takesOut;
};

std::vector<double> EveryTenth(double from, double to) {
  std::vector<double> parameters;
  for (int k = 0; from + 0.1 * k <= to + 1e-9; ++k) parameters.push_back(from + 0.1 * k);
  return parameters;
}

std::vector<TakeOutCase> TakeOutCases() {
  const KnotVector clamped({0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5});
  std::vector<double> gap = EveryTenth(0.0, 1.9);
  for (const double t : EveryTenth(3.1, 5.0)) gap.push_back(t);
  // Around the seam of a closed basis, from 5 on through 6 = 0 to 1.
  const std::vector<double> seamGap = EveryTenth(0.9, 5.1);
  return {
      {"records over every span: the knots stay",
       clamped,
       {2.25, 2.5, 2.75},
       3,
       EveryTenth(0.0, 5.0),
       false},
      {"a gap that the corrections opened over the knots: out, until every function is held",
       clamped,
       {2.25, 2.5, 2.75},
       3,
       gap,
       true},
      {"knots of the stage's start stay, held or not",
       KnotVector({0, 0, 0, 0, 1, 2, 2.25, 2.5, 2.75, 3, 4, 5, 5, 5, 5}),
       {},
       3,
       gap,
       false},
      {"closed, across the seam",
       KnotVector({0, 1, 2, 3, 4, 5, 6}, true),
       {5.75, 0.25},
       2,
       seamGap,
       true},
  };
}

// The least value that a function of the basis takes at the records, by the naive basis.
double WeakestFunction(const KnotVector& knots, int degree, const std::vector<double>& records) {
  NaiveBasis basis{degree, std::vector<double>(knots.Values().begin(), knots.Values().end()),
                   knots.GetClosed()};
  double weakest = INFINITY;
  for (int j = 0; j < basis.Count(); ++j) {
    double peak = 0.0;
    for (const double t : records) peak = std::max(peak, basis.Value(j, t));
    weakest = std::min(weakest, peak);
  }
  return weakest;
}

TEST(TakeOutUnheldKnots, TakesOutTheKnotsOfTheStageThatCorrectionsLeftWithoutRealWeight) {
  for (const TakeOutCase& removal : TakeOutCases()) {
    SCOPED_TRACE(removal.name);
    PlaneData data;
    data.SetDegree(removal.degree);
    data.SetKnotVector(removal.start);
    data.Removals = KnotRemovals(removal.start.Values());
    KnotVector knots = removal.start;
    for (const double t : removal.inserted) knots.InsertKnot(1, t);
    data.SetKnotVector(knots);
    PointGroup<2> group;
    group.Tolerance = 1.0;
    for (const double t : removal.records) group.Records.emplace_back(Point<2>{0, 0}, t);
    data.PointGroups.Edit().push_back(group);
    data.Flags |= DataFlag::CurveValid | DataFlag::ValidCurveSaved;

    EXPECT_EQ(TakeOutUnheldKnots(data), removal.takesOut);
    const KnotVector& left = data.GetKnotVector();
    for (const double t : removal.start.Values()) {
      EXPECT_GE(left.Multiplicity(t), removal.start.Multiplicity(t)) << "a start knot at " << t;
    }
    for (const double t : data.Removals.Out()) {
      EXPECT_EQ(left.Multiplicity(t), 0) << t;
      EXPECT_NE(std::find(removal.inserted.begin(), removal.inserted.end(), t),
                removal.inserted.end());
    }
    EXPECT_EQ(data.NrCtrlPoints(), static_cast<unsigned>(data.Basis.GetNrBaseFunctions()));
    if (!removal.takesOut) {
      EXPECT_EQ(left, knots);
      continue;
    }
    EXPECT_GE(WeakestFunction(left, removal.degree, removal.records), BasisHold::kRealWeight);
    // The current curve lay on the knots before; the last solve stays, on its own knots, for
    // the next solve to fix the control points that no record reaches where it runs.
    EXPECT_FALSE(data.Flags & DataFlag::CurveValid);
    EXPECT_TRUE(data.Flags & DataFlag::ValidCurveSaved);
    // What came out does not go back in: a span whose record lies beyond tolerance gets no knot
    // at a place taken out.
    for (auto& record : data.PointGroups.Edit().front().Records) record.Deviation = 5.0;
    std::vector<double> proposed;
    BSCF_KI_LargestSummedDev<Point<2>>().InsertKnots(data, 20, proposed);
    for (const double t : proposed) EXPECT_FALSE(data.Removals.WasTakenOut(t)) << t;
  }
}

}  // namespace
}  // namespace knotfit::test
