#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "surfacefit/BSSF_Data.h"
#include "surfacefit/InserterData.h"
#include "surfacefit/KnotHold.h"

namespace knotfit {
namespace {

using test::kTwoSpans;
using test::Sample;

// Data whose fit has a smoothness term.
class SmoothedData : public BSSF_Data {
 public:
  bool HasSmoothnessTerm() const override { return true; }
};

struct HoldCase {
  std::string name;
  std::vector<double> u;      // the records' u, each at v = 0.25 and 0.75
  std::vector<double> start;  // their u as the fitting stage began; none if empty
  std::vector<double> taken;
  double knot;
  bool firmly;     // with a smoothness term
  bool loosely;    // with a smoothness term
  bool anyRecord;  // with a smoothness term
  bool tooMany;    // more control points than rows: not held firmly without a term
};

// Knots into u = {0, 0.5, 1} of degree 1, among records at these u.
TEST(KnotHold, HoldsAKnotWhereTheSpansKeepRowsOrRecordsAndNoMoreControlPointsThanRows) {
  const std::vector<HoldCase> cases = {
      {"rows in both halves of every span",
       {0.0, 0.2, 0.3, 0.45, 0.6, 0.8},
       {},
       {},
       0.25,
       true,
       true,
       true,
       false},
      {"a row on the end of a second half belongs to the next span",
       {0.0, 0.1, 0.25, 0.3, 0.6, 0.8},
       {},
       {},
       0.25,
       false,
       true,
       true,
       false},
      {"a row at the exact middle of a span holds its first half alone",
       {0.125, 0.3, 0.45, 0.6, 0.8},
       {},
       {},
       0.25,
       false,
       false,
       true,
       false},
      {"the scatter of one row is one row, at its middle",
       {0.0, 0.249, 0.2495, 0.25, 0.2505, 0.251, 0.3, 0.45, 0.6, 0.8},
       {},
       {},
       0.25,
       false,
       false,
       true,
       false},
      {"a row the corrections spread stays one row, at its records' mean",
       {0.0, 0.09, 0.25, 0.4, 0.5, 0.75, 1.0},
       {0.0, 0.0, 0.25, 0.4, 0.5, 0.75, 1.0},
       {},
       0.125,
       false,
       false,
       true,
       false},
      {"the same records where they started apart are two rows",
       {0.0, 0.09, 0.25, 0.4, 0.5, 0.75, 1.0},
       {},
       {},
       0.125,
       true,
       true,
       true,
       false},
      {"a row the corrections part by more than half the rows' step is two",
       {0.1, 0.2, 0.3, 0.45, 0.6, 0.9},
       {0.1, 0.2, 0.3, 0.3, 0.6, 0.9},
       {},
       0.25,
       true,
       true,
       true,
       false},
      {"an end span that holds only the row on the end of the domain",
       {0.0, 0.1, 0.2, 0.3, 0.45, 0.6, 0.8, 1.0},
       {},
       {},
       0.9,
       false,
       false,
       true,
       false},
      {"a span without a record",
       {0.0, 0.1, 0.6, 0.8, 1.0},
       {},
       {},
       0.25,
       false,
       false,
       false,
       false},
      {"the knots taken before count",
       {0.0, 0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8, 0.9, 1.0},
       {},
       {0.25},
       0.125,
       false,
       true,
       true,
       false},
      {"more control points than rows", {0.0, 0.5, 1.0}, {}, {}, 0.75, false, false, true, true},
      {"a knot outside the domain adds nothing", {0.0, 1.0}, {}, {}, 2.0, true, true, true, false},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Sample> samples;
    std::vector<Sample> startSamples;
    for (std::size_t k = 0; k < c.u.size(); ++k) {
      for (const double v : {0.25, 0.75}) {
        samples.push_back({c.u[k], v});
        if (!c.start.empty()) startSamples.push_back({c.start[k], v});
      }
    }
    // Where the records lay as the stage began, taken as a fit takes them.
    std::vector<std::array<float, 2>> starts;
    if (!startSamples.empty()) {
      BSSF_Data started;
      test::Fill(started, kTwoSpans, kTwoSpans, {test::PointsOf(startSamples)});
      starts = StartPlaces(started);
    }
    SmoothedData smoothed;
    test::Fill(smoothed, kTwoSpans, kTwoSpans, {test::PointsOf(samples)});
    smoothed.StartParameters = starts;
    const KnotHold withTerm(smoothed);
    EXPECT_EQ(withTerm(kU, c.taken, c.knot, HoldLevel::kFirm), c.firmly);
    EXPECT_EQ(withTerm(kU, c.taken, c.knot, HoldLevel::kLoose), c.loosely);
    EXPECT_EQ(withTerm(kU, c.taken, c.knot, HoldLevel::kAnyRecord), c.anyRecord);
    BSSF_Data plain;
    test::Fill(plain, kTwoSpans, kTwoSpans, {test::PointsOf(samples)});
    plain.StartParameters = starts;
    const KnotHold withoutTerm(plain);
    EXPECT_EQ(withoutTerm(kU, c.taken, c.knot, HoldLevel::kFirm), c.firmly && !c.tooMany);
    EXPECT_EQ(withoutTerm(kU, c.taken, c.knot, HoldLevel::kLoose), c.loosely);
    EXPECT_EQ(withoutTerm(kU, c.taken, c.knot, HoldLevel::kAnyRecord), c.anyRecord);
  }
}

}  // namespace
}  // namespace knotfit
