#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "surfacefit/BSSF_Data.h"
#include "surfacefit/InserterData.h"
#include "surfacefit/KnotHold.h"

namespace knotfit {
namespace {

using test::kTwoSpans;
using test::Sample;

struct HoldCase {
  std::string name;
  std::vector<double> u;  // the records' u, each at v = 0.25 and 0.75
  std::vector<double> taken;
  double knot;
  bool firmly;
  bool loosely;
};

// Knots into u = {0, 0.5, 1} of degree 1, between records at these u.
TEST(KnotHold, HoldsAKnotWhereEverySpanKeepsRecordsAndNoMoreControlPointsThanParameters) {
  const std::vector<HoldCase> cases = {
      {"records in both halves of every span",
       {0.0, 0.2, 0.3, 0.5, 0.7, 0.9, 1.0},
       {},
       0.25,
       true,
       true},
      {"halves with records only on their ends", {0.0, 0.25, 0.5, 1.0}, {}, 0.25, true, true},
      {"a span whose records lie in one half",
       {0.0, 0.1, 0.3, 0.5, 0.6, 0.8, 1.0},
       {},
       0.25,
       false,
       true},
      {"a span without a record", {0.0, 0.1, 0.6, 0.8, 1.0}, {}, 0.25, false, false},
      {"a record on the next knot is the next span's",
       {0.0, 0.1, 0.5, 0.6, 0.8, 1.0},
       {},
       0.25,
       false,
       false},
      {"the knots taken before count",
       {0.0, 0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8, 0.9, 1.0},
       {0.25},
       0.125,
       false,
       true},
      {"more control points than distinct parameters",
       {0.0, 0.5, 0.5, 1.0},
       {},
       0.75,
       false,
       false},
      {"a knot outside the domain adds nothing", {0.0, 1.0}, {}, 2.0, true, true},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Sample> samples;
    for (const double u : c.u) {
      for (const double v : {0.25, 0.75}) samples.push_back({u, v});
    }
    BSSF_Data data;
    test::Fill(data, kTwoSpans, kTwoSpans, {test::PointsOf(samples)});
    const KnotHold hold(data);
    EXPECT_EQ(hold(kU, c.taken, c.knot, true), c.firmly);
    EXPECT_EQ(hold(kU, c.taken, c.knot, false), c.loosely);
  }
}

}  // namespace
}  // namespace knotfit
